// The DSP hub's receive road at the top stream rate: two receivers at 312.5 kS/s, a frame
// every 640 us, the receivers on their own threads and the receive spectra (16 ms, 4096
// points) as jobs on the fake host's pool, as the stream's receive worker drives it; and its
// transmit road as the stream socket thread drives it.
//   bench_hub [seconds, default 60]              the processRx cases, then the processTx cases
//   bench_hub tx [blocks, default 100000]        the processTx cases only
//   zv_netns_run bench_hub [seconds, default 60] the stream channel with the real hub
//
// processRx cases: wall-clock and thread-CPU time per call after a 2 s warm-up, and the
// heap allocations of the calling thread (zvtest::AllocationCounter: operator new in plain
// builds). hub_rx_2x312k runs the hub as built; _nb_notch adds both blanker stages and
// eight active notches on each receiver; _spectra_off keeps the receive spectra from
// computing; _rate_change switches the stream rate between 312.5 and 156.25 kS/s through
// the options form twice a second, _taps_change the SSB taps box between 1537 and 7681 taps
// (the receivers listen in LSB), both on the GUI thread while the worker runs: their max is
// the longest processRx call a setting change causes. After each call of the first case the
// bench also takes each receive
// spectrum's lock as the road does and times the wait (_spectrum_lock): how long a block's
// addBuffer can be held up by a spectrum pass running on the pool.
//
// processTx cases: processTx on a thread of its own, blocks back to back, 10^5 blocks of the
// seeded speech-like audio (bench/support) as the transceiver's microphone after 2000 blocks
// of warm-up; wall-clock and thread-CPU time per block (max_cpu: the CPU time of the slowest
// block, far below max when the thread waited or was not running), the allocations of that
// thread per block, and tx_p50: the transmitter alone (process and the monitor read) on the same audio
// on the same thread right after. usb_1537 and usb_7681 turn every speech block on through
// the manager's slots; digu_vac reads a VAC that the thread fills before each block;
// nfm_ctcss adds the burst tone; tune and tone are the carrier and the test tone.
// hub_tx_usb_setters repeats usb_1537 while the GUI thread, at 100 Hz, moves the SSB taps box
// between 1537 and 7681 and the SSB high edge, calls manager slots, and changes receiver 0's
// taps and mode; tx_lock_wait_max is the longest the socket thread then waited for the
// transmitter's lock, taken after each block as the road takes it.
#include <QApplication>
#include <QSpinBox>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AmateurRegion.h"
#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/hub/IQNotchFilter.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/transmitter/orvxTransmitter.h"
#include "FunctionsZavrin2DX.h"
#include "Options/Options.h"
#include "bench/source/Control/driver/stream/StreamBench.h"
#include "bench/support/SpeechAudio.h"
#include "host/fake/FakeBridge.h"
#include "source/Dsp/transmitter/TransmitterProbe.h"
#include "support/AllocationCounter.h"
#include "support/QuietHost.h"
#include "support/RxScene.h"
#include "vector/FpuGuard.h"

// The hub names this struct as its friend: the bench reaches the blocks it switches on.
struct DspTestAccess {
    static void blankersAndNotches(DspZavrin2DX& h)
    {
        for (const auto& nb : h.noiseBlankers) {
            nb.get_for_write()->onNb1(true);
            nb.get_for_write()->onNb2(true);
        }
        for (std::size_t r = 0; r < h.notchBanks.size(); ++r) {
            auto bank = h.notchBanks[r].get_for_write();
            for (std::size_t i = 0; i < DspZavrin2DX::kNotches; ++i) {
                // Spread over the band either side of the centre, 100 Hz wide each.
                const double offset = (double(i) - 3.5) * 20000.0 + 1234.0;
                bank->setFrequency(i, bank->dds() + offset);
                bank->setWidth(i, 100.0);
                bank->setEnable(i, true);
            }
            bank->setActive(true);
        }
    }
    static void spectraSending(DspZavrin2DX& h, bool on)
    {
        for (const auto& s : h.rxSpectra)
            s.get_for_write()->setSendSpectrum(on);
    }
    // The wait for a receive spectrum's lock, in us.
    static double spectrumLockWait(DspZavrin2DX& h, std::size_t i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        auto locked = h.rxSpectra[i].get_for_write();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    // The wait for the transmitter's lock, in us.
    static double transmitterLockWait(DspZavrin2DX& h)
    {
        const auto t0 = std::chrono::steady_clock::now();
        auto locked = h.transmitter.get_for_write();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
};

namespace {
using Clock = std::chrono::steady_clock;
constexpr double kRate = 312500.0;
constexpr int kPacket = 200;
constexpr auto kFramePeriod = std::chrono::microseconds(640);
constexpr double kBoundUs = 50.0;
constexpr int kWarmUpMs = 2000;

std::unique_ptr<Options> optionsAt312k()
{
    auto options = std::make_unique<Options>(nullptr);
    options->ui.cbSampleRate->setCurrentIndex(3);
    return options;
}

std::shared_ptr<FunctionsZavrin2DX> capabilities()
{
    static AmateurRegion plan;
    auto f = std::make_shared<FunctionsZavrin2DX>();
    f->fill(plan);
    return f;
}

// One second of a band per receiver: an AM station, an SSB-like tone and noise.
std::vector<zvtest::Cplx> band(unsigned seed)
{
    zvtest::RxScene scene(kRate, seed);
    scene.add(zvtest::SceneSignal::am(3000.0 + 1000.0 * seed, -30.0, 700.0, 0.5));
    scene.add(zvtest::SceneSignal::tone(-1000.0, -40.0));
    scene.setNoiseDbfs(-60.0);
    return scene.generate(int(kRate));
}

enum class Variant { AsBuilt, BlankersAndNotches, SpectraOff, RateChanges, TapsChanges };

// Twice a second, on the GUI thread, until the worker is done: the setting change the
// variant makes. Returns the number of changes and the longest one, in ms.
// While a change runs, `changing` is set, so the worker can tell the calls that met one.
std::pair<int, double> changeSettings(
    Variant variant, Options& options, const std::atomic<bool>& done, std::atomic<int>& changing)
{
    int changes = 0;
    double longestMs = 0.0;
    bool other = true;
    auto next = Clock::now() + std::chrono::milliseconds(500);
    while (!done.load()) {
        if (Clock::now() < next) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        next += std::chrono::milliseconds(500);
        const auto t0 = Clock::now();
        changing.fetch_add(1);
        if (variant == Variant::RateChanges)
            options.ui.cbSampleRate->setCurrentIndex(other ? 2 : 3);
        else
            options.ui.sbDsp39kHzFilterTapsSSB->setValue(other ? 7681 : 1537);
        changing.fetch_add(1);
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        other = !other;
        ++changes;
    }
    return { changes, longestMs };
}

void runRx(const char* caseName, Variant variant, int seconds)
{
    fakehost::FakeBridge bridge;
    auto options = optionsAt312k();
    DspZavrin2DX hub(2, bridge.threadPool(), bridge.signalAnalyzer(), bridge, options.get(), capabilities());
    hub.Start(true);
    if (variant == Variant::BlankersAndNotches)
        DspTestAccess::blankersAndNotches(hub);
    if (variant == Variant::SpectraOff)
        DspTestAccess::spectraSending(hub, false);

    const std::vector<zvtest::Cplx> iq[2] = { band(1), band(2) };
    auto wall = std::make_unique<streamrun::Histogram>();
    auto cpu = std::make_unique<streamrun::Histogram>();
    auto lockWait = std::make_unique<streamrun::Histogram>();
    const bool timeLocks = variant == Variant::AsBuilt;
    double maxLockUs = 0.0;
    long long lockWaits = 0;
    long long calls = 0;
    long long allocations = 0;
    double maxUs = 0.0;
    std::atomic<bool> done { false };
    // Odd while the GUI thread is inside a change; a call that saw another value at its
    // end than at its start, or an odd one, met a change.
    std::atomic<int> changing { 0 };
    double maxDuringChangeUs = 0.0;
    long long callsDuringChange = 0;

    std::thread worker([&] {
        QVector<zvtest::Cplx> blocks[2] = { QVector<zvtest::Cplx>(kPacket), QVector<zvtest::Cplx>(kPacket) };
        QVector<zvtest::Cplx> audio(kPacket);
        std::size_t position = 0;
        const auto start = Clock::now();
        const auto measureFrom = start + std::chrono::milliseconds(kWarmUpMs);
        const auto end = measureFrom + std::chrono::seconds(seconds);
        auto next = start;
        for (;;) {
            const auto now = Clock::now();
            if (now >= end)
                break;
            for (int r = 0; r < 2; ++r)
                std::copy(iq[r].begin() + std::ptrdiff_t(position), iq[r].begin() + std::ptrdiff_t(position + kPacket),
                    blocks[r].begin());
            position = (position + kPacket) % (iq[0].size() - kPacket);
            long long allocated = 0;
            const double c0 = streamrun::threadCpuUs();
            const int changeBefore = changing.load();
            const auto t0 = Clock::now();
            {
                zvtest::AllocationCounter counter;
                hub.streamDsp()->processRx(blocks, audio, 2, 2);
                allocated = counter.count();
            }
            const auto t1 = Clock::now();
            const int changeAfter = changing.load();
            const double cpuUs = streamrun::threadCpuUs() - c0;
            if (t0 >= measureFrom) {
                const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
                streamrun::record(*wall, us);
                streamrun::record(*cpu, cpuUs);
                maxUs = std::max(maxUs, us);
                if (changeBefore != changeAfter || (changeBefore & 1) != 0) {
                    maxDuringChangeUs = std::max(maxDuringChangeUs, us);
                    ++callsDuringChange;
                }
                allocations += allocated;
                ++calls;
                for (std::size_t i = 0; timeLocks && i < 2; ++i) {
                    const double waited = DspTestAccess::spectrumLockWait(hub, i);
                    streamrun::record(*lockWait, waited);
                    maxLockUs = std::max(maxLockUs, waited);
                    ++lockWaits;
                }
            }
            next += kFramePeriod;
            std::this_thread::sleep_until(next);
        }
        done.store(true);
    });
    const bool changesSettings = variant == Variant::RateChanges || variant == Variant::TapsChanges;
    const std::pair<int, double> changes
        = changesSettings ? changeSettings(variant, *options, done, changing) : std::make_pair(0, 0.0);
    worker.join();
    hub.Start(false);

    const auto p = [&](const streamrun::Histogram& h, double q) { return streamrun::percentile(h, calls, q); };
    const double ours = p(*wall, 0.999);
    std::printf("case=%s ours=%.1f unit=us p50=%.1f p99=%.1f max=%.1f allocs_per_call=%.4f cpu_p50=%.1f "
                "cpu_p99=%.1f cpu_p99.9=%.1f calls=%lld bound=%.0f ratio=%.3f\n",
        caseName, ours, p(*wall, 0.5), p(*wall, 0.99), maxUs, calls ? double(allocations) / double(calls) : 0.0,
        p(*cpu, 0.5), p(*cpu, 0.99), p(*cpu, 0.999), calls, kBoundUs, ours / kBoundUs);
    if (changesSettings)
        std::printf("case=%s_changes count=%d longest_change_ms=%.1f calls_during=%lld max_during_us=%.1f\n",
            caseName, changes.first, changes.second, callsDuringChange, maxDuringChangeUs);
    if (timeLocks) {
        const auto w = [&](double q) { return streamrun::percentile(*lockWait, lockWaits, q); };
        std::printf("case=%s_spectrum_lock ours=%.1f unit=us p50=%.1f p99=%.1f max=%.1f waits=%lld\n", caseName,
            w(0.999), w(0.5), w(0.99), maxLockUs, lockWaits);
    }
    std::fflush(stdout);
}
constexpr int kTxBlock = 200;
constexpr int kTxWarmUp = 2000;
constexpr double kTxBoundUs = 100.0;

struct TxCase {
    const char* name;
    DeviceFunctionsAbstract::Mode mode;
    TxAudioInput aloneSource;
    // The hub's settings, through its own slots as the host and the form set them.
    std::function<void(DspZavrin2DX&, Ui_Options&)> hub;
    // The same settings on a transmitter alone.
    std::function<void(orvxTransmitter&)> alone;
    bool vac = false;
    bool setters = false;
};

// Every speech block on, through the manager's slots (as txtest::everySpeechBlockOn does to
// a transmitter directly).
void everySpeechBlockOn(DspZavrin2DX& h, Ui_Options&)
{
    h.onTxRotatorEnable(true);
    h.onTxRotatorTaps(20);
    h.setTxPreProcEnable(true);
    for (uint i = 0; i < orvxTransmitter::kShapingFilters; ++i)
        h.onTxFilterEnable(i, true);
    h.setTxNoiseGateEnable(true);
    h.setTxCompEnable(true);
    h.setTxCompType(1);
    h.setTxLimiterEnable(true);
    h.onTxEqualizerEnable(true);
    h.onTxEqualizerBandGain(8, 6);
    h.setTxClipperEnable(true);
}

// The box reaches the slot through one connection of its own.
void wire(QSpinBox* box, DspZavrin2DX& hub, const char* slot)
{
    QObject::disconnect(box, nullptr, &hub, nullptr);
    QObject::connect(box, SIGNAL(valueChanged(int)), &hub, slot);
}

void runTx(const TxCase& c, const std::vector<COMPLEX>& speech, int blocks)
{
    fakehost::FakeBridge bridge;
    zvtest::QuietAnalyzer analyzer;
    Options options(nullptr);
    DspZavrin2DX hub(2, bridge.threadPool(), analyzer, bridge, &options, capabilities());
    hub.Start(true);
    hub.setMonitorEnable(true);
    hub.setMonitorValue(50.0);
    hub.receiver(0).get_for_write()->setMode(c.mode);
    hub.setActiveTransmitter(0, true);
    Ui_Options& ui = options.ui;
    wire(ui.sbDspTxFilterTapsSSB, hub, SLOT(changedTxFilterTaps(int)));
    wire(ui.sbDspTxSsbFreqHigh, hub, SLOT(changedFilterTxSsb(int)));
    if (c.hub)
        c.hub(hub, ui);
    if (c.vac) {
        hub.receiver(0).get_for_write()->vacOpen();
        hub.setVacPtt(true);
    }
    hub.setRxTxMode(true, false);

    auto alone = tq::memory::make_safe_ptr<orvxTransmitter>();
    {
        auto t = alone.get_for_write();
        t->setMode(c.mode);
        if (c.alone)
            c.alone(*t);
    }
    auto vac = hub.receiver(0).get_for_write()->vacTxBuffer();
    auto wall = std::make_unique<streamrun::Histogram>();
    auto cpu = std::make_unique<streamrun::Histogram>();
    auto aloneWall = std::make_unique<streamrun::Histogram>();
    double maxUs = 0.0;
    double slowestCpuUs = 0.0;
    double lockWaitMax = 0.0;
    long long allocations = 0;
    std::atomic<bool> done { false };
    const std::size_t speechBlocks = speech.size() / kTxBlock;

    std::thread socket([&] {
        tqv::FlushDenormalsGuard flushToZero;
        std::vector<COMPLEX> in(kTxBlock);
        std::vector<COMPLEX> out(kTxBlock);
        const auto blockOf = [&](int b) { return speech.data() + std::size_t(b) % speechBlocks * kTxBlock; };
        for (int b = 0; b < kTxWarmUp + blocks; ++b) {
            std::copy(blockOf(b), blockOf(b) + kTxBlock, in.begin());
            if (c.vac)
                vac->write(in.data(), kTxBlock);
            long long allocated = 0;
            const double c0 = streamrun::threadCpuUs();
            const auto t0 = Clock::now();
            {
                zvtest::AllocationCounter counter;
                hub.streamDsp()->processTx(in, out);
                allocated = counter.count();
            }
            const auto t1 = Clock::now();
            const double cpuUs = streamrun::threadCpuUs() - c0;
            if (b < kTxWarmUp)
                continue;
            const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
            streamrun::record(*wall, us);
            streamrun::record(*cpu, cpuUs);
            if (us > maxUs) {
                maxUs = us;
                slowestCpuUs = cpuUs;
            }
            allocations += allocated;
            if (c.setters)
                lockWaitMax = std::max(lockWaitMax, DspTestAccess::transmitterLockWait(hub));
        }
        done = true;
        // The transmitter alone on the same audio, as the transmit chain benchmark times it.
        std::vector<COMPLEX> monitor;
        monitor.reserve(4096);
        for (int b = 0; b < kTxWarmUp + blocks; ++b) {
            std::copy(blockOf(b), blockOf(b) + kTxBlock, in.begin());
            const auto t0 = Clock::now();
            alone.get_for_write()->process(in, out, c.aloneSource);
            alone.get_for_write()->readSignalAfterModulator(monitor);
            if (b >= kTxWarmUp)
                streamrun::record(*aloneWall, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    });
    // The GUI thread: serves its events, and in the setters case changes settings at 100 Hz.
    int round = 0;
    auto next = Clock::now();
    while (!done) {
        QCoreApplication::processEvents();
        if (c.setters && Clock::now() >= next) {
            ui.sbDspTxFilterTapsSSB->setValue(round % 2 ? 1537 : 7681);
            ui.sbDspTxSsbFreqHigh->setValue(round % 4 < 2 ? 2700 : 2900);
            hub.setTxCompRatio(2.0 + round % 5);
            hub.onTxEqualizerBandGain(uint(round % 10), double(round % 7));
            hub.setTxLimiterRelease(uint(20 + round % 50));
            hub.receiver(0).get_for_write()->setBandFilterTaps(round % 2 ? 1537 : 7681);
            hub.setMode(0, 0, round % 2 ? DeviceFunctionsAbstract::USB : DeviceFunctionsAbstract::LSB, false);
            ++round;
            next += std::chrono::milliseconds(10);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    socket.join();
    hub.receiver(0).get_for_write()->vacClose();
    hub.Start(false);

    const auto p = [&](const streamrun::Histogram& h, double q) { return streamrun::percentile(h, blocks, q); };
    const double ours = p(*wall, 0.99);
    std::printf("case=hub_tx_%s ours=%.1f unit=us p50=%.1f p99.9=%.1f max=%.1f max_cpu=%.1f cpu_p99=%.1f "
                "allocs_per_block=%.4f tx_p50=%.1f",
        c.name, ours, p(*wall, 0.5), p(*wall, 0.999), maxUs, slowestCpuUs, p(*cpu, 0.99),
        double(allocations) / blocks, p(*aloneWall, 0.5));
    if (c.setters)
        std::printf(" tx_lock_wait_max=%.1f setter_rounds=%d", lockWaitMax, round);
    std::printf(" bound=%.0f ratio=%.3f\n", kTxBoundUs, ours / kTxBoundUs);
    std::fflush(stdout);
}

void runTxCases(int blocks)
{
    const auto speech = benchaudio::makeSpeech(2000 * kTxBlock);
    const auto usb = [](orvxTransmitter& t) { txtest::everySpeechBlockOn(t); };
    const auto usb7681 = [](orvxTransmitter& t) {
        txtest::everySpeechBlockOn(t);
        t.setFilterTapsSSB(7681);
    };
    const auto ctcss = [](orvxTransmitter& t) {
        t.setEnableCTCSS(true);
        t.setToneCTCSS(12);
        t.setBurstToneEnable(true);
    };
    // The tune carrier and the test tone bypass the transmitter's chain: their tx_p50 is the
    // plain USB chain's, for scale.
    const TxCase cases[] = {
        { "usb_1537", DeviceFunctionsAbstract::USB, TxAudioInput::RadioMic, everySpeechBlockOn, usb },
        { "usb_7681", DeviceFunctionsAbstract::USB, TxAudioInput::RadioMic,
            [](DspZavrin2DX& h, Ui_Options& ui) {
                everySpeechBlockOn(h, ui);
                ui.sbDspTxFilterTapsSSB->setValue(7681);
            },
            usb7681 },
        { "digu_vac", DeviceFunctionsAbstract::DIGU, TxAudioInput::Vac, nullptr, nullptr, true },
        { "nfm_ctcss", DeviceFunctionsAbstract::NFM, TxAudioInput::RadioMic,
            [](DspZavrin2DX& h, Ui_Options&) {
                h.setEnableTxCTCSS(0, true);
                h.setToneTxCTCSS(0, 12);
                h.setBurstToneEnable(0, true);
            },
            ctcss },
        { "tune", DeviceFunctionsAbstract::USB, TxAudioInput::RadioMic, [](DspZavrin2DX& h, Ui_Options&) { h.setTxToneMode(true); },
            nullptr },
        { "tone", DeviceFunctionsAbstract::USB, TxAudioInput::RadioMic, [](DspZavrin2DX& h, Ui_Options&) { h.setToneEnable(true); },
            nullptr },
        { "usb_setters", DeviceFunctionsAbstract::USB, TxAudioInput::RadioMic, everySpeechBlockOn, usb, false, true },
    };
    for (const TxCase& c : cases)
        runTx(c, speech, blocks);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    if (zvsim::SimControl::fromEnvironment()) {
        fakehost::FakeBridge bridge;
        auto options = optionsAt312k();
        DspZavrin2DX hub(2, bridge.threadPool(), bridge.signalAnalyzer(), bridge, options.get(), capabilities());
        hub.Start(true);
        const int result = streamrun::runStreamBench<zvtest::AllocationCounter>("bench_hub", "hub_stream_2x312k",
            hub.streamDsp(), seconds);
        hub.Start(false);
        return result;
    }
    if (argc > 1 && std::string(argv[1]) == "tx") {
        runTxCases(argc > 2 ? std::max(1000, std::atoi(argv[2])) : 100000);
        return 0;
    }
    runRx("hub_rx_2x312k", Variant::AsBuilt, seconds);
    runRx("hub_rx_2x312k_nb_notch", Variant::BlankersAndNotches, seconds);
    runRx("hub_rx_2x312k_spectra_off", Variant::SpectraOff, seconds);
    runRx("hub_rx_2x312k_rate_change", Variant::RateChanges, seconds);
    runRx("hub_rx_2x312k_taps_change", Variant::TapsChanges, seconds);
    runTxCases(100000);
    return 0;
}
