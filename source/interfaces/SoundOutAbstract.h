/*
 * Defines a sound output that is driven by one callback, reports its state by signal and shares a
 * single side-tone engine.
 */
#pragma once
#include <QObject>
#include <memory>

#include "interfaces/AudioCallback.h"

class CwCoreAbstract;

// The computer's sound output; it calls the installed callback on its own audio thread.
class SoundOutAbstract : public QObject
{
    Q_OBJECT

public:
    explicit SoundOutAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~SoundOutAbstract() override {}

    virtual void setCallback(AudioCallback callback) = 0;
    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual void reserved3() = 0;
    // Has an empty default, so an output without level control accepts the call and ignores it.
    virtual void setLevel(float) {}
    virtual void reserved4() = 0;
    virtual std::shared_ptr<CwCoreAbstract> cwCore() = 0;

signals:
    void opened();
    void closed();
    void bufferSizeChanged(uint);
};
