// The boot-loader switches of the command channel, with their five-second pauses, and the
// spacing of the boot-loader probes' resends.
#include <QtTest>

#include <atomic>

#include "Control/driver/CMDHDR.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/UdpCmd2.h"
#include "UdpCmdFixture.h"
#include "support/TimeFactor.h"
#include "support/TimingCheck.h"

using namespace udpcmdtest;

namespace {
constexpr quint16 kGoToBoot = 0x001C;
constexpr quint16 kInfo = 0x001A;
constexpr quint16 kBootSerial = 0x0005;
constexpr quint16 kBootQuit = 0x0006;
constexpr quint16 kRxFreq = 0x0008;
constexpr int kNever = 100000;

enum class Probe { DeviceControl, SerialQuery, WithoutWait };
// How late past its due time a transmission or the end of a wait may come on this machine
// (widened where ThreadSanitizer slows the channel's thread down).
constexpr int kLateMs = zvtest::scaledMs(25);
}

Q_DECLARE_METATYPE(Probe)

namespace {
// The copies of a request without wait, time-out T, sent after calledNs, against when its reply's
// send returned: the channel reads what has come before each resend, so no copy leaves once the
// reply has reached it (the link takes well under 0.5 ms), and copy k leaves more than kT after
// the first, so no later than the call: more copies than the time before the reply held are the
// plug-in's, whatever the load. With its passes on time, every copy due before then left.
void checkCopiesAgainstTheReply(const std::vector<zvsim::Record>& copies, std::int64_t calledNs,
    std::int64_t replyLeftNs, int t, const QString& report)
{
    for (const zvsim::Record& c : copies)
        QVERIFY2(c.steadyNs < replyLeftNs + 500000, qPrintable(report + " (a copy after the reply)"));
    std::size_t room = 1;
    while (room < 5 && calledNs + std::int64_t(room) * t * 1000000 < replyLeftNs + 500000)
        ++room;
    QVERIFY2(copies.size() <= room,
        qPrintable(report + QStringLiteral(" (room for %1 before it, from the call)").arg(room)));
    std::size_t due = 1;
    while (due < 5 && copies.front().steadyNs + (std::int64_t(due) * t + 1) * 1000000 < replyLeftNs)
        ++due;
    ZV_TIMING_VERIFY(copies.size() == due, qPrintable(report + QStringLiteral(" (%1 due before it)").arg(due)));
}
}

class TestUdpCmdBoot : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only under the namespace runner, which provides the simulator");
    }

    void init()
    {
        QVERIFY(m_sim->resetFaults());
        QVERIFY(m_sim->setBootMode(false));
        QVERIFY(m_sim->clearLog());
    }

    // Answered or not, the switch request leaves once, its wait lasts at most 80 ms, and
    // the serial-number query follows five seconds later.
    void goToBoot_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << true;
        QTest::newRow("never answered") << false;
    }

    void goToBoot()
    {
        QFETCH(bool, answered);
        if (!answered)
            QVERIFY(m_sim->dropFirst(kGoToBoot, 1000));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        const std::int64_t called = nowNs();
        QCOMPARE(ch.goToBoot(), answered);
        QCOMPARE(m_sim->bootMode(), answered);

        const auto sw = requests(*m_sim, CMDHDR::kApplication, kGoToBoot);
        QCOMPARE(sw.size(), size_t(1));
        QCOMPARE(bytesOf(sw[0]).size(), 18);
        const auto sn = requests(*m_sim, CMDHDR::kBootLoader, kBootSerial);
        QVERIFY(!sn.empty());
        // Measured from the call: arrival times are never early, only late by scheduling, which
        // on a busy machine reaches tens of milliseconds over five seconds. A second wait of
        // 80 ms would still lie past the bound.
        const double gap = msBetween(called, sn[0].steadyNs);
        const double waited = answered ? 0 : 80;
        QVERIFY2(gap >= 5000 + waited, qPrintable(QString::number(gap)));
        ZV_TIMING_VERIFY(gap < 5000 + 80 + 70, qPrintable(QString::number(gap)));
    }

    // The switch request starts at 4 with T = 20 ms: it is never sent again and its wait
    // lasts at most 80 ms, ended early by a reply inside that. The serial-number query
    // leaves five seconds after the wait.
    void goToBootWaitsAtMost80Ms_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("waitFrom");
        QTest::addColumn<int>("waitBefore");
        // Well inside: a reply handled late by a loaded machine must not look like the full wait.
        QTest::newRow("reply inside") << 30 << 30 << 80;
        QTest::newRow("reply outside") << 80 + kLateMs + 5 << 80 << 80 + kLateMs;
    }

    void goToBootWaitsAtMost80Ms()
    {
        QFETCH(int, delay);
        QFETCH(int, waitFrom);
        QFETCH(int, waitBefore);
        QVERIFY(m_sim->setDelayMs(delay));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        const std::int64_t called = nowNs();
        ch.goToBoot();
        QCOMPARE(requests(*m_sim, CMDHDR::kApplication, kGoToBoot).size(), size_t(1));
        const auto sn = requests(*m_sim, CMDHDR::kBootLoader, kBootSerial);
        QVERIFY(!sn.empty());
        const double waited = msBetween(called, sn[0].steadyNs) - 5000;
        QVERIFY2(waited >= waitFrom, qPrintable(QString::number(waited)));
        ZV_TIMING_VERIFY(waited < waitBefore, qPrintable(QString::number(waited)));
    }

    // Leaving the boot loader is sent without a wait, T = 50 ms, start count 0: a reply
    // inside 50 ms leaves it at one transmission; without one it goes out at 0, 50, 100,
    // 150 and 200 ms.
    void quitFromBootResendsEvery50Ms_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("transmissions");
        QTest::newRow("reply inside") << 30 << 1;
        QTest::newRow("reply after the last resend") << 4 * 50 + kLateMs + 5 << 5;
    }

    void quitFromBootResendsEvery50Ms()
    {
        QFETCH(int, delay);
        QFETCH(int, transmissions);
        QVERIFY(m_sim->setBootMode(true));
        QVERIFY(m_sim->setDelayMs(delay));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        const std::int64_t called = nowNs();
        ch.quitFromBoot();
        const auto quit = requests(*m_sim, CMDHDR::kBootLoader, kBootQuit);
        const auto reply = replies(*m_sim, kBootQuit);
        QVERIFY(!quit.empty() && !reply.empty());
        QStringList arrivals;
        for (const auto& q : quit)
            arrivals << QString::number(msBetween(called, q.steadyNs), 'f', 1);
        const QString report = "copies at " + arrivals.join(' ') + " ms, the reply left at "
            + QString::number(msBetween(called, reply.front().steadyNs), 'f', 1);
        checkCopiesAgainstTheReply(quit, called, reply.front().sentNs, 50, report);
        // Every copy's early side before any check of time, which ends the function.
        for (size_t i = 0; i < quit.size(); ++i)
            QVERIFY2(msBetween(called, quit[i].steadyNs) >= 50.0 * i, qPrintable(report));
        ZV_TIMING_VERIFY(int(quit.size()) == transmissions, qPrintable(report));
        for (size_t i = 0; i < quit.size(); ++i)
            ZV_TIMING_VERIFY(msBetween(called, quit[i].steadyNs) < 50.0 * i + kLateMs, qPrintable(report));
    }

    void quitFromBootIsResentUntilAnswered()
    {
        QVERIFY(m_sim->setBootMode(true));
        QVERIFY(m_sim->dropFirst(kBootQuit, 2));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        const std::int64_t called = nowNs();
        QVERIFY(ch.quitFromBoot());
        QVERIFY(!m_sim->bootMode());

        const auto quit = requests(*m_sim, CMDHDR::kBootLoader, kBootQuit);
        const auto reply = replies(*m_sim, kBootQuit);
        QVERIFY(quit.size() >= 3 && !reply.empty());
        // Two dropped, the third answered: a fourth only where the reply left after it was due.
        QStringList arrivals;
        for (const auto& q : quit)
            arrivals << QString::number(msBetween(called, q.steadyNs), 'f', 1);
        const QString report = "copies at " + arrivals.join(' ') + " ms, the reply left at "
            + QString::number(msBetween(called, reply.front().steadyNs), 'f', 1);
        checkCopiesAgainstTheReply(quit, called, reply.front().sentNs, 50, report);
        for (size_t i = 0; i < quit.size(); ++i) {
            QCOMPARE(bytesOf(quit[i]), bytesOf(quit[0]));
            QVERIFY2(msBetween(called, quit[i].steadyNs) >= 50.0 * i, qPrintable(report));
        }
        QCOMPARE(bytesOf(quit[0]).size(), 1042);
        QCOMPARE(bytesOf(quit[0]).left(18), QByteArray::fromHex("31FF06000000000000000000000000000000"));
        const auto info = requests(*m_sim, CMDHDR::kApplication, kInfo);
        QCOMPARE(info.size(), size_t(1));
        const double informationAfter = msBetween(called, info[0].steadyNs);
        QVERIFY2(informationAfter >= 5000,
            qPrintable(
                QStringLiteral("the information request came %1 ms after the call").arg(informationAfter)));
        for (size_t i = 0; i < quit.size(); ++i)
            ZV_TIMING_VERIFY(msBetween(called, quit[i].steadyNs) < 50.0 * i + 25, qPrintable(report));
    }

    // A resend comes more than T after the copy it repeats, however late that copy left its
    // sender: a second copy sooner than that after the first is one the transceiver may take
    // for a new question. Each first copy here leaves 15 ms late, held by a slot on the sending
    // thread ahead of the socket's write. The waited probes go out once; a request without wait,
    // T = 20 ms, goes out five times, copy k kT or more after the first and no later than the
    // first tick after that.
    void resendsComeMoreThanTAfterALateFirstCopy_data()
    {
        QTest::addColumn<Probe>("probe");
        QTest::addColumn<int>("signature");
        QTest::newRow("device control's boot-loader probe") << Probe::DeviceControl << 0xFF00;
        QTest::newRow("the boot loader's serial-number query") << Probe::SerialQuery << int(CMDHDR::kBootLoader);
        QTest::newRow("a request without wait") << Probe::WithoutWait << int(CMDHDR::kApplication);
    }

    void resendsComeMoreThanTAfterALateFirstCopy()
    {
        QFETCH(Probe, probe);
        QFETCH(int, signature);
        constexpr int kT = 20;
        const quint16 code = probe == Probe::WithoutWait ? kRxFreq : kBootSerial;
        QVERIFY(m_sim->dropFirst(code, kNever));
        UdpCmd2 ch;
        // Connected before the channel's own writer, which its thread connects at the open.
        // Resends come from the channel's thread.
        std::atomic<bool> held{false};
        connect(&ch, &UdpCmd2::sendDataramm, &ch, [&held](const QByteArray&, const QHostAddress&, quint16) {
            if (!held.exchange(true))
                QThread::msleep(15);
        }, Qt::DirectConnection);
        QVERIFY(ch.Open(kPort, simAddress()));
        switch (probe) {
        case Probe::DeviceControl: {
            QByteArray data = devcmd::bootProbe();
            QVERIFY(!ch.Write(data, true, kT));
            break;
        }
        case Probe::SerialQuery:
            QVERIFY(!ch.bootReadSN());
            break;
        case Probe::WithoutWait: {
            QByteArray data = CMDHDR { CMDHDR::kApplication, kRxFreq, 0, 0, 1 }.toBytes();
            QVERIFY(ch.Write(data, false, kT));
            QVERIFY(waitFor([&] { return ch.queuedCount() == 0; }, 1000));
            break;
        }
        }
        QVERIFY(held);

        const auto sent = requests(*m_sim, quint16(signature), code);
        QStringList at;
        for (const auto& r : sent)
            at << QString::number(msBetween(sent[0].steadyNs, r.steadyNs), 'f', 1);
        const QString report = "copies at " + at.join(' ') + " ms after the first";
        // A waited probe goes out once: a copy sent as its wait ends could only be answered
        // after it.
        QVERIFY2(sent.size() == (probe == Probe::WithoutWait ? 5u : 1u), qPrintable(report));
        // Copy k at the first tick after k T has passed since the first, on the clock that
        // started with it and runs on through the resends.
        for (size_t k = 1; k < sent.size(); ++k)
            QVERIFY2(msBetween(sent[0].steadyNs, sent[k].steadyNs) >= double(k * kT), qPrintable(report));
        for (size_t k = 1; k < sent.size(); ++k)
            ZV_TIMING_VERIFY(msBetween(sent[0].steadyNs, sent[k].steadyNs) < double(k * kT) + 1 + kLateMs,
                qPrintable(report));
    }
};

QTEST_GUILESS_MAIN(TestUdpCmdBoot)
#include "test_udpcmd_boot.moc"
