/*
 * Gives a side-tone engine its keying inputs as Qt slots, so they can be called directly or
 * connected to signals. Dash, dot and key each carry a bool, and the settings arrive as a whole
 * record.
 */
#pragma once
#include <QObject>

#include "interfaces/CwParam.h"

// One of the host's CW side-tone engines; the device keys it directly from the emitting thread.
class CwCoreAbstract : public QObject
{
    Q_OBJECT

public:
    explicit CwCoreAbstract(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~CwCoreAbstract() override {}

    // These hold places in the virtual table; removing or reordering one shifts the slots declared
    // after it.
    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual void reserved3() = 0;
    virtual void reserved4() = 0;
    virtual void reserved5() = 0;
    virtual void reserved6() = 0;
    virtual void reserved7() = 0;
    virtual void reserved8() = 0;
    virtual void reserved9() = 0;
    virtual void reserved10() = 0;
    virtual void reserved11() = 0;
    virtual void reserved12() = 0;
    virtual void reserved13() = 0;
    virtual void reserved14() = 0;
    virtual void reserved15() = 0;
    virtual void reserved16() = 0;

public slots:
    // Empty bodies let an engine override just the inputs it uses.
    virtual void dash(bool) {}
    virtual void dot(bool) {}
    virtual void key(bool) {}
    virtual void setCwParam(const SDR::CwParam&) {}
};
