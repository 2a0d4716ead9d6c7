// How the simulated transceiver counts the stream replies. Its split of the receive replies
// by the audio they carry back holds those alone, so that the demo's "answered (N with audio,
// M bare)" adds up with transmit replies beside them.
//
// The pauses of its stream's loop, which a busy machine did not run: each of 100 ms or more
// between two ticks, and when the last one ended; not a silence it was told to keep.
//
// When it counts a stream reply late: when it reached the simulator's
// socket later after its packet left than the transceiver's steady pace allows, until the
// packet after next (a frame's packets leave together) or the next transmit request. Neither
// the simulator's loop handling the reply late nor its sending owed frames in a burst after a
// late wake-up is charged to the plug-in. The stream is ticked by hand, and every reply is
// handled after all ticks, as a loop that woke late would handle it.
#include <QtTest>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/StreamResponder.h"

namespace
{
constexpr qint64 kFrameNs = 640000;        // 200 pairs at 312500 Hz
constexpr qint64 kRequestNs = 5120000;     // 200 samples at 39062.5 Hz

struct NoSender : zvsim::Sender
{
    void sendTo(const zvsim::Bytes&, const std::string&, std::uint16_t, bool) override {}
};

struct NoReplier : zvsim::Replier
{
    void reply(std::uint16_t, zvsim::Bytes) override {}
};

zvsim::Bytes bareReply(std::uint16_t type, std::uint16_t sequence)
{
    zvsim::Bytes b(10, 0);
    b[0] = 0xAA;
    b[1] = 0x55;
    b[2] = std::uint8_t(type);
    b[3] = std::uint8_t(type >> 8);
    b[6] = std::uint8_t(sequence);
    b[7] = std::uint8_t(sequence >> 8);
    return b;
}

// A reply with the receiver's audio, or a transmit reply with its IQ: the whole datagram.
zvsim::Bytes fullReply(std::uint16_t type, std::uint16_t sequence)
{
    zvsim::Bytes b = bareReply(type, sequence);
    b.resize(zvsim::StreamResponder::kDatagram, 0);
    b[4] = std::uint8_t((b.size() - 10) & 0xFF);
    b[5] = std::uint8_t((b.size() - 10) >> 8);
    return b;
}
} // namespace

class TestSimStreamLate : public QObject
{
    Q_OBJECT

private slots:
    void judgedFromWhenItsPacketLeft_data()
    {
        QTest::addColumn<bool>("transmit");
        QTest::addColumn<int>("receivers");
        QTest::addColumn<int>("sequence");         // of the first two frames, or never sent
        QTest::addColumn<qint64>("wakeLateNs");    // the loop's wake-up for the second frame
        QTest::addColumn<qint64>("afterSentNs");   // the reply's arrival after its packet left
        QTest::addColumn<bool>("late");

        QTest::newRow("receive, before the next frame") << false << 2 << 0 << qint64(0) << kFrameNs - 1 << false;
        QTest::newRow("receive, after the next frame") << false << 2 << 0 << qint64(0) << kFrameNs + 1 << true;
        QTest::newRow("frame's second packet, after the next frame") << false << 2 << 1 << qint64(0) << kFrameNs + 1 << true;
        QTest::newRow("one receiver, before the packet after next") << false << 1 << 0 << qint64(0) << 2 * kFrameNs - 1 << false;
        QTest::newRow("one receiver, after the packet after next") << false << 1 << 0 << qint64(0) << 2 * kFrameNs + 1 << true;
        // Frames 1 to 4 leave together; the reply to frame 1 comes after the later ones left.
        QTest::newRow("receive, sent in a burst") << false << 2 << 2 << 3 * kFrameNs << kFrameNs / 4 << false;
        QTest::newRow("receive, sent in a burst, answered late") << false << 2 << 2 << 3 * kFrameNs << kFrameNs + 1 << true;
        QTest::newRow("receive, a sequence never sent") << false << 2 << 500 << qint64(0) << qint64(1) << true;
        QTest::newRow("transmit, before the next request") << true << 2 << 0 << qint64(0) << kRequestNs - 1 << false;
        QTest::newRow("transmit, after the next request") << true << 2 << 0 << qint64(0) << kRequestNs + 1 << true;
    }

    void judgedFromWhenItsPacketLeft()
    {
        QFETCH(bool, transmit);
        QFETCH(int, receivers);
        QFETCH(int, sequence);
        QFETCH(qint64, wakeLateNs);
        QFETCH(qint64, afterSentNs);
        QFETCH(bool, late);

        zvsim::StreamResponder stream;
        std::string answer;
        // 312500 Hz, transmit requests beside the receive frames.
        QVERIFY(stream.control({"stream", "start", "198.18.0.1", "50002", "3", std::to_string(receivers), "1", "60"}, answer));
        const std::int64_t first = stream.nextDueNs();
        QVERIFY(first > 0);
        NoSender sender;
        for (std::int64_t due = first; due <= first + kRequestNs; due = stream.nextDueNs())
            stream.tick(due == first + kFrameNs ? due + wakeLateNs : due, sender);
        QCOMPARE(stream.counters().txSent, quint64(2));

        const int frame = sequence / receivers;
        const std::int64_t sent = transmit || frame == 0 ? first : first + kFrameNs + wakeLateNs;
        zvsim::Incoming in;
        in.bytes = bareReply(transmit ? zvsim::StreamResponder::kTransmit : zvsim::StreamResponder::kReceive,
            std::uint16_t(sequence));
        in.arrivalNs = sent + afterSentNs;
        NoReplier replier;
        stream.handle(in, replier);

        const zvsim::StreamCounters& c = stream.counters();
        QCOMPARE(transmit ? c.txReplies : c.rxReplies, quint64(1));
        QCOMPARE(c.late, quint64(late ? 1 : 0));
    }

    void pausesOfTheLoopAreCounted()
    {
        zvsim::StreamResponder stream;
        std::string answer;
        QVERIFY(stream.control({"stream", "start", "198.18.0.1", "50002", "0", "1", "0", "60"}, answer));
        NoSender sender;
        std::int64_t now = stream.nextDueNs();
        const auto tickAt = [&](std::int64_t at) {
            now = at;
            stream.tick(now, sender);
        };
        tickAt(now);
        tickAt(now + 99 * 1000000LL); // short of a pause
        QCOMPARE(stream.counters().pauses, quint64(0));
        tickAt(now + 150 * 1000000LL);
        tickAt(now + 5 * 1000000LL);
        tickAt(now + 100 * 1000000LL);
        const zvsim::StreamCounters& c = stream.counters();
        QCOMPARE(c.pauses, quint64(2));
        QCOMPARE(c.lastPauseMs, quint64(100));
        QCOMPARE(c.lastPauseEndMs, quint64(now / 1000000));
        // Each from the tick before it to the one that ended it, as the control channel says.
        const std::uint64_t endMs = std::uint64_t(now / 1000000);
        QCOMPARE(int(stream.pauses().size()), 2);
        QCOMPARE(stream.pauses()[1].fromMs, endMs - 100);
        QCOMPARE(stream.pauses()[1].toMs, endMs);
        QCOMPARE(stream.pauses()[0].toMs - stream.pauses()[0].fromMs, std::uint64_t(150));
        QVERIFY(stream.control({ "stream", "pauses" }, answer));
        QCOMPARE(QString::fromStdString(answer),
            QString("pause %1 %2\npause %3 %4\nok\n")
                .arg(stream.pauses()[0].fromMs)
                .arg(stream.pauses()[0].toMs)
                .arg(endMs - 100)
                .arg(endMs));
        // A silence the device was told to keep is no pause of the loop's.
        stream.hush(now + 300 * 1000000LL);
        tickAt(now + 350 * 1000000LL);
        QCOMPARE(stream.counters().pauses, quint64(2));
        // A new stream starts without a pause from the last tick of the one before.
        QVERIFY(stream.control({"stream", "start", "198.18.0.1", "50002", "0", "1", "0", "60"}, answer));
        tickAt(stream.nextDueNs() + 1000 * 1000000LL);
        QCOMPARE(stream.counters().pauses, quint64(2));
    }

    void repliesSplitByTheirAudio_data()
    {
        // Each reply's kind and size: r receive, t transmit; F the whole datagram, b the bare header.
        QTest::addColumn<QString>("replies");
        QTest::addColumn<int>("withAudio");
        QTest::addColumn<int>("bare");
        QTest::newRow("receive alone") << "rF rb rb" << 1 << 2;
        QTest::newRow("transmit with IQ beside them") << "rF tF rb tF" << 1 << 1;
        QTest::newRow("bare transmit replies beside them") << "tb rF tb rb" << 1 << 1;
        QTest::newRow("transmit alone") << "tF tb" << 0 << 0;
    }

    void repliesSplitByTheirAudio()
    {
        QFETCH(QString, replies);
        QFETCH(int, withAudio);
        QFETCH(int, bare);
        zvsim::StreamResponder stream;
        NoReplier replier;
        quint64 receive = 0;
        quint64 transmit = 0;
        std::uint16_t sequence = 0;
        for (const QString& r : replies.split(' ')) {
            const bool rx = r[0] == 'r';
            const std::uint16_t type = rx ? zvsim::StreamResponder::kReceive : zvsim::StreamResponder::kTransmit;
            zvsim::Incoming in;
            in.bytes = r[1] == 'F' ? fullReply(type, sequence) : bareReply(type, sequence);
            ++sequence;
            stream.handle(in, replier);
            ++(rx ? receive : transmit);
        }
        const zvsim::StreamCounters& c = stream.counters();
        QCOMPARE(c.rxReplies, receive);
        QCOMPARE(c.txReplies, transmit);
        QCOMPARE(c.full, quint64(withAudio));
        QCOMPARE(c.bare, quint64(bare));
        QCOMPARE(c.malformed, quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestSimStreamLate)
#include "test_sim_stream_late.moc"
