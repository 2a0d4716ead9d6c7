#pragma once
#include <QDialog>

#include <memory>

class Ui_FirmwareUpdateGui;

// The modal progress dialog of the main-controller update: shows the updater's state codes,
// and asks for a retry when an update failed.
class FirmwareUpdateGui : public QDialog
{
    Q_OBJECT
public:
    explicit FirmwareUpdateGui(QWidget* parent = nullptr);
    ~FirmwareUpdateGui() override;

signals:
    void retry();

public slots:
    void setState(int code);
    void setProgress(int value);

private:
    void showStatus(const QString& text, int maximum);
    void askRetry(int code);

    // Held apart so that users of the dialog need not see the generated form.
    std::unique_ptr<Ui_FirmwareUpdateGui> ui;
};
