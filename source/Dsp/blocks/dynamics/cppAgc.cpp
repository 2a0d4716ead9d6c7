/*
 * Levels complex samples in place, either with a gliding fixed gain or by tracking their
 * magnitude. The setters turn times, dB values and the sample rate into one-pole weights and a
 * delay length; process cuts a block into pieces that fit the shared delay buffer and passes them
 * to processPiece. There each incoming sample yields a target gain, a fast and a slow follower
 * chase it, and the smaller gain scales a sample that entered earlier, so the gain is already
 * falling when a peak leaves.
 */
#include "cppAgc.h"

#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "vector/tqv.h"

namespace {
struct ModeTimes
{
    double attack, decay, hang, slowHang; // ms, ms, s, s
};
// Indexed directly by AGCMODE, so the rows must keep the enum's order; row 0 only fills the place
// of Off.
constexpr ModeTimes kModes[] = {
    {0, 0, 0, 0}, {2.5, 750, 0.75, 0.075}, {2, 500, 0.5, 0.05}, {1.5, 250, 0.25, 0.025}, {1.1, 100, 0.1, 0.01},
};

// Share of the target taken per sample: 2.5 ms at 39062.5 Hz gives 1 - exp(-0.01024), about
// 0.0102. A time of 0 gives 1, an immediate jump.
double weightOf(double ms, double rate)
{
    return 1.0 - std::exp(-1000.0 / (ms * rate));
}

// One gain following the target t with a pair for falling (attack) and one for rising
// (decay): the move is taken in the linear and the logarithmic domain, the more cautious wins.
void follow(double t, double& g, int& counter, long hold, double attackW, double attackK, double decayW,
            double decayK, double maxGain, double minGain)
{
    if (t >= g) {
        const int before = counter;
        if (counter < INT_MAX)
            ++counter;
        // The count before this sample is tested, so the gain holds for hold + 1 samples before it
        // starts to rise.
        if (before > hold) {
            const double lin = decayW * t + decayK * g;
            const double lg = std::pow(10.0, (decayW * 20.0 * std::log10(t) + decayK * 20.0 * std::log10(g)) / 20.0);
            // Rising from 0.25 towards 1 with weight 0.5, the linear step gives 0.625 and the dB
            // step 0.5, so 0.5 is taken. Falling from 1 towards 0.25 gives the same two values,
            // and the maximum below picks 0.625.
            g = std::min({lin, lg, maxGain});
        }
    } else {
        counter = 0;
        const double lin = attackW * t + attackK * g;
        const double lg = std::pow(10.0, (attackW * 20.0 * std::log10(t) + attackK * 20.0 * std::log10(g)) / 20.0);
        g = std::max({lin, lg, minGain});
    }
    // Also brings a held gain inside limits that were changed during the hold.
    g = std::clamp(g, minGain, maxGain);
}
} // namespace

double cppAgc::toDb(double x)
{
    return 20.0 * std::log10(x);
}

double cppAgc::fromDb(double x)
{
    return std::pow(10.0, x / 20.0);
}

cppAgc::cppAgc()
    : m_delay(tqv::malloc_64fc(kBufferSize)), m_magnitude(tqv::malloc_64f(kBufferSize)),
      m_target(tqv::malloc_64f(kBufferSize))
{
    tqv::zero_64fc(m_delay, kBufferSize);
    m_attack = 0.001;
    setMode(Long);
    setMaxGain(120);
    setMinGain(-20);
    setFixedGain(0);
    m_spareCounts[1] = static_cast<int>(m_attackWeight * m_sampleRate * 0.003);
    m_spareCounts[2] = static_cast<int>(m_sampleRate * 0.0018);
    // Off returns before touching the times, so the Long weights and delay stay in place.
    setMode(Off);
}

cppAgc::~cppAgc()
{
    tqv::free(m_delay);
    tqv::free(m_magnitude);
    tqv::free(m_target);
}

void cppAgc::updateDelayAndAttack()
{
    // Ten attack times in samples: 2.5 ms at 39062.5 Hz gives 977.
    long length = std::lround(0.01 * m_attack * m_sampleRate);
    if (length > kMaxDelay) {
        if (!m_capLogged)
            qWarning("%s: delay of %ld samples limited to %d", __PRETTY_FUNCTION__, length, kMaxDelay);
        m_capLogged = true;
        length = kMaxDelay;
    }
    m_delayLength = static_cast<int>(std::max(0L, length));
    m_attackWeight = weightOf(m_attack, m_sampleRate);
    m_attackKeep = 1.0 - m_attackWeight;
    // A tenth of the weight makes the slow follower's time constant about ten times as long.
    m_slowAttackWeight = 0.1 * m_attackWeight;
    m_slowAttackKeep = 1.0 - m_slowAttackWeight;
}

void cppAgc::updateDecay()
{
    m_decayWeight = weightOf(m_decay, m_sampleRate);
    m_decayKeep = 1.0 - m_decayWeight;
    m_slowDecayWeight = 0.1 * m_decayWeight;
    m_slowDecayKeep = 1.0 - m_slowDecayWeight;
}

void cppAgc::setMode(AGCMODE mode)
{
    m_mode = mode;
    if (mode >= Long && mode <= Fast) {
        const ModeTimes& t = kModes[mode];
        m_attack = t.attack;
        m_decay = t.decay;
        m_hang = t.hang;
        m_slowHang = t.slowHang;
    } else if (mode == User) {
        m_attack = m_userAttack;
        m_decay = m_userDecay;
        m_hang = m_userHangTime / 1000.0;
        m_slowHang = m_userHangTime / 10000.0;
    } else {
        return;
    }
    updateDelayAndAttack();
    updateDecay();
}

void cppAgc::setSampleRate(double rate)
{
    m_sampleRate = rate;
    tqv::zero_64fc(m_delay, kBufferSize);
    m_fastCounter = 0;
    updateDelayAndAttack();
    updateDecay();
}

void cppAgc::setAttack(double ms)
{
    m_attack = ms;
    updateDelayAndAttack();
}

void cppAgc::setDecay(double ms)
{
    m_decay = ms;
    updateDecay();
}

void cppAgc::setHangTime(double ms)
{
    m_hang = ms / 1000.0;
    m_slowHang = ms / 10000.0;
}

void cppAgc::setHangTreshold(double value)
{
    m_hangThreshold = value / 1000.0;
}

void cppAgc::setMaxGain(double dB)
{
    m_maxGain = fromDb(dB);
}

void cppAgc::setMinGain(double dB)
{
    m_minGain = fromDb(dB);
    // Replaces an earlier hang threshold, so setHangTreshold has to come after this call to last.
    m_hangThreshold = m_minGain;
}

void cppAgc::setFixedGain(double dB)
{
    m_fixedGain = fromDb(dB);
}

void cppAgc::setAttackUser(double ms)
{
    // Stored in every mode but applied at once only in User; otherwise setMode(User) picks it up.
    m_userAttack = ms;
    if (m_mode == User)
        setAttack(ms);
}

void cppAgc::setDecayUser(double ms)
{
    m_userDecay = ms;
    if (m_mode == User)
        setDecay(ms);
}

void cppAgc::setHangTimeUser(double ms)
{
    m_userHangTime = ms;
    if (m_mode == User)
        setHangTime(ms);
}

void cppAgc::setTreshold(double dB)
{
    if (dB != m_threshold)
        m_threshold = dB;
}

void cppAgc::setSlope(double slope)
{
    if (slope != m_slope)
        m_slope = slope;
}

void cppAgc::resetNowGain()
{
    m_fastGain = 1.0;
    m_slowGain = 1.0;
}

void cppAgc::clear()
{
    // Only the queued audio is dropped; gains and hang counters carry on.
    tqv::zero_64fc(m_delay, kBufferSize);
}

void cppAgc::reset()
{
    tqv::zero_64fc(m_delay, kBufferSize);
}

double cppAgc::getOutGain(double level) const
{
    if (level < m_threshold)
        return level;
    // Nearly flat above the threshold: with -120 dB and slope 0.1 the divisor is -1200, so an
    // input of 0 dB gives -120.1.
    return (level - m_threshold) / (m_threshold / std::max(0.1, m_slope)) + m_threshold;
}

double cppAgc::reference() const
{
    if (m_threshold > 0)
        return 0.0;
    // Equals getOutGain(0), which makes a 0 dB input the zero point of the target calculation.
    return (0.0 - m_threshold) / (m_threshold / std::max(0.1, m_slope)) + m_threshold;
}

bool cppAgc::process(COMPLEX* block, unsigned int n)
{
    if (block == nullptr || n == 0)
        return true;
    if (m_mode < Long || m_mode > User) {
        for (unsigned int i = 0; i < n; ++i) {
            // Moves 0.5 % of the way per sample, so a changed fixed gain glides in instead of
            // stepping.
            m_fixedPathGain = 0.995 * m_fixedPathGain + 0.005 * m_fixedGain;
            block[i].re *= m_fixedPathGain;
            block[i].im *= m_fixedPathGain;
        }
        return true;
    }
    // The delay line is linear, so pieces that fit behind it give the same result.
    const unsigned int room = static_cast<unsigned int>(kBufferSize - m_delayLength);
    // The delay is at most kMaxDelay, so room is at least 8192 and the loop always advances.
    for (unsigned int start = 0; start < n; start += room)
        processPiece(block + start, std::min(room, n - start));
    return true;
}

void cppAgc::processPiece(COMPLEX* x, unsigned int n)
{
    const int d = m_delayLength;
    std::memcpy(m_delay + d, x, n * sizeof(COMPLEX));
    const long h1 = static_cast<long>(std::trunc(m_hang * m_sampleRate));
    const long h2 = static_cast<long>(std::trunc(m_slowHang * m_sampleRate));
    tqv::magnitude_64fc(x, m_magnitude, static_cast<int>(n));
    const double ref = reference();

    for (unsigned int i = 0; i < n; ++i) {
        const double m = m_magnitude[i];
        double t;
        // Zero magnitude would end in 0 / 0, so silence repeats the fast gain as the target, which
        // still lets the hang counters run.
        if (m != 0.0) {
            const double dl = getOutGain(toDb(m)) - ref;
            // Capping at 0 dB makes the target 1 / m for louder input; below the threshold the
            // level cancels out and the gain stays constant at -ref dB.
            t = fromDb(std::min(dl, 0.0)) / m;
        } else {
            t = m_fastGain;
        }
        m_target[i] = t;
        follow(t, m_fastGain, m_fastCounter, h1, m_attackWeight, m_attackKeep, m_decayWeight, m_decayKeep, m_maxGain,
               m_minGain);
        follow(t, m_slowGain, m_slowCounter, h2, m_slowAttackWeight, m_slowAttackKeep, m_slowDecayWeight,
               m_slowDecayKeep, m_maxGain, m_minGain);
        const double g = std::min(m_fastGain, m_slowGain);
        m_delay[i].re *= g;
        m_delay[i].im *= g;
    }
    std::memcpy(x, m_delay, n * sizeof(COMPLEX));
    // The last d samples become the head of the next piece; the ranges overlap when n < d, hence
    // memmove.
    std::memmove(m_delay, m_delay + n, static_cast<std::size_t>(d) * sizeof(COMPLEX));
}
