/*
 * Checks the block that spreads mono CW audio between the ears by frequency: tones below the pitch
 * go left, tones above it right, and tones far above it are suppressed. Most tests make a signal,
 * push it through a fresh block in pieces, and compare tone levels or samples of the result. The
 * block carries audio from one call to the next, so level measurements skip the start-up, and
 * separate tests cover which settings keep that carried audio and which discard it. Channel
 * swapping, long blocks and refused input are covered as well.
 */
#include <QtTest>

#include <cmath>
#include <vector>

#include "Dsp/receiver/SurrounfCW.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"

namespace
{
constexpr double kRate = 39062.5;
constexpr int kLength = 8000;
constexpr int kSettle = 1000; // past the filters' start-up

// Mono audio as the CW demodulator gives it: the same tone on both channels.
std::vector<COMPLEX> monoTone(double hz, int n = kLength)
{
    std::vector<COMPLEX> v(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // hz / kRate is in cycles per sample, so k turns it into phase; the tone starts at its
        // peak of 0.5.
        const double s = 0.5 * std::cos(2 * M_PI * hz / kRate * k);
        v[std::size_t(k)] = { s, s };
    }
    return v;
}

// Level of the tone on the left (re) and right (im) channel, after the start-up.
std::pair<double, double> sides(const std::vector<COMPLEX>& out, double hz)
{
    // The block must be longer than kSettle. With the usual 8000 samples, 7000 remain to be
    // measured.
    const COMPLEX* p = out.data() + kSettle;
    const int n = int(out.size()) - kSettle;
    return { zvtest::realToneLevelDb(p, n, hz / kRate), zvtest::realToneLevelDb(p, n, hz / kRate, true) };
}

// Takes the block by value because process works in place; the caller's signal stays available for
// comparison.
std::vector<COMPLEX> run(SurrounfCW& s, std::vector<COMPLEX> block, int piece)
{
    // The last piece may be short: 8000 samples in pieces of 2048 make three full calls and one of
    // 1856.
    for (int done = 0; done < int(block.size()); done += piece)
        s.process(block.data() + done, std::min(piece, int(block.size()) - done));
    return block;
}
} // namespace

class TestDspSurround : public QObject
{
    Q_OBJECT
private slots:
    // Other tests lean on these defaults: they enable a block and expect a pitch of 700 Hz without
    // setting it.
    void startValues()
    {
        SurrounfCW s;
        QVERIFY(!s.enable());
        QCOMPARE(s.sampleRate(), kRate);
        QCOMPARE(s.pitch(), 700.0);
        QCOMPARE(s.taps(), 140);
        QVERIFY(!s.swap());
        // Disabled, a block passes untouched.
        const auto in = monoTone(300);
        QVERIFY(zvtest::bitIdentical(run(s, in, 2048), in));
    }

    void sidesByFrequency_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<int>("side"); // -1 left, 1 right, 0 neither
        QTest::newRow("300 Hz, below the pitch") << 300.0 << -1;
        QTest::newRow("1100 Hz, above the pitch") << 1100.0 << 1;
        QTest::newRow("3000 Hz, beyond twice the pitch") << 3000.0 << 0;
    }
    void sidesByFrequency()
    {
        QFETCH(double, hz);
        QFETCH(int, side);
        const auto in = monoTone(hz);
        // The output is judged against the input's own level, so the limits below do not depend on
        // the chosen amplitude.
        const double inDb = zvtest::realToneLevelDb(in.data(), kLength, hz / kRate);
        for (const bool swap : { false, true }) {
            // A new object for each setting keeps audio carried over from the first run out of the
            // second.
            SurrounfCW s;
            s.setEnable(true);
            s.setSwap(swap);
            const auto [left, right] = sides(run(s, in, 2048), hz);
            // Swapping mirrors the expected side, and 0 stays 0: a tone that belongs to neither
            // side is suppressed either way.
            const double wanted = swap ? -side : side;
            const QString what = QString("%1 Hz swap %2: left %3 dB, right %4 dB, input %5 dB")
                                     .arg(hz)
                                     .arg(swap)
                                     .arg(left)
                                     .arg(right)
                                     .arg(inDb);
            // A tone must be more than 12 dB stronger on its own side and lose less than 5 dB
            // there. One beyond the band must fall more than 60 dB on both sides, so mere equality
            // of the two is not enough.
            if (wanted < 0)
                QVERIFY2(left > right + 12 && left > inDb - 5, qPrintable(what));
            else if (wanted > 0)
                QVERIFY2(right > left + 12 && right > inDb - 5, qPrintable(what));
            else
                QVERIFY2(left < inDb - 60 && right < inDb - 60, qPrintable(what));
        }
    }

    // The split follows the pitch and the tap count: a new pitch moves it, more taps sharpen
    // it, whichever of the two was set last.
    void splitFollowsPitchAndTaps_data()
    {
        QTest::addColumn<double>("pitch");
        // A filter resolves roughly the sample rate divided by its taps: about 279 Hz with 140
        // taps and 39 Hz with 1000. Tones only 70 Hz from the pitch therefore need the longer one.
        QTest::addColumn<int>("taps");
        QTest::addColumn<double>("hz");
        QTest::addColumn<int>("side"); // -1 left, 1 right
        // At 700 Hz these two would go the other way.
        QTest::newRow("pitch 500: 600 Hz right") << 500.0 << 1000 << 600.0 << 1;
        QTest::newRow("pitch 1000: 800 Hz left") << 1000.0 << 1000 << 800.0 << -1;
        // 140 taps put these two within 4 dB of the middle.
        QTest::newRow("1000 taps: 630 Hz left of 700") << 700.0 << 1000 << 630.0 << -1;
        QTest::newRow("1000 taps: 770 Hz right of 700") << 700.0 << 1000 << 770.0 << 1;
    }
    void splitFollowsPitchAndTaps()
    {
        QFETCH(double, pitch);
        QFETCH(int, taps);
        QFETCH(double, hz);
        QFETCH(int, side);
        const auto in = monoTone(hz);
        // Each setter has to redesign with the value the other one left; a setter that fell back
        // to a default would fail in one of the two orders.
        for (const bool pitchFirst : { true, false }) {
            SurrounfCW s;
            s.setEnable(true);
            if (pitchFirst)
                s.setPitch(pitch);
            s.setTaps(taps);
            if (!pitchFirst)
                s.setPitch(pitch);
            const auto [left, right] = sides(run(s, in, 2048), hz);
            // Positive when the tone leans to the expected side, so a single limit serves both
            // directions.
            const double toward = side < 0 ? left - right : right - left;
            QVERIFY2(toward > 20,
                qPrintable(QString("pitch %1 %2 %3 taps: left %4 dB, right %5 dB")
                               .arg(pitch)
                               .arg(pitchFirst ? "before" : "after")
                               .arg(taps)
                               .arg(left)
                               .arg(right)));
        }
    }

    void swapExchangesTheChannels()
    {
        SurrounfCW plain, swapped;
        plain.setEnable(true);
        swapped.setEnable(true);
        swapped.setSwap(true);
        // 3000 samples in pieces of 1000 also take the exchange across block boundaries, where
        // carried audio is added.
        const auto in = zvtest::randomBlock(3000, 4);
        const auto a = run(plain, in, 1000);
        const auto b = run(swapped, in, 1000);
        for (std::size_t i = 0; i < a.size(); ++i) {
            QCOMPARE(b[i].re, a[i].im);
            QCOMPARE(b[i].im, a[i].re);
        }
    }

    // A new pitch keeps the tail of the last block; a new rate starts from silence.
    void redesignKeepsOrClearsTheOverlap()
    {
        const auto tone = monoTone(500, 2000);
        const std::vector<COMPLEX> zeros(400, COMPLEX { 0, 0 });
        SurrounfCW keep, drop;
        // Both objects get the same history, so what they give for silence afterwards depends only
        // on the setter called in between.
        for (SurrounfCW* s : { &keep, &drop }) {
            s->setEnable(true);
            run(*s, tone, 2000);
        }
        // Both setters are given the value already in force (700 Hz and kRate). The pitch setter
        // must still keep the overlap, and the rate setter must still clear it.
        keep.setPitch(700);
        drop.setSampleRate(kRate);
        const auto tail = run(keep, zeros, 400);
        const auto silence = run(drop, zeros, 400);
        // The input is all zeros, so anything above 1e-3 can only come from the tone processed
        // earlier.
        QVERIFY(zvtest::maxAbsDiff(tail, zeros) > 1e-3);
        QVERIFY(zvtest::bitIdentical(silence, zeros));
        // Changing the taps must not reset the pitch.
        keep.setTaps(60);
        QCOMPARE(keep.taps(), 60);
        QCOMPARE(keep.pitch(), 700.0);
    }

    // Blocks longer than the work buffers give what the same audio gives in short blocks.
    void longBlocksAreTakenInPieces()
    {
        SurrounfCW whole, pieces;
        whole.setEnable(true);
        pieces.setEnable(true);
        const auto in = zvtest::randomBlock(10000, 6);
        const auto a = run(whole, in, 10000);
        const auto b = run(pieces, in, 200);
        // One call of 10000 is set against 50 calls of 200. The small tolerance allows for
        // rounding, since the pieces are cut at different places.
        QVERIFY2(zvtest::maxAbsDiff(a, b) < 1e-9, qPrintable(QString::number(zvtest::maxAbsDiff(a, b))));
        // Rules out agreement for the wrong reason: two blocks that left the audio untouched would
        // match too.
        QVERIFY(zvtest::maxAbsDiff(a, in) > 1e-2);
    }

    void badBlocksAreRefused()
    {
        SurrounfCW s;
        s.setEnable(true);
        auto block = monoTone(300, 10);
        const auto before = block;
        // Must exist before the bad calls, whose messages it collects: one for the null pointer
        // and one for the zero length.
        zvtest::MessageCapture capture;
        s.process(nullptr, 200);
        s.process(block.data(), 0);
        QCOMPARE(capture.count("Incorrect input parameters!"), 2);
        // The message names the function by its signature. Blanks are ignored because compilers
        // space such signatures differently.
        QVERIFY(capture.containsIgnoringBlanks("void SurrounfCW::process(COMPLEX *, int)"));
        QVERIFY(zvtest::bitIdentical(block, before));
    }

    void apfIsEmpty()
    {
        // An empty class has size 1 in C++, so adding a data member such as a double, or a virtual
        // function, would make this fail.
        Apf apf;
        Q_UNUSED(apf);
        QCOMPARE(sizeof(Apf), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestDspSurround)
#include "test_dsp_surround.moc"
