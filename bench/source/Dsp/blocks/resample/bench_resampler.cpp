// Rate conversion of stereo audio (complex samples) in ns per output sample, beside
// liquid-dsp's rational resampler (same L/M, same taps per phase) and its multi-stage
// resampler at a comparable stop-band, on the same input in the same run.
#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include <liquid/liquid.h>

#include "Dsp/blocks/resample/orvxResampler.h"
#include "vector/FpuGuard.h"

namespace
{
constexpr int kInputSamples = 1 << 20;
constexpr int kChunk = 512; // what the resampler thread hands over per call

using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    double in, out;
    unsigned m; // liquid filter semi-length: taps per phase / 2, as ours
    float stopband; // dB, near what our windowed design reaches for that length
};

double nsPer(Clock::time_point t0, Clock::time_point t1, long outputs)
{
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(outputs);
}

double runOurs(const Case& c, const std::vector<COMPLEX>& x)
{
    orvxResampler r;
    r.init(c.in, c.out);
    std::vector<COMPLEX> y(4096);
    long outputs = 0;
    const auto t0 = Clock::now();
    for (int pos = 0; pos + kChunk <= int(x.size()); pos += kChunk) {
        int k = 0;
        r.process(const_cast<COMPLEX*>(x.data() + pos), y.data(), kChunk, k);
        outputs += k;
    }
    return nsPer(t0, Clock::now(), outputs);
}

double runRational(const Case& c, const std::vector<std::complex<float>>& x, unsigned L, unsigned M)
{
    rresamp_crcf q = rresamp_crcf_create_kaiser(L, M, c.m, 0.49f, c.stopband);
    std::vector<std::complex<float>> y(L);
    long outputs = 0;
    const auto t0 = Clock::now();
    for (std::size_t pos = 0; pos + M <= x.size(); pos += M) {
        rresamp_crcf_execute(q, const_cast<std::complex<float>*>(x.data() + pos), y.data());
        outputs += L;
    }
    const double ns = nsPer(t0, Clock::now(), outputs);
    rresamp_crcf_destroy(q);
    return ns;
}

double runMultiStage(const Case& c, const std::vector<std::complex<float>>& x)
{
    msresamp_crcf q = msresamp_crcf_create(float(c.out / c.in), c.stopband);
    std::vector<std::complex<float>> y(4 * kChunk * 8);
    long outputs = 0;
    const auto t0 = Clock::now();
    for (std::size_t pos = 0; pos + kChunk <= x.size(); pos += kChunk) {
        unsigned k = 0;
        msresamp_crcf_execute(q, const_cast<std::complex<float>*>(x.data() + pos), kChunk, y.data(), &k);
        outputs += k;
    }
    const double ns = nsPer(t0, Clock::now(), outputs);
    msresamp_crcf_destroy(q);
    return ns;
}
} // namespace

int main()
{
    tqv::FlushDenormalsGuard flushToZero;
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<COMPLEX> x(kInputSamples);
    std::vector<std::complex<float>> xf(kInputSamples);
    for (int i = 0; i < kInputSamples; ++i) {
        x[i] = { u(rng), u(rng) };
        xf[i] = { float(x[i].re), float(x[i].im) };
    }

    const Case cases[] = {
        { "up_39062.5_48000", 39062.5, 48000, 32, 96 },
        { "down_48000_39062.5", 48000, 39062.5, 4, 60 },
        { "up_39062.5_44100", 39062.5, 44100, 32, 96 },
    };
    for (const Case& c : cases) {
        int L = 0, M = 0;
        orvxResampler::gdc(c.in, c.out, L, M);
        // The best of three runs: the machine is shared.
        double ours = 1e30, rational = 1e30, multi = 1e30;
        for (int run = 0; run < 3; ++run) {
            ours = std::min(ours, runOurs(c, x));
            rational = std::min(rational, runRational(c, xf, unsigned(L), unsigned(M)));
            multi = std::min(multi, runMultiStage(c, xf));
        }
        std::printf("case=%s ours=%.2f unit=ns_per_output peer_name=rresamp_crcf peer=%.2f ratio=%.3f\n",
            c.name, ours, rational, ours / rational);
        std::printf("case=%s ours=%.2f unit=ns_per_output peer_name=msresamp_crcf peer=%.2f ratio=%.3f\n",
            c.name, ours, multi, ours / multi);
    }
    return 0;
}
