/*
 * Builds the signal descriptions that a Scene sums and works out their mean power. The factories
 * set the kind, place and level through one shared helper, then fill in what that kind needs. No
 * samples are made here: Scene::addComponent reads the fields by kind.
 */
#include "SceneSignal.h"

#include <cmath>

namespace zvscene {

namespace {
SceneSignal placed(SceneSignal::Kind kind, double offsetHz, double levelDbfs)
{
    SceneSignal s;
    s.kind = kind;
    s.offsetHz = offsetHz;
    s.levelDbfs = levelDbfs;
    return s;
}
}

SceneSignal SceneSignal::am(double offsetHz, double levelDbfs, double toneHz, double depth)
{
    SceneSignal s = placed(Kind::Am, offsetHz, levelDbfs);
    s.toneHz = toneHz;
    s.depth = depth;
    return s;
}

SceneSignal SceneSignal::tone(double offsetHz, double levelDbfs)
{
    return placed(Kind::Tone, offsetHz, levelDbfs);
}

SceneSignal SceneSignal::ssb(double offsetHz, double levelDbfs, bool upper, double toneHz)
{
    SceneSignal s = placed(upper ? Kind::Usb : Kind::Lsb, offsetHz, levelDbfs);
    s.toneHz = toneHz;
    return s;
}

// The rise lies inside onMs but the fall begins after it, so offMs must be at least fallMs or the
// next period cuts the fall short.
SceneSignal SceneSignal::cw(double offsetHz, double levelDbfs, double onMs, double offMs, double riseMs, double fallMs)
{
    SceneSignal s = placed(Kind::Cw, offsetHz, levelDbfs);
    s.onMs = onMs;
    s.offMs = offMs;
    s.riseMs = riseMs;
    s.fallMs = fallMs;
    return s;
}

SceneSignal SceneSignal::nfm(double offsetHz, double levelDbfs, double toneHz, double deviationHz)
{
    SceneSignal s = placed(Kind::Nfm, offsetHz, levelDbfs);
    s.toneHz = toneHz;
    s.deviationHz = deviationHz;
    return s;
}

SceneSignal SceneSignal::wfm(double offsetHz, double levelDbfs, double toneHz, double left, double right, double pilot)
{
    SceneSignal s = placed(Kind::Wfm, offsetHz, levelDbfs);
    s.toneHz = toneHz;
    // With one tone on both sides, equal left and right cancel the difference signal.
    s.rightToneHz = toneHz;
    s.deviationHz = 75000.0;
    s.left = left;
    s.right = right;
    s.pilot = pilot;
    return s;
}

SceneSignal SceneSignal::wfmStereo(double offsetHz, double levelDbfs, double leftHz, double rightHz)
{
    SceneSignal s = wfm(offsetHz, levelDbfs, leftHz, 1.0, 1.0, 0.1);
    s.rightToneHz = rightHz;
    return s;
}

SceneSignal SceneSignal::impulses(double levelDbfs, double rateHz, double widthUs)
{
    SceneSignal s = placed(Kind::Impulses, 0.0, levelDbfs);
    s.burstRateHz = rateHz;
    s.burstWidthUs = widthUs;
    return s;
}

SceneSignal SceneSignal::at(double frequencyHz) const
{
    SceneSignal s = *this;
    s.absolute = true;
    s.absoluteHz = frequencyHz;
    s.offsetHz = 0.0;
    return s;
}

double SceneSignal::powerDbfs() const
{
    switch (kind) {
    case Kind::Am:
        // The level is the carrier's; at depth 1 the sidebands raise the power by 1.5, about 1.76
        // dB.
        return levelDbfs + 10.0 * std::log10(1.0 + depth * depth / 2.0);
    case Kind::Cw: {
        // A raised-cosine edge carries 3/8 of the full power over its length.
        const double energy = onMs - riseMs + 0.375 * (riseMs + fallMs);
        // 60 ms on, 60 ms off and 5 ms edges give 58.75 / 120, about 3.1 dB under the level.
        return levelDbfs + 10.0 * std::log10(energy / (onMs + offMs));
    }
    case Kind::Impulses:
        // Scaled by duty cycle: 100 bursts a second of 10 us give 0.001, or -30 dB.
        return levelDbfs + 10.0 * std::log10(burstRateHz * burstWidthUs * 1e-6);
    default:
        // The remaining kinds have a constant envelope, so mean power equals the level.
        return levelDbfs;
    }
}

} // namespace zvscene
