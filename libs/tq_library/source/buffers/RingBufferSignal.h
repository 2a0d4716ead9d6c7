#pragma once
#include <QMetaType>
#include <QObject>

#include "buffers/QRingOps.h"
#include "buffers/TamrelComplex.h"

// A ring of complex samples whose readyRead signal carries the ring itself, so one slot can
// serve several rings. The plug-in itself constructs none.
class RingBufferSignal : public QObject, public Tamrel::QRingOps<Tamrel::complex<double>, RingBufferSignal>
{
    Q_OBJECT
public:
    explicit RingBufferSignal(QObject* parent = nullptr);
    ~RingBufferSignal() override;

signals:
    void readyRead(RingBufferSignal* ring);

private:
    friend class Tamrel::QRingOps<Tamrel::complex<double>, RingBufferSignal>;
    void announce() { emit readyRead(this); }
};

Q_DECLARE_METATYPE(RingBufferSignal*)
