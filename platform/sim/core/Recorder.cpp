/*
 * Logs datagrams in a bounded vector behind one mutex, and numbers them without storing the
 * numbers: record i has number m_removed + i. Whatever takes records off the front must therefore
 * add their count to m_removed, as add() and clear() do.
 */
#include "Recorder.h"

#include <chrono>

namespace zvsim {

std::int64_t Recorder::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Recorder::add(Record r)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Dropping half at once keeps the costly shift of the vector rare: at capacity 200000, the
    // next add() removes 100000 and leaves 100001.
    if (m_records.size() >= m_capacity) {
        m_records.erase(m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(m_capacity / 2));
        m_removed += m_capacity / 2;
    }
    m_records.push_back(std::move(r));
}

std::vector<Record> Recorder::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

void Recorder::forEach(const std::function<void(const std::vector<Record>&, std::uint64_t)>& visit) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The visitor runs under the lock, as keep does in select() and count(), so it must not call
    // back into the recorder.
    visit(m_records, m_removed);
}

void Recorder::numbers(std::uint64_t& first, std::uint64_t& end) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The range is half open: first equals end when the log is empty.
    first = m_removed;
    end = m_removed + m_records.size();
}

std::vector<Record> Recorder::select(const std::function<bool(const Record&)>& keep) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Record> out;
    for (const Record& r : m_records)
        if (keep(r))
            out.push_back(r);
    return out;
}

std::size_t Recorder::count(const std::function<bool(const Record&)>& keep) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const Record& r : m_records)
        if (keep(r))
            ++n;
    return n;
}

std::size_t Recorder::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

void Recorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed += m_records.size();
    m_records.clear();
}

} // namespace zvsim
