#include "buffers/QRingBuffer64fc.h"
#include "buffers/QRingBuffers.h"
#include "buffers/RingBufferSignal.h"

namespace Tamrel {
// Out-of-line destructors anchor each ring's virtual table in the library.
QRingBuffer64fc::~QRingBuffer64fc() = default;
QRingBuffer32f::~QRingBuffer32f() = default;
QRingBuffer64f::~QRingBuffer64f() = default;
QRingBuffer32fc::~QRingBuffer32fc() = default;
QRingBuffer8i::~QRingBuffer8i() = default;
} // namespace Tamrel

RingBufferSignal::RingBufferSignal(QObject* parent) : QObject(parent)
{
    // Queued connections of readyRead(RingBufferSignal*) need the pointer type registered.
    static const int registered = qRegisterMetaType<RingBufferSignal*>("RingBufferSignal*");
    Q_UNUSED(registered);
}

RingBufferSignal::~RingBufferSignal() = default;
