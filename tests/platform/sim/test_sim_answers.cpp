// The simulator's long control answers (a capture of stream replies, the payload sums, the log)
// come a slice at a time, so that the loop that makes them goes on streaming: no slice runs
// past its budget by more than one line, the slices join into the answer made at once, what
// comes meanwhile is not in it, and what is dropped before it was sent ends the answer with an
// error instead of a gap. The stream is ticked and its replies handled by hand; no loop runs.
#include <QtTest>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/ControlServer.h"
#include "sim/core/Simulator.h"
#include "sim/core/StreamResponder.h"

namespace
{
constexpr int kItems = 400;
constexpr std::size_t kBudget = 4096;

struct NoSender : zvsim::Sender {
    void sendTo(const zvsim::Bytes&, const std::string&, std::uint16_t, bool) override { }
};

struct NoReplier : zvsim::Replier {
    void reply(std::uint16_t, zvsim::Bytes) override { }
};

// A whole transmit reply whose payload tells it from the others.
zvsim::Bytes transmitReply(int n)
{
    zvsim::Bytes b(zvsim::StreamResponder::kDatagram, 0);
    b[0] = 0xAA;
    b[1] = 0x55;
    b[2] = std::uint8_t(zvsim::StreamResponder::kTransmit);
    b[3] = std::uint8_t(zvsim::StreamResponder::kTransmit >> 8);
    b[4] = std::uint8_t((b.size() - 10) & 0xFF);
    b[5] = std::uint8_t((b.size() - 10) >> 8);
    b[6] = std::uint8_t(n);
    b[7] = std::uint8_t(n >> 8);
    for (std::size_t i = 10; i < b.size(); ++i)
        b[i] = std::uint8_t(n * 7 + int(i));
    return b;
}

// A simulator with a stream that has captured kItems transmit replies and kept the sums of
// kItems receive packets, and a log of kItems records.
struct Rig {
    zvsim::Simulator sim { "127.0.0.1" };
    zvsim::StreamResponder* stream = nullptr;
    zvsim::ControlServer control { sim };
    int replies = 0;
    int records = 0;

    bool make()
    {
        auto owned = std::make_unique<zvsim::StreamResponder>();
        stream = owned.get();
        if (sim.addResponder(0, std::move(owned)) == 0)
            return false;
        std::string answer;
        if (!stream->control({ "stream", "capture", "100000", "transmit" }, answer) || answer != "ok\n")
            return false;
        if (!start())
            return false;
        more(kItems);
        return true;
    }
    // One receiver at 39062.5 Hz, no transmit requests: a start drops the capture.
    bool start()
    {
        std::string answer;
        return stream->control({ "stream", "start", "198.18.0.1", "50002", "0", "1", "0", "60" }, answer)
            && answer == "ok\n";
    }
    // n more of each: replies captured, receive packets summed, records logged.
    void more(int n)
    {
        NoReplier replier;
        NoSender sender;
        for (int i = 0; i < n; ++i, ++replies, ++records) {
            zvsim::Incoming in;
            in.bytes = transmitReply(replies);
            stream->handle(in, replier);
            const std::uint64_t before = stream->counters().rxSent;
            while (stream->counters().rxSent == before)
                stream->tick(stream->nextDueNs(), sender);
            zvsim::Record r;
            r.steadyNs = 1000 + records;
            r.localAddress = "127.0.0.1";
            r.peerAddress = "127.0.0.1";
            r.bytes = zvsim::Bytes(40, std::uint8_t(records));
            sim.recorder().add(std::move(r));
        }
    }
};

QStringList linesOf(const std::string& text)
{
    QStringList lines = QString::fromStdString(text).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

class TestSimAnswers : public QObject
{
    Q_OBJECT

private slots:
    void longAnswersComeInSlices_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("meanwhile"); // after the first slice
        QTest::addColumn<bool>("whole"); // every line asked for, then "ok"

        for (const char* request : { "stream captured 0 100000", "stream sums 0", "log" }) {
            QTest::addRow("%s, read alone", request) << request << "nothing" << true;
            QTest::addRow("%s, more came meanwhile", request) << request << "more" << true;
        }
        QTest::newRow("a part of the capture") << "stream captured 100 250"
                                               << "nothing" << true;
        QTest::newRow("stream captured, a start began another capture") << "stream captured 0 100000"
                                                                        << "start" << false;
        QTest::newRow("stream sums, a reset dropped them") << "stream sums 0"
                                                           << "reset" << false;
        QTest::newRow("log, cleared") << "log"
                                      << "clear" << false;
    }

    void longAnswersComeInSlices()
    {
        QFETCH(QString, request);
        QFETCH(QString, meanwhile);
        QFETCH(bool, whole);
        Rig rig;
        QVERIFY(rig.make());
        const std::string line = request.toStdString();
        const std::string atOnce = rig.control.execute(line);
        const QStringList expected = linesOf(atOnce);
        QCOMPARE(expected.last(), QStringLiteral("ok"));
        QVERIFY2(expected.size() > 100, qPrintable(QString::number(expected.size())));
        int longest = 0;
        for (const QString& l : expected)
            longest = std::max(longest, int(l.size()) + 1);

        const zvsim::AnswerSlices slices = rig.control.answer(line);
        std::string out;
        int count = 0;
        for (bool done = false; !done; ++count) {
            QVERIFY2(count < 10000, "the answer never ended");
            const std::size_t before = out.size();
            done = slices(out, kBudget);
            const std::size_t grown = out.size() - before;
            QVERIFY2(grown > 0 && out.back() == '\n', "a slice of no whole line");
            // Lines until the budget is spent, the last of them perhaps past it, and the answer's end.
            QVERIFY2(grown < kBudget + std::size_t(longest) + 3,
                qPrintable(QString("slice %1 of %2 bytes, budget %3").arg(count).arg(grown).arg(kBudget)));
            if (count > 0)
                continue;
            if (meanwhile == "more") {
                rig.more(50);
            } else if (meanwhile == "start") {
                QVERIFY(rig.start());
            } else if (meanwhile == "reset") {
                std::string answer;
                QVERIFY(rig.stream->control({ "stream", "reset" }, answer));
            } else if (meanwhile == "clear") {
                rig.sim.recorder().clear();
            }
        }
        const QStringList got = linesOf(out);
        if (whole) {
            QVERIFY2(count > 2, qPrintable(QString("%1 slices of %2 bytes").arg(count).arg(out.size())));
            QCOMPARE(got, expected);
            return;
        }
        // The lines sent before the drop, as they were, then the error in place of the rest.
        QVERIFY2(
            got.last().startsWith(QStringLiteral("err ")) && got.last().contains(QStringLiteral("dropped")),
            qPrintable(got.last()));
        QVERIFY(got.size() < expected.size());
        QCOMPARE(got.mid(0, got.size() - 1), expected.mid(0, got.size() - 1));
    }
};

QTEST_GUILESS_MAIN(TestSimAnswers)
#include "test_sim_answers.moc"
