#pragma once
#include <QObject>
#include <cstdint>

#include "interfaces/AudioCallback.h"

// One virtual audio cable; it calls the installed callback on its own audio thread at its own rate.
class VacAbstract : public QObject
{
    Q_OBJECT

public:
    // The cable's stream format; the device reads only the rate.
    struct Format
    {
        std::uint64_t sampleRate = 48000; // Hz
        std::uint32_t channels = 2;
        std::uint32_t bitsPerSample = 32;
    };

    explicit VacAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~VacAbstract() override {}

    virtual void setCallback(AudioCallback callback) = 0;
    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual void setInputGain(float) {}
    virtual void setOutputOutput(float) {}
    virtual Format format() = 0;

signals:
    void opened();
    void closed();
    void bufferSizeChanged(uint);
};
