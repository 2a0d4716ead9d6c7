#pragma once
#include <QObject>

// Declared by the host; the device carries it without using it.
class SoundDeviceControlAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SoundDeviceControlAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~SoundDeviceControlAbstract() override {}

    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
};
