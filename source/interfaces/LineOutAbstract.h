/*
 * Defines a line output that pulls or pushes audio through one installed callback, reports
 * opening, closing and buffer changes by signal, and shares its side-tone engines.
 */
#pragma once
#include <QObject>
#include <memory>

#include "interfaces/AudioCallback.h"

// A forward declaration is enough to return a shared_ptr; code that calls the engine must include
// its header.
class CwCoreAbstract;

// One line output with its two CW side-tone engines; it calls the callback on its audio thread.
class LineOutAbstract : public QObject
{
    Q_OBJECT

public:
    explicit LineOutAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~LineOutAbstract() override {}

    virtual void setCallback(AudioCallback callback) = 0;
    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual void reserved3() = 0;
    virtual void reserved4() = 0;
    virtual void reserved5() = 0;
    virtual void reserved6() = 0;
    virtual void reserved7() = 0;
    // Returned as shared_ptr, so a holder keeps the engine alive independently of this object.
    virtual std::shared_ptr<CwCoreAbstract> cwCore() = 0;
    virtual std::shared_ptr<CwCoreAbstract> cwCore2() = 0;

signals:
    void opened();
    void closed();
    void openedSC();
    void closedSC();
    void openedWave();
    void closedWave();
    void bufferSizeChanged(uint);
};
