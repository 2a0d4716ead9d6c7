// Fast-convolution FIR (FastFirWFM) at 500, 1537 and 7681 taps on 200-sample blocks, in ns
// per sample, beside liquid-dsp's fftfilt_crcf (its block is the smallest power of two it
// accepts, at least taps - 1) and a direct-form firfilt_crcf of the same length on
// 200-sample blocks. liquid's crcf filters take real taps: they get a real low-pass of the
// same length, which costs them the same. Then: the cost at 7681 taps over the cost at 1537
// (goal <= 3); the receiver's anti-alias filter (1500 taps on blocks of 1600 at 312500 Hz),
// plain and keeping every 8th output as the receiver runs it; the time install() holds a
// redesign's owner lock (best and worst of 100 installs of a new band, and of 100
// alternating tap counts); and the time prepare() takes before it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "Dsp/blocks/filters/orvxFastFir.h"
#include "bench/support/KernelBuild.h"
#include "vector/FpuGuard.h"

#ifdef ZV_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace
{

constexpr double kRate = 39062.5;
constexpr int kBlock = 200;

using Clock = std::chrono::steady_clock;

// A filter timed call by call: calls of samplesPerCall samples each.
struct Timed
{
    long calls;
    long samplesPerCall;
    std::function<void(long)> call;
    std::vector<double> times;
};

// ns per sample of each: every call timed on its own, in rounds that take the cases in
// turn (so that a change of the shared machine's load hits them alike), and the tenth
// percentile taken, so that the time slices other work takes drop out of the figures.
std::vector<double> nsPerSample(std::vector<Timed> cases)
{
    for (Timed& t : cases)
        for (long i = 0; i < t.calls; ++i)
            t.call(i); // warm-up
    for (int round = 0; round < 5; ++round) {
        for (Timed& t : cases) {
            for (long i = 0; i < t.calls; ++i) {
                const auto t0 = Clock::now();
                t.call(i);
                t.times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
            }
        }
    }
    std::vector<double> result;
    for (Timed& t : cases) {
        std::nth_element(t.times.begin(), t.times.begin() + static_cast<long>(t.times.size() / 10), t.times.end());
        result.push_back(t.times[t.times.size() / 10] / static_cast<double>(t.samplesPerCall));
    }
    return result;
}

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
    printKernelBuild();
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-1.0, 1.0);

    double oursAt1537 = 0.0;
    double oursAt7681 = 0.0;
    for (unsigned taps : { 500u, 1537u, 7681u }) {
        const long samples = 200L * 1000;
        std::vector<COMPLEX> ours(samples);
        for (auto& s : ours)
            s = { d(gen), d(gen) };

        FastFirWFM fir;
        fir.init(-5000 / kRate, 5000 / kRate, taps);
        std::vector<Timed> cases;
        cases.push_back({ samples / kBlock, kBlock, [&](long i) { fir.process(ours.data() + i * kBlock, kBlock); }, {} });

        double fftPeer = 0.0;
        double directPeer = 0.0;
#ifdef ZV_HAVE_LIQUID
        std::vector<float> h(taps);
        for (unsigned k = 0; k < taps; ++k) {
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
        while (block < taps - 1)
            block <<= 1;
        fftfilt_crcf ff = fftfilt_crcf_create(h.data(), taps, block);
        cases.push_back({ samples / block, block,
            [&](long i) { fftfilt_crcf_execute(ff, x.data() + i * block, y.data() + i * block); }, {} });
        firfilt_crcf direct = firfilt_crcf_create(h.data(), taps);
        const long directSamples = taps > 2000 ? 200L * 100 : 200L * 500;
        cases.push_back({ directSamples / kBlock, kBlock,
            [&](long i) { firfilt_crcf_execute_block(direct, x.data() + i * kBlock, kBlock, y.data() + i * kBlock); },
            {} });
        const auto ns = nsPerSample(std::move(cases));
        fftPeer = ns[1];
        directPeer = ns[2];
        fftfilt_crcf_destroy(ff);
        firfilt_crcf_destroy(direct);
#else
        const auto ns = nsPerSample(std::move(cases));
#endif
        const double oursNs = ns[0];
        printCase("fastfir_vs_fftfilt", taps, oursNs, "liquid_fftfilt_crcf", fftPeer);
        printCase("fastfir_vs_firfilt", taps, oursNs, "liquid_firfilt_crcf", directPeer);
        (taps == 1537 ? oursAt1537 : oursAt7681) = oursNs;
    }
    std::printf("case=fastfir_7681_over_1537 ours=%.3f unit=ratio goal=3\n", oursAt7681 / oursAt1537);

    // The receiver's anti-alias filter at 312500 Hz: 1600 inputs a pass, 1500 taps.
    {
        constexpr unsigned kLong = 1600;
        const long samples = kLong * 400L;
        std::vector<COMPLEX> x(samples);
        for (auto& v : x)
            v = { d(gen), d(gen) };
        const double edge = 0.5 * 0.96 / 8;
        for (unsigned factor : { 1u, 8u }) {
            FastFirWFM fir;
            fir.setSignalLength(kLong);
            fir.init(-edge, edge, 1500);
            fir.setDecimation(factor);
            const double ns = nsPerSample({ { samples / kLong, kLong, [&](long i) {
                                                 if (factor == 1)
                                                     fir.process(x.data() + i * kLong, kLong);
                                                 else
                                                     fir.processDecimated(x.data() + i * kLong, kLong);
                                             },
                                                 {} } })[0];
            std::printf("case=antialias_1500_block1600%s ours=%.2f unit=ns/input_sample fft=%u\n",
                factor == 1 ? "" : "_keep8", ns, fir.fftSize());
        }
    }

    // install() under a lock: what a redesign holds its owner's lock for, for a new band
    // (the same partitions: pointers only) and for a new tap count (another layout: the
    // waiting spectra go to the tail first).
    std::vector<double> prepareUs;
    for (bool newTaps : { false, true }) {
        FastFirWFM fir;
        fir.init(-5000 / kRate, 5000 / kRate, 7681);
        std::vector<COMPLEX> block(kBlock);
        double best = 1e300, worst = 0.0;
        for (int i = 0; i < 100; ++i) {
            for (int b = 0; b < 50; ++b) {
                for (auto& v : block)
                    v = { d(gen), d(gen) };
                fir.process(block.data(), kBlock);
            }
            const double hz = 3000 + 10 * (i % 7);
            const unsigned taps = newTaps && i % 2 == 0 ? 4001 : 7681;
            const auto p0 = Clock::now();
            auto design = fir.prepare(-hz / kRate, hz / kRate, taps);
            prepareUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - p0).count());
            const auto t0 = Clock::now();
            auto old = fir.install(std::move(design));
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            old.reset();
            best = std::min(best, us);
            worst = std::max(worst, us);
        }
        std::printf("case=install_lock_hold_%s ours=%.2f unit=us worst=%.2f\n",
            newTaps ? "7681_4001_taps" : "7681_band", best, worst);
    }
    // What the setter's thread spends on a design before it takes the lock.
    std::sort(prepareUs.begin(), prepareUs.end());
    std::printf("case=prepare_7681 ours=%.1f unit=us_median worst=%.1f\n", prepareUs[prepareUs.size() / 2],
        prepareUs.back());
    return 0;
}
