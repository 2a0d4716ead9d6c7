#include "UdpCmd2.h"

#include <QDebug>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ArrivalStamp.h"
#include "CMDHDR.h"
#include "DevCmdCode.h"
#include "interfaces/Zavrin2Defaults.h"
#include "qwait.h"

namespace {
constexpr int kReadBufferSize = 38976;
constexpr int kLargestDatagram = 65536;
constexpr qint64 kMs = 1000000;
constexpr qint64 kWaitSliceMs = 5;
// A wait is judged this long after its deadline: a datagram the kernel stamped just before the
// deadline has reached the socket's queue by then.
constexpr qint64 kSettleNs = 2 * kMs;
constexpr std::chrono::milliseconds kBootPause(5000);
constexpr int kFlashBlock = 1024;
constexpr int kAt45Block = 1056;

// How far past its deadline the latest-ending wait ran.
std::atomic<qint64> g_longestOverrunNs { 0 };

void noteOverrun(qint64 ns)
{
    qint64 seen = g_longestOverrunNs.load();
    while (ns > seen && !g_longestOverrunNs.compare_exchange_weak(seen, ns)) {
    }
}

QByteArray bootRequest(BootCmdCode code, quint16 length = 0, quint32 argument = 0)
{
    return devcmd::bootRequest(CMDHDR::kBootLoader, code, length, argument);
}
}

UdpCmd2::UdpCmd2(QObject* parent)
    : QThread(parent)
    , m_queue(tq::memory::make_safe_ptr<Queue>())
    , m_port(zavrin2::kDefaultCommandPort)
    , m_address(QString::fromLatin1(zavrin2::kDefaultAddress))
{
}

UdpCmd2::~UdpCmd2()
{
    Close();
}

bool UdpCmd2::Open(quint16 port, QHostAddress address)
{
    if (m_open.load())
        return port == m_port && address == m_address;
    // A thread whose bind failed ends by itself; it must be gone before the next start.
    QThread::wait();
    storePeer(port, address);
    {
        auto q = m_queue.get_for_write();
        // A new link: what the last one had out, and the round trips it showed, are gone with it.
        q->clear();
        m_roundTrips.fill(0);
        m_peerIpv4 = address.toIPv4Address(&m_peerIsIpv4);
        if (m_readBuffer.size() != kLargestDatagram)
            m_readBuffer.resize(kLargestDatagram);
        // The thread starts its time base; its first pass stops it again while nothing is out.
        m_timeBaseMs = 1;
    }
    {
        std::lock_guard<std::mutex> lock(m_bindLock);
        m_binding = true;
    }
    start(QThread::InheritPriority);
    waitPortOpen();
    if (!m_open.load())
        QThread::wait();
    return m_open.load();
}

void UdpCmd2::setPeer(quint16 port, const QHostAddress& address)
{
    if (m_open.load() || isRunning())
        return;
    storePeer(port, address);
}

void UdpCmd2::storePeer(quint16 port, const QHostAddress& address)
{
    // A caller that saw the channel open just before it closed may be transmitting still, on
    // its own thread: it reads the peer under this lock.
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_port = port;
    m_address = address;
}

void UdpCmd2::waitPortOpen()
{
    // Asleep until the thread has tried to bind: a busy machine may take a while to run it.
    std::unique_lock<std::mutex> lock(m_bindLock);
    m_bound.wait(lock, [this] { return !m_binding; });
}

void UdpCmd2::Close()
{
    if (m_open.load()) {
        quit();
        QThread::wait();
        // The thread's last act takes this lock: taking it here orders everything the
        // thread did before whatever the caller does next, for the race checkers too.
        std::lock_guard<std::mutex> lock(m_sendLock);
    }
}

bool UdpCmd2::isOpen() const
{
    return m_open.load();
}

int UdpCmd2::bindNative(int& family)
{
    // Any local address, IPv4 peers included (their mapped IPv6 form), as the port's one user:
    // another socket already on the port refuses the bind.
    int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 sa {};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(m_port);
        sa.sin6_addr = in6addr_any;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            family = AF_INET6;
        } else {
            const int error = errno;
            ::close(fd);
            fd = -1;
            errno = error;
            if (error == EADDRINUSE || error == EACCES)
                return -1;
        }
    }
    if (fd < 0) {
        // No IPv6 on this machine: IPv4 alone.
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(m_port);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        family = AF_INET;
    }
    const int size = kReadBufferSize;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (!arrival::enableStamps(fd))
        qWarning() << __PRETTY_FUNCTION__ << "no arrival stamps on the command socket:" << std::strerror(errno)
                   << "; replies are timed when they are read";
    return fd;
}

void UdpCmd2::run()
{
    beforeBind();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int family = 0;
    const int fd = bindNative(family);
    const int bindError = errno;
    std::unique_ptr<QSocketNotifier> notifier;
    QMetaObject::Connection sendConnection;
    if (fd >= 0) {
        auto q = m_queue.get_for_write();
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_fd = fd;
        m_fdFamily = family;
        // Made under the lock every emission takes, before the channel counts as open: a
        // caller on another thread (the keyer's) never emits before the writer is there,
        // which would drop its datagram while reporting it sent.
        sendConnection = connect(this, &UdpCmd2::sendDataramm, &timer,
            [this](const QByteArray& data, const QHostAddress& address, quint16 port) { writeNative(data, address, port); },
            Qt::DirectConnection);
        m_timeBase = &timer;
    } else {
        qWarning() << __PRETTY_FUNCTION__ << "cannot bind port" << m_port << ":" << std::strerror(bindError);
    }
    if (fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated,
            notifier.get(), [this] {
                beforeRead();
                auto q = m_queue.get_for_write();
                readArrived(*q);
            });
        connect(&timer, &QTimer::timeout, &timer, [this] { checkSend(); });
    }
    m_open.store(fd >= 0);
    {
        std::lock_guard<std::mutex> lock(m_bindLock);
        m_binding = false;
    }
    m_bound.notify_all();
    if (fd < 0)
        return;

    timer.start(1);
    exec();
    timer.stop();
    notifier.reset();
    m_open.store(false);
    {
        auto q = m_queue.get_for_write();
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_fd = -1;
        m_timeBase = nullptr;
        m_timeBaseMs = 0;
        disconnect(sendConnection);
    }
    ::close(fd);
}

void UdpCmd2::transmit(const QByteArray& data, QueueItem* copyOf)
{
    // Serialises the callers' first transmissions with the channel thread's resends.
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_sentNs = 0;
    m_leftNs = 0;
    emit sendDataramm(data, m_address, m_port);
    if (copyOf && copyOf->copies < int(copyOf->sentNs.size())) {
        const qint64 now = arrival::steadyNowNs();
        if (copyOf->copies == 0)
            copyOf->leftNs = m_leftNs != 0 ? m_leftNs : now;
        copyOf->sentNs[std::size_t(copyOf->copies++)] = m_sentNs != 0 ? m_sentNs : now;
    }
}

void UdpCmd2::writeNative(const QByteArray& data, const QHostAddress& address, quint16 port)
{
    // Runs on the emitting thread with m_sendLock held. The descriptor is written directly:
    // the socket object belongs to the channel thread and is not to be touched from here.
    if (m_fd < 0)
        return;
    sockaddr_storage storage{};
    socklen_t length = 0;
    const quint32 v4 = address.toIPv4Address();
    if (m_fdFamily == AF_INET6) {
        // A dual-stack socket reaches IPv4 peers through their mapped address ::ffff:a.b.c.d.
        auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(port);
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR a = address.toIPv6Address();
            std::memcpy(&sa->sin6_addr, &a, sizeof a);
        } else {
            sa->sin6_addr.s6_addr[10] = 0xFF;
            sa->sin6_addr.s6_addr[11] = 0xFF;
            qToBigEndian<quint32>(v4, &sa->sin6_addr.s6_addr[12]);
        }
        length = sizeof(sockaddr_in6);
    } else {
        auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
        sa->sin_family = AF_INET;
        sa->sin_port = htons(port);
        sa->sin_addr.s_addr = htonl(v4);
        length = sizeof(sockaddr_in);
    }
    // Taken before the copy leaves: a reply that reached the socket before this is no reply
    // to it.
    m_sentNs = arrival::steadyNowNs();
    leaving();
    if (::sendto(m_fd, data.constData(), static_cast<size_t>(data.size()), 0, reinterpret_cast<sockaddr*>(&storage), length) < 0)
        qWarning() << __PRETTY_FUNCTION__ << "sendto failed:" << std::strerror(errno);
    m_leftNs = arrival::steadyNowNs();
    left();
}

void UdpCmd2::addInQueue(const std::shared_ptr<QueueItem>& item)
{
    // Sent from bytes this thread alone holds: once queued, the item's data is the channel
    // thread's, which puts the reply there.
    const QByteArray request(item->request.constData(), item->request.size());
    bool startTimeBase = false;
    {
        auto q = m_queue.get_for_write();
        q->push_back(item);
        // The first copy leaves under the lock the resend pass takes, and the item's clock
        // starts when it leaves: a resend comes more than T after the first copy however late
        // that one left, and never before it.
        transmit(request, item.get());
        startTimeBase = m_timeBaseMs != 1;
        m_timeBaseMs = 1;
    }
    if (startTimeBase)
        runTimeBase();
}

bool UdpCmd2::Write(QByteArray& data, bool wait, int timeout)
{
    return send(data, wait, timeout, 0);
}

bool UdpCmd2::Write2(QByteArray& data, bool wait, int timeout)
{
    return send(data, wait, timeout, kNeverResend);
}

std::shared_ptr<UdpCmd2::QueueItem> UdpCmd2::makeItem(const QByteArray& request, bool wait, int timeout, int startCount)
{
    auto item = std::make_shared<QueueItem>();
    item->resendCount = startCount;
    item->wait = wait;
    item->timeout = timeout;
    item->waitMs = std::max(startCount, 1) * timeout;
    // The queue's copy owns its bytes: a caller on another thread (the keyer's) drops its own
    // reference outside the queue's lock, and a shared buffer would then be freed by the channel
    // thread ordered only by Qt's reference count, which the race checker cannot see.
    item->request = QByteArray(request.constData(), request.size());
    item->data = item->request;
    item->replyMinimum = minimumReplySize(request);
    return item;
}

bool UdpCmd2::send(QByteArray& data, bool wait, int timeout, int startCount)
{
    if (!m_open.load())
        return false;
    sending();
    auto item = makeItem(data, wait, timeout, startCount);
    item->id = m_nextId.fetch_add(1);
    addInQueue(item);
    if (!wait)
        return true;

    WaitResult result = waitCmd(item->id);
    if (result.answered) {
        data = result.reply;
        return true;
    }
    data.clear();
    return false;
}

UdpCmd2::WaitResult UdpCmd2::waitCmd(quint64 id)
{
    for (;;) {
        qint64 sliceMs = kWaitSliceMs;
        {
            auto q = m_queue.get_for_write();
            auto it = std::find_if(q->begin(), q->end(),
                [id](const std::shared_ptr<QueueItem>& i) { return i->id == id && !i->retired; });
            // Gone: the channel was reopened meanwhile, which empties the queue.
            if (it == q->end())
                return {};
            // What has reached the socket is read here too: a reply that came inside the wait is
            // the request's however long the channel's thread is held back.
            readArrived(*q);
            QueueItem& item = **it;
            const qint64 deadline = item.leftNs + qint64(item.waitMs) * kMs;
            const qint64 now = arrival::steadyNowNs();
            // Judged by when the reply reached the socket: one that came after the deadline is
            // not taken, however soon this thread looks.
            const bool inTime = item.status == QueueItem::Answered && item.answeredNs <= deadline;
            if (inTime || now >= deadline + kSettleNs) {
                // The waiter has its result; the request's copies may still draw their replies.
                item.retired = true;
                if (!inTime)
                    item.status = QueueItem::TimedOut;
                noteOverrun(now - deadline);
                WaitResult result;
                result.answered = inTime;
                if (inTime)
                    result.reply = QByteArray(item.data.constData(), item.data.size());
                return result;
            }
            // The last slice ends when the wait is judged.
            sliceMs = std::clamp((deadline + kSettleNs - now + kMs - 1) / kMs, qint64(1), kWaitSliceMs);
        }
        qwait(std::chrono::milliseconds(sliceMs));
    }
}

qint64 UdpCmd2::longestOverrunNs()
{
    return g_longestOverrunNs.load();
}

void UdpCmd2::readArrived(Queue& queue)
{
    if (m_fd < 0)
        return;
    const arrival::Clock clock;
    arrival::Datagram d;
    while (arrival::read(m_fd, m_readBuffer.data(), m_readBuffer.size(), clock, d))
        onDatagram(queue, m_readBuffer.constData(), d.size, d.senderIpv4, d.senderIsIpv4, d.arrivalNs);
}

void UdpCmd2::onDatagram(Queue& queue, const char* bytes, int size, quint32 senderIpv4, bool senderIsIpv4, qint64 arrivalNs)
{
    if (!senderIsIpv4 || !m_peerIsIpv4 || senderIpv4 != m_peerIpv4)
        return;
    const Credit credit = creditReply(queue, QByteArray(bytes, size), arrivalNs, reachNs());
    if (credit.roundTripNs > 0) {
        m_roundTripAt = (m_roundTripAt + 1) % int(m_roundTrips.size());
        m_roundTrips[std::size_t(m_roundTripAt)] = credit.roundTripNs;
    }
}

qint64 UdpCmd2::reachNs() const
{
    return reachFor(*std::max_element(m_roundTrips.begin(), m_roundTrips.end()));
}

void UdpCmd2::checkSend()
{
    // Requests nobody waits for that went unanswered: their senders hear of them once, outside
    // the queue's lock. Rare, so the list is only made when one ends so.
    QList<QByteArray> unansweredRequests;
    beforeRead();
    {
        auto q = m_queue.get_for_write();
        // Replies first: one that has reached the socket before a resend is due stops it,
        // however late this pass runs.
        readArrived(*q);
        const qint64 now = arrival::steadyNowNs();
        const qint64 reach = reachNs();
        for (auto it = q->begin(); it != q->end();) {
            QueueItem& i = **it;
            if (!i.retired && !i.wait) {
                const bool over = i.resendCount >= kNeverResend
                    && i.elapsedMs(now) >= static_cast<quint32>(kNeverResend) * static_cast<quint32>(i.timeout);
                if (i.status == QueueItem::Answered || over) {
                    i.retired = true;
                    if (i.status != QueueItem::Answered)
                        i.status = QueueItem::TimedOut;
                }
            }
            if (i.retired) {
                // Unanswered once no reply to any of its copies can come within the reach.
                if (awaitsReport(i) && now > i.drawsUntilNs(reach)) {
                    i.reported = true;
                    unansweredRequests.append(i.request);
                }
                // Gone once each of its copies has drawn its reply, or none can come any more.
                if (i.spent >= i.copies || now > i.drawsUntilNs(longestReachNs())) {
                    it = q->erase(it);
                    continue;
                }
            }
            ++it;
        }
        for (auto it = q->begin(); it != q->end(); ++it) {
            QueueItem& i = **it;
            // A waited request goes out once: its resend would be due as its wait ends, and a
            // reply to that copy could only come after the wait.
            if (i.retired || i.wait || i.status != QueueItem::Pending || i.resendCount >= kNeverResend)
                continue;
            if (i.elapsedMs(now) > static_cast<quint32>(i.resendCount + 1) * static_cast<quint32>(i.timeout)) {
                ++i.resendCount;
                // Sent again behind a newer value of the same setting, it would leave the
                // transceiver at the older one (a key held down after its release): the newer
                // one's copies stand for it.
                const bool superseded = std::any_of(std::next(it), q->end(),
                    [&i](const std::shared_ptr<QueueItem>& newer) { return sameSetting(i, *newer); });
                if (!superseded)
                    transmit(i.request, &i);
            }
        }
        // Quiet while nothing is out; between requests, awake only when a copy's reply can no
        // longer come. (A pass called from another thread leaves that to the next one.)
        if (QThread::currentThread() == this) {
            const int ms = timeBaseMs(*q, now);
            m_timeBaseMs = ms;
            applyTimeBase();
        }
    }
    for (const QByteArray& request : unansweredRequests)
        emit unanswered(request);
}

bool UdpCmd2::awaitsReport(const QueueItem& item)
{
    return item.retired && !item.wait && !item.reported && item.status != QueueItem::Answered && item.drawn == 0;
}

int UdpCmd2::timeBaseMs(const Queue& queue, qint64 nowNs) const
{
    // Requests out of the queue are let go at the next pass that finds them done; only a report
    // of one unanswered needs the thread awake.
    const qint64 reach = reachNs();
    qint64 next = -1;
    for (const std::shared_ptr<QueueItem>& i : queue) {
        if (!i->retired)
            return 1;
        if (awaitsReport(*i)) {
            const qint64 end = i->drawsUntilNs(reach);
            next = next < 0 ? end : std::min(next, end);
        }
    }
    if (next < 0)
        return 0;
    return int(std::clamp((next - nowNs) / kMs + 1, qint64(1), qint64(60000)));
}

void UdpCmd2::applyTimeBase()
{
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (!m_timeBase)
        return;
    if (m_timeBaseMs == 0)
        m_timeBase->stop();
    else if (!m_timeBase->isActive() || m_timeBase->interval() != m_timeBaseMs)
        m_timeBase->start(m_timeBaseMs);
}

void UdpCmd2::runTimeBase()
{
    // From the caller's thread: the timer belongs to the channel thread, which sets it to the
    // period asked for when it gets there (a pass may have asked for another meanwhile).
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (m_timeBase)
        QMetaObject::invokeMethod(m_timeBase, [this] {
            auto q = m_queue.get_for_write();
            applyTimeBase();
        }, Qt::QueuedConnection);
}

int UdpCmd2::queuedCount() const
{
    const auto q = m_queue.get_for_read();
    return int(std::count_if(q->begin(), q->end(), [](const std::shared_ptr<QueueItem>& i) { return !i->retired; }));
}

template <typename Fn>
bool UdpCmd2::withTemporaryOpen(Fn fn)
{
    const bool openedHere = !m_open.load();
    if (openedHere && !Open(m_port, m_address))
        return false;
    fn();
    if (openedHere)
        Close();
    return true;
}

bool UdpCmd2::getInfo(sdr2_header* info)
{
    bool answered = false;
    withTemporaryOpen([&] {
        QByteArray data = devcmd::request(DevCmdCode::Info);
        answered = Write(data, true, 100);
        if (answered && info)
            sdr2_header::fromReply(data, *info);
    });
    return answered;
}

bool UdpCmd2::bootCommand(BootCmdCode code, int timeout, int startCount, QByteArray* reply)
{
    QByteArray data = bootRequest(code);
    if (code == BootCmdCode::Erase) {
        // The erase command alone carries the value 4 in bytes 14 to 17.
        qToLittleEndian<quint32>(4, reinterpret_cast<uchar*>(data.data()) + 14);
    }
    const bool answered = send(data, true, timeout, startCount) && CMDHDR::statusOf(data) == 0;
    if (reply)
        *reply = data;
    return answered;
}

bool UdpCmd2::bootReadSN()
{
    bool ok = false;
    withTemporaryOpen([&] { ok = bootCommand(BootCmdCode::Serial, 20, 0); });
    return ok;
}

int UdpCmd2::bootReadRev()
{
    int revision = -1;
    withTemporaryOpen([&] {
        QByteArray reply;
        if (bootCommand(BootCmdCode::Revision, 20, 0, &reply))
            revision = revisionOf(reply);
    });
    return revision;
}

bool UdpCmd2::goToBoot()
{
    if (!m_open.load())
        return false;
    QByteArray data = devcmd::request(DevCmdCode::GoToBoot);
    send(data, true, 20, kNeverResend);
    qwait(kBootPause);
    return bootReadSN();
}

bool UdpCmd2::bootErase()
{
    if (!m_open.load())
        return false;
    return bootCommand(BootCmdCode::Erase, 200, 0);
}

bool UdpCmd2::bootWriteFlash(QByteArray& block, quint32 offset)
{
    if (block.size() != kFlashBlock) {
        qWarning() << __PRETTY_FUNCTION__ << __LINE__ << " Flash buffer size != 1024";
        return false;
    }
    if (!m_open.load())
        return false;
    QByteArray data = bootRequest(BootCmdCode::WriteFlash, kFlashBlock, offset);
    std::memcpy(data.data() + CMDHDR::kSize, block.constData(), kFlashBlock);
    return send(data, true, 200, kNeverResend) && CMDHDR::statusOf(data) == 0;
}

bool UdpCmd2::bootWriteAT45D(QByteArray& block, quint32 offset)
{
    if (block.size() != kAt45Block) {
        qWarning() << __PRETTY_FUNCTION__ << __LINE__;
        return false;
    }
    if (!m_open.load())
        return false;
    QByteArray data = bootRequest(BootCmdCode::WriteAt45, kAt45Block, offset);
    std::memcpy(data.data() + CMDHDR::kSize, block.constData(), kAt45Block);
    return send(data, true, 200, 0) && CMDHDR::statusOf(data) == 0;
}

bool UdpCmd2::quitFromBoot()
{
    if (!m_open.load())
        return false;
    // The boot loader expects a full block-sized datagram; the filler is zero.
    QByteArray data = bootRequest(BootCmdCode::Quit, 0);
    data.append(QByteArray(kFlashBlock, '\0'));
    send(data, false, 50, 0);
    qwait(kBootPause);
    return getInfo(nullptr);
}
