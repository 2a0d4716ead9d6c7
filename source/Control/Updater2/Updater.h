#pragma once
#include <QDialog>
#include <QMessageBox>

#include <memory>

#include "UdpUpdater.h"

class QLabel;
class Ui_Updater;
class UdpCmd2;

// The older update's dialog: five steps, each marked by an arrow while it runs, a progress
// bar and an error box that offers a retry.
class Updater : public QDialog
{
    Q_OBJECT
public:
    explicit Updater(QWidget* parent = nullptr);
    ~Updater() override;

    void setUdpCmd(UdpCmd2* channel);
    void setDevAddrPort(QString address, quint16 port);

public slots:
    void StartUpdate();
    void setState(int code);
    void setProgress(int value);
    void showError(int code);

private:
    void markStep(int row);

    QString m_address;
    quint16 m_port = 0;
    UdpUpdater m_updater;
    QMessageBox m_errorBox;
    std::unique_ptr<Ui_Updater> ui;
};
