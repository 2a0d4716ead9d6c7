// How long the command channel waits for each of its own commands and how often it sends
// them, against a simulated transceiver whose replies come late: just inside and just
// outside each command's window. The time-outs and start counts are the protocol's: the
// boot loader and the device's version gate are written against them.
#include <QThread>
#include <QtTest>

#include <atomic>

#include "Control/driver/CMDHDR.h"
#include "Control/driver/UdpCmd2.h"
#include "UdpCmdFixture.h"
#include "support/SimCommandLog.h"
#include "support/TimeFactor.h"
#include "support/TimingCheck.h"

using namespace udpcmdtest;

namespace {
enum class Call { Info, Erase, Flash, DataFlash, Revision, Serial };

struct Command
{
    quint16 signature;
    quint16 code;
};

Command commandOf(Call call)
{
    switch (call) {
    case Call::Info:
        return {CMDHDR::kApplication, 0x001A};
    case Call::Erase:
        return {CMDHDR::kBootLoader, 0x0001};
    case Call::Flash:
        return {CMDHDR::kBootLoader, 0x0002};
    case Call::DataFlash:
        return {CMDHDR::kBootLoader, 0x0003};
    case Call::Revision:
        return {CMDHDR::kBootLoader, 0x0004};
    case Call::Serial:
        return {CMDHDR::kBootLoader, 0x0005};
    }
    return {};
}

// Whether the call saw its reply.
bool makeCall(UdpCmd2& ch, Call call)
{
    switch (call) {
    case Call::Info: {
        sdr2_header info;
        return ch.getInfo(&info);
    }
    case Call::Erase:
        return ch.bootErase();
    case Call::Flash: {
        QByteArray block(1024, '\x11');
        return ch.bootWriteFlash(block, 0);
    }
    case Call::DataFlash: {
        QByteArray block(1056, '\x22');
        return ch.bootWriteAT45D(block, 0);
    }
    case Call::Revision:
        return ch.bootReadRev() >= 0;
    case Call::Serial:
        return ch.bootReadSN();
    }
    return false;
}

// How late past its window a wait may end on this machine (the caller polls every 5 ms and
// the virtual machine holds threads now and then, ThreadSanitizer longer); a reply later than
// that must find it over.
constexpr int kLateMs = zvtest::scaledMs(25);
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
} // namespace
Q_DECLARE_METATYPE(Call)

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

    // T and the start count of each command as the protocol fixes them; a waiting caller
    // gives up once max(start count, 1) x T has passed.
    void replyWindow_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<bool>("boot");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("startCount");
        QTest::addColumn<bool>("inside");
        struct Row
        {
            const char* name;
            Call call;
            bool boot;
            int timeout;
            int startCount;
        };
        const Row rows[] = {
            {"getInfo", Call::Info, false, 100, 0},
            {"bootErase", Call::Erase, true, 200, 0},
            {"bootWriteFlash", Call::Flash, true, 200, 4},
            {"bootWriteAT45D", Call::DataFlash, true, 200, 0},
            {"bootReadRev", Call::Revision, true, 20, 0},
            {"bootReadSN", Call::Serial, true, 20, 0},
        };
        for (const Row& r : rows) {
            QTest::addRow("%s, reply inside", r.name) << r.call << r.boot << r.timeout << r.startCount << true;
            QTest::addRow("%s, reply outside", r.name) << r.call << r.boot << r.timeout << r.startCount << false;
        }
    }

    void replyWindow()
    {
        QFETCH(Call, call);
        QFETCH(bool, boot);
        QFETCH(int, timeout);
        QFETCH(int, startCount);
        QFETCH(bool, inside);
        const int window = std::max(startCount, 1) * timeout;
        const int delay = inside ? window - std::min(30, window / 2) : window + kLateMs + 5;
        QVERIFY(m_sim->setBootMode(boot));
        QVERIFY(m_sim->setDelayMs(delay));

        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QElapsedTimer t;
        t.start();
        const bool answered = makeCall(ch, call);
        const qint64 took = t.elapsed();
        const QString report = QStringLiteral("reply after %1 ms, the call took %2 ms").arg(delay).arg(took);
        QVERIFY2(answered == inside, qPrintable(report));
        if (inside)
            QVERIFY2(took >= delay && took < window + kLateMs, qPrintable(report));
        else
            QVERIFY2(took >= window && took < window + kLateMs, qPrintable(report));

        // A request that starts at 4 is never sent again; one that starts at 0 is sent again
        // once T has passed, which already ends the wait: twice at most.
        const Command c = commandOf(call);
        const size_t sent = requests(*m_sim, c.signature, c.code).size();
        if (inside || startCount >= 4)
            QCOMPARE(sent, size_t(1));
        else
            QVERIFY2(sent == 1 || sent == 2, qPrintable(QString::number(sent)));
        // The late replies (a resend has one of its own) must not reach the next case.
        QTest::qWait(delay + 20);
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
            QVERIFY2(n == 1 || n == 2, qPrintable(counts.join(' ')));
            again += n == 2 ? 1 : 0;
        }
        QVERIFY2(again >= 4, qPrintable("transmissions per request: " + counts.join(' ')));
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
        QVERIFY2(msBetween(called, sent[4].steadyNs) < 9 + 16, qPrintable(at.join(' ')));
    }
};

QTEST_GUILESS_MAIN(TestUdpCmdWindows)
#include "test_udpcmd_windows.moc"
