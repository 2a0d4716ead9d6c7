// Receive settings the host hands over one by one through the root: levels, switches,
// frequencies, the second channel, the band filter and the equaliser. The hub keeps what it
// must compare or re-apply and passes each value to the block that acts on it, under that
// block's lock, one block at a time.
#include <QDebug>

#include <algorithm>
#include <cmath>

#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/hub/IQNotchFilter.h"
#include "Dsp/receiver/orvxMixer.h"
#include "Dsp/receiver/orvxReceiver.h"

namespace
{
// Main volumes below this are silence.
constexpr int kMainVolumeFloorDb = -59;
} // namespace

// ---- forwarded as they come -------------------------------------------------------------

void DspZavrin2DX::setVolume(unsigned r, unsigned channel, int dB)
{
    forReceiver(r, [&](orvxReceiverZavrin2& rx) { rx.setVolume(channel, dB); });
}

void DspZavrin2DX::setBalance(unsigned r, unsigned channel, int value)
{
    forReceiver(r, [&](orvxReceiverZavrin2& rx) { rx.setBalance(channel, value); });
}

void DspZavrin2DX::setAgcGain(unsigned r, unsigned channel, int dB)
{
    forReceiver(r, [&](orvxReceiverZavrin2& rx) { rx.setAgcGain(channel, dB); });
}

void DspZavrin2DX::setNb1(uint receiver, bool state)
{
    if (receiver < noiseBlankers.size())
        noiseBlankers[receiver].get_for_write()->onNb1(state);
}

void DspZavrin2DX::setNb2(uint receiver, bool state)
{
    if (receiver < noiseBlankers.size())
        noiseBlankers[receiver].get_for_write()->onNb2(state);
}

void DspZavrin2DX::setApf(uint receiver, bool state)
{
    forReceiver(receiver, [&](orvxReceiverZavrin2& rx) { rx.setEnableApf(state); });
}

void DspZavrin2DX::setDse(uint receiver, bool state)
{
    forReceiver(receiver, [&](orvxReceiverZavrin2& rx) { rx.setEnableDse(state); });
}

void DspZavrin2DX::setWfmStereo(unsigned r, bool on)
{
    forReceiver(r, [&](orvxReceiverZavrin2& rx) { rx.setWfmStereo(on); });
}

void DspZavrin2DX::setCwPitch(unsigned r, double hz)
{
    forReceiver(r, [&](orvxReceiverZavrin2& rx) { rx.setCwPitch(hz); });
}

void DspZavrin2DX::setRit(uint receiver, uint channel, REAL value)
{
    forReceiver(receiver, [&](orvxReceiverZavrin2& rx) { rx.setRit(channel, value); });
}

// The root passes a signed number: a negative one, taken as unsigned, is beyond the receivers.
void DspZavrin2DX::setEnableRxCTCSS(int r, bool on)
{
    forReceiver(unsigned(r), [&](orvxReceiverZavrin2& rx) { rx.setEnableCTCSS(on); });
}

void DspZavrin2DX::setToneRxCTCSS(int r, int tone)
{
    forReceiver(unsigned(r), [&](orvxReceiverZavrin2& rx) { rx.setToneCTCSS(tone); });
}

void DspZavrin2DX::setMultiRx(bool on)
{
    forEachReceiver([on](orvxReceiverZavrin2& rx) { rx.setMultiRX(on); });
}

void DspZavrin2DX::setWaterfallFilter(bool state)
{
    forEachPanorama([state](PanSpectrumZavrin2& s) { s.setEnableKeyClickFilter(state); });
    bandScopeSpectrum.get_for_write()->setEnableKeyClickFilter(state);
}

// ---- kept switches ------------------------------------------------------------------------

void DspZavrin2DX::setBin(uint receiver, bool state)
{
    storeAndForward(binEnable, receiver, state, [&](orvxReceiverZavrin2& rx) { rx.setEnableBIN(state); });
}

void DspZavrin2DX::setNr(uint receiver, bool state)
{
    storeAndForward(nrEnable, receiver, state, [&](orvxReceiverZavrin2& rx) { rx.setEnableNr(state); });
}

void DspZavrin2DX::setAnf(uint receiver, bool state)
{
    storeAndForward(anfEnable, receiver, state, [&](orvxReceiverZavrin2& rx) { rx.setEnableAnf(state); });
}

void DspZavrin2DX::setEqualizerEnable(unsigned r, bool on)
{
    storeAndForward(eqEnable, r, on, [&](orvxReceiverZavrin2& rx) { rx.setEqualizerEnable(on); });
}

// The level squelch works on the main channel only, whichever channel the host names.
void DspZavrin2DX::setSqlEnable(unsigned r, unsigned /*channel*/, bool on)
{
    storeAndForward(sqlEnable, r, on, [&](orvxReceiverZavrin2& rx) { rx.setSqlEnable(0, on); });
}

void DspZavrin2DX::setSqlValue(unsigned r, unsigned /*channel*/, int dBm)
{
    storeAndForward(sqlValue, r, double(dBm), [&](orvxReceiverZavrin2& rx) { rx.setSqlValue(0, dBm); });
}

// ---- levels -------------------------------------------------------------------------------

void DspZavrin2DX::setMainVolume(int dB)
{
    const double gain = dB >= kMainVolumeFloorDb ? std::pow(10.0, dB * 0.05) : 0.0;
    mixer.get_for_write()->setVolume(gain);
}

void DspZavrin2DX::setMute(unsigned r, int channel, bool mute)
{
    if (r >= receivers.size())
        return;
    // No channel: the whole mixed output.
    if (channel < 0) {
        mixer.get_for_write()->setMute(mute);
        return;
    }
    receivers[r].get_for_write()->setMute(unsigned(channel), mute);
}

// ---- frequencies and the second channel ---------------------------------------------------

void DspZavrin2DX::setDds(unsigned r, double hz)
{
    if (r >= dds.size() || r >= notchBanks.size())
        return;
    dds[r] = hz;
    // The notches stay on their carriers as the centre moves.
    notchBanks[r].get_for_write()->setDds(hz);
}

void DspZavrin2DX::setDownConvert(unsigned r, unsigned channel, double hz)
{
    if (r >= receivers.size())
        return;
    if (channel == 1) {
        // Outside the stream's band the second channel would hear an alias: it stays off there.
        const double half = sampleRate / 2.0;
        channelBInRange[r] = -half < hz && hz < half;
        const bool enable = vfoBEnable[r] && channelBInRange[r];
        receivers[r].get_for_write()->setEnableChannelB(enable);
    }
    receivers[r].get_for_write()->setDownConvert(channel, hz);
}

void DspZavrin2DX::setVfoBEnable(unsigned r, bool on)
{
    if (r >= receivers.size() || vfoBEnable[r] == on)
        return;
    vfoBEnable[r] = on;
    const bool enable = on && channelBInRange[r];
    receivers[r].get_for_write()->setEnableChannelB(enable);
}

// ---- band filter and equaliser ------------------------------------------------------------

// One pair of edges per receiver: both channels share the band filter.
void DspZavrin2DX::setBandFilter(unsigned r, unsigned channel, double low, double high)
{
    if (r >= receivers.size())
        return;
    FilterBand& band = bandFilters[r];
    if (band.low == low && band.high == high)
        return;
    band = FilterBand { low, high };
    receivers[r].get_for_write()->setBandFilter(channel, low, high);
}

DspZavrin2DX::FilterBand DspZavrin2DX::getBandFilter(unsigned r, unsigned /*channel*/) const
{
    return r < bandFilters.size() ? bandFilters[r] : FilterBand { 0.0, 0.0 };
}

void DspZavrin2DX::setEqualizerGains(unsigned r, const std::vector<int>& gains)
{
    if (r >= receivers.size() || r >= eqGains.size() || gains.empty())
        return;
    std::vector<qint32>& row = eqGains[r];
    // A list of another length than the row is a change; it is never compared past either end.
    if (gains.size() == row.size() && std::equal(gains.begin(), gains.end(), row.begin()))
        return;
    if (gains.size() != std::size_t(ParametricEqualizer::kBands))
        qWarning() << __PRETTY_FUNCTION__ << ": receiver" << r << "got" << gains.size() << "gains instead of"
                   << ParametricEqualizer::kBands << "; the equaliser keeps its own";
    row.assign(gains.begin(), gains.end());
    receivers[r].get_for_write()->setEqualizerGains(gains);
}
