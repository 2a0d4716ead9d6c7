#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "RfScene.h"
#include "scene/Scene.h"

namespace zvsim {

// What each receiver of the stream side hears: the synthetic band (RfScene) unless a scene
// of its own was set, a sum of signals (SceneText.h) over white Gaussian noise. A running
// stream takes every change from its next packet on: new signals, levels and the noise in
// place (the phases go on), a clear, a new seed or a tone by rebuilding the receiver's source.
//
// Control requests (first word "scene"; receiver 0 or 1):
//   scene add <receiver> <signal>            adds a signal (at most kMaxSignals)
//   scene level <receiver> <index> <dBFS>    sets the level of the index-th signal added
//   scene noise <receiver> <dBFS> | off      white noise of that total power over the stream band
//   scene seed <receiver> <n 0-4294967295>   the noise and impulse seed (default receiver + 1)
//   scene clear <receiver>                   back to the synthetic band
//   scene show <receiver>                    "source band|scene", "signal <i> <word>" lines,
//                                            "noise <dBFS>|off", "seed <n>"
// What the transmit requests carry is the stream side's microphone ("stream mic").
class SceneSet
{
public:
    static constexpr int kReceivers = 2;
    static constexpr std::size_t kMaxSignals = 16;
    static constexpr double kNoNoise = -400.0;

    SceneSet();

    // A "scene" request; false when the words are not one.
    bool control(const std::vector<std::string>& words, std::string& answer);
    // One complex tone over noise of that total power (none at or below Scene::kNoNoise).
    void setTone(int receiver, double offsetHz, double levelDbfs, double noiseDbfs);
    void clear(int receiver);

    // Builds every receiver's source for a stream at rate.
    void start(double rate, int receivers);
    // The receiver's next pairs samples, interleaved, with the receiver tuned to centreHz.
    void fill(int receiver, double centreHz, double* iq, int pairs);

private:
    struct Setting
    {
        bool own = false;
        std::vector<zvscene::SceneSignal> added;
        double noiseDbfs = kNoNoise;
        unsigned seed = 0;
    };

    Setting& setting(int receiver) { return m_settings[std::size_t(receiver)]; }
    void rebuild(int receiver);
    std::string show(int receiver) const;

    std::array<Setting, kReceivers> m_settings;
    std::array<std::unique_ptr<RfScene>, kReceivers> m_band;
    std::array<std::unique_ptr<zvscene::Scene>, kReceivers> m_scene;
    double m_rate = 0.0;
    int m_receivers = 0;
};

} // namespace zvsim
