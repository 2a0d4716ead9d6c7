#include "Scene.h"

#include <algorithm>
#include <cmath>

namespace zvscene {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kPilotHz = 19000.0;
// The share of a broadcast multiplex's deviation that the sum and the difference signal
// each take: together with a 10 % pilot a full-scale tone gives the whole deviation.
constexpr double kStereoShare = 0.45;

double wrap(double phase)
{
    return phase >= kTwoPi || phase < 0.0 ? phase - kTwoPi * std::floor(phase / kTwoPi) : phase;
}

// 0 to 1 and back as a raised cosine over each edge.
double keyedEnvelope(const SceneSignal& s, double tMs)
{
    if (tMs < s.riseMs)
        return 0.5 - 0.5 * std::cos(kPi * tMs / s.riseMs);
    if (tMs < s.onMs)
        return 1.0;
    if (tMs < s.onMs + s.fallMs)
        return 0.5 + 0.5 * std::cos(kPi * (tMs - s.onMs) / s.fallMs);
    return 0.0;
}

std::uint64_t splitmix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
}

Scene::Scene(double rate, unsigned seed) : m_rate(rate), m_seed(seed), m_gen(seed) {}

void Scene::add(const SceneSignal& s)
{
    Component c;
    c.s = s;
    c.amplitude = std::pow(10.0, s.levelDbfs / 20.0);
    m_components.push_back(c);
}

bool Scene::setLevel(std::size_t index, double levelDbfs)
{
    if (index >= m_components.size())
        return false;
    m_components[index].s.levelDbfs = levelDbfs;
    m_components[index].amplitude = std::pow(10.0, levelDbfs / 20.0);
    return true;
}

void Scene::setNoiseDbfs(double totalPowerDbfs)
{
    m_noiseDbfs = totalPowerDbfs;
    // Complex noise of total power P puts P / 2 into each part.
    m_noisePerPart = totalPowerDbfs <= kNoNoise ? 0.0 : std::sqrt(std::pow(10.0, totalPowerDbfs / 10.0) / 2.0);
}

void Scene::setNoiseBelow(double belowDb, double referencePowerDbfs, double bandwidthHz)
{
    setNoiseDbfs(referencePowerDbfs - belowDb + 10.0 * std::log10(m_rate / bandwidthHz));
}

double Scene::impulsePhase(long burst) const
{
    const std::uint64_t h = splitmix(std::uint64_t(m_seed) * 0x100000001B3ull ^ std::uint64_t(burst));
    return kTwoPi * double(h >> 11) / double(1ull << 53);
}

void Scene::addComponent(Component& c, double* iq, int pairs)
{
    const SceneSignal& s = c.s;
    const double offsetHz = s.absolute ? s.absoluteHz - m_centreHz : s.offsetHz;
    // What lies beyond the band is not heard, but its modulation goes on.
    const double gain = std::fabs(offsetHz) < 0.5 * m_rate ? c.amplitude : 0.0;
    const double carrierStep = kTwoPi * offsetHz / m_rate;
    const double modStep = kTwoPi * s.toneHz / m_rate;
    const double rightStep = kTwoPi * s.rightToneHz / m_rate;
    const double ctcssStep = kTwoPi * s.ctcssHz / m_rate;
    const double ctcssDeviation = s.ctcssHz > 0.0 ? s.ctcssDeviationHz : 0.0;
    const double burstPeriod = s.burstRateHz > 0.0 ? m_rate / s.burstRateHz : 0.0;
    const double burstWidth = std::max(1.0, std::round(s.burstWidthUs * 1e-6 * m_rate));
    for (int k = 0; k < pairs; ++k) {
        const long n = m_position + k;
        double env = gain;
        double ph = c.carrierPhase;
        switch (s.kind) {
        case SceneSignal::Kind::Tone:
            break;
        case SceneSignal::Kind::Am:
            env *= 1.0 + s.depth * std::cos(c.modPhase);
            break;
        case SceneSignal::Kind::Usb:
            // The phasing method on a tone: m + j H{m} is e^{j w t}, its conjugate for LSB.
            ph += c.modPhase;
            break;
        case SceneSignal::Kind::Lsb:
            ph -= c.modPhase;
            break;
        case SceneSignal::Kind::Cw:
            env *= keyedEnvelope(s, std::fmod(double(n) * 1000.0 / m_rate, s.onMs + s.offMs));
            break;
        case SceneSignal::Kind::Nfm:
            // Without a subaudible tone its deviation stays out: at 0 Hz it would be a carrier shift.
            c.fmPhase = wrap(c.fmPhase
                + kTwoPi * (s.deviationHz * std::cos(c.modPhase) + ctcssDeviation * std::cos(c.ctcssPhase)) / m_rate);
            ph += c.fmPhase;
            break;
        case SceneSignal::Kind::Wfm: {
            // modPhase runs at the left tone, rightPhase at the right one; the pilot's phase
            // follows the sample position, and the 38 kHz subcarrier is its second harmonic.
            const double l = s.left * std::sin(c.modPhase);
            const double r = s.right * std::sin(c.rightPhase);
            const double wp = kTwoPi * kPilotHz * double(n) / m_rate;
            const double m = kStereoShare * (l + r) + s.pilot * std::sin(wp) + kStereoShare * (l - r) * std::sin(2.0 * wp);
            c.fmPhase = wrap(c.fmPhase + kTwoPi * s.deviationHz * m / m_rate);
            ph += c.fmPhase;
            break;
        }
        case SceneSignal::Kind::Impulses: {
            if (burstPeriod <= 0.0) {
                env = 0.0;
                break;
            }
            const long burst = long(std::floor(double(n) / burstPeriod));
            const double start = std::ceil(double(burst) * burstPeriod);
            const double into = double(n) - start;
            env *= into >= 0.0 && into < burstWidth ? 1.0 : 0.0;
            ph += impulsePhase(burst);
            break;
        }
        }
        if (env != 0.0) {
            iq[2 * k] += env * std::cos(ph);
            iq[2 * k + 1] += env * std::sin(ph);
        }
        c.carrierPhase = wrap(c.carrierPhase + carrierStep);
        c.modPhase = wrap(c.modPhase + modStep);
        c.rightPhase = wrap(c.rightPhase + rightStep);
        c.ctcssPhase = wrap(c.ctcssPhase + ctcssStep);
    }
}

void Scene::generate(double* iq, int pairs)
{
    if (pairs <= 0)
        return;
    for (int k = 0; k < 2 * pairs; ++k)
        iq[k] = 0.0;
    for (Component& c : m_components)
        addComponent(c, iq, pairs);
    if (m_noisePerPart > 0.0) {
        for (int k = 0; k < 2 * pairs; ++k)
            iq[k] += m_noisePerPart * m_noise(m_gen);
    }
    m_position += pairs;
}

} // namespace zvscene
