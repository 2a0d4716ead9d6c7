// Operations of the hub whose bodies come with the transmit road and the transmit settings.
// Until then each returns at once and changes nothing; processTx answers every request with
// its output block untouched.
#include "Dsp/Dsp.h"

// ---- transmit road ---------------------------------------------------------------------

bool DspZavrin2DX::processTx(std::vector<COMPLEX>&, std::vector<COMPLEX>&) { return true; }
// Neither vector is read, resized or written, so the caller gets both back with the size and
// samples they had.
void DspZavrin2DX::dspTxProcess(std::vector<COMPLEX>&, std::vector<COMPLEX>&) {}
// The answer is a constant: a caller that branches on the source takes the RadioMic branch
// whatever has been set before.
TxAudioInput DspZavrin2DX::detectTxAudioSource() { return TxAudioInput::RadioMic; }
// The vector keeps its earlier contents, so a caller that reuses one buffer finds the previous
// block still in it after the call.
void DspZavrin2DX::extractTxAudio(TxAudioInput, std::vector<COMPLEX>&) {}
void DspZavrin2DX::dspTxModulationProcess(std::vector<COMPLEX>&, std::vector<COMPLEX>&, TxAudioInput) {}
void DspZavrin2DX::dspTxPostProcess(std::vector<COMPLEX>&) {}
void DspZavrin2DX::dspTxMonProcess(std::vector<COMPLEX>&) {}
void DspZavrin2DX::dspTuneProcess(std::vector<COMPLEX>&) {}
// No sample is held back here, so the block leaves with no added latency.
void DspZavrin2DX::dspTxDelayProcess(std::vector<COMPLEX>&) {}
void DspZavrin2DX::extractTimeSeries(std::vector<COMPLEX>&, std::vector<COMPLEX>&) {}
// Both references keep the values the caller gave them: variables set to {0, 0} read {0, 0}
// afterwards, whatever the block holds. They need a value before the call if they are read after
// it.
void DspZavrin2DX::findMinMax(std::vector<COMPLEX>&, COMPLEX&, COMPLEX&) {}
// Neither flag is stored, so repeated calls, or calls in another order, leave the object in the
// same state.
void DspZavrin2DX::setRxTxMode(bool, bool) {}
void DspZavrin2DX::setActiveTransmitter(unsigned, bool) {}
void DspZavrin2DX::setTxMute() {}
void DspZavrin2DX::setTxToneMode(bool) {}
void DspZavrin2DX::setVacPtt(bool) {}
void DspZavrin2DX::setTxCwInSsb(bool) {}
// Does not follow setTxCwInSsb: after setTxCwInSsb(true) the answer is still false, so this cannot
// be used to read the setting back.
bool DspZavrin2DX::isTxCwInSsb() const { return false; }
void DspZavrin2DX::setTxOnliMic(unsigned, bool) {}
void DspZavrin2DX::setRxToTxDelay(int) {}

// ---- transmit settings -----------------------------------------------------------------

void DspZavrin2DX::changedFilterTxSsb(int) {}
// The number is dropped without a range check, so zero and negative values are accepted like
// others and nothing is redesigned on the calling thread.
void DspZavrin2DX::changedFilterTxDigl(int) {}
void DspZavrin2DX::changedFilterTxDigu(int) {}
void DspZavrin2DX::changedFilterTxAm(int) {}
void DspZavrin2DX::changedFilterTxNfm(int) {}
void DspZavrin2DX::changedNfmTxDiviation(int) {}
void DspZavrin2DX::changedTxFilterTaps(int) {}
void DspZavrin2DX::changedTxVoiceVolume(int) {}
void DspZavrin2DX::setToneEnable(bool) {}
void DspZavrin2DX::setTone2Enable(bool) {}
void DspZavrin2DX::setTone1Freq(int) {}
void DspZavrin2DX::setTone2Freq(int) {}
void DspZavrin2DX::setMicID(uint) {}
void DspZavrin2DX::setMicAgcGain(int) {}
void DspZavrin2DX::setMonitorEnable(bool) {}
void DspZavrin2DX::setMonitorVoiceEnable(bool) {}
void DspZavrin2DX::setMonitorValue(REAL) {}
// The int and the flag are both discarded; no table is indexed, so no value of the first argument
// can reach outside one.
void DspZavrin2DX::setEnableTxCTCSS(int, bool) {}
void DspZavrin2DX::setToneTxCTCSS(int, int) {}
void DspZavrin2DX::setLevelCTCSS(int) {}
void DspZavrin2DX::setBurstToneEnable(unsigned, bool) {}
void DspZavrin2DX::setBurstToneFreq(unsigned, double) {}
// Zero is the neutral value for an offset: adding it to a frequency or subtracting it gives the
// same frequency.
int DspZavrin2DX::getTxFreqOffset() const { return 0; }

void DspZavrin2DX::setTxDcBlockEnable(bool) {}
// Being unsigned, the argument turns a negative int into a large positive number before the call;
// here that has no effect, since the value is not used.
void DspZavrin2DX::setTxDcBlockTau(uint) {}
void DspZavrin2DX::setTxNoiseGateEnable(bool) {}
void DspZavrin2DX::setTxNoiseGateRatio(double) {}
void DspZavrin2DX::setTxNoiseGateThreshold(int) {}
void DspZavrin2DX::setTxNoiseGateAttack(uint) {}
void DspZavrin2DX::setTxNoiseGateRelease(uint) {}
void DspZavrin2DX::setTxCompEnable(bool) {}
void DspZavrin2DX::setTxCompRatio(double) {}
void DspZavrin2DX::setTxCompThreshold(int) {}
void DspZavrin2DX::setTxCompAttack(uint) {}
void DspZavrin2DX::setTxCompRelease(uint) {}
void DspZavrin2DX::setTxCompType(uint) {}
void DspZavrin2DX::setTxCompKnee(uint) {}
void DspZavrin2DX::setTxAgcEnable2(bool) {}
void DspZavrin2DX::setTxAgcAttack(double) {}
void DspZavrin2DX::setTxAgcRelease(uint) {}
void DspZavrin2DX::setTxAgcHangTime(uint) {}
void DspZavrin2DX::setTxAgcMaxAmplitude(int) {}
void DspZavrin2DX::setTxLimiterEnable(bool) {}
void DspZavrin2DX::setTxLimiterAttack(double) {}
void DspZavrin2DX::setTxLimiterRelease(uint) {}
void DspZavrin2DX::setTxLimiterHangTime(uint) {}
void DspZavrin2DX::setTxLimiterInputBoost(int) {}
void DspZavrin2DX::setTxLimiterMaxAmplitude(int) {}
void DspZavrin2DX::setTxClipperEnable(bool) {}
void DspZavrin2DX::setTxClipperType(uint) {}
void DspZavrin2DX::setTxClipperKnee(double) {}
void DspZavrin2DX::setTxClipperThreshold(int) {}
void DspZavrin2DX::setTxClipperOutGain(double) {}
// The leading uint of this group is not compared with a count, because nothing is looked up with
// it.
void DspZavrin2DX::onTxFilterEnable(uint, bool) {}
void DspZavrin2DX::onTxFilterType(uint, uint) {}
void DspZavrin2DX::onTxFilterFreq(uint, double) {}
void DspZavrin2DX::onTxFilterQuality(uint, double) {}
void DspZavrin2DX::onTxFilterGain(uint, double) {}
void DspZavrin2DX::onTxEqualizerEnable(bool) {}
void DspZavrin2DX::onTxEqualizerGain(double) {}
// The order of the band calls and of onTxEqualizerEnable does not matter, as none of them leaves
// anything behind for another to read.
void DspZavrin2DX::onTxEqualizerBandGain(uint, double) {}
void DspZavrin2DX::onTxEqualizerBandFreq(uint, double) {}
void DspZavrin2DX::onTxEqualizerBandQuality(uint, double) {}
void DspZavrin2DX::onTxReverbEnable(bool) {}
void DspZavrin2DX::onTxReverbMix(double) {}
void DspZavrin2DX::onTxReverbPreDelay(double) {}
void DspZavrin2DX::onTxReverbEarlyMix(double) {}
void DspZavrin2DX::onTxReverbRoomSize(double) {}
void DspZavrin2DX::onTxReverbDensity(double) {}
void DspZavrin2DX::onTxReverbFreqBand(double) {}
void DspZavrin2DX::onTxReverbFreqDump(double) {}
void DspZavrin2DX::onTxReverbDecay(double) {}
void DspZavrin2DX::onTxReverbGain(double) {}
void DspZavrin2DX::onTxRotatorEnable(bool) {}
void DspZavrin2DX::onTxRotatorTaps(int) {}
void DspZavrin2DX::onTxRotatorFreq(int) {}
void DspZavrin2DX::setTxPreProcEnable(bool) {}
void DspZavrin2DX::setTxPreProcAttack(int) {}
void DspZavrin2DX::setTxPreProcRelease(int) {}
void DspZavrin2DX::setTxPreProcBoost(int) {}
void DspZavrin2DX::setTxPreProcMode(int) {}
