// The CTCSS detector after more samples without a falling crossing than a 32-bit count holds
// (2^31 samples, some 15 h of exact silence at 39062.5 Hz).
#include <QtTest>
#include <vector>

#include "Dsp/receiver/SqelchCTCSS.h"
#include "support/DspMeasure.h"

using zvtest::Cplx;

namespace
{
constexpr double kRate = 39062.5;
constexpr int kBlock = 200;

// Blocks of a 67 Hz tone until the squelch opens; the number of blocks, or -1 after 10 s.
int blocksToOpen(SqelchCTCSS& sq)
{
    const auto tone = zvtest::complexTone(67.0 / kRate, static_cast<int>(10 * kRate) / kBlock * kBlock, 0.1);
    for (int b = 0; b * kBlock < static_cast<int>(tone.size()); ++b) {
        auto x = std::vector<Cplx>(tone.begin() + b * kBlock, tone.begin() + (b + 1) * kBlock);
        if (sq.findCTCSS(x.data(), kBlock))
            return b + 1;
    }
    return -1;
}
} // namespace

class TestCtcssSilence : public QObject
{
    Q_OBJECT

private slots:
    // After 15 h of silence the tone that follows opens the squelch in as many blocks as
    // after 10 s of it.
    void longSilenceLeavesTheDetectorReady()
    {
        std::vector<Cplx> zeros(SqelchCTCSS::kCapacity, Cplx { 0, 0 });
        auto silence = [&](SqelchCTCSS& sq, long long samples) {
            for (long long done = 0; done < samples; done += SqelchCTCSS::kCapacity)
                sq.findCTCSS(zeros.data(), SqelchCTCSS::kCapacity);
            QVERIFY(!sq.isOpen());
        };
        SqelchCTCSS brief;
        silence(brief, static_cast<long long>(10 * kRate));
        const int usual = blocksToOpen(brief);
        QVERIFY(usual > 0);

        SqelchCTCSS sq;
        silence(sq, (1LL << 31) + 64LL * SqelchCTCSS::kCapacity);
        QCOMPARE(blocksToOpen(sq), usual);
    }
};

QTEST_GUILESS_MAIN(TestCtcssSilence)
#include "test_dsp_ctcss_silence.moc"
