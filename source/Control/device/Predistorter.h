#pragma once
#include <QMutex>

#include "buffers/TamrelComplex.h"

/// The parameters of a transmit predistorter, stored under a lock; its processing step leaves
/// the samples as they are. Nothing constructs it.
class Predistorter
{
public:
    void setEnable(bool on);
    void setAlpha(double value);
    void setPow(unsigned int value);
    void setDrive(double value);
    void process(Tamrel::complex<double>* samples, unsigned int count);

    bool isEnabled() const;
    double getAlpha() const;
    unsigned int getPow() const;
    double getDrive() const;

private:
    mutable QMutex mutex;
    bool enable = false;
    double alpha = 0.2;
    unsigned int pow = 3;
    double drive = 1.0;
};
