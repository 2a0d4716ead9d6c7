#pragma once
#include <QtGlobal>

// Datagrams read from a native UDP socket together with the kernel's stamp of when each reached
// the socket, on the steady clock that the command channel's waits run on: a reader that a busy
// machine held back still knows whether a reply came inside a wait.
namespace arrival
{
// The steady clock (CLOCK_MONOTONIC, as std::chrono::steady_clock and QElapsedTimer), in ns.
qint64 steadyNowNs();

// Asks the kernel to stamp every datagram this socket receives; false when it refuses.
bool enableStamps(int fd);

// Converts the kernel's wall-clock stamps to the steady clock. Made once per batch of reads:
// the two clocks are read close together, so a preemption between the reads cannot skew it.
class Clock
{
public:
    Clock();
    qint64 toSteadyNs(qint64 wallNs) const { return wallNs - m_wallMinusSteadyNs; }

private:
    qint64 m_wallMinusSteadyNs = 0;
};

struct Datagram
{
    int size = 0; // bytes read into the caller's buffer (a longer datagram is cut to it)
    quint32 senderIpv4 = 0;
    bool senderIsIpv4 = false; // false for an IPv6 sender that is no mapped IPv4 address
    qint64 arrivalNs = 0; // steady clock; the read's own time when the kernel gave no stamp
};

// The next datagram without waiting: false when none is there (or the read failed).
bool read(int fd, char* buffer, int capacity, const Clock& clock, Datagram& out);
// When the next datagram reached the socket, leaving it there: false when none is there.
bool peekArrival(int fd, const Clock& clock, qint64& arrivalNs);
} // namespace arrival
