#pragma once
#include <QObject>

#include "interfaces/DeviceFunctionsAbstract.h"

class TrxDspAbstract;

// Whether the operator hears the transmitted audio: combines the monitor switch, the two
// keep-on options, VAC transmit, voice playing, TUNE and the transmitting mode, and pushes the
// decision to the hub's software monitor and, through monChanged, to the device. GUI thread.
class MonControl : public QObject
{
    Q_OBJECT
public:
    explicit MonControl(TrxDspAbstract* dsp, QObject* parent = nullptr);

    void setMonEnable(bool on);
    void setAlwaysEnabledMonSsbVac(bool on);
    void setAlwaysEnabledMonVoiceRecorder(bool on);
    void setVacTxEnable(bool on);
    void setToneMode(bool on);
    void setTrxMode(bool on);
    void setMode(DeviceFunctionsAbstract::Mode mode);

    void update();
    // Repeats the stored decision to a freshly started device and hub, without recomputing.
    void start();

signals:
    void monChanged(bool on);

public slots:
    void setDoVoicePlay(bool on);

private:
    void store(bool& member, bool value);

    bool monitor = false;
    bool monEnable = false;
    bool alwaysEnabledMonSsbVac = false;
    bool alwaysEnabledMonVoiceRecorder = false;
    bool vacTxEnable = false;
    bool toneMode = false;
    bool trxMode = false;
    bool doVoicePlay = false;
    DeviceFunctionsAbstract::Mode mode = DeviceFunctionsAbstract::AM;
    TrxDspAbstract* dsp;
};
