#pragma once

#include "ui_Options.h"

#include "Control/driver/TransceiverZavrin2.h"
#include "Options/OptionsKeys.h"
#include "tq_checked_connect.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QComboBox;
class QMenu;
class QSettings;
class QWidgetAction;
class DeviceMenuZavrin2;

// The device's options panel. The option values live in the form's controls, which device
// control, the DSP hub, the keyer, external control and the root read through `ui`; the panel
// keeps them in step with the device menu and in the host's settings and profiles.
class Options : public QWidget
{
    Q_OBJECT

public:
    explicit Options(QWidget* parent);

    Ui_Options ui;

    /// The device menu for the host. The panel never deletes it: whoever takes it (the host,
    /// or the root when it never hands it over) deletes it, and with it its action and widget.
    QMenu* menu() const;

    /// The address field's text, ":" and the port.
    QString address() const;
    void setVoxEnable(bool on);
    bool voxEnable() const;
    int voxTimeout() const;
    double voxThreasholdPc() const;
    void retranslate();

    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);
    void writeProfile(QSettings* settings);
    void readProfile(QSettings* settings);

    /// The first item whose text is exactly `text`, or -1 (also for a null box).
    static int getIndex(QComboBox* box, const QString& text);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void voxEnableChanged(bool on);
    void voxTimeoutChanged(int ms);
    void voxThreasholdPcChanged(double dB);
    void readAtuStatus();
    void atuStateChanged(bool on);

public slots:
    void setCurrent(TransceiverZavrin2 trx);
    void set4k(bool state);
    void setAtuStatus(uint status);

private slots:
    void setDefaultRxAgc();
    void setDefaultNR();
    void setDefaultANF();
    void setDefaultAPF();
    void setDefaultNB1();
    void setDefaultNB2();
    void setDefaultDSE();
    void setDefaultSsbAPF();
    void setDefaultFilter39kHz();
    void changedVoxMic1(double value);
    void changedVoxMic1(int value);
    void changedVoxMic2(double value);
    void changedVoxMic2(int value);
    void changedVoxMicPC(double value);
    void changedVoxMicPC(int value);

private:
    void linkDeviceMenu();
    template <typename Apply>
    void followTwin(
        const tq::CallSite& site, QObject* sender, const char* signal, const char* slot, Apply apply);

    // The host holds the menu and may delete it before or after the panel.
    QPointer<QMenu> m_menu;
    QPointer<QWidgetAction> m_menuAction;
    QPointer<DeviceMenuZavrin2> m_deviceMenu;
    QTimer m_timer;
    // The settings keys and their controls, made once with the form: every settings or
    // profile read and write walks all of them.
    QVector<optionskeys::Key> m_keys;
    optionskeys::HeldInputs m_heldInputs;
};

/// Replaces every item text of `box` by two blanks and back, so that the box measures its
/// items again; items, data and the current index stay.
void updateComboBoxItems(QComboBox* box);

/// Links the form's two HF antenna-switch boxes to switch positions and the ADC-input and
/// DAC-output flags. Nothing in the plug-in creates one.
class AntSwitchAdapter : public QObject
{
    Q_OBJECT

public:
    /// Throws std::bad_alloc for a null panel.
    AntSwitchAdapter(Options* options, QObject* parent);

signals:
    void rxHfChanged(uint index);
    void txHfChanged(uint index);
    void rxVhfChanged(uint index);
    void txVhfChanged(uint index);
    void adcInChanged(bool state);
    void dacOutChanged(bool state);

public slots:
    void emitStates();
    void setRxHfSw(uint index);
    void setTxHfSw(uint index);
    void setRxVhfSw(uint index);
    void setTxVhfSw(uint index);
    void setAdcIn(bool state);
    void setDacOut(bool state);

private slots:
    void onRx(int index);
    void onTx(int index);

private:
    // One box with its stored HF position and the flag of its third item.
    struct Side {
        QComboBox* box;
        quint32 position;
        bool flag;
    };
    using PositionSignal = void (AntSwitchAdapter::*)(uint);
    using FlagSignal = void (AntSwitchAdapter::*)(bool);

    void onBox(Side& side, int index, PositionSignal positionChanged, FlagSignal flagChanged);
    static void setPosition(Side& side, uint index);
    static void setFlag(Side& side, bool state);

    Side m_rx;
    Side m_tx;
};
