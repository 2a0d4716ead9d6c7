/*
 * Gives transmitter tests a way into the private state of a transmitter, and signals to drive it
 * with. The probe wraps a reference to a live object: plain settings come back as values, while
 * processing blocks come back as references, so a test can run or alter one block without the rest
 * of the chain. Changes made that way bypass the transmitter's own setters. The helpers below it
 * switch on the speech path, record how a block answers an impulse, and build a repeatable
 * speech-like signal.
 */
#pragma once
// Read and poke access to the transmitter's blocks for its tests (the class befriends this).
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/modulators/ModulatorAM.h"
#include "Dsp/blocks/modulators/ModulatorNFM.h"
#include "Dsp/blocks/modulators/ModulatorSSB.h"
#include "Dsp/transmitter/orvxTransmitter.h"

// An aggregate with one reference, made as orvxTransmitterProbe { t }; it owns nothing, so the
// transmitter must outlive it. The friend declaration goes by this name, so renaming the struct
// cuts off its access. No lock is taken here.
struct orvxTransmitterProbe {
    using Agc = Tamrel::CppDsp::Tq_Agc<double>;
    orvxTransmitter& t;

    double sampleRate() const { return t.m_sampleRate; }
    double bandwidthAM() const { return t.m_bandwidthAM; }
    double initialBandwidthDSB() const { return t.m_initialBandwidthDSB; }
    // The edge pairs are returned as references to the live arrays: a reference kept across a
    // setter call shows the new values, so copy the array to compare before and after.
    const std::array<double, 2>& edgesLSB() const { return t.m_edgesLSB; }
    const std::array<double, 2>& edgesUSB() const { return t.m_edgesUSB; }
    const std::array<double, 2>& edgesDIGL() const { return t.m_edgesDIGL; }
    const std::array<double, 2>& edgesDIGU() const { return t.m_edgesDIGU; }
    double cwTone() const { return t.m_cwTone; }
    double rampTarget() const { return t.m_rampTarget; }
    int diglOffset() const { return t.m_diglOffset; }
    int diguOffset() const { return t.m_diguOffset; }
    bool lowLatencyMon() const { return t.m_lowLatencyMon; }
    double softStartTime() const { return t.m_softStart.time; }
    double softStartRate() const { return t.m_softStart.rate; }
    double softStartTarget() const { return t.m_softStart.target; }
    double dcBlockRate() const { return t.m_dcBlock.rate; }
    unsigned rotatorStages() const { return t.m_rotatorStages; }
    double rotatorFrequency() const { return t.m_rotatorFrequency; }
    // Converted to int so that tests can compare the type with plain numbers. These shaping
    // accessors read the stored settings; the filters themselves are reached through shaping(i).
    int shapingType(unsigned i) const { return static_cast<int>(t.m_shapingSettings[i].type); }
    double shapingFrequency(unsigned i) const { return t.m_shapingSettings[i].frequency; }
    double shapingQuality(unsigned i) const { return t.m_shapingSettings[i].quality; }
    double shapingGain(unsigned i) const { return t.m_shapingSettings[i].gain; }
    double micMeterLevel() const { return t.m_micMeter.dBm(); }
    double bandwidthNFM() const { return t.m_bandwidthNFM; }
    double deviationNFM() const { return t.m_deviationNFM; }
    double rampGain() const { return t.m_rampGain; }
    bool comPtt() const { return t.m_comPtt; }
    unsigned clipperType() const { return t.m_clipperType; }
    double clipperKnee() const { return t.m_clipperKnee; }
    double clipperOutGain() const { return t.m_clipperOutGain; }
    double agcGainDb() const { return t.m_agcGainDb; }
    // A writable reference, unlike the readers around it, so a test can put the ramp at a chosen
    // gain before running it.
    double& softStartGain() { return t.m_softStart.gain; }
    double softStartCoefficient() const { return t.m_softStart.c; }
    // Runs the soft start alone, in place on x, and moves its state on just as a pass through the
    // transmitter would.
    void softStart(COMPLEX* x, unsigned n) { t.m_softStart.process(x, n); }
    bool dcBlockEnabled() const { return t.m_dcBlock.enable; }
    // Writable, so a test can preset or inspect what the DC blocker remembers between blocks.
    COMPLEX& dcBlockMemory() { return t.m_dcBlock.y1; }
    double dcBlockTau() const { return t.m_dcBlock.tau; }
    double dcBlockPole() const { return t.m_dcBlock.R; }
    // The index is not checked, and the pointer behind it must already be set, since it is
    // dereferenced here.
    zavrin2dx::Heterodyne& shifter(unsigned i) { return *t.m_shifters[i]; }
    Agc& lineAgc() { return t.m_lineAgc; }
    Agc& speechAgc() { return t.m_speechAgc; }
    Agc& outputAgc() { return t.m_outputAgc; }
    Agc& playerAgc() { return t.m_playerAgc; }
    Tamrel::CppDsp::Tq_Limiter<double>& limiter() { return t.m_limiter; }
    Tamrel::CppDsp::Tq_NoiseGate<double>& gate() { return t.m_gate; }
    Tamrel::CppDsp::Tq_Compressor<double>& compressor() { return t.m_compressor; }
    Tamrel::CppDsp::Tq_PhaseRotator<double>& rotator() { return t.m_rotator; }
    Tamrel::CppDsp::Tq_Proccessor<double>& processor() { return t.m_processor; }
    // The working filter, held apart from the m_shapingSettings entry with the same index;
    // changing one through the probe does not update the other.
    Tamrel::CppDsp::Tq_Biquad<double>& shaping(unsigned i) { return t.m_shaping[i]; }
    ParametricEqualizer10& equalizer() { return t.m_equalizer; }
    Cessb& cessb() { return t.m_cessb; }
    orvxFastFir& bandLimit() { return *t.m_bandLimit; }
    orvxIirFilter& monitorLowPass() { return t.m_monitorLowPass; }
    // The modulators are held through pointers and dereferenced here, so they must exist before
    // these accessors are called. The references are valid only as long as those objects are.
    ModulatorAM& am() { return *t.m_modulatorAM; }
    ModulatorNFM& nfm() { return *t.m_modulatorNFM; }
    ModulatorSSB& dsb() { return *t.m_modulatorDSB; }
    ModulatorSSB& usb() { return *t.m_modulatorUSB; }
    ModulatorSSB& lsb() { return *t.m_modulatorLSB; }
    ModulatorSSB& digl() { return *t.m_modulatorDIGL; }
    ModulatorSSB& digu() { return *t.m_modulatorDIGU; }
};

namespace txtest
{
constexpr double kRate = orvxTransmitter::kSampleRate;

// Every block of the speech path on: 20 rotator stages, processor, the five shaping
// filters, gate, soft-knee compressor, limiter, equaliser (one band lifted) and CESSB.
inline void everySpeechBlockOn(orvxTransmitter& t)
{
    // Only switches and a few values are set; everything else stays as the caller left it, so
    // prepare levels and thresholds separately.
    t.onRotatorEnable(true);
    t.onRotatorTaps(20);
    t.setPreProcEnable(true);
    // Bounded by the class's own constant, so the loop follows if the number of filters changes.
    for (unsigned i = 0; i < orvxTransmitter::kShapingFilters; ++i)
        t.setFilterEnable(i, true);
    t.setNoiseGateEnable(true);
    t.setCompEnable(true);
    t.setCompType(1);
    t.setLimiterEnable(true);
    t.onEqualizerEnable(true);
    t.onEqualizerBandGain(8, 6);
    t.setClipperEnable(true);
}

// What a block does to a unit impulse at the start of an otherwise silent stretch.
inline std::vector<COMPLEX> impulseResponse(const std::function<void(COMPLEX*, unsigned)>& run, unsigned n)
{
    std::vector<COMPLEX> x(n, COMPLEX { 0, 0 });
    // n must be at least 1. The two parts differ so that a block which swaps or mixes the channels
    // shows up in the response.
    x[0] = { 1.0, 0.5 };
    // Calls of at most 200 samples make the response cross block boundaries, so state kept between
    // calls is exercised; n = 500 gives 200, 200 and 100.
    for (unsigned i = 0; i < n; i += 200)
        run(x.data() + i, std::min(200u, n - i));
    return x;
}

// Sum of tones under a syllable-like envelope, the same in both parts, as a microphone gives.
inline std::vector<COMPLEX> speechLike(unsigned n, unsigned seed, double level = 0.3)
{
    // The same seed repeats the same signal with a given standard library; the distributions may
    // yield other values with a different one.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> freq(150.0, 2800.0);
    std::uniform_real_distribution<double> phase(0.0, 2 * M_PI);
    double f[4], ph[4];
    for (int k = 0; k < 4; ++k) {
        f[k] = freq(gen);
        ph[k] = phase(gen);
    }
    std::vector<COMPLEX> x(n);
    for (unsigned i = 0; i < n; ++i) {
        // A raised cosine at 4 Hz: 0 at the first sample, 1 after an eighth of a second and 0
        // again after a quarter. The signal thus starts without a step and has regular pauses for
        // level-dependent blocks to react to.
        const double envelope = 0.5 * (1.0 - std::cos(2 * M_PI * 4.0 * i / kRate));
        // Each of the four sines is divided by 4, so the sum stays within 1 and no sample exceeds
        // level in size.
        double v = 0.0;
        for (int k = 0; k < 4; ++k)
            v += std::sin(2 * M_PI * f[k] * i / kRate + ph[k]) / 4.0;
        x[i] = { level * envelope * v, level * envelope * v };
    }
    return x;
}
} // namespace txtest
