// Operations of the hub whose bodies come with the receive settings and the options wiring.
// Until then each returns at once and changes nothing.
#include "Dsp/Dsp.h"

// ---- receive settings ------------------------------------------------------------------

void DspZavrin2DX::setVolume(unsigned, unsigned, int) {}
void DspZavrin2DX::setBalance(unsigned, unsigned, int) {}
void DspZavrin2DX::setAgcGain(unsigned, unsigned, int) {}
void DspZavrin2DX::setNb1(uint, bool) {}
void DspZavrin2DX::setNb2(uint, bool) {}
void DspZavrin2DX::setApf(uint, bool) {}
void DspZavrin2DX::setDse(uint, bool) {}
void DspZavrin2DX::setWfmStereo(unsigned, bool) {}
void DspZavrin2DX::setCwPitch(unsigned, double) {}
void DspZavrin2DX::setRit(uint, uint, REAL) {}
void DspZavrin2DX::setEnableRxCTCSS(int, bool) {}
void DspZavrin2DX::setToneRxCTCSS(int, int) {}
void DspZavrin2DX::setMultiRx(bool) {}
void DspZavrin2DX::setWaterfallFilter(bool) {}
void DspZavrin2DX::setBin(uint, bool) {}
void DspZavrin2DX::setNr(uint, bool) {}
void DspZavrin2DX::setAnf(uint, bool) {}
void DspZavrin2DX::setEqualizerEnable(unsigned, bool) {}
void DspZavrin2DX::setSqlEnable(unsigned, unsigned, bool) {}
void DspZavrin2DX::setSqlValue(unsigned, unsigned, int) {}
void DspZavrin2DX::setMode(unsigned, unsigned, Mode, bool) {}
DspZavrin2DX::Mode DspZavrin2DX::mode(unsigned) const { return DeviceFunctionsAbstract::LSB; }
void DspZavrin2DX::changedSampleRate(int) {}
void DspZavrin2DX::setAgcMode(unsigned, unsigned, unsigned) {}
void DspZavrin2DX::changedAgcLong(REAL) {}
void DspZavrin2DX::changedAgcSlow(REAL) {}
void DspZavrin2DX::changedAgcMed(REAL) {}
void DspZavrin2DX::changedAgcFast(REAL) {}
void DspZavrin2DX::changedAgcUser(REAL) {}
void DspZavrin2DX::changedFilterTaps39kHz(int) {}
void DspZavrin2DX::changedNb(REAL) {}
void DspZavrin2DX::setMainVolume(int) {}
void DspZavrin2DX::setMute(unsigned, int, bool) {}
void DspZavrin2DX::setDds(unsigned, double) {}
void DspZavrin2DX::setDownConvert(unsigned, unsigned, double) {}
void DspZavrin2DX::setVfoBEnable(unsigned, bool) {}
void DspZavrin2DX::setBandFilter(unsigned, unsigned, double, double) {}
DspZavrin2DX::FilterBand DspZavrin2DX::getBandFilter(unsigned, unsigned) const { return FilterBand { 0.0, 0.0 }; }
void DspZavrin2DX::setEqualizerGains(unsigned, const std::vector<int>&) {}
void DspZavrin2DX::changedDiglOffset(int) {}
void DspZavrin2DX::changedDiguOffset(int) {}

// ---- options wiring --------------------------------------------------------------------

void DspZavrin2DX::onDisconnect() {}
void DspZavrin2DX::onConnect() {}
