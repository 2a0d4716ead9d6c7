#pragma once
#include <QDialog>
#include <QString>

#include <memory>

namespace Ui
{
class PaFirmwareDialog;
}

/// The progress window of a PA or tuner controller's firmware update: a label and a bar,
/// modal, without a close button.
class PaFirmwareDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PaFirmwareDialog(QWidget* parent = nullptr);
    ~PaFirmwareDialog() override;

    void setTitle(const QString& text);
    /// Shows the dialog with a busy bar.
    void begin();
    /// The percent held to 0..100; the first call after begin() turns the busy bar into 0..100.
    void setProgress(int percent);
    void end();

private:
    std::unique_ptr<Ui::PaFirmwareDialog> ui;
};

/// Shows the dialog busy while it lives and hides it when it goes, on every path out.
class PaFirmwareDialogAutoShow
{
public:
    explicit PaFirmwareDialogAutoShow(PaFirmwareDialog* dialog);
    ~PaFirmwareDialogAutoShow();
    PaFirmwareDialogAutoShow(const PaFirmwareDialogAutoShow&) = delete;
    PaFirmwareDialogAutoShow& operator=(const PaFirmwareDialogAutoShow&) = delete;

private:
    PaFirmwareDialog* pDialog;
};
