#include "UdpCmd2.h"

#include <QDebug>
#include <QList>
#include <QTimer>
#include <QtEndian>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "CMDHDR.h"
#include "DevCmdCode.h"
#include "interfaces/Zavrin2Defaults.h"
#include "network/UdpSocket.h"
#include "qwait.h"

namespace {
constexpr int kReadBufferSize = 38976;
constexpr std::chrono::milliseconds kWaitSlice(5);
// How much longer a wait goes on while a datagram waits unread in the socket: the channel's
// thread, held back by a busy machine, has yet to read what may be the reply.
constexpr quint32 kUnreadGraceMs = 1000;
constexpr std::chrono::milliseconds kBootPause(5000);
constexpr int kFlashBlock = 1024;
constexpr int kAt45Block = 1056;

quint32 elapsedMs(const UdpCmd2::QueueItem& item)
{
    return static_cast<quint32>(item.timer.getMilliSeconds());
}

QByteArray bootRequest(BootCmdCode code, quint16 length = 0, quint32 argument = 0)
{
    return devcmd::bootRequest(CMDHDR::kBootLoader, code, length, argument);
}

// Replies shorter than the header and the payload their reader takes from them answer nothing.
struct ReplyMinimum
{
    quint16 signature;
    quint16 code;
    int payload;
};
constexpr ReplyMinimum kReplyMinima[] = {
    { CMDHDR::kApplication, toCode(DevCmdCode::Info), sdr2_header::kSize },
    { CMDHDR::kApplication, toCode(DevCmdCode::PaInfo), 5 },
    { CMDHDR::kApplication, toCode(DevCmdCode::AtuInfo), 10 },
    { CMDHDR::kApplication, toCode(DevCmdCode::ReadRootCoeff), 468 },
    { CMDHDR::kApplication, toCode(DevCmdCode::ReadUserCoeff), 468 },
    { CMDHDR::kBootLoader, toCode(BootCmdCode::Revision), 2 },
};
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
        q->clear();
        // The thread starts its time base; its first pass stops it again while nothing is queued.
        m_ticking = true;
    }
    m_binding.store(true);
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
    while (m_binding.load())
        std::this_thread::yield();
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

void UdpCmd2::run()
{
    QTimer timer;
    SDR::UdpSocket socket;
    timer.setTimerType(Qt::PreciseTimer);
    const bool bound = socket.bind(QHostAddress::Any, m_port, QAbstractSocket::DefaultForPlatform);

    QMetaObject::Connection sendConnection;
    QMetaObject::Connection readConnection;
    QMetaObject::Connection timerConnection;
    if (bound) {
        socket.setReadBufferSize(kReadBufferSize);
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        {
            std::lock_guard<std::mutex> lock(m_sendLock);
            m_fd = static_cast<int>(socket.socketDescriptor());
            sockaddr_storage local{};
            socklen_t localLength = sizeof local;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &localLength);
            m_fdFamily = local.ss_family;
            // Made under the lock every emission takes, before the channel counts as open: a
            // caller on another thread (the keyer's) never emits before the writer is there,
            // which would drop its datagram while reporting it sent.
            sendConnection = connect(this, &UdpCmd2::sendDataramm, &socket,
                [this](const QByteArray& data, const QHostAddress& address, quint16 port) { writeNative(data, address, port); },
                Qt::DirectConnection);
            m_timeBase = &timer;
        }
        readConnection = connect(&socket, &QUdpSocket::readyRead, &socket, [this, &socket] {
            while (socket.hasPendingDatagrams()) {
                // Counted before the read: a waiter that finds the socket empty then still
                // sees the reply, in this thread's hands until it is matched.
                m_inHand.fetch_add(1);
                QNetworkDatagram datagram = socket.receiveDatagram();
                datagramRead();
                onDatagram(std::move(datagram));
                m_inHand.fetch_sub(1);
            }
        });
        timerConnection = connect(&timer, &QTimer::timeout, &timer, [this] { checkSend(); });
    }
    if (!bound)
        qWarning() << __PRETTY_FUNCTION__ << "cannot bind port" << m_port << ":" << socket.errorString();
    m_open.store(bound);
    m_binding.store(false);
    if (!bound)
        return;

    timer.start(1);
    exec();
    timer.stop();
    m_open.store(false);
    {
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_fd = -1;
        m_timeBase = nullptr;
        disconnect(sendConnection);
    }
    socket.close();
    disconnect(readConnection);
    disconnect(timerConnection);
}

void UdpCmd2::transmit(const QByteArray& data)
{
    // Serialises the callers' first transmissions with the channel thread's resends.
    std::lock_guard<std::mutex> lock(m_sendLock);
    emit sendDataramm(data, m_address, m_port);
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
    if (::sendto(m_fd, data.constData(), static_cast<size_t>(data.size()), 0, reinterpret_cast<sockaddr*>(&storage), length) < 0)
        qWarning() << __PRETTY_FUNCTION__ << "sendto failed:" << std::strerror(errno);
}

std::shared_ptr<UdpCmd2::QueueItem> UdpCmd2::addInQueue(const std::shared_ptr<QueueItem>& item)
{
    // Sent from bytes this thread alone holds: once queued, the item's data is the channel
    // thread's, which puts the reply there.
    const QByteArray request(item->data.constData(), item->data.size());
    bool startTimeBase = false;
    {
        auto q = m_queue.get_for_write();
        q->push_back(item);
        // The first copy leaves under the lock the resend pass takes, and the item's clock
        // starts once it has left: a resend comes more than T after the first copy however
        // late that one left, and never before it.
        transmit(request);
        item->timer.start();
        startTimeBase = !m_ticking;
        m_ticking = true;
    }
    if (startTimeBase)
        runTimeBase();
    return item;
}

bool UdpCmd2::Write(QByteArray& data, bool wait, int timeout)
{
    return send(data, wait, timeout, 0);
}

bool UdpCmd2::Write2(QByteArray& data, bool wait, int timeout)
{
    return send(data, wait, timeout, kNeverResend);
}

bool UdpCmd2::send(QByteArray& data, bool wait, int timeout, int startCount)
{
    if (!m_open.load())
        return false;
    sending();
    auto item = std::make_shared<QueueItem>();
    item->resendCount = startCount;
    item->wait = wait;
    item->timeout = timeout;
    item->id = m_nextId.fetch_add(1);
    // The queue's copy owns its bytes: a caller on another thread (the keyer's) drops its own
    // reference outside the queue's lock, and a shared buffer would then be freed by the channel
    // thread ordered only by Qt's reference count, which the race checker cannot see.
    item->data = QByteArray(data.constData(), data.size());
    item->replyMinimum = minimumReplySize(data);
    addInQueue(item);
    if (!wait)
        return true;

    const std::shared_ptr<QueueItem> done = waitCmd(item->id);
    if (done && done->status == QueueItem::Answered) {
        // Out of the queue now: no reply can change it any more.
        data = done->data;
        return true;
    }
    data.clear();
    return false;
}

std::shared_ptr<UdpCmd2::QueueItem> UdpCmd2::waitCmd(quint64 id)
{
    for (;;) {
        {
            auto q = m_queue.get_for_write();
            auto it = std::find_if(q->begin(), q->end(), [id](const std::shared_ptr<QueueItem>& i) { return i->id == id; });
            // Gone: the channel was reopened meanwhile, which empties the queue.
            if (it == q->end())
                return nullptr;
            const std::shared_ptr<QueueItem> item = *it;
            const quint32 limit = static_cast<quint32>(std::max(item->resendCount, 1)) * static_cast<quint32>(item->timeout);
            const quint32 elapsed = elapsedMs(*item);
            // A reply that reached the socket inside the wait is the request's, however late the
            // channel's thread gets to read it.
            if (item->status != QueueItem::Answered && elapsed > limit
                && (elapsed > limit + kUnreadGraceMs || !datagramUnread()))
                item->status = QueueItem::TimedOut;
            if (item->status != QueueItem::Pending) {
                // The waiter has its result; nothing else needs the item any more.
                q->erase(it);
                return item;
            }
        }
        qwait(kWaitSlice);
    }
}

int UdpCmd2::minimumReplySize(const QByteArray& request)
{
    const quint16 sig = CMDHDR::signatureOf(request);
    const quint16 code = CMDHDR::codeOf(request);
    for (const ReplyMinimum& m : kReplyMinima)
        if (m.signature == sig && m.code == code)
            return CMDHDR::kSize + m.payload;
    return CMDHDR::kSize;
}

int UdpCmd2::revisionOf(const QByteArray& reply)
{
    if (reply.size() < CMDHDR::kSize + 2)
        return -1;
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(reply.constData()) + CMDHDR::kSize);
}

int UdpCmd2::answerQueued(Queue& queue, const QByteArray& reply)
{
    if (reply.size() < CMDHDR::kSize)
        return 0;
    const quint16 code = CMDHDR::codeOf(reply);
    int answered = 0;
    for (const std::shared_ptr<QueueItem>& item : queue) {
        if (CMDHDR::codeOf(item->data) != code || reply.size() < item->replyMinimum)
            continue;
        item->status = QueueItem::Answered;
        item->data = reply;
        ++answered;
    }
    return answered;
}

void UdpCmd2::onDatagram(QNetworkDatagram&& datagram)
{
    bool senderOk = false;
    bool ourOk = false;
    const quint32 sender = datagram.senderAddress().toIPv4Address(&senderOk);
    const quint32 ours = m_address.toIPv4Address(&ourOk);
    if (!senderOk || !ourOk || sender != ours)
        return;
    auto q = m_queue.get_for_write();
    answerQueued(*q, datagram.data());
}

void UdpCmd2::checkSend()
{
    // Requests nobody waits for that ran out of resends: their senders hear of them once,
    // outside the queue's lock. Rare, so the list is only made when one expires.
    QList<QByteArray> expired;
    {
        auto q = m_queue.get_for_write();
        q->remove_if([&expired](const std::shared_ptr<QueueItem>& i) {
            if (i->wait)
                return false;
            if (i->status == QueueItem::Answered)
                return true;
            const bool over = i->resendCount >= kNeverResend
                && elapsedMs(*i) >= static_cast<quint32>(kNeverResend) * static_cast<quint32>(i->timeout);
            if (over)
                expired.append(i->data);
            return over;
        });
    }
    for (const QByteArray& request : expired)
        emit unanswered(request);
    auto q = m_queue.get_for_write();
    for (auto it = q->begin(); it != q->end(); ++it) {
        QueueItem& i = **it;
        if (i.resendCount >= kNeverResend || i.status != QueueItem::Pending)
            continue;
        if (elapsedMs(i) > static_cast<quint32>(i.resendCount + 1) * static_cast<quint32>(i.timeout)) {
            ++i.resendCount;
            // Sent again behind a newer value of the same setting, it would leave the
            // transceiver at the older one (a key held down after its release): the reply to
            // the newer answers both, so the newer's resends stand for it.
            const bool superseded = std::any_of(std::next(it), q->end(),
                [&i](const std::shared_ptr<QueueItem>& newer) { return sameSetting(i, *newer); });
            if (!superseded)
                transmit(i.data);
        }
    }
    // Nothing left to resend or erase: a pass now would find nothing to do, so none runs
    // until the next request. (A pass called from another thread leaves that to the next one.)
    if (q->empty() && m_ticking && QThread::currentThread() == this) {
        m_ticking = false;
        std::lock_guard<std::mutex> lock(m_sendLock);
        if (m_timeBase)
            m_timeBase->stop();
    }
}

bool UdpCmd2::sameSetting(const QueueItem& older, const QueueItem& newer)
{
    // Requests without wait carry a whole state (a frequency, a key, a level) for the thing
    // their code and argument name; a waited request is an exchange of its own.
    CMDHDR a;
    CMDHDR b;
    return !older.wait && !newer.wait && CMDHDR::fromBytes(older.data, a) && CMDHDR::fromBytes(newer.data, b)
        && a.signature == b.signature && a.code == b.code && a.argument == b.argument;
}

bool UdpCmd2::datagramUnread()
{
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (m_fd < 0)
        return false;
    pollfd readable { m_fd, POLLIN, 0 };
    if (::poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0)
        return true;
    // Looked at after the socket: a datagram read before the look was counted before its read.
    // The waiter holds the queue's lock, so one counted here has not been matched yet.
    return m_inHand.load() > 0;
}

void UdpCmd2::runTimeBase()
{
    // From the caller's thread: the timer belongs to the channel thread, which starts it.
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (m_timeBase)
        QMetaObject::invokeMethod(m_timeBase, [timer = m_timeBase] {
            if (!timer->isActive())
                timer->start();
        }, Qt::QueuedConnection);
}

int UdpCmd2::queuedCount() const
{
    return static_cast<int>(m_queue.get_for_read()->size());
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
