// The host manager's transmit-processing set: the root calls each slot once with the
// manager's value and then connects the manager's signal to it. Every slot hands its value
// to the transmitter operation of the same row, converted to what that operation takes; the
// transmitter limits the values itself.
#include "Dsp/hub/Dsp.h"
#include "Dsp/transmitter/orvxTransmitter.h"

namespace
{
// One call into the transmitter under its lock, each argument converted to the parameter's
// type (an int or unsigned count becomes a double where the operation takes one).
template <typename... Params, typename... Args>
void forward(const DspZavrin2DX::SafePtr<orvxTransmitter>& transmitter,
    void (orvxTransmitter::*operation)(Params...), Args... args)
{
    ((*transmitter.get_for_write()).*operation)(Params(args)...);
}
} // namespace

// The hub keeps no copy of these values and does not look for an unchanged one, so a repeated
// value takes the transmitter's lock and runs the operation again.
void DspZavrin2DX::setTxDcBlockEnable(bool state)
{
    forward(transmitter, &orvxTransmitter::setDcBlockEnable, state);
}
// The conversion in forward is an explicit cast, so a changed parameter type in the transmitter
// still compiles here even where it narrows the value; go through these slots when such a type
// changes.
void DspZavrin2DX::setTxDcBlockTau(uint value)
{
    forward(transmitter, &orvxTransmitter::setDcBlockTau, value);
}

// The transmit thread takes the same lock for each call into the transmitter, so a change lands
// before or after a block's process call, not in the middle of it.
void DspZavrin2DX::setTxNoiseGateEnable(bool state)
{
    forward(transmitter, &orvxTransmitter::setNoiseGateEnable, state);
}
void DspZavrin2DX::setTxNoiseGateRatio(double value)
{
    forward(transmitter, &orvxTransmitter::setNoiseGateRatio, value);
}
// Signed, unlike attack and release, so a threshold below zero keeps its sign on the way into
// forward.
void DspZavrin2DX::setTxNoiseGateThreshold(int value)
{
    forward(transmitter, &orvxTransmitter::setNoiseGateThreshold, value);
}
void DspZavrin2DX::setTxNoiseGateAttack(uint value)
{
    forward(transmitter, &orvxTransmitter::setNoiseGateAttack, value);
}
void DspZavrin2DX::setTxNoiseGateRelease(uint value)
{
    forward(transmitter, &orvxTransmitter::setNoiseGateRelease, value);
}

// Enabling and each parameter are separate calls with separate locks. Blocks may pass between
// them, so several changes made together need not reach the signal in the same block.
void DspZavrin2DX::setTxCompEnable(bool state)
{
    forward(transmitter, &orvxTransmitter::setCompEnable, state);
}
void DspZavrin2DX::setTxCompRatio(double value)
{
    forward(transmitter, &orvxTransmitter::setCompRatio, value);
}
void DspZavrin2DX::setTxCompThreshold(int value)
{
    forward(transmitter, &orvxTransmitter::setCompThreshold, value);
}
void DspZavrin2DX::setTxCompAttack(uint value)
{
    forward(transmitter, &orvxTransmitter::setCompAttack, value);
}
void DspZavrin2DX::setTxCompRelease(uint value)
{
    forward(transmitter, &orvxTransmitter::setCompRelease, value);
}
void DspZavrin2DX::setTxCompType(uint value)
{
    forward(transmitter, &orvxTransmitter::setCompType, value);
}
void DspZavrin2DX::setTxCompKnee(uint value)
{
    forward(transmitter, &orvxTransmitter::setCompKnee, value);
}

// While tune is on, or the test generator is enabled, the transmit road does not call the
// transmitter's process. A change made then is handed over at once but meets audio there only when
// those calls resume.
void DspZavrin2DX::setTxAgcEnable2(bool state)
{
    forward(transmitter, &orvxTransmitter::setAgcEnable2, state);
}
// A double, where the noise gate and compressor attacks are uint: a fraction such as 0.5 gets as
// far as forward unrounded.
void DspZavrin2DX::setTxAgcAttack(double value)
{
    forward(transmitter, &orvxTransmitter::setAgcAttack, value);
}
void DspZavrin2DX::setTxAgcRelease(uint value)
{
    forward(transmitter, &orvxTransmitter::setAgcRelease, value);
}
void DspZavrin2DX::setTxAgcHangTime(uint value)
{
    forward(transmitter, &orvxTransmitter::setAgcHangTime, value);
}
void DspZavrin2DX::setTxAgcMaxAmplitude(int value)
{
    forward(transmitter, &orvxTransmitter::setAgcMaxAmplitude, value);
}

// In CW without tune the blocks still go through the transmitter's process, but dspTxProcess then
// silences the output, so no setting of these stages changes what is sent.
void DspZavrin2DX::setTxLimiterEnable(bool state)
{
    forward(transmitter, &orvxTransmitter::setLimiterEnable, state);
}
void DspZavrin2DX::setTxLimiterAttack(double value)
{
    forward(transmitter, &orvxTransmitter::setLimiterAttack, value);
}
void DspZavrin2DX::setTxLimiterRelease(uint value)
{
    forward(transmitter, &orvxTransmitter::setLimiterRelease, value);
}
void DspZavrin2DX::setTxLimiterHangTime(uint value)
{
    forward(transmitter, &orvxTransmitter::setLimiterHangTime, value);
}
// forward deduces the parameter types from the member pointer, so the operation must be non-const
// and return void; a second void overload of the name would leave the deduction ambiguous and the
// call would not compile.
void DspZavrin2DX::setTxLimiterInputBoost(int value)
{
    forward(transmitter, &orvxTransmitter::setLimiterInputBoost, value);
}
void DspZavrin2DX::setTxLimiterMaxAmplitude(int value)
{
    forward(transmitter, &orvxTransmitter::setLimiterMaxAmplitude, value);
}

void DspZavrin2DX::setTxClipperEnable(bool state)
{
    forward(transmitter, &orvxTransmitter::setClipperEnable, state);
}
void DspZavrin2DX::setTxClipperType(uint value)
{
    forward(transmitter, &orvxTransmitter::setClipperType, value);
}
void DspZavrin2DX::setTxClipperKnee(double value)
{
    forward(transmitter, &orvxTransmitter::setClipperKnee, value);
}
void DspZavrin2DX::setTxClipperThreshold(int value)
{
    forward(transmitter, &orvxTransmitter::setClipperThreshold, value);
}
void DspZavrin2DX::setTxClipperOutGain(double value)
{
    forward(transmitter, &orvxTransmitter::setClipperOutGain, value);
}

void DspZavrin2DX::onTxFilterEnable(uint filter, bool state)
{
    forward(transmitter, &orvxTransmitter::setFilterEnable, filter, state);
}
// Both arguments are uint, so exchanging them would still compile: the filter index has to stay
// ahead of the value, as in the other slots of this group.
void DspZavrin2DX::onTxFilterType(uint filter, uint value)
{
    forward(transmitter, &orvxTransmitter::setFilterType, filter, value);
}
void DspZavrin2DX::onTxFilterFreq(uint filter, double value)
{
    forward(transmitter, &orvxTransmitter::setFilterFreq, filter, value);
}
void DspZavrin2DX::onTxFilterQuality(uint filter, double value)
{
    forward(transmitter, &orvxTransmitter::setFilterQuality, filter, value);
}
void DspZavrin2DX::onTxFilterGain(uint filter, double value)
{
    forward(transmitter, &orvxTransmitter::setFilterGain, filter, value);
}

void DspZavrin2DX::onTxEqualizerEnable(bool state)
{
    forward(transmitter, &orvxTransmitter::onEqualizerEnable, state);
}
void DspZavrin2DX::onTxEqualizerGain(double value)
{
    forward(transmitter, &orvxTransmitter::onEqualizerGain, value);
}
// One call changes one property of one band; a new gain, frequency and quality for a band take
// three calls, each with its own lock.
void DspZavrin2DX::onTxEqualizerBandGain(uint band, double value)
{
    forward(transmitter, &orvxTransmitter::onEqualizerBandGain, band, value);
}
void DspZavrin2DX::onTxEqualizerBandFreq(uint band, double value)
{
    forward(transmitter, &orvxTransmitter::onEqualizerBandFreq, band, value);
}
void DspZavrin2DX::onTxEqualizerBandQuality(uint band, double value)
{
    forward(transmitter, &orvxTransmitter::onEqualizerBandQuality, band, value);
}

// The operation runs on the caller's thread and is finished when the slot returns. If a transmit
// block is being processed, the caller waits for the lock first.
void DspZavrin2DX::onTxReverbEnable(bool state)
{
    forward(transmitter, &orvxTransmitter::onReverbEnable, state);
}
void DspZavrin2DX::onTxReverbMix(double value)
{
    forward(transmitter, &orvxTransmitter::onReverbMix, value);
}
void DspZavrin2DX::onTxReverbPreDelay(double value)
{
    forward(transmitter, &orvxTransmitter::onReverbPreDelay, value);
}
void DspZavrin2DX::onTxReverbEarlyMix(double value)
{
    forward(transmitter, &orvxTransmitter::onReverbEarlyMix, value);
}
void DspZavrin2DX::onTxReverbRoomSize(double value)
{
    forward(transmitter, &orvxTransmitter::onReverbRoomSize, value);
}
void DspZavrin2DX::onTxReverbDensity(double value)
{
    forward(transmitter, &orvxTransmitter::onReverbDensity, value);
}
void DspZavrin2DX::onTxReverbFreqBand(double value)
{
    forward(transmitter, &orvxTransmitter::onReverbFreqBand, value);
}
void DspZavrin2DX::onTxReverbFreqDump(double value)
{
    forward(transmitter, &orvxTransmitter::onReverbFreqDump, value);
}
void DspZavrin2DX::onTxReverbDecay(double value)
{
    forward(transmitter, &orvxTransmitter::onReverbDecay, value);
}
void DspZavrin2DX::onTxReverbGain(double value)
{
    forward(transmitter, &orvxTransmitter::onReverbGain, value);
}

void DspZavrin2DX::onTxRotatorEnable(bool state)
{
    forward(transmitter, &orvxTransmitter::onRotatorEnable, state);
}
// Whatever work a new count causes is done under the transmitter's lock and can hold up the next
// transmit block. The filter tap counts in changedTxFilterTaps go through redesign to avoid just
// that.
void DspZavrin2DX::onTxRotatorTaps(int value)
{
    forward(transmitter, &orvxTransmitter::onRotatorTaps, value);
}
void DspZavrin2DX::onTxRotatorFreq(int hz)
{
    forward(transmitter, &orvxTransmitter::onRotatorFreq, hz);
}

void DspZavrin2DX::setTxPreProcEnable(bool state)
{
    forward(transmitter, &orvxTransmitter::setPreProcEnable, state);
}
void DspZavrin2DX::setTxPreProcAttack(int ms)
{
    forward(transmitter, &orvxTransmitter::setPreProcAttack, ms);
}
void DspZavrin2DX::setTxPreProcRelease(int ms)
{
    forward(transmitter, &orvxTransmitter::setPreProcRelease, ms);
}
void DspZavrin2DX::setTxPreProcBoost(int dB)
{
    forward(transmitter, &orvxTransmitter::setPreProcBoost, dB);
}
// The index goes on as it is, negative ones included. setMicID and setLevelCTCSS limit their
// values in the hub; here that is left to the transmitter.
void DspZavrin2DX::setTxPreProcMode(int index)
{
    forward(transmitter, &orvxTransmitter::setPreProcMode, index);
}
