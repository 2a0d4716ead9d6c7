/*
 * Lets a test program drive keying, meter and generator values and read some of them back, all
 * through slots.
 */
#pragma once
#include <QObject>

// The factory test stand's hooks, returned by the manager's stand().
class StendAbstract : public QObject
{
    Q_OBJECT

public:
    explicit StendAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~StendAbstract() override {}

public slots:
    virtual void setPTT(bool state) = 0;
    virtual void setMH31PTT(bool state) = 0;
    virtual void setDASH(bool state) = 0;
    virtual void setDOT(bool state) = 0;
    // Slots that return a value need a direct or blocking call; a queued connection discards the
    // result.
    virtual bool extCtrl(uint bit) = 0;
    virtual void setGeneratorFreq(double freq) = 0;
    virtual void setUpit(double value) = 0;
    virtual double Upit() = 0;
    virtual void setIpit(double value) = 0;
    virtual double Ipit() = 0;
    // Read-only here, whereas Upit, Ipit and Pwr also have setters.
    virtual double Swr() = 0;
    virtual void setPwr(double value) = 0;
    virtual double Pwr() = 0;
    virtual void setAtt(bool state) = 0;
    virtual void setUpitIpitMode(bool enable) = 0;
};
