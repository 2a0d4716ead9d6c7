// The CTCSS tone table and the NFM squelch: opening and closing by tone crossings, the
// level test, the tone high-pass.
#include <QtTest>
#include <cmath>
#include <vector>

#include "Dsp/CTCSS.h"
#include "Dsp/SqelchCTCSS.h"
#include "support/AudioMeasure.h"

using zvtest::Cplx;

namespace
{
constexpr double kRate = 39062.5;
constexpr int kBlock = 200;

// Whole blocks of about the given duration.
int blocksOf(double seconds)
{
    // The integer division drops the incomplete block: 2 s are 78125 samples, which become 390
    // blocks or 78000 samples. The result is thus a multiple of kBlock, as the loops over whole
    // blocks expect.
    return static_cast<int>(seconds * kRate) / kBlock * kBlock;
}

// Audio with the same real signal in both parts: a sum of (Hz, amplitude) tones.
std::vector<Cplx> audio(int n, std::initializer_list<std::pair<double, double>> tones, int start = 0)
{
    // start moves the time origin, so a later stretch can continue the phase of an earlier one
    // without a jump.
    std::vector<Cplx> x(static_cast<std::size_t>(n), Cplx { 0, 0 });
    for (int k = 0; k < n; ++k) {
        double v = 0;
        for (const auto& [hz, a] : tones)
            v += a * std::sin(2 * M_PI * hz / kRate * (k + start));
        x[k] = { v, v };
    }
    return x;
}

// Runs blocks of audio through the squelch; returns the first block index at which it is open
// (or -1).
int blocksUntilOpen(SqelchCTCSS& sq, std::vector<Cplx>& x, double level = 0.0)
{
    // Processing goes on after the opening, so the whole signal is filtered in place and the
    // caller can measure its end.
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
    // The tests below select tones by index, so these entries pin the positions they use: 0, 12
    // and 41.
    void toneTable()
    {
        QCOMPARE(static_cast<int>(sizeof Tamrel::CTCSS / sizeof Tamrel::CTCSS[0]), 42);
        QCOMPARE(Tamrel::CTCSS[0], 67.0f);
        QCOMPARE(Tamrel::CTCSS[12], 100.0f);
        QCOMPARE(Tamrel::CTCSS[41], 254.1f);
        // Strictly rising order also rules out duplicate tones.
        for (int i = 1; i < 42; ++i)
            QVERIFY(Tamrel::CTCSS[i] > Tamrel::CTCSS[i - 1]);
    }

    void opensAfterTwentyMatchingCrossingsAndClosesAfterThirtyThree()
    {
        // The detector is fed the band-passed tone directly; a twin fed the same blocks lists
        // the tone found at each crossing.
        SqelchCTCSS sq;
        // Both find functions advance the detector's state. Calling them on one object would feed
        // each block twice, hence the twin.
        SqelchCTCSS twin;
        sq.setTone(0);
        twin.setTone(0);
        // Nearly 6 s of 67 Hz are about 400 cycles, ample for a run of 20 crossings.
        const int n = blocksOf(6);
        auto tone67 = zvtest::complexTone(67.0 / kRate, n, 0.1);
        int matchingRun = 0;
        int crossings = 0;
        int openedAt = -1;
        for (int i = 0; i + kBlock <= n && openedAt < 0; i += kBlock) {
            const bool open = sq.findCTCSS(tone67.data() + i, kBlock);
            for (int id : twin.findCTCSS_ID(tone67.data() + i, kBlock)) {
                // A single crossing with another tone starts the count again: the run has to be
                // unbroken.
                matchingRun = id == 0 ? matchingRun + 1 : 0;
                ++crossings;
            }
            // Checked after each block, against the run as it stands at the block's end: 19 must
            // still read closed, 20 open.
            QVERIFY2(open == (matchingRun >= 20), qPrintable(QString("run %1").arg(matchingRun)));
            if (open)
                openedAt = i + kBlock;
        }
        QVERIFY(openedAt > 0);
        QVERIFY(std::fabs(twin.frequencyEstimate() - 67.0f) < 1.8f);

        // The same two detectors carry on, so this half begins with an open squelch and the
        // history of the 67 Hz tone.
        auto tone100 = zvtest::complexTone(100.0 / kRate, n, 0.1);
        int missingRun = 0;
        int closedAt = -1;
        for (int i = 0; i + kBlock <= n && closedAt < 0; i += kBlock) {
            const bool open = sq.findCTCSS(tone100.data() + i, kBlock);
            for (int id : twin.findCTCSS_ID(tone100.data() + i, kBlock))
                missingRun = id == 0 ? 0 : missingRun + 1;
            // Closing takes a longer run than opening: after 32 crossings without the tone it is
            // still open, at 33 it closes. A crossing that finds the tone sets the run back to 0.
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
        // The table's last index is 41, so 42 is the first one outside it. Such a selection must
        // leave the squelch closed rather than match some tone.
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
        // The 1000 Hz tone stands for the speech: its level at the end tells whether audio gets
        // through.
        auto x = audio(blocksOf(3), { { toneHz, 0.1 }, { 1000, 0.3 } });
        const int opened = blocksUntilOpen(sq, x);
        QCOMPARE(opened >= 0, opens);
        // About 0.2 s at the end of the 3 s, measured over the 1000 Hz tone, well away from the
        // start of the signal.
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
        // Both squelches get identical audio and levels until they are open, so their filters hold
        // the same state and the loud one can serve as the reference for the quiet one.
        auto a = audio(blocksOf(2), { { 67.0, 0.1 }, { 1000, 0.3 } });
        auto b = a;
        blocksUntilOpen(loud, a, -30.0);
        blocksUntilOpen(quiet, b, -30.0);
        QVERIFY(loud.isOpen() && quiet.isOpen());
        // Starting at a.size() continues the phase of the tones, so no jump at the boundary
        // disturbs the comparison.
        auto c = audio(kBlock, { { 67.0, 0.1 }, { 1000, 0.3 } }, static_cast<int>(a.size()));
        auto d = c;
        loud.process(c.data(), kBlock, -30.0);
        // Level squelch switch off; 4 dB under the threshold still mutes.
        quiet.process(d.data(), kBlock, -44.0);
        // The muted block must be the loud one's output scaled by 1e-8. The tolerance is 1e-4 of
        // that expected value, with a tiny floor for samples near zero.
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
        // With the threshold at -40, a level 2 dB under it still passes while 4 dB under it mutes,
        // so the margin lies between those two.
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
        // The return value is true in each of these cases, even when the level test mutes the
        // block, so it does not tell whether audio passed.
        QVERIFY(sq.process(x.data(), kBlock, level));
        for (int k = 0; k < kBlock; ++k)
            QCOMPARE(x[k].re, in[k].re * gain);
    }

    // One squelch sees ten blocks of noise while disabled, the other none. Identical output once
    // both are enabled means the idle high-pass gathered no history.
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
        // Levels are taken relative to the 1000 Hz tone, so a gain common to the whole signal
        // cancels.
        const double ref = zvtest::realToneLevelDb(y, tail, 1000 / kRate);
        const double at100 = zvtest::realToneLevelDb(y, tail, 100 / kRate) - ref;
        // The 67 Hz tone goes in at 0.1 against 0.3 for the reference, a ratio of 3. Adding
        // toDb(3.0), about 9.5 dB, makes an unfiltered tone read 0 dB; the 100 Hz tone has the
        // reference's amplitude and needs no such correction.
        const double at67 = zvtest::realToneLevelDb(y, tail, 67 / kRate) - ref + zvtest::toDb(3.0);
        QVERIFY2(at100 <= -35.0, qPrintable(QString("%1 dB").arg(at100)));
        QVERIFY2(at67 <= -45.0, qPrintable(QString("%1 dB").arg(at67)));
    }

    void clearKeepsAnOpenSquelchOpen()
    {
        SqelchCTCSS sq;
        sq.setEnable(true);
        auto x = audio(blocksOf(2), { { 67.0, 0.1 } });
        // Makes sure there is an open squelch to keep; without it the final check could not tell
        // keeping open from opening.
        QVERIFY(blocksUntilOpen(sq, x) >= 0);
        sq.clear();
        QVERIFY(sq.isOpen());
    }

    // A frequency between two entries goes to a neighbour, with the change from 12 to 13 falling
    // between 101.7 and 102.0 Hz. Values outside the table, such as 60 and 260 Hz, give -1 instead
    // of the nearest end.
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
