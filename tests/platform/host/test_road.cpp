// The whole road a host drives the built plug-in along, loaded in-process from its file and run
// against the simulated transceiver: every receive packet answered, the IQ recording holding
// the transceiver's payloads bit for bit, no box, nothing left behind by deinit and the unload.
#include <QApplication>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "RadioRig.h"
#include "host/testhost/Road.h"
#include "sim/core/SimControl.h"

namespace
{
const QString kPlugin = QStringLiteral(ZV_PLUGIN_FILE);
constexpr int kPayload = 1200;
constexpr int kCaptured = 300;
// At 39062.5 Hz each receive packet gives the 200 audio samples of one reply.
constexpr int kRateIndex = 0;

bool allZero(const zvsim::Bytes& b, std::size_t from)
{
    return std::all_of(b.begin() + std::ptrdiff_t(from), b.end(), [](std::uint8_t v) { return v == 0; });
}
} // namespace

class TestRoad : public QObject
{
    Q_OBJECT

private slots:
    void wholeRoad()
    {
        auto sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(sim, "runs only inside the namespace runner");
        QVERIFY(sim->resetFaults() && sim->resetDevice() && sim->setVersions(72, 8) && sim->clearLog());
        QVERIFY(sim->streamReset() && sim->streamCapture(kCaptured, zvsim::SimControl::Replies::Receive));

        QTemporaryDir out;
        zvroad::RoadOptions options;
        options.outDir = out.path();
        options.rateIndex = kRateIndex;
        QStringList lines;
        std::unique_ptr<zvroad::Road> road = std::make_unique<zvroad::Road>(
            options, [&](const QString& line) { lines << line; }, sim.get());
        QPluginLoader loader(kPlugin);
        const bool ok = road->run(loader);
        QVERIFY2(ok, qPrintable(road->report().failure + "\n" + lines.join('\n')));
        const zvroad::RoadReport& report = road->report();

        // No box on the whole road.
        QVERIFY2(report.boxes.isEmpty(), qPrintable(lines.join('\n')));

        // Replies: the bare header until the hub has audio, then 1210 bytes each, silent first.
        // Each reply takes the audio the stream's previous packets gave; a reply that comes
        // before the receiver thread has delivered its block goes out bare, which a loaded
        // machine allows now and then, never as a habit.
        const std::vector<zvsim::Bytes> replies = sim->streamCaptured(0, kCaptured);
        QCOMPARE(int(replies.size()), kCaptured);
        std::size_t firstFull = 0;
        while (firstFull < replies.size() && replies[firstFull].size() == 10)
            ++firstFull;
        QVERIFY2(firstFull > 0 && firstFull < replies.size() / 2, "starts bare, then carries audio");
        bool sounded = false;
        int lateBare = 0;
        for (std::size_t i = firstFull; i < replies.size(); ++i) {
            QVERIFY2(replies[i].size() == 1210 || replies[i].size() == 10,
                qPrintable(QString("reply %1 is %2 bytes").arg(i).arg(replies[i].size())));
            lateBare += replies[i].size() == 10;
            sounded = sounded || (replies[i].size() == 1210 && !allZero(replies[i], 10));
        }
        QVERIFY2(lateBare * 3 <= int(replies.size() - firstFull),
            qPrintable(QString("%1 bare replies among %2 after the first audio").arg(lateBare).arg(replies.size() - firstFull)));
        QVERIFY2(allZero(replies[firstFull], 10), "the hub's first blocks are silent");
        QVERIFY2(sounded, "then the receiver's audio");
        zvsim::StreamCounters counters;
        QVERIFY(sim->streamStats(counters));
        // Only the packets in flight at the stop may go unanswered.
        QVERIFY2(counters.rxReplies + 4 >= counters.rxSent,
            qPrintable(QString("%1 of %2 answered").arg(counters.rxReplies).arg(counters.rxSent)));

        // The format-0 recording: the transceiver's receive payloads, bit for bit, one contiguous run.
        QFile file(report.iqFile);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(report.iqFile));
        const QByteArray data = roadtest::ownLayoutSamples(file.readAll());
        QVERIFY(!data.isEmpty());
        QVERIFY(data.size() % kPayload == 0);
        const int chunks = data.size() / kPayload;
        const int perSecond = int(39062.5 * (1 << kRateIndex) / 200);
        QVERIFY2(chunks > perSecond * options.recordSeconds * 8 / 10, qPrintable(QString::number(chunks)));
        QCOMPARE(roadtest::matchingPayloads(*sim, 0, data), chunks);

        // Nothing left behind.
        QVERIFY(report.callbacksEmptyAfterDeinit);
        QCOMPARE(report.timerCallbacksAfterDeinit, std::size_t(0));
        QVERIFY(report.unloaded);
        QCOMPARE(report.threadsAfter, report.threadsBefore);
        road.reset();
    }
};

QTEST_MAIN(TestRoad)
#include "test_road.moc"
