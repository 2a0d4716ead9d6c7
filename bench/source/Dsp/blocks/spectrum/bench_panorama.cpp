// Times PanSpectrumZavrin2::process() (the whole time it holds the job's lock, which the
// stream's receive worker waits on) beside a bare single-precision FFTW transform of the
// same size, each pass followed by one bare transform, so that both see the same load of
// this shared machine; the figures are the tenth percentiles of each (the worst pass is
// reported too, as the longest the lock is held).
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fftw3.h>
#include <random>
#include <vector>

#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "bench/support/KernelBuild.h"

namespace {
constexpr int kBlock = 200;

struct Bare
{
    explicit Bare(int n)
        : in(fftwf_alloc_complex(static_cast<size_t>(n)))
        , out(fftwf_alloc_complex(static_cast<size_t>(n)))
        , plan(fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE))
    {
        for (int i = 0; i < n; ++i) {
            in[i][0] = std::sin(0.01f * i);
            in[i][1] = std::cos(0.013f * i);
        }
    }
    ~Bare()
    {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    double micros()
    {
        QElapsedTimer t;
        t.start();
        fftwf_execute(plan);
        return t.nsecsElapsed() / 1000.0;
    }
    fftwf_complex* in;
    fftwf_complex* out;
    fftwf_plan plan;
};

double tenth(std::vector<double>& v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 10), v.end());
    return v[v.size() / 10];
}

struct Result
{
    double pass = 0.0;
    double bare = 0.0;
    double worst = 0.0;
};

Result panoramaMicros(tp::HostThreadPool& pool, int n, int kind, bool hideSlopes, int rounds)
{
    PanSpectrumZavrin2 job(0u, pool);
    job.init(n, Window::BlackmanHarris);
    job.setSendSpectrum(true);
    job.setAverSpectrType(kind);
    job.setHideSpectrumSlopes(hideSlopes);
    Bare bare(n);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<COMPLEX> block(kBlock);
    std::vector<double> passes, bares;
    Result r;
    for (int round = 0; round < rounds + 5; ++round) {
        for (int fed = 0; fed < n + kBlock; fed += kBlock) {
            for (auto& s : block)
                s = COMPLEX{noise(rng), noise(rng)};
            job.addBuffer(block.data(), kBlock);
        }
        QElapsedTimer t;
        t.start();
        job.process();
        const double us = t.nsecsElapsed() / 1000.0;
        const double bareUs = bare.micros();
        if (round >= 5) { // the first passes fill the averager's line store
            passes.push_back(us);
            bares.push_back(bareUs);
            r.worst = std::max(r.worst, us);
        }
    }
    r.pass = tenth(passes);
    r.bare = tenth(bares);
    return r;
}
} // namespace

int main()
{
    printKernelBuild();
    tp::ThreadPoolOptions options;
    options.threadCount = 1;
    tp::HostThreadPool pool(options);
    const char* kinds[] = {"linear", "rms", "exp"};
    for (int n : {4096, 16384}) {
        const int rounds = n == 4096 ? 400 : 150;
        for (int kind = 0; kind < 3; ++kind) {
            for (bool hide : {false, true}) {
                const Result r = panoramaMicros(pool, n, kind, hide, rounds);
                std::printf("case=pass_%d_%s_%s ours=%.1f unit=us peer_name=fftwf_%d peer=%.1f ratio=%.2f\n", n,
                            kinds[kind], hide ? "crop" : "full", r.pass, n, r.bare, r.pass / r.bare);
                std::printf("case=lock_hold_worst_%d_%s_%s ours=%.1f unit=us\n", n, kinds[kind],
                            hide ? "crop" : "full", r.worst);
            }
        }
    }
    return 0;
}
