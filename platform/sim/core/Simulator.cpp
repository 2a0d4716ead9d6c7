#include "Simulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "ControlServer.h"

namespace zvsim {

namespace {
constexpr std::size_t kMaxDatagram = 65536;
constexpr int kPollSliceMs = 50;
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

bool toSockaddr(const std::string& address, std::uint16_t port, sockaddr_in& out)
{
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

void cannotBind(const std::string& address, std::uint16_t port, int error)
{
    if (error == EADDRINUSE)
        std::fprintf(stderr, "zavrin2-sim: cannot bind %s:%u: another program holds that port (a simulator "
                             "already running there?)\n", address.c_str(), port);
    else
        std::fprintf(stderr, "zavrin2-sim: cannot bind %s:%u: %s\n", address.c_str(), port, std::strerror(error));
}

// Whether a port on one address is free. The simulator's own sockets share their ports (see
// bindUdp), which would let a second simulator bind beside a running one without a word; a
// socket that does not offer to share finds out whether any other holds the port.
bool portIsFree(const sockaddr_in& sa)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true; // the bind itself then says what failed
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 || errno != EADDRINUSE;
    ::close(fd);
    return free;
}

// exclusive: refused when another socket already holds the port on this address, as the
// device's own ports must be; the sockets beside a wildcard receiver share its port by design.
int bindUdp(const std::string& address, std::uint16_t port, std::uint16_t* boundPort, bool exclusive = true)
{
    sockaddr_in sa;
    if (!toSockaddr(address, port, sa))
        return -1;
    if (exclusive && port != 0 && !portIsFree(sa)) {
        cannotBind(address, port, EADDRINUSE);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int size = kReceiveBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Lets a wildcard receiver and the device-address socket share a port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The kernel's stamp of when each datagram reached the socket: the recorder's times then
    // say when the plug-in sent, not when a busy machine let this thread read.
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        cannotBind(address, port, errno);
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (boundPort)
        *boundPort = ntohs(sa.sin_port);
    return fd;
}

std::int64_t wallNs()
{
    timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The wall clock's lead on the steady clock, from a steady reading between two wall readings:
// a thread preempted between two readings would put the gap into the lead, so the tightest of a
// few brackets counts, and a bracket of a microsecond or less at once. Its error is half the
// bracket's width.
std::int64_t wallLeadNs()
{
    std::int64_t lead = 0;
    std::int64_t width = -1;
    for (int tries = 0; tries < 8 && (width < 0 || width > 1000); ++tries) {
        const std::int64_t before = wallNs();
        const std::int64_t steady = Recorder::nowNs();
        const std::int64_t after = wallNs();
        // A bracket the wall clock was stepped back in counts only where no other came.
        const std::int64_t w = after >= before ? after - before : INT64_MAX;
        if (width < 0 || w < width) {
            width = w;
            lead = before + (after - before) / 2 - steady;
        }
    }
    return lead;
}

// The steady-clock time of the kernel's wall-clock stamp on a received datagram; 0 without one.
std::int64_t arrivalNs(msghdr& msg)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        const std::int64_t stampNs = std::int64_t(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        // A wall clock stepped meanwhile could put the stamp in the future.
        return std::min(stampNs - wallLeadNs(), Recorder::nowNs());
    }
    return 0;
}
}

struct Simulator::Endpoint
{
    std::uint16_t port = 0;
    int fd = -1;
    int replyFd = -1; // only for a responder that receives on another address
    // false when replyFd is a duplicate of another responder's socket, which that one reads
    bool readReplyFd = true;
    int otherPortFd = -1;
    std::uint16_t otherPort = 0;
    int secondFd = -1;
    std::unique_ptr<Responder> responder;

    ~Endpoint()
    {
        for (int f : {fd, replyFd, otherPortFd, secondFd})
            if (f >= 0)
                ::close(f);
    }
};

struct Simulator::OutDatagram
{
    int fd = -1;
    std::string fromAddress;
    std::uint16_t fromPort = 0;
    std::string toAddress;
    std::uint16_t toPort = 0;
    Bytes bytes;
    bool record = true;
};

// A reply held back by the delay fault.
struct Simulator::Pending
{
    std::int64_t dueNs = 0;
    const char* protocol = "";
    OutDatagram datagram;
};

struct Simulator::InDatagram
{
    Endpoint* endpoint = nullptr;
    Incoming in;
};

// Applies the fault settings to one responder's answers.
class Simulator::EndpointReplier : public Replier
{
public:
    EndpointReplier(Simulator& sim, Endpoint& ep, const Incoming& in) : m_sim(sim), m_ep(ep), m_in(in) {}

    void reply(std::uint16_t code, Bytes bytes) override
    {
        Faults& f = m_sim.m_faults;
        const int cut = f.shortReply(code);
        if (cut >= 0 && static_cast<std::size_t>(cut) < bytes.size())
            bytes.resize(static_cast<std::size_t>(cut));
        int fd = m_ep.replyFd >= 0 ? m_ep.replyFd : m_ep.fd;
        std::string from = m_sim.m_address;
        std::uint16_t fromPort = m_ep.port;
        if (f.replyFromSecondAddress() && m_ep.secondFd >= 0) {
            fd = m_ep.secondFd;
            from = m_sim.m_secondAddress;
        } else if (f.replyFromOtherPort() && m_ep.otherPortFd >= 0) {
            fd = m_ep.otherPortFd;
            fromPort = m_ep.otherPort;
        }
        const int copies = f.doubleReply() ? 2 : 1;
        const int delay = f.takeDelayMs(code);
        const char* protocol = m_ep.responder->name();
        // Held from when the request reached the socket: a thread that a busy machine let read
        // it late does not move the reply.
        const std::int64_t heldFrom = m_in.arrivalNs > 0 ? m_in.arrivalNs : Recorder::nowNs();
        for (int i = 0; i < copies; ++i) {
            if (delay == 0) {
                m_sim.send(protocol, fd, from, fromPort, m_in.peerAddress, m_in.peerPort, bytes);
            } else if (m_sim.m_pending.size() < kMaxPending) {
                m_sim.m_pending.push_back(Pending { heldFrom + std::int64_t(delay) * 1000000, protocol,
                    OutDatagram { fd, from, fromPort, m_in.peerAddress, m_in.peerPort, bytes } });
            }
        }
    }

private:
    Simulator& m_sim;
    Endpoint& m_ep;
    const Incoming& m_in;
};

// Unsolicited datagrams of a protocol that talks first, from its endpoint's sockets.
class Simulator::EndpointSender : public Sender
{
public:
    EndpointSender(Simulator& sim, Endpoint& ep) : m_sim(sim), m_ep(ep) {}

    void sendTo(const Bytes& bytes, const std::string& address, std::uint16_t port, bool fromSecondAddress) override
    {
        const bool second = fromSecondAddress && m_ep.secondFd >= 0;
        const int fd = second ? m_ep.secondFd : (m_ep.replyFd >= 0 ? m_ep.replyFd : m_ep.fd);
        m_sim.send(m_ep.responder->name(), fd, second ? m_sim.m_secondAddress : m_sim.m_address, m_ep.port, address,
            port, bytes, m_ep.responder->recordsTraffic());
    }

private:
    Simulator& m_sim;
    Endpoint& m_ep;
};

Simulator::Simulator(std::string address, std::string secondAddress)
    : m_address(std::move(address))
    , m_secondAddress(std::move(secondAddress))
    , m_inStage(std::make_unique<Impairment<InDatagram>>())
    , m_outStage(std::make_unique<Impairment<OutDatagram>>())
{
    m_control = std::make_unique<ControlServer>(*this);
}

void Simulator::setImpairment(Direction d, const ImpairmentSettings& s)
{
    if (d == Direction::In)
        m_inStage->configure(s);
    else
        m_outStage->configure(s);
}

const ImpairmentSettings& Simulator::impairment(Direction d) const
{
    return d == Direction::In ? m_inStage->settings() : m_outStage->settings();
}

void Simulator::dropHeldReplies()
{
    m_pending.clear();
}

void Simulator::silence(Direction d, int ms, const std::string& protocol)
{
    if (d == Direction::In)
        m_inStage->silence(Recorder::nowNs(), ms, protocol);
    else
        m_outStage->silence(Recorder::nowNs(), ms, protocol);
}

ImpairmentCounts Simulator::impairmentCounts(Direction d, const std::string& protocol) const
{
    if (protocol.empty())
        return d == Direction::In ? m_inStage->counts() : m_outStage->counts();
    return d == Direction::In ? m_inStage->counts(protocol) : m_outStage->counts(protocol);
}

Simulator::~Simulator()
{
    stop();
    wait();
    if (m_controlFd >= 0)
        ::close(m_controlFd);
}

std::uint16_t Simulator::addResponder(std::uint16_t port, std::unique_ptr<Responder> responder, const std::string& bindAddress)
{
    auto ep = std::make_unique<Endpoint>();
    const bool wildcard = !bindAddress.empty();
    ep->fd = bindUdp(wildcard ? bindAddress : m_address, port, &ep->port, !wildcard);
    if (ep->fd < 0)
        return 0;
    // A wildcard socket would send from whatever address routing picks: replies then leave
    // from a socket on the device's address and the same port. When another protocol already
    // serves that port (discovery shares the command port), its socket sends them: a second
    // socket there would take that protocol's datagrams.
    if (wildcard) {
        for (const auto& other : m_endpoints) {
            if (other->port == ep->port && other->replyFd < 0) {
                ep->replyFd = ::fcntl(other->fd, F_DUPFD_CLOEXEC, 0);
                ep->readReplyFd = false;
                break;
            }
        }
        if (ep->readReplyFd)
            ep->replyFd = bindUdp(m_address, ep->port, nullptr, false);
    }
    ep->otherPortFd = bindUdp(m_address, 0, &ep->otherPort);
    if (!m_secondAddress.empty())
        ep->secondFd = bindUdp(m_secondAddress, ep->port, nullptr, !wildcard);
    ep->responder = std::move(responder);
    const std::uint16_t bound = ep->port;
    m_endpoints.push_back(std::move(ep));
    return bound;
}

void Simulator::setControlFd(int fd)
{
    // Never blocking: a long answer drains as the client reads it while the loop goes on.
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_controlFd = fd;
}

bool Simulator::start()
{
    if (m_running.load() || m_thread.joinable())
        return false;
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_stopRequested = false;
    m_running = true;
    m_thread = std::thread([this] { loop(); });
    return true;
}

void Simulator::stop()
{
    m_stopRequested = true;
    if (m_wakePipe[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
    }
}

void Simulator::wait()
{
    if (m_thread.joinable())
        m_thread.join();
    for (int& f : m_wakePipe) {
        if (f >= 0)
            ::close(f);
        f = -1;
    }
}

void Simulator::loop()
{
    const auto deadline = std::chrono::steady_clock::now() + m_maxRunTime;
    std::vector<pollfd> fds;
    while (!m_stopRequested.load() && std::chrono::steady_clock::now() < deadline) {
        fds.clear();
        fds.push_back({m_wakePipe[0], POLLIN, 0});
        if (m_controlFd >= 0)
            fds.push_back({ m_controlFd, short(POLLIN | (controlPending() ? POLLOUT : 0)), 0 });
        std::vector<std::pair<Endpoint*, int>> sources;
        for (auto& ep : m_endpoints) {
            // The device-address socket of a wildcard receiver gets the unicast datagrams.
            for (int f : {ep->fd, ep->readReplyFd ? ep->replyFd : -1}) {
                if (f < 0)
                    continue;
                fds.push_back({f, POLLIN, 0});
                sources.emplace_back(ep.get(), f);
            }
        }

        std::int64_t firstDue = -1;
        for (const Pending& p : m_pending)
            firstDue = firstDue < 0 ? p.dueNs : std::min(firstDue, p.dueNs);
        for (const std::int64_t due : {m_inStage->nextDueNs(), m_outStage->nextDueNs()})
            if (due >= 0)
                firstDue = firstDue < 0 ? due : std::min(firstDue, due);
        for (auto& ep : m_endpoints) {
            const std::int64_t due = ep->responder->nextDueNs();
            if (due >= 0)
                firstDue = firstDue < 0 ? due : std::min(firstDue, due);
        }
        std::int64_t waitNs = std::int64_t(kPollSliceMs) * 1000000;
        if (firstDue >= 0)
            waitNs = std::clamp<std::int64_t>(firstDue - Recorder::nowNs(), 0, waitNs);
        const timespec timeout{static_cast<time_t>(waitNs / 1000000000), static_cast<long>(waitNs % 1000000000)};
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            break;
        releaseImpaired(Recorder::nowNs());
        flushDue(Recorder::nowNs());
        tickDue(Recorder::nowNs());
        // Datagrams before control requests, so a log read sees what arrived with it.
        const std::size_t first = m_controlFd >= 0 ? 2 : 1;
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (fds[first + i].revents & POLLIN)
                receive(*sources[i].first, sources[i].second);
        if (m_controlFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !readControl())
            break;
        if (m_controlFd >= 0 && (fds[1].revents & (POLLIN | POLLOUT)) && !serveControl())
            break;
    }
    m_running = false;
}

void Simulator::tickDue(std::int64_t nowNs)
{
    if (m_faults.silent()) {
        for (auto& ep : m_endpoints)
            ep->responder->hush(nowNs);
        return;
    }
    for (auto& ep : m_endpoints) {
        const std::int64_t due = ep->responder->nextDueNs();
        if (due >= 0 && due <= nowNs) {
            EndpointSender sender(*this, *ep);
            ep->responder->tick(nowNs, sender);
        }
    }
}

bool Simulator::controlResponders(const std::vector<std::string>& words, std::string& answer)
{
    for (auto& ep : m_endpoints)
        if (ep->responder->control(words, answer))
            return true;
    return false;
}

AnswerSlices Simulator::controlInSlices(const std::vector<std::string>& words)
{
    for (auto& ep : m_endpoints)
        if (AnswerSlices slices = ep->responder->controlInSlices(words))
            return slices;
    return {};
}

void Simulator::receive(Endpoint& ep, int fd)
{
    Bytes& buffer = m_receiveBuffer;
    buffer.resize(kMaxDatagram);
    for (;;) {
        sockaddr_in peer{};
        iovec data{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_name = &peer;
        msg.msg_namelen = sizeof peer;
        msg.msg_iov = &data;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &msg, 0);
        if (n < 0)
            return;
        Incoming in;
        in.bytes.assign(buffer.begin(), buffer.begin() + n);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        in.peerAddress = text;
        in.peerPort = ntohs(peer.sin_port);
        in.localPort = ep.port;
        const std::int64_t now = Recorder::nowNs();
        // An impaired link delivers the datagram when its stage releases it: recorded then.
        if (m_inStage->takes(ep.responder->name(), now)) {
            m_inStage->offer(InDatagram{&ep, std::move(in)}, ep.responder->name(), now);
        } else {
            in.arrivalNs = arrivalNs(msg);
            process(ep, in);
        }
    }
}

void Simulator::process(Endpoint& ep, const Incoming& in)
{
    if (ep.responder->recordsTraffic()) {
        Record r;
        r.steadyNs = in.arrivalNs > 0 ? in.arrivalNs : Recorder::nowNs();
        r.direction = Record::Direction::In;
        r.localAddress = m_address;
        r.localPort = ep.port;
        r.peerAddress = in.peerAddress;
        r.peerPort = in.peerPort;
        r.bytes = in.bytes;
        m_recorder.add(std::move(r));
    }
    if (m_faults.silent())
        return;
    const int code = ep.responder->codeOf(in.bytes);
    if (code >= 0 && m_faults.takeDrop(static_cast<std::uint16_t>(code), in.bytes.data(), in.bytes.size()))
        return;
    EndpointReplier replier(*this, ep, in);
    ep.responder->handle(in, replier);
}

void Simulator::releaseImpaired(std::int64_t nowNs)
{
    // Arrivals first: what they answer then meets the Out stage as it stands.
    m_inStage->release(nowNs, [this](const InDatagram& d) { process(*d.endpoint, d.in); });
    m_outStage->release(nowNs, [this](const OutDatagram& d) { transmit(d); });
}

void Simulator::send(const char* protocol, int fd, const std::string& fromAddress, std::uint16_t fromPort,
    const std::string& toAddress, std::uint16_t toPort, const Bytes& bytes, bool record)
{
    send(protocol, OutDatagram{fd, fromAddress, fromPort, toAddress, toPort, bytes, record});
}

void Simulator::send(const char* protocol, OutDatagram d)
{
    const std::int64_t now = Recorder::nowNs();
    if (m_outStage->takes(protocol, now))
        m_outStage->offer(std::move(d), protocol, now);
    else
        transmit(d);
}

void Simulator::transmit(const OutDatagram& d)
{
    sockaddr_in to;
    if (!toSockaddr(d.toAddress, d.toPort, to))
        return;
    // Stamped before it leaves: a reply that the log shows leaving after a wait had ended left
    // after it, however long a busy machine held this thread at the send.
    const std::int64_t leftNs = Recorder::nowNs();
    ::sendto(d.fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (!d.record)
        return;
    Record r;
    r.steadyNs = leftNs;
    r.sentNs = Recorder::nowNs();
    r.direction = Record::Direction::Out;
    r.localAddress = d.fromAddress;
    r.localPort = d.fromPort;
    r.peerAddress = d.toAddress;
    r.peerPort = d.toPort;
    r.bytes = d.bytes;
    m_recorder.add(std::move(r));
}

void Simulator::flushDue(std::int64_t nowNs)
{
    auto due = std::stable_partition(m_pending.begin(), m_pending.end(), [nowNs](const Pending& p) { return p.dueNs > nowNs; });
    std::vector<Pending> ready(std::make_move_iterator(due), std::make_move_iterator(m_pending.end()));
    m_pending.erase(due, m_pending.end());
    for (Pending& p : ready)
        send(p.protocol, std::move(p.datagram));
}

bool Simulator::readControl()
{
    char buffer[4096];
    const ssize_t n = ::read(m_controlFd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
        return false;
    if (n > 0)
        m_controlInput.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool Simulator::controlPending() const
{
    return m_controlOutputAt < m_controlOutput.size() || m_answering
        || m_controlInput.find('\n') != std::string::npos;
}

bool Simulator::serveControl()
{
    // A slice of answers a pass, and only while the client keeps up: requests are answered in
    // their order, a request that came meanwhile after the long answer before it.
    if (m_controlOutputAt > 0) {
        m_controlOutput.erase(0, m_controlOutputAt);
        m_controlOutputAt = 0;
    }
    std::size_t made = 0;
    while (made < kAnswerSliceBytes && m_controlOutput.size() < kAnswerSliceBytes) {
        if (!m_answering) {
            const std::size_t nl = m_controlInput.find('\n');
            if (nl == std::string::npos)
                break;
            const std::string line = m_controlInput.substr(0, nl);
            m_controlInput.erase(0, nl + 1);
            m_answering = m_control->answer(line);
        }
        const std::size_t before = m_controlOutput.size();
        if (m_answering(m_controlOutput, kAnswerSliceBytes - made))
            m_answering = nullptr;
        made += m_controlOutput.size() - before;
    }
    return flushControl();
}

bool Simulator::flushControl()
{
    // As much as the client has room for: the rest goes when the socket can take it, and the
    // stream and the replies go on meanwhile (an answer of the whole log or of every payload's
    // sum is megabytes, which a client slowed by a busy machine reads for a long time).
    while (m_controlOutputAt < m_controlOutput.size()) {
        // A client gone is the end of the loop, not a SIGPIPE for the process it runs in.
        const char* from = m_controlOutput.data() + m_controlOutputAt;
        const std::size_t left = m_controlOutput.size() - m_controlOutputAt;
        ssize_t w = ::send(m_controlFd, from, left, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK)
            w = ::write(m_controlFd, from, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        m_controlOutputAt += static_cast<std::size_t>(w);
    }
    m_controlOutput.clear();
    m_controlOutputAt = 0;
    return true;
}

} // namespace zvsim
