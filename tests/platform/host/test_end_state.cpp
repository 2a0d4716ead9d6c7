// The end-of-run verdict on the transceiver (host/testhost/EndState.h) against a simulated
// transceiver of its own: what it holds of the last command of each kind it acknowledged, set
// against what the host last told the plug-in, worded both ways.
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include "host/testhost/EndState.h"
#include "support/CommandSim.h"

namespace
{
// One application command as the plug-in sends it: code, argument (the receiver) and its
// first payload word.
struct Sent {
    quint16 code;
    quint32 argument;
    quint32 word;
};
using Sequence = QVector<Sent>;

QByteArray command(const Sent& s)
{
    QByteArray d(18 + 8, '\0');
    auto* p = reinterpret_cast<uchar*>(d.data());
    qToLittleEndian<quint16>(0xFF32, p);
    qToLittleEndian<quint16>(s.code, p + 2);
    qToLittleEndian<quint16>(8, p + 4);
    qToLittleEndian<quint32>(s.argument, p + 6);
    qToLittleEndian<quint32>(1, p + 10);
    qToLittleEndian<quint32>(s.word, p + 18);
    return d;
}

// Transcribed: the key (0x23, 0 up, bit 3 down), the switch to transmit (0x06, 1), the
// receive frequency (0x08, tenths of a hertz) and the drive (0x17, 0..255 for 0..100 %).
const Sent kKeyUp { 0x23, 0, 0 };
const Sent kKeyDown { 0x23, 0, 8 };
const Sent kReceive { 0x06, 0, 0 };
const Sent kTransmit { 0x06, 0, 1 };
const Sent kRx0 { 0x08, 0, 140050000 };
const Sent kRx1 { 0x08, 1, 70050000 };
const Sent kRx1Before { 0x08, 1, 70000000 };
const Sent kDrive40 { 0x17, 0, 102 };
const Sent kDrive30 { 0x17, 0, 76 };
const QString kHeld = QStringLiteral(
    "key up, receive, receiver 0 at 14005000.0 Hz, receiver 1 at 7005000.0 Hz, drive 102 of 255");
} // namespace

Q_DECLARE_METATYPE(Sequence)

class TestEndState : public QObject
{
    Q_OBJECT

private slots:
    void saysWhereTheTransceiverEnds_data()
    {
        QTest::addColumn<Sequence>("sent");
        QTest::addColumn<bool>("agrees");
        QTest::addColumn<QString>("said");
        const Sequence settled { kKeyDown, kTransmit, kRx1Before, kRx0, kRx1, kDrive30, kDrive40, kKeyUp,
            kReceive };
        QTest::newRow("where the plug-in left it")
            << settled << true << QStringLiteral("the transceiver ends where the plug-in left it: ") + kHeld;
        QTest::newRow("receiver 0's frequency stays when receiver 1's comes after it")
            << Sequence { kRx0, kRx1Before, kRx1, kDrive40 } << true
            << QStringLiteral("the transceiver ends where the plug-in left it: ") + kHeld;
        QTest::newRow("the key left down")
            << Sequence { kKeyUp, kKeyDown, kReceive, kRx0, kRx1, kDrive40 } << false
            << QStringLiteral(
                   "the transceiver does NOT end where the plug-in left it: the key down (word 8), where "
                   "the plug-in let it up");
        QTest::newRow("left transmitting")
            << Sequence { kReceive, kTransmit, kRx0, kRx1, kDrive40 } << false
            << QStringLiteral(
                   "the transceiver does NOT end where the plug-in left it: transmitting (word 1), where "
                   "the plug-in went back to receive");
        QTest::newRow("an older frequency came last")
            << Sequence { kRx0, kRx1, kRx1Before, kDrive40 } << false
            << QStringLiteral(
                   "the transceiver does NOT end where the plug-in left it: receiver 1 at 7000000.0 Hz, "
                   "where the plug-in set 7005000.0 Hz");
        QTest::newRow("an older drive came last")
            << Sequence { kRx0, kRx1, kDrive40, kDrive30 } << false
            << QStringLiteral(
                   "the transceiver does NOT end where the plug-in left it: drive 76 of 255, where the "
                   "plug-in set 40 % (102 of 255)");
        QTest::newRow("no drive came")
            << Sequence { kRx0, kRx1 } << false
            << QStringLiteral(
                   "the transceiver does NOT end where the plug-in left it: drive none, where the plug-in "
                   "set 40 % (102 of 255)");
    }

    void saysWhereTheTransceiverEnds()
    {
        QFETCH(Sequence, sent);
        QFETCH(bool, agrees);
        QFETCH(QString, said);
        zvtest::CommandSim transceiver;
        QVERIFY(transceiver.start());
        QUdpSocket plugin;
        QVERIFY(plugin.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        // One at a time, each acknowledged before the next: they arrive in this order.
        for (const Sent& s : sent) {
            plugin.writeDatagram(command(s), QHostAddress(QStringLiteral("127.0.0.1")), transceiver.port);
            QVERIFY2(plugin.waitForReadyRead(5000), "the simulator did not acknowledge a command");
            plugin.receiveDatagram();
        }
        zvroad::HostLast last;
        last.rxHz = { { 14005000.0, 7005000.0 } };
        last.drivePercent = 40;
        const zvroad::EndState end = zvroad::endState(*transceiver.control, last);
        QVERIFY(end.read);
        QCOMPARE(end.agrees(), agrees);
        QVERIFY2(end.line().startsWith(said), qPrintable(end.line()));
    }
};

QTEST_MAIN(TestEndState)
#include "test_end_state.moc"
