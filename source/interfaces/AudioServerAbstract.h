/*
 * Defines the thread-based contract for audio exchange: received blocks are pushed through
 * writeRx, transmit blocks are pulled through readTx, and both carry complex doubles addressed by
 * a receiver or transmitter number.
 */
#pragma once
#include <QThread>
#include <cstddef>

#include "buffers/TamrelComplex.h"

// Exchanges audio with other programs: receive audio out, transmit audio in.
class AudioServerAbstract : public QThread
{
    Q_OBJECT

public:
    explicit AudioServerAbstract(QObject* parent = nullptr)
        : QThread(parent)
    {
    }
    ~AudioServerAbstract() override {}

    virtual void setSampleRate(double rate) = 0;
    virtual bool isActive(unsigned int index) = 0;
    virtual void writeRx(unsigned int receiver, Tamrel::complex<double>* data, unsigned int count) = 0;
    // The count is size_t here but unsigned int in writeRx; an override must repeat each type
    // exactly.
    virtual bool readTx(unsigned int transmitter, Tamrel::complex<double>* data, std::size_t count) = 0;
    virtual void startTx() = 0;
    virtual void txBlock(unsigned int transmitter, float value) = 0;
};
