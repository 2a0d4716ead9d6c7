/*
 * Keeps four transmit parameters behind one mutex, so setters and getters may run on different
 * threads. Values are brought into range when set, and the getters return the stored result, which
 * may differ from what was passed in.
 */
#include "Predistorter.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

namespace
{
constexpr unsigned int kMaxPow = 101;
}

void Predistorter::setEnable(bool on)
{
    QMutexLocker lock(&mutex);
    if (on == enable)
        return;
    enable = on;
}

void Predistorter::setAlpha(double value)
{
    QMutexLocker lock(&mutex);
    if (value == alpha)
        return;
    // Out-of-range input is limited, not refused: 1.5 is stored as 1.
    alpha = std::clamp(value, 0.0, 1.0);
    qDebug() << __PRETTY_FUNCTION__ << __LINE__ << alpha;
}

void Predistorter::setPow(unsigned int value)
{
    QMutexLocker lock(&mutex);
    if (value == pow)
        return;
    // The upper limit is itself odd, so raising an even value can't pass it: 100 becomes 101, 4
    // becomes 5 and 0 becomes 1.
    unsigned int v = std::clamp(value, 1u, kMaxPow);
    // The power is odd: an even one is raised by one.
    if (v % 2 == 0)
        ++v;
    pow = v;
    qDebug() << __PRETTY_FUNCTION__ << __LINE__ << pow;
}

void Predistorter::setDrive(double value)
{
    QMutexLocker lock(&mutex);
    if (value == drive)
        return;
    drive = std::clamp(value, 0.0, 1.0);
}

void Predistorter::process(Tamrel::complex<double>*, unsigned int) { }

bool Predistorter::isEnabled() const
{
    QMutexLocker lock(&mutex);
    return enable;
}

double Predistorter::getAlpha() const
{
    QMutexLocker lock(&mutex);
    return alpha;
}

unsigned int Predistorter::getPow() const
{
    QMutexLocker lock(&mutex);
    return pow;
}

double Predistorter::getDrive() const
{
    QMutexLocker lock(&mutex);
    return drive;
}
