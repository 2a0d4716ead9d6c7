/*
 * Drives the progress window of a firmware update: begin() shows it busy, setProgress() moves the
 * bar, end() hides it, and the guard class ties begin() and end() to a scope.
 */
#include "PaFirmwareDialog.h"

#include <algorithm>

#include "tq_assert.h"
#include "ui_PaFirmwareDialog.h"

namespace
{
constexpr int kFull = 100;
}

PaFirmwareDialog::PaFirmwareDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint)
    , ui(std::make_unique<Ui::PaFirmwareDialog>())
{
    ui->setupUi(this);
}

PaFirmwareDialog::~PaFirmwareDialog() = default;

void PaFirmwareDialog::setTitle(const QString& text)
{
    ui->lbTitle->setText(text);
}

void PaFirmwareDialog::begin()
{
    ui->pProgressBar->setRange(0, 0);
    show();
}

void PaFirmwareDialog::setProgress(int percent)
{
    // A maximum of 0 is the busy range left by begin(), so the switch happens once and later calls
    // only move the value.
    if (ui->pProgressBar->maximum() == 0)
        ui->pProgressBar->setRange(0, kFull);
    ui->pProgressBar->setValue(std::clamp(percent, 0, kFull));
}

void PaFirmwareDialog::end()
{
    hide();
}

PaFirmwareDialogAutoShow::PaFirmwareDialogAutoShow(PaFirmwareDialog* dialog)
    : pDialog(dialog)
{
    TQ_ASSERT(pDialog != nullptr);
    pDialog->begin();
}

PaFirmwareDialogAutoShow::~PaFirmwareDialogAutoShow()
{
    pDialog->end();
}
