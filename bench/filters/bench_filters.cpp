// Fast-convolution FIR (FastFirWFM) at 500, 1537 and 7681 taps on 200-sample blocks, in ns
// per sample, beside liquid-dsp's fftfilt_crcf (its block is the smallest power of two it
// accepts, at least taps - 1) and a direct-form firfilt_crcf of the same length on
// 200-sample blocks. liquid's crcf filters take real taps: they get a real low-pass of the
// same length, which costs them the same.
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "Dsp/orvxFastFir.h"
#include "vector/FpuGuard.h"

#ifdef ZV_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace
{

constexpr double kRate = 39062.5;
constexpr int kBlock = 200;

using Clock = std::chrono::steady_clock;

// The samples argument must equal what one call of run() works through, since the time is divided
// by it unchecked. The fastest of three timed passes counts, so an interrupted pass drops out.
template <typename Fn> double nsPerSample(long samples, Fn&& run)
{
    run(); // warm-up
    double best = 1e300;
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = Clock::now();
        run();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        best = std::min(best, ns / samples);
    }
    return best;
}

// A peer of zero means none was measured; the line then leaves out the ratio, which would divide
// by zero.
void printCase(const char* name, unsigned taps, double ours, const char* peerName, double peer)
{
    if (peer > 0)
        std::printf("case=%s_%u ours=%.2f unit=ns/sample peer_name=%s peer=%.2f ratio=%.3f\n", name, taps,
            ours, peerName, peer, ours / peer);
    else
        std::printf("case=%s_%u ours=%.2f unit=ns/sample\n", name, taps, ours);
}

} // namespace

int main()
{
    tqv::FlushDenormalsGuard ftz;
    // The fixed seed repeats the same input on each run of the program.
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-1.0, 1.0);

    for (unsigned taps : { 500u, 1537u, 7681u }) {
        // A multiple of kBlock, so the last block of the loop below ends exactly at the buffer's
        // end.
        const long samples = 200L * 2000;
        std::vector<COMPLEX> ours(samples);
        for (auto& s : ours)
            s = { d(gen), d(gen) };

        FastFirWFM fir;
        fir.init(-5000 / kRate, 5000 / kRate, taps);
        const double oursNs = nsPerSample(samples, [&] {
            for (long i = 0; i < samples; i += kBlock)
                fir.process(ours.data() + i, kBlock);
        });

        double fftPeer = 0.0;
        double directPeer = 0.0;
#ifdef ZV_HAVE_LIQUID
        std::vector<float> h(taps);
        for (unsigned k = 0; k < taps; ++k) {
            // Distance from the filter's middle. With 500 taps it falls on halves (k = 249 gives
            // -0.5); with 1537 it is 0 at k = 768, where the sinc needs its limit 2 * fc.
            const double n = k - (taps - 1) / 2.0;
            const double fc = 5000 / kRate;
            const double w = 0.42 - 0.5 * std::cos(2 * M_PI * k / (taps - 1))
                + 0.08 * std::cos(4 * M_PI * k / (taps - 1));
            h[k] = static_cast<float>((n == 0 ? 2 * fc : std::sin(2 * M_PI * fc * n) / (M_PI * n)) * w);
        }
        std::vector<std::complex<float>> x(samples);
        for (long i = 0; i < samples; ++i)
            x[i] = { static_cast<float>(ours[i].re), static_cast<float>(ours[i].im) };
        std::vector<std::complex<float>> y(samples);

        unsigned block = 1;
        // 500 taps give 512, 1537 give 2048 and 7681 give 8192.
        while (block < taps - 1)
            block <<= 1;
        fftfilt_crcf ff = fftfilt_crcf_create(h.data(), taps, block);
        // Whole blocks only, matching the loop's bound: at 2048 that is 195 blocks, 399360 of the
        // 400000 samples.
        const long fftSamples = samples / block * block;
        fftPeer = nsPerSample(fftSamples, [&] {
            for (long i = 0; i + block <= samples; i += block)
                fftfilt_crcf_execute(ff, x.data() + i, y.data() + i);
        });
        fftfilt_crcf_destroy(ff);

        firfilt_crcf direct = firfilt_crcf_create(h.data(), taps);
        // Direct-form work per sample grows with the taps, so the longest filter gets 20000
        // samples instead of 100000. Both counts stay within x and y.
        const long directSamples = taps > 2000 ? 200L * 100 : 200L * 500;
        directPeer = nsPerSample(directSamples, [&] {
            for (long i = 0; i < directSamples; i += kBlock)
                firfilt_crcf_execute_block(direct, x.data() + i, kBlock, y.data() + i);
        });
        firfilt_crcf_destroy(direct);
#endif
        // One measurement of ours serves both comparisons.
        printCase("fastfir_vs_fftfilt", taps, oursNs, "liquid_fftfilt_crcf", fftPeer);
        printCase("fastfir_vs_firfilt", taps, oursNs, "liquid_firfilt_crcf", directPeer);
    }
    return 0;
}
