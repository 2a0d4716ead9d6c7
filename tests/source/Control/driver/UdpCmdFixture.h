#pragma once
// Shared by the command-channel tests that run beside the simulator in their own network
// namespace (platform/sim's runner): the simulator's address, its control channel and
// helpers over its datagram log.
#include <QByteArray>
#include <QHostAddress>
#include <QtTest>

#include <chrono>
#include <memory>
#include <vector>

#include "sim/core/SimControl.h"

namespace udpcmdtest {

constexpr quint16 kPort = 50001;
inline QHostAddress simAddress()
{
    return QHostAddress(QStringLiteral("198.18.0.2"));
}

inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double msBetween(std::int64_t fromNs, std::int64_t toNs)
{
    return double(toNs - fromNs) / 1e6;
}

inline QByteArray bytesOf(const zvsim::Record& r)
{
    return QByteArray(reinterpret_cast<const char*>(r.bytes.data()), int(r.bytes.size()));
}

// Lets datagrams still in flight reach the simulator's log.
inline void settle()
{
    QTest::qWait(10);
}

inline std::vector<zvsim::Record> requests(zvsim::SimControl& sim, quint16 signature, quint16 code)
{
    settle();
    std::vector<zvsim::Record> out;
    for (zvsim::Record& r : sim.records())
        if (zvsim::isRequest(r, signature, code))
            out.push_back(std::move(r));
    return out;
}

inline std::vector<zvsim::Record> replies(zvsim::SimControl& sim, quint16 code)
{
    settle();
    std::vector<zvsim::Record> out;
    for (zvsim::Record& r : sim.records())
        if (zvsim::isReply(r, code))
            out.push_back(std::move(r));
    return out;
}

// Waits, delivering events, until cond holds or limitMs passed.
template <typename Cond>
bool waitFor(Cond cond, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return cond();
}

// The control channel with a fresh simulator state; fails the test when the runner gave none.
inline std::unique_ptr<zvsim::SimControl> freshSimulator()
{
    auto sim = zvsim::SimControl::fromEnvironment();
    if (!sim)
        return nullptr;
    if (!sim->resetFaults() || !sim->setBootMode(false) || !sim->setVersions(72, 8) || !sim->clearLog())
        return nullptr;
    return sim;
}

} // namespace udpcmdtest
