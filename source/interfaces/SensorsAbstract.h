/*
 * Takes meter readings in through setters and offers matching change signals for displays to
 * connect to. Receiver readings carry a receiver number, and the signal level a channel too, while
 * power, supply and temperature readings are single values. The signal arguments are built-in
 * types, so queued connections between threads need no type registration.
 */
#pragma once
#include <QObject>

// The host's meter hub; the device feeds it from its receiver and stream threads.
class SensorsAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SensorsAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~SensorsAbstract() override {}

    virtual void setRxAdc(uint receiver, float re, float im) = 0;
    // The reserved entries sit between the setters and keep each one's place in the virtual table,
    // so they cannot be gathered or dropped.
    virtual void reserved0() = 0;
    virtual void setRxDbm(uint receiver, uint channel, float value) = 0;
    virtual void reserved1() = 0;
    virtual void setPowerRms(float value) = 0;
    virtual void reserved2() = 0;
    virtual void setPowerPeak(float value) = 0;
    virtual void reserved3() = 0;
    virtual void setPowerSwr(float value) = 0;
    virtual void reserved4() = 0;
    virtual void setU(float value) = 0;
    virtual void reserved5() = 0;
    virtual void setI(float value) = 0;
    virtual void reserved6() = 0;
    virtual void setTemperature(float value) = 0;
    virtual void reserved7() = 0;
    virtual void setWfmStereo(uint receiver, bool state) = 0;
    virtual void reserved8() = 0;
    virtual void setEnableU(bool enable) = 0;
    virtual void reserved9() = 0;
    virtual void setEnableI(bool enable) = 0;
    virtual void reserved10() = 0;
    // Unlike the two enables above, this one has no matching signal, so a listener cannot learn of
    // the change from this interface.
    virtual void setEnableSensors(bool enable) = 0;
    virtual void reserved11() = 0;

signals:
    void rxAdcChanged(uint receiver, float re, float im);
    void rxDbmChanged(uint receiver, uint channel, float value);
    void powerRmsChanged(float value);
    void powerPeakChanged(float value);
    void powerSwrChanged(float value);
    void wfmStereoChanged(uint receiver, bool state);
    void uChanged(float value);
    void iChanged(float value);
    void temperatureChanged(float value);
    void enableUChanged(bool);
    void enableIChanged(bool);

public slots:
    // Declared as a slot so a signal can drive it, yet pure, so an implementation must supply it.
    virtual void setSwrCoeff(float value) = 0;
};
