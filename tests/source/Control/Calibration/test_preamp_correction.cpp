// The receive preamp correction: which of the twelve preamp controls apply for the preamp
// setting, the first receiver's frequency and the VHF LNA.
#include <QtTest>

#include "CalibrationReference.h"
#include "Control/Calibration/PreampCorrection.h"

using namespace caltest;

// Checks calibration::preampCorrectionDb against a form holding the calibration controls. One pair
// of functions uses the form as created and expects fixed sums in dB. The second gives the
// controls different values, so the result tells which of them were read for an index, a frequency
// and an LNA state. The last passes indexes outside 0 to 3 and expects an empty optional.
class TestPreampCorrection : public QObject
{
    Q_OBJECT

private slots:
    void factoryValues_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("hz");
        QTest::addColumn<bool>("lna");
        QTest::addColumn<double>("db");
        // This row and the next differ only in the LNA flag, which takes the correction from 40 to
        // 20 dB. The two 14 MHz rows for the same index both give 30, so there the flag has no
        // effect.
        QTest::newRow("-20 dB at 144 MHz, LNA on") << 0 << 144e6 << true << 20.0;
        QTest::newRow("-20 dB at 144 MHz, LNA off") << 0 << 144e6 << false << 40.0;
        QTest::newRow("-20 dB at 14 MHz") << 0 << 14e6 << false << 30.0;
        QTest::newRow("-20 dB at 14 MHz, LNA on") << 0 << 14e6 << true << 30.0;
        QTest::newRow("+10 dB at 14 MHz") << 3 << 14e6 << false << 0.0;
        QTest::newRow("+10 dB at 144 MHz, LNA on") << 3 << 144e6 << true << -10.0;
        // The bands meet at 80 MHz, and the limit itself belongs to the upper one: 80e6 gives the
        // 40 dB of the 144 MHz row, 79 999 999 Hz the 30 dB of the 14 MHz rows.
        QTest::newRow("-20 dB at exactly 80 MHz") << 0 << 80e6 << false << 40.0;
        QTest::newRow("-20 dB 1 Hz below 80 MHz") << 0 << 80e6 - 1 << false << 30.0;
    }

    void factoryValues()
    {
        QFETCH(int, index);
        QFETCH(double, hz);
        QFETCH(bool, lna);
        QFETCH(double, db);
        Form f;
        const std::optional<double> c = calibration::preampCorrectionDb(f.ui, index, hz, lna);
        QVERIFY(c.has_value());
        QCOMPARE(*c, db);
    }

    void eachControl_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("hz");
        QTest::addColumn<bool>("lna");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("lnaControl");
        const char* hf[] = { "dsbHfPreampM20", "dsbHfPreampM10", "dsbHfPreampM0", "dsbHfPreampP10" };
        const char* vhf[] = { "dsbVhfPreampM20", "dsbVhfPreampM10", "dsbVhfPreampM0", "dsbVhfPreampP10" };
        const char* lna[] = { "dsbVhfPreampLNAM20", "dsbVhfPreampLNAM10", "dsbVhfPreampLNAM0", "dsbVhfPreampLNAP10" };
        for (int i = 0; i < 4; ++i) {
            // The LNA flag is on for the 7 and 50 MHz rows although one HF control is expected,
            // which shows that the flag adds nothing there.
            QTest::addRow("index %d, 7 MHz", i) << i << 7.1e6 << true << hf[i] << "";
            QTest::addRow("index %d, 50 MHz", i) << i << 50.2e6 << true << hf[i] << "";
            QTest::addRow("index %d, 432 MHz", i) << i << 432e6 << false << vhf[i] << "";
            QTest::addRow("index %d, 145 MHz, LNA", i) << i << 145e6 << true << vhf[i] << lna[i];
        }
    }

    // Every preamp control holds its own value: the sum shows which were taken.
    void eachControl()
    {
        QFETCH(int, index);
        QFETCH(double, hz);
        QFETCH(bool, lna);
        QFETCH(QString, control);
        QFETCH(QString, lnaControl);
        Form f;
        double expected = 0;
        for (int i = 0; i < kPreampNames.size(); ++i) {
            // The first eight controls get 1.5 to 12.0, the later ones 33.5 upwards. Index 8, for
            // example, gets 1.5 * 9 + 20 = 33.5.
            const double v = 1.5 * (i + 1) + (i >= 8 ? 20.0 : 0.0);
            f.set(kPreampNames[i], v);
            if (kPreampNames[i] == control || kPreampNames[i] == lnaControl)
                expected += v;
        }
        // An empty result becomes -999, which no expected sum equals, so it fails as a comparison
        // and the empty optional is not dereferenced.
        QCOMPARE(calibration::preampCorrectionDb(f.ui, index, hz, lna).value_or(-999.0), expected);
    }

    void otherIndexesGiveNothing()
    {
        Form f;
        // -1 and 4 lie directly beside the valid range 0 to 3.
        for (int index : { -1, 4, 255 })
            QVERIFY(!calibration::preampCorrectionDb(f.ui, index, 14e6, false).has_value());
    }
};

QTEST_MAIN(TestPreampCorrection)
#include "test_preamp_correction.moc"
