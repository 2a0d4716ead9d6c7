/*
 * Receives UDP datagrams without blocking and dates each arrival on the monotonic clock. The
 * kernel attaches its wall-clock stamp once enableStamps has succeeded on the socket, and a Clock
 * shifts that stamp by the offset it measured when it was made. Both read and peekArrival go
 * through receive and differ in the flags they pass and in what they hand back.
 */
#include "ArrivalStamp.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <ctime>

namespace arrival
{
namespace
{
qint64 nsOf(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + qint64(t.tv_nsec);
}

qint64 clockNs(clockid_t id)
{
    timespec t {};
    ::clock_gettime(id, &t);
    return nsOf(t);
}

// Room for the stamp's control message.
constexpr size_t kControlSize = CMSG_SPACE(sizeof(timespec));

bool receive(int fd, char* buffer, int capacity, int flags, const Clock& clock, Datagram& out)
{
    sockaddr_storage from {};
    iovec io { buffer, size_t(capacity) };
    alignas(cmsghdr) char control[kControlSize];
    msghdr msg {};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_DONTWAIT makes this one call non-blocking whatever mode the socket is in. An empty queue
    // also ends as a negative result, and out is then left untouched.
    const ssize_t n = ::recvmsg(fd, &msg, flags | MSG_DONTWAIT);
    if (n < 0)
        return false;
    // With MSG_TRUNC the kernel returns the datagram's real length, so 40 bytes peeked into a
    // 1-byte buffer give n = 40 and size 1.
    out.size = int(n < capacity ? n : capacity);
    out.arrivalNs = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp {};
            // Copied out because the control data is not guaranteed to be aligned for a timespec.
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            out.arrivalNs = clock.toSteadyNs(nsOf(stamp));
        }
    }
    // Zero stands for "no stamp found", so the time of this read takes its place.
    if (out.arrivalNs == 0)
        out.arrivalNs = steadyNowNs();
    out.senderIsIpv4 = false;
    out.senderIpv4 = 0;
    if (from.ss_family == AF_INET) {
        out.senderIpv4 = ntohl(reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr);
        out.senderIsIpv4 = true;
    } else if (from.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(from).sin6_addr;
        // A dual-stack socket reports IPv4 senders this way; the last 4 of the 16 bytes are the
        // IPv4 address in network order.
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            quint32 v4 = 0;
            std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
            out.senderIpv4 = ntohl(v4);
            out.senderIsIpv4 = true;
        }
    }
    return true;
}
} // namespace

qint64 steadyNowNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

bool enableStamps(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

Clock::Clock()
{
    // The wall clock read on both sides of the steady one: the pair read closest together
    // brackets the steady reading best. A few tries are enough to miss a preemption.
    qint64 best = -1;
    for (int i = 0; i < 4; ++i) {
        const qint64 before = clockNs(CLOCK_REALTIME);
        const qint64 steady = clockNs(CLOCK_MONOTONIC);
        const qint64 after = clockNs(CLOCK_REALTIME);
        const qint64 spread = after - before;
        if (best < 0 || spread < best) {
            best = spread;
            // The steady reading is taken to lie midway between the wall readings: before 1000,
            // after 1400 and steady 300 give 1000 + 200 - 300 = 900.
            m_wallMinusSteadyNs = before + spread / 2 - steady;
        }
        if (spread < 20000)
            break;
    }
}

bool read(int fd, char* buffer, int capacity, const Clock& clock, Datagram& out)
{
    return receive(fd, buffer, capacity, 0, clock, out);
}

bool peekArrival(int fd, const Clock& clock, qint64& arrivalNs)
{
    char none[1];
    Datagram d;
    if (!receive(fd, none, sizeof none, MSG_PEEK | MSG_TRUNC, clock, d))
        return false;
    arrivalNs = d.arrivalNs;
    return true;
}
} // namespace arrival
