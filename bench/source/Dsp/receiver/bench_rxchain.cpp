// One receiver's whole receive chain at 312500 Hz beside a liquid-dsp chain doing the same
// job, on the same seeded scene: an AM station 3 kHz above the centre (carrier -20 dBFS,
// 50 % by 700 Hz), a carrier at +15 kHz 14 dB stronger and white noise at -50 dBFS; 20 s in
// 200-sample packets, then 2 s of exact zeros.
//
// Ours is one receiver (orvxReceiverZavrin2) as the hub builds it (setSampleRate(312500),
// setBandFilterTaps(1537), and the station tuned with setDownConvert): AM, the band filter at
// its +-5000 Hz, the AM demodulator's audio low-pass at its own 3000 Hz (no setBandFilter
// call has moved it to the band's edge), AGC at its defaults, both channels processed (B at offset 0, not
// heard), its passes run on the bench thread through the synchronous hand-over; channel A is then converted
// to 48000 Hz as the hub's sound-card resampler does. "heavy" adds 7681 band-filter taps, NR and ANF at 257
// taps and the noise blanker over each packet. When a goal is missed, the same chain rebuilt from its blocks
// with a clock between the stages gives the split per stage.
//
// "default" is one receiver as the hub leaves it after its construction and the host's first settings, the
// way the whole plug-in runs it in bench/e2e: LSB with the band filter at -3000..-60 Hz and 1537 taps, AGC
// on, noise reduction and notch off, per-channel gains on (multi-RX), no audio server, VAC or line-out;
// timed alone, without the hub's blanker and sound-card conversion, so that it is what one receiver
// thread spends per pass (pass_us) and per second (ours, share of a core); cpu_pct_core and cpu_pass_us
// count the bench thread's processor time instead, as the kernel counts a receiver thread's, so that
// a busy machine's other work does not enter them.
//
// Timing skips construction and the first second and takes the median of five trials,
// ours and the peer alternating. SINAD comes from a least-squares fit of the 700 Hz tone
// plus DC over the last half of each chain's 48000 Hz output of the signal. Allocations are
// counted on the bench thread (operator new in plain builds, malloc too under the address
// sanitizer) from the first timed packet on.
//
// Environment: ZV_RXCHAIN_SPLIT=1 prints the split even when the goals are met;
// ZV_RXCHAIN_OURS=blocks or blocks_decimating times the rebuilt chain in the receiver's place.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include <liquid/liquid.h>

#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "Dsp/blocks/dynamics/TqCppDsp.h"
#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/blocks/resample/orvxResampler.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/receiver/orvxRxMeter.h"
#include "Dsp/receiver/orvxSql.h"
#include "bench/support/KernelBuild.h"
#include "support/AllocationCounter.h"
#include "support/RxScene.h"
#include "vector/FpuGuard.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double kInputRate = 312500.0;
constexpr double kAudioRate = 39062.5;
constexpr double kOutputRate = 48000.0;
constexpr int kPacket = 200;
constexpr int kDecimation = 8;
constexpr int kPass = kPacket * kDecimation; // input samples per processing pass
constexpr double kStationHz = 3000.0;
constexpr double kToneHz = 700.0;
constexpr double kInterfererHz = 15000.0;
constexpr double kSignalSeconds = 20.0;
constexpr double kSilentSeconds = 2.0;
constexpr double kSkipSeconds = 1.0;
constexpr int kTrials = 5;

// ---- the scene --------------------------------------------------------------------------

struct Scene {
    std::vector<COMPLEX> iq;
    std::vector<std::complex<float>> iqFloat;
    long signalSamples = 0;
};

Scene makeScene()
{
    Scene s;
    s.signalSamples = long(kSignalSeconds * kInputRate);
    const long total = s.signalSamples + long(kSilentSeconds * kInputRate);
    s.iq.assign(std::size_t(total), COMPLEX { 0, 0 });
    zvtest::RxScene scene(kInputRate, 19);
    scene.add(zvtest::SceneSignal::am(kStationHz, -20, kToneHz, 0.5));
    scene.add(zvtest::SceneSignal::tone(kInterfererHz, -20 + 14));
    scene.setNoiseDbfs(-50);
    scene.generate(s.iq.data(), int(s.signalSamples));
    s.iqFloat.resize(s.iq.size());
    for (std::size_t k = 0; k < s.iq.size(); ++k)
        s.iqFloat[k] = { float(s.iq[k].re), float(s.iq[k].im) };
    return s;
}

// ---- measurement ------------------------------------------------------------------------

// SINAD of the 700 Hz tone over the last half of the output that belongs to the signal (the
// silent tail left out), from a fit of the tone plus DC.
double sinadOfSignal(const std::vector<float>& out)
{
    const std::size_t signalOut = std::min(out.size(), std::size_t(kSignalSeconds * kOutputRate));
    std::vector<COMPLEX> half;
    for (std::size_t k = signalOut / 2; k < signalOut; ++k)
        half.push_back({ out[k], 0.0 });
    return zvtest::toneSinadDb(half.data(), int(half.size()), kToneHz, kOutputRate);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---- a chain under test -----------------------------------------------------------------

// Takes one packet at the input rate and appends what it finishes at 48000 Hz.
class Chain
{
public:
    virtual ~Chain() = default;
    virtual void packet(long first, int n, std::vector<float>& out) = 0;
};

// Stage clocks for the per-stage split; only the split run turns them on.
struct StageClock {
    bool on = false;
    std::vector<std::pair<std::string, double>> ns;
    Clock::time_point last;

    void start()
    {
        if (on)
            last = Clock::now();
    }
    void lap(const char* name)
    {
        if (!on)
            return;
        const auto now = Clock::now();
        const double d = std::chrono::duration<double, std::nano>(now - last).count();
        last = now;
        for (auto& [n, v] : ns)
            if (n == name) {
                v += d;
                return;
            }
        ns.emplace_back(name, d);
    }
};

// What the hub does around a receiver here: the blanker over each packet before the
// hand-over (heavy only), and channel A's conversion to the sound card's 48000 Hz after it.
class HubSide
{
public:
    explicit HubSide(bool blanking)
        : m_blanking(blanking)
        , m_resampled(4096)
    {
        m_blanker.onNb1(blanking);
        m_blanker.onNb2(blanking);
        m_resampler.init(kAudioRate, kOutputRate);
    }

    void blank(COMPLEX* packet, int n)
    {
        if (m_blanking)
            m_blanker.process(packet, n);
    }

    // Appends channel A's left side at 48000 Hz.
    void toSoundCard(COMPLEX* audio, int n, std::vector<float>& out)
    {
        int made = 0;
        m_resampler.process(audio, m_resampled.data(), n, made);
        for (int k = 0; k < made; ++k)
            out.push_back(float(m_resampled[k].re));
    }

private:
    bool m_blanking;
    NoiseBlanker m_blanker;
    orvxResampler m_resampler;
    std::vector<COMPLEX> m_resampled;
};

struct Config {
    const char* name;
    bool heavy;
    bool hubDefaults = false;
};

// The receiver's narrow-band path for AM rebuilt from its blocks, in the order the receiver
// runs them, with the same settings: a clock between the stages gives the per-stage split
// that the receiver itself does not show.
class BlockChain : public Chain
{
public:
    // decimating: the anti-alias filter keeps only the outputs the decimation keeps
    // (FastFirWFM::processDecimated) instead of filtering everything and then dropping.
    BlockChain(const Scene& scene, bool heavy, StageClock& clock, bool decimating = false)
        : m_scene(scene)
        , m_clock(clock)
        , m_hub(heavy)
        , m_decimating(decimating)
    {
        const unsigned bandTaps = heavy ? 7681 : 1537;
        for (Channel* c : { &m_a, &m_b }) {
            c->down.ritEnable = true;
            c->antiAlias.setSignalLength(kPass);
            c->antiAlias.init(
                -0.5 * 0.96 * kAudioRate / kInputRate, 0.5 * 0.96 * kAudioRate / kInputRate, 1500);
            if (decimating)
                c->antiAlias.setDecimation(kDecimation);
            c->band.init(-5000 / kAudioRate, 5000 / kAudioRate, bandTaps);
            c->am.setSampleRate(kAudioRate);
            c->agc.setRate(kAudioRate);
            c->agc.setMaxGain(120);
            c->agc.setMinGain(-20);
            c->agc.setFixedGain(120);
            c->agc.setTarget(-3);
            c->agc.attack = 2.2;
            c->agc.decay = 700;
            c->agc.hang = 700;
            c->agc.init();
            c->binaural.setup(kAudioRate, 16);
            for (LmsBlock* lms : { static_cast<LmsBlock*>(&c->nr), static_cast<LmsBlock*>(&c->anf) })
                lms->setTaps(257);
            c->nr.setEnable(heavy);
            c->anf.setEnable(heavy);
        }
        m_a.down.frequency = zavrin2dx::Heterodyne::frequencyFor(-kStationHz, kInputRate);
        m_work.resize(kPass);
        m_workB.resize(kPass);
    }

    void packet(long first, int n, std::vector<float>& out) override
    {
        COMPLEX* a = m_work.data() + m_fill;
        std::copy(m_scene.iq.begin() + first, m_scene.iq.begin() + first + n, a);
        m_clock.start();
        m_hub.blank(a, n);
        m_clock.lap("blanker");
        m_fill += n;
        if (m_fill < kPass)
            return;
        m_fill = 0;
        pass(out);
    }

private:
    struct Channel {
        zavrin2dx::Heterodyne down;
        FastFirWFM antiAlias;
        FastFirWFM band;
        orvxRxMeter meter;
        orvxDemodAM am;
        ParametricEqualizer eq;
        Anf anf;
        Nr nr;
        Tamrel::CppDsp::Tq_Agc<double> agc;
        orvxSql sql;
        Tamrel::CppDsp::Tq_Binaural<double> binaural;
    };

    void pass(std::vector<float>& out)
    {
        COMPLEX* a = m_work.data();
        COMPLEX* b = m_workB.data();
        int n = kPass;
        m_clock.start();
        std::copy(a, a + n, b);
        m_clock.lap("rest");
        m_a.down.process(a, n);
        m_b.down.process(b, n);
        m_clock.lap("oscillators");
        m_a.meter.processADC(a, n);
        m_clock.lap("rest");
        for (auto [c, x] : { std::pair { &m_a, a }, std::pair { &m_b, b } }) {
            if (m_decimating && c->antiAlias.processDecimated(x, unsigned(n)))
                continue;
            c->antiAlias.process(x, unsigned(n));
            for (int k = 0; k * kDecimation < n; ++k)
                x[k] = x[k * kDecimation];
        }
        n /= kDecimation;
        m_clock.lap("anti_alias");
        m_a.band.process(a, unsigned(n));
        m_b.band.process(b, unsigned(n));
        m_clock.lap("band_filter");
        if (std::isnan(std::hypot(a[0].re, a[0].im)))
            std::fill(a, a + n, COMPLEX { 0, 0 }), std::fill(b, b + n, COMPLEX { 0, 0 });
        m_a.meter.process(a, n);
        m_b.meter.process(b, n);
        m_clock.lap("rest");
        m_a.am.process(a, unsigned(n));
        m_b.am.process(b, unsigned(n));
        m_clock.lap("demodulation");
        m_a.eq.process(a, unsigned(n));
        m_b.eq.process(b, unsigned(n));
        m_clock.lap("rest");
        m_a.anf.process(a, n);
        m_b.anf.process(b, n);
        m_a.nr.process(a, n);
        m_b.nr.process(b, n);
        m_clock.lap("nr_anf");
        m_a.agc.process(a, unsigned(n));
        m_b.agc.process(b, unsigned(n));
        m_clock.lap("agc");
        double level = 0;
        for (auto [c, x] : { std::pair { &m_a, a }, std::pair { &m_b, b } }) {
            c->meter.getDbm(&level);
            c->sql.process(x, n, level);
            for (int k = 0; k < n; ++k)
                x[k].im = x[k].re;
            c->binaural.process(x, static_cast<unsigned long>(n));
        }
        m_hub.toSoundCard(a, n, out);
        m_clock.lap("rest");
    }

    const Scene& m_scene;
    StageClock& m_clock;
    HubSide m_hub;
    bool m_decimating;
    Channel m_a;
    Channel m_b;
    std::vector<COMPLEX> m_work;
    std::vector<COMPLEX> m_workB;
    int m_fill = 0;
};

// Ours: one receiver as the hub builds it, each packet handed over with the pass that falls
// due run on this thread; channel A then goes through the sound-card rate converter.
class ReceiverChain : public Chain
{
public:
    ReceiverChain(const Scene& scene, bool heavy, bool hubDefaults = false)
        : m_scene(scene)
        , m_receiver(0)
        , m_hub(heavy)
        , m_alone(hubDefaults)
    {
        m_receiver.setSampleRate(kInputRate);
        m_receiver.setBandFilterTaps(heavy ? 7681 : 1537);
        m_receiver.setDownConvert(0, kStationHz);
        if (hubDefaults) {
            m_receiver.setBandFilter(0, -3000, -60);
            m_receiver.setMode(DeviceFunctionsAbstract::LSB);
            m_receiver.setMultiRX(true);
            m_receiver.clear(); // the mode switch completes at once, as the hub's start does
        }
        if (heavy) {
            m_receiver.setNrTaps(257);
            m_receiver.setEnableNr(true);
            m_receiver.setAnfTaps(257);
            m_receiver.setEnableAnf(true);
        }
        m_packet.resize(kPacket);
        m_audio.resize(kPacket);
    }

    void packet(long first, int n, std::vector<float>& out) override
    {
        std::copy(m_scene.iq.begin() + first, m_scene.iq.begin() + first + n, m_packet.begin());
        if (m_alone) {
            m_receiver.processInline(m_packet.data(), m_audio.data(), n);
            return;
        }
        m_hub.blank(m_packet.data(), n);
        if (m_receiver.processInline(m_packet.data(), m_audio.data(), n))
            m_hub.toSoundCard(m_audio.data(), n, out);
    }

private:
    const Scene& m_scene;
    orvxReceiverZavrin2 m_receiver;
    HubSide m_hub;
    bool m_alone;
    std::vector<COMPLEX> m_packet;
    std::vector<COMPLEX> m_audio;
};

// The peer: the same job as liquid-dsp does it, on complex float in 200-sample blocks.
class PeerChain : public Chain
{
public:
    static constexpr int kFftBlock = 1024;

    explicit PeerChain(const Scene& scene)
        : m_scene(scene)
    {
        m_nco = nco_crcf_create(LIQUID_NCO);
        nco_crcf_set_frequency(m_nco, float(2 * M_PI * kStationHz / kInputRate));
        m_decim = firdecim_crcf_create_kaiser(kDecimation, 12, 60);
        std::vector<float> h(1024);
        liquid_firdes_kaiser(1024, float(4000 / kAudioRate), 70, 0, h.data());
        double sum = 0;
        for (float v : h)
            sum += v;
        for (float& v : h)
            v = float(v / sum);
        m_fft = fftfilt_crcf_create(h.data(), 1024, 1024);
        m_am = ampmodem_create(0.5f, LIQUID_AMPMODEM_DSB, 0);
        m_agc = agc_rrrf_create();
        agc_rrrf_set_bandwidth(m_agc, 1e-3f);
        m_resamp = msresamp_rrrf_create(float(kOutputRate / kAudioRate), 60);
        m_mixed.resize(kPacket);
        m_decimated.resize(kFftBlock + kPacket);
        m_filtered.resize(1024);
        m_audio.resize(1024);
        m_levelled.resize(1024);
        m_resampled.resize(2048);
    }

    ~PeerChain() override
    {
        nco_crcf_destroy(m_nco);
        firdecim_crcf_destroy(m_decim);
        fftfilt_crcf_destroy(m_fft);
        ampmodem_destroy(m_am);
        agc_rrrf_destroy(m_agc);
        msresamp_rrrf_destroy(m_resamp);
    }

    void packet(long first, int n, std::vector<float>& out) override
    {
        auto* x = const_cast<std::complex<float>*>(m_scene.iqFloat.data() + first);
        nco_crcf_mix_block_down(m_nco, x, m_mixed.data(), unsigned(n));
        firdecim_crcf_execute_block(
            m_decim, m_mixed.data(), unsigned(n / kDecimation), m_decimated.data() + m_fill);
        m_fill += n / kDecimation;
        if (m_fill < kFftBlock)
            return;
        fftfilt_crcf_execute(m_fft, m_decimated.data(), m_filtered.data());
        // 1024 is no multiple of the 25 samples a packet gives: the rest waits for the next block.
        std::copy(m_decimated.begin() + kFftBlock, m_decimated.begin() + m_fill, m_decimated.begin());
        m_fill -= kFftBlock;
        ampmodem_demodulate_block(m_am, m_filtered.data(), 1024, m_audio.data());
        agc_rrrf_execute_block(m_agc, m_audio.data(), 1024, m_levelled.data());
        unsigned made = 0;
        msresamp_rrrf_execute(m_resamp, m_levelled.data(), 1024, m_resampled.data(), &made);
        out.insert(out.end(), m_resampled.begin(), m_resampled.begin() + made);
    }

private:
    const Scene& m_scene;
    nco_crcf m_nco;
    firdecim_crcf m_decim;
    fftfilt_crcf m_fft;
    ampmodem m_am;
    agc_rrrf m_agc;
    msresamp_rrrf m_resamp;
    std::vector<std::complex<float>> m_mixed;
    std::vector<std::complex<float>> m_decimated;
    std::vector<std::complex<float>> m_filtered;
    std::vector<float> m_audio;
    std::vector<float> m_levelled;
    std::vector<float> m_resampled;
    int m_fill = 0;
};

// ---- trials -----------------------------------------------------------------------------

struct Trial {
    double signalNs = 0; // per input sample, after the first second
    double signalCpuNs = 0; // the same in this thread's processor time, which a busy machine's other work leaves out
    double silentNs = 0; // per input sample, over the zeros
    double allocationsPerPass = 0;
    std::vector<float> out;
};

double threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

Trial runTrial(const Scene& scene, const std::function<std::unique_ptr<Chain>()>& make)
{
    Trial t;
    t.out.reserve(std::size_t((kSignalSeconds + kSilentSeconds) * kOutputRate) + 8192);
    auto chain = make();
    const long total = long(scene.iq.size());
    const long skip = long(kSkipSeconds * kInputRate) / kPass * kPass;
    long k = 0;
    for (; k < skip; k += kPacket)
        chain->packet(k, kPacket, t.out);
    zvtest::AllocationCounter allocations;
    const double cpu0 = threadCpuNs();
    const auto t0 = Clock::now();
    for (; k < scene.signalSamples; k += kPacket)
        chain->packet(k, kPacket, t.out);
    const auto t1 = Clock::now();
    t.signalCpuNs = (threadCpuNs() - cpu0) / double(scene.signalSamples - skip);
    for (; k < total; k += kPacket)
        chain->packet(k, kPacket, t.out);
    const auto t2 = Clock::now();
    t.signalNs
        = std::chrono::duration<double, std::nano>(t1 - t0).count() / double(scene.signalSamples - skip);
    t.silentNs
        = std::chrono::duration<double, std::nano>(t2 - t1).count() / double(total - scene.signalSamples);
    // Appending to the reserved output never allocates; every pass of 1600 inputs counts.
    t.allocationsPerPass = double(allocations.count()) / (double(total - skip) / kPass);
    return t;
}

struct Result {
    double signalNs, silenceRatio, allocationsPerPass, sinad, signalCpuNs;
};

Result summarise(const std::vector<Trial>& trials)
{
    // The silence ratio is taken within each trial, where the zeros follow the signal within
    // a second, so that the load of a shared machine drifting between trials cancels.
    std::vector<double> sig, ratio, alloc, cpu;
    for (const Trial& t : trials) {
        sig.push_back(t.signalNs);
        cpu.push_back(t.signalCpuNs);
        ratio.push_back(t.silentNs / t.signalNs);
        alloc.push_back(t.allocationsPerPass);
    }
    return { median(sig), median(ratio), *std::max_element(alloc.begin(), alloc.end()),
        sinadOfSignal(trials.back().out), median(cpu) };
}

double corePct(double nsPerInput)
{
    return nsPerInput * kInputRate / 1e9 * 100;
}

void printSplit(const char* name, const Scene& scene, bool heavy)
{
    StageClock clock;
    clock.on = true;
    // With the decimating anti-alias filter, as the receiver runs it.
    runTrial(scene, [&] { return std::make_unique<BlockChain>(scene, heavy, clock, true); });
    const double samples = double(scene.iq.size()); // every packet after construction is clocked
    double total = 0;
    for (auto& [n, v] : clock.ns)
        total += v;
    std::printf("split=%s source=block_model", name);
    for (auto& [n, v] : clock.ns)
        std::printf(" %s=%.2f", n.c_str(), v / samples);
    std::printf(" total=%.2f unit=ns_per_input_sample\n", total / samples);
}
} // namespace

int main()
{
    tqv::FlushDenormalsGuard flushToZero; // as the receiver thread runs
    printKernelBuild();
    const Scene scene = makeScene();

    for (const Config cfg : { Config { "rxchain_light_312k", false }, Config { "rxchain_heavy_312k", true },
             Config { "rxchain_default_312k", false, true } }) {
        // ZV_RXCHAIN_OURS=blocks times the chain rebuilt from its blocks in the receiver's
        // place; blocks_decimating the same with the decimating anti-alias filter.
        const std::string oursKind
            = std::getenv("ZV_RXCHAIN_OURS") ? std::getenv("ZV_RXCHAIN_OURS") : "receiver";
        StageClock idle;
        auto ours = [&]() -> std::unique_ptr<Chain> {
            if (!cfg.hubDefaults && (oursKind == "blocks" || oursKind == "blocks_decimating"))
                return std::make_unique<BlockChain>(scene, cfg.heavy, idle, oursKind == "blocks_decimating");
            return std::make_unique<ReceiverChain>(scene, cfg.heavy, cfg.hubDefaults);
        };
        auto peer = [&] { return std::unique_ptr<Chain>(std::make_unique<PeerChain>(scene)); };
        std::vector<Trial> oursTrials, peerTrials;
        for (int i = 0; i < kTrials; ++i) {
            oursTrials.push_back(runTrial(scene, ours));
            if (!cfg.heavy && !cfg.hubDefaults)
                peerTrials.push_back(runTrial(scene, peer));
        }
        const Result o = summarise(oursTrials);
        bool missed = false;
        if (cfg.hubDefaults) {
            std::printf("case=%s ours=%.3f unit=pct_core ns_per_input_sample=%.2f pass_us=%.1f cpu_pct_core=%.3f "
                        "cpu_pass_us=%.1f silence_ratio=%.3f allocations_per_pass=%.3f\n",
                cfg.name, corePct(o.signalNs), o.signalNs, o.signalNs * kPass / 1000, corePct(o.signalCpuNs),
                o.signalCpuNs * kPass / 1000, o.silenceRatio, o.allocationsPerPass);
        } else if (!cfg.heavy) {
            const Result p = summarise(peerTrials);
            const double ratio = o.signalNs / p.signalNs;
            std::printf("case=%s ours=%.2f unit=ns_per_input_sample peer=%.2f ratio=%.3f core_pct=%.3f "
                        "sinad_ours=%.2f sinad_peer=%.2f silence_ratio=%.3f silence_ratio_peer=%.3f "
                        "allocations_per_pass=%.3f\n",
                cfg.name, o.signalNs, p.signalNs, ratio, corePct(o.signalNs), o.sinad, p.sinad,
                o.silenceRatio, p.silenceRatio, o.allocationsPerPass);
            missed = ratio > 0.5 || o.sinad < p.sinad - 0.5;
        } else {
            const double pct = corePct(o.signalNs);
            // No SINAD here: the notch takes the steady tone out, as it should.
            std::printf("case=%s ours=%.3f unit=pct_core bound=10 ratio=%.3f ns_per_input_sample=%.2f "
                        "silence_ratio=%.3f allocations_per_pass=%.3f\n",
                cfg.name, pct, pct / 10, o.signalNs, o.silenceRatio, o.allocationsPerPass);
            missed = pct > 10;
        }
        // The block model rebuilds the AM chain only.
        if (!cfg.hubDefaults && (missed || std::getenv("ZV_RXCHAIN_SPLIT")))
            printSplit(cfg.name, scene, cfg.heavy);
        std::fflush(stdout);
    }
    return 0;
}
