#pragma once
// What a receiver starts with when the hub builds it, before any setting of the host or the
// options panel reaches it: the hub applies these, and a benchmark that runs a receiver's
// chain beside the whole plug-in starts its receivers from the same place.
#include "Dsp/receiver/orvxReceiver.h"

namespace rxstart {

struct Lms
{
    int taps;
    int delay;
    double rate;
    double leak;
};

constexpr unsigned kTaps = 1537;
constexpr double kBandLow = -3000.0;
constexpr double kBandHigh = -60.0;
constexpr DeviceFunctionsAbstract::Mode kMode = DeviceFunctionsAbstract::LSB;
constexpr double kSqlValue = -100.0;
constexpr Lms kNr { 45, 64, 0.00001, 0.0001 };
constexpr Lms kAnf { 60, 64, 0.0007, 0.00001 };

inline void apply(orvxReceiverZavrin2& rx, double sampleRate)
{
    rx.setSampleRate(sampleRate);
    rx.setBandFilterTaps(kTaps);
    rx.setBandFilter(0, kBandLow, kBandHigh);
    rx.setMode(kMode);
    rx.clear();
    rx.setEnableAnf(false);
    rx.setEnableBIN(false);
    rx.setEnableNr(false);
    rx.setNrTaps(kNr.taps);
    rx.setNrDelay(kNr.delay);
    rx.setNrRate(kNr.rate);
    rx.setNrLeak(kNr.leak);
    rx.setAnfTaps(kAnf.taps);
    rx.setAnfDelay(kAnf.delay);
    rx.setAnfRate(kAnf.rate);
    rx.setAnfLeak(kAnf.leak);
    rx.setSqlEnable(0, false);
    rx.setSqlValue(0, int(kSqlValue));
}

} // namespace rxstart
