// The command channel against the simulated transceiver, in a network namespace of the
// test's own (the plug-in side is 198.18.0.1, the simulator 198.18.0.2).
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <thread>

#include "Control/driver/CMDHDR.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/UdpCmd2.h"
#include "UdpCmdFixture.h"
#include "support/MessageCapture.h"
#include "support/TimingCheck.h"

using namespace udpcmdtest;

namespace {
QByteArray hexBytes(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray appCommand(quint16 code, const QByteArray& payload = QByteArray(4, '\0'))
{
    CMDHDR h;
    h.signature = CMDHDR::kApplication;
    h.code = code;
    h.length = quint16(payload.size());
    h.field = 1;
    return h.toBytes() + payload;
}

// A one-word payload.
QByteArray word(quint32 value)
{
    QByteArray p(4, '\0');
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar*>(p.data()));
    return p;
}

constexpr quint16 kPreamp = 0x0005;
constexpr quint16 kRxFreq = 0x0008;
constexpr quint16 kInfo = 0x001A;
constexpr int kNever = 100000;
}

class TestUdpCmdLink : public QObject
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
        QVERIFY(m_sim->setVersions(72, 8));
        QVERIFY(m_sim->clearLog());
    }

    void getInfoReadsTheInformationBlock_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::newRow("expected 72.8") << 72 << 8;
        QTest::newRow("older 71.8") << 71 << 8;
        QTest::newRow("newer 73.9") << 73 << 9;
    }

    void getInfoReadsTheInformationBlock()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QVERIFY(m_sim->setVersions(major, minor));
        QVERIFY(m_sim->setSerial(987654));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        sdr2_header info;
        QVERIFY(ch.getInfo(&info));
        QCOMPARE(int(info.versionMajor()), major);
        QCOMPARE(int(info.versionMinor()), minor);
        QCOMPARE(info.serialNumber(), 987654u);
        QVERIFY(info.clockBit(sdr2_header::PllGood));
        const auto sent = requests(*m_sim, CMDHDR::kApplication, kInfo);
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(bytesOf(sent[0]), hexBytes("32 FF 1A 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"));
        QCOMPARE(sent[0].peerPort, kPort);
        QCOMPARE(ch.queuedCount(), 0);
    }

    void getInfoOnAClosedChannelOpensForTheExchange()
    {
        UdpCmd2 ch;
        QVERIFY(!ch.isOpen());
        // Reaches the configured address only after Open has stored it once.
        QVERIFY(ch.Open(kPort, simAddress()));
        ch.Close();
        QVERIFY(!ch.isOpen());
        QVERIFY(ch.getInfo(nullptr));
        QVERIFY2(!ch.isOpen(), "the channel closes again after the exchange");
        QUdpSocket probe;
        QVERIFY2(probe.bind(QHostAddress::Any, kPort), "the port is free again");
        QCOMPARE(requests(*m_sim, CMDHDR::kApplication, kInfo).size(), size_t(1));
    }

    void openRules()
    {
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QVERIFY2(!ch.Open(kPort + 7, simAddress()), "another port on an open channel");
        QVERIFY(ch.isOpen());
        QVERIFY2(ch.Open(kPort, simAddress()), "same port and address");
        QVERIFY(ch.getInfo(nullptr));
        QCOMPARE(requests(*m_sim, CMDHDR::kApplication, kInfo).front().peerPort, kPort);
        ch.Close();
        QVERIFY(!ch.isOpen());
        const size_t logged = m_sim->records().size();

        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::Any, kPort));
        QVERIFY2(!ch.Open(kPort, simAddress()), "the port is taken");
        QVERIFY(!ch.isOpen());
        QByteArray data = appCommand(kPreamp);
        const QByteArray before = data;
        QVERIFY(!ch.Write(data, true, 50));
        QCOMPARE(data, before);
        QVERIFY2(!ch.goToBoot(), "no automatic opening");
        QCOMPARE(m_sim->records().size(), logged);
    }

    // A request without wait, T = 40 ms, is sent again each time T passes unanswered, five
    // copies at most (0 and about 41, 81, 121, 161 ms), on a fresh channel or on one whose time
    // base fell quiet. One never answered leaves the queue once 4 T has passed, and its sender
    // hears once that it went unanswered when no reply to any copy can come any more (4 T and
    // the reach, 300 ms on a link that showed no longer round trip); one whose first copy was
    // lost is answered at its second.
    void aRequestWithoutWaitIsResentUntilAnswered_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("copies");
        QTest::newRow("never answered") << false << kNever << 5;
        QTest::newRow("never answered, after a quiet spell") << true << kNever << 5;
        QTest::newRow("first copy lost, after a quiet spell") << true << 1 << 2;
    }
    void aRequestWithoutWaitIsResentUntilAnswered()
    {
        QFETCH(bool, quiet);
        QFETCH(int, dropped);
        QFETCH(int, copies);
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        // Heard on this thread: the channel's thread emits it.
        QList<QByteArray> unanswered;
        std::int64_t toldNs = 0;
        connect(&ch, &UdpCmd2::unanswered, this, [&](const QByteArray& r) {
            unanswered << r;
            toldNs = nowNs();
        });
        if (quiet) {
            // One exchange, then nothing out for long enough that the pass has stopped.
            QVERIFY(ch.getInfo(nullptr));
            QTest::qWait(50);
            QCOMPARE(ch.queuedCount(), 0);
            QVERIFY(m_sim->clearLog());
        }
        QVERIFY(m_sim->dropFirst(kRxFreq, dropped));
        QByteArray data = appCommand(kRxFreq, hexBytes("40420f0000000000"));
        const std::int64_t called = nowNs();
        QVERIFY(ch.Write(data, false, 40));
        QCOMPARE(ch.queuedCount(), 1);
        QVERIFY2(waitFor([&] { return ch.queuedCount() == 0; }, 1000),
            "the request stayed queued: no pass resent or expired it");
        const std::int64_t gone = nowNs();

        const auto sent = requests(*m_sim, CMDHDR::kApplication, kRxFreq);
        QStringList at;
        for (const auto& r : sent)
            at << QString::number(msBetween(called, r.steadyNs), 'f', 1);
        const QString report = "copies at " + at.join(' ') + " ms";
        QVERIFY2(int(sent.size()) == copies, qPrintable(report));
        // Never before it is due (a resend once more than k T has passed, in whole
        // milliseconds); late by at most the scheduling. Every copy's early side is looked at
        // before any late one, which a busy machine may fail and so end the function.
        const auto dueMs = [](size_t i) { return i == 0 ? 0.0 : 40.0 * double(i) + 1; };
        for (size_t i = 0; i < sent.size(); ++i) {
            QCOMPARE(bytesOf(sent[i]), data);
            QVERIFY2(msBetween(called, sent[i].steadyNs) >= dueMs(i) - 0.1, qPrintable(report));
        }
        const bool answered = copies < 5;
        QCOMPARE(replies(*m_sim, kRxFreq).size(), size_t(answered ? 1 : 0));
        // Gone a pass after it was answered, or after its fifth copy once 4 T had passed.
        const double last = answered ? msBetween(called, sent.back().steadyNs) : 160.0;
        QVERIFY2(msBetween(called, gone) >= (answered ? 0.0 : 160.0), qPrintable(report));
        // Told once no reply can come any more; an answered request is never told.
        constexpr double kToldAfterMs = 160 + 300;
        waitFor([&] { return !unanswered.isEmpty(); }, int(kToldAfterMs) + 300);
        QTest::qWait(50);
        QCOMPARE(unanswered, answered ? QList<QByteArray>() : QList<QByteArray>{ data });
        const double told = msBetween(called, toldNs);
        const QString toldAfter = QStringLiteral("told after %1 ms").arg(told);
        if (!answered)
            QVERIFY2(told >= kToldAfterMs, qPrintable(toldAfter));
        for (size_t i = 0; i < sent.size(); ++i)
            ZV_TIMING_VERIFY(msBetween(called, sent[i].steadyNs) < dueMs(i) + 25, qPrintable(report));
        ZV_TIMING_VERIFY(msBetween(called, gone) < last + 25, qPrintable(report));
        if (!answered)
            ZV_TIMING_VERIFY(told < kToldAfterMs + 25, qPrintable(toldAfter));
    }

    void unansweredWaitEndsAfterItsTimeout()
    {
        QVERIFY(m_sim->dropFirst(kPreamp, kNever));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QByteArray data = appCommand(kPreamp);
        QElapsedTimer t;
        t.start();
        QVERIFY(!ch.Write(data, true, 100));
        const qint64 took = t.elapsed();
        QVERIFY2(took >= 100, qPrintable(QString::number(took)));
        QVERIFY(data.isEmpty());
        // Sent once: a copy sent as the wait ends could only be answered after it.
        QCOMPARE(requests(*m_sim, CMDHDR::kApplication, kPreamp).size(), size_t(1));
        QCOMPARE(ch.queuedCount(), 0);
        ZV_TIMING_VERIFY(took < 125, qPrintable(QString::number(took)));
    }

    void answeredWaitReturnsTheWholeReply()
    {
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QByteArray data = appCommand(kPreamp, QByteArray::fromHex("03000000"));
        QVERIFY(ch.Write(data, true, 100));
        QCOMPARE(data.size(), 18);
        QCOMPARE(CMDHDR::signatureOf(data), CMDHDR::kApplication);
        QCOMPARE(CMDHDR::codeOf(data), kPreamp);
        QCOMPARE(CMDHDR::statusOf(data), 1u);
        QCOMPARE(bytesOf(replies(*m_sim, kPreamp).at(0)), data);
        QCOMPARE(ch.queuedCount(), 0);
    }

    // How replies from elsewhere, twice or late are taken.
    void replyFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("answered");
        QTest::newRow("from another port") << "other-port 1" << true;
        QTest::newRow("from another address") << "second-address 1" << false;
        QTest::newRow("twice") << "double 1" << true;
        QTest::newRow("60 ms late") << "delay 60" << true;
    }

    void replyFaults()
    {
        QFETCH(QString, fault);
        QFETCH(bool, answered);
        QVERIFY(m_sim->request(fault.toStdString()));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QByteArray data = appCommand(kPreamp);
        QVERIFY(ch.Write(data, true, 100) == answered);
        const auto out = replies(*m_sim, kPreamp);
        QVERIFY2(!out.empty(), "the simulator did reply");
        QCOMPARE(out.front().peerPort, kPort);
        QCOMPARE(ch.queuedCount(), 0);
    }

    // A reply answers the oldest copy of its code still out: the first request's copy is
    // swallowed, so the reply to the second answers the first, and the second is sent again at
    // its time-out and answered then.
    void aReplyAnswersTheOldestCopyOfItsCode()
    {
        QVERIFY(m_sim->dropFirst(kPreamp, 1));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QByteArray a = appCommand(kPreamp, QByteArray::fromHex("01000000"));
        QByteArray b = appCommand(kPreamp, QByteArray::fromHex("02000000"));
        QVERIFY(ch.Write(a, false, 40));
        QVERIFY(ch.Write(b, false, 40));
        QVERIFY(waitFor([&] { return ch.queuedCount() == 0; }, 500));
        QStringList sent;
        for (const auto& r : requests(*m_sim, CMDHDR::kApplication, kPreamp))
            sent << QString::number(int(bytesOf(r).at(CMDHDR::kSize)));
        // The first as the transceiver logged it, then the second twice.
        QCOMPARE(sent.join(' '), QStringLiteral("1 2 2"));
        QCOMPARE(replies(*m_sim, kPreamp).size(), size_t(2));
    }

    // A request waiting for its resend is overtaken by a newer one for the same setting (the
    // same code and argument): sent again after it, the older value would be the transceiver's
    // last word, since the reply to either answers both. One for another receiver is another
    // setting, resent as its own.
    void aNewerValueIsNeverOvertakenByAnOlderOnesResend_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<quint32>("newerArgument");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("olderSent");
        QTest::addColumn<int>("newerSent");
        // key down, then up; neither answered: only the release goes out again
        QTest::newRow("key, never answered") << 0x23 << 0u << kNever << 1 << 5;
        // both first copies lost: the reply to the newer's first resend answers the older's lost
        // copy, so the newer goes a third time, and that answered copy carries the release
        QTest::newRow("key, first copies lost") << 0x23 << 0u << 2 << 1 << 3;
        QTest::newRow("drive, first copies lost") << 0x17 << 0u << 2 << 1 << 3;
        QTest::newRow("receivers 0 and 1, never answered") << int(kRxFreq) << 1u << kNever << 5 << 5;
    }

    void aNewerValueIsNeverOvertakenByAnOlderOnesResend()
    {
        QFETCH(int, code);
        QFETCH(quint32, newerArgument);
        QFETCH(int, dropped);
        QFETCH(int, olderSent);
        QFETCH(int, newerSent);
        QVERIFY(m_sim->dropFirst(code, dropped));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        const auto request = [code](quint32 argument, const char* payload) {
            CMDHDR h;
            h.signature = CMDHDR::kApplication;
            h.code = quint16(code);
            h.length = 4;
            h.argument = argument;
            h.field = 1;
            return h.toBytes() + QByteArray::fromHex(payload);
        };
        const QByteArray older = request(0, "08000000");
        const QByteArray newer = request(newerArgument, "00000000");
        QByteArray a = older;
        QByteArray b = newer;
        QVERIFY(ch.Write(a, false, 40));
        QTest::qWait(3);
        QVERIFY(ch.Write(b, false, 40));
        QVERIFY(waitFor([&] { return ch.queuedCount() == 0; }, 500));

        const auto sent = requests(*m_sim, CMDHDR::kApplication, quint16(code));
        QStringList order;
        int olderSeen = 0;
        int newerSeen = 0;
        for (const zvsim::Record& r : sent) {
            const bool isOlder = bytesOf(r) == older;
            order << (isOlder ? QStringLiteral("older") : QStringLiteral("newer"));
            (isOlder ? olderSeen : newerSeen) += 1;
        }
        QVERIFY2(olderSeen == olderSent && newerSeen == newerSent, qPrintable(order.join(' ')));
        if (newerArgument == 0)
            QVERIFY2(!sent.empty() && bytesOf(sent.back()) == newer, qPrintable(order.join(' ')));
    }

    // Replies later than the resend time pile copies up: each copy draws one reply, oldest
    // first, and the replies to an older value's copies never answer a newer value whose copy
    // was lost, which goes again at its time-out. The transceiver answers every request 200 ms
    // late (an intercontinental path) and the newer value's first copy is lost; the last value
    // the transceiver hears is the newer one.
    void aLostNewerValueGoesAgainBehindLateReplies_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("older");
        QTest::addColumn<QByteArray>("newer");
        QTest::addColumn<int>("gapMs");
        // MOX on, then the return to receive 300 ms later: the transmit request's fourth and
        // fifth replies come 21 and 61 ms after the return left.
        QTest::newRow("transmit, then receive") << 0x06 << word(1) << word(0) << 300;
        // A key held past its copies' resends, then let go: the key-down's first reply comes
        // 10 ms after the release left.
        QTest::newRow("key down, then up") << 0x23 << word(8) << word(0) << 190;
        QTest::newRow("a frequency, then another")
            << int(kRxFreq) << hexBytes("c0cf6a0000000000") << hexBytes("80de800000000000") << 190;
    }

    void aLostNewerValueGoesAgainBehindLateReplies()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, older);
        QFETCH(QByteArray, newer);
        QFETCH(int, gapMs);
        QVERIFY(m_sim->setDelayMs(200));
        QVERIFY(m_sim->dropWord(code, qFromLittleEndian<quint32>(newer.constData()), 1));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QByteArray a = appCommand(quint16(code), older);
        QVERIFY(ch.Write(a, false, 40));
        QTest::qWait(gapMs);
        QByteArray b = appCommand(quint16(code), newer);
        QVERIFY(ch.Write(b, false, 40));
        // Every copy gone, and the replies to the last ones come.
        QVERIFY(waitFor([&] { return ch.queuedCount() == 0; }, 2000));
        QTest::qWait(260);

        QStringList order;
        int newerSeen = 0;
        const auto sent = requests(*m_sim, CMDHDR::kApplication, quint16(code));
        for (const zvsim::Record& r : sent) {
            const bool isNewer = bytesOf(r) == appCommand(quint16(code), newer);
            order << (isNewer ? QStringLiteral("newer") : QStringLiteral("older"));
            newerSeen += isNewer ? 1 : 0;
        }
        const QString said = QStringLiteral("the transceiver heard: ") + order.join(' ');
        QVERIFY2(newerSeen >= 2, qPrintable(said + QStringLiteral(" (its first copy of the newer was lost)")));
        QVERIFY2(bytesOf(sent.back()) == b, qPrintable(said));
    }

    // The start's boot-loader probe shares its code with the preamp setting: a running
    // firmware's reply to a preamp setting still on its way is the preamp's, and the probe is
    // left unanswered, as the running firmware leaves it.
    void aProbeBehindAPreampSettingInFlightIsNotAnswered()
    {
        constexpr int kProbeWaitMs = 20;
        QVERIFY(m_sim->delayFirst(kPreamp, 1, 15));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QByteArray preamp = appCommand(kPreamp, word(3));
        QVERIFY(ch.Write(preamp, false, 40));
        QByteArray probe = devcmd::bootProbe();
        const std::int64_t sent = nowNs();
        QVERIFY2(!ch.Write(probe, true, kProbeWaitMs), "the preamp's reply answered the boot-loader probe");
        QVERIFY(waitFor([&] { return ch.queuedCount() == 0; }, 500));
        // The preamp's reply came inside the probe's wait, or the row showed nothing.
        const auto out = replies(*m_sim, kPreamp);
        QVERIFY(!out.empty());
        ZV_TIMING_VERIFY(msBetween(sent, out.front().steadyNs) < kProbeWaitMs,
            qPrintable(QStringLiteral("the preamp's reply left %1 ms after the probe").arg(msBetween(sent, out.front().steadyNs))));
    }

    void shortRepliesAreIgnored_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("size");
        QTest::newRow("info cut to 17") << "getInfo" << int(kInfo) << 17;
        QTest::newRow("info cut to 49") << "getInfo" << int(kInfo) << 49;
        QTest::newRow("command cut to 17") << "Write" << int(kPreamp) << 17;
        QTest::newRow("command cut to 1") << "Write" << int(kPreamp) << 1;
        QTest::newRow("revision cut to 19") << "bootReadRev" << 0x0004 << 19;
        QTest::newRow("serial cut to 12") << "bootReadSN" << 0x0005 << 12;
    }

    void shortRepliesAreIgnored()
    {
        QFETCH(QString, call);
        QFETCH(int, code);
        QFETCH(int, size);
        QVERIFY(m_sim->setBootMode(call.startsWith("boot")));
        QVERIFY(m_sim->setShortReply(code, size));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        if (call == "getInfo") {
            sdr2_header info;
            QVERIFY(!ch.getInfo(&info));
            QVERIFY(!ch.getInfo(nullptr));
        } else if (call == "Write") {
            QByteArray data = appCommand(kPreamp);
            QVERIFY(!ch.Write(data, true, 40));
        } else if (call == "bootReadRev") {
            QCOMPARE(ch.bootReadRev(), -1);
        } else {
            QVERIFY(!ch.bootReadSN());
        }
        QVERIFY2(!replies(*m_sim, quint16(code)).empty() || size < 4, "the short reply was sent");
        QCOMPARE(ch.queuedCount(), 0);
    }

    void bootLoaderQueries()
    {
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QCOMPARE(ch.bootReadRev(), -1);
        QVERIFY(!ch.bootReadSN());
        // A new link for the boot loader: the queries just made are still out on this one, and
        // a boot loader's first replies would go to them.
        ch.Close();
        QVERIFY(m_sim->setBootMode(true));
        QVERIFY(ch.Open(kPort, simAddress()));
        QCOMPARE(ch.bootReadRev(), 2);
        QVERIFY(ch.bootReadSN());
        QVERIFY2(!ch.getInfo(nullptr), "the boot loader does not answer application commands");
        ch.Close();
        QCOMPARE(ch.bootReadRev(), 2);
        QVERIFY(!ch.isOpen());
    }

    void bootEraseAndFlashBlocks()
    {
        QVERIFY(m_sim->setBootMode(true));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        QVERIFY(ch.bootErase());
        const auto erase = requests(*m_sim, CMDHDR::kBootLoader, 0x0001);
        QCOMPARE(erase.size(), size_t(1));
        QCOMPARE(bytesOf(erase[0]), hexBytes("31 FF 01 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00"));

        QByteArray block(1024, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 7);
        QVERIFY(ch.bootWriteFlash(block, 5 * 1024));
        const auto written = requests(*m_sim, CMDHDR::kBootLoader, 0x0002);
        QCOMPARE(written.size(), size_t(1));
        const QByteArray d = bytesOf(written[0]);
        QCOMPARE(d.size(), 1042);
        QCOMPARE(d.left(18), hexBytes("31 FF 02 00 00 04 00 14 00 00 00 00 00 00 00 00 00 00"));
        QCOMPARE(d.mid(18), block);

        zvtest::MessageCapture messages;
        QByteArray small(1000, '\x55');
        QVERIFY(!ch.bootWriteFlash(small, 0));
        QVERIFY(messages.containsIgnoringBlanks(" Flash buffer size != 1024"));
        QVERIFY(messages.containsIgnoringBlanks("bool UdpCmd2::bootWriteFlash(QByteArray &, quint32)"));
        QCOMPARE(requests(*m_sim, CMDHDR::kBootLoader, 0x0002).size(), size_t(1));
    }

    void waitWhoseRequestVanishedEndsAsTimedOut()
    {
        QVERIFY(m_sim->dropFirst(kPreamp, kNever));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        // An event handled during the wait reopens the channel, which empties the queue.
        QTimer::singleShot(20, this, [&] {
            ch.Close();
            QVERIFY(ch.Open(kPort, simAddress()));
        });
        QByteArray data = appCommand(kPreamp);
        QElapsedTimer t;
        t.start();
        QVERIFY(!ch.Write(data, true, 2000));
        const qint64 took = t.elapsed();
        QVERIFY(data.isEmpty());
        // The channel still works afterwards.
        QVERIFY(ch.getInfo(nullptr));
        ZV_TIMING_VERIFY(took < 500, qPrintable(QString::number(took)));
    }

    void concurrentSendsArriveIntact()
    {
        // Every request stays unanswered and sets a thing of its own (its own argument), so
        // the channel thread resends each four times while the callers' threads keep writing
        // first transmissions.
        QVERIFY(m_sim->dropFirst(-1, kNever));
        UdpCmd2 ch;
        QVERIFY(ch.Open(kPort, simAddress()));
        constexpr int kThreads = 4;
        constexpr int kEach = 60;
        auto request = [](int thread, int n) {
            QByteArray p(200, char(thread * 16 + (n & 15)));
            qToLittleEndian<quint32>(quint32(thread << 16 | n), reinterpret_cast<uchar*>(p.data()));
            CMDHDR h;
            h.signature = CMDHDR::kApplication;
            h.code = quint16(0x0030 + thread);
            h.length = quint16(p.size());
            h.argument = quint32(n);
            h.field = 1;
            return h.toBytes() + p;
        };
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int k = 0; k < kThreads; ++k) {
            threads.emplace_back([&, k] {
                for (int n = 0; n < kEach; ++n) {
                    QByteArray d = request(k, n);
                    if (!ch.Write(d, false, 4))
                        ++failures;
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        QVERIFY(waitFor([&] { return ch.queuedCount() == 0; }, 2000));

        std::map<QByteArray, int> seen;
        settle();
        for (const zvsim::Record& r : m_sim->records())
            if (r.direction == zvsim::Record::Direction::In)
                ++seen[bytesOf(r)];
        int total = 0;
        for (int k = 0; k < kThreads; ++k) {
            for (int n = 0; n < kEach; ++n) {
                const QByteArray expected = request(k, n);
                QCOMPARE(seen[expected], 5);
                total += 5;
            }
        }
        int all = 0;
        for (const auto& s : seen)
            all += s.second;
        QVERIFY2(all == total, "no datagram arrived torn or merged");
    }
};

QTEST_GUILESS_MAIN(TestUdpCmdLink)
#include "test_udpcmd_link.moc"
