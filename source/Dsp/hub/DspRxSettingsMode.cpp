// Receive settings that decide for themselves: the demodulation mode with its band-filter
// taps, the stream sample rate, the AGC presets, the taps boxes, the blanker thresholds and
// the DIG offsets.
//
// The stream threads never take modeMutex, so the rate change and the DIG offsets may hold it
// while the receive road runs; each receiver call inside still waits only for that
// receiver's current pass.
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <cmath>

#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/hub/IQNotchFilter.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/transmitter/orvxTransmitter.h"
#include "Zavrin2Tables.h"

namespace
{
using M = DeviceFunctionsAbstract;

constexpr unsigned bit(M::Mode m)
{
    return 1u << unsigned(m);
}

// The resamplers wake at this many samples per 39062.5 Hz of stream rate.
constexpr unsigned long kResamplerBlock = 200;
} // namespace

// ---- mode ---------------------------------------------------------------------------------

std::array<DspZavrin2DX::TapsBox, 4> DspZavrin2DX::tapsBoxes() const
{
    const Controls& c = controls;
    // SAM takes no box on a mode change yet follows the AM box; DRM takes the DIG box on a
    // mode change and follows the AM box afterwards.
    return { {
        { c.sbDsp39kHzFilterTapsSSB, bit(M::LSB) | bit(M::USB), bit(M::LSB) | bit(M::USB) },
        { c.sbDsp39kHzFilterTapsAM, bit(M::AM) | bit(M::DSB) | bit(M::NFM) | bit(M::WFM),
            bit(M::AM) | bit(M::SAM) | bit(M::DSB) | bit(M::NFM) | bit(M::WFM) | bit(M::DRM) },
        { c.sbDsp39kHzFilterTapsDIG, bit(M::DIGL) | bit(M::DIGU) | bit(M::DRM), bit(M::DIGL) | bit(M::DIGU) },
        { c.sbDsp39kHzFilterTapsCW, bit(M::CW), bit(M::CW) },
    } };
}

void DspZavrin2DX::setMode(unsigned r, unsigned /*channel*/, Mode mode, bool force)
{
    if (r >= receivers.size() || r >= modes.size())
        return;
    if (modes[r] == mode && !force)
        return;
    modes[r] = mode;
    receivers[r].get_for_write()->setMode(mode);
    if (r == activeTransmitter.load())
        transmitter.get_for_write()->setMode(mode);
    // CW without the monitor transmits no audio the transmit panorama could show.
    const bool send = monitorEnable.load() || mode != M::CW;
    txSpectra[r].get_for_write()->setSendSpectrum(send);
    // Mode numbers beyond the table (above DRM) keep the taps they have.
    const unsigned m = unsigned(mode);
    if (m > unsigned(M::DRM))
        return;
    for (const TapsBox& t : tapsBoxes()) {
        if ((t.takenOnModeChange & (1u << m)) != 0) {
            const unsigned taps = unsigned(t.box->value());
            receivers[r].get_for_write()->setBandFilterTaps(taps);
            return;
        }
    }
}

DspZavrin2DX::Mode DspZavrin2DX::mode(unsigned r) const
{
    return modes.at(r);
}

void DspZavrin2DX::changedFilterTaps39kHz(int)
{
    const auto* box = qobject_cast<const QSpinBox*>(sender());
    if (box == nullptr)
        return;
    for (const TapsBox& t : tapsBoxes()) {
        if (t.box != box)
            continue;
        for (std::size_t r = 0; r < receivers.size() && r < modes.size(); ++r) {
            const unsigned m = unsigned(modes[r]);
            if (m <= unsigned(M::DRM) && (t.reachedByChange & (1u << m)) != 0)
                receivers[r].get_for_write()->setBandFilterTaps(unsigned(box->value()));
        }
        return;
    }
}

// ---- stream sample rate -------------------------------------------------------------------

unsigned long DspZavrin2DX::resamplerThreshold(double streamRate, double audio)
{
    return kResamplerBlock * static_cast<unsigned long>(std::lround(streamRate / audio));
}

void DspZavrin2DX::changedSampleRate(int index)
{
    // A cleared selection sends -1; there is no rate to go to.
    if (index < 0)
        return;
    if (std::size_t(index) >= sampleRateList.size()) {
        qWarning() << __PRETTY_FUNCTION__ << ": no stream rate has the index" << index << "; the rate stays"
                   << sampleRate << "Hz";
        return;
    }
    std::lock_guard<std::mutex> lock(modeMutex);
    const double rate = sampleRateList[std::size_t(index)];
    if (qFuzzyCompare(rate, sampleRate))
        return;
    sampleRate = rate;
    for (const SafePtr<IQNotchFilter>& bank : notchBanks)
        bank.get_for_write()->setSampleRate(rate);
    for (std::size_t i = 0; i < receivers.size() && i < modes.size(); ++i) {
        receivers[i].get_for_write()->setSampleRate(rate);
        // The forced mode designs the taps again and restates the transmitter and panorama.
        setMode(unsigned(i), 0, modes[i], true);
    }
    const unsigned long threshold = resamplerThreshold(rate, audioRate);
    soundCardResampler->setThreshold(threshold);
    pcStreamResampler->setThreshold(threshold);
    // What the road holds was taken at the old rate.
    clearRx();
    clearTx();
}

// ---- AGC ----------------------------------------------------------------------------------

DspZavrin2DX::AgcBoxes DspZavrin2DX::agcBoxes(qint64 preset) const
{
    const Controls& c = controls;
    switch (preset) {
    case 1:
        return { c.sbDspRxAgcAttackLong, c.sbDspRxAgcDecayLong, c.sbDspRxAgcHangTimeLong };
    case 2:
        return { c.sbDspRxAgcAttackSlow, c.sbDspRxAgcDecaySlow, c.sbDspRxAgcHangTimeSlow };
    case 3:
        return { c.sbDspRxAgcAttackMed, c.sbDspRxAgcDecayMed, c.sbDspRxAgcHangTimeMed };
    case 4:
        return { c.sbDspRxAgcAttackFast, c.sbDspRxAgcDecayFast, c.sbDspRxAgcHangTimeFast };
    case 5:
        return { c.sbDspRxAgcAttack_User, c.sbDspRxAgcDecay_User, c.sbDspRxAgcHangTime_User };
    default:
        return { nullptr, nullptr, nullptr };
    }
}

void DspZavrin2DX::setAgcMode(unsigned r, unsigned channel, unsigned preset)
{
    // Only the main channel has presets of its own.
    if (r >= receivers.size() || r >= agcModes.size() || channel != 0)
        return;
    AGC_MODE& agc = agcModes[r];
    // The stored preset is not applied again, even when its boxes changed meanwhile.
    if (qint64(agc.mode0) == qint64(preset))
        return;
    const AgcBoxes boxes = agcBoxes(preset);
    if (boxes.attack != nullptr) {
        agc.attack0 = boxes.attack->value();
        agc.decay0 = boxes.decay->value();
        agc.hang0 = boxes.hang->value();
        agc.enable0 = true;
    } else {
        // "Off" and numbers without a preset keep the times for the next preset.
        agc.enable0 = false;
    }
    agc.mode0 = qint32(preset);
    receivers[r].get_for_write()->setAgcParam(agc.attack0, agc.decay0, agc.hang0, agc.enable0);
}

void DspZavrin2DX::applyAgcPreset(qint32 preset)
{
    const AgcBoxes boxes = agcBoxes(preset);
    if (boxes.attack == nullptr)
        return;
    for (std::size_t r = 0; r < receivers.size() && r < agcModes.size(); ++r) {
        AGC_MODE& agc = agcModes[r];
        if (agc.mode0 != preset)
            continue;
        agc.attack0 = boxes.attack->value();
        agc.decay0 = boxes.decay->value();
        agc.hang0 = boxes.hang->value();
        agc.enable0 = true;
        receivers[r].get_for_write()->setAgcParam(agc.attack0, agc.decay0, agc.hang0, true);
    }
}

void DspZavrin2DX::changedAgcLong(REAL)
{
    applyAgcPreset(1);
}

void DspZavrin2DX::changedAgcSlow(REAL)
{
    applyAgcPreset(2);
}

void DspZavrin2DX::changedAgcMed(REAL)
{
    applyAgcPreset(3);
}

void DspZavrin2DX::changedAgcFast(REAL)
{
    applyAgcPreset(4);
}

void DspZavrin2DX::changedAgcUser(REAL)
{
    applyAgcPreset(5);
}

// ---- noise blanker ------------------------------------------------------------------------

// The boxes are amplitude ratios, as the blankers take them; the hub keeps no copy.
void DspZavrin2DX::changedNb(REAL)
{
    const double nb1 = controls.sbDspRxNb1Threshold->value();
    const double nb2 = controls.sbDspRxNb2Threshold->value();
    for (const SafePtr<NoiseBlanker>& blanker : noiseBlankers) {
        blanker.get_for_write()->setThresholdNb1(nb1);
        blanker.get_for_write()->setThresholdNb2(nb2);
    }
}

// ---- DIG offsets --------------------------------------------------------------------------

void DspZavrin2DX::changeDigOffset(int hz, std::atomic<double>& stored, RxOffsetSetter rx, TxOffsetSetter tx)
{
    std::lock_guard<std::mutex> lock(modeMutex);
    for (const SafePtr<orvxReceiverZavrin2>& r : receivers)
        ((*r.get_for_write()).*rx)(hz);
    // The transmitter shifts cable audio by the same offset the receivers use.
    ((*transmitter.get_for_write()).*tx)(hz);
    stored.store(double(hz));
}

void DspZavrin2DX::changedDiglOffset(int hz)
{
    changeDigOffset(hz, diglOffset, &orvxReceiverZavrin2::setDiglOffset, &orvxTransmitter::changedDiglOffset);
}

void DspZavrin2DX::changedDiguOffset(int hz)
{
    changeDigOffset(hz, diguOffset, &orvxReceiverZavrin2::setDiguOffset, &orvxTransmitter::changedDiguOffset);
}
