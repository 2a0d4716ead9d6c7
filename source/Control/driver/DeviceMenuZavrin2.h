#pragma once
#include <QString>
#include <QStringView>
#include <QWidget>

#include "Control/driver/SampleRateId.h"
#include "ui_DeviceMenuZavrin2.h"

class QCheckBox;
class QLabel;

/// The device's page in the host's menu. It mirrors the options panel's front-end controls:
/// the panel wires both directions, and every setter is silent for the value it holds, so a
/// change travels once around and stops.
class DeviceMenuZavrin2 : public QWidget, public Ui::DeviceMenuZavrin2
{
    Q_OBJECT
public:
    explicit DeviceMenuZavrin2(QWidget* parent = nullptr);

    QStringView serial() const { return m_serial; }
    QStringView address() const { return m_address; }
    SampleRateId sampleRate() const { return m_sampleRate; }
    bool lpf() const { return m_lpf; }
    bool lpfAuto() const { return m_lpfAuto; }
    bool vhfLna() const { return m_vhfLna; }
    bool pll() const { return m_pll; }

    /// Has the combo box measure its items again after the display scaling changed.
    void switchDpi();
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void serialChanged(QStringView serial);
    void addressChanged(QStringView address);
    void sampleRateChanged(SampleRateId id);
    void lpfChanged(bool on);
    void lpfAutoChanged(bool on);
    void vhfLnaChanged(bool on);
    void pllChanged(bool on);
    void discover();
    void info();

public slots:
    void setSerial(QStringView serial);
    void setAddress(QStringView address);
    void setSampleRate(SampleRateId id);
    void setLpf(bool on);
    void setLpfAuto(bool on);
    void setVhfLna(bool on);
    void setPll(bool on);

private:
    void applySampleRate(int index);
    bool applyText(QString& stored, QStringView text, QLabel* label);
    bool applyFlag(bool& stored, bool on, QCheckBox* box);

    QString m_serial;
    QString m_address;
    SampleRateId m_sampleRate = SampleRate39kHz;
    bool m_lpf = false;
    bool m_lpfAuto = false;
    bool m_vhfLna = false;
    bool m_pll = false;
};
