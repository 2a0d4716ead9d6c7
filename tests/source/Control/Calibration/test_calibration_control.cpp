// Device control's calibration operations that need no transceiver: the receive preamp
// correction as the stream channel applies it, the host manager's corrections, the defaults'
// confirmation answered No, and the calibration file's import through the open dialog.
#include <QCheckBox>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

#include "CalibrationReference.h"
#include "Control/Calibration/CalibrationFile.h"
#include "FileDialogAnswer.h"
#include "source/Control/device/ControlRig.h"
#include "support/MessageCapture.h"
#include "support/ModalAnswerer.h"
#include "support/SettingsWarnings.h"

using namespace controltest;
using caltest::adminNames;
using caltest::kPreampNames;

namespace
{
double scaleOf(double db)
{
    return std::pow(10.0, db / 20.0);
}

QDoubleSpinBox* spin(ControlRig& rig, const QString& name)
{
    auto* s = rig.options.findChild<QDoubleSpinBox*>(name);
    Q_ASSERT_X(s, "spin", qPrintable(name));
    return s;
}

QVector<double> shownAdmin(ControlRig& rig)
{
    QVector<double> v;
    for (const QString& n : adminNames())
        v << spin(rig, n)->value();
    return v;
}

} // namespace

class TestCalibrationControl : public QObject
{
    Q_OBJECT

    // One rig for every row of a table whose rows set all they read: building device control
    // with its DSP hub is most of this test's time, which a busy machine multiplies.
    ControlRig& rowsRig()
    {
        const QByteArray function = QTest::currentTestFunction();
        if (!m_rowsRig || m_rowsOf != function) {
            m_rowsRig.reset();
            m_rowsRig = std::make_unique<ControlRig>();
            m_rowsOf = function;
        }
        return *m_rowsRig;
    }

    std::unique_ptr<ControlRig> m_rowsRig;
    QByteArray m_rowsOf;

private slots:
    void initTestCase() { QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs)); }
    void cleanupTestCase() { m_rowsRig.reset(); }

    void preampCorrection_data()
    {
        QTest::addColumn<uint>("preamp");
        QTest::addColumn<double>("hz");
        QTest::addColumn<bool>("lna");
        QTest::addColumn<double>("db");
        QTest::newRow("-20 dB at 144 MHz, LNA on: 40 + (-20)") << 0u << 144e6 << true << 20.0;
        QTest::newRow("-20 dB at 144 MHz, LNA off") << 0u << 144e6 << false << 40.0;
        QTest::newRow("-20 dB at 14 MHz") << 0u << 14e6 << false << 30.0;
        QTest::newRow("+10 dB at 14 MHz") << 3u << 14e6 << true << 0.0;
        QTest::newRow("-10 dB at exactly 80 MHz counts as VHF") << 1u << 80e6 << false << 30.0;
        QTest::newRow("0 dB just below 80 MHz") << 2u << 79.999999e6 << true << 10.0;
    }

    // The stream channel scales received IQ by 10^(dB/20) of the correction that the preamp
    // setting, the first receiver's frequency and the VHF LNA select.
    void preampCorrection()
    {
        QFETCH(uint, preamp);
        QFETCH(double, hz);
        QFETCH(bool, lna);
        QFETCH(double, db);
        ControlRig& rig = rowsRig();
        StreamZavrin2& stream = A::stream(rig.c());
        rig.ui().cbVhfLna->setChecked(lna);
        rig.c().setRxDdsFreq(0, hz, true);
        rig.c().setPreamp(preamp, true);
        QVERIFY(qFuzzyCompare(stream.receiveScale(), scaleOf(db)));
    }

    // Every preamp control's change recomputes the correction, except while the transceiver's
    // own CW key holds the transmission.
    void preampControlsRecompute()
    {
        ControlRig rig;
        StreamZavrin2& stream = A::stream(rig.c());
        rig.c().setRxDdsFreq(0, 144e6, true);
        rig.ui().cbVhfLna->setChecked(true);
        rig.c().setPreamp(1, true);
        spin(rig, "dsbVhfPreampM10")->setValue(25.0);
        QVERIFY(qFuzzyCompare(stream.receiveScale(), scaleOf(25.0 - 20.0)));
        spin(rig, "dsbVhfPreampLNAM10")->setValue(-7.5);
        QVERIFY(qFuzzyCompare(stream.receiveScale(), scaleOf(25.0 - 7.5)));
        // Another setting's control changes the value, not the correction.
        spin(rig, "dsbHfPreampM10")->setValue(3.0);
        QVERIFY(qFuzzyCompare(stream.receiveScale(), scaleOf(25.0 - 7.5)));

        // The transceiver's CW key in USB with break-in, on 20 m.
        rig.trxControl.setReceivers(1);
        rig.trxDsp.modes.at(0) = DeviceFunctionsAbstract::USB;
        rig.trxControl.setModulation(0, DeviceFunctionsAbstract::USB);
        rig.trxEnable.setDdsFreq(0, 0, 14.1e6);
        rig.trxEnable.setDdsFreq(0, 1, 14.1e6);
        SDR::CwParam cw;
        cw.breakIn = true;
        rig.trxControl.setCw(cw);
        rig.trxControl.setPtt_CW(true);
        QVERIFY(rig.trxControl.txFromCW());
        spin(rig, "dsbVhfPreampM10")->setValue(40.0);
        QVERIFY(qFuzzyCompare(stream.receiveScale(), scaleOf(25.0 - 7.5)));
        rig.trxControl.setPtt_CW(false);
        QVERIFY(!rig.trxControl.txFromCW());
        spin(rig, "dsbVhfPreampM10")->setValue(41.0);
        QVERIFY(qFuzzyCompare(stream.receiveScale(), scaleOf(41.0 - 7.5)));
    }

    void managerCorrections_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<uint>("first");
        QTest::addColumn<uint>("index");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("control"); // empty: nothing changes
        QTest::newRow("power band 0") << "power" << 0u << 0u << 0.77 << "dsbManuf160";
        QTest::newRow("power band 11") << "power" << 0u << 11u << 0.99 << "dsbManuf2";
        QTest::newRow("power band 12") << "power" << 0u << 12u << 0.5 << "";
        QTest::newRow("preamp 0, band 7 ignored") << "preamp" << 7u << 0u << 11.1 << "dsbHfPreampM20";
        QTest::newRow("preamp 4") << "preamp" << 0u << 4u << 22.2 << "dsbVhfPreampM20";
        QTest::newRow("preamp 8") << "preamp" << 0u << 8u << -1.5 << "dsbVhfPreampLNAM20";
        QTest::newRow("preamp 11") << "preamp" << 3u << 11u << -33.3 << "dsbVhfPreampLNAP10";
        QTest::newRow("preamp 12") << "preamp" << 0u << 12u << 1.0 << "";
        QTest::newRow("OF 3") << "of" << 0u << 3u << 6.6 << "dsbOF3";
        QTest::newRow("OF 4") << "of" << 0u << 4u << 5.0 << "";
        QTest::newRow("frequency") << "frequency" << 0u << 0u << -0.000123 << "dsbAdminFreqCorrect";
    }

    // The host manager's signals change only the named control, and nothing is sent (the
    // channel stays closed).
    void managerCorrections()
    {
        QFETCH(QString, signal);
        QFETCH(uint, first);
        QFETCH(uint, index);
        QFETCH(double, value);
        QFETCH(QString, control);
        ControlRig& rig = rowsRig();
        const QVector<double> before = shownAdmin(rig);
        if (signal == "power")
            emit rig.manager.rootPowerCorrectionChanged(index, value);
        else if (signal == "preamp")
            emit rig.manager.rootPreampCorrectionChanged(first, index, value);
        else if (signal == "of")
            emit rig.manager.rootOfChanged(index, value);
        else
            emit rig.manager.rootFreqCorrectionChanged(value);
        const QStringList names = adminNames();
        const QVector<double> after = shownAdmin(rig);
        for (int i = 0; i < names.size(); ++i)
            QVERIFY2(after[i] == (names[i] == control ? value : before[i]), qPrintable(names[i]));
        QVERIFY(!rig.c().isOpened());
    }

    void defaultsRefused_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::newRow("admin") << true;
        QTest::newRow("user") << false;
    }

    // No to "You really want to write the default calibration?" (default No) changes nothing.
    void defaultsRefused()
    {
        QFETCH(bool, admin);
        ControlRig rig;
        for (const QString& n : adminNames() + caltest::kUserPowerNames)
            spin(rig, n)->setValue(spin(rig, n)->minimum());
        QVector<double> before;
        for (const QString& n : adminNames() + caltest::kUserPowerNames)
            before << spin(rig, n)->value();
        const QString question = QStringLiteral("You really want to write the default calibration?");
        Boxes boxes({ { question, QMessageBox::No } });
        QCoreApplication::processEvents();
        (admin ? rig.ui().pbCoeDefaultMan : rig.ui().pbDefault)->click();
        QCOMPARE(boxes.texts(), QStringList { question });
        QCOMPARE(boxes.parents(), QList<QWidget*> { &rig.mainWindow });
        QCOMPARE(boxes.icons(), QList<int> { int(QMessageBox::Information) });
        QVector<double> after;
        for (const QString& n : adminNames() + caltest::kUserPowerNames)
            after << spin(rig, n)->value();
        QCOMPARE(after, before);
        QVERIFY(!rig.c().isOpened());
    }

    // The open dialog starts in the remembered folder; the file's values reach the controls,
    // and at once the SWR meter and the receive scaling; nothing is sent, the folder stays.
    void importThroughTheDialog()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("Zavrin2_77.cff");
        caltest::Form source;
        caltest::showDistinctAdmin(source);
        QCOMPARE(calibration::exportAdmin(source.ui, file).status, calibration::FileOutcome::Done);

        ControlRig rig;
        A::setCalibrationPath(rig.c(), dir.path());
        rig.c().setRxDdsFreq(0, 14e6, true);
        rig.c().setPreamp(0, true);
        caltest::DialogSeen seen;
        zvtest::ModalAnswerer answer = caltest::chooseFile("Open File", file, &seen);
        Boxes boxes;
        rig.ui().pbLoadAdmin->click();
        QVERIFY(answer.acted());
        QCOMPARE(seen.folder, QDir(dir.path()).absolutePath());
        QCOMPARE(shownAdmin(rig), caltest::adminShown(source));
        for (int i = 0; i < 7; ++i)
            QCOMPARE(A::swrMeter(rig.c()).coeff(SWR_BAND_ID(SWR_BAND_160M + i)), float(caltest::kSwr[i]));
        QVERIFY(qFuzzyCompare(A::stream(rig.c()).receiveScale(), scaleOf(caltest::kPreamp[0])));
        QCOMPARE(A::calibrationPath(rig.c()), dir.path());
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(!rig.c().isOpened());
    }

    // A cancelled dialog changes nothing (a folder cannot be chosen there; the file reader
    // ignores one).
    void importCancelled()
    {
        QTemporaryDir dir;
        ControlRig rig;
        A::setCalibrationPath(rig.c(), dir.path());
        const QVector<double> before = shownAdmin(rig);
        zvtest::ModalAnswerer answer = caltest::chooseFile("Open File", QString());
        Boxes boxes;
        rig.ui().pbLoadAdmin->click();
        QVERIFY(answer.acted());
        QCOMPARE(shownAdmin(rig), before);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(A::calibrationPath(rig.c()), dir.path());
    }

    // A malformed file changes nothing, and the user is told.
    void importMalformed()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("bad.cff");
        QVERIFY(zvtest::writeBytes(file, "[root\nPower80M=0.5\n"));
        ControlRig rig;
        A::setCalibrationPath(rig.c(), dir.path());
        const QVector<double> before = shownAdmin(rig);
        zvtest::ModalAnswerer answer = caltest::chooseFile("Open File", file);
        const QString unread = QStringLiteral("Can't read calibration file!");
        Boxes boxes({ { unread, QMessageBox::Ok } });
        zvtest::MessageCapture messages;
        rig.ui().pbLoadAdmin->click();
        QVERIFY(answer.acted());
        QCOMPARE(shownAdmin(rig), before);
        QCOMPARE(boxes.texts(), QStringList { unread });
        QCOMPARE(boxes.parents(), QList<QWidget*> { &rig.mainWindow });
        QVERIFY(messages.warnings().join('\n').contains(file));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    TestCalibrationControl t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_calibration_control.moc"
