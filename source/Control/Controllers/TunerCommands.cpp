// The antenna tuner's exchanges, the "ATU" group of the Admin page, the tune's outcome and the
// tuner enable from the host.
#include "Control/device/Control.h"

#include <QCheckBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QtEndian>

#include "Control/Controllers/ControllerKinds.h"
#include "Control/driver/CMDHDR.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/trx/TrxControl.h"
#include "interfaces/DeviceManagerAbstract.h"

using controllers::tr;

namespace
{
constexpr int kReadStateMs = 500;
// The tuner settles before its tuned state is read back.
constexpr int kStoreTunedMs = 100;
// The tune flag goes with a length field of 1 before its 4-byte word, as the tuner takes it.
constexpr quint16 kTuneFlagLength = 1;
} // namespace

bool ControlZavrin2::tunerExchange(QByteArray& request, int waitMs)
{
    return opened && exchange(request, waitMs);
}

std::optional<ATU_STATE> ControlZavrin2::readAtuParam()
{
    QByteArray request = devcmd::request(DevCmdCode::AtuParam, {}, 0, 0);
    if (!tunerExchange(request, kReadStateMs))
        return std::nullopt;
    return controllers::atuState(request);
}

bool ControlZavrin2::writeAtuParam(const ATU_STATE& state)
{
    const QByteArray payload(reinterpret_cast<const char*>(&state), int(sizeof(state)));
    QByteArray request = devcmd::request(DevCmdCode::AtuParam, payload, 0, 0);
    return tunerExchange(request, controllers::kCommandMs) && CMDHDR::statusOf(request) == 1u;
}

std::optional<controllers::AtuMeter> ControlZavrin2::readAtuMeter()
{
    QByteArray request = devcmd::request(DevCmdCode::AtuMeter, {}, 0, 0);
    if (!tunerExchange(request, controllers::kCommandMs))
        return std::nullopt;
    return controllers::atuMeter(request);
}

void ControlZavrin2::setAtu(bool state)
{
    QByteArray flag(4, '\0');
    qToLittleEndian<quint32>(state ? 1u : 0u, reinterpret_cast<uchar*>(flag.data()));
    QByteArray request = devcmd::request(DevCmdCode::AtuTune, flag, 0, 0);
    qToLittleEndian<quint16>(kTuneFlagLength, reinterpret_cast<uchar*>(request.data()) + 4);
    tunerExchange(request, controllers::kCommandMs);
}

void ControlZavrin2::readAtuIndicator()
{
    QByteArray request = devcmd::request(DevCmdCode::AtuTune, {}, 0, 0);
    if (!tunerExchange(request, controllers::kCommandMs))
        return;
    if (const std::optional<quint32> word = controllers::atuWord(request))
        emit atuStatus(*word);
}

void ControlZavrin2::onAtuReadParam()
{
    const std::optional<ATU_STATE> state = readAtuParam();
    if (!state) {
        qDebug() << __PRETTY_FUNCTION__ << "failure";
        return;
    }
    sbAtuL->setValue(state->L);
    sbAtuC->setValue(state->C);
    chbAtuDirection->setChecked(state->D & 1u);
}

void ControlZavrin2::onAtuWriteParam()
{
    ATU_STATE state;
    state.L = quint16(sbAtuL->value());
    state.C = quint16(sbAtuC->value());
    state.D = chbAtuDirection->isChecked() ? 1 : 0;
    state.reserved = 0;
    writeAtuParam(state);
}

void ControlZavrin2::onAuReadPower()
{
    const std::optional<controllers::AtuMeter> meter = readAtuMeter();
    if (!meter) {
        qDebug() << __PRETTY_FUNCTION__ << "failure";
        return;
    }
    dsbAtuPower->setValue(double(meter->power));
    dsbAtuSwr->setValue(double(meter->swr));
}

void ControlZavrin2::onAtuDefault()
{
    const ATU_STATE zero {};
    writeAtuParam(zero);
    atuMemory.setParam(zero);
}

void ControlZavrin2::onAtuTuneStatus(tq::atu::AtuContext::Status value)
{
    QString text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    switch (value) {
    case tq::atu::AtuContext::Tuned:
        // The tuner settles first; its state is then kept for the frequency, while the box is
        // still open.
        QTimer::singleShot(kStoreTunedMs, this, [this] {
            if (const std::optional<ATU_STATE> state = readAtuParam())
                atuMemory.setParam(*state);
            else
                qDebug() << "failed to read ATU param";
        });
        text = tr("Tuning successfuly done. \nSWR: ") + QString::number(double(atu.lastResultSwr()), 'f', 1);
        icon = QMessageBox::Information;
        break;
    case tq::atu::AtuContext::Failed:
        text = tr("Failed to tune!");
        break;
    case tq::atu::AtuContext::HighSwr:
        text = tr("High SWR!");
        break;
    default:
        return;
    }
    // The sequencer reports from its own tick: a box shown there would run the next ticks
    // inside its loop, before the sequencer has left the state that reported.
    QPointer<QWidget> parent = manager ? manager->mainWindow() : nullptr;
    const bool parented = parent != nullptr;
    QTimer::singleShot(0, this, [parent, parented, icon, text] {
        if (parented && !parent)
            return;
        QMessageBox box(icon, tr("ATU"), text, QMessageBox::Ok, parent);
        box.exec();
    });
}

void ControlZavrin2::setAtuEnable(bool state)
{
    if (state)
        atu.open();
    else
        atu.close();
    atuMemory.setEnable(state);
}

void ControlZavrin2::onDriveAtuCtrl(double value)
{
    if (!manager)
        return;
    if (trxControl->isTone())
        manager->setToneDrive(uint(trxControl->currentTranceiver()), value);
    else
        manager->setDrive(uint(trxControl->currentTranceiver()), value);
}
