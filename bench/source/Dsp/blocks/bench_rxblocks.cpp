// Times each receive audio block on 200-sample blocks: once on a noisy modulated signal,
// then on a stretch of exact zeros right after it, without flush-to-zero, so that filter
// memories decaying into denormals show as a zeros/signal ratio above 1 (goal <= 1.2).
// One line per case: plain case/ours/unit lines for the signal cases; for the zeros cases,
// without (NAME_zeros) and with flush-to-zero (NAME_zeros_ftz, as the receiver threads run),
// peer_name=NAME_signal peer=NS ratio=zeros/signal.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Dsp/blocks/demod/DemodSAM.h"
#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "Dsp/blocks/demod/orvxDemodCW.h"
#include "Dsp/blocks/demod/orvxDemodFM.h"
#include "Dsp/blocks/demod/orvxDemodNFM.h"
#include "Dsp/blocks/dynamics/TqCppDsp.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/receiver/SqelchCTCSS.h"
#include "vector/FpuGuard.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double kRate = 39062.5;
constexpr int kBlock = 200;
constexpr int kSignalBlocks = 400;

// Noisy IQ: an AM/FM-ish carrier slightly off centre, a tone and noise; good input for every
// block (audio blocks just see a busy signal).
std::vector<COMPLEX> makeSignal()
{
    std::mt19937 gen(42);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<COMPLEX> x(kSignalBlocks * kBlock);
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double ph = 2 * M_PI * 120.0 / kRate * k + 2.0 * std::sin(2 * M_PI * 800.0 / kRate * k);
        const double env = 0.5 * (1 + 0.5 * std::cos(2 * M_PI * 1000.0 / kRate * k));
        x[k] = { env * std::cos(ph) + noise(gen), env * std::sin(ph) + noise(gen) };
    }
    return x;
}

// ns per sample over the source, block by block: the median block of a few rounds, so that
// a block preempted by another process on a busy machine does not count.
double nsPerSample(const std::function<void(COMPLEX*, int)>& run, const std::vector<COMPLEX>& source)
{
    std::vector<COMPLEX> work(kBlock);
    std::vector<double> times;
    times.reserve(5 * source.size() / kBlock);
    for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i + kBlock <= source.size(); i += kBlock) {
            std::copy(source.begin() + i, source.begin() + i + kBlock, work.begin());
            const auto t0 = Clock::now();
            run(work.data(), kBlock);
            times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
            asm volatile("" : : "r"(work.data()) : "memory");
        }
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2] / kBlock;
}

// The block on signal first, then on the zeros straight after the signal (fresh object, so
// the zeros meet memories that have just seen signal).
void benchBlock(const std::string& name, const std::function<std::function<void(COMPLEX*, int)>()>& make,
    const std::vector<COMPLEX>& signal, const std::vector<COMPLEX>& zeros)
{
    const double onSignal = nsPerSample(make(), signal);
    std::printf("case=%s ours=%.3f unit=ns/sample\n", name.c_str(), onSignal);
    auto run = make();
    std::vector<COMPLEX> work(signal);
    for (std::size_t i = 0; i + kBlock <= work.size(); i += kBlock)
        run(work.data() + i, kBlock);
    // Long enough for every memory to decay well into the denormal range.
    std::vector<COMPLEX> scratch(kBlock);
    for (int i = 0; i < 2000; ++i) {
        std::fill(scratch.begin(), scratch.end(), COMPLEX { 0, 0 });
        run(scratch.data(), kBlock);
    }
    const double onZeros = nsPerSample(run, zeros);
    std::printf("case=%s_zeros ours=%.3f unit=ns/sample peer_name=%s_signal peer=%.3f ratio=%.3f\n", name.c_str(),
        onZeros, name.c_str(), onSignal, onZeros / onSignal);
    // As the receiver threads run them: denormals flushed.
    tqv::FlushDenormalsGuard flush;
    const double onZerosFlushed = nsPerSample(run, zeros);
    std::printf("case=%s_zeros_ftz ours=%.3f unit=ns/sample peer_name=%s_signal peer=%.3f ratio=%.3f\n", name.c_str(),
        onZerosFlushed, name.c_str(), onSignal, onZerosFlushed / onSignal);
}

template <typename Block, typename Setup, typename Call>
std::function<std::function<void(COMPLEX*, int)>()> factory(Setup setup, Call call)
{
    return [setup, call]() {
        auto block = std::make_shared<Block>();
        setup(*block);
        return std::function<void(COMPLEX*, int)>([block, call](COMPLEX* x, int n) { call(*block, x, n); });
    };
}
} // namespace

int main()
{
    const auto signal = makeSignal();
    const std::vector<COMPLEX> zeros(signal.size(), COMPLEX { 0, 0 });
    auto none = [](auto&) {};

    benchBlock("am", factory<orvxDemodAM>(none, [](orvxDemodAM& b, COMPLEX* x, int n) { b.process(x, n); }), signal,
        zeros);
    benchBlock("sam",
        factory<DemodSAM>([](DemodSAM& b) { b.init(kRate); }, [](DemodSAM& b, COMPLEX* x, int n) { b.process(x, n); }),
        signal, zeros);
    benchBlock("cw",
        factory<orvxDemodCW>([](orvxDemodCW& b) { b.setToneFreq(600 / kRate); },
            [](orvxDemodCW& b, COMPLEX* x, int n) { b.process(x, n); }),
        signal, zeros);
    benchBlock("nfm", factory<orvxDemodNFM>(none, [](orvxDemodNFM& b, COMPLEX* x, int n) { b.process(x, n); }), signal,
        zeros);
    benchBlock("fm16", factory<orvxDemodFM>(none, [](orvxDemodFM& b, COMPLEX* x, int n) { b.process(x, n); }), signal,
        zeros);
    for (int taps : { 65, 98, 257 }) {
        auto lms = [taps](auto& b) {
            b.setTaps(taps);
            b.setDelay(64);
            b.setRate(0.0007);
            b.setLeak(1e-5);
            b.setEnable(true);
        };
        benchBlock("nr_" + std::to_string(taps), factory<Nr>(lms, [](Nr& b, COMPLEX* x, int n) { b.process(x, n); }),
            signal, zeros);
        benchBlock("anf_" + std::to_string(taps),
            factory<Anf>(lms, [](Anf& b, COMPLEX* x, int n) { b.process(x, n); }), signal, zeros);
    }
    benchBlock("nr2", factory<Nr2>([](Nr2& b) { b.setEnable(true); }, [](Nr2& b, COMPLEX* x, int n) { b.process(x, n); }),
        signal, zeros);
    benchBlock("noise_blanker",
        factory<NoiseBlanker>([](NoiseBlanker& b) { b.init(true, true, 2.65, 2.48); },
            [](NoiseBlanker& b, COMPLEX* x, int n) { b.process(x, n); }),
        signal, zeros);
    benchBlock("agc",
        factory<Tamrel::CppDsp::Tq_Agc<double>>(
            [](auto& b) {
                b.setRate(kRate);
                b.setMinGain(-20);
                b.setMaxGain(60);
            },
            [](auto& b, COMPLEX* x, int n) { b.process(x, static_cast<unsigned>(n)); }),
        signal, zeros);
    benchBlock("binaural",
        factory<Tamrel::CppDsp::Tq_Binaural<double>>(
            [](auto& b) {
                b.setup(kRate, 16);
                b.enable = true;
            },
            [](auto& b, COMPLEX* x, int n) { b.process(x, static_cast<unsigned long>(n)); }),
        signal, zeros);
    benchBlock("ctcss_squelch",
        factory<SqelchCTCSS>([](SqelchCTCSS& b) { b.setEnable(true); },
            [](SqelchCTCSS& b, COMPLEX* x, int n) { b.process(x, n, 0.0); }),
        signal, zeros);
    return 0;
}
