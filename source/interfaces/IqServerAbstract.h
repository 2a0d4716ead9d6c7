#pragma once
#include <QThread>
#include <cstddef>

#include "buffers/TamrelComplex.h"

// Passes received IQ on to other programs; called on the device's stream worker thread.
class IqServerAbstract : public QThread
{
    Q_OBJECT

public:
    explicit IqServerAbstract(QObject* parent = nullptr)
        : QThread(parent)
    {
    }
    ~IqServerAbstract() override {}

    virtual void writeIq(std::size_t receiver, Tamrel::complex<double>* data, std::size_t count) = 0;
    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual bool isActive() = 0;
    virtual void reserved2() = 0;
    virtual int mode() = 0;
};
