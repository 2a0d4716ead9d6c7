// The whole road a host drives the built plug-in along, loaded in-process from its file and run
// against the simulated transceiver: every receive packet answered, the IQ recording holding
// the transceiver's payloads bit for bit, no box, nothing left behind by deinit and the unload,
// and the GUI thread free while the device runs (support/GuiWatch.h).
// It runs as the demo does: both receivers on the demo's band, the options pages and the
// panoramas as pictures, the summary file, the stream's closing count in the log.
#include <QApplication>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

#include "RadioRig.h"
#include "host/testhost/PanoramaPicture.h"
#include "host/testhost/Road.h"
#include "interfaces/DeviceAbstract.h"
#include "sim/core/SimControl.h"
#include "sim/core/StreamResponder.h"
#include "support/GuiWatch.h"
#include "support/MessageCapture.h"

namespace
{
const QString kPlugin = QStringLiteral(ZV_PLUGIN_FILE);
constexpr int kPayload = 1200;
constexpr int kCaptured = 300;
// At 39062.5 Hz each receive packet gives the 200 audio samples of one reply.
constexpr int kRateIndex = 0;
// The demo's road streams both receivers.
constexpr int kReceivers = 2;
// Receive packets of one receiver a second.
constexpr int kPerSecond = int(39062.5 * (1 << kRateIndex) / 200);

// Where a station's strongest line lies from its dial frequency: an SSB station's tone beside
// its suppressed carrier, the carrier itself for the others.
double strongestLineHz(const zvscene::SceneSignal& s)
{
    switch (s.kind) {
    case zvscene::SceneSignal::Kind::Usb:
        return s.offsetHz + s.toneHz;
    case zvscene::SceneSignal::Kind::Lsb:
        return s.offsetHz - s.toneHz;
    default:
        return s.offsetHz;
    }
}

// The receive packets the simulator sent after the newest one the plug-in answered: those in
// flight while it stopped; -1 when no receive packet was answered.
int sentAfterLastAnswer(zvsim::SimControl& sim)
{
    zvsim::SimControl::StreamSequences next;
    if (!sim.streamSequences(next))
        return -1;
    const std::vector<zvsim::Bytes> replies = sim.streamReplies();
    for (auto r = replies.rbegin(); r != replies.rend(); ++r)
        if (r->size() >= 8 && zvsim::getLe16(*r, 2) == zvsim::StreamResponder::kReceive)
            return std::uint16_t(next.receive - 1 - zvsim::getLe16(*r, 6));
    return -1;
}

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
        options.demo = true;
        zvtest::MessageCapture log;
        QStringList lines;
        std::unique_ptr<zvroad::Road> road = std::make_unique<zvroad::Road>(
            options, [&](const QString& line) { lines << line; }, sim.get());
        QPluginLoader loader(kPlugin);
        bool ok = false;
        {
            // The GUI thread while the device runs, from the start to the stop (support/GuiWatch.h).
            zvtest::GuiWatch watch;
            watch.armWhile([&road] {
                DeviceAbstract* d = road->device();
                return d != nullptr && d->isOpen() && d->isStart();
            });
            ok = road->run(loader);
        }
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
        // With both receivers streaming, a packet of each comes per 200 samples of audio:
        // one of the two replies carries it, the other goes bare.
        const int afterFirst = int(replies.size() - firstFull);
        const int withAudio = afterFirst - lateBare;
        QVERIFY2(withAudio * kReceivers * 3 >= 2 * afterFirst,
            qPrintable(QString("%1 bare replies among %2 after the first audio").arg(lateBare).arg(afterFirst)));
        QVERIFY2(allZero(replies[firstFull], 10), "the hub's first blocks are silent");
        QVERIFY2(sounded, "then the receiver's audio");
        zvsim::StreamCounters counters;
        QVERIFY(sim->streamStats(counters));
        // Every receive packet up to the newest one answered was answered; those sent after it
        // were on the way while the plug-in stopped, a moment's worth even on a loaded machine.
        // A start made again after a late reply may leave the packets of the first one unheard.
        const int inFlight = sentAfterLastAnswer(*sim);
        const QString answered = QString("%1 of %2 answered, %3 sent after the last answer")
                                     .arg(counters.rxReplies)
                                     .arg(counters.rxSent)
                                     .arg(inFlight);
        QVERIFY2(inFlight >= 0 && inFlight <= kPerSecond * kReceivers / 10, qPrintable(answered));
        QVERIFY2(counters.rxReplies + quint64(inFlight) == counters.rxSent
                || (report.lateStarts > 0 && counters.rxReplies + quint64(inFlight) < counters.rxSent),
            qPrintable(answered));

        // The format-0 recording: the transceiver's receive payloads, bit for bit, one contiguous run.
        QFile file(report.iqFile);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(report.iqFile));
        const QByteArray data = roadtest::ownLayoutSamples(file.readAll());
        QVERIFY(!data.isEmpty());
        QVERIFY(data.size() % kPayload == 0);
        const int chunks = data.size() / kPayload;
        QVERIFY2(chunks > kPerSecond * options.recordSeconds * 8 / 10, qPrintable(QString::number(chunks)));
        QCOMPARE(roadtest::matchingPayloads(*sim, 0, data), chunks);

        checkDemoFiles(report, *sim);
        checkStreamingHeard(road->soundCard().kept(), options);

        // The stream's closing counts, one line for each open (a start made again after a late
        // reply opens it twice), which together count every receive packet it answered.
        const QRegularExpression closing(
            QStringLiteral(R"(closed: (\d+) datagrams received, (\d+) answered, (\d+) refused by a full queue)"));
        quint64 closedCounts[3] = {0, 0, 0};
        QStringList closeLines;
        for (const QString& m : log.messages()) {
            const QRegularExpressionMatch line = closing.match(m);
            if (!line.hasMatch())
                continue;
            closeLines << line.captured(0);
            for (int i = 0; i < 3; ++i)
                closedCounts[i] += line.captured(i + 1).toULongLong();
        }
        QVERIFY2(!closeLines.isEmpty(), qPrintable(log.messages().join(QLatin1Char('\n'))));
        const QString closed = closeLines.join(QStringLiteral("; "));
        // Only the receive packets left unanswered above and a few others in flight at the stop
        // may differ from the simulator's counts.
        const auto within = [](quint64 v, quint64 low, quint64 high) { return v >= low && v <= high; };
        const quint64 sent = counters.rxSent + counters.txSent + counters.sideSent;
        const quint64 heard = counters.rxReplies + counters.txReplies;
        const quint64 lost = counters.rxSent - counters.rxReplies + 4;
        QVERIFY2(within(closedCounts[0], sent - std::min(sent, lost), sent),
            qPrintable(closed + QString(", the simulator sent %1 (%2), %3 after the last answer\n%4")
                                    .arg(sent)
                                    .arg(QString::fromStdString(counters.format()))
                                    .arg(inFlight)
                                    .arg(lines.join('\n'))));
        QVERIFY2(within(closedCounts[1], heard, heard + 4),
            qPrintable(closed + QString(", the simulator heard %1 replies").arg(heard)));
        QCOMPARE(closedCounts[2], quint64(0));

        // Nothing left behind.
        QVERIFY(report.callbacksEmptyAfterDeinit);
        QCOMPARE(report.timerCallbacksAfterDeinit, std::size_t(0));
        QVERIFY(report.unloaded);
        QCOMPARE(report.threadsAfter, report.threadsBefore);
        road.reset();
    }

    // A transceiver that falls silent while the road streams: the device closes itself, once,
    // and the report and the summary say why, from the watchdog's line in the plug-in's own log;
    // the simulator's loop ran on (the link lost its datagrams), so no pause of its is blamed.
    void aCloseOfItsOwnSaysWhy()
    {
        auto sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(sim, "runs only inside the namespace runner");
        QVERIFY(sim->resetFaults() && sim->resetDevice() && sim->setVersions(72, 8) && sim->clearLog()
            && sim->streamReset());
        QTemporaryDir out;
        zvroad::RoadOptions options;
        options.outDir = out.path();
        options.rateIndex = kRateIndex;
        QStringList lines;
        zvroad::Road road(options, [&](const QString& line) { lines << line; }, sim.get());
        QPluginLoader loader(kPlugin);
        QVERIFY2(road.bringUp(loader), qPrintable(road.report().failure + "\n" + lines.join('\n')));
        zvroad::runEvents(300);
        QVERIFY(sim->silence(zvsim::SimControl::Link::Out, 1500));
        QTRY_VERIFY_WITH_TIMEOUT(road.report().selfCloses > 0, 3000);
        zvroad::runEvents(200);
        road.takeDown();
        const zvroad::RoadReport& report = road.report();
        QCOMPARE(report.selfCloses, 1);
        const QString why = report.closeReasons.value(0);
        QVERIFY2(why.contains(QRegularExpression("^at \\d+\\.\\d\\d s: the stream's watchdog: no receive or transmit "
                                                 "packet reached the stream from \\d+ to \\d+ ms after the open")),
            qPrintable(why + "\n" + lines.join('\n')));
        // The link, not the machine, kept what the simulator sent: its loop ran on.
        QVERIFY2(why.endsWith("; the simulated transceiver's loop did not pause across that check: what it sent then "
                              "did not reach the stream in time"),
            qPrintable(why));
        QVERIFY2(lines.contains("  closed itself: the device closed 1 time(s) while the road ran (devClosed): " + why),
            qPrintable(lines.join('\n')));
    }

private:
    // While the road streamed, the sound card played receiver 0 on the demo's AM station, as
    // the demo measures its file: the station's tone, clean, once the filters and the AGC have
    // had half a second.
    void checkStreamingHeard(const std::vector<float>& played, const zvroad::RoadOptions& options)
    {
        constexpr std::size_t kChannels = zvroad::SoundCard::kChannels;
        const auto settled = std::size_t(zvroad::kSoundCardRate / 2) * kChannels;
        const auto streamed = std::size_t(options.streamSeconds * zvroad::kSoundCardRate) * kChannels;
        QVERIFY2(played.size() >= streamed, qPrintable(QString::number(played.size())));
        const zvscene::SceneSignal& station = zvroad::demoBand().front().signal;
        QCOMPARE(station.kind, zvscene::SceneSignal::Kind::Am);
        const zvroad::ToneResult heard = zvroad::Listener::measure(
            std::vector<float>(played.begin() + long(settled), played.begin() + long(streamed)), 0, station.toneHz,
            zvroad::kSoundCardRate);
        QVERIFY2(heard.valid && std::abs(heard.frequencyHz - station.toneHz) < 5.0 && heard.sinadDb > 30.0,
            qPrintable(QString("tone %1 Hz, SINAD %2 dB").arg(heard.frequencyHz).arg(heard.sinadDb)));
    }

    void checkDemoFiles(const zvroad::RoadReport& report, zvsim::SimControl& sim)
    {
        // Each options page as the panel shows it: a picture of its own per page.
        QVERIFY2(report.optionPages.size() >= 5, qPrintable(report.optionPages.join(", ")));
        QList<QImage> pages;
        for (const QString& file : report.optionPages) {
            const QImage page(file);
            QVERIFY2(!page.isNull() && page.width() >= 320 && page.height() >= 240, qPrintable(file));
            QVERIFY2(!pages.contains(page), qPrintable(file + " shows the same as a page before it"));
            pages << page;
        }

        // Each receiver's panorama shows its stations where the pictures mark them: the
        // highest point near a station is its strongest line, within two points, far above
        // the line's median.
        QCOMPARE(int(report.panorama.size()), 2);
        QCOMPARE(report.panoramaFiles.size(), 2);
        QVERIFY(report.panoramaSpanHz > 0.0);
        for (const zvroad::DemoStation& station : zvroad::demoBand()) {
            const std::vector<float>& line = report.panorama[std::size_t(station.receiver)];
            QVERIFY(!line.empty());
            std::vector<float> sorted = line;
            std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
            const float median = sorted[sorted.size() / 2];
            const double hzPerPoint = report.panoramaSpanHz / double(line.size());
            const int expected = zvroad::panoramaPoint(strongestLineHz(station.signal), report.panoramaSpanHz, line.size());
            QVERIFY(expected >= 0);
            const int reach = int(std::ceil(600.0 / hzPerPoint));
            const auto from = line.begin() + std::max(0, expected - reach);
            const auto to = line.begin() + std::min(int(line.size()), expected + reach + 1);
            const auto peak = std::max_element(from, to);
            const QString where = QStringLiteral("%1 on receiver %2: peak %3 dB at point %4, expected %5, median %6 dB")
                                      .arg(station.name)
                                      .arg(station.receiver)
                                      .arg(double(*peak))
                                      .arg(peak - line.begin())
                                      .arg(expected)
                                      .arg(double(median));
            if (station.signal.kind != zvscene::SceneSignal::Kind::Nfm)
                QVERIFY2(std::abs(int(peak - line.begin()) - expected) <= 2, qPrintable(where));
            QVERIFY2(*peak > median + 30.0f, qPrintable(where));
        }

        // The summary: what the simulator counted, the CPU share, every file the road wrote.
        QFile summary(report.summaryFile);
        QVERIFY2(summary.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(report.summaryFile));
        const QString text = QString::fromUtf8(summary.readAll());
        zvsim::StreamCounters c;
        QVERIFY(sim.streamStats(c));
        QVERIFY2(text.contains(QStringLiteral("%1 receive packets sent, %2 answered").arg(c.rxSent).arg(c.rxReplies)),
            qPrintable(text));
        const QRegularExpressionMatch cpu
            = QRegularExpression(QStringLiteral(R"(CPU: ([0-9.]+) % of one core)")).match(text);
        QVERIFY2(cpu.hasMatch() && cpu.captured(1).toDouble() > 0.0, qPrintable(text));
        QStringList files = report.optionPages + report.panoramaFiles;
        files << report.iqFile << report.audioFile;
        for (const QString& file : files)
            QVERIFY2(text.contains(QStringLiteral("file: ") + file), qPrintable(file + " missing from\n" + text));
    }
};

QTEST_MAIN(TestRoad)
#include "test_road.moc"
