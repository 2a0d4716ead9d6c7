#pragma once
// The receive scene the chain is measured on, and the receiver set up as the hub builds it.
#include "ReceiverAccess.h"
#include "support/RxScene.h"

namespace rxtest
{
constexpr double kStationOffset = 5000.0;
constexpr double kInterfererBelow = 15000.0;
constexpr double kInterfererAbove = 14.0; // dB over the station's carrier
constexpr double kNoiseBelow = 50.0; // dB under the station's power within 10 kHz
constexpr double kNoiseBandwidth = 10000.0;

// The station (already placed relative to the stream centre), a carrier 15 kHz below the
// tuned frequency and 14 dB stronger (or at `interfererHz` when given), and the noise.
inline zvtest::RxScene makeScene(double rate, const zvtest::SceneSignal& station, unsigned seed,
    double interfererHz = kStationOffset - kInterfererBelow)
{
    zvtest::RxScene scene(rate, seed);
    scene.add(station);
    scene.add(zvtest::SceneSignal::tone(interfererHz, station.levelDbfs + kInterfererAbove));
    scene.setNoiseBelow(kNoiseBelow, station.powerDbfs(), kNoiseBandwidth);
    return scene;
}

// The receiver as the hub builds it, with the options form's "Fast" AGC, tuned to the station.
inline void setUpReceiver(R& r, double rate, double low, double high)
{
    r.setSampleRate(rate);
    r.setBandFilterTaps(1537);
    r.setAgcParam(1.2, 100, 100, true);
    r.setBandFilter(0, low, high);
    r.setDownConvert(0, kStationOffset);
}

inline void setModeNow(R& r, DeviceFunctionsAbstract::Mode m)
{
    r.setMode(m);
    r.clear(); // ends the fade at once, as Start does
}

// Runs `seconds` of the scene through the synchronous hand-over in packets of 200.
inline std::vector<Cplx> runScene(R& r, zvtest::RxScene& scene, double seconds)
{
    auto iq = scene.generate(static_cast<int>(seconds * scene.rate()) / kPacket * kPacket);
    return runInline(r, iq);
}
} // namespace rxtest
