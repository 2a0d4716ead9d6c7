/*
 * Shifts complex blocks in frequency by multiplying them with a running tone. process cuts a block
 * into chunks and sends each through shift, first for the main tone and then, if enabled, for the
 * second. shift rebuilds its step table only when the frequency has changed, and leaves the phase
 * of the next sample behind for the following call.
 */
#include "Dsp/blocks/modulators/Heterodyne.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vector/tqv.h"

namespace zavrin2dx {

namespace {
constexpr double kTwoPi = 2.0 * M_PI;
}

// NaN compares unequal to every frequency, so the first shift that needs the table fills it.
Heterodyne::Table::Table(std::size_t length)
    : steps(length)
    , frequency(std::numeric_limits<double>::quiet_NaN())
{
}

Heterodyne::Heterodyne(std::size_t toneSize)
    : tone(std::max<std::size_t>(toneSize, 1))
    , m_table(std::min(tone.size(), kTableLength))
    , m_ritTable(std::min(tone.size(), kTableLength))
{
}

// Only the table and tone sizes are taken over; the new tables start unbuilt and are filled on
// first use.
Heterodyne::Heterodyne(const Heterodyne& other)
    : ritEnable(other.ritEnable)
    , phase(other.phase)
    , ritPhase(other.ritPhase)
    , frequency(other.frequency.load())
    , ritFrequency(other.ritFrequency.load())
    , tone(other.tone.size())
    , m_table(other.m_table.steps.size())
    , m_ritTable(other.m_ritTable.steps.size())
{
}

Heterodyne& Heterodyne::operator=(const Heterodyne& other)
{
    ritEnable = other.ritEnable;
    phase = other.phase;
    ritPhase = other.ritPhase;
    frequency = other.frequency.load();
    ritFrequency = other.ritFrequency.load();
    tone.resize(other.tone.size());
    m_table = Table(other.m_table.steps.size());
    m_ritTable = Table(other.m_ritTable.steps.size());
    return *this;
}

double Heterodyne::frequencyFor(double shiftHz, double sampleRate)
{
    double f = shiftHz / sampleRate;
    // 0/0 ends here, since clamp would let a NaN through.
    if (std::isnan(f))
        return 0.0;
    // For example, -12000 Hz at 48000 gives -0.25, returned as 0.75.
    f = std::clamp(f, -0.5, 0.5);
    if (f >= 0.0)
        return f;
    // A tiny negative ratio rounds to exactly 1, which is the same tone as 0.
    f += 1.0;
    return f < 1.0 ? f : 0.0;
}

void Heterodyne::process(Tamrel::complex<double>* data, int n)
{
    if (!data || n <= 0)
        return;
    const int chunk = static_cast<int>(std::min<std::size_t>(tone.size(), 1 << 30));
    // Read once, so all chunks of this block use the same frequency.
    const double f = frequency.load(std::memory_order_relaxed);
    const double ritF = ritFrequency.load(std::memory_order_relaxed);
    for (int done = 0; done < n; done += chunk) {
        const int len = std::min(chunk, n - done);
        shift(data + done, len, f, phase, m_table);
        if (ritEnable)
            shift(data + done, len, ritF, ritPhase, m_ritTable);
    }
}

void Heterodyne::shift(Tamrel::complex<double>* data, int n, double freq, double& ph, Table& table)
{
    // A frequency or phase out of range leaves the block unshifted, as the tone generator
    // refuses them.
    if (!(freq >= 0.0 && freq < 1.0) || !(ph >= 0.0 && ph < kTwoPi))
        return;
    // The tone is exactly 1 throughout.
    if (freq == 0.0 && ph == 0.0)
        return;
    const int length = static_cast<int>(table.steps.size());
    Tamrel::complex<double>* steps = table.steps.data();
    // Written as a negated equality so that the initial NaN counts as a change.
    if (!(table.frequency == freq)) {
        const double step = kTwoPi * freq;
        for (int k = 0; k < length; ++k)
            steps[k] = {std::cos(step * k), std::sin(step * k)};
        table.frequency = freq;
    }
    // With 1024 steps, 2500 samples run as 1024, 1024 and 452, each piece starting from its own
    // exact phase.
    for (int done = 0; done < n; done += length) {
        const int len = std::min(length, n - done);
        const double pr = std::cos(ph);
        const double pi = std::sin(ph);
        Tamrel::complex<double>* x = data + done;
        for (int k = 0; k < len; ++k) {
            const double tr = pr * steps[k].re - pi * steps[k].im;
            const double ti = pr * steps[k].im + pi * steps[k].re;
            // Both results need the old parts, so they are copied before x[k] is overwritten.
            const double xr = x[k].re;
            const double xi = x[k].im;
            x[k] = {xr * tr - xi * ti, xr * ti + xi * tr};
        }
        ph = tqv::tonePhaseAfter(ph, freq, len);
    }
}

} // namespace zavrin2dx
