#pragma once
#include <QObject>

// Declared by the host; the device carries it without using it.
class SoundDeviceManagerAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SoundDeviceManagerAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~SoundDeviceManagerAbstract() override {}

    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
};
