#include "support/RxScene.h"

#include <cmath>

#include "support/AudioMeasure.h"

namespace zvtest
{

namespace
{
constexpr double kTwoPi = 2.0 * M_PI;

double wrap(double phase)
{
    return phase >= kTwoPi || phase < 0.0 ? phase - kTwoPi * std::floor(phase / kTwoPi) : phase;
}
} // namespace

SceneSignal SceneSignal::am(double offsetHz, double levelDbfs, double toneHz, double depth)
{
    SceneSignal s;
    s.kind = Kind::Am;
    s.offsetHz = offsetHz;
    s.levelDbfs = levelDbfs;
    s.toneHz = toneHz;
    s.depth = depth;
    return s;
}

SceneSignal SceneSignal::tone(double offsetHz, double levelDbfs)
{
    SceneSignal s;
    s.kind = Kind::Tone;
    s.offsetHz = offsetHz;
    s.levelDbfs = levelDbfs;
    return s;
}

SceneSignal SceneSignal::nfm(double offsetHz, double levelDbfs, double toneHz, double deviationHz)
{
    SceneSignal s;
    s.kind = Kind::Nfm;
    s.offsetHz = offsetHz;
    s.levelDbfs = levelDbfs;
    s.toneHz = toneHz;
    s.deviationHz = deviationHz;
    return s;
}

SceneSignal SceneSignal::wfm(
    double offsetHz, double levelDbfs, double toneHz, double left, double right, double pilot)
{
    SceneSignal s;
    s.kind = Kind::Wfm;
    s.offsetHz = offsetHz;
    s.levelDbfs = levelDbfs;
    s.toneHz = toneHz;
    s.deviationHz = 75000.0;
    s.left = left;
    s.right = right;
    s.pilot = pilot;
    return s;
}

double SceneSignal::powerDbfs() const
{
    return kind == Kind::Am ? levelDbfs + 10.0 * std::log10(1.0 + depth * depth / 2.0) : levelDbfs;
}

RxScene::RxScene(double rate, unsigned seed)
    : m_rate(rate)
    , m_gen(seed)
{
}

void RxScene::add(const SceneSignal& s)
{
    Component c;
    c.s = s;
    c.amplitude = std::pow(10.0, s.levelDbfs / 20.0);
    m_components.push_back(c);
}

void RxScene::setNoiseDbfs(double totalPowerDbfs)
{
    m_noiseDbfs = totalPowerDbfs;
    m_noisePerPart = std::sqrt(std::pow(10.0, totalPowerDbfs / 10.0) / 2.0);
}

void RxScene::setNoiseBelow(double belowDb, double referencePowerDbfs, double bandwidthHz)
{
    setNoiseDbfs(referencePowerDbfs - belowDb + 10.0 * std::log10(m_rate / bandwidthHz));
}

void RxScene::generate(Cplx* out, int n)
{
    for (int k = 0; k < n; ++k)
        out[k] = { 0.0, 0.0 };
    for (auto& c : m_components) {
        const SceneSignal& s = c.s;
        const double carrierStep = kTwoPi * s.offsetHz / m_rate;
        const double modStep = kTwoPi * s.toneHz / m_rate;
        for (int k = 0; k < n; ++k) {
            double env = c.amplitude;
            double ph = c.carrierPhase;
            switch (s.kind) {
            case SceneSignal::Kind::Am:
                env *= 1.0 + s.depth * std::cos(c.modPhase);
                break;
            case SceneSignal::Kind::Tone:
                break;
            case SceneSignal::Kind::Nfm:
                c.fmPhase = wrap(c.fmPhase + kTwoPi * s.deviationHz * std::cos(c.modPhase) / m_rate);
                ph += c.fmPhase;
                break;
            case SceneSignal::Kind::Wfm: {
                // modPhase runs at the tone; the pilot's phase follows the sample position.
                const double a = std::sin(c.modPhase);
                const double l = s.left * a;
                const double r = s.right * a;
                const double wp = kTwoPi * 19000.0 * static_cast<double>(m_position + k) / m_rate;
                const double m
                    = 0.45 * (l + r) + s.pilot * std::sin(wp) + 0.45 * (l - r) * std::sin(2.0 * wp);
                c.fmPhase = wrap(c.fmPhase + kTwoPi * s.deviationHz * m / m_rate);
                ph += c.fmPhase;
                break;
            }
            }
            out[k].re += env * std::cos(ph);
            out[k].im += env * std::sin(ph);
            c.carrierPhase = wrap(c.carrierPhase + carrierStep);
            c.modPhase = wrap(c.modPhase + modStep);
        }
    }
    if (m_noisePerPart > 0.0) {
        for (int k = 0; k < n; ++k) {
            out[k].re += m_noisePerPart * m_noise(m_gen);
            out[k].im += m_noisePerPart * m_noise(m_gen);
        }
    }
    m_position += n;
}

std::vector<Cplx> RxScene::generate(int n)
{
    std::vector<Cplx> v(static_cast<std::size_t>(n > 0 ? n : 0));
    generate(v.data(), n);
    return v;
}

double toneSinadDb(const Cplx* audio, int n, double toneHz, double rate, bool imaginaryPart)
{
    return realSinadDb(audio, n, toneHz / rate, imaginaryPart);
}

} // namespace zvtest
