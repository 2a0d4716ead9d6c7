// How often the command channel sends a request it waits for, how fine its time base is, and
// how a wait judges a reply by when it reached the socket, against the simulated transceiver.
// How long it waits for each of its own commands is held to either side of each wait with the
// others' in tests/source/Control/device/test_reply_waits.
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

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
// The wait of the tests of a wait's end.
constexpr int kWaitMs = 30;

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
// A channel whose thread can be held at its next read of the socket (a datagram's arrival or
// its time base's pass, whichever comes first),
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
    // The writing thread held between its copy's stamp and the send, once; and when a caller's
    // last send had returned, read after the channel stamped it.
    std::atomic<int> holdSendMs { 0 };
    std::atomic<std::int64_t> leftByNs { 0 };

    // The channel's thread calls the hooks below until it stops: it must stop while they are
    // still this class's, not in the base's destructor after they have gone.
    ~HeldChannel() override { Close(); }

protected:
    void beforeRead() override
    {
        const int ms = holdMs.exchange(0);
        if (ms <= 0)
            return;
        held = true;
        QThread::msleep(static_cast<unsigned long>(ms));
    }

    void leaving() override
    {
        const int ms = holdSendMs.exchange(0);
        if (ms > 0)
            QThread::msleep(static_cast<unsigned long>(ms));
    }
    void left() override
    {
        // A caller's first copy; the channel thread's resends are not the wait's.
        if (QThread::currentThread() != this)
            leftByNs = nowNs();
    }

    void sending() override
    {
        if (!holdCaller.exchange(false, std::memory_order_relaxed))
            return;
        callerHeld.store(true, std::memory_order_relaxed);
        waitRelaxed(releaseCaller, true);
    }
};

// A channel whose thread is held before it binds.
class SlowBinding : public UdpCmd2
{
public:
    ~SlowBinding() override { Close(); }

protected:
    void beforeBind() override { QThread::msleep(100); }
};

// The calling thread's time on a processor and waiting for one so far (ns), from the
// scheduler's account.
struct ThreadTimes
{
    std::int64_t onCpuNs = 0;
    std::int64_t waitingNs = 0;
};
ThreadTimes threadTimes()
{
    std::ifstream in("/proc/thread-self/schedstat");
    ThreadTimes t;
    in >> t.onCpuNs >> t.waitingNs;
    return t;
}
std::int64_t runQueueWaitNs()
{
    return threadTimes().waitingNs;
}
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

    // A waited request goes out once: a copy sent as its wait ends could only be answered
    // after it.
    void aWaitedRequestGoesOutOnce()
    {
        constexpr quint16 kPreamp = 0x0005;
        QVERIFY(m_sim->dropFirst(kPreamp, kNever));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        constexpr int kTrials = 10;
        for (int trial = 0; trial < kTrials; ++trial) {
            QByteArray data = appCommand(kPreamp, quint32(trial));
            QVERIFY(!ch.Write(data, true, 20));
        }
        // Past the time a second copy of the last one would have gone.
        QTest::qWait(50);
        QStringList counts;
        bool once = true;
        for (int trial = 0; trial < kTrials; ++trial) {
            const QByteArray request = appCommand(kPreamp, quint32(trial));
            int n = 0;
            for (const zvsim::Record& r : m_sim->records())
                n += (r.direction == zvsim::Record::Direction::In && bytesOf(r) == request) ? 1 : 0;
            counts << QString::number(n);
            once = once && n == 1;
        }
        QVERIFY2(once, qPrintable("transmissions per request: " + counts.join(' ')));
    }

    // A wait takes a reply by when it reached the socket, however late a thread reads it: one
    // stamped just before the deadline is taken though the channel's thread was held back past
    // the deadline (the waiter reads it itself), and one stamped just after it is never taken,
    // whenever the waiter looks. The wait runs from when the request left: a caller the machine
    // held inside its send, past the whole wait, still takes the reply that came inside it.
    void aWaitTakesAReplyByWhenItReachedTheSocket_data()
    {
        QTest::addColumn<int>("replyMs");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<int>("holdSendMs");
        QTest::addColumn<bool>("taken");
        QTest::newRow("1 ms before the deadline, the channel's thread held") << kWaitMs - 1 << true << 0 << true;
        QTest::newRow("1 ms after the deadline") << kWaitMs + 1 << false << 0 << false;
        QTest::newRow("1 ms after the deadline, the channel's thread held") << kWaitMs + 1 << true << 0 << false;
        QTest::newRow("1 ms before the deadline, the caller held in its send")
            << kWaitMs - 1 << false << 2 * kWaitMs << true;
        QTest::newRow("1 ms after the deadline, the caller held in its send")
            << kWaitMs + 1 << false << 2 * kWaitMs << false;
    }

    void aWaitTakesAReplyByWhenItReachedTheSocket()
    {
        QFETCH(int, replyMs);
        QFETCH(bool, hold);
        QFETCH(int, holdSendMs);
        QFETCH(bool, taken);
        // The case is made only when the reply reached the socket on its side of the deadline:
        // a loaded machine that runs the simulator a millisecond late sends a reply due just
        // inside the wait after it. The clock says when; only then is the case tried again.
        constexpr int kAttempts = 8;
        QStringList unmade;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0)
                QVERIFY(m_sim->clearLog());
            WaitOnce w;
            waitOnce(replyMs, hold, holdSendMs, w);
            if (QTest::currentTestFailed())
                return;
            const QString said = QStringLiteral("the reply left %1 ms after the request arrived; taken: %2")
                                     .arg(w.left)
                                     .arg(w.answered);
            // The wait's clock starts when the request has left, after the simulator's stamp of
            // its arrival: a reply whose send had returned by that stamp plus the wait (less the
            // link's 0.2 ms) reached the socket inside it. It started when the send had
            // returned: a send the machine held after the datagram had gone started it later
            // than the simulator's stamp; a reply reached the socket no sooner than the
            // simulator's stamp before its send.
            const bool made = taken ? w.left <= kWaitMs - 0.2 : w.leftAtTheEarliest > w.sendReturned + kWaitMs;
            if (!made) {
                unmade << said + (taken ? QStringLiteral(", the simulator sent it late")
                                        : QStringLiteral(", the send returned %1 ms after it arrived").arg(w.sendReturned));
                continue;
            }
            QVERIFY2(w.answered == taken, qPrintable(said));
            QCOMPARE(w.emptied, !taken);
            return;
        }
        ZV_TIMING_VERIFY(false, qPrintable(QStringLiteral("in %1 attempts the reply never reached the socket on its side of the deadline: ")
                                               .arg(kAttempts)
            + unmade.join(QStringLiteral("; "))));
    }

    // A wait among other traffic ends at its time: replies to other requests arriving every
    // millisecond all through it, or datagrams from another address, hold it no longer. Its
    // time past the deadline, less the time its thread waited for a processor, stays within
    // the slack the waiter needs to judge it.
    void aWaitAmongOtherTrafficEndsAtItsTime_data()
    {
        QTest::addColumn<bool>("stranger");
        QTest::newRow("replies of other codes") << false;
        QTest::newRow("replies from another address") << true;
    }

    void aWaitAmongOtherTrafficEndsAtItsTime()
    {
        QFETCH(bool, stranger);
        constexpr quint16 kPreamp = 0x0005;
        constexpr quint16 kRxFreq = 0x0008;
        constexpr int kTrafficCode = 0x0030;
        constexpr quint32 kTrafficCodes = 8;
        const auto trafficCode = [stranger](quint32 n) {
            return stranger ? kRxFreq : quint16(kTrafficCode + n % kTrafficCodes);
        };
        constexpr int kWait = 100;
        QVERIFY(m_sim->dropFirst(kPreamp, kNever));
        if (stranger)
            QVERIFY(m_sim->setReplyFromSecondAddress(true));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        std::atomic<bool> stop { false };
        // When each traffic request was handed to the channel, read once the thread has ended.
        std::vector<std::int64_t> trafficCalled;
        std::thread traffic([&] {
            for (quint32 n = 0; !stop.load(); ++n) {
                QByteArray other = appCommand(trafficCode(n), n);
                trafficCalled.push_back(nowNs());
                ch.Write(other, false, 40);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        QTest::qWait(20);
        QByteArray data = appCommand(kPreamp, 4);
        const std::int64_t waitedBefore = runQueueWaitNs();
        QElapsedTimer t;
        t.start();
        const bool answered = ch.Write(data, true, kWait);
        const double took = double(t.nsecsElapsed()) / 1e6;
        const double held = double(runQueueWaitNs() - waitedBefore) / 1e6;
        stop = true;
        traffic.join();
        QVERIFY(!answered);
        // The replies of every code of the traffic: those of one code alone were 13 or 14 under
        // ThreadSanitizer, and fewer beside a busy machine's other work.
        settle();
        const auto records = m_sim->records();
        const auto toTraffic = [&](const zvsim::Record& r) {
            for (quint32 n = 0; n < kTrafficCodes; ++n)
                if (zvsim::isReply(r, trafficCode(n)))
                    return true;
            return false;
        };
        const auto seen = std::count_if(records.begin(), records.end(), toTraffic);
        QVERIFY2(seen > 10, qPrintable(QStringLiteral("no traffic during the wait: %1 replies to it").arg(seen)));
        // The traffic a stranger answers goes unanswered and is sent again: copy k of a request
        // never sooner than k times its 40 ms after the call that handed it over.
        std::map<QByteArray, int> copies;
        std::vector<quint16> trafficCodes;
        for (quint32 n = 0; n < kTrafficCodes; ++n)
            if (std::find(trafficCodes.begin(), trafficCodes.end(), trafficCode(n)) == trafficCodes.end())
                trafficCodes.push_back(trafficCode(n));
        for (quint16 code : trafficCodes) {
            for (const zvsim::Record& r : requests(*m_sim, CMDHDR::kApplication, code)) {
                const QByteArray d = bytesOf(r);
                QCOMPARE(d.size(), 22);
                const quint32 n
                    = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(d.constData()) + 18);
                const int k = copies[d]++;
                QVERIFY(n < trafficCalled.size());
                QVERIFY2(msBetween(trafficCalled[n], r.steadyNs) >= 40.0 * k,
                    qPrintable(QStringLiteral("copy %1 of traffic request %2 came %3 ms after its call")
                                   .arg(k)
                                   .arg(n)
                                   .arg(msBetween(trafficCalled[n], r.steadyNs))));
            }
        }
        const QString said = QStringLiteral("the wait took %1 ms, %2 ms of it waiting for a processor").arg(took).arg(held);
        QVERIFY2(took >= kWait, qPrintable(said));
        QVERIFY2(took - held < kWait + 10, qPrintable(said));
        ZV_TIMING_VERIFY(took < kWait + 25, qPrintable(said));
    }

    // The opener sleeps while the channel's new thread binds: a thread held back before its bind
    // (as a busy machine holds it) costs the opener's thread, the host's GUI thread, no processor.
    void openSleepsWhileTheThreadBinds()
    {
        SlowBinding ch;
        const ThreadTimes before = threadTimes();
        QElapsedTimer t;
        t.start();
        QVERIFY(ch.Open(kPort, simAddress()));
        const double tookMs = double(t.nsecsElapsed()) / 1e6;
        const double onCpuMs = double(threadTimes().onCpuNs - before.onCpuNs) / 1e6;
        QVERIFY2(tookMs >= 100, qPrintable(QString::number(tookMs)));
        QVERIFY2(onCpuMs < 10, qPrintable(QStringLiteral("the open took %1 ms, %2 ms of it on a processor").arg(tookMs).arg(onCpuMs)));
    }

    // A caller that found the channel open and reaches the socket only after a close (held in
    // between, as a keyer's thread is by a busy machine) sends nothing, and the next open then
    // writes the peer its transmission read: under the lock that transmission holds, which the
    // race checker sees as the only order between the two threads.
    void aCallerHeldAcrossACloseSendsNothing()
    {
        constexpr quint16 kPreamp = 0x0005;
        // On the heap, where the race checker starts afresh: on the stack, the accesses of the
        // channels of the functions before, at the same place, took its places of the caller's.
        auto channel = std::make_unique<HeldChannel>();
        HeldChannel& ch = *channel;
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
            QVERIFY2(msBetween(called, sent[k].steadyNs) >= 2.0 * k, qPrintable(at.join(' ')));
        ZV_TIMING_VERIFY(msBetween(called, sent[4].steadyNs) < 9 + 16, qPrintable(at.join(' ')));
    }

private:
    struct WaitOnce
    {
        bool answered = false;
        bool emptied = false; // the caller's buffer, which takes the reply, came back empty
        double left = 0.0; // when the reply's send returned, after the request's arrival (ms)
        double leftAtTheEarliest = 0.0; // when the reply's send began, after it
        double sendReturned = 0.0; // when the caller's send returned, after it
    };

    // One waited request whose reply the simulator sends replyMs after its arrival, the
    // channel's thread held past the wait when hold, the caller held in its send for
    // holdSendMs.
    void waitOnce(int replyMs, bool hold, int holdSendMs, WaitOnce& w)
    {
        constexpr quint16 kPreamp = 0x0005;
        QVERIFY(m_sim->delayFirst(kPreamp, 1, replyMs));
        HeldChannel ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        if (hold) {
            // Held at its next read (the reply to a request of its own, or its time base's
            // pass before it), until past the wait below.
            ch.holdMs = 5 * kWaitMs;
            QByteArray first = appCommand(0x0030, 1);
            QVERIFY(ch.Write(first, false, 40));
            QVERIFY2(waitFor([&] { return ch.held.load(); }, 1000), "the channel's thread was not held");
        }
        QByteArray data = appCommand(kPreamp, 3);
        ch.holdSendMs = holdSendMs;
        w.answered = ch.Write(data, true, kWaitMs);
        w.emptied = data.isEmpty();
        // A wait judged too early returns before the reply has even left.
        std::vector<zvsim::Record> out;
        QVERIFY2(waitFor([&] { return !(out = replies(*m_sim, kPreamp)).empty(); }, 1000), "the simulator did not reply");
        const auto in = requests(*m_sim, CMDHDR::kApplication, kPreamp);
        QVERIFY(!in.empty());
        w.left = msBetween(in.front().steadyNs, out.front().sentNs > 0 ? out.front().sentNs : out.front().steadyNs);
        w.leftAtTheEarliest = msBetween(in.front().steadyNs, out.front().steadyNs);
        w.sendReturned = msBetween(in.front().steadyNs, ch.leftByNs.load());
    }
};

QTEST_GUILESS_MAIN(TestUdpCmdWindows)
#include "test_udpcmd_windows.moc"
