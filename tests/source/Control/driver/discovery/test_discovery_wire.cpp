// The discovery datagrams and search rules, without any socket.
#include <QRandomGenerator>
#include <QtTest>

#include "Control/driver/DiscoveryPacket.h"
#include "ReplyBytes.h"

namespace disc = zavrin2::discovery;

namespace
{
// RFC 1071 the obvious way: sum everything in 32 bits, fold once at the end.
quint16 referenceChecksum(const QByteArray& b)
{
    // Eleven words of 0xFFFF add up to 0xAFFF5, far below the 32-bit limit, so no carry is lost
    // before the fold. Bytes pair up low byte first, and an odd last byte would not be counted.
    quint32 sum = 0;
    for (int i = 0; i + 1 < b.size(); i += 2)
        sum += quint8(b[i]) | (quint8(b[i + 1]) << 8);
    // One fold can carry again: 0x1FFFF becomes 0x10000 and only then 1, hence a loop.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

const quint8 kIpA[4] = { 198, 18, 0, 7 };
} // namespace

// Calls the discovery functions directly with built datagrams and plain lists, so each rule is
// pinned without timing or ports. The data-driven tests put their limits in table rows, with the
// value on either side of a limit next to each other, and the slot of the same name checks one row
// at a time.
class TestDiscoveryWire : public QObject
{
    Q_OBJECT
private slots:
    void queryBytes()
    {
        const QByteArray q = disc::query();
        // Four header bytes, 18 zeros and the checksum, 24 in all. Read low byte first, the words
        // 0xFF32 and 0x1A00 add up to 0x11932, which folds to 0x1933; the complement 0xE6CC is
        // stored as CC E6.
        QByteArray expected
            = QByteArray::fromHex("32FF001A") + QByteArray(18, '\0') + QByteArray::fromHex("CCE6");
        QCOMPARE(q.toHex(), expected.toHex());
        QCOMPARE(disc::checksum(q.constData(), 22), quint16(0xE6CC));
        // The checksum closes the sum: all 24 bytes add up to 0xFFFF.
        QCOMPARE(referenceChecksum(q), quint16(0));
    }

    void checksumAgainstReference()
    {
        // The fixed seed repeats the same 500 buffers on every run, so a failure can be
        // reproduced.
        QRandomGenerator rng(20261212);
        for (int round = 0; round < 500; ++round) {
            QByteArray b(22, '\0');
            // Half the rounds near 0xFFFF words, where every addition carries.
            for (char& c : b)
                c = char(round % 2 ? 0xF0 | rng.bounded(16) : rng.bounded(256));
            QCOMPARE(disc::checksum(b.constData(), b.size()), referenceChecksum(b));
        }
        // The extreme case: the sum folds to 0xFFFF and the checksum becomes 0.
        const QByteArray ones(22, char(0xFF));
        QCOMPARE(disc::checksum(ones.constData(), ones.size()), referenceChecksum(ones));
    }

    void parseReply_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("statusClear");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        // The kinds travel as int, so the table needs no metatype for the enum.
        const int reply = int(disc::ReplyKind::Reply);
        const int notReply = int(disc::ReplyKind::NotReply);
        const int tooShort = int(disc::ReplyKind::TooShort);

        QTest::newRow("full reply") << replyBytes(1234, 0x21, kIpA, 50001, 0) << reply << true
                                    << "TQD06002101234"
                                    << "198.18.0.7" << 50001;
        // 0x0100 has a zero low byte, so a parser that looked at that byte alone would report a
        // clear status. The datagram is still a reply with all its fields.
        QTest::newRow("status set") << replyBytes(1234, 0x21, kIpA, 50001, 0x0100) << reply << false
                                    << "TQD06002101234"
                                    << "198.18.0.7" << 50001;
        // The shortest datagram that is accepted; the 21-byte row below is one byte under the
        // limit.
        QTest::newRow("exactly 22 bytes") << replyBytes(77, 0, kIpA, 50011, 0, 22) << reply << true << "77"
                                          << "198.18.0.7" << 50011;
        // Bytes past the known fields are ignored, not a reason to reject.
        QTest::newRow("longer than 24") << replyBytes(77, 0, kIpA, 1, 0, 60) << reply << true << "77"
                                        << "198.18.0.7" << 1;
        QTest::newRow("21 bytes") << replyBytes(77, 0, kIpA, 1, 0, 21) << tooShort << false << ""
                                  << "" << 0;
        // The signature is there but nothing else, so the result is TooShort. With three bytes,
        // further down, the signature itself is incomplete and the result is NotReply.
        QTest::newRow("header only") << replyBytes(77, 0, kIpA, 1, 0, 4) << tooShort << false << ""
                                     << "" << 0;
        // At 24 bytes the query is long enough, so its signature alone must rule it out.
        QTest::newRow("own query") << disc::query() << notReply << false << ""
                                   << "" << 0;
        QByteArray otherSignature = replyBytes(77, 0, kIpA, 1, 0);
        // Changes a single signature byte and keeps the full length.
        otherSignature[1] = char(0xFE);
        QTest::newRow("other signature") << otherSignature << notReply << false << ""
                                         << "" << 0;
        QTest::newRow("three bytes") << QByteArray::fromHex("32FF01") << notReply << false << ""
                                     << "" << 0;
        QTest::newRow("empty") << QByteArray() << notReply << false << ""
                               << "" << 0;
    }

    void parseReply()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, kind);
        QFETCH(bool, statusClear);
        QFETCH(QString, serial);
        QFETCH(QString, address);
        QFETCH(int, port);
        TransceiverZavrin2 r;
        // The parser reads only the datagram's own bytes: give it a buffer that ends there.
        const QByteArray exact(datagram.constData(), datagram.size());
        QCOMPARE(int(disc::parseReply(exact, r)), kind);
        // Rejected rows fill the remaining columns with placeholders. They are not compared; the
        // record must equal a default one instead.
        if (kind != int(disc::ReplyKind::Reply)) {
            QVERIFY2(r == TransceiverZavrin2(), "a rejected datagram leaves the record empty");
            return;
        }
        QCOMPARE(r.statusClear, statusClear);
        QCOMPARE(r.model, QStringLiteral("Zavrin2DX"));
        QCOMPARE(r.serial, serial);
        QCOMPARE(r.address, QHostAddress(address));
        QCOMPARE(int(r.port), port);
    }

    void serialText_data()
    {
        QTest::addColumn<quint32>("serialNumber");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("text");
        // The text is TQD06, the model as four hex digits (0021) and the serial padded to five
        // digits (01234).
        QTest::newRow("four digits") << 1234u << 0x21 << "TQD06002101234";
        // The sixth digit from the right falls on the model's last place, and the model wins: the
        // 1 of 123456 gives way to the a of 1a.
        QTest::newRow("six digits overlap") << 123456u << 0x1A << "TQD06001a23456";
        // Model 0 drops the prefix and the padding, leaving the bare number.
        QTest::newRow("model 0") << 1234u << 0 << "1234";
        QTest::newRow("model 0, serial 0") << 0u << 0 << "0";
        QTest::newRow("four hex digits") << 0u << 0xFFFF << "TQD06ffff00000";
        QTest::newRow("five digits touch") << 98765u << 0x3 << "TQD06000398765";
        // Ten digits reach past the model into the prefix: the leading 4 replaces the 6 of TQD06,
        // while the model digit 1 covers the 9 in the hundred thousands, so 4294967295 reads
        // 4294167295.
        QTest::newRow("ten digits") << 4294967295u << 0x1 << "TQD04294167295";
    }

    void serialText()
    {
        QFETCH(quint32, serialNumber);
        QFETCH(int, model);
        QFETCH(QString, text);
        QCOMPARE(disc::serialText(serialNumber, quint16(model)), text);
    }

    void candidatePorts_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("count");
        // Twenty ports counting down from the requested one: 50001 - 19 = 49982.
        QTest::newRow("command port") << 50001 << 50001 << 49982 << 20;
        QTest::newRow("top of range") << 65535 << 65535 << 65516 << 20;
        QTest::newRow("20 reaches 1") << 20 << 20 << 1 << 20;
        // Near the bottom the list gets shorter instead of wrapping to 65535.
        QTest::newRow("19 stops before 0") << 19 << 19 << 1 << 19;
        QTest::newRow("1") << 1 << 1 << 1 << 1;
        QTest::newRow("0 tries nothing") << 0 << 0 << 0 << 0;
    }

    void candidatePorts()
    {
        QFETCH(int, port);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, count);
        const QVector<quint16> ports = disc::candidatePorts(quint16(port));
        QCOMPARE(ports.size(), count);
        // first() and last() need a non-empty list, so the row for port 0 ends here.
        if (count == 0)
            return;
        QCOMPARE(int(ports.first()), first);
        QCOMPARE(int(ports.last()), last);
        for (int i = 1; i < ports.size(); ++i)
            QCOMPARE(int(ports[i]), int(ports[i - 1]) - 1);
        // Binding port 0 would let the system choose a port, so it must not be a candidate.
        QVERIFY(!ports.contains(0));
    }

    void broadcastTargets()
    {
        const QList<QHostAddress> all { QHostAddress(QStringLiteral("198.18.0.255")), QHostAddress(),
            QHostAddress(QHostAddress::LocalHost), QHostAddress(QStringLiteral("fe80::1")),
            QHostAddress(QStringLiteral("198.19.255.255")), QHostAddress(QHostAddress::LocalHostIPv6),
            QHostAddress(QStringLiteral("127.255.255.255")) };
        const QList<QHostAddress> expected { QHostAddress(QStringLiteral("198.18.0.255")),
            QHostAddress(QStringLiteral("198.19.255.255")), QHostAddress(QStringLiteral("127.255.255.255")) };
        QCOMPARE(disc::broadcastTargets(all), expected);
        QVERIFY(disc::broadcastTargets({}).isEmpty());
    }

    void firstReplyOfASerialWins()
    {
        QList<TransceiverZavrin2> list;
        TransceiverZavrin2 a;
        a.serial = QStringLiteral("TQD06002101234");
        a.address = QHostAddress(QStringLiteral("198.18.0.7"));
        TransceiverZavrin2 sameSerial = a;
        // Differs in address and port but not in serial, so it shows that the serial alone decides
        // what a duplicate is.
        sameSerial.address = QHostAddress(QStringLiteral("198.18.0.8"));
        sameSerial.port = 7;
        TransceiverZavrin2 b;
        b.serial = QStringLiteral("1234");
        QVERIFY(disc::appendUnique(list, a));
        QVERIFY(!disc::appendUnique(list, sameSerial));
        QVERIFY(disc::appendUnique(list, b));
        QCOMPARE(list.size(), 2);
        // The entry already listed must not be overwritten by the later reply's address or port.
        QCOMPARE(list[0], a);
        QCOMPARE(list[1], b);
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryWire)
#include "test_discovery_wire.moc"
