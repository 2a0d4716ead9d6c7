/*
 * Feeds blocks with known content to the squelch and to the two level meters, then compares the
 * results with levels worked out in the test. The expected meter levels are written out as one
 * smoothing step, (1 - a) * old + a * new, so each number shows the level before, the weight and
 * the measured level. The squelch, range and peak cases come from tables of rows. Every test
 * function builds its own objects, so no level carries over from one to the next.
 */
#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

#include "Dsp/blocks/dynamics/orvxPeakMeter.h"
#include "Dsp/receiver/orvxRxMeter.h"
#include "Dsp/receiver/orvxSql.h"
#include "support/MessageCapture.h"

namespace
{
std::vector<COMPLEX> constant(int n, double re, double im)
{
    return std::vector<COMPLEX>(static_cast<std::size_t>(n), COMPLEX { re, im });
}

struct Levels {
    double dbm, sql, adcI, adcQ;
};

Levels levels(const orvxRxMeter& m)
{
    Levels l {};
    m.getDbm(&l.dbm);
    m.getDbmForSql(&l.sql);
    m.getAdc(&l.adcI, &l.adcQ);
    return l;
}

// Compares exactly with zero: a silenced block must have been overwritten, not just turned down.
bool zeroed(const std::vector<COMPLEX>& v)
{
    for (const auto& x : v)
        if (x.re != 0.0 || x.im != 0.0)
            return false;
    return true;
}
} // namespace

class TestDspMeters : public QObject
{
    Q_OBJECT
private slots:
    void squelch_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("silenced");
        // These two rows bracket the margin below the threshold: at -100 dB a level of -103 still
        // passes and -104 is muted.
        QTest::newRow("4 dB below") << true << -100.0 << -104.0 << true;
        QTest::newRow("3 dB below") << true << -100.0 << -103.0 << false;
        QTest::newRow("above") << true << -100.0 << -90.0 << false;
        QTest::newRow("disabled, far below") << false << -100.0 << -150.0 << false;
    }
    void squelch()
    {
        QFETCH(bool, enabled);
        QFETCH(double, threshold);
        QFETCH(double, level);
        QFETCH(bool, silenced);
        orvxSql sql;
        sql.setEnable(enabled);
        sql.setTreshold(threshold);
        auto block = constant(300, 0.3, -0.2);
        // The return value is true for a muted block as well, so only the samples tell whether the
        // squelch closed.
        QVERIFY(sql.process(block.data(), 300, level));
        QCOMPARE(zeroed(block), silenced);
    }

    void squelchBadBlockIsLogged()
    {
        orvxSql sql;
        sql.setEnable(true);
        sql.setTreshold(-50);
        zvtest::MessageCapture capture;
        // A null block still returns true; the log message is the only sign of it that is checked
        // here.
        QVERIFY(sql.process(nullptr, 200, -120));
        QVERIFY(capture.containsIgnoringBlanks("bool orvxSql::process(COMPLEX *, int, REAL)"));
    }

    void rxMeterStartsAtItsRestingLevels()
    {
        orvxRxMeter m;
        const Levels l = levels(m);
        QCOMPARE(l.dbm, -140.0);
        QCOMPARE(l.sql, -140.0);
        QCOMPARE(l.adcI, -120.0);
        QCOMPARE(l.adcQ, -120.0);
        // 7.0 is a marker: when one of the two pointers is null, the other value is not written
        // either.
        double q = 7.0;
        m.getAdc(nullptr, &q);
        QCOMPARE(q, 7.0);
        m.getDbm(nullptr);
        m.getDbmForSql(nullptr);
    }

    // A silent block: ADC levels move toward -150 dB; the power (-226.3 dB) is invalid and
    // taken as -100 dB, which pulls the display and squelch levels up from -140.
    void rxMeterSilentBlock()
    {
        orvxRxMeter m;
        auto block = constant(200, 0, 0);
        m.processADC(block.data(), 200);
        m.process(block.data(), 200);
        const Levels l = levels(m);
        // In numbers: the ADC levels go to -119.4 - 0.75 = -120.15, the display level to -133 - 5
        // = -138 and the squelch level to -127.4 - 9 = -136.4.
        QVERIFY(qFuzzyCompare(l.adcI, 0.995 * -120.0 + 0.005 * -150.0));
        QVERIFY(qFuzzyCompare(l.adcQ, l.adcI));
        QVERIFY(qFuzzyCompare(l.dbm, 0.95 * -140.0 + 0.05 * -100.0));
        QVERIFY(qFuzzyCompare(l.sql, 0.91 * -140.0 + 0.09 * -100.0));
    }

    // Rises with 0.05, falls with 0.01, the squelch level follows with 0.09 both ways; below
    // -110 dB a level reads 1.3 dB lower.
    void rxMeterRiseAndFall()
    {
        orvxRxMeter m;
        double dbm = -140.0, sql = -140.0;
        // Amplitude 1e-6 is -120 dB, read as -121.3; 10^-2.5 is -50 dB and stays uncorrected. The
        // third step is still a rise, as the display level has only climbed to about -134.6 by
        // then; just the last step falls.
        const struct {
            double amplitude, v;
        } steps[] = { { 1e-6, -121.3 }, { std::pow(10.0, -2.5), -50.0 }, { 1e-6, -121.3 }, { 1e-8, -161.3 } };
        for (const auto& s : steps) {
            auto block = constant(256, s.amplitude, 0);
            m.process(block.data(), 256);
            // The weight depends on the level before this block, so it has to be chosen before dbm
            // is updated.
            const double a = s.v > dbm ? 0.05 : 0.01;
            dbm = (1 - a) * dbm + a * s.v;
            sql = 0.91 * sql + 0.09 * s.v;
            const Levels l = levels(m);
            QVERIFY2(
                std::abs(l.dbm - dbm) < 1e-9, qPrintable(QString("dbm %1, want %2").arg(l.dbm).arg(dbm)));
            QVERIFY2(
                std::abs(l.sql - sql) < 1e-9, qPrintable(QString("sql %1, want %2").arg(l.sql).arg(sql)));
        }
    }

    void rxMeterInvalidPreviousLevelRestarts()
    {
        orvxRxMeter m;
        auto block = constant(100, 0, 0);
        // A NaN weight is the way to get an invalid level into the meter. The next block with a
        // good weight then starts from -100 instead of NaN: -99.5 - 0.75 = -100.25.
        m.setAveragingAlphaADC(std::numeric_limits<double>::quiet_NaN());
        m.processADC(block.data(), 100);
        QVERIFY(std::isnan(levels(m).adcI));
        m.setAveragingAlphaADC(0.005);
        m.processADC(block.data(), 100);
        QVERIFY(qFuzzyCompare(levels(m).adcI, 0.995 * -100.0 + 0.005 * -150.0));
        QVERIFY(qFuzzyCompare(levels(m).adcQ, 0.995 * -100.0 + 0.005 * -150.0));
    }

    // Longer blocks than the work arrays are measured whole, including their far end.
    void rxMeterLongBlock()
    {
        const int n = 10000;
        auto block = constant(n, 0, 0);
        block[9000] = { 0.5, -0.25 };
        orvxRxMeter m;
        m.processADC(block.data(), n);
        m.process(block.data(), n);
        const Levels l = levels(m);
        QVERIFY(qFuzzyCompare(l.adcI, 0.995 * -120.0 + 0.005 * 20 * std::log10(0.5)));
        QVERIFY(qFuzzyCompare(l.adcQ, 0.995 * -120.0 + 0.005 * 20 * std::log10(0.25)));
        // Power is the mean over the whole block: 0.3125 / 10000 is about -45 dB, above -110 and
        // so without the 1.3 dB correction.
        const double v = 10 * std::log10((0.25 + 0.0625) / n);
        QVERIFY(qFuzzyCompare(l.dbm, 0.95 * -140.0 + 0.05 * v));
    }

    void rxMeterIgnoresEmptyBlocks()
    {
        orvxRxMeter m;
        auto block = constant(10, 1, 1);
        m.process(nullptr, 10);
        m.processADC(nullptr, 10);
        m.process(block.data(), 0);
        m.processADC(block.data(), -1);
        const Levels l = levels(m);
        QCOMPARE(l.dbm, -140.0);
        QCOMPARE(l.adcI, -120.0);
    }

    void validLevels_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("valid");
        // Both limits belong to the valid range, -200 to 100 dB.
        QTest::newRow("-200") << -200.0 << true;
        QTest::newRow("100") << 100.0 << true;
        QTest::newRow("below") << -200.5 << false;
        QTest::newRow("above") << 100.5 << false;
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false;
    }
    void validLevels()
    {
        QFETCH(double, x);
        QFETCH(bool, valid);
        QCOMPARE(orvxRxMeter::isValidDouble(x), valid);
    }

    void peakMeter_data()
    {
        QTest::addColumn<double>("re");
        QTest::addColumn<double>("im");
        QTest::addColumn<double>("dI");
        QTest::addColumn<double>("dQ");
        QTest::newRow("silence") << 0.0 << 0.0 << -100.0 << -100.0;
        QTest::newRow("full scale I") << -1.0 << 0.0 << 0.0 << -100.0;
        // 5.0 would be about +14 dB and is held at 10; in the last row 1e-6 would be -120 dB and
        // is raised to -100.
        QTest::newRow("Q limited") << 0.1 << 5.0 << -20.0 << 10.0;
        QTest::newRow("below the floor") << 1e-6 << 1e-3 << -100.0 << -60.0;
    }
    void peakMeter()
    {
        QFETCH(double, re);
        QFETCH(double, im);
        QFETCH(double, dI);
        QFETCH(double, dQ);
        orvxPeakMeter p;
        QCOMPARE(p.dBm(), -80.0);
        auto block = constant(64, 0, 0);
        block[17] = { re, im };
        const auto r = p.processReal(block.data(), 64);
        // qFuzzyCompare is relative and fails for values next to zero; adding 1000 to both sides
        // makes 0 dB comparable.
        QVERIFY(qFuzzyCompare(r.first + 1000, dI + 1000));
        QVERIFY(qFuzzyCompare(r.second + 1000, dQ + 1000));
        QVERIFY(qFuzzyCompare(p.dBm() + 1000, std::max(dI, dQ) + 1000));
        // Nothing to measure: the level stays.
        p.processReal(nullptr, 64);
        p.processReal(block.data(), 0);
        QVERIFY(qFuzzyCompare(p.dBm() + 1000, std::max(dI, dQ) + 1000));
    }

    void peakMeterMagnitude()
    {
        orvxPeakMeter p;
        auto block = constant(32, 0, 0);
        block[3] = { 0.3, -0.4 };
        p.process(block.data(), 32);
        QVERIFY(qFuzzyCompare(p.dBm(), 20 * std::log10(0.5)));
    }
};

QTEST_GUILESS_MAIN(TestDspMeters)
#include "test_dsp_meters.moc"
