// The command channel's byte-level pieces and its wait primitive, without any network.
#include <QtTest>

#include "Control/driver/CMDHDR.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/driver/qwait.h"
#include "Control/driver/sdr2_header.h"

namespace {
QByteArray hexBytes(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A request whose one copy left at 0 ns.
std::shared_ptr<UdpCmd2::QueueItem> queued(const QByteArray& request)
{
    auto item = UdpCmd2::makeItem(request, false, 40, 0);
    item->copies = 1;
    return item;
}

QByteArray reply(quint16 signature, quint16 code, int size, quint32 status = 1)
{
    CMDHDR h;
    h.signature = signature;
    h.code = code;
    h.field = status;
    QByteArray d = h.toBytes(qMax(size - CMDHDR::kSize, 0));
    return d.left(size);
}

const QByteArray kInfoRequest = hexBytes("32 FF 1A 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00");
const QByteArray kRevisionRequest = hexBytes("31 FF 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
const QByteArray kPreampRequest = hexBytes("32 FF 05 00 04 00 00 00 00 00 01 00 00 00 00 00 00 00 03 00 00 00");
}

class TestUdpCmdWire : public QObject
{
    Q_OBJECT
private slots:
    void headerLayout()
    {
        CMDHDR h;
        h.signature = CMDHDR::kBootLoader;
        h.code = 0x0002;
        h.length = 1024;
        h.argument = 0x00012C00;
        h.field = quint64(4) << 32;
        const QByteArray d = h.toBytes(3);
        QCOMPARE(d.size(), 21);
        QCOMPARE(d.left(18), hexBytes("31 FF 02 00 00 04 00 2C 01 00 00 00 00 00 04 00 00 00"));
        CMDHDR back;
        QVERIFY(CMDHDR::fromBytes(d, back));
        QCOMPARE(back.signature, h.signature);
        QCOMPARE(back.code, h.code);
        QCOMPARE(back.length, h.length);
        QCOMPARE(back.argument, h.argument);
        QCOMPARE(back.field, h.field);
        QVERIFY2(!CMDHDR::fromBytes(d.left(17), back), "a 17-byte datagram has no header");
        QCOMPARE(CMDHDR::statusOf(d.left(13)), 0u);
        QCOMPARE(CMDHDR::codeOf(d.left(3)), quint16(0));
    }

    void informationBlock()
    {
        uchar p[32] = {};
        qToLittleEndian<quint16>(72, p + 4);
        qToLittleEndian<quint16>(8, p + 6);
        qToBigEndian<quint32>(0x00005A32, p + 8);
        qToLittleEndian<quint32>(123456, p + 20);
        qToLittleEndian<quint32>((1u << 0) | (1u << 2) | (1u << 11), p + 24);
        qToLittleEndian<quint32>(7, p + 28);
        const QByteArray r = reply(CMDHDR::kApplication, 0x1A, 18) + QByteArray(reinterpret_cast<const char*>(p), 32);
        sdr2_header info;
        QVERIFY(sdr2_header::fromReply(r, info));
        QCOMPARE(info.versionMajor(), quint16(72));
        QCOMPARE(info.versionMinor(), quint16(8));
        QCOMPARE(info.modelCode(), 0x00005A32u);
        QCOMPARE(info.serialNumber(), 123456u);
        QVERIFY(info.clockBit(sdr2_header::PllGood));
        QVERIFY(!info.clockBit(sdr2_header::Pll1Locked));
        QVERIFY(info.clockBit(sdr2_header::Pll2Locked));
        QVERIFY(info.clockBit(sdr2_header::InternalReference));
        QCOMPARE(info.pcbRevision(), 7u);
        QVERIFY2(!sdr2_header::fromReply(r.left(49), info), "a 49-byte reply holds no whole block");
    }

    // Which replies answer which queued request: matched by code alone, and only when the
    // reply holds everything its reader takes from it.
    void replyMatching_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("answers");
        QTest::newRow("info, full") << kInfoRequest << reply(CMDHDR::kApplication, 0x1A, 50) << true;
        QTest::newRow("info, 49 bytes") << kInfoRequest << reply(CMDHDR::kApplication, 0x1A, 49) << false;
        QTest::newRow("info, header only") << kInfoRequest << reply(CMDHDR::kApplication, 0x1A, 18) << false;
        QTest::newRow("revision, 20 bytes") << kRevisionRequest << reply(CMDHDR::kBootLoader, 0x04, 20, 0) << true;
        QTest::newRow("revision, 19 bytes") << kRevisionRequest << reply(CMDHDR::kBootLoader, 0x04, 19, 0) << false;
        QTest::newRow("plain, 18 bytes") << kPreampRequest << reply(CMDHDR::kApplication, 0x05, 18) << true;
        QTest::newRow("plain, 17 bytes") << kPreampRequest << reply(CMDHDR::kApplication, 0x05, 17) << false;
        QTest::newRow("plain, 3 bytes") << kPreampRequest << reply(CMDHDR::kApplication, 0x05, 3) << false;
        QTest::newRow("other code") << kPreampRequest << reply(CMDHDR::kApplication, 0x06, 18) << false;
        QTest::newRow("other signature, same code") << kPreampRequest << reply(CMDHDR::kBootLoader, 0x05, 18) << true;
        QTest::newRow("empty") << kPreampRequest << QByteArray() << false;
    }

    void replyMatching()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(bool, answers);
        UdpCmd2::Queue queue{queued(request)};
        QCOMPARE(UdpCmd2::creditReply(queue, reply, 1, 0).answered, answers);
        const auto& item = *queue.front();
        QCOMPARE(item.status, answers ? int(UdpCmd2::QueueItem::Answered) : int(UdpCmd2::QueueItem::Pending));
        QCOMPARE(item.data, answers ? reply : request);
        QCOMPARE(item.drawn, answers ? 1 : 0);
    }

    // Which copy draws each reply, oldest first, and which request that answers. Each request
    // is "code@ms,ms,...": its code (after "b" one for the boot loader, the probe's signature)
    // and when its copies left; "!" after it marks one out of the
    // queue (answered before, expired or its waiter gone), whose copies still draw their replies
    // for 4 T (T = 40 ms) and the reach (300 ms, nothing shown yet) past its first copy, and
    // within the longest reach (1500 ms) those no other copy draws. Replies are "code@ms".
    // drawn: replies each request's copies drew; answered: the requests the replies answered.
    void repliesAreCreditedOldestCopyFirst_data()
    {
        QTest::addColumn<QString>("requests");
        QTest::addColumn<QString>("replies");
        QTest::addColumn<QString>("drawn");
        QTest::addColumn<QString>("answered");
        QTest::newRow("one reply answers the older of two") << "5@0 5@10" << "5@20" << "1 0" << "0";
        QTest::newRow("each its own") << "5@0 5@10" << "5@20 5@21" << "1 1" << "0 1";
        QTest::newRow("another code answers nothing") << "5@0" << "6@20" << "0" << "";
        QTest::newRow("a reply before the copy left is not its reply") << "5@10" << "5@5" << "0" << "";
        QTest::newRow("a reply between the copies draws the first alone") << "5@0,40" << "5@20 5@30" << "1" << "0";
        // MOX on answered 200 ms late, MOX off lost: the transmit request's late replies are
        // its own copies', and the return to receive stays unanswered (to be sent again).
        QTest::newRow("late replies stay with the older value's copies")
            << "6@0,42,82,122,162 6@301" << "6@200 6@242 6@282 6@323 6@363" << "5 0" << "0";
        QTest::newRow("a newer value's own reply after the older's")
            << "6@0,42,82,122,162 6@301" << "6@200 6@242 6@282 6@323 6@363 6@501" << "5 1" << "0 1";
        QTest::newRow("an expired request's copies draw while a reply can come")
            << "6@0,40,80,120,160! 6@165" << "6@460" << "1 0" << "";
        QTest::newRow("past their reach a newer request's copy draws")
            << "6@0,40,80,120,160! 6@165" << "6@461" << "0 1" << "1";
        QTest::newRow("past their reach with no other copy out, the oldest within the longest draws")
            << "6@0,40,80,120,160!" << "6@500 6@1660" << "2" << "";
        QTest::newRow("beyond the longest reach nothing draws") << "6@0,40,80,120,160!" << "6@1661" << "0" << "";
        QTest::newRow("a request whose copies all drew draws no more") << "6@0! 6@300" << "6@20 6@310" << "1 1" << "1";
        // The boot-loader probe shares its code with the preamp: a preamp reply in flight is
        // the preamp's.
        QTest::newRow("a probe behind a preamp setting in flight") << "5@0,40! b5@45" << "5@60" << "1 0" << "";
        // Its copy, which a running firmware never answers, ends with the firmware's first
        // reply to a request sent after it: the preamp's reply is the preamp's.
        QTest::newRow("a running firmware's reply ends the probe's copy")
            << "b5@0 1e@21 5@23" << "1e@22 5@25" << "0 1 1" << "1 2";
        QTest::newRow("a boot loader's reply ends the firmware's earlier copies of any code")
            << "1e@0 b5@10" << "5@12 1e@15" << "0 1" << "1";
    }

    void repliesAreCreditedOldestCopyFirst()
    {
        QFETCH(QString, requests);
        QFETCH(QString, replies);
        QFETCH(QString, drawn);
        QFETCH(QString, answered);
        constexpr qint64 kMs = 1000000;
        UdpCmd2::Queue queue;
        for (QString r : requests.split(' ')) {
            const bool retired = r.endsWith('!');
            r.remove('!');
            const bool boot = r.startsWith('b');
            const QStringList parts = r.mid(boot ? 1 : 0).split('@');
            const quint16 signature = boot ? CMDHDR::kBootProbe : CMDHDR::kApplication;
            auto item = UdpCmd2::makeItem(reply(signature, quint16(parts[0].toUInt(nullptr, 16)), 22), false, 40, 0);
            for (const QString& at : parts[1].split(','))
                item->sentNs[std::size_t(item->copies++)] = at.toLongLong() * kMs;
            item->retired = retired;
            queue.push_back(item);
        }
        QStringList answers;
        for (const QString& r : replies.split(' ')) {
            const QStringList parts = r.split('@');
            const qint64 at = parts[1].toLongLong() * kMs;
            const UdpCmd2::Credit c = UdpCmd2::creditReply(
                queue, reply(CMDHDR::kApplication, quint16(parts[0].toUInt(nullptr, 16)), 18), at, UdpCmd2::reachFor(0));
            int index = 0;
            for (const auto& item : queue) {
                if (item.get() == c.drawnBy) {
                    if (c.answered)
                        answers << QString::number(index);
                    // The round trip from the copy it drew.
                    QCOMPARE(c.roundTripNs, at - item->sentNs[std::size_t(item->spent - 1)]);
                }
                ++index;
            }
        }
        QStringList draws;
        for (const auto& item : queue)
            draws << QString::number(item->drawn);
        QCOMPARE(draws.join(' '), drawn);
        QCOMPARE(answers.join(' '), answered);
    }

    // How long past a request's four time-outs a reply can still come: the longest round trip
    // shown and a quarter of it for jitter (at least 20 ms), within a long internet path's round
    // trip and the longest reach.
    void reachOfTheCopiesOut_data()
    {
        QTest::addColumn<int>("roundTripMs");
        QTest::addColumn<int>("reachMs");
        QTest::newRow("nothing shown yet") << 0 << 300;
        QTest::newRow("a local link") << 1 << 300;
        QTest::newRow("an intercontinental path") << 260 << 325;
        QTest::newRow("a satellite hop") << 600 << 750;
        QTest::newRow("beyond the ceiling") << 5000 << 1500;
    }

    void reachOfTheCopiesOut()
    {
        QFETCH(int, roundTripMs);
        QFETCH(int, reachMs);
        QCOMPARE(UdpCmd2::reachFor(qint64(roundTripMs) * 1000000), qint64(reachMs) * 1000000);
    }

    void anAnsweredRequestKeepsItsReplyAgainstAShortOne()
    {
        UdpCmd2::Queue queue{queued(kInfoRequest)};
        queue.front()->sentNs[1] = 1;
        queue.front()->copies = 2;
        // Answered under another signature, then a reply too short for the block arrives.
        const QByteArray full = reply(0x1234, 0x1A, 50);
        QVERIFY(UdpCmd2::creditReply(queue, full, 2, 0).answered);
        QVERIFY(!UdpCmd2::creditReply(queue, reply(0x1234, 0x1A, 18), 3, 0).answered);
        QCOMPARE(queue.front()->data, full);
        QCOMPARE(queue.front()->drawn, 1);
    }

    void qwaitDeliversQueuedEvents()
    {
        bool ran = false;
        QMetaObject::invokeMethod(this, [&] { ran = true; }, Qt::QueuedConnection);
        QElapsedTimer t;
        t.start();
        qwait(std::chrono::milliseconds(5));
        QVERIFY2(ran, "a queued call must run during the wait");
        QVERIFY(t.elapsed() >= 4);
        QVERIFY2(t.elapsed() < 200, qPrintable(QString::number(t.elapsed())));
    }

    void nestedWaitInsideAnEventOfAWait()
    {
        QElapsedTimer t;
        t.start();
        qint64 innerDone = -1;
        QTimer::singleShot(5, this, [&] {
            qwait(std::chrono::milliseconds(20));
            innerDone = t.elapsed();
        });
        qwait(std::chrono::milliseconds(10));
        // The outer wait returns only once the handler that waits inside it has finished.
        QVERIFY2(innerDone >= 20, qPrintable(QString::number(innerDone)));
        QVERIFY(t.elapsed() >= innerDone);
        QVERIFY(t.elapsed() < 500);
    }
};

QTEST_GUILESS_MAIN(TestUdpCmdWire)
#include "test_udpcmd_wire.moc"
