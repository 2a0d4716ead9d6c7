#pragma once
#include <QObject>

// Declared by the host; the device carries it without using it.
class SoundDeviceAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SoundDeviceAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~SoundDeviceAbstract() override {}
};
