#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zvsim {

// What one direction of the simulated link does to the datagrams that cross it.
struct ImpairmentSettings
{
    double loss = 0.0;      // each datagram is lost with this probability
    double duplicate = 0.0; // a datagram that gets through arrives twice with this probability
    double reorder = 0.0;   // a datagram that gets through is held back with this probability
    int reorderDepth = 0;   // ... until 1 to reorderDepth later datagrams have overtaken it
    int delayMs = 0;        // every datagram arrives this much later
    int jitterMs = 0;       // ... plus up to this much more; jitter keeps the order
    double burst = 0.0;     // a datagram starts a burst of silence with this probability
    int burstMs = 0;        // ... during which every datagram is lost
    std::uint64_t seed = 1;
    // Only this protocol's datagrams cross the impaired link ("command", "stream",
    // "discovery"); every protocol's when empty.
    std::string only;

    bool active() const;
    bool covers(const std::string& protocol) const { return only.empty() || only == protocol; }
};

// The settings' text, on the control channel and the command line:
// "loss=P,dup=P,reorder=P:N,delay=MS[:JITTER],burst=P:MS,seed=N,only=PROTOCOL", any subset in
// any order;
// "off" is a link without impairment. false with the reason in why for anything else.
bool parseImpairment(const std::string& text, ImpairmentSettings& out, std::string& why);
std::string formatImpairment(const ImpairmentSettings& s);

// What a stage did since it was configured. Every datagram offered is lost, silenced (by a
// burst or a requested silence), refused (the stage was full) or gets through once or,
// duplicated, twice; delivered counts the copies that left, queued those still on the way.
struct ImpairmentCounts
{
    std::uint64_t offered = 0;
    std::uint64_t delivered = 0;
    std::uint64_t lost = 0;
    std::uint64_t silenced = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
    std::uint64_t overflow = 0;
    std::uint64_t queued = 0;

    // offered - lost - silenced - overflow + duplicated == delivered + queued
    bool reconciles() const;
    std::string format() const;
    static bool parse(const std::string& line, ImpairmentCounts& out);
};

// The fate of one datagram.
struct ImpairmentFate
{
    bool lost = false;
    bool burstStarts = false;
    int copies = 1;
    int holdBehind = 0; // later datagrams that overtake it
    std::int64_t delayNs = 0;
};

// Draws fates from a generator seeded by the settings. Every fate takes the same number of
// draws, so one seed replays the same fates for the same sequence of datagrams.
class ImpairmentDice
{
public:
    void reset(const ImpairmentSettings& s);
    ImpairmentFate roll();

private:
    double uniform();
    ImpairmentSettings m_settings;
    std::mt19937_64 m_generator{1};
};

// One seeded impairment stage: datagrams (any Item the owner routes) go in with offer(), and
// release() hands out those due, in the order the impaired link delivers them. Not
// thread-safe: the simulator's loop thread owns it.
template <typename Item>
class Impairment
{
public:
    static constexpr std::size_t kMaxQueued = 4096;
    // A held datagram that nothing overtakes (the traffic stopped) leaves after this long.
    static constexpr std::int64_t kMaxHoldNs = 100000000;

    // New settings start the generator again from their seed and clear the counts; datagrams
    // still on the way are dropped.
    void configure(const ImpairmentSettings& s)
    {
        m_settings = s;
        m_dice.reset(s);
        m_counts = ImpairmentCounts{};
        m_byProtocol.clear();
        m_line.clear();
        m_held.clear();
        m_lastDueNs = 0;
        m_burstUntilNs = -1;
        m_silentUntilNs = -1;
        m_silentProtocol.clear();
    }
    const ImpairmentSettings& settings() const { return m_settings; }

    // Every datagram of protocol (of every protocol when empty) is lost from nowNs for ms.
    void silence(std::int64_t nowNs, int ms, std::string protocol)
    {
        m_silentUntilNs = nowNs + std::int64_t(std::max(ms, 0)) * 1000000;
        m_silentProtocol = std::move(protocol);
    }

    // false while datagrams may pass the stage untouched.
    bool engaged(std::int64_t nowNs) const
    {
        return m_settings.active() || !m_line.empty() || !m_held.empty() || nowNs < m_silentUntilNs;
    }
    // Whether a datagram of protocol goes through the stage now: the others pass it untouched.
    bool takes(const std::string& protocol, std::int64_t nowNs) const
    {
        const bool silenced = nowNs < m_silentUntilNs && (m_silentProtocol.empty() || m_silentProtocol == protocol);
        return engaged(nowNs) && (m_settings.covers(protocol) || silenced);
    }

    void offer(Item item, const std::string& protocol, std::int64_t nowNs)
    {
        ImpairmentCounts& own = m_byProtocol[protocol];
        const auto count = [&](std::uint64_t ImpairmentCounts::*field, std::uint64_t n = 1) {
            m_counts.*field += n;
            own.*field += n;
        };
        count(&ImpairmentCounts::offered);
        const ImpairmentFate fate = m_dice.roll();
        if (nowNs < m_silentUntilNs && (m_silentProtocol.empty() || m_silentProtocol == protocol)) {
            count(&ImpairmentCounts::silenced);
            return;
        }
        if (nowNs >= m_burstUntilNs && fate.burstStarts)
            m_burstUntilNs = nowNs + std::int64_t(m_settings.burstMs) * 1000000;
        if (nowNs < m_burstUntilNs) {
            count(&ImpairmentCounts::silenced);
            return;
        }
        if (fate.lost) {
            count(&ImpairmentCounts::lost);
            return;
        }
        if (m_line.size() + m_held.size() >= kMaxQueued) {
            count(&ImpairmentCounts::overflow);
            return;
        }
        if (fate.copies > 1)
            count(&ImpairmentCounts::duplicated);
        count(&ImpairmentCounts::queued, std::uint64_t(fate.copies));
        Entry e{std::move(item), nowNs + fate.delayNs, fate.copies, fate.holdBehind, nowNs, m_counts.offered, &own};
        if (e.holdBehind > 0) {
            count(&ImpairmentCounts::reordered);
            m_held.push_back(std::move(e));
            return;
        }
        admit(std::move(e));
    }

    // The steady-clock time of the next datagram to leave, -1 when none waits.
    std::int64_t nextDueNs() const
    {
        std::int64_t due = m_line.empty() ? -1 : m_line.front().dueNs;
        for (const Entry& h : m_held)
            due = due < 0 ? h.heldSinceNs + kMaxHoldNs : std::min(due, h.heldSinceNs + kMaxHoldNs);
        return due;
    }

    // Calls deliver(const Item&) for every copy due by nowNs, in delivery order.
    template <typename Deliver>
    void release(std::int64_t nowNs, Deliver&& deliver)
    {
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->heldSinceNs + kMaxHoldNs > nowNs) {
                ++it;
                continue;
            }
            Entry e = std::move(*it);
            m_held.erase(it);
            admit(std::move(e));
            it = m_held.begin();
        }
        while (!m_line.empty() && m_line.front().dueNs <= nowNs) {
            Entry e = std::move(m_line.front());
            m_line.pop_front();
            for (int c = 0; c < e.copies; ++c) {
                --m_counts.queued;
                ++m_counts.delivered;
                --e.protocolCounts->queued;
                ++e.protocolCounts->delivered;
                deliver(e.item);
            }
        }
    }

    const ImpairmentCounts& counts() const { return m_counts; }
    // The same counts for the datagrams of one protocol alone ("command", "stream",
    // "discovery"): zero for one that never crossed the stage since it was configured.
    ImpairmentCounts counts(const std::string& protocol) const
    {
        const auto it = m_byProtocol.find(protocol);
        return it == m_byProtocol.end() ? ImpairmentCounts{} : it->second;
    }

private:
    struct Entry
    {
        Item item;
        std::int64_t dueNs;
        int copies;
        int holdBehind;
        std::int64_t heldSinceNs;
        std::uint64_t sequence;
        ImpairmentCounts* protocolCounts; // a node of m_byProtocol: stays where it is
    };

    // Into the line, and every held datagram counts it as one that overtook it: those held
    // long enough follow, in the order they came, so none is overtaken by more than it drew.
    void admit(Entry e)
    {
        std::vector<Entry> ready;
        ready.push_back(std::move(e));
        while (!ready.empty()) {
            // The earliest offered first: one held longer than it drew would be overtaken by
            // those released beside it.
            auto first = std::min_element(ready.begin(), ready.end(),
                [](const Entry& a, const Entry& b) { return a.sequence < b.sequence; });
            enqueue(std::move(*first));
            ready.erase(first);
            for (auto it = m_held.begin(); it != m_held.end();) {
                if (--it->holdBehind > 0) {
                    ++it;
                    continue;
                }
                ready.push_back(std::move(*it));
                it = m_held.erase(it);
            }
        }
    }

    // Into the line in arrival order: a datagram never leaves before one that entered earlier.
    void enqueue(Entry e)
    {
        e.dueNs = std::max(e.dueNs, m_lastDueNs);
        m_lastDueNs = e.dueNs;
        e.holdBehind = 0;
        m_line.push_back(std::move(e));
    }

    ImpairmentSettings m_settings;
    ImpairmentDice m_dice;
    ImpairmentCounts m_counts;
    std::map<std::string, ImpairmentCounts> m_byProtocol;
    std::deque<Entry> m_line;
    std::deque<Entry> m_held;
    std::int64_t m_lastDueNs = 0;
    std::int64_t m_burstUntilNs = -1;
    std::int64_t m_silentUntilNs = -1;
    std::string m_silentProtocol;
};

} // namespace zvsim
