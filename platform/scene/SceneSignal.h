#pragma once
// One signal of a receive scene, described by its textbook modulation. Levels are in dBFS,
// dB re an amplitude of 1: the carrier of AM, FM and CW, the tone of a single tone or an SSB
// station, the peak of an impulse burst.
namespace zvscene {

struct SceneSignal
{
    enum class Kind { Tone, Am, Usb, Lsb, Cw, Nfm, Wfm, Impulses };
    Kind kind = Kind::Tone;

    // Where it sits: offsetHz from the receiver's centre, or, when absolute, at absoluteHz on
    // the dial, so that it moves in the IQ as the receiver is retuned.
    double offsetHz = 0.0;
    bool absolute = false;
    double absoluteHz = 0.0;
    double levelDbfs = -20.0;

    double toneHz = 1000.0; // modulating tone: AM, SSB, NFM; WFM: the left channel's tone
    double depth = 0.5; // AM
    double deviationHz = 3000.0; // NFM peak; WFM: the deviation of a full-scale multiplex
    double ctcssHz = 0.0; // NFM: subaudible tone, 0 for none
    double ctcssDeviationHz = 0.0; // NFM: its peak deviation
    double rightToneHz = 1000.0; // WFM: the right channel's tone
    double left = 1.0; // WFM: amplitude of the left channel's tone
    double right = 1.0; // WFM: amplitude of the right channel's tone
    double pilot = 0.0; // WFM: 19 kHz pilot amplitude as a fraction of the deviation (0.1 on air)
    // CW: the key goes down at the start of each onMs + offMs period; the envelope rises as a
    // raised cosine from 0 to full over riseMs, holds until onMs and falls over fallMs.
    double onMs = 60.0;
    double offMs = 60.0;
    double riseMs = 5.0;
    double fallMs = 5.0;
    // Impulses: bursts of burstWidthUs at burstRateHz, each at the level with a phase of its own.
    double burstRateHz = 100.0;
    double burstWidthUs = 10.0;

    static SceneSignal am(double offsetHz, double levelDbfs, double toneHz = 1000.0, double depth = 0.5);
    // A single complex tone: an SSB station's audio tone or a CW carrier.
    static SceneSignal tone(double offsetHz, double levelDbfs);
    // A single-sideband station with its suppressed carrier at offsetHz sending one tone.
    static SceneSignal ssb(double offsetHz, double levelDbfs, bool upper, double toneHz = 1000.0);
    static SceneSignal cw(double offsetHz, double levelDbfs, double onMs = 60.0, double offMs = 60.0,
        double riseMs = 5.0, double fallMs = 5.0);
    static SceneSignal nfm(double offsetHz, double levelDbfs, double toneHz = 1000.0, double deviationHz = 3000.0);
    // Sum and difference at 45 % each of 75 kHz, the pilot at `pilot` (0: mono only), one tone
    // in both channels at the given amplitudes.
    static SceneSignal wfm(double offsetHz, double levelDbfs, double toneHz = 1000.0, double left = 1.0,
        double right = 1.0, double pilot = 0.0);
    // A stereo broadcast: a tone of its own in each channel, the pilot at 10 %, 75 kHz.
    static SceneSignal wfmStereo(double offsetHz, double levelDbfs, double leftHz = 1000.0, double rightHz = 2500.0);
    static SceneSignal impulses(double levelDbfs, double rateHz = 100.0, double widthUs = 10.0);

    // The same signal placed at an absolute frequency instead of an offset.
    SceneSignal at(double frequencyHz) const;

    // Mean power over time, dBFS (an AM carrier with its sidebands is 1 + depth^2 / 2 times
    // the carrier power; keyed and burst signals count their off time).
    double powerDbfs() const;
};

} // namespace zvscene
