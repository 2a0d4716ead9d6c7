// The CTCSS tone table and the NFM squelch: opening and closing by tone crossings, the
// level test, the tone high-pass.
#include <QtTest>
#include <cmath>
#include <vector>

#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/modulators/CTCSS.h"
#include "Dsp/receiver/SqelchCTCSS.h"
#include "support/AudioMeasure.h"
#include "support/DspFormulas.h"

struct SqelchCTCSSTestAccess {
    static orvxFastFir& bandPass(SqelchCTCSS& sq) { return *sq.m_bandPass; }
};

using zvtest::Cplx;

namespace
{
constexpr double kRate = 39062.5;
constexpr int kBlock = 200;

// Whole blocks of about the given duration.
int blocksOf(double seconds)
{
    return static_cast<int>(seconds * kRate) / kBlock * kBlock;
}

// Audio with the same real signal in both parts: a sum of (Hz, amplitude) tones.
std::vector<Cplx> audio(int n, std::initializer_list<std::pair<double, double>> tones, int start = 0)
{
    std::vector<Cplx> x(static_cast<std::size_t>(n), Cplx { 0, 0 });
    for (int k = 0; k < n; ++k) {
        double v = 0;
        for (const auto& [hz, a] : tones)
            v += a * std::sin(2 * M_PI * hz / kRate * (k + start));
        x[k] = { v, v };
    }
    return x;
}

// A band-passed tone as the detector sees it, its frequency changed without a phase jump.
struct ToneSource {
    double phase = 0.0;
    std::vector<Cplx> next(double hz, int n, double amplitude = 0.1)
    {
        std::vector<Cplx> x(static_cast<std::size_t>(n));
        for (auto& s : x) {
            s = { amplitude * std::cos(phase), amplitude * std::sin(phase) };
            phase = std::fmod(phase + 2 * M_PI * hz / kRate, 2 * M_PI);
        }
        return x;
    }
};

// The opening and closing rule as documented, driven by the tone found at each counted
// crossing: a counted crossing adds the block length to the running count.
struct CountingRule {
    static constexpr int kOpenAbove = static_cast<int>(kRate) / 10;
    static constexpr int kCloseAbove = static_cast<int>(kRate / 6);
    int selected = 0;
    bool open = false;
    int openCount = 0;
    int closeCount = 0;
    int changes = 0;
    // Matching (while closed) or other (while open) crossings summed since the last change,
    // runs or not: once past the limit with no change, a count that forgot its restarts would
    // already have changed the state.
    int summed = 0;
    bool summedPastTheLimitWhileClosed = false;
    bool summedPastTheLimitWhileOpen = false;

    void block(const QVector<int>& ids, int n)
    {
        const bool was = open;
        if (open) {
            for (int id : ids) {
                closeCount = id == selected ? 0 : closeCount + n;
                summed += id == selected ? 0 : n;
            }
            if (closeCount > kCloseAbove) {
                open = false;
                openCount = 0;
            }
        } else {
            for (int id : ids) {
                openCount = id == selected ? openCount + n : 0;
                summed += id == selected ? n : 0;
            }
            if (openCount > kOpenAbove) {
                open = true;
                closeCount = 0;
            }
        }
        if (open != was) {
            ++changes;
            summed = 0;
        } else if (open && summed > kCloseAbove) {
            summedPastTheLimitWhileOpen = true;
        } else if (!open && summed > kOpenAbove) {
            summedPastTheLimitWhileClosed = true;
        }
    }
};

// Runs blocks of audio through the squelch; returns the first block index at which it is open
// (or -1).
int blocksUntilOpen(SqelchCTCSS& sq, std::vector<Cplx>& x, double level = 0.0)
{
    int opened = -1;
    for (int i = 0; i + kBlock <= static_cast<int>(x.size()); i += kBlock) {
        sq.process(x.data() + i, kBlock, level);
        if (opened < 0 && sq.isOpen())
            opened = i / kBlock;
    }
    return opened;
}
} // namespace

class TestCtcssSquelch : public QObject
{
    Q_OBJECT

private slots:
    void toneTable()
    {
        QCOMPARE(static_cast<int>(sizeof Tamrel::CTCSS / sizeof Tamrel::CTCSS[0]), 42);
        QCOMPARE(Tamrel::CTCSS[0], 67.0f);
        QCOMPARE(Tamrel::CTCSS[12], 100.0f);
        QCOMPARE(Tamrel::CTCSS[41], 254.1f);
        for (int i = 1; i < 42; ++i)
            QVERIFY(Tamrel::CTCSS[i] > Tamrel::CTCSS[i - 1]);
    }

    void opensAfterTwentyMatchingCrossingsAndClosesAfterThirtyThree()
    {
        // The detector is fed the band-passed tone directly; a twin fed the same blocks lists
        // the tone found at each crossing.
        SqelchCTCSS sq;
        SqelchCTCSS twin;
        sq.setTone(0);
        twin.setTone(0);
        const int n = blocksOf(6);
        auto tone67 = zvtest::complexTone(67.0 / kRate, n, 0.1);
        int matchingRun = 0;
        int crossings = 0;
        int openedAt = -1;
        for (int i = 0; i + kBlock <= n && openedAt < 0; i += kBlock) {
            const bool open = sq.findCTCSS(tone67.data() + i, kBlock);
            for (int id : twin.findCTCSS_ID(tone67.data() + i, kBlock)) {
                matchingRun = id == 0 ? matchingRun + 1 : 0;
                ++crossings;
            }
            QVERIFY2(open == (matchingRun >= 20), qPrintable(QString("run %1").arg(matchingRun)));
            if (open)
                openedAt = i + kBlock;
        }
        QVERIFY(openedAt > 0);
        QVERIFY(std::fabs(twin.frequencyEstimate() - 67.0f) < 1.8f);

        auto tone100 = zvtest::complexTone(100.0 / kRate, n, 0.1);
        int missingRun = 0;
        int closedAt = -1;
        for (int i = 0; i + kBlock <= n && closedAt < 0; i += kBlock) {
            const bool open = sq.findCTCSS(tone100.data() + i, kBlock);
            for (int id : twin.findCTCSS_ID(tone100.data() + i, kBlock))
                missingRun = id == 0 ? 0 : missingRun + 1;
            QVERIFY2(open == (missingRun < 33), qPrintable(QString("run %1").arg(missingRun)));
            if (!open)
                closedAt = i;
        }
        QVERIFY(closedAt > 0);
    }

    void opensOnItsToneThroughTheWholePath_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<double>("toneHz");
        QTest::addColumn<bool>("opens");
        QTest::newRow("67.0 Hz") << 0 << 67.0 << true;
        QTest::newRow("100.0 Hz") << 12 << 100.0 << true;
        QTest::newRow("254.1 Hz") << 41 << 254.1 << true;
        QTest::newRow("another tone") << 5 << 67.0 << false;
        QTest::newRow("index above the table") << 42 << 67.0 << false;
        QTest::newRow("negative index") << -1 << 67.0 << false;
    }
    void opensOnItsToneThroughTheWholePath()
    {
        QFETCH(int, selected);
        QFETCH(double, toneHz);
        QFETCH(bool, opens);
        SqelchCTCSS sq;
        sq.setEnable(true);
        sq.setTone(selected);
        auto x = audio(blocksOf(3), { { toneHz, 0.1 }, { 1000, 0.3 } });
        const int opened = blocksUntilOpen(sq, x);
        QCOMPARE(opened >= 0, opens);
        const int tail = 8000;
        const double level = zvtest::realToneLevelDb(x.data() + x.size() - tail, tail, 1000 / kRate);
        if (opens)
            QVERIFY2(std::fabs(level - zvtest::toDb(0.3)) < 0.5, qPrintable(QString::number(level)));
        else
            QVERIFY2(level < zvtest::toDb(0.3) - 150, qPrintable(QString::number(level)));
    }

    void levelTestWhileTheToneSquelchIsOn()
    {
        SqelchCTCSS loud;
        SqelchCTCSS quiet;
        for (SqelchCTCSS* sq : { &loud, &quiet }) {
            sq->setEnable(true);
            sq->setTreshold(-40.0);
        }
        auto a = audio(blocksOf(2), { { 67.0, 0.1 }, { 1000, 0.3 } });
        auto b = a;
        blocksUntilOpen(loud, a, -30.0);
        blocksUntilOpen(quiet, b, -30.0);
        QVERIFY(loud.isOpen() && quiet.isOpen());
        auto c = audio(kBlock, { { 67.0, 0.1 }, { 1000, 0.3 } }, static_cast<int>(a.size()));
        auto d = c;
        loud.process(c.data(), kBlock, -30.0);
        // Level squelch switch off; 4 dB under the threshold still mutes.
        quiet.process(d.data(), kBlock, -44.0);
        for (int k = 0; k < kBlock; ++k)
            QVERIFY(std::fabs(d[k].re - 1e-8 * c[k].re) <= 1e-20 + 1e-12 * std::fabs(c[k].re));
    }

    void levelSquelchAlone_data()
    {
        QTest::addColumn<bool>("levelOn");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("gain");
        QTest::newRow("both off") << false << -100.0 << 1.0;
        QTest::newRow("level squelch, under") << true << -44.0 << 1e-8;
        QTest::newRow("level squelch, within the margin") << true << -42.0 << 1.0;
    }
    void levelSquelchAlone()
    {
        QFETCH(bool, levelOn);
        QFETCH(double, level);
        QFETCH(double, gain);
        SqelchCTCSS sq;
        sq.setEnableSql(levelOn);
        sq.setTreshold(-40.0);
        auto x = zvtest::randomBlock(kBlock, 3);
        const auto in = x;
        QVERIFY(sq.process(x.data(), kBlock, level));
        for (int k = 0; k < kBlock; ++k)
            QCOMPARE(x[k].re, in[k].re * gain);
    }

    void highPassRunsOnlyWhileTheToneSquelchIsOn()
    {
        SqelchCTCSS used;
        SqelchCTCSS fresh;
        auto noise = zvtest::randomBlock(2000, 4);
        for (int i = 0; i < 2000; i += kBlock)
            used.process(noise.data() + i, kBlock, 0.0);
        used.setEnable(true);
        fresh.setEnable(true);
        auto a = zvtest::randomBlock(kBlock, 5);
        auto b = a;
        used.process(a.data(), kBlock, 0.0);
        fresh.process(b.data(), kBlock, 0.0);
        QVERIFY(zvtest::bitIdentical(a, b));
    }

    void highPassRemovesTheTone()
    {
        SqelchCTCSS sq;
        sq.setEnable(true);
        auto x = audio(blocksOf(2), { { 67.0, 0.1 }, { 100.0, 0.3 }, { 1000, 0.3 } });
        blocksUntilOpen(sq, x);
        const int tail = 20000;
        const Cplx* y = x.data() + x.size() - tail;
        const double ref = zvtest::realToneLevelDb(y, tail, 1000 / kRate);
        const double at100 = zvtest::realToneLevelDb(y, tail, 100 / kRate) - ref;
        const double at67 = zvtest::realToneLevelDb(y, tail, 67 / kRate) - ref + zvtest::toDb(3.0);
        QVERIFY2(at100 <= -35.0, qPrintable(QString("%1 dB").arg(at100)));
        QVERIFY2(at67 <= -45.0, qPrintable(QString("%1 dB").arg(at67)));
    }

    void clearKeepsAnOpenSquelchOpen()
    {
        SqelchCTCSS sq;
        sq.setEnable(true);
        auto x = audio(blocksOf(2), { { 67.0, 0.1 } });
        QVERIFY(blocksUntilOpen(sq, x) >= 0);
        sq.clear();
        QVERIFY(sq.isOpen());
    }

    // Open, close and open again, each with exactly one change of state, through runs that
    // mix the selected tone (67.0 Hz) with another: while open, runs of other tones shorter
    // than the closing count, while closed, runs of the tone shorter than the opening count.
    // A twin lists the tone found at each crossing; the documented rule decides the state.
    void opensClosesAndReopensOnceThroughMixedRuns()
    {
        SqelchCTCSS sq;
        SqelchCTCSS twin;
        ToneSource tone;
        CountingRule rule;
        // (Hz, seconds): the selected tone, an excursion to 71.9 Hz that the estimate follows
        // for a run of about 25 other crossings, and 100 Hz to close.
        const std::vector<std::pair<double, double>> script {
            { 67.0, 1.5 },
            { 71.9, 0.25 }, { 67.0, 0.4 }, { 71.9, 0.25 }, { 67.0, 0.4 }, { 71.9, 0.25 }, { 67.0, 0.6 },
            { 100.0, 1.0 },
            { 67.0, 0.45 }, { 71.9, 0.12 }, { 67.0, 0.3 }, { 71.9, 0.12 }, { 67.0, 0.3 }, { 71.9, 0.12 },
            { 67.0, 1.5 },
        };
        int changes = 0;
        bool last = false;
        for (const auto& [hz, seconds] : script) {
            for (int b = 0; b < blocksOf(seconds) / kBlock; ++b) {
                auto x = tone.next(hz, kBlock);
                const bool open = sq.findCTCSS(x.data(), kBlock);
                rule.block(twin.findCTCSS_ID(x.data(), kBlock), kBlock);
                QVERIFY2(open == rule.open, qPrintable(QString("at %1 Hz: squelch %2, rule %3").arg(hz).arg(open).arg(rule.open)));
                changes += open != last ? 1 : 0;
                last = open;
            }
        }
        QCOMPARE(changes, 3);
        QCOMPARE(rule.changes, 3);
        QVERIFY(sq.isOpen());
        QVERIFY2(rule.summedPastTheLimitWhileOpen, "the script never summed the closing count while open");
        QVERIFY2(rule.summedPastTheLimitWhileClosed, "the script never summed the opening count while closed");
    }

    // The estimate against the tone generated here: it settles on the tone's frequency, and
    // crossings closer than rate / 260 (150 samples) to the last counted one are skipped, so a
    // tone above 260 Hz is read at a fraction of its frequency.
    void estimateOfAGeneratedTone_data()
    {
        QTest::addColumn<double>("toneHz");
        QTest::addColumn<double>("estimateHz");
        QTest::newRow("67.0") << 67.0 << 67.0;
        QTest::newRow("100.0") << 100.0 << 100.0;
        QTest::newRow("254.1, period 153.7 samples") << 254.1 << 254.1;
        QTest::newRow("270, period 144.7: every second") << 270.0 << 135.0;
        QTest::newRow("400: every second") << 400.0 << 200.0;
        QTest::newRow("600: every third") << 600.0 << 200.0;
    }
    void estimateOfAGeneratedTone()
    {
        QFETCH(double, toneHz);
        QFETCH(double, estimateHz);
        SqelchCTCSS sq;
        ToneSource tone;
        for (int b = 0; b < blocksOf(3.0) / kBlock; ++b) {
            auto x = tone.next(toneHz, kBlock);
            sq.findCTCSS_ID(x.data(), kBlock);
        }
        QVERIFY2(std::fabs(sq.frequencyEstimate() - estimateHz) < 0.3,
            qPrintable(QString("%1 Hz").arg(sq.frequencyEstimate())));
    }

    // After a step from 100 to 67 Hz each counted crossing moves the estimate a tenth of the
    // way to the new tone: e(k) = 67 + (e(1) - 67) 0.9^(k-1), the first crossing after the step
    // measuring a period that is part of either tone.
    void estimateStepsATenthPerCrossing()
    {
        SqelchCTCSS sq;
        ToneSource tone;
        for (int b = 0; b < blocksOf(2.0) / kBlock; ++b) {
            auto x = tone.next(100.0, kBlock);
            sq.findCTCSS_ID(x.data(), kBlock);
        }
        QVERIFY(std::fabs(sq.frequencyEstimate() - 100.0) < 0.3);
        // Blocks of 50: at most one crossing each (a period of 67 Hz is 583 samples).
        std::vector<double> estimates;
        while (estimates.size() < 30) {
            auto x = tone.next(67.0, 50);
            if (!sq.findCTCSS_ID(x.data(), 50).isEmpty())
                estimates.push_back(sq.frequencyEstimate());
        }
        const double first = estimates[0];
        QVERIFY2(first > 95.0 && first < 100.0, qPrintable(QString::number(first)));
        for (std::size_t k = 1; k < estimates.size(); ++k) {
            const double expected = 67.0 + (first - 67.0) * std::pow(0.9, static_cast<double>(k));
            QVERIFY2(std::fabs(estimates[k] - expected) < 0.2,
                qPrintable(QString("crossing %1: %2 Hz, %3 expected").arg(k + 1).arg(estimates[k]).arg(expected)));
        }
    }

    // The tone band-pass, measured with tones: its response around the selected tone follows
    // the documented design, +-2 Hz around the tone with 1500 taps, relative to the centre.
    void toneBandPassResponse_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("offsetHz");
        for (int index : { 0, 12, 41 })
            for (double offset : { -20.0, -2.0, 2.0, 20.0 })
                QTest::newRow(qPrintable(QString("tone %1, %2 Hz").arg(index).arg(offset))) << index << offset;
    }
    void toneBandPassResponse()
    {
        QFETCH(int, index);
        QFETCH(double, offsetHz);
        SqelchCTCSS sq;
        sq.setTone(index);
        orvxFastFir& bandPass = SqelchCTCSSTestAccess::bandPass(sq);
        const double centre = Tamrel::CTCSS[index];
        auto measure = [&](double hz) {
            bandPass.clear();
            auto x = zvtest::complexTone(hz / kRate, 12000);
            for (int i = 0; i < 12000; i += kBlock)
                bandPass.process(x.data() + i, kBlock);
            return zvtest::toneLevelDb(x.data() + 2000, 10000, hz / kRate);
        };
        const double measured = measure(centre + offsetHz) - measure(centre);
        const auto h = zvtest::fastFirTaps(zvtest::FirKind::BandPass, (centre - 2) / kRate, (centre + 2) / kRate, 1500);
        const double designed = zvtest::responseDb(h.data(), 1500, (centre + offsetHz) / kRate)
            - zvtest::responseDb(h.data(), 1500, centre / kRate);
        QVERIFY2(std::fabs(measured - designed) < 0.02, qPrintable(QString("%1 dB, %2 dB designed").arg(measured).arg(designed)));
    }

    void indexOfAFrequency()
    {
        SqelchCTCSS sq;
        QCOMPARE(sq.getIndexFreq(67.0f), 0);
        QCOMPARE(sq.getIndexFreq(101.7f), 12);
        QCOMPARE(sq.getIndexFreq(102.0f), 13);
        QCOMPARE(sq.getIndexFreq(260.0f), -1);
        QCOMPARE(sq.getIndexFreq(60.0f), -1);
    }
};

QTEST_GUILESS_MAIN(TestCtcssSquelch)
#include "test_dsp_ctcss_squelch.moc"
