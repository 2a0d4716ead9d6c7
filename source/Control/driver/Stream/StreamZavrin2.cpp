#include "StreamZavrin2.h"

#include <QSemaphore>
#include <QUdpSocket>
#include <QtDebug>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "Control/driver/sdrSensor.h"
#include "StreamDspAbstract.h"
#include "StreamPacketType.h"
#include "StreamSamples.h"
#include "StreamZavrin2Queue.h"
#include "StreamZavrin2QueueSensors.h"
#include "tq_assert.h"

namespace {
constexpr int kReadBufferBytes = 38976;
// Room for a few tens of milliseconds at the top rate, so a late wake-up loses nothing.
constexpr int kSocketReceiveBytes = 1 << 20;
// The socket's read time-out: a read that sees no datagram for this long looks at the open
// flag again. close() does not wait for it: it shuts the socket's reading down, which ends
// the read at once.
constexpr int kReadTimeoutMs = 100;
constexpr qint64 kMsNs = 1000000;
constexpr qint64 kCheckNs = StreamZavrin2::kWatchdogMs * kMsNs;
// The kernel counts a read's time-out in its timer ticks from the tick under way: the read
// may end up to a tick (10 ms at 100 Hz) short of it.
constexpr qint64 kTickNs = 10 * kMsNs;
// A read that waits while nothing comes ends just after the next whole 100 ms from the open,
// and so just after each of the watchdog's checks: a silent transceiver is judged when its
// check is due, with one wake-up per time-out as before. Never sooner than this.
constexpr qint64 kLeastWaitNs = 50 * kMsNs;
constexpr int kReceiveMissLimit = 10;
constexpr int kTransmitMissLimit = 2;
constexpr int kRelabelAhead = 8;
constexpr int kStripingLimit = 5;
constexpr int kSilenceBytes = 2400;
constexpr int kHandOverSliceMs = 10;
constexpr double kBandScopeDivisor = 2147418112.0; // 32767 * 65536
constexpr double kBandScopeScale = 0.1;
// Datagram buffer: larger than any valid datagram, so an oversized one is seen as such.
constexpr int kDatagramBuffer = 2048;

bool validReceive(const _STRHDR& p)
{
    return p.receivers >= 1 && p.receivers <= 2 && p.index < p.receivers;
}

qint64 nsOf(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 clockNs(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return nsOf(t);
}

// What the kernel says of a datagram it hands over: when it reached the socket, on the
// monotonic clock (-1: no stamp), and how many the socket had dropped for a full buffer by the
// time it was queued (-1: not said).
struct Arrival {
    qint64 ns = -1;
    qint64 drops = -1;
};

Arrival arrivalOf(msghdr& m)
{
    Arrival a;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET)
            continue;
        if (c->cmsg_type == SO_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            const qint64 now = clockNs(CLOCK_MONOTONIC);
            a.ns = now - (clockNs(CLOCK_REALTIME) - nsOf(stamp));
        } else if (c->cmsg_type == SO_RXQ_OVFL) {
            quint32 drops = 0;
            std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
            a.drops = drops;
        }
    }
    return a;
}

bool setReadTimeout(int fd, qint64 ns)
{
    timeval timeout{time_t(ns / 1000000000), suseconds_t(ns % 1000000000 / 1000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

int minimumSideBytes(quint16 type)
{
    switch (type) {
    case StreamPacketType::BandScope:
        return StreamZavrin2::kBandScopeBytes;
    case StreamPacketType::Sensors:
        return adc_data::kBytes;
    case StreamPacketType::Buttons:
        return ButtonsPacket::kBytes;
    default:
        return StreamLayout::kHeaderBytes;
    }
}
}

StreamZavrin2::StreamZavrin2(StreamDspAbstract* hub, QObject* parent)
    : StreamZavrin2Abstract(parent)
    , m_hub(hub)
    , m_rxWorker(new StreamZavrin2Queue(this))
    , m_sideWorker(new StreamZavrin2QueueSensors(this))
    , m_sensor(new sdrSensor(this))
    , m_audio(kAudioRingBytes)
    , m_pool(kPoolSize)
{
    for (auto& block : m_rxBlocks)
        block.resize(StreamLayout::kPairs);
    m_rxAudio.resize(StreamLayout::kPairs);
    m_txIn.resize(StreamLayout::kPairs);
    m_txOut.resize(StreamLayout::kPairs);
    m_rxAudioBytes.resize(StreamLayout::kPayloadBytes);
    m_bsFrame.reserve(kBandScopePackets * kBandScopePairs);
    m_audio.setPrefillOnce(false);
    m_audio.setPrefillLevels(StreamLayout::kPayloadBytes, 0);
    m_audio.setPrefill(true);

    bool ok = connect(m_sensor, SIGNAL(sRmsPower(double)), this, SIGNAL(sRmsPower(double)));
    TQ_ASSERT(ok);
    ok = connect(m_sensor, SIGNAL(sPower(double)), this, SIGNAL(sPower(double)));
    TQ_ASSERT(ok);
    ok = connect(m_sensor, SIGNAL(sSwr(double)), this, SIGNAL(sSwr(double)));
    TQ_ASSERT(ok);
    ok = connect(m_sensor, SIGNAL(sTemperature(double)), this, SIGNAL(sTemperature(double)));
    TQ_ASSERT(ok);
    ok = connect(m_sensor, SIGNAL(sUpit(double)), this, SIGNAL(sUpit(double)));
    TQ_ASSERT(ok);
    ok = connect(m_sensor, SIGNAL(sIpit(double)), this, SIGNAL(sIpit(double)));
    TQ_ASSERT(ok);
}

StreamZavrin2::~StreamZavrin2()
{
    close();
}

bool StreamZavrin2::open(quint16 port, const QHostAddress& address)
{
    if (m_open.load())
        return true;
    m_address = address;
    m_port = port;
    m_addressV4 = address.toIPv4Address();
    clear();
    m_transmit.store(false);
    m_silentToNs.store(0);
    m_atOpen = statistics();

    {
        std::lock_guard<std::mutex> lock(m_bindLock);
        m_binding = true;
    }
    start(QThread::TimeCriticalPriority);
    waitForOpen();
    if (!m_open.load()) {
        wait();
        return false;
    }
    m_rxWorker->open();
    m_sideWorker->open();
    return true;
}

void StreamZavrin2::close()
{
    if (m_open.load() || isRunning())
        shutDown();
}

void StreamZavrin2::shutDown()
{
    m_open.store(false);
    {
        std::lock_guard<std::mutex> lock(m_socketLock);
        const int fd = m_socketFd.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RD);
    }
    wait();
    m_rxWorker->close();
    m_sideWorker->close();
    // Once per close, never per packet, with what this open saw: what a user's log needs to
    // tell a lossy link from a machine too slow for its workers.
    const Statistics s = statistics();
    qInfo().noquote() << __PRETTY_FUNCTION__
                      << QStringLiteral("closed: %1 datagrams received, %2 answered, %3 refused by a full queue, %4 rejected")
                             .arg(s.received - m_atOpen.received)
                             .arg(s.answered - m_atOpen.answered)
                             .arg(s.queueDrops - m_atOpen.queueDrops)
                             .arg(s.rejected - m_atOpen.rejected);
}

void StreamZavrin2::waitForOpen()
{
    std::unique_lock<std::mutex> lock(m_bindLock);
    m_bindDone.wait(lock, [this] { return !m_binding; });
}

void StreamZavrin2::clear()
{
    SpinLocker lock(m_lock);
    m_rxExpected = 0;
    m_txExpected = 0;
    m_audio.clear();
    clearHistory(m_rxHistory, false);
    clearHistory(m_txHistory, false);
}

void StreamZavrin2::clearHistory(History& h, bool clearLength)
{
    for (_STRHDR& e : h.entries) {
        e.sequence = 0;
        if (clearLength)
            e.length = 0;
        std::memset(e.data, 0, sizeof e.data);
    }
}

void StreamZavrin2::setTrxMode(bool transmit)
{
    if (m_transmit.load() == transmit)
        return;
    SpinLocker lock(m_lock);
    m_transmit.store(transmit);
    m_audio.clear();
    // Two replies' worth of silence, so the transceiver's audio resumes without a gap.
    if (!transmit && m_audio.writeAvailable() >= unsigned(kSilenceBytes))
        m_audio.writeZeros(kSilenceBytes);
    clearHistory(m_rxHistory, true);
}

void StreamZavrin2::resetRxCnt()
{
    SpinLocker lock(m_lock);
    m_rxWorker->buffer()->clear();
    m_rxExpected = 0;
    m_audio.clear();
    m_rxStriping.reset();
    clearHistory(m_rxHistory, false);
}

void StreamZavrin2::resetTxCnt()
{
    SpinLocker lock(m_lock);
    m_txExpected = 0;
    m_txStriping.reset();
    clearHistory(m_txHistory, false);
}

void StreamZavrin2::setPreampCorrect(double dB)
{
    std::vector<tq::memory::safe_ptr<tq::file::IQFile>> writers;
    {
        SpinLocker lock(m_lock);
        m_rxScale.store(std::pow(10.0, 0.05 * dB));
        writers = m_writers;
    }
    for (const auto& w : writers)
        if (w)
            w.get_for_write()->setPreamp(dB);
}

void StreamZavrin2::setWriterIQ(const std::vector<tq::memory::safe_ptr<tq::file::IQFile>>& writers)
{
    // Copied and released outside the spin lock: both may allocate or free.
    std::vector<tq::memory::safe_ptr<tq::file::IQFile>> copy(writers);
    {
        SpinLocker lock(m_lock);
        m_writers.swap(copy);
    }
}

void StreamZavrin2::setSensors(SensorsAbstract* sensors)
{
    m_sensor->setSensors(sensors);
}

void StreamZavrin2::setStend(StendAbstract* stand)
{
    m_sensor->setStend(stand);
}

bool StreamZavrin2::isRecover(_STRHDR& packet)
{
    SpinLocker lock(m_lock);
    for (int k = 1; k <= kHistory; ++k)
        if (packet.sequence == quint16(m_rxExpected - k))
            return false;
    return true;
}

StreamZavrin2::Statistics StreamZavrin2::statistics() const
{
    Statistics s;
    s.received = m_received.load(std::memory_order_relaxed);
    s.answered = m_answered.load(std::memory_order_seq_cst);
    s.queueDrops = m_queueDrops.load(std::memory_order_relaxed);
    s.rejected = m_rejected.load(std::memory_order_relaxed);
    s.misses = m_misses.load(std::memory_order_relaxed);
    s.jumps = m_jumps.load(std::memory_order_relaxed);
    return s;
}

void StreamZavrin2::checkStream()
{
    // Called by the socket thread's verdict; one of an open that has since closed finds nothing.
    const qint64 silentTo = m_silentToNs.load(std::memory_order_acquire);
    if (silentTo == 0 || !m_open.load())
        return;
    const qint64 last = m_lastBeforeSilenceNs;
    const auto msAfterOpen = [this](qint64 ns) { return (ns - m_openNs) / kMsNs; };
    qWarning().noquote() << __PRETTY_FUNCTION__
                         << QStringLiteral("no receive or transmit packet reached the stream from %1 to %2 ms after "
                                           "the open (the watchdog's check every %3 ms, by the kernel's arrival "
                                           "stamps); %4: the transceiver fell silent, the stream closes and the "
                                           "device with it")
                                .arg(msAfterOpen(silentTo - kCheckNs))
                                .arg(msAfterOpen(silentTo))
                                .arg(kWatchdogMs)
                                .arg(last <= m_openNs + 1
                                        ? QStringLiteral("none since the open")
                                        : QStringLiteral("the last at %1 ms").arg(msAfterOpen(last)));
    shutDown();
    emit forceClose();
}

void StreamZavrin2::judgeThrough(qint64 throughNs)
{
    while (m_nextCheckNs < throughNs) {
        // Every packet read so far reached the socket before this check's end.
        const qint64 last = m_lastArrivalNs;
        if (last <= m_nextCheckNs - kCheckNs) {
            m_lastBeforeSilenceNs = last;
            m_silentToNs.store(m_nextCheckNs, std::memory_order_release);
            // Once per open, when the transceiver has fallen silent: the stream closes.
            QMetaObject::invokeMethod(this, "checkStream", Qt::QueuedConnection);
            m_nextCheckNs = std::numeric_limits<qint64>::max();
            return;
        }
        m_nextCheckNs += kCheckNs;
    }
}

// ---- socket thread -------------------------------------------------------------------

void StreamZavrin2::run()
{
    QUdpSocket socket;
    // What Qt documents DefaultForPlatform to mean on Unix, but does not do for UDP: a
    // socket of the transceiver's side on a specific local address may share the port.
    const bool bound = socket.bind(QHostAddress::AnyIPv4, m_port, QAbstractSocket::ReuseAddressHint);
    // Native calls on Qt's descriptor: QUdpSocket's datagram calls build a sender address
    // object per datagram, and this thread must not allocate. The reads block, each up to the
    // read time-out: a datagram wakes the thread at once, and nothing else does but close(),
    // which shuts the socket's reading down.
    const int fd = bound ? int(socket.socketDescriptor()) : -1;
    if (bound) {
        socket.setReadBufferSize(kReadBufferBytes);
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSocketReceiveBytes);
        // Said once here: without them the reads below would not wait, or not time out.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            qWarning() << __PRETTY_FUNCTION__ << ": the socket's reads cannot be made to wait:" << std::strerror(errno);
        if (!setReadTimeout(fd, kReadTimeoutMs * kMsNs))
            qWarning() << __PRETTY_FUNCTION__ << ": the socket's read time-out cannot be set:" << std::strerror(errno);
        const int on = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0
            || ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0)
            qWarning() << __PRETTY_FUNCTION__
                       << ": the socket gives no arrival stamps or drop counts; the watchdog judges by its time-outs "
                          "alone:"
                       << std::strerror(errno);
        m_socketFd.store(fd);
        // The watchdog's checks count from the bind, which open() waits for, not from the
        // open() call: a thread the machine starts late binds late, and the transceiver, told
        // to stream once open() returns, would lose those checks. The bind counts as a packet:
        // a transceiver that never sends fails the second check.
        m_openNs = clockNs(CLOCK_MONOTONIC);
        m_lastArrivalNs = m_openNs + 1;
        m_nextCheckNs = m_openNs + kCheckNs;
    }
    m_open.store(bound);
    {
        // Once per open, before the first datagram; the opener holds it only to look.
        std::lock_guard<std::mutex> lock(m_bindLock);
        m_binding = false;
    }
    m_bindDone.notify_all();
    if (!bound)
        return;

    if (m_hub)
        m_hub->prepareThread();
    alignas(8) char buffer[kDatagramBuffer];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(quint32))];
    m_replyFd = fd;
    qint64 timeoutNs = kReadTimeoutMs * kMsNs;
    bool waiting = false; // the last read timed out: nothing is coming
    qint64 drops = 0;     // the socket's drops for a full buffer, as the last datagram said
    while (m_open.load()) {
        const qint64 readFrom = clockNs(CLOCK_MONOTONIC);
        // While nothing comes, each read ends just after a whole 100 ms from the open.
        qint64 wantNs = kReadTimeoutMs * kMsNs;
        if (waiting) {
            const qint64 step = kReadTimeoutMs * kMsNs;
            const qint64 point = m_openNs + ((readFrom + kLeastWaitNs - m_openNs) / step + 1) * step;
            wantNs = point - readFrom + kTickNs + kMsNs;
        }
        if (wantNs != timeoutNs && setReadTimeout(fd, wantNs))
            timeoutNs = wantNs;
        sockaddr_in from{};
        iovec data{buffer, sizeof buffer};
        msghdr m{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &data;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &m, MSG_TRUNC);
        // close() (its shut-down ends the read with nothing), a time-out or an interrupted wait.
        if (!m_open.load())
            break;
        if (n < 0) {
            // A time-out: nothing came from the read's start until its end.
            waiting = errno == EAGAIN || errno == EWOULDBLOCK;
            if (waiting)
                judgeThrough(readFrom + timeoutNs - kTickNs);
            continue;
        }
        waiting = false;
        const Arrival arrival = arrivalOf(m);
        // Datagrams the kernel dropped for a full buffer, behind a thread that fell far behind,
        // reached the socket too: the checks up to this one's arrival are not judged silent.
        if (arrival.ns >= 0 && arrival.drops > drops)
            while (m_nextCheckNs < arrival.ns)
                m_nextCheckNs += kCheckNs;
        drops = std::max(drops, arrival.drops);
        // Every datagram that came before this one has been read. Without the kernel's stamp
        // the watchdog waits for a time-out, and counts the packet from now.
        if (arrival.ns >= 0)
            judgeThrough(arrival.ns);
        m_arrivalNs = arrival.ns >= 0 ? arrival.ns : clockNs(CLOCK_MONOTONIC);
        if (from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != m_addressV4) {
            m_rejected.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        m_received.fetch_add(1, std::memory_order_relaxed);
        dispatch(buffer, int(std::min<ssize_t>(n, kDatagramBuffer)));
    }
    m_replyFd = -1;
    {
        // close() shuts down only a socket that is still there.
        std::lock_guard<std::mutex> lock(m_socketLock);
        m_socketFd.store(-1);
    }
    socket.close();
}

bool StreamZavrin2::acceptable(const char* data, int size)
{
    if (!data || size < StreamLayout::kHeaderBytes || size > StreamLayout::kDatagramBytes)
        return false;
    // The header alone (not the 1200 bytes after it): the fields judged here are all in it.
    _STRHDR h;
    std::memcpy(&h, data, size_t(StreamLayout::kHeaderBytes));
    switch (h.type) {
    case StreamPacketType::ReceiverIQ:
        // A packet that announces samples must carry them all.
        return (h.length == 0 || size == StreamLayout::kDatagramBytes) && validReceive(h);
    case StreamPacketType::TransmitRequest:
        return h.length == 0 || size == StreamLayout::kDatagramBytes;
    default:
        return size >= minimumSideBytes(h.type);
    }
}

void StreamZavrin2::dispatch(const char* data, int size)
{
    if (!acceptable(data, size)) {
        m_rejected.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::memcpy(&m_last, data, size_t(size));
    std::memset(reinterpret_cast<char*>(&m_last) + size, 0, size_t(StreamLayout::kDatagramBytes - size));

    const quint16 type = m_last.type;
    if (type == StreamPacketType::ReceiverIQ || type == StreamPacketType::TransmitRequest) {
        m_work = m_last;
        if (type == StreamPacketType::ReceiverIQ)
            answerReceive(m_work);
        else
            transmitterProcess(reinterpret_cast<TxStreamIQ*>(&m_work));
        m_lastArrivalNs = m_arrivalNs;
        reply(m_work);
        return;
    }
    _STRHDR* slot = nextPoolBuffer();
    *slot = m_last;
    if (!m_sideWorker->buffer()->push(slot))
        m_queueDrops.fetch_add(1, std::memory_order_relaxed);
}

void StreamZavrin2::reply(const _STRHDR& p)
{
    if (m_replyFd < 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(m_addressV4);
    const size_t length = p.length == 0 ? StreamLayout::kHeaderBytes : StreamLayout::kDatagramBytes;
    // Counted before it leaves: whoever holds the reply then reads it in statistics() too
    // (counted after sendto(), the transceiver could hold it while the count was still
    // short). A send that fails takes its count back.
    m_answered.fetch_add(1, std::memory_order_seq_cst);
    if (::sendto(m_replyFd, &p, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != ssize_t(length))
        m_answered.fetch_sub(1, std::memory_order_relaxed);
}

_STRHDR* StreamZavrin2::nextPoolBuffer()
{
    _STRHDR* slot = &m_pool[size_t(m_poolIndex)];
    m_poolIndex = (m_poolIndex + 1) % kPoolSize;
    return slot;
}

bool StreamZavrin2::findInHistory(const History& h, _STRHDR& p)
{
    for (const _STRHDR& e : h.entries) {
        if (e.sequence == p.sequence) {
            // The stored reply's length and payload under the request's own header: an entry
            // renumbered by a jump before it ever held a reply has no header of its own (all
            // zero), and one renumbered after holds another packet's type and receiver.
            p.length = e.length;
            std::memcpy(p.data, e.data, sizeof p.data);
            return true;
        }
    }
    return false;
}

void StreamZavrin2::answerReceive(_STRHDR& p)
{
    if (m_transmit.load()) {
        p.length = 0;
        return;
    }
    SpinLocker lock(m_lock);
    m_rxStriping.setCouters(m_rxExpected, p.sequence);
    if (m_rxStriping.count() >= kStripingLimit)
        m_rxStriping.reset();

    if (p.sequence == m_rxExpected) {
        m_rxMisses = 0;
        _STRHDR* slot = nextPoolBuffer();
        *slot = m_last;
        // Receiver 0's packet of a two-receiver frame waits for receiver 1's, which the hub
        // takes with it, and the receivers run a pass only once per hand-over's worth of
        // frames: the worker is woken once per hand-over, not once per packet.
        bool wake = false;
        if (m_last.index + 1 >= m_last.receivers && ++m_framesQueued >= (m_hub ? m_hub->framesPerHandOver() : 1)) {
            wake = true;
            m_framesQueued = 0;
        }
        if (!m_rxWorker->buffer()->push(slot, wake))
            m_queueDrops.fetch_add(1, std::memory_order_relaxed);
        p.length = 0;
        if (m_audio.read(reinterpret_cast<qint8*>(p.data), StreamLayout::kPayloadBytes))
            p.length = StreamLayout::kPayloadBytes;
        ++m_rxExpected;
        m_rxHistory.entries[size_t(m_rxHistory.index)] = p;
        m_rxHistory.index = (m_rxHistory.index + 1) % kHistory;
        // The audio taken from the ring is discarded, the stored reply keeps it.
        if (m_audioDisabled.load())
            p.length = 0;
        return;
    }

    p.length = 0;
    m_misses.fetch_add(1, std::memory_order_relaxed);
    if (findInHistory(m_rxHistory, p)) {
        m_rxMisses = 0;
        return;
    }
    if (++m_rxMisses > kReceiveMissLimit) {
        m_jumps.fetch_add(1, std::memory_order_relaxed);
        const quint16 base = p.sequence;
        m_rxExpected = quint16(base + kRelabelAhead);
        for (int k = 0; k < kHistory; ++k) {
            m_rxHistory.entries[size_t(k)].sequence = quint16(base + kRelabelAhead - k);
            m_rxHistory.entries[size_t(k)].length = 0;
        }
    }
}

bool StreamZavrin2::transmitterProcess(TxStreamIQ* p)
{
    if (m_hub)
        m_hub->setAlcValue(float(p->alc) * (100.0f / 32767.0f));
    if (m_audio.readAvailable() > 0)
        m_audio.clear();

    bool inSequence = false;
    {
        SpinLocker lock(m_lock);
        m_txStriping.setCouters(m_txExpected, p->sequence);
        if (m_txStriping.count() >= kStripingLimit)
            m_txStriping.reset();
        inSequence = p->sequence == m_txExpected;
        if (inSequence)
            m_txMisses = 0;
    }

    if (inSequence) {
        StreamSamples::decodePairs(p->data, m_txIn.data(), StreamLayout::kPairs);
        // The whole transmit chain runs here, outside the lock.
        if (m_hub && m_hub->processTx(m_txIn, m_txOut))
            StreamSamples::encodePairs(m_txOut.data(), p->data, StreamLayout::kPairs);
        else
            p->length = 0;
        SpinLocker lock(m_lock);
        std::memcpy(&m_txHistory.entries[size_t(m_txHistory.index)], p, sizeof *p);
        m_txHistory.index = (m_txHistory.index + 1) % kHistory;
        ++m_txExpected;
        return true;
    }

    SpinLocker lock(m_lock);
    p->length = 0;
    m_misses.fetch_add(1, std::memory_order_relaxed);
    if (findInHistory(m_txHistory, *reinterpret_cast<_STRHDR*>(p))) {
        m_txMisses = 0;
        return true;
    }
    if (++m_txMisses > kTransmitMissLimit) {
        m_jumps.fetch_add(1, std::memory_order_relaxed);
        m_txExpected = quint16(p->sequence + 1);
        return true;
    }
    return false;
}

// ---- workers -------------------------------------------------------------------------

bool StreamZavrin2::receiverProcess(_STRHDR* packet)
{
    if (m_transmit.load() || !packet || !validReceive(*packet))
        return false;
    const int index = packet->index;
    const unsigned receivers = packet->receivers;

    tq::memory::safe_ptr<tq::file::IQFile> writer;
    {
        SpinLocker lock(m_lock);
        if (size_t(index) < m_writers.size())
            writer = m_writers[size_t(index)];
    }
    if (writer)
        writer.get_for_write()->write(packet->data, StreamLayout::kPayloadBytes);

    StreamSamples::decodePairs(packet->data, m_rxBlocks[index].data(), StreamLayout::kPairs);
    if (receivers == 2 && index == 0)
        return true; // waits for receiver 1 of the same frame

    const double scale = m_rxScale.load();
    for (unsigned r = 0; r < receivers; ++r) {
        for (Tamrel::complex<double>& s : m_rxBlocks[r]) {
            s.re *= scale;
            s.im *= scale;
        }
    }
    if (!m_hub || !m_hub->processRx(m_rxBlocks, m_rxAudio, receivers, receivers))
        return false;
    StreamSamples::encodePairs(m_rxAudio.constData(), reinterpret_cast<quint8*>(m_rxAudioBytes.data()), StreamLayout::kPairs);
    m_audio.write(m_rxAudioBytes.constData(), StreamLayout::kPayloadBytes);
    return true;
}

void StreamZavrin2::bandScopeProcess(_STRHDR* packet)
{
    const int s = packet->sequence;
    // A number below the frame's last appended packet belongs to the next cycle, whose
    // packet 0 was lost (with this one's 15): restart, so that its packets are not mixed
    // into this frame. A repeat of the last packet, or two neighbours swapped, leave the
    // frame as it is.
    if (s < m_bsNext - 1) {
        m_bsFrame.resize(0);
        m_bsNext = 0;
    }

    const auto append = [this, packet] {
        const quint8* d = packet->data;
        for (int i = 0; i < kBandScopePairs; ++i, d += 4) {
            const qint16 re = qint16(quint16(d[0] | (d[1] << 8)));
            const qint16 im = qint16(quint16(d[2] | (d[3] << 8)));
            m_bsFrame.append({double(re) * 65536.0 / kBandScopeDivisor, double(im) * 65536.0 / kBandScopeDivisor});
        }
    };
    if (s == 0) {
        m_bsFrame.resize(0);
        m_bsNext = 1;
        append();
        return;
    }
    if (s == m_bsNext) {
        m_bsNext = s + 1;
        append();
    }
    if (s == kBandScopePackets - 1) {
        if (!m_bsFrame.isEmpty()) {
            const double factor = m_rxScale.load() * kBandScopeScale;
            for (Tamrel::complex<double>& v : m_bsFrame) {
                v.re *= factor;
                v.im *= factor;
            }
            if (m_hub)
                m_hub->processBs(m_bsFrame);
        }
        // Handed over once: the next frame begins with its own packet 0.
        m_bsFrame.resize(0);
        m_bsNext = 0;
    }
}

void StreamZavrin2::sensorsProcess(_STRHDR* packet)
{
    auto* adc = reinterpret_cast<adc_data*>(packet);
    m_sensor->setData(adc);
    emit sPower(double(adc->powerPeak));
    emit sRmsPower(double(adc->powerRms));
    emit sSwr(double(adc->swr));
}

void StreamZavrin2::buttonsProcess(_STRHDR* packet)
{
    const QByteArray bytes(reinterpret_cast<const char*>(packet), ButtonsPacket::kBytes);
    // Delivered on the stream's own thread; this worker waits for it packet by packet, but
    // in short slices, so that a close on that thread never waits for this one in turn.
    auto delivered = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, bytes, delivered] {
            emit buttons(bytes);
            delivered->release();
        },
        Qt::QueuedConnection);
    while (m_sideWorker->isOpen() && !delivered->tryAcquire(1, kHandOverSliceMs)) {
    }
}
