/*
 * Turns the updater's state codes into one status line, one progress bar and message boxes. Codes
 * up to the reset choose a text and a bar range, failure codes lead to askRetry(), and the two
 * good endings hide the dialog. Percentages arrive apart from the codes, through setProgress(), so
 * the range has to be set by a state first.
 */
#include "FirmwareUpdateGui.h"

#include <QIcon>
#include <QMessageBox>

#include "FirmwareUpdateStates.h"
#include "ui_FirmwareUpdateGui.h"

FirmwareUpdateGui::FirmwareUpdateGui(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_FirmwareUpdateGui>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    setWindowTitle(tr("Firmware updating"));
    // The resources carry no such picture, so the icon stays empty; kept for a build that does.
    setWindowIcon(QIcon(QStringLiteral(":/Zivrin2/chip.png")));
}

FirmwareUpdateGui::~FirmwareUpdateGui() = default;

// A maximum of 0 makes the range 0 to 0, which Qt draws as a busy bar; 100 gives a percentage bar
// that starts again from 0.
void FirmwareUpdateGui::showStatus(const QString& text, int maximum)
{
    ui->lbStatus->setText(text);
    ui->progressBar->setMinimum(0);
    ui->progressBar->setMaximum(maximum);
    ui->progressBar->setValue(0);
}

void FirmwareUpdateGui::setState(int code)
{
    using namespace FirmwareUpdateState;
    switch (code) {
    case Started:
    case UpdateNeeded:
    case Erasing:
        show();
        showStatus(tr("Connection"), 0);
        return;
    case Writing:
        showStatus(tr("Executing step 1"), 100);
        return;
    case Step2:
        showStatus(tr("Executing step 2"), 100);
        return;
    case Resetting:
        showStatus(tr("Reset"), 0);
        return;
    case Done:
        hide();
        return;
    case UpToDate:
        hide();
        QMessageBox::information(nullptr, QStringLiteral("Orvex2"), tr("Firmware is up to date."), QMessageBox::Ok);
        return;
    default:
        // The failure codes are contiguous, 6 to 12, so this check depends on their order in the
        // enum. Unknown codes are ignored.
        if (code >= OpenFailed && code <= TransferFailed)
            askRetry(code);
        return;
    }
}

void FirmwareUpdateGui::askRetry(int code)
{
    auto* box = new QMessageBox();
    box->setText(tr("Firmware update error!"));
    switch (code) {
    case FirmwareUpdateState::OpenFailed:
        box->setInformativeText(tr("Can not open port."));
        break;
    case FirmwareUpdateState::BootLoaderFailed:
        box->setInformativeText(tr("Can not go into bootloader mode."));
        break;
    default:
        box->setInformativeText(tr("Can not firmware update for Zavrin2DX."));
        break;
    }
    box->setMinimumWidth(400);
    box->setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Retry);
    box->setIcon(QMessageBox::Critical);
    // exec() runs its own event loop until the user answers, so queued signals are still delivered
    // meanwhile.
    const int answer = box->exec();
    box->deleteLater();
    // After Retry the dialog stays up, and the Started code of the new run resets it.
    if (answer == QMessageBox::Cancel)
        hide();
    else
        emit retry();
}

void FirmwareUpdateGui::setProgress(int value)
{
    ui->progressBar->setValue(value);
}
