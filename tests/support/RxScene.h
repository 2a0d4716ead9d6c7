#pragma once
// The seeded receive scene (platform/scene, shared with the simulator) with the DSP tests'
// sample type: stations (AM, a single tone as an SSB station or CW carrier sends it, NFM, a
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
#include <vector>

#include "scene/Scene.h"
#include "support/DspMeasure.h"

namespace zvtest
{

using SceneSignal = zvscene::SceneSignal;

class RxScene : public zvscene::Scene
{
public:
    using zvscene::Scene::Scene;

    void generate(Cplx* out, int n);
    std::vector<Cplx> generate(int n);
};

double toneSinadDb(const Cplx* audio, int n, double toneHz, double rate, bool imaginaryPart = false);

} // namespace zvtest
