#pragma once
// A seeded receive scene at any stream rate, generated block by block so a long run needs no
// large buffer: stations (AM, a single tone as an SSB station or CW carrier sends it, NFM, a
// wideband FM multiplex with its pilot), extra carriers and white noise, summed into complex IQ
// samples relative to the stream centre. Levels are in dBFS, dB re an amplitude of 1.
//
// - SceneSignal builds one component; powerDbfs() is its mean power (an AM carrier with its
//   sidebands, 1 + depth^2 / 2 times the carrier power).
// - RxScene::generate continues every component's phase and the noise from where the last
//   call stopped, so blocks of any size give the same stream.
// - setNoiseBelow sets the noise so that its power within a bandwidth lies a given number of
//   dB below a reference power (a station's powerDbfs()).
// - toneSinadDb measures demodulated audio: the power of one part (minus its mean) over what
//   is left after removing a fitted tone at toneHz and DC.
#include <random>
#include <vector>

#include "support/DspMeasure.h"

namespace zvtest
{

struct SceneSignal {
    enum class Kind { Am, Tone, Nfm, Wfm };
    Kind kind = Kind::Tone;
    double offsetHz = 0.0; // from the stream centre
    double levelDbfs = -20.0; // carrier (AM, FM) or tone level
    double toneHz = 1000.0; // modulating tone (AM, NFM, WFM)
    double depth = 0.5; // AM
    double deviationHz = 3000.0; // NFM peak deviation; WFM: the deviation of a full-scale multiplex
    double left = 1.0; // WFM: amplitude of the tone in the left channel
    double right = 1.0; // WFM: amplitude of the tone in the right channel
    double pilot = 0.0; // WFM: pilot amplitude as a fraction of the deviation (0.1 on air)

    static SceneSignal am(double offsetHz, double levelDbfs, double toneHz = 1000.0, double depth = 0.5);
    // A single complex tone: an SSB station's audio tone or a CW carrier.
    static SceneSignal tone(double offsetHz, double levelDbfs);
    static SceneSignal nfm(
        double offsetHz, double levelDbfs, double toneHz = 1000.0, double deviationHz = 3000.0);
    // Sum and difference at 45 % each of 75 kHz, the pilot at `pilot` (0: mono only).
    static SceneSignal wfm(double offsetHz, double levelDbfs, double toneHz = 1000.0, double left = 1.0,
        double right = 1.0, double pilot = 0.0);

    double powerDbfs() const;
};

class RxScene
{
public:
    RxScene(double rate, unsigned seed);

    double rate() const { return m_rate; }
    long position() const { return m_position; }

    void add(const SceneSignal& s);
    // White complex noise of this total power over the whole stream band (no noise before).
    void setNoiseDbfs(double totalPowerDbfs);
    void setNoiseBelow(double belowDb, double referencePowerDbfs, double bandwidthHz);
    double noiseDbfs() const { return m_noiseDbfs; }

    void generate(Cplx* out, int n);
    std::vector<Cplx> generate(int n);

private:
    struct Component {
        SceneSignal s;
        double amplitude = 0.0;
        double carrierPhase = 0.3;
        double modPhase = 0.0;
        double fmPhase = 0.0;
    };
    double m_rate;
    long m_position = 0;
    double m_noiseDbfs = -400.0;
    double m_noisePerPart = 0.0;
    std::mt19937 m_gen;
    std::normal_distribution<double> m_noise { 0.0, 1.0 };
    std::vector<Component> m_components;
};

double toneSinadDb(const Cplx* audio, int n, double toneHz, double rate, bool imaginaryPart = false);

} // namespace zvtest
