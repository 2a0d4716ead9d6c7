// The device status word of the button packets: the transceiver's PTT, key and paddle inputs,
// its PA protection code and the tuner flag, handed to transmit/receive control, the host and
// the button panel.
#include "Control.h"

#include "Control/ButtonPanel/ButtonPanel.h"
#include "Control/audio/MicrophoneZavrin2.h"
#include "Control/device/ControlPayloads.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxEnableControl.h"
#include "interfaces/DeviceManagerAbstract.h"
#include <QCheckBox>
#include <QDebug>

namespace
{
// What the host shows for a PA protection trip.
QString errorTextPa(PaStatus code)
{
    switch (int(code)) {
    case 2:
        return QStringLiteral("Output power exceeds allowed value!");
    case 3:
        return QStringLiteral("SWR exceeds allowed value!");
    case 4:
        return QStringLiteral("Current consumption exceeds allowed value!");
    case 5:
        return QStringLiteral("Voltage supply exceeds allowed value (more than 14.8V)!");
    case 6:
        return QStringLiteral("Amplifier temperature exceeds 75C");
    case 7:
        return QStringLiteral("TX mode timeout (no more than 5 minutes)");
    case 8:
        return QStringLiteral("Current consumption exceeds allowed value without output power!");
    default:
        return QStringLiteral("Unknown");
    }
}
} // namespace

void ControlZavrin2::setButtons(QByteArray data)
{
    // A packet the stream handed over before a stop can still arrive after it.
    if (!opened || !started)
        return;
    const std::optional<controlpayload::DeviceStatus> status = controlpayload::deviceStatus(data);
    if (!status) {
        qWarning() << "ControlZavrin2::setButtons(): a status packet of" << data.size()
                   << "bytes is too short, ignored";
        return;
    }

    buttonPanel->setButtons(data);
    trxControl->setPtt_CW(status->cwKey);
    trxControl->setPtt_MH31(status->mh31);
    // The microphone's detector and the transceiver's own both report VOX: only the one of
    // the chosen input counts. Only the sender's class is looked at: the microphone may still
    // hold its settings lock.
    const bool fromMicrophone = qobject_cast<MicrophoneZavrin2*>(sender()) != nullptr;
    if (fromMicrophone == (micId >= 2))
        trxControl->setPtt_VOX(status->vox);
    const bool newDash = status->dash;
    const bool newDot = status->dot;
    trxControl->setPtt_PB(status->ptt);
    trxControl->setDash(newDash);
    trxControl->setDot(newDot);
    if (newDash != dash || newDot != dot) {
        dash = newDash;
        dot = newDot;
        emit cwDashDotChanged(dash, dot);
    }
    const PaStatus code = PaStatus(status->paCode);
    if (TrxEnableControl* permission = trxControl->trxEnableControl())
        permission->setPaStatus(code);
    if (code >= PaStatusFirstTrip && manager)
        emit manager->forceToRx(errorTextPa(code));
    const bool atuFlag = status->atu;
    atu.setAtuFlag(atuFlag);
    chbAtuIndicator->setChecked(atuFlag);
}
