// How often the command channel sends a request it waits for, how fine its time base is, and
// that a reply its thread reads late is still taken, against the simulated transceiver. How
// long it waits for each of its own commands is held to either side of each wait with the
// others' in tests/source/Control/device/test_reply_waits.
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

#include "Control/driver/CMDHDR.h"
#include "Control/driver/UdpCmd2.h"
#include "UdpCmdFixture.h"
#include "support/SimCommandLog.h"
#include "support/TimingCheck.h"
#include "tsan/WaitRelaxed.h"

using namespace udpcmdtest;

namespace
{
// A request that is never answered, for the resend tests.
constexpr int kNever = 100000;

QByteArray appCommand(quint16 code, quint32 tag)
{
    CMDHDR h;
    h.signature = CMDHDR::kApplication;
    h.code = code;
    h.length = 4;
    h.field = 1;
    QByteArray payload(4, '\0');
    qToLittleEndian<quint32>(tag, reinterpret_cast<uchar*>(payload.data()));
    return h.toBytes() + payload;
}
// A channel whose thread can be held between reading a datagram and matching it to the queue,
// and a caller between its look that the channel is open and its first transmission. The
// caller's hold goes by relaxed atomics alone, which order nothing for the race checker.
class HeldChannel : public UdpCmd2
{
public:
    std::atomic<int> holdMs { 0 };
    std::atomic<bool> held { false };
    std::atomic<bool> holdCaller { false };
    std::atomic<bool> callerHeld { false };
    std::atomic<bool> releaseCaller { false };

protected:
    void datagramRead() override
    {
        const int ms = holdMs.exchange(0);
        if (ms <= 0)
            return;
        held = true;
        QThread::msleep(static_cast<unsigned long>(ms));
    }

    void sending() override
    {
        if (!holdCaller.exchange(false, std::memory_order_relaxed))
            return;
        callerHeld.store(true, std::memory_order_relaxed);
        waitRelaxed(releaseCaller, true);
    }
};
} // namespace

class TestUdpCmdWindows : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

private slots:
    void init()
    {
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "runs only under the namespace runner, which provides the simulator");
    }

    // A waited request that is still unanswered when T has passed is sent again by the
    // channel's time base, unless the caller's 5 ms poll ends the wait first; never more.
    void waitedRequestIsSentAgainAtItsTimeout()
    {
        constexpr quint16 kPreamp = 0x0005;
        QVERIFY(m_sim->dropFirst(kPreamp, kNever));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        constexpr int kTrials = 20;
        for (int trial = 0; trial < kTrials; ++trial) {
            QByteArray data = appCommand(kPreamp, quint32(trial));
            QVERIFY(!ch.Write(data, true, 20));
        }
        settle();
        int again = 0;
        QStringList counts;
        for (int trial = 0; trial < kTrials; ++trial) {
            const QByteArray request = appCommand(kPreamp, quint32(trial));
            int n = 0;
            for (const zvsim::Record& r : m_sim->records())
                n += (r.direction == zvsim::Record::Direction::In && bytesOf(r) == request) ? 1 : 0;
            counts << QString::number(n);
            QVERIFY2(n >= 1, qPrintable(counts.join(' ')));
            // A third sending is due once twice the wait has passed: only where the caller's
            // poll came that late.
            ZV_TIMING_VERIFY(n <= 2, qPrintable("transmissions per request: " + counts.join(' ')));
            again += n == 2 ? 1 : 0;
        }
        ZV_TIMING_VERIFY(again >= 4, qPrintable("transmissions per request: " + counts.join(' ')));
    }

    // A reply that reached the socket inside the wait, while the channel's thread was held back
    // (here by a handler of its own, a quarter of a second), is the request's: the wait does not
    // end on the clock alone while the reply lies unread.
    void replyLyingUnreadAtTheWaitsEndIsTaken()
    {
        constexpr quint16 kRxFreq = 0x0008; // never answered: its end holds the channel's thread
        constexpr quint16 kPreamp = 0x0005; // answered at once
        constexpr int kWaitMs = 30;
        QVERIFY(m_sim->dropFirst(kRxFreq, kNever));
        UdpCmd2 ch;
        std::atomic<bool> held { false };
        connect(
            &ch, &UdpCmd2::unanswered, &ch,
            [&held](const QByteArray&) {
                held = true;
                QThread::msleep(250);
            },
            Qt::DirectConnection);
        QVERIFY(ch.Open(kPort, simAddress()));
        QByteArray expiring = appCommand(kRxFreq, 1);
        QVERIFY(ch.Write(expiring, false, 1));
        QVERIFY(waitFor([&] { return held.load(); }, 2000));
        const std::int64_t sent = nowNs();
        QByteArray data = appCommand(kPreamp, 2);
        const bool answered = ch.Write(data, true, kWaitMs);
        settle();
        const zvtest::ReplyVerdict v = zvtest::firstExchange(
            zvtest::commandLog(*m_sim), { "the preamp", CMDHDR::kApplication, kPreamp, kWaitMs, true }, sent);
        ZV_TIMING_VERIFY(v.kind == zvtest::ReplyVerdict::Inside, qPrintable(v.text));
        QVERIFY2(answered, qPrintable(v.text + QStringLiteral(", and the channel did not take it")));
    }

    // A reply the channel's thread has read but not yet matched when the wait runs out (the
    // thread held there, as a busy machine may hold it) is the request's: the socket is empty
    // by then, and the wait must not end on that alone.
    void replyReadButUnmatchedAtTheWaitsEndIsTaken()
    {
        constexpr quint16 kPreamp = 0x0005;
        constexpr int kWaitMs = 30;
        HeldChannel ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        ch.holdMs = 5 * kWaitMs;
        const std::int64_t sent = nowNs();
        QByteArray data = appCommand(kPreamp, 3);
        const bool answered = ch.Write(data, true, kWaitMs);
        settle();
        QVERIFY2(ch.held.load(), "the channel's thread read no datagram");
        const zvtest::ReplyVerdict v = zvtest::firstExchange(
            zvtest::commandLog(*m_sim), { "the preamp", CMDHDR::kApplication, kPreamp, kWaitMs, true }, sent);
        ZV_TIMING_VERIFY(v.kind == zvtest::ReplyVerdict::Inside, qPrintable(v.text));
        QVERIFY2(answered, qPrintable(v.text + QStringLiteral(", and the channel did not take it")));
    }

    // A caller that found the channel open and reaches the socket only after a close (held in
    // between, as a keyer's thread is by a busy machine) sends nothing, and the next open then
    // writes the peer its transmission read: under the lock that transmission holds, which the
    // race checker sees as the only order between the two threads.
    void aCallerHeldAcrossACloseSendsNothing()
    {
        constexpr quint16 kPreamp = 0x0005;
        HeldChannel ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        ch.holdCaller.store(true, std::memory_order_relaxed);
        std::atomic<bool> returned { false };
        std::thread caller([&ch, &returned] {
            QByteArray data = appCommand(kPreamp, 9);
            ch.Write(data, false, 4);
            returned.store(true, std::memory_order_relaxed);
        });
        const bool held = waitRelaxed(ch.callerHeld, true);
        ch.Close();
        ch.releaseCaller.store(true, std::memory_order_relaxed);
        const bool back = waitRelaxed(returned, true);
        const bool reopened = ch.Open(kPort, simAddress());
        caller.join();
        QVERIFY2(held && back, "the caller was not held, or did not come back");
        QVERIFY(reopened);
        QVERIFY2(requests(*m_sim, CMDHDR::kApplication, kPreamp).empty(), "a request sent after the close");
    }

    // The resend pass runs every millisecond: a request without wait and T = 2 ms goes out
    // five times within about 9 ms, where a coarser time base would stretch it to 40.
    void resendsFollowAMillisecondTimeBase()
    {
        constexpr quint16 kRxFreq = 0x0008;
        QVERIFY(m_sim->dropFirst(kRxFreq, kNever));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QByteArray data = appCommand(kRxFreq, 7);
        const std::int64_t called = nowNs();
        QVERIFY(ch.Write(data, false, 2));
        QVERIFY(waitFor([&] { return ch.queuedCount() == 0; }, 500));
        const auto sent = requests(*m_sim, CMDHDR::kApplication, kRxFreq);
        QCOMPARE(sent.size(), size_t(5));
        QStringList at;
        for (const auto& s : sent)
            at << QString::number(msBetween(called, s.steadyNs), 'f', 1);
        for (size_t k = 0; k < sent.size(); ++k)
            ZV_TIMING_VERIFY(msBetween(called, sent[k].steadyNs) >= 2.0 * k, qPrintable(at.join(' ')));
        ZV_TIMING_VERIFY(msBetween(called, sent[4].steadyNs) < 9 + 16, qPrintable(at.join(' ')));
    }
};

QTEST_GUILESS_MAIN(TestUdpCmdWindows)
#include "test_udpcmd_windows.moc"
