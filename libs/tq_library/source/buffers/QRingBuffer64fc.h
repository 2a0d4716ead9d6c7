#pragma once
#include <QObject>

#include "buffers/QRingOps.h"
#include "buffers/TamrelComplex.h"

namespace Tamrel {

// Ring of complex samples that announces every accepted write with readyRead().
class QRingBuffer64fc : public QObject, public QRingOps<complex<double>, QRingBuffer64fc>
{
    Q_OBJECT
public:
    explicit QRingBuffer64fc(QObject* parent = nullptr) : QObject(parent) {}
    ~QRingBuffer64fc() override;

signals:
    void readyRead();

private:
    friend class QRingOps<complex<double>, QRingBuffer64fc>;
    void announce() { emit readyRead(); }
};

} // namespace Tamrel
