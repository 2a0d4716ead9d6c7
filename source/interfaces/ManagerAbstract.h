/*
 * Offers a slot that takes a device manager by pointer, and meter slots to connect to readings.
 */
#pragma once
#include <QObject>

class DeviceManagerAbstract;

// Declared by the host; the device carries it without using it.
class ManagerAbstract : public QObject
{
    Q_OBJECT

public:
    explicit ManagerAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~ManagerAbstract() override {}

    virtual void reserved0() = 0;

public slots:
    virtual void setManager(DeviceManagerAbstract* manager) = 0;
    // The meter slots ignore their input unless overridden; setManager has no default and must be
    // implemented.
    virtual void setSMeter(uint, uint, double) {}
    virtual void setPowerMeter(uint, uint, double) {}
    virtual void setSwrMeter(uint, uint, double) {}
    virtual void setMicMeter(uint, uint, double) {}
};
