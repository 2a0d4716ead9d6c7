// The controllers' progress window, and the two legacy classes: the minimal device control
// against the simulated transceiver and the predistorter's parameters.
#include <QLabel>
#include <QProgressBar>
#include <QtEndian>
#include <QtTest>

#include "Control/device/DevControl.h"
#include "Control/device/Predistorter.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/driver/sdr2_header.h"
#include "Options/PaFirmwareDialog/PaFirmwareDialog.h"
#include "sim/core/SimControl.h"
#include "support/BoxGuard.h"
#include "support/DeathTest.h"
#include "support/MessageBoxAnswerer.h"
#include "support/MessageCapture.h"

namespace
{
constexpr quint16 kPort = 50001;
const QHostAddress kSim(QStringLiteral("198.18.0.2"));

// The offset counts bytes and is not checked: at + 4 must lie within the array. Reading through a
// byte pointer also works at offsets that are not a multiple of 4.
quint32 le32(const QByteArray& d, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
quint16 le16(const QByteArray& d, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(d.constData()) + at);
}

// The application commands that reached the command port.
QList<QByteArray> commands(zvsim::SimControl& sim)
{
    // A packet may still be on its way when the call that sent it returns. The wait matters most
    // where a test expects an empty list, which would otherwise pass too early.
    QTest::qWait(20);
    QList<QByteArray> out;
    // The header alone takes 18 bytes, so anything shorter is no command. The bytes are copied, so
    // the result does not depend on the simulator's records.
    for (const zvsim::Record& r : sim.records())
        if (r.direction == zvsim::Record::Direction::In && r.localPort == kPort && r.bytes.size() >= 18)
            out << QByteArray(reinterpret_cast<const char*>(r.bytes.data()), int(r.bytes.size()));
    return out;
}
} // namespace

// There is no common setup: the tests that need the simulator fetch it themselves and bring it
// into the state they rely on, while the dialog and the predistorter are tested without it.
class TestTunerLegacy : public QObject
{
    Q_OBJECT

private slots:
    void dialog();
    void dialogWithoutDialogAborts();
    void devControlClosed();
    void devControlStartStop();
    void devControlAnswersTrue();
    void predistorter_data();
    void predistorter();
    void predistorterUnchangedLogsNothing();
};

void TestTunerLegacy::dialog()
{
    QWidget parent;
    PaFirmwareDialog d(&parent);
    QCOMPARE(d.objectName(), QStringLiteral("PaFirmwareDialog"));
    QCOMPARE(d.size(), QSize(332, 102));
    QCOMPARE(d.windowTitle(), QStringLiteral("PA Firmware"));
    QVERIFY(d.isModal());
    QCOMPARE(d.windowFlags() & (Qt::Dialog | Qt::CustomizeWindowHint), Qt::Dialog | Qt::CustomizeWindowHint);
    // Without the close button the title bar offers no way to dismiss the window while an update
    // runs.
    QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
    auto* label = d.findChild<QLabel*>(QStringLiteral("lbTitle"));
    auto* bar = d.findChild<QProgressBar*>(QStringLiteral("pProgressBar"));
    QVERIFY(label && bar);
    QCOMPARE(label->text(), QStringLiteral("PA firmware process"));
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 20);

    {
        // The object shows the dialog as it is made and hides it as it is destroyed, so the end of
        // this block is what the visibility check after it relies on.
        PaFirmwareDialogAutoShow shown(&d);
        QVERIFY(d.isVisible());
        // With the minimum at 0 as well, this is the busy indicator. The first setProgress brings
        // back the range 0 to 100, and values outside it are limited: 150 becomes 100 and -3
        // becomes 0.
        QCOMPARE(bar->maximum(), 0);
        d.setProgress(150);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 100);
        d.setProgress(-3);
        QCOMPARE(bar->value(), 0);
        d.setProgress(42);
        QCOMPARE(bar->value(), 42);
    }
    QVERIFY(!d.isVisible());
    d.setTitle(QStringLiteral("ATU firmware process"));
    QCOMPARE(label->text(), QStringLiteral("ATU firmware process"));
}

void TestTunerLegacy::dialogWithoutDialogAborts()
{
    // The failed assertion ends its process, so it is provoked in a child. The text on stderr must
    // name the condition, or any other crash would pass too.
    const zvtest::DeathResult r = zvtest::runInChild([] { PaFirmwareDialogAutoShow shown(nullptr); });
    QVERIFY(r.died);
    QVERIFY2(r.stderrText.contains(QStringLiteral("pDialog != nullptr")), qPrintable(r.stderrText));
}

void TestTunerLegacy::devControlClosed()
{
    DevControl c(nullptr);
    QCOMPARE(c.objectName(), QStringLiteral("DevControl"));
    QVERIFY(!c.isOpen());
    const QString cantStart = QStringLiteral("Can't start Zavrin2!");
    // Start() shows a modal box when it fails; without an answer prepared here the call would not
    // return.
    zvtest::MessageBoxAnswerer boxes({ { cantStart, QMessageBox::Ok } });
    QVERIFY(!c.Start());
    QCOMPARE(boxes.texts(), QStringList { cantStart });
    QVERIFY(!c.isStart());
}

void TestTunerLegacy::devControlStartStop()
{
    auto sim = zvsim::SimControl::fromEnvironment();
    QVERIFY2(sim, "no simulator beside the test");
    // The log is cleared last, so that nothing from the steps before it or from an earlier test is
    // taken for a command of this one. The chain stops at the first request that fails.
    QVERIFY(sim->resetFaults() && sim->streamStop() && sim->streamAuto(false, 5) && sim->clearLog());
    // A start that goes unanswered shows a box: the test fails with its text, not at its time limit.
    zvtest::BoxGuard guard;
    DevControl c(nullptr);
    QVERIFY(c.Open(kSim, kPort));
    QVERIFY(c.isOpen());
    zvtest::MessageBoxAnswerer boxes;
    QVERIFY(c.Start());
    // The return value of Start() tells that it succeeded; isStart() still answers false
    // afterwards.
    QVERIFY(!c.isStart());
    QVERIFY(c.Stop());
    QCOMPARE(boxes.answered(), 0);
    const QList<QByteArray> got = commands(*sim);
    // A command may be repeated, so there can be more than two; the first is then still the start
    // and the last the stop.
    QVERIFY(got.size() >= 2);
    const QByteArray start = got.first();
    // The header holds the code at byte 2 and the payload's length at byte 4. The payload follows
    // after 18 bytes.
    QCOMPARE(le16(start, 2), quint16(0x01));
    QCOMPARE(le16(start, 4), quint16(50));
    const QByteArray p = start.mid(18);
    QCOMPARE(p.size(), 50);
    // 39 kHz delays, a zero word, one receiver, decimation 0 twice, CIC gain 0 twice.
    const quint32 delays[8] = { 4, 4, 4, 3, 3, 3, 3, 3 };
    // The eight delays fill bytes 0 to 31, the zero word 32 to 35, three 16-bit numbers 36 to 41
    // and the two gains 42 to 49, which makes the 50 bytes checked above.
    for (int k = 0; k < 8; ++k)
        QCOMPARE(le32(p, 4 * k), delays[k]);
    QCOMPARE(le32(p, 32), 0u);
    QCOMPARE(le16(p, 36), quint16(1));
    QCOMPARE(le16(p, 38), quint16(0));
    QCOMPARE(le16(p, 40), quint16(0));
    QCOMPARE(p.mid(42), QByteArray(8, '\0'));
    QCOMPARE(le16(got.last(), 2), quint16(0x02));

    // With its answers withheld, Stop() returns false and logs its own name. Close() must succeed
    // all the same.
    QVERIFY(sim->dropFirst(0x02, 100));
    zvtest::MessageCapture log;
    QVERIFY(!c.Stop());
    QVERIFY(log.containsIgnoringBlanks(QStringLiteral("bool DevControl::Stop() line:")));
    QVERIFY(c.Close());
    QVERIFY(!c.isOpen());
    // The simulator lives on after this test, and the remaining drops of 0x02 would disturb the
    // next one that stops a stream.
    QVERIFY(sim->resetFaults());
    QVERIFY(sim->streamStop());
}

void TestTunerLegacy::devControlAnswersTrue()
{
    auto sim = zvsim::SimControl::fromEnvironment();
    QVERIFY2(sim, "no simulator beside the test");
    QVERIFY(sim->clearLog());
    zvtest::BoxGuard guard;
    DevControl c(nullptr);
    // The channel is open, so a command sent by any of the calls below would reach the log: the
    // empty list at the end is due to the methods, not to a closed port.
    QVERIFY(c.Open(kSim, kPort));
    QByteArray bytes;
    sdr2_header info;
    DevControl::RootCoefficient root;
    DevControl::UserCoefficient user;
    bool ok = false;
    // The calls run in this order while the list is built, before the first result is checked. The
    // name beside each result is what a failure prints.
    const QList<QPair<const char*, bool>> results {
        { "setVhfLna", c.setVhfLna(true) },
        { "setPreamp", c.setPreamp(2) },
        { "setLpfEnable", c.setLpfEnable(true) },
        { "setAntSw", c.setAntSw(1, 1) },
        { "setBandScope", c.setBandScope(true, 7000000, 1) },
        { "setTrxMode", c.setTrxMode(true) },
        { "setTone", c.setTone(true) },
        { "setMonEnable", c.setMonEnable(true) },
        { "setMonValue", c.setMonValue(9) },
        { "setMicId", c.setMicId(1) },
        { "setVoxThreshold", c.setVoxThreshold(-20, -30) },
        { "setPA", c.setPA(true) },
        { "setDrive", c.setDrive(100) },
        { "setRxDdsFreq", c.setRxDdsFreq(0, 7e6) },
        { "setTxDdsFreq", c.setTxDdsFreq(0, 7e6) },
        { "setCw", c.setCw(true, true, false, false, 1, 2, 0.5, 3, 4) },
        { "setKeyer", c.setKeyer(true) },
        { "setKeyer2", c.setKeyer(true, false) },
        { "setTermostatEnable", c.setTermostatEnable(true, 40, 30) },
        { "initRS485", c.initRS485(9600) },
        { "writeToRS485", c.writeToRS485(bytes) },
        { "getInfo", c.getInfo(&info) },
        { "writeNewAddrPort", c.writeNewAddrPort(kSim, 50011, &ok) },
        { "readRootCalibrations", c.readRootCalibrations(&root, &ok) },
        { "wrireRootCalibrations", c.wrireRootCalibrations(&root, &ok) },
        { "readUserCalibrations", c.readUserCalibrations(&user, &ok) },
        { "wrireUserCalibrations", c.wrireUserCalibrations(&user, &ok) },
        { "bootReadSN", c.bootReadSN() },
        { "goToBoot", c.goToBoot() },
        { "bootErase", c.bootErase() },
        { "bootWriteFlash", c.bootWriteFlash(bytes, 0) },
        { "bootWriteAT45D", c.bootWriteAT45D(bytes, 0) },
        { "quitFromBoot", c.quitFromBoot() },
    };
    for (const auto& r : results)
        QVERIFY2(r.second, r.first);
    c.setSampleRate(3);
    c.createObjects();
    c.removeObjects();
    // The methods above report success or return nothing, but none of them sends a command, and
    // neither does opening the channel.
    QVERIFY(commands(*sim).isEmpty());
}

// The power is stored as an odd number from 1 to 101: the even 4 becomes 5, 0 becomes 1, 200 is
// limited to 101, and the odd 7 stays. Alpha and drive are limited to the range 0 to 1.
void TestTunerLegacy::predistorter_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::newRow("pow 4") << "pow" << 4.0 << 5.0;
    QTest::newRow("pow 0") << "pow" << 0.0 << 1.0;
    QTest::newRow("pow 200") << "pow" << 200.0 << 101.0;
    QTest::newRow("pow 101") << "pow" << 101.0 << 101.0;
    QTest::newRow("pow 7") << "pow" << 7.0 << 7.0;
    QTest::newRow("alpha 1.5") << "alpha" << 1.5 << 1.0;
    QTest::newRow("alpha -0.1") << "alpha" << -0.1 << 0.0;
    QTest::newRow("alpha 0.7") << "alpha" << 0.7 << 0.7;
    QTest::newRow("drive 2") << "drive" << 2.0 << 1.0;
    QTest::newRow("drive -1") << "drive" << -1.0 << 0.0;
    QTest::newRow("drive 0.4") << "drive" << 0.4 << 0.4;
}

void TestTunerLegacy::predistorter()
{
    QFETCH(QString, setter);
    QFETCH(double, value);
    QFETCH(double, stored);
    Predistorter p;
    // The values of a new object, which predistorterUnchangedLogsNothing also builds on.
    QCOMPARE(p.getPow(), 3u);
    QCOMPARE(p.getAlpha(), 0.2);
    QCOMPARE(p.getDrive(), 1.0);
    QVERIFY(!p.isEnabled());
    if (setter == QLatin1String("pow")) {
        p.setPow(unsigned(value));
        QCOMPARE(double(p.getPow()), stored);
    } else if (setter == QLatin1String("alpha")) {
        p.setAlpha(value);
        QCOMPARE(p.getAlpha(), stored);
    } else {
        p.setDrive(value);
        QCOMPARE(p.getDrive(), stored);
    }
    Tamrel::complex<double> samples[3] = { { 1, 2 }, { -3, 4 }, { 0.5, -0.25 } };
    // Even when enabled, process() leaves the samples as they were; two of the six numbers are
    // compared.
    p.setEnable(true);
    p.process(samples, 3);
    QCOMPARE(samples[1].re, -3.0);
    QCOMPARE(samples[2].im, -0.25);
}

void TestTunerLegacy::predistorterUnchangedLogsNothing()
{
    Predistorter p;
    // The capture starts after the object is made, so only the setters can add messages.
    zvtest::MessageCapture log;
    // 3 and 0.2 are the values the object starts with, so neither call changes anything. The two
    // changes further down log one message each.
    p.setPow(3);
    p.setAlpha(0.2);
    QVERIFY(log.messages().isEmpty());
    p.setPow(9);
    p.setAlpha(0.5);
    QCOMPARE(log.messages().size(), 2);
    QVERIFY(log.containsIgnoringBlanks(QStringLiteral("void Predistorter::setPow(unsigned int)")));
}

QTEST_MAIN(TestTunerLegacy)
#include "test_tuner_legacy.moc"
