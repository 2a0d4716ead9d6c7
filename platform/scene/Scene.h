#pragma once
// A seeded receive scene at any stream rate, generated block by block so a long run needs no
// large buffer: a sum of signals (SceneSignal) over white complex Gaussian noise, as complex
// baseband around the receiver's centre.
//
// - generate continues every signal's phase, keying and the noise from where the last call
//   stopped, so blocks of any size give the same stream; the same seed gives the same noise
//   and the same impulse phases.
// - setCentreHz tunes the receiver: signals placed at an absolute frequency then sit at their
//   distance from the centre, and a signal further than half the rate away is not heard.
//   Their phases go on across a retune.
// - setLevel and setNoiseDbfs take effect from the next sample; the phases go on.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "SceneSignal.h"

namespace zvscene {

class Scene
{
public:
    // Below this a noise level means no noise at all.
    static constexpr double kNoNoise = -300.0;

    Scene(double rate, unsigned seed);

    double rate() const { return m_rate; }
    long position() const { return m_position; }

    void add(const SceneSignal& s);
    std::size_t size() const { return m_components.size(); }
    const SceneSignal& signal(std::size_t index) const { return m_components[index].s; }
    // false when there is no signal at index.
    bool setLevel(std::size_t index, double levelDbfs);

    // White complex noise of this total power over the whole stream band.
    void setNoiseDbfs(double totalPowerDbfs);
    // The noise whose power within bandwidthHz lies belowDb under referencePowerDbfs.
    void setNoiseBelow(double belowDb, double referencePowerDbfs, double bandwidthHz);
    double noiseDbfs() const { return m_noiseDbfs; }

    void setCentreHz(double hz) { m_centreHz = hz; }
    double centreHz() const { return m_centreHz; }

    // pairs samples, interleaved I then Q.
    void generate(double* iq, int pairs);
    void generate(std::complex<double>* out, int n) { generate(reinterpret_cast<double*>(out), n); }

private:
    struct Component
    {
        SceneSignal s;
        double amplitude = 0.0;
        double carrierPhase = 0.3;
        double modPhase = 0.0;
        double rightPhase = 0.0;
        double ctcssPhase = 0.0;
        double fmPhase = 0.0;
    };
    void addComponent(Component& c, double* iq, int pairs);
    double impulsePhase(long burst) const;

    double m_rate;
    unsigned m_seed;
    long m_position = 0;
    double m_centreHz = 0.0;
    double m_noiseDbfs = -400.0;
    double m_noisePerPart = 0.0;
    std::mt19937 m_gen;
    std::normal_distribution<double> m_noise{0.0, 1.0};
    std::vector<Component> m_components;
};

} // namespace zvscene
