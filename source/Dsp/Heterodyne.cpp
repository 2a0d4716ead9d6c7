/*
 * Shifts blocks of complex samples in frequency by multiplying them in place with a generated
 * tone, then optionally with a second one for RIT. Frequencies are fractions of the sample rate,
 * held in atomics that process reads once per call, while the phases run on from block to block.
 */
#include "Dsp/Heterodyne.h"

#include <algorithm>
#include <cmath>

#include "vector/tqv.h"

namespace zavrin2dx {

Heterodyne::Heterodyne(std::size_t toneSize) : tone(std::max<std::size_t>(toneSize, 1)) {}

Heterodyne::Heterodyne(const Heterodyne& other)
    : ritEnable(other.ritEnable)
    , phase(other.phase)
    , ritPhase(other.ritPhase)
    , frequency(other.frequency.load())
    , ritFrequency(other.ritFrequency.load())
    , tone(other.tone.size())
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
    return *this;
}

double Heterodyne::frequencyFor(double shiftHz, double sampleRate)
{
    double f = shiftHz / sampleRate;
    if (std::isnan(f))
        return 0.0;
    // An infinite ratio, from a zero rate, also ends at half the rate here.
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
    const double f = frequency.load(std::memory_order_relaxed);
    const double ritF = ritFrequency.load(std::memory_order_relaxed);
    for (int done = 0; done < n; done += chunk) {
        const int len = std::min(chunk, n - done);
        // The phase is passed by reference, so the tone continues across chunks without a jump.
        shift(data + done, len, f, phase);
        if (ritEnable)
            shift(data + done, len, ritF, ritPhase);
    }
}

void Heterodyne::shift(Tamrel::complex<double>* data, int n, double freq, double& ph)
{
    // A refused tone (a frequency or phase out of range) leaves the block unshifted.
    if (tqv::tone_64fc(tone.data(), n, 1.0, freq, &ph, tqv::HintAccurate) == tqv::NoErr)
        tqv::mul_64fc_I(tone.data(), data, n);
}

} // namespace zavrin2dx
