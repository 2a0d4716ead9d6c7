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

std::shared_ptr<UdpCmd2::QueueItem> queued(const QByteArray& request)
{
    auto item = std::make_shared<UdpCmd2::QueueItem>();
    item->data = request;
    item->replyMinimum = UdpCmd2::minimumReplySize(request);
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
        QCOMPARE(UdpCmd2::answerQueued(queue, reply), answers ? 1 : 0);
        const auto& item = *queue.front();
        QCOMPARE(item.status, answers ? int(UdpCmd2::QueueItem::Answered) : int(UdpCmd2::QueueItem::Pending));
        QCOMPARE(item.data, answers ? reply : request);
    }

    void oneReplyAnswersEveryRequestOfItsCode()
    {
        UdpCmd2::Queue queue{queued(kPreampRequest), queued(kInfoRequest), queued(kPreampRequest)};
        const QByteArray r = reply(CMDHDR::kApplication, 0x05, 18);
        QCOMPARE(UdpCmd2::answerQueued(queue, r), 2);
        auto it = queue.begin();
        QCOMPARE((*it++)->data, r);
        QCOMPARE((*it++)->status, int(UdpCmd2::QueueItem::Pending));
        QCOMPARE((*it)->data, r);
    }

    void anAnsweredRequestKeepsItsReplyAgainstAShortOne()
    {
        UdpCmd2::Queue queue{queued(kInfoRequest)};
        // Answered under another signature, then a reply too short for the block arrives.
        const QByteArray full = reply(0x1234, 0x1A, 50);
        QCOMPARE(UdpCmd2::answerQueued(queue, full), 1);
        QCOMPARE(UdpCmd2::answerQueued(queue, reply(0x1234, 0x1A, 18)), 0);
        QCOMPARE(queue.front()->data, full);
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
