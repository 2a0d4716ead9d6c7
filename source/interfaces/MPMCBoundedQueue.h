/*
 * Passes items between threads through a ring in which each cell's sequence number says whose turn
 * it is. A producer or consumer claims a position by advancing its counter, works on the cell
 * alone, then publishes a new sequence. With capacity 4, cell 0 starts at 0, a push at position 0
 * sets 1, and the pop sets 0 + 3 + 1 = 4, which is what the push at position 4 waits for.
 */
#pragma once
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

namespace tp {

// Bounded multi-producer multi-consumer ring (D. Vyukov's sequence-numbered cells): push and
// pop never block and never allocate; push answers false when the ring is full.
template <typename T>
class MPMCBoundedQueue
{
public:
    // The capacity is rounded up to a power of two, at least 2.
    explicit MPMCBoundedQueue(std::size_t size)
        : m_cells(roundUp(size))
        , m_mask(m_cells.size() - 1)
    {
        // Relaxed is enough while no other thread can see the ring yet.
        for (std::size_t i = 0; i < m_cells.size(); ++i)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    MPMCBoundedQueue(const MPMCBoundedQueue&) = delete;
    MPMCBoundedQueue& operator=(const MPMCBoundedQueue&) = delete;

    std::size_t capacity() const { return m_cells.size(); }

    template <typename U>
    bool push(U&& data)
    {
        Cell* cell;
        std::size_t pos = m_enqueue.load(std::memory_order_relaxed);
        for (;;) {
            cell = &m_cells[pos & m_mask];
            const std::size_t seq = cell->sequence.load(std::memory_order_acquire);
            // The signed difference tells three cases apart: 0 means the cell is free for this
            // position, negative means it still holds an item from the previous lap, positive
            // means another producer took the position.
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                // On failure the exchange reloads pos, so the loop retries with the current
                // counter.
                if (m_enqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (diff < 0) {
                return false;
            } else {
                pos = m_enqueue.load(std::memory_order_relaxed);
            }
        }
        cell->data = std::forward<U>(data);
        // The release store pairs with the acquire load in pop, so a consumer that sees pos + 1
        // also sees the data.
        cell->sequence.store(pos + 1, std::memory_order_release);
        return true;
    }

    bool pop(T& data)
    {
        Cell* cell;
        std::size_t pos = m_dequeue.load(std::memory_order_relaxed);
        for (;;) {
            cell = &m_cells[pos & m_mask];
            const std::size_t seq = cell->sequence.load(std::memory_order_acquire);
            // A filled cell carries pos + 1; a smaller value means nothing has been published
            // here, so pop answers false even if a producer has claimed the cell but not finished.
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
            if (diff == 0) {
                if (m_dequeue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (diff < 0) {
                return false;
            } else {
                pos = m_dequeue.load(std::memory_order_relaxed);
            }
        }
        data = std::move(cell->data);
        // Frees the cell for the push one full lap later. The moved-from item stays in the cell
        // until it is overwritten.
        cell->sequence.store(pos + m_mask + 1, std::memory_order_release);
        return true;
    }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        T data;
    };

    // The mask needs a power of two: a request for 5 goes 2, 4, 8.
    static std::size_t roundUp(std::size_t n)
    {
        std::size_t c = 2;
        while (c < n)
            c <<= 1;
        return c;
    }

    // Must stay declared before m_mask, which is initialised from its size. Cells hold atomics and
    // cannot move, so the vector is never resized.
    std::vector<Cell> m_cells;
    const std::size_t m_mask;
    // Separate 64-byte alignment keeps producers and consumers from contending for one cache line.
    alignas(64) std::atomic<std::size_t> m_enqueue{0};
    alignas(64) std::atomic<std::size_t> m_dequeue{0};
};

} // namespace tp
