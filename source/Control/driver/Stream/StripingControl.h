#pragma once
#include <QtGlobal>

#include <atomic>

// Counts packets that arrive ahead of the expected sequence number. The stream keeps one
// per direction; nothing acts on it yet.
class StripingControl
{
public:
    void setCouters(quint16 expected, quint16 received)
    {
        if (expected < received)
            m_count.fetch_add(1);
    }
    bool needRecover() const { return m_count.load() > 4; }
    void reset() { m_count.store(0); }
    int count() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
};
