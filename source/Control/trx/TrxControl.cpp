#include "TrxControl.h"

#include <QDebug>

#include "Control/trx/CwControlAbstract.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxDspAbstract.h"
#include "Control/trx/TrxEnableControl.h"
#include "tq_assert.h"

using Mode = DeviceFunctionsAbstract::Mode;

namespace
{
bool isCwCapable(Mode mode)
{
    return mode == DeviceFunctionsAbstract::LSB || mode == DeviceFunctionsAbstract::USB
        || mode == DeviceFunctionsAbstract::CW;
}

bool isVoiceMode(Mode mode)
{
    switch (mode) {
    case DeviceFunctionsAbstract::AM:
    case DeviceFunctionsAbstract::SAM:
    case DeviceFunctionsAbstract::DSB:
    case DeviceFunctionsAbstract::LSB:
    case DeviceFunctionsAbstract::USB:
    case DeviceFunctionsAbstract::NFM:
        return true;
    default:
        return false;
    }
}

bool isKnownMode(Mode mode)
{
    return mode >= DeviceFunctionsAbstract::AM && mode <= DeviceFunctionsAbstract::DRM;
}
} // namespace

TrxControl::TrxControl(TrxEnableControl* trxEnable, TrxDspAbstract* dsp, MonControl* monControl, QObject* parent)
    : QObject(parent)
    , trxEnable(trxEnable)
    , dsp(dsp)
    , monControl(monControl)
{
    TQ_ASSERT(trxEnable != nullptr);
    TQ_ASSERT(dsp != nullptr);
    TQ_ASSERT(monControl != nullptr);
    SDR::registerCwParamMetaType();
    fromCW = false;
    txToRxDelay = 0;
    drives.fill(0.0f);
    tuneDrives.fill(0.0f);
    createObject();
    // Queued, so that the delay timer is always started from the event loop.
    connect(this, &TrxControl::startTimeout, this, &TrxControl::onStopTimeout, Qt::QueuedConnection);
}

TrxControl::~TrxControl() = default;

void TrxControl::createObject()
{
    receivers = 1;
    current = 0;
    started = false;
    clearObjectRequests();
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        clearChannelRequests(ch);
        PttChannel& c = channels[ch];
        c.modulation = DeviceFunctionsAbstract::AM;
        c.cwMode = false;
        c.breakIn = false;
        c.voxAvalible = false;
        c.mox = false;
        c.tone = false;
    }
    cwEffective = cwParam;
    voxTimer.setSingleShot(true);
    voxTimer.setTimerType(Qt::PreciseTimer);
    voxTimer.setInterval(kInitialVoxHangMs);
    connect(&voxTimer, &QTimer::timeout, this, &TrxControl::voxTimeout);
    connect(trxEnable, &TrxEnableControl::changedTxFreq, this, [this] {
        updateTxFreqState();
        // A change of the transceiver's own frequency is never held back by the coalescing.
        freqTimeout.update();
    });
    connect(&freqTimeout, &FreqTimeout::frequencyChanged, this, &TrxControl::txFreq);
    connect(trxEnable, &TrxEnableControl::trxEnable, this, [this](uint trx, bool) { onPermission(trx); });
}

// Permission withdrawn from the transmitting channel (a transmit frequency outside the band
// plan) or a PA protection trip that begins ends the transmission whoever holds it: VOX, the
// transceiver's PTT and the serial inputs are no host sources the host could release. The
// transceiver repeats a trip in every status word; a transmission the user keyed anew after
// it (TUNE to bring the SWR down) is not ended by the repetition.
void TrxControl::onPermission(unsigned trx)
{
    if (trx >= kChannels)
        return;
    const bool tripped = !trxEnable->paAllowsTransmit();
    const bool tripBegins = tripped && !paTripSeen[trx];
    paTripSeen[trx] = tripped;
    if ((!isTX(trx) && !isTone(trx)) || (trxEnable->isTxEnabled(trx) && !tripBegins))
        return;
    qWarning() << __PRETTY_FUNCTION__ << ": transmitting is no longer allowed on transceiver" << trx
               << "; back to receive";
    forceToRx();
}

void TrxControl::setCwControl(CwControlAbstract* control)
{
    cwControl = control;
}

// ---- Channel state ----

unsigned TrxControl::activeChannels() const
{
    return std::min(receivers.load(), kChannels);
}

int TrxControl::firstChannelWith(std::atomic<bool> PttChannel::*state) const
{
    const unsigned n = activeChannels();
    for (unsigned c = 0; c < n; ++c) {
        if ((channels[c].*state).load())
            return int(c);
    }
    return -1;
}

int TrxControl::moxChannel() const
{
    return firstChannelWith(&PttChannel::mox);
}

int TrxControl::toneChannel() const
{
    return firstChannelWith(&PttChannel::tone);
}

int TrxControl::currentTranceiver() const
{
    const int m = moxChannel();
    return m >= 0 ? m : toneChannel();
}

// A press keys only where the band plan allows it. An input that is held or keys by itself
// also waits for the PA to report no trip; a user's fresh press and TUNE do not, or a trip the
// transceiver keeps reporting would lock the user out of the tuning that may clear it.
bool TrxControl::mayKey(unsigned ch, Asker who) const
{
    return trxEnable->isTxEnabled(ch) && (who == Asker::User || trxEnable->paAllowsTransmit());
}

bool TrxControl::isTX(unsigned int ch) const
{
    return ch < activeChannels() && channels[ch].mox.load();
}

bool TrxControl::isTone(unsigned int ch) const
{
    return ch < activeChannels() && channels[ch].tone.load();
}

bool TrxControl::txAvalible(unsigned int ch) const
{
    return ch < activeChannels() && trxEnable->isTxEnabled(ch);
}

bool& TrxControl::hostFlag(Holder h, unsigned ch)
{
    PttChannel& c = channels[ch];
    switch (h) {
    case GUI:
        return c.pttGUI;
    case ECoder:
        return c.pttECoder;
    case COM:
        return c.pttCOM;
    case COM2:
        return c.pttCOM2;
    case FootSw:
        return c.pttFootSw;
    default:
        TQ_ASSERT(h == ANY);
        return c.pttANY;
    }
}

bool& TrxControl::objectFlag(Holder h)
{
    switch (h) {
    case PB:
        return pttPB;
    case MH31:
        return pttMH31;
    case CW:
        return pttCW;
    case VOX:
        return pttVOX;
    default:
        TQ_ASSERT(h == SecondaryKey);
        return pttSecondaryKey;
    }
}

TrxControl::HolderSet TrxControl::hostHolders(unsigned ch) const
{
    const PttChannel& c = channels[ch];
    return (c.pttGUI ? bit(GUI) : 0) | (c.pttECoder ? bit(ECoder) : 0) | (c.pttCOM ? bit(COM) : 0)
        | (c.pttCOM2 ? bit(COM2) : 0) | (c.pttFootSw ? bit(FootSw) : 0) | (c.pttANY ? bit(ANY) : 0);
}

TrxControl::HolderSet TrxControl::objectHolders() const
{
    return (pttPB ? bit(PB) : 0) | (pttMH31 ? bit(MH31) : 0) | (pttCW ? bit(CW) : 0) | (pttVOX ? bit(VOX) : 0)
        | (pttSecondaryKey ? bit(SecondaryKey) : 0);
}

// The guards of a press: a channel out of use, a tune carrier anywhere, another channel
// transmitting, or no permission on this one.
bool TrxControl::pressBlocked(unsigned ch, Asker who) const
{
    const int m = moxChannel();
    return ch >= activeChannels() || toneChannel() >= 0 || (m >= 0 && unsigned(m) != ch)
        || !mayKey(ch, who);
}

// ---- Sources ----
// Guards apply to presses only: a release of a set flag always reaches the release step, so a
// guard that changed while the source held the channel (permission, mode, TUNE) cannot keep
// the transmitter keyed.

void TrxControl::release(bool& flag)
{
    if (!flag)
        return;
    flag = false;
    setRx();
}

void TrxControl::hostPtt(Holder source, unsigned ch, bool on)
{
    if (ch >= kChannels)
        return;
    bool& flag = hostFlag(source, ch);
    if (!on) {
        release(flag);
        return;
    }
    if (pressBlocked(ch, Asker::User) || flag)
        return;
    flag = true;
    setTxFrom(source, ch);
}

void TrxControl::objectPtt(Holder source, bool on)
{
    bool& flag = objectFlag(source);
    if (!on) {
        release(flag);
        return;
    }
    if (flag || pressBlocked(current, Asker::Unattended))
        return;
    flag = true;
    setTxFrom(source, current);
}

void TrxControl::setPtt_GUI(unsigned int ch, bool on) { hostPtt(GUI, ch, on); }
void TrxControl::setPtt_ECoder(unsigned int ch, bool on) { hostPtt(ECoder, ch, on); }
void TrxControl::setPtt_COM(unsigned int ch, bool on) { hostPtt(COM, ch, on); }
void TrxControl::setPtt_COM2(unsigned int ch, bool on) { hostPtt(COM2, ch, on); }
void TrxControl::setPtt_FootSw(unsigned int ch, bool on) { hostPtt(FootSw, ch, on); }
void TrxControl::setPtt_PB(bool on) { objectPtt(PB, on); }
void TrxControl::setPtt_MH31(bool on) { objectPtt(MH31, on); }

void TrxControl::setPtt_ANY(unsigned int ch, bool on)
{
    if (ch >= kChannels)
        return;
    bool& flag = channels[ch].pttANY;
    if (!on) {
        if (!flag)
            return;
        flag = false;
        // ANY never keys, but it may have been the last holder of a transmission whose
        // return found it still set: that transmission must end now.
        const int m = moxChannel();
        if (m >= 0 && holders(unsigned(m)) == 0)
            setRx();
        return;
    }
    if (ch >= activeChannels() || toneChannel() >= 0 || flag)
        return;
    flag = true;
}

void TrxControl::setPtt_SecondaryKey(unsigned int trx, bool on)
{
    if (trx >= kChannels)
        return;
    if (!on) {
        release(pttSecondaryKey);
        return;
    }
    if (!mayKey(trx, Asker::Unattended) || pttSecondaryKey || pressBlocked(current, Asker::Unattended))
        return;
    pttSecondaryKey = true;
    setTxFrom(SecondaryKey, current);
}

void TrxControl::setPtt_SecondaryKey2(unsigned int trx, bool on)
{
    if (trx >= kChannels)
        return;
    if (on && !mayKey(trx, Asker::Unattended))
        return;
    channels[trx].keyDown = on;
    setPtt_COM(trx, on);
}

void TrxControl::setPtt_CW(bool on)
{
    // The key only takes a channel that nothing but VOX holds; beside another holder it is
    // only stored, so that the others see it, and its release then leaves them in charge.
    const HolderSet blockers = hostHolders(current) | (objectHolders() & ~(bit(CW) | bit(VOX)));
    if (!on) {
        if (!pttCW)
            return;
        pttCW = false;
        if (blockers == 0)
            setRx();
        return;
    }
    if (pttCW || pressBlocked(current, Asker::Unattended))
        return;
    const PttChannel& c = channels[current];
    if (!c.cwMode || !c.breakIn || c.keyDown.load())
        return;
    pttCW = true;
    if (blockers == 0)
        setTxFromCW();
}

void TrxControl::setPtt_VOX(bool on)
{
    if (!on) {
        // Only the first release after a press starts the hang: the status word repeats the
        // released bit, and restarting the hang on each would keep the transmitter keyed.
        if (pttVOX && !voxTimer.isActive())
            voxTimer.start();
        return;
    }
    const int vox = voxTranceiver();
    const int m = moxChannel();
    if (activeChannels() == 0 || !voxAvalible() || vox < 0 || current >= activeChannels() || toneChannel() >= 0
        || !mayKey(current, Asker::Unattended) || !mayKey(unsigned(vox), Asker::Unattended))
        return;
    // VOX joins a transmission of its own channel; another channel transmitting keeps it
    // off, as it does every other source.
    if (m >= 0 && m != vox)
        return;
    voxTimer.stop();
    if (!pttVOX) {
        pttVOX = true;
        setTxFromVOX();
    }
}

void TrxControl::voxTimeout()
{
    if (!pttVOX)
        return;
    pttVOX = false;
    setRx();
}

void TrxControl::setTone_GUI(unsigned int ch, bool on)
{
    if (ch >= kChannels)
        return;
    bool& flag = channels[ch].toneGUI;
    if (!on) {
        release(flag);
        return;
    }
    if (ch >= activeChannels() || moxChannel() >= 0 || !mayKey(ch, Asker::User) || flag)
        return;
    flag = true;
    const int t = toneChannel();
    if (t >= 0 && unsigned(t) != ch)
        return;
    setToneFromGUI(ch);
}

// ---- Take and join ----

void TrxControl::setTxFrom(Holder source, unsigned ch)
{
    if (source == GUI) {
        setTxFromGUI(ch);
        return;
    }
    if (holders(ch) == bit(source)) {
        take(source, ch);
        return;
    }
    const PttChannel& c = channels[ch];
    switch (source) {
    case ECoder:
    case COM:
    case COM2:
    case FootSw:
        if (c.cwMode && c.breakIn) {
            cwJoin(source, ch, true);
            guiJoinInBreakIn(source, ch);
        } else {
            guiJoin(source, ch);
        }
        break;
    default:
        cwJoin(source, ch, false);
        guiJoin(source, ch);
        break;
    }
}

void TrxControl::setTxFromGUI(quint32 ch)
{
    if (holders(ch) == bit(GUI)) {
        take(GUI, ch);
        return;
    }
    // The host's button has no join. Beside the device's CW key alone the two disagree about
    // who keys the transceiver; nothing changes.
    const PttChannel& c = channels[ch];
    if (c.cwMode && c.breakIn && holders(ch) == (bit(GUI) | bit(CW)))
        qWarning() << __PRETTY_FUNCTION__ << ": logic error!";
}

void TrxControl::setTxFromVOX()
{
    const int ch = voxTranceiver();
    if (ch >= 0)
        setTxFrom(VOX, unsigned(ch));
}

void TrxControl::take(Holder source, unsigned ch)
{
    const unsigned n = activeChannels();
    for (unsigned i = 0; i < n; ++i) {
        if (i != ch)
            emit trxLock(i, true);
    }
    monControl->setMode(dsp->mode(ch));
    if (source != GUI) {
        // The host shows MOX on and disables its button while another source holds it.
        emit moxChacked(ch, true);
        emit moxEnable(ch, false);
    }
    channels[ch].mox = true;
    updateVacState();
    updateCwState();
    updateTxFreqState();
    dsp->setActiveTransmitter(ch, true);
    dsp->setRxTxMode(true, false);
    monControl->setToneMode(false);
    emit mox(true);
}

void TrxControl::setTxFromCW()
{
    if (!pttCW)
        return;
    // The transceiver keys itself in break-in from the CW state sent below: no mox(true).
    fromCW = true;
    monControl->setMode(dsp->mode(current));
    emit moxChacked(current, true);
    emit moxEnable(current, false);
    channels[current].mox = true;
    updateVacState();
    updateCwState();
    updateTxFreqState();
    dsp->setActiveTransmitter(current, true);
    dsp->setRxTxMode(true, false);
}

void TrxControl::cwJoin(Holder source, unsigned ch, bool vac)
{
    const PttChannel& c = channels[ch];
    if (!c.cwMode || !c.breakIn || !pttCW || (holders(ch) & ~(bit(source) | bit(CW))) != 0)
        return;
    updateCwState();
    if (vac)
        updateVacState();
}

void TrxControl::guiJoin(Holder source, unsigned ch)
{
    if (!channels[ch].pttGUI || (holders(ch) & ~(bit(source) | bit(GUI))) != 0)
        return;
    emit moxChacked(ch, true);
    emit moxEnable(ch, false);
}

void TrxControl::guiJoinInBreakIn(Holder source, unsigned ch)
{
    // Flags that must be clear for a host source to join the host's button on a break-in
    // channel: of channel current, of the joining channel, and of the object.
    struct Rule {
        Holder source;
        HolderSet ofCurrent;
        HolderSet ofChannel;
        HolderSet ofObject;
    };
    static constexpr HolderSet kObject = bit(PB) | bit(CW) | bit(VOX) | bit(SecondaryKey);
    static constexpr Rule kRules[] = {
        { ECoder, bit(ANY) | bit(COM) | bit(FootSw) | bit(COM2), 0, kObject | bit(MH31) },
        { COM, bit(ECoder) | bit(FootSw) | bit(ANY), bit(COM2), kObject },
        { COM2, bit(ECoder) | bit(FootSw) | bit(ANY), bit(COM), kObject },
        { FootSw, bit(ECoder) | bit(ANY) | bit(COM) | bit(COM2), 0, kObject },
    };
    for (const Rule& rule : kRules) {
        if (rule.source != source)
            continue;
        if (!channels[current].pttGUI || (hostHolders(current) & rule.ofCurrent) != 0
            || (hostHolders(ch) & rule.ofChannel) != 0 || (objectHolders() & rule.ofObject) != 0)
            return;
        emit moxChacked(current, true);
        emit moxEnable(current, false);
        return;
    }
}

void TrxControl::setToneFromGUI(quint32 ch)
{
    if (ch >= activeChannels() || !channels[ch].toneGUI)
        return;
    const unsigned n = activeChannels();
    for (unsigned i = 0; i < n; ++i) {
        if (i != ch)
            emit trxLock(i, true);
    }
    channels[ch].tone = true;
    updateCwState();
    updateToneFreqState();
    dsp->setActiveTransmitter(ch, true);
    dsp->setRxTxMode(true, false);
    dsp->setTxToneMode(true);
    monControl->setToneMode(true);
    emit tone(true);
}

// ---- Release and return ----

void TrxControl::setRx(bool)
{
    const int m = moxChannel();
    const unsigned idx = m >= 0 ? unsigned(m) : 0;
    // A CW transmission carries no microphone audio to fade, and the key must let go at once.
    if (dsp->mode(idx) == DeviceFunctionsAbstract::CW) {
        timeoutTxToRx();
        return;
    }
    dsp->setTxMute();
    if (txToRxDelay > 0)
        emit startTimeout();
    else
        timeoutTxToRx();
}

void TrxControl::onStopTimeout()
{
    QTimer::singleShot(int(txToRxDelay), this, &TrxControl::timeoutTxToRx);
}

void TrxControl::timeoutTxToRx()
{
    if (fromCW) {
        cwEndTime.start();
        fromCW = false;
    }
    if (activeChannels() > 0) {
        const int m = moxChannel();
        if (m >= 0) {
            const HolderSet held = holders(unsigned(m));
            if (held == 0) {
                returnFromMox(unsigned(m));
            } else if (held == bit(GUI)) {
                // The other sources let go: the host's button becomes usable again.
                monControl->setToneMode(false);
                emit moxEnable(uint(m), true);
            }
        } else {
            const int t = toneChannel();
            if (t >= 0 && !channels[t].toneGUI)
                returnFromTone(unsigned(t));
        }
    }
    updateVacState();
    updateCwState();
    updateTxFreqState();
    keyUp();
}

void TrxControl::returnFromMox(unsigned ch)
{
    emit moxChacked(ch, false);
    emit moxEnable(ch, true);
    const unsigned n = activeChannels();
    for (unsigned i = 0; i < n; ++i)
        emit trxLock(i, false);
    for (auto& c : channels)
        c.mox = false;
    dsp->setRxTxMode(false, false);
    monControl->setMode(dsp->mode(current));
    monControl->setToneMode(false);
    emit mox(false);
}

void TrxControl::returnFromTone(unsigned ch)
{
    emit toneChacked(ch, false);
    emit moxEnable(ch, true);
    const unsigned n = activeChannels();
    for (unsigned i = 0; i < n; ++i)
        emit trxLock(i, false);
    for (auto& c : channels)
        c.tone = false;
    dsp->setTxToneMode(false);
    dsp->setRxTxMode(false, false);
    monControl->setToneMode(false);
    emit tone(false);
}

void TrxControl::keyUp()
{
    if (CwControlAbstract* control = cwControl.load()) {
        control->setKeyer(false);
        control->setKeyer(false, false);
    }
}

void TrxControl::clearChannelRequests(unsigned ch)
{
    PttChannel& c = channels[ch];
    c.toneGUI = false;
    c.pttGUI = false;
    c.pttCOM = false;
    c.pttCOM2 = false;
    c.pttECoder = false;
    c.pttFootSw = false;
    c.pttANY = false;
    c.keyDown = false;
}

void TrxControl::clearObjectRequests()
{
    pttPB = false;
    pttMH31 = false;
    pttCW = false;
    pttVOX = false;
    pttSecondaryKey = false;
}

// Ends the transmission of a channel from firstChannel up as if no source held it: the host,
// the hub, the monitor and device control all hear of it, once.
void TrxControl::forceReturn(unsigned firstChannel)
{
    clearObjectRequests();
    for (unsigned c = firstChannel; c < kChannels; ++c)
        clearChannelRequests(c);
    voxTimer.stop();
    // MOX and TUNE exclude each other; the bound only keeps a broken state from looping.
    for (unsigned i = 0; i < kChannels && (moxChannel() >= 0 || toneChannel() >= 0); ++i)
        timeoutTxToRx();
}

void TrxControl::setStart(bool on)
{
    started = on;
    if (moxChannel() >= 0 || toneChannel() >= 0)
        forceReturn(0);
    voxTimer.stop();
    clearObjectRequests();
    dash = false;
    dot = false;
    for (unsigned c = 0; c < kChannels; ++c) {
        clearChannelRequests(c);
        channels[c].mox = false;
        channels[c].tone = false;
    }
    updateCwState();
    updateTxFreqState();
    if (!on) {
        emit keyerProg(current, false);
        emit keyerProg(current, false, false);
    }
}

void TrxControl::forceToRx()
{
    if (activeChannels() == 0 || (moxChannel() < 0 && toneChannel() < 0))
        return;
    forceReturn(0);
    dash = false;
    dot = false;
    for (auto& c : channels) {
        c.mox = false;
        c.tone = false;
    }
}

void TrxControl::setTimeoutTxToRx(int ms)
{
    txToRxDelay = unsigned(qBound(0, ms, int(kMaxTxToRxDelayMs)));
}

void TrxControl::setReceivers(unsigned int n)
{
    if (n > kChannels)
        return;
    // A channel leaving use must not be left transmitting where no search finds it again.
    for (unsigned c = n; c < activeChannels(); ++c) {
        if (channels[c].mox.load() || channels[c].tone.load()) {
            forceReturn(n);
            break;
        }
    }
    // A transmission that stays locked the channels now leaving use; its return will only
    // unlock the channels still in use.
    if (moxChannel() >= 0 || toneChannel() >= 0) {
        for (unsigned c = n; c < activeChannels(); ++c)
            emit trxLock(c, false);
    }
    receivers = n;
}

void TrxControl::setModulation(unsigned int ch, Mode mode)
{
    if (ch >= kChannels)
        return;
    if (!isKnownMode(mode)) {
        qWarning() << __PRETTY_FUNCTION__ << ": unknown mode" << int(mode) << "of channel" << ch << "ignored";
        return;
    }
    PttChannel& c = channels[ch];
    if (c.modulation == mode)
        return;
    c.modulation = mode;
    c.cwMode = isCwCapable(mode);
    updateVacState();
    updateCwState();
    updateTxFreqState();
}

// ---- VOX ----

int TrxControl::voxTranceiver() const
{
    const auto allows = [this](unsigned ch) {
        return channels[ch].voxAvalible && isVoiceMode(channels[ch].modulation);
    };
    const unsigned n = activeChannels();
    if (n == 1)
        return allows(0) ? 0 : -1;
    if (current < n && allows(current))
        return int(current);
    for (unsigned ch = n; ch-- > 0;) {
        if (allows(ch))
            return int(ch);
    }
    return -1;
}

bool TrxControl::voxAvalible() const
{
    const unsigned n = activeChannels();
    for (unsigned ch = 0; ch < n; ++ch) {
        if (channels[ch].voxAvalible)
            return true;
    }
    return false;
}

bool TrxControl::voxAvalible(unsigned int ch) const
{
    return ch < kChannels && channels[ch].voxAvalible;
}

void TrxControl::setVoxAvalible(bool on)
{
    if (!on) {
        setPtt_VOX(false);
        timeoutTxToRx();
    }
    for (unsigned ch = 0; ch < kChannels; ++ch)
        setVoxAvalible(ch, on);
}

void TrxControl::setVoxAvalible(unsigned int ch, bool on)
{
    if (ch >= kChannels || channels[ch].voxAvalible == on)
        return;
    channels[ch].voxAvalible = on;
    emit voxEnabled(ch, on);
}

void TrxControl::setVoxTimeout(int ms)
{
    voxTimer.setInterval(qMax(0, ms));
}
