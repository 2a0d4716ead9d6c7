// The PA and tuner controllers' firmware update with its progress window, the buttons that
// start it and the controllers' information boxes.
#include "Control/device/Control.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "Control/Controllers/ControllerKinds.h"
#include "Options/PaFirmwareDialog/PaFirmwareDialog.h"
#include "interfaces/DeviceManagerAbstract.h"

using controllers::tr;

namespace
{
const QString kPaImage = QStringLiteral(":/Zivrin2DX/pa.mcu");
const QString kAtuImage = QStringLiteral(":/Zivrin2DX/atu.mcu");
// The ID in the tuner's block that stands for no tuner connected.
constexpr quint8 kNoTuner = 255;
// Bit 0 of the flags byte, set while a controller runs its boot loader; it is the same for the PA
// and the tuner.
constexpr quint8 kBootFlag = 1;
} // namespace

// Null without a manager; the boxes then open without a parent.
QWidget* ControlZavrin2::controllerParent() const
{
    return manager ? manager->optionsWindow() : nullptr;
}

void ControlZavrin2::updatePaFirmware(QString path)
{
    updateController(controllers::kPa, path);
}

void ControlZavrin2::updateAtuFirmware(QString path)
{
    updateController(controllers::kAtu, path);
}

// Runs the whole update in a fixed order: open the channel, read the file, ask the controller for
// its state, enter the boot loader if needed, erase, write, reset, and restart the transceiver.
// Everything that can fail without touching the controller comes before the erase.
void ControlZavrin2::updateController(const controllers::Kind& kind, const QString& path)
{
    // The controller is told by the address of its Kind, not by its contents. Callers must pass
    // kPa or kAtu themselves; a copy of kPa would be handled as the tuner.
    const bool pa = &kind == &controllers::kPa;
    QWidget* parent = controllerParent();
    const bool wasOpen = opened;
    if (!opened)
        Open(true);
    if (!opened) {
        qWarning() << __PRETTY_FUNCTION__ << kind.openTitle << "the command channel does not open";
        QMessageBox::critical(parent, tr(kind.openTitle), tr("Failed to open UDP port!"));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << __PRETTY_FUNCTION__ << "cannot read" << path << file.errorString();
        QMessageBox::critical(parent, tr(kind.fileTitle), tr("Failed to read firmware file!"));
        return;
    }
    // Created at the first update and kept for later ones. controllerBlocks reports its progress
    // to this same window.
    if (!paFirmwareDialog)
        paFirmwareDialog = new PaFirmwareDialog(manager ? manager->mainWindow() : nullptr);
    paFirmwareDialog->setTitle(tr(kind.label));
    // Lives until the method returns, so each return below ends it as well.
    PaFirmwareDialogAutoShow shown(paFirmwareDialog);

    // The image has exactly imageSize bytes whatever the file's length, so the transfer takes a
    // fixed number of blocks: 20480 / 8 = 2560 for the PA, 24576 / 8 = 3072 for the tuner.
    const QByteArray image = controllers::prepareImage(file.readAll(), kind.imageSize);
    file.close();

    quint8 flags = 0;
    if (pa) {
        const quint64 block = paInfo();
        // A PCB revision of 0 is what a PA that did not answer reports.
        if (quint8(block >> 32) == 0) {
            qWarning() << __PRETTY_FUNCTION__ << kind.infoFailed;
            QMessageBox::critical(parent, tr(kind.openTitle), tr(kind.infoFailed));
            return;
        }
        // The flags are bits 8 to 15 of the PA's block; readPaInfo takes the same block apart in
        // full.
        flags = quint8(block >> 8);
    } else {
        // The tuner's ID is not looked at: a tuner that says none is connected is still erased.
        const std::optional<AtuBlock> block = atuInfo();
        if (!block) {
            qWarning() << __PRETTY_FUNCTION__ << kind.infoFailed;
            QMessageBox::critical(parent, tr(kind.openTitle), tr(kind.infoFailed));
            return;
        }
        flags = block->flags;
    }
    // A controller already in its boot loader is not sent there again. The command's result is not
    // looked at; the erase that follows decides whether the update goes on.
    if (!(flags & kBootFlag))
        controllerGoToBoot(kind);

    // Each step runs only if the one before it succeeded, so nothing is written after a failed
    // erase and no reset follows an incomplete image. The first failure supplies the text.
    const char* failure = nullptr;
    if (!controllerErase(kind))
        failure = "Failed to erase firmware!";
    else if (!controllerBlocks(kind, image))
        failure = "Failed to write firmware!";
    else if (!controllerReset(kind))
        failure = "Failed to reset!";
    if (failure) {
        // The channel stays open: the controller is left as it is for the next attempt.
        qWarning() << __PRETTY_FUNCTION__ << kind.openTitle << failure;
        QMessageBox::critical(parent, tr(kind.openTitle), tr(failure));
        return;
    }
    // Must come before the close, since restartDevice sends nothing once the channel is closed.
    restartDevice();
    if (!wasOpen)
        Open(false);
}

void ControlZavrin2::onPaFirmwareClicked()
{
    emit forceClose();
    updatePaFirmware(kPaImage);
}

void ControlZavrin2::onAtuFirmwareClicked()
{
    emit forceClose();
    updateAtuFirmware(kAtuImage);
}

// A cancelled dialog gives an empty path and returns before forceClose is emitted, so cancelling
// disturbs nothing.
void ControlZavrin2::onPaFirmwareFromFileClicked()
{
    const QString path
        = QFileDialog::getOpenFileName(controllerParent(), tr("Open File"), QString(), tr("Firmware (*.mcu)"));
    if (path.isEmpty())
        return;
    emit forceClose();
    updatePaFirmware(path);
}

// Stores the channel's state in wasOpen before opening it, so that the caller can close a channel
// opened just for the box and leave one that was in use. On false the user has already been told.
bool ControlZavrin2::openForInfoBox(bool& wasOpen)
{
    wasOpen = opened;
    if (!opened)
        Open(true);
    if (opened)
        return true;
    qWarning() << __PRETTY_FUNCTION__ << "the command channel does not open";
    // One title for both controllers' boxes.
    QMessageBox::critical(controllerParent(), tr("PA read info"), tr("Failed to open UDP port!"));
    return false;
}

void ControlZavrin2::readPaInfo()
{
    QWidget* parent = controllerParent();
    bool wasOpen = false;
    if (!openForInfoBox(wasOpen))
        return;
    const quint64 block = paInfo();
    // Closed before any box appears, because the boxes block until they are answered and would
    // hold the channel open.
    if (!wasOpen)
        Open(false);
    // One byte per field, counted from the low end: a block of 0x0300020005 gives ID 5, flags 0,
    // version 2 and PCB revision 3. Bits 24 to 31 are not used here.
    const quint8 id = quint8(block);
    const quint8 flags = quint8(block >> 8);
    const quint8 version = quint8(block >> 16);
    const quint8 pcb = quint8(block >> 32);
    const QString title = tr("PA information");
    // The revision is tested first, because the other fields mean nothing when the PA did not
    // answer. The boot loader comes next, and only then are the numbers shown.
    if (pcb == 0) {
        qWarning() << __PRETTY_FUNCTION__ << "no PA information";
        QMessageBox::critical(parent, title, tr("Failed to read PA firmware information!"));
    } else if (flags & kBootFlag) {
        QMessageBox::warning(parent, title, tr("PA in booloader mode, need firmware!"));
    } else {
        QMessageBox::information(parent, title,
            QStringLiteral("ID: %1\nFirmware version: %2\nPCB revision: %3").arg(id).arg(version).arg(pcb));
    }
}

void ControlZavrin2::readAtuInfo()
{
    QWidget* parent = controllerParent();
    bool wasOpen = false;
    if (!openForInfoBox(wasOpen))
        return;
    const std::optional<AtuBlock> block = atuInfo();
    if (!wasOpen)
        Open(false);
    const QString title = tr("ATU information");
    // No block means the read failed, while a block with the ID 255 is a valid answer from a
    // transceiver without a tuner; the latter is therefore shown as information, not as an error.
    if (!block) {
        qWarning() << __PRETTY_FUNCTION__ << "no tuner information";
        QMessageBox::critical(parent, title, tr("Failed to read ATU information!"));
    } else if (block->id == kNoTuner) {
        QMessageBox::information(parent, title, tr("ATU not connected!"));
    } else {
        QMessageBox::information(parent, title,
            QStringLiteral("ID: %1\nFirmware version: %2\nPCB revision: %3\nSerial: %4")
                .arg(block->id)
                .arg(block->version)
                .arg(block->pcb)
                .arg(block->serial));
    }
}
