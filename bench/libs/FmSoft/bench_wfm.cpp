// Wideband FM stereo decoder at the top stream rate: time per input sample and the share of
// one core that real time needs.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "FmSoft/FmDecode.h"

int main()
{
    const double rate = 312500;
    const std::size_t block = 1600;
    const int blocks = 2000; // about 10 s of signal

    // A stereo multiplex (1 kHz left, 400 Hz right, 10 % pilot) at 75 kHz deviation.
    std::vector<fmsoft::IQSampleVector> input(64, fmsoft::IQSampleVector(block));
    double phase = 0;
    long k = 0;
    for (auto& b : input)
        for (auto& s : b) {
            const double t = k++ / rate;
            const double L = std::sin(2 * M_PI * 1000 * t), R = std::sin(2 * M_PI * 400 * t);
            const double wp = 2 * M_PI * 19000 * t;
            const double m = 0.45 * (L + R) + 0.1 * std::sin(wp) + 0.45 * (L - R) * std::sin(2 * wp);
            phase += 2 * M_PI * 75000 * m / rate;
            s = fmsoft::IQSample(float(std::cos(phase)), float(std::sin(phase)));
        }

    FmDecoder dec(rate, 0, 39062.5, true, 50, 100000, 75000, 15000, 1);
    fmsoft::SampleVector out;
    for (int i = 0; i < 100; ++i) // warm-up, lets the pilot lock
        dec.process(input[i % input.size()], out);

    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i)
        dec.process(input[i % input.size()], out);
    const auto t1 = std::chrono::steady_clock::now();

    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    const double nsPerSample = ns / (double(blocks) * block);
    const double pctCore = nsPerSample * rate / 1e9 * 100.0;
    std::printf("case=wfm_stereo_312k ours=%.3f unit=pct_core ns_per_sample=%.2f stereo=%d\n", pctCore, nsPerSample,
                dec.stereoDetected() ? 1 : 0);
    return 0;
}
