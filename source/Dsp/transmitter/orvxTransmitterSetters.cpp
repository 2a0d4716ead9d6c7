/*
 * Turns the settings of the GUI into the parameters the processing blocks work with: limited
 * ranges, linear gains, normalised frequencies and filter designs. Passband and tap-count setters
 * run a whole redesign in one call, which stores the passbands and renews the monitor low-pass if
 * the current mode depends on them. The shaping filters and the phase rotator are designed from
 * several values at once, so their settings are kept here and one changed value is combined with
 * the stored others. Most remaining setters limit or convert a value and pass it straight to its
 * block.
 */
#include <QDebug>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/modulators/ModulatorAM.h"
#include "Dsp/blocks/modulators/ModulatorNFM.h"
#include "Dsp/blocks/modulators/ModulatorSSB.h"
#include "Dsp/transmitter/orvxTransmitter.h"

namespace
{
constexpr std::uint32_t kLongestHangMs = 3000;
constexpr double kHighestAgcGainDb = 120.0;
constexpr unsigned kMonitorOrder = 8;
constexpr double kMonitorRippleDb = 1.0;

// Whole milliseconds of a hang or hold time: 0 gives 1; negative, too long or not a number
// gives the longest.
std::uint32_t hangMs(double ms)
{
    // Written as a negated comparison because every comparison with a NaN is false, so NaN lands
    // here together with negative values. The test must precede the cast, which is only defined
    // for values that fit.
    if (!(ms >= 0.0) || ms > kLongestHangMs)
        return kLongestHangMs;
    // The fraction is cut off: 250.9 gives 250, and 0.4 gives 0, which is then raised to 1.
    const auto whole = static_cast<std::uint32_t>(ms);
    return whole == 0 ? 1 : whole;
}
} // namespace

void orvxTransmitter::designMonitorLowPass()
{
    // Switched off first, so the modes without a corner below return with the filter disabled
    // instead of running the previous mode's design.
    m_monitorLowPass.enabled = false;
    double corner = 0.0;
    switch (m_mode) {
    case DeviceFunctionsAbstract::AM:
    case DeviceFunctionsAbstract::SAM:
    case DeviceFunctionsAbstract::DSB:
        corner = m_bandwidthAM;
        break;
    case DeviceFunctionsAbstract::LSB:
    case DeviceFunctionsAbstract::USB:
        // Serves both sidebands: prepareBandwidthSSB sets their edges as mirrored pairs, and the
        // upper sideband's high edge is the positive one, 3000 Hz by default.
        corner = m_edgesUSB[1];
        break;
    case DeviceFunctionsAbstract::NFM:
        corner = m_bandwidthNFM;
        break;
    default:
        return;
    }
    // The corner goes in as Hz along with the rate, unlike the modulator filters, which take
    // normalised edges.
    m_monitorLowPass.init(orvxIirFilter::Filter::Chebyshev, orvxIirFilter::Type::LowPass, corner,
        m_sampleRate, kMonitorOrder, kMonitorRippleDb);
    m_monitorLowPass.enabled = true;
}

void orvxTransmitter::tuneShifter(unsigned index, double hz)
{
    // The index is not checked; callers pass the Shifter constants.
    m_shifters[index]->frequency = zavrin2dx::Heterodyne::frequencyFor(hz, m_sampleRate);
}

void orvxTransmitter::setMode(DeviceFunctionsAbstract::Mode mode)
{
    m_mode = mode;
    designMonitorLowPass();
}

void orvxTransmitter::setBandwidthAM(double hz)
{
    redesign(prepareBandwidthAM(hz));
}

void orvxTransmitter::setBandwidthNFM(double hz)
{
    redesign(prepareBandwidthNFM(hz));
}

void orvxTransmitter::setDiviationNFM(double hz)
{
    // The deviation affects none of the planned filters, so it goes to the modulator directly,
    // without a redesign.
    m_deviationNFM = hz;
    m_modulatorNFM->setDiviation(hz);
}

void orvxTransmitter::setBandwidthSSB(double low, double high)
{
    redesign(prepareBandwidthSSB(low, high));
}

void orvxTransmitter::setBandwidthDIGL(double low, double high)
{
    redesign(prepareBandwidthDIGL(low, high));
}

void orvxTransmitter::setBandwidthDIGU(double low, double high)
{
    redesign(prepareBandwidthDIGU(low, high));
}

void orvxTransmitter::setFilterTapsSSB(int n)
{
    redesign(prepareFilterTapsSSB(n));
}

void orvxTransmitter::setFilterTapsAM(int n)
{
    redesign(prepareFilterTapsAM(n));
}

void orvxTransmitter::setFilterTapsDIG(int n)
{
    redesign(prepareFilterTapsDIG(n));
}

void orvxTransmitter::changedDiglOffset(int hz)
{
    // The early return counts on the shifter being tuned to the stored offset already.
    if (hz == m_diglOffset)
        return;
    m_diglOffset = hz;
    // The shifter turns against the offset: -2200 Hz tunes it to +2200 Hz.
    tuneShifter(ShiftDigl, -static_cast<double>(hz));
}

void orvxTransmitter::changedDiguOffset(int hz)
{
    if (hz == m_diguOffset)
        return;
    m_diguOffset = hz;
    tuneShifter(ShiftDigu, -static_cast<double>(hz));
}

void orvxTransmitter::setCwTone(double hz)
{
    m_cwTone = hz;
    // A tone of 700 Hz tunes the first two shifters to -700 Hz and the last to +700 Hz.
    tuneShifter(ShiftCw, -hz);
    tuneShifter(ShiftCwLow, -hz);
    tuneShifter(ShiftCwHigh, hz);
}

void orvxTransmitter::setBurstToneEnable(bool on)
{
    m_modulatorNFM->setBurstToneEnable(on);
}

void orvxTransmitter::setBurstToneFreq(double hz)
{
    m_modulatorNFM->setBurstToneFreq(hz);
}

void orvxTransmitter::setEnableCTCSS(bool on)
{
    m_modulatorNFM->setEnableCTCSS(on);
}

void orvxTransmitter::setToneCTCSS(int index)
{
    m_modulatorNFM->setToneCTCSS(index);
}

void orvxTransmitter::setLevelCTCSS(int percent)
{
    m_modulatorNFM->setLevelCTCSS(percent);
}

void orvxTransmitter::setDcBlockTau(double ms)
{
    m_dcBlock.tau = static_cast<float>(ms);
    // The factor 1000 is there because tau is in milliseconds. The default 5 ms at 39062.5 Hz
    // gives exp(-0.00512), about 0.9949; a longer tau brings R closer to 1 and lowers the corner
    // of the blocker.
    m_dcBlock.R = std::exp(-1000.0 / (m_dcBlock.tau * m_dcBlock.rate));
}

void orvxTransmitter::setNoiseGateRatio(double ratio)
{
    m_gate.ratio = std::clamp(ratio, 1.0, 15.0);
}

void orvxTransmitter::setNoiseGateThreshold(double dB)
{
    m_gate.threshold = std::clamp(dB, -100.0, -10.0);
}

void orvxTransmitter::setNoiseGateAttack(double ms)
{
    m_gate.setAttack(std::clamp(ms, 1.0, 100.0));
}

void orvxTransmitter::setNoiseGateRelease(double ms)
{
    m_gate.setRelease(std::clamp(ms, 1.0, 100.0));
}

void orvxTransmitter::setCompRatio(double ratio)
{
    // Ratio, threshold and knee are handed on as given; for the compressor only the times and the
    // type are limited here.
    m_compressor.setRatio(ratio);
}

void orvxTransmitter::setCompThreshold(double dB)
{
    m_compressor.setThreshold(dB);
}

void orvxTransmitter::setCompKnee(double dB)
{
    m_compressor.setKneeSize(dB);
}

void orvxTransmitter::setCompAttack(double ms)
{
    m_compressor.setAttack(std::clamp(ms, 0.1, 5.0));
}

void orvxTransmitter::setCompRelease(double ms)
{
    m_compressor.setRelease(std::clamp(ms, 10.0, 3000.0));
}

void orvxTransmitter::setCompType(unsigned type)
{
    // The cast to signed comes before the clamp, so 5 becomes 1, but a value with the top bit set
    // turns negative and becomes 0.
    m_compressor.knee = std::clamp(static_cast<std::int32_t>(type), 0, 1);
}

void orvxTransmitter::setAgcGain(double dB)
{
    m_agcGainDb = dB;
    // One control sets both the gain limit and the fixed gain. Both stop at 120 dB, but only the
    // fixed gain has a floor: -80 dB gives a limit of -80 and a fixed gain of -60.
    m_speechAgc.setMaxGain(std::min(dB, kHighestAgcGainDb));
    m_speechAgc.setFixedGain(std::clamp(dB, -60.0, kHighestAgcGainDb));
}

void orvxTransmitter::setAgcAttack(double ms)
{
    m_speechAgc.setAttack(std::clamp(ms, 0.1, 5.0));
}

void orvxTransmitter::setAgcRelease(double ms)
{
    m_speechAgc.setDecay(std::clamp(ms, 1.0, 3000.0));
}

void orvxTransmitter::setAgcHangTime(double ms)
{
    m_speechAgc.setHang(hangMs(ms));
}

void orvxTransmitter::setAgcMaxAmplitude(double dB)
{
    // The half decibel is added before clamping, so -3 gives a target of -2.5 and the top of 6 is
    // reached from 5.5 upwards.
    m_speechAgc.setTarget(std::clamp(dB + 0.5, -100.0, 6.0));
}

void orvxTransmitter::setLimiterAttack(double ms)
{
    m_limiter.setAttack(std::clamp(ms, 0.01, 100.0));
}

void orvxTransmitter::setLimiterRelease(double ms)
{
    m_limiter.setRelease(std::clamp(ms, 1.0, 100.0));
}

void orvxTransmitter::setLimiterHangTime(double ms)
{
    m_limiter.setHold(hangMs(ms));
}

void orvxTransmitter::setLimiterInputBoost(double dB)
{
    m_limiter.setInputGain(std::clamp(dB, -100.0, 100.0));
}

void orvxTransmitter::setLimiterMaxAmplitude(double dB)
{
    const double ceiling = std::clamp(dB, -100.0, 0.0);
    // The ceiling is passed both in dB and as a linear amplitude scaled by 0.707: -6 dB gives
    // about 0.354, and 0 dB, the highest allowed, gives 0.707.
    m_limiter.setCeiling(ceiling, std::pow(10.0, ceiling / 20.0) * 0.707);
}

void orvxTransmitter::setClipperThreshold(double dB)
{
    // Each decibel of the setting moves the threshold by 1.5 dB: 0 gives 1.0 and -6 gives
    // 10^(-0.45), about 0.355.
    m_cessb.threshold = std::pow(10.0, 1.5 * dB / 20.0);
}

bool orvxTransmitter::shapingIndexValid(unsigned index, const char* function) const
{
    // The index is unsigned, so a negative number converted by a caller becomes huge and is
    // rejected too.
    if (index < kShapingFilters)
        return true;
    qWarning().noquote() << function << "ignores filter index" << index;
    return false;
}

void orvxTransmitter::designShaping(unsigned index)
{
    // setParam takes all four values together, hence the stored settings. The frequency is
    // normalised: 5000 Hz gives 0.128.
    const ShapingSetting& s = m_shapingSettings[index];
    m_shaping[index].setParam(s.type, s.frequency / m_sampleRate, s.quality, s.gain);
}

void orvxTransmitter::setFilterEnable(unsigned index, bool on)
{
    // Only the switch changes. The other setters design even while a filter is off, so it comes on
    // with its current settings.
    if (shapingIndexValid(index, __PRETTY_FUNCTION__))
        m_shaping[index].enable = on;
}

void orvxTransmitter::setFilterType(unsigned index, unsigned type)
{
    if (!shapingIndexValid(index, __PRETTY_FUNCTION__))
        return;
    const auto t = static_cast<Tamrel::FilterType>(type);
    if (t == m_shapingSettings[index].type)
        return;
    m_shapingSettings[index].type = t;
    designShaping(index);
}

void orvxTransmitter::setFilterFreq(unsigned index, double hz)
{
    // The index test must stay first: the short circuit keeps the settings array from being read
    // out of range. Nearly equal values skip the design.
    if (!shapingIndexValid(index, __PRETTY_FUNCTION__)
        || qFuzzyCompare(hz, m_shapingSettings[index].frequency))
        return;
    m_shapingSettings[index].frequency = hz;
    designShaping(index);
}

void orvxTransmitter::setFilterQuality(unsigned index, double q)
{
    if (!shapingIndexValid(index, __PRETTY_FUNCTION__) || qFuzzyCompare(q, m_shapingSettings[index].quality))
        return;
    m_shapingSettings[index].quality = q;
    designShaping(index);
}

void orvxTransmitter::setFilterGain(unsigned index, double dB)
{
    // qFuzzyCompare is relative, so 0 dB equals only 0 itself, and any step to or from 0 is
    // designed.
    if (!shapingIndexValid(index, __PRETTY_FUNCTION__) || qFuzzyCompare(dB, m_shapingSettings[index].gain))
        return;
    m_shapingSettings[index].gain = dB;
    designShaping(index);
}

void orvxTransmitter::onRotatorTaps(int n)
{
    // Clamped while still signed, so a negative count becomes 1 instead of a huge unsigned number.
    m_rotatorStages = static_cast<unsigned>(std::clamp(n, 1, 20));
    m_rotator.setParam(m_rotatorStages, m_rotatorFrequency);
}

void orvxTransmitter::onRotatorFreq(int hz)
{
    // Stored normalised, as setParam expects it: 340 Hz gives about 0.0087.
    m_rotatorFrequency = hz / m_sampleRate;
    m_rotator.setParam(m_rotatorStages, m_rotatorFrequency);
}

void orvxTransmitter::setPreProcAttack(int ms)
{
    // The floor lies below one millisecond, so 0 gives 0.1 ms.
    m_processor.setAttack(ms > 100 ? 100.0 : std::max(0.1, static_cast<double>(ms)));
}

void orvxTransmitter::setPreProcRelease(int ms)
{
    m_processor.setRelease(ms > 100 ? 100.0 : std::max(1.0, static_cast<double>(ms)));
}

void orvxTransmitter::setPreProcBoost(int dB)
{
    // Decibels to linear gain, held between 0.01 and 100: 20 dB gives 10, and 100 is the value for
    // 40 dB and above.
    m_processor.inputGain = dB > 40 ? 100.0 : std::pow(10.0, std::max(-40, dB) / 20.0);
}

void orvxTransmitter::setPreProcMode(int curve)
{
    m_processor.curve = std::clamp(curve, 0, 5);
}
