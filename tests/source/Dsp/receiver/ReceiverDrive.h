#pragma once
// Drives a receiver from other threads as the hub does: a feeder of IQ packets through the
// safe pointer, and a watchdog that ends the process when a loop stops making progress.
#include <atomic>
#include <chrono>
#include <thread>

#include "ReceiverScene.h"
#include "thread/tq_thread_safe_ptr.h"

namespace rxtest
{
using Clock = std::chrono::steady_clock;
using Receiver = tq::memory::safe_ptr<R>;

// Ends the process when `progress` stops moving for the given time: a hang must not wait for
// the ctest timeout, and must name where it stood.
class Watchdog
{
public:
    Watchdog(const std::atomic<long>& progress, std::chrono::milliseconds limit)
        : m_thread([this, &progress, limit] {
            long last = progress.load();
            auto since = Clock::now();
            while (!m_done.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const long now = progress.load();
                if (now != last) {
                    last = now;
                    since = Clock::now();
                } else if (Clock::now() - since > limit) {
                    qFatal("receiver hung: no progress for %lld ms at step %ld",
                        static_cast<long long>(limit.count()), now);
                }
            }
        })
    {
    }
    ~Watchdog()
    {
        m_done.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

// Feeds packets of 200 through the safe pointer at about the stream's packet rate.
class Feeder
{
public:
    Feeder(Receiver receiver, double rate, std::chrono::microseconds period)
        : m_thread([this, receiver, rate, period]() mutable {
            zvtest::RxScene scene(rate, 11);
            scene.add(zvtest::SceneSignal::am(kStationOffset, -20));
            scene.setNoiseDbfs(-60);
            const auto iq = scene.generate(64 * kPacket);
            std::vector<Cplx> in(kPacket);
            std::vector<Cplx> out(kPacket);
            std::size_t pos = 0;
            auto next = Clock::now();
            while (!m_done.load()) {
                std::copy(iq.begin() + long(pos), iq.begin() + long(pos) + kPacket, in.begin());
                pos = (pos + kPacket) % iq.size();
                if (receiver.get_for_write()->process(in.data(), out.data(), kPacket))
                    m_returned.fetch_add(1);
                m_packets.fetch_add(1);
                next += period;
                std::this_thread::sleep_until(next);
                if (Clock::now() > next + std::chrono::milliseconds(50))
                    next = Clock::now(); // do not race to catch up after a stall
            }
        })
    {
    }
    ~Feeder() { stop(); }
    void stop()
    {
        m_done.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    long returned() const { return m_returned.load(); }
    long packets() const { return m_packets.load(); }

private:
    std::atomic<bool> m_done { false };
    std::atomic<long> m_returned { 0 };
    std::atomic<long> m_packets { 0 };
    std::thread m_thread;
};
} // namespace rxtest
