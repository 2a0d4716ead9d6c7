// Times one transmit block (process, then the monitor read the hub does) on a thread of its
// own, with flush-to-zero as the socket thread runs: 10^5 blocks of speech-like audio, then
// a stretch of exact zeros. One line per case with the p99, p50 and largest block time in
// microseconds against the 100 us bound, and the allocations per block after the first; a
// second line per case compares the silent stretch with the signal (goal ratio <= 1.2).
// usb_setters repeats usb_1537 while another thread redesigns the sideband modulators at
// 100 Hz through the same safe pointer. With --stages it first prints the median cost of
// each block of the usb_1537 chain on its own (stage=NAME us_p50_per_block=...), to show
// where a block's time goes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Dsp/transmitter/orvxTransmitter.h"
#include "bench/support/SpeechAudio.h"
#include "source/Dsp/transmitter/TransmitterProbe.h"
#include "support/AllocationCounter.h"
#include "thread/tq_thread_safe_ptr.h"
#include "vector/FpuGuard.h"

namespace
{
using Clock = std::chrono::steady_clock;
using TxPtr = tq::memory::safe_ptr<orvxTransmitter, std::recursive_mutex>;
constexpr double kRate = orvxTransmitter::kSampleRate;
constexpr unsigned kBlock = 200;
constexpr unsigned kSignalBlocks = 100000;
constexpr unsigned kSilentBlocks = 20000;
constexpr double kBoundUs = 100.0;
constexpr double kPeriodUs = 5120.0;

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
};

Stats statsOf(std::vector<double> us)
{
    Stats s;
    auto at = [&](double q) {
        const std::size_t k = std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()));
        std::nth_element(us.begin(), us.begin() + k, us.end());
        return us[k];
    };
    s.p50 = at(0.5);
    s.p99 = at(0.99);
    s.max = *std::max_element(us.begin(), us.end());
    return s;
}

struct Result {
    Stats signal;
    Stats silence;
    double allocsPerBlock = 0;
};

Result runCase(const TxPtr& tx, TxAudioInput source, const std::vector<COMPLEX>& speech)
{
    Result r;
    std::thread worker([&] {
        tqv::FlushDenormalsGuard flush;
        std::vector<COMPLEX> in(kBlock), out(kBlock), monitor;
        monitor.reserve(4096);
        const std::size_t speechBlocks = speech.size() / kBlock;
        auto block = [&](const COMPLEX* from) {
            std::copy(from, from + kBlock, in.begin());
            const auto t0 = Clock::now();
            tx.get_for_write()->process(in, out, source);
            tx.get_for_write()->readSignalAfterModulator(monitor);
            return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        };
        block(speech.data());
        std::vector<double> times;
        times.reserve(kSignalBlocks);
        long allocations = 0;
        {
            zvtest::AllocationCounter counter;
            for (unsigned b = 1; b < kSignalBlocks; ++b)
                times.push_back(block(speech.data() + (b % speechBlocks) * kBlock));
            allocations = counter.count();
        }
        r.signal = statsOf(times);
        r.allocsPerBlock = static_cast<double>(allocations) / (kSignalBlocks - 1);
        const std::vector<COMPLEX> zeros(kBlock, COMPLEX { 0, 0 });
        times.clear();
        for (unsigned b = 0; b < kSilentBlocks; ++b)
            times.push_back(block(zeros.data()));
        r.silence = statsOf(times);
    });
    worker.join();
    return r;
}

void print(const std::string& name, const Result& r)
{
    std::printf("case=txchain_%s ours=%.2f unit=us_p99_per_block p50=%.2f max=%.2f bound=%.0f ratio=%.3f "
                "period_us=%.0f allocs_per_block=%.4g\n",
        name.c_str(), r.signal.p99, r.signal.p50, r.signal.max, kBoundUs, r.signal.p99 / kBoundUs, kPeriodUs,
        r.allocsPerBlock);
    std::printf(
        "case=txchain_%s_silence ours=%.2f unit=us_p99_per_block p50=%.2f max=%.2f peer_name=txchain_%s "
        "peer=%.2f ratio=%.3f\n",
        name.c_str(), r.silence.p99, r.silence.p50, r.silence.max, name.c_str(), r.signal.p99,
        r.silence.p99 / r.signal.p99);
    std::fflush(stdout);
}

void usbWithEverySpeechBlock(orvxTransmitter& t)
{
    t.setMode(DeviceFunctionsAbstract::USB);
    txtest::everySpeechBlockOn(t);
}

// Each block of the usb_1537 chain alone, on the same speech, median of its block times.
void printStages(const std::vector<COMPLEX>& speech)
{
    orvxTransmitter t;
    usbWithEverySpeechBlock(t);
    orvxTransmitterProbe p { t };
    tqv::FlushDenormalsGuard flush;
    auto stage = [&](const char* name, const std::function<void(COMPLEX*)>& run) {
        std::vector<COMPLEX> x(kBlock);
        std::vector<double> times;
        const std::size_t blocks = speech.size() / kBlock;
        for (std::size_t b = 0; b < blocks; ++b) {
            std::copy(speech.begin() + b * kBlock, speech.begin() + (b + 1) * kBlock, x.begin());
            const auto t0 = Clock::now();
            run(x.data());
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        std::printf("stage=%s us_p50_per_block=%.2f\n", name, statsOf(times).p50);
    };
    stage("rotator_20", [&](COMPLEX* x) { p.rotator().process(x, kBlock); });
    stage("processor", [&](COMPLEX* x) { p.processor().process(x, kBlock); });
    stage("shaping_5", [&](COMPLEX* x) {
        for (unsigned i = 0; i < orvxTransmitter::kShapingFilters; ++i)
            p.shaping(i).process(x, kBlock);
    });
    stage("gate", [&](COMPLEX* x) { p.gate().process(x, kBlock); });
    stage("compressor", [&](COMPLEX* x) { p.compressor().process(x, kBlock); });
    stage("limiter", [&](COMPLEX* x) { p.limiter().process(x, kBlock); });
    stage("equalizer", [&](COMPLEX* x) { p.equalizer().process(x, kBlock); });
    stage("speech_agc", [&](COMPLEX* x) { p.speechAgc().process(x, kBlock); });
    stage("band_limit_500", [&](COMPLEX* x) { p.bandLimit().process(x, kBlock); });
    stage("cessb", [&](COMPLEX* x) { p.cessb().process(x, kBlock); });
    stage("monitor_lowpass", [&](COMPLEX* x) { p.monitorLowPass().process(x, kBlock); });
    stage("usb_1537", [&](COMPLEX* x) { p.usb().process(x, kBlock); });
    stage("output_agc", [&](COMPLEX* x) { p.outputAgc().process(x, kBlock); });
    std::fflush(stdout);
}

struct Case {
    const char* name;
    TxAudioInput source;
    std::function<void(orvxTransmitter&)> setup;
};
} // namespace

int main(int argc, char** argv)
{
    const auto speech = benchaudio::makeSpeech(2000 * kBlock);
    if (argc > 1 && std::string(argv[1]) == "--stages")
        printStages(speech);
    const Case cases[] = {
        { "usb_1537", TxAudioInput::RadioMic, usbWithEverySpeechBlock },
        { "usb_7681", TxAudioInput::RadioMic,
            [](orvxTransmitter& t) {
                usbWithEverySpeechBlock(t);
                t.setFilterTapsSSB(7681);
            } },
        { "nfm_ctcss", TxAudioInput::RadioMic,
            [](orvxTransmitter& t) {
                t.setMode(DeviceFunctionsAbstract::NFM);
                t.setEnableCTCSS(true);
                t.setToneCTCSS(12);
            } },
        { "digu_vac", TxAudioInput::Vac,
            [](orvxTransmitter& t) { t.setMode(DeviceFunctionsAbstract::DIGU); } },
    };
    for (const Case& c : cases) {
        auto tx = tq::memory::make_safe_ptr<orvxTransmitter>();
        c.setup(*tx.get_for_write());
        print(c.name, runCase(tx, c.source, speech));
    }

    // The GUI thread redesigning the modulators while blocks run.
    auto tx = tq::memory::make_safe_ptr<orvxTransmitter>();
    usbWithEverySpeechBlock(*tx.get_for_write());
    std::atomic<bool> stop { false };
    std::thread gui([&] {
        for (int i = 0; !stop; ++i) {
            tx.get_for_write()->setFilterTapsSSB(i % 2 ? 1537 : 7681);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const Result r = runCase(tx, TxAudioInput::RadioMic, speech);
    stop = true;
    gui.join();
    print("usb_setters", r);
    return 0;
}
