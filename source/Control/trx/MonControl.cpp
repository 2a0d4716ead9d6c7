/*
 * Each setter stores one input and, if it changed, has update() work out the decision again from
 * all stored inputs. Outside TUNE the result is kept in monitor, which start() sends again.
 */
#include "MonControl.h"

#include "Control/trx/TrxDspAbstract.h"
#include "tq_assert.h"
#include "tq_checked_connect.h"

MonControl::MonControl(TrxDspAbstract* dsp, QObject* parent)
    : QObject(parent)
    , dsp(dsp)
{
    TQ_ASSERT(dsp != nullptr);
    CHECKED_CONNECT(dsp->object(), SIGNAL(sTxVoicePlaying(bool)), this, SLOT(setDoVoicePlay(bool)));
}

void MonControl::store(bool& member, bool value)
{
    // A repeated value causes neither a call to the hub nor a signal.
    if (member == value)
        return;
    member = value;
    update();
}

void MonControl::setMonEnable(bool on) { store(monEnable, on); }
void MonControl::setAlwaysEnabledMonSsbVac(bool on) { store(alwaysEnabledMonSsbVac, on); }
void MonControl::setAlwaysEnabledMonVoiceRecorder(bool on) { store(alwaysEnabledMonVoiceRecorder, on); }
void MonControl::setVacTxEnable(bool on) { store(vacTxEnable, on); }
void MonControl::setToneMode(bool on) { store(toneMode, on); }
void MonControl::setTrxMode(bool on) { store(trxMode, on); }
void MonControl::setDoVoicePlay(bool on) { store(doVoicePlay, on); }

void MonControl::setMode(DeviceFunctionsAbstract::Mode value)
{
    if (mode == value)
        return;
    mode = value;
    update();
}

void MonControl::update()
{
    // This branch leaves monitor as it was, so start() would repeat the last decision made outside
    // TUNE.
    if (toneMode) {
        // While the tune carrier is on only the operator's switch counts.
        dsp->setMonitorEnable(monEnable);
        emit monChanged(monEnable);
        return;
    }
    using M = DeviceFunctionsAbstract;
    const bool ok = mode != M::NFM && mode != M::WFM && mode != M::DRM;
    // VAC does not depend on ok: in WFM the switch alone gives false, but VAC transmit with its
    // option gives true.
    const bool vac = alwaysEnabledMonSsbVac && vacTxEnable;
    // Voice playing needs its option and a permitted mode, but not the operator's switch.
    const bool voice = ok && doVoicePlay && alwaysEnabledMonVoiceRecorder;
    monitor = (ok && monEnable) || vac || voice;
    // In NFM the device's monitor stays off, yet the hub's software monitor follows the switch.
    dsp->setMonitorEnable(mode == M::NFM ? (monEnable || vac || voice) : monitor);
    emit monChanged(monitor);
}

void MonControl::start()
{
    dsp->setMonitorEnable(monitor);
    emit monChanged(monitor);
}
