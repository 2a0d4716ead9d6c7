#pragma once
#include <cstdint>

#include "buffers/RingBuffer.h"

namespace Tamrel {

// The ring operations shared by the QObject rings. Derived (the QObject) supplies
// announce(), which emits its readyRead signal; it runs after the ring's lock is released,
// on the writer's thread, so receivers in other threads get it queued.
template <typename T, typename Derived>
class QRingOps
{
public:
    void resize(unsigned n) { m_ring.resize(n); }

    // Stores the whole block or nothing (null source, n = 0, or not enough room).
    bool write(const T* src, unsigned n)
    {
        if (!m_ring.write(src, n))
            return false;
        static_cast<Derived*>(this)->announce();
        return true;
    }

    bool read(T* dst, unsigned n) { return m_ring.read(dst, n); }
    void clear() { m_ring.clear(); }
    std::uint32_t readAvailable() { return m_ring.readAvailable(); }
    std::uint32_t writeAvailable() { return m_ring.writeAvailable(); }
    std::uint32_t capacity() const noexcept { return m_ring.capacity(); }

protected:
    QRingOps() = default;
    ~QRingOps() = default;

private:
    RingBuffer<T> m_ring;
};

} // namespace Tamrel
