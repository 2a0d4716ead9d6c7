/*
 * Levels complex samples in place with one gain that looks ahead through a ring-buffer delay, or
 * with a gliding fixed gain while disabled. Each sample's level comes from a fast logarithm, is
 * flattened above the threshold and turned back into a wanted gain, which the running gain
 * approaches with attack or decay weights. Setting the attack or the sample rate rebuilds the
 * delay line and restarts a fade-in. The constructor calls setAttack so that the line exists
 * before the first process call.
 */
#include "orvxAgc.h"

#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "vector/tqv.h"

namespace {
// Returns the weight of the target and the weight of the old value, which sum to 1; a time of 0
// gives {1, 0}.
std::pair<double, double> onePole(double ms, double rate)
{
    const double weight = 1.0 - std::exp(-1000.0 / (ms * rate));
    return {weight, 1.0 - weight};
}
} // namespace

double orvxAgc::level(double magnitude)
{
    // Zero has no logarithm, and its exponent bits would read as about -765 dB.
    if (magnitude == 0.0)
        return -140.0;
    const float m = static_cast<float>(magnitude);
    std::uint32_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    const int e = static_cast<int>((bits >> 23) & 0xFF) - 127;
    const std::uint32_t mantBits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float m1;
    std::memcpy(&m1, &mantBits, sizeof m1);
    // The exponent gives whole octaves and the mantissa a straight line between them: 0.5 reads
    // -6.02 dB, 1.0 reads 0, and 1.5 reads 4.34 where the exact value is 3.52.
    const float log2 = static_cast<float>(e) + (m1 - 1.0f) * 1.4426950216293335f;
    const float k = 20.0f * 0.3010300099849701f;
    return static_cast<double>(k) * static_cast<double>(log2);
}

double orvxAgc::gainOf(double dB)
{
    // Builds the upper word of a double, whose exponent field makes the step exponential. 0 dB
    // gives 0.971 rather than 1, so settled levels depend on this constant.
    const std::int64_t upper = static_cast<std::int64_t>(0.05 * dB * 3468673.0 + 1072632447.0);
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(upper)) << 32;
    double g;
    std::memcpy(&g, &bits, sizeof g);
    return g;
}

orvxAgc::orvxAgc()
    : m_magnitude(tqv::malloc_64f(kMaxBlock)), m_delayedMagnitude(tqv::malloc_64f(kMaxDelay))
{
    std::tie(m_decayWeight, m_decayKeep) = onePole(1.5 * m_decay, m_sampleRate);
    std::tie(m_fadeWeight, m_fadeKeep) = onePole(m_fadeTime, m_sampleRate);
    setAttack(1.5);
}

orvxAgc::~orvxAgc()
{
    tqv::free(m_magnitude);
    tqv::free(m_delayedMagnitude);
}

void orvxAgc::resetDelay()
{
    m_delayLine.assign(static_cast<std::size_t>(m_delayLength), COMPLEX{0.0, 0.0});
    m_readPos = 0;
    // Writing starts one slot behind reading in the ring, so a sample comes out m_delayLength - 1
    // samples after it went in, or one sample later when the length is 1.
    m_writePos = m_delayLength - 1;
    m_fadeGain = 0.0;
    m_fadeCountdown = m_delayLength;
}

void orvxAgc::setAttack(double ms)
{
    m_attack = ms;
    // Twenty attack times in samples; 1.5 ms at 48 kHz would give 1440.
    long length = std::lround(0.02 * ms * m_sampleRate);
    if (length > kMaxDelay) {
        // The delayed-magnitude buffer holds kMaxDelay values.
        if (!m_capLogged)
            qWarning("%s: delay of %ld samples limited to %d", __PRETTY_FUNCTION__, length, kMaxDelay);
        m_capLogged = true;
        length = kMaxDelay;
    }
    // At least one slot, because the ring positions and processPiece need a line that is not
    // empty.
    m_delayLength = static_cast<int>(std::max(1L, length));
    std::tie(m_attackWeight, m_attackKeep) = onePole(ms, m_sampleRate);
    // Drops the queued audio, so every attack change briefly silences the output.
    resetDelay();
}

void orvxAgc::setDecay(double ms)
{
    m_decay = ms;
    std::tie(m_decayWeight, m_decayKeep) = onePole(1.5 * ms, m_sampleRate);
}

void orvxAgc::setHangTime(double ms)
{
    m_hangTime = ms;
    m_hang = ms / 1000.0;
}

void orvxAgc::setTreshold(double dB)
{
    m_threshold = dB;
    // Dividing by -1 or less keeps thresholds near or above 0 dB from dividing by zero.
    m_inverseThreshold = 1.0 / std::min(-1.0, dB);
    // The curve's value at 0 dB, with the same slope cap as processPiece: -100 dB and slope 0.01
    // give -100.01.
    m_reference = dB > 0 ? 0.0 : (0.0 - dB) * m_inverseThreshold * std::min(m_slope, 0.01) + dB;
}

void orvxAgc::setMaxGain(double dB)
{
    m_maxGainDb = dB;
    m_maxGain = std::pow(10.0, dB / 20.0);
}

void orvxAgc::setMinGain(double dB)
{
    m_minGainDb = dB;
    m_minGain = std::pow(10.0, dB / 20.0);
}

void orvxAgc::setFixedGain(double dB)
{
    m_fixedGainDb = dB;
    m_fixedGain = std::pow(10.0, dB / 20.0);
}

void orvxAgc::setSampleRate(double rate)
{
    m_sampleRate = rate;
    std::tie(m_fadeWeight, m_fadeKeep) = onePole(m_fadeTime, rate);
    // Uses the new m_sampleRate, so the rate must be stored first.
    setAttack(m_attack);
    std::tie(m_decayWeight, m_decayKeep) = onePole(1.5 * m_decay, rate);
    m_hang = m_hangTime / 1000.0;
    clear();
}

void orvxAgc::clear()
{
    // Same state as resetDelay without resizing; the running gain and hang counter are kept.
    std::fill(m_delayLine.begin(), m_delayLine.end(), COMPLEX{0.0, 0.0});
    m_readPos = 0;
    m_writePos = m_delayLength - 1;
    m_fadeGain = 0.0;
    m_fadeCountdown = m_delayLength;
}

void orvxAgc::process(COMPLEX* block, unsigned int n)
{
    if (block == nullptr || n == 0)
        return;
    if (!m_enable) {
        for (unsigned int i = 0; i < n; ++i) {
            m_fixedPathGain = m_fixedKeep * m_fixedPathGain + m_fixedWeight * m_fixedGain;
            block[i].re *= m_fixedPathGain;
            block[i].im *= m_fixedPathGain;
        }
        return;
    }
    // Blocks that fit the magnitude buffer run as they are; longer ones in pieces.
    for (unsigned int start = 0; start < n; start += kMaxBlock)
        processPiece(block + start, std::min(kMaxBlock, n - start));
}

void orvxAgc::processPiece(COMPLEX* x, unsigned int n)
{
    // The delay is added because a peak resets the counter on entry but leaves the line later.
    const long holdLimit = static_cast<long>(std::trunc(m_hang * m_sampleRate)) + m_delayLength;
    tqv::magnitude_64fc(x, m_magnitude, static_cast<int>(n));
    tqv::magnitude_64fc(m_delayLine.data(), m_delayedMagnitude, m_delayLength);
    const double slope = std::min(m_slope, 0.01);

    for (unsigned int i = 0; i < n; ++i) {
        // Read before the write below: with a length of 1 both use the same slot.
        const COMPLEX delayed = m_delayLine[static_cast<std::size_t>(m_readPos)];
        if (++m_readPos == m_delayLength)
            m_readPos = 0;
        m_delayLine[static_cast<std::size_t>(m_writePos)] = x[i];
        if (++m_writePos == m_delayLength)
            m_writePos = 0;

        // Taking the delayed magnitude as well keeps the gain down while a loud sample is about to
        // leave.
        const double m = std::max(m_magnitude[i], m_delayedMagnitude[m_readPos]);
        double L = level(m);
        if (L >= m_threshold)
            L = (L - m_threshold) * slope * m_inverseThreshold + m_threshold;
        // Silence divides by zero and gives an infinite g, which the m_maxGain limit below turns
        // into a finite target.
        const double g = gainOf(std::min(L - m_reference, 0.0)) / m;

        if (g != 0.0) {
            if (g > m_gain) {
                const int before = m_hangCounter;
                if (m_hangCounter < INT_MAX) // hours of silence must not overflow it
                    ++m_hangCounter;
                if (before > holdLimit)
                    m_gain = m_decayKeep * m_gain + m_decayWeight * std::min(g, m_maxGain);
            } else if (g < m_gain) {
                m_hangCounter = 0;
                m_gain = m_attackKeep * m_gain + m_attackWeight * std::max(g, m_minGain);
            }
        }
        if (m_gain > m_maxGain)
            m_gain = m_maxGain;
        else if (!(m_gain > m_minGain))
            m_gain = m_minGain;

        x[i].re = delayed.re * m_gain;
        x[i].im = delayed.im * m_gain;

        // Until the count reaches 1 the line still delivers its cleared zeros; the fade then
        // starts from 0 at the first real sample and approaches 1.
        if (m_fadeCountdown > 1) {
            --m_fadeCountdown;
            continue;
        }
        if (m_fadeCountdown == 1)
            --m_fadeCountdown;
        x[i].re *= m_fadeGain;
        x[i].im *= m_fadeGain;
        m_fadeGain = m_fadeKeep * m_fadeGain + m_fadeWeight;
    }
}
