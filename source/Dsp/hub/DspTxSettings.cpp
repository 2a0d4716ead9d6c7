// The transmit settings: the options form's TX page, the root's microphone, monitor, CTCSS
// and burst-tone setters. Passband and tap-count changes are designed outside the
// transmitter's lock, which the socket thread takes for every block: a 7681-tap design
// lasts longer than a transmit block.
#include <QCheckBox>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/transmitter/orvxTone.h"
#include "Dsp/transmitter/orvxTransmitter.h"

namespace
{
// Must stay the 2 that detectTxAudioSource compares micId with; it takes any other id as the radio
// microphone.
constexpr quint32 kPcMicrophone = 2;
constexpr int kLeastCtcssLevel = 10;
constexpr int kMostCtcssLevel = 100;

// Plans under the transmitter's lock, designs without it and installs under it again; the
// filters the new ones replaced are freed when the plan goes, after the lock is let go.
template <typename Prepare>
void redesign(const DspZavrin2DX::SafePtr<orvxTransmitter>& transmitter, Prepare prepare)
{
    // The guard is a temporary, so the lock is let go at the end of this statement, and prepare
    // may use the transmitter only until it returns. Blocks processed during build still use the
    // old filters.
    orvxTransmitter::Redesign plan = prepare(*transmitter.get_for_write());
    plan.build();
    transmitter.get_for_write()->install(plan);
}
} // namespace

// The receiver's guard is a temporary of the visit call and lives until visit returns, so a slot
// connected directly to a signal emitted there runs with that receiver's lock held.
template <typename F> void DspZavrin2DX::forEachTransceiverMode(F visit)
{
    for (std::size_t i = 0; i < receivers.size(); ++i)
        visit(uint(i), receivers[i].get_for_write()->Mode());
}

void DspZavrin2DX::changedFilterTxSsb(int)
{
    const double low = controls.sbDspTxSsbFreqLow->value();
    const double high = controls.sbDspTxSsbFreqHigh->value();
    // An unchanged pair ends here, which saves a filter design and repeated band signals.
    if (ssbLow == low && ssbHigh == high)
        return;
    ssbLow = low;
    ssbHigh = high;
    redesign(transmitter, [low, high](const orvxTransmitter& t) { return t.prepareBandwidthSSB(low, high); });
    forEachTransceiverMode([this, low, high](uint i, Mode m) {
        // In LSB the edges change sign and place so that the lower number still comes first: 300
        // and 2700 go out as -2700 and -300.
        if (m == DeviceFunctionsAbstract::LSB)
            emit sTxFilterBand(i, -int(high), -int(low));
        else if (m == DeviceFunctionsAbstract::USB)
            emit sTxFilterBand(i, int(low), int(high));
    });
}

void DspZavrin2DX::changedFilterTxDigl(int)
{
    changedDigitalPassband(DeviceFunctionsAbstract::DIGL);
}

void DspZavrin2DX::changedFilterTxDigu(int)
{
    changedDigitalPassband(DeviceFunctionsAbstract::DIGU);
}

// Unlike the SSB and AM slots, this one does not compare with the stored limits: each call designs
// the filter again and reports the band.
void DspZavrin2DX::changedDigitalPassband(Mode mode)
{
    const bool lower = mode == DeviceFunctionsAbstract::DIGL;
    double& low = lower ? diglLow : diguLow;
    double& high = lower ? diglHigh : diguHigh;
    low = (lower ? controls.sbDspTxDiglFreqLow : controls.sbDspTxDiguFreqLow)->value();
    high = (lower ? controls.sbDspTxDiglFreqHigh : controls.sbDspTxDiguFreqHigh)->value();
    const double l = low;
    const double h = high;
    redesign(transmitter, [lower, l, h](const orvxTransmitter& t) {
        return lower ? t.prepareBandwidthDIGL(l, h) : t.prepareBandwidthDIGU(l, h);
    });
    // The lower sideband's band lies below the carrier.
    const int from = lower ? -int(h) : int(l);
    // With 500 and 2500 on the form, DIGL reports -2500 to -500 and DIGU 500 to 2500.
    const int to = lower ? -int(l) : int(h);
    forEachTransceiverMode([this, mode, from, to](uint i, Mode m) {
        if (m == mode)
            emit sTxFilterBand(i, from, to);
    });
}

void DspZavrin2DX::changedFilterTxAm(int)
{
    const double high = controls.sbDspTxAmDsbFreqBand->value();
    if (amHigh == high)
        return;
    amHigh = high;
    redesign(transmitter, [high](const orvxTransmitter& t) { return t.prepareBandwidthAM(high); });
    // The three modes share one width, reported evenly about the carrier: 4000 goes out as -4000
    // to 4000.
    forEachTransceiverMode([this, high](uint i, Mode m) {
        if (m == DeviceFunctionsAbstract::AM || m == DeviceFunctionsAbstract::SAM
            || m == DeviceFunctionsAbstract::DSB)
            emit sTxFilterBand(i, -int(high), int(high));
    });
}

void DspZavrin2DX::changedFilterTxNfm(int)
{
    nfmHigh = controls.sbDspTxNfmFreqBand->value();
    const double high = nfmHigh;
    redesign(transmitter, [high](const orvxTransmitter& t) { return t.prepareBandwidthNFM(high); });
}

// The deviation needs no filter plan, so it is set directly under the lock.
void DspZavrin2DX::changedNfmTxDiviation(int)
{
    nfmDeviation = controls.sbDspTxNfmFreqDiviation->value();
    transmitter.get_for_write()->setDiviationNFM(nfmDeviation);
}

void DspZavrin2DX::changedTxFilterTaps(int taps)
{
    using Prepare = orvxTransmitter::Redesign (orvxTransmitter::*)(int) const;
    // sender() is set only while a signal is calling this slot; after a plain call it is null, no
    // box matches and nothing changes.
    const QObject* from = sender();
    Prepare prepare = nullptr;
    if (from == controls.sbDspTxFilterTapsSSB)
        prepare = &orvxTransmitter::prepareFilterTapsSSB;
    else if (from == controls.sbDspTxFilterTapsAM)
        prepare = &orvxTransmitter::prepareFilterTapsAM;
    else if (from == controls.sbDspTxFilterTapsDIG)
        prepare = &orvxTransmitter::prepareFilterTapsDIG;
    if (prepare == nullptr)
        return;
    redesign(transmitter, [prepare, taps](const orvxTransmitter& t) { return (t.*prepare)(taps); });
}

void DspZavrin2DX::changedTxVoiceVolume(int dB)
{
    std::lock_guard<std::mutex> lock(modeMutex);
    // Decibels become an amplitude factor: 0 gives 1, 20 gives 10 and -20 gives 0.1. The value is
    // atomic because extractTxAudio reads it without modeMutex.
    txVoiceVolume.store(std::pow(10.0, dB * 0.05));
}

// The generator has a lock of its own. Outside tune, dspTxModulationProcess asks for its state on
// each block, and an enabled tone takes the place of the transmitter's process call.
void DspZavrin2DX::setToneEnable(bool on)
{
    tone.get_for_write()->setEnable(on);
}

void DspZavrin2DX::setTone2Enable(bool on)
{
    tone.get_for_write()->setEnableTone2(on);
}

void DspZavrin2DX::setTone1Freq(int hz)
{
    tone.get_for_write()->setFreq1(double(hz));
}

void DspZavrin2DX::setTone2Freq(int hz)
{
    tone.get_for_write()->setFreq2(double(hz));
}

void DspZavrin2DX::setMicID(uint id)
{
    std::lock_guard<std::mutex> lock(modeMutex);
    // Larger ids are cut to 2, so 7 also selects the PC microphone.
    micId.store(std::min(id, kPcMicrophone));
    // The reset runs on each selection of this microphone, also when it was selected already.
    if (micId.load() == kPcMicrophone)
        MicrophoneZavrin2::instance()->reset();
}

void DspZavrin2DX::setMicAgcGain(int dB)
{
    transmitter.get_for_write()->setAgcGain(double(dB));
}

void DspZavrin2DX::setMonitorEnable(bool on)
{
    std::lock_guard<std::mutex> lock(modeMutex);
    monitorEnable.store(on);
    for (std::size_t i = 0; i < txSpectra.size(); ++i) {
        // A spectrum without an entry in modes counts as not CW. With the monitor off, only the CW
        // spectra stop sending; with it on, all of them send.
        const bool cw = i < modes.size() && modes[i] == DeviceFunctionsAbstract::CW;
        txSpectra[i].get_for_write()->setSendSpectrum(on || !cw);
    }
}

void DspZavrin2DX::setMonitorVoiceEnable(bool on)
{
    std::lock_guard<std::mutex> lock(modeMutex);
    monitorVoiceEnable.store(on);
}

void DspZavrin2DX::setMonitorValue(REAL level)
{
    std::lock_guard<std::mutex> lock(modeMutex);
    // dspTxMonProcess squares a hundredth of this level: 50 gives 0.25, which kMonitorShare halves
    // to 0.125.
    monitorValue.store(level);
}

void DspZavrin2DX::setEnableTxCTCSS(int index, bool on)
{
    // The cast makes a negative index huge (-1 becomes 4294967295), so one test covers both ends.
    // The index selects nothing further: the one transmitter takes the setting.
    if (unsigned(index) >= receivers.size())
        return;
    transmitter.get_for_write()->setEnableCTCSS(on);
}

void DspZavrin2DX::setToneTxCTCSS(int index, int toneIndex)
{
    if (unsigned(index) >= receivers.size())
        return;
    transmitter.get_for_write()->setToneCTCSS(toneIndex);
}

void DspZavrin2DX::setLevelCTCSS(int percent)
{
    // 5 is raised to 10 and 150 is cut to 100.
    transmitter.get_for_write()->setLevelCTCSS(std::clamp(percent, kLeastCtcssLevel, kMostCtcssLevel));
}

// The first argument is ignored, since the one transmitter holds the burst tone.
void DspZavrin2DX::setBurstToneEnable(unsigned, bool on)
{
    transmitter.get_for_write()->setBurstToneEnable(on);
}

void DspZavrin2DX::setBurstToneFreq(unsigned, double hz)
{
    transmitter.get_for_write()->setBurstToneFreq(hz);
}

int DspZavrin2DX::getTxFreqOffset() const
{
    // An offset applies only while rxTxMode and vacPtt are both set; otherwise the answer is 0.
    if (!rxTxMode.load() || !vacPtt.load())
        return 0;
    const std::size_t a = std::size_t(activeTransmitter.load());
    // An index without an entry in modes is taken as LSB, which leads to 0 below.
    const Mode m = a < modes.size() ? modes[a] : DeviceFunctionsAbstract::LSB;
    if (m == DeviceFunctionsAbstract::DIGL)
        return int(diglOffset.load());
    if (m == DeviceFunctionsAbstract::DIGU)
        return int(diguOffset.load());
    return 0;
}
