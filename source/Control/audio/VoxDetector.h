#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Dsp/blocks/DspTypes.h"

// The voice-operated switch of the computer microphone as plain arithmetic: settings become
// levels and a hang length, and one call decides a block. The microphone's detector thread
// only moves samples and reports what this decides.
namespace VoxDetector
{
constexpr int kThresholdMinDb = -70;
constexpr int kThresholdMaxDb = -5;
constexpr int kThresholdDefaultDb = -30;
// Thresholds above this act as this: the start level never rises above -10 dB.
constexpr int kStartLevelCeilingDb = -10;
// Once speaking, the operator may drop this far below the start level without the hang
// running down.
constexpr double kHoldBelowStartDb = 6.0;

constexpr unsigned kHangMinMs = 50;
constexpr unsigned kHangMaxMs = 1000;
constexpr unsigned kHangDefaultMs = 500;

constexpr double kRate = 39062.5;
// However loud the input, no VOX within this time of a change of the microphone path.
constexpr std::int64_t kGuardUs = 500000;

constexpr int clampThreshold(int dB)
{
    return std::clamp(dB, kThresholdMinDb, kThresholdMaxDb);
}
constexpr unsigned clampHangMs(unsigned ms)
{
    return std::clamp(ms, kHangMinMs, kHangMaxMs);
}
constexpr double hangSeconds(unsigned ms)
{
    return ms * 0.001;
}

// Whole samples of one hang at the detector's rate, truncated (500 ms gives 19531).
constexpr std::uint64_t hangSamples(double seconds)
{
    return std::uint64_t(seconds * kRate);
}

// A counter here or beyond is over for every hang that can be set, so a later, longer hang
// cannot bring back a VOX that has already ended.
constexpr std::uint64_t kHangExpired = hangSamples(hangSeconds(kHangMaxMs));

struct Levels {
    double start = 0.0;
    double hold = 0.0;
};

inline Levels levelsFor(int thresholdDb)
{
    const double startDb = std::min(double(thresholdDb), double(kStartLevelCeilingDb));
    return { std::pow(10.0, startDb / 20.0), std::pow(10.0, (startDb - kHoldBelowStartDb) / 20.0) };
}

struct State {
    // Samples since the last one at or above the start level.
    std::uint64_t hangCounter = kHangExpired;
    bool detected = false;

    void clear()
    {
        hangCounter = kHangExpired;
        detected = false;
    }
};

// Runs n samples through the switch and answers whether the operator is speaking after the
// last of them. A sample at or above the start level restarts the hang; while speaking,
// only samples below the hold level run it down.
inline bool detect(const COMPLEX* x, std::size_t n, const Levels& levels, std::uint64_t hang, State& s)
{
    bool active = s.detected;
    std::uint64_t counter = s.hangCounter;
    for (std::size_t i = 0; i < n; ++i) {
        const double m = std::max(std::fabs(x[i].re), std::fabs(x[i].im));
        if (m >= levels.start)
            counter = 0;
        if (!active || m < levels.hold)
            ++counter;
        active = counter < hang;
        if (!active)
            counter = kHangExpired;
    }
    s.hangCounter = counter;
    s.detected = active;
    return active;
}
} // namespace VoxDetector
