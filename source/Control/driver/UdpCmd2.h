#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "DevCmdCode.h"
#include "sdr2_header.h"
#include "thread/tq_thread_safe_ptr.h"

// The UDP command channel to the transceiver: a queue of sent requests, matched to replies
// by command code and sender address, resent and expired on a 1 ms time base, with callers
// that may wait for their reply. Every copy of a request (the first and each resend) may draw
// one reply, oldest copy first, and a request's copies go on drawing their replies for as long
// as one can still come, after the request was answered, superseded or gave up: on a link whose
// round trip is longer than a request's resend time, the replies to an older value's copies
// then never stand for a newer value's. A wait is judged by when its reply reached the socket,
// stamped by the kernel, not by when a busy machine let a thread read it. The time base runs
// only while requests or their copies are out: an idle channel's thread sleeps until a reply, a
// request or a close wakes it.
class QTimer;
class QSocketNotifier;

class UdpCmd2 : public QThread
{
    Q_OBJECT
public:
    static constexpr int kNeverResend = 4;

    struct QueueItem
    {
        enum Status { Pending = 0, Answered = 1, TimedOut = 2 };
        int resendCount = 0; // a request that is never resent starts at kNeverResend
        bool wait = false;
        int timeout = 0; // ms
        quint64 id = 0;
        int status = Pending;
        QByteArray request; // as sent, for every copy
        QByteArray data; // the request; the whole reply once answered
        // How long a waiter waits from when the first copy left: max(start count, 1) times the
        // time-out.
        int waitMs = 0;
        // Replies shorter than this answer nothing: fixed from the request when it is made,
        // since data later holds a reply.
        int replyMinimum = 18;
        // When each copy left (steady clock, ns): the first and each resend.
        std::array<qint64, kNeverResend + 1> sentNs {};
        int copies = 0;
        // When the first copy's send returned: its wait runs from here, since a machine that
        // held the caller inside the send held the request, not the transceiver.
        qint64 leftNs = 0;
        // Its copies done with, oldest first: those that drew a reply (the answer's among them),
        // and those no reply can come to any more; and of them, the replies drawn.
        int spent = 0;
        int drawn = 0;
        // When the reply that answered it reached the socket.
        qint64 answeredNs = 0;
        // Out of the queue (answered and erased, expired, or its waiter gone): it is never sent
        // again, and its copies draw only their own replies while one can still come.
        bool retired = false;
        // Its sender heard that it went unanswered.
        bool reported = false;

        // Whole milliseconds since the first copy left.
        quint32 elapsedMs(qint64 nowNs) const;
        // Until when a reply to one of its copies can still come, given how long the link's
        // round trips have been: four times its time-out past its first copy, and the reach.
        qint64 drawsUntilNs(qint64 reachNs) const;
    };
    using Queue = std::list<std::shared_ptr<QueueItem>>;

    // What one reply did: the request whose copy drew it (none when no copy out could have
    // drawn it), whether that answered the request, and the round trip it shows (0: none).
    struct Credit
    {
        QueueItem* drawnBy = nullptr;
        bool answered = false;
        qint64 roundTripNs = 0;
    };

    explicit UdpCmd2(QObject* parent = nullptr);
    ~UdpCmd2() override;

    bool Open(quint16 port, QHostAddress address);
    // Where the channel's own exchanges go when they open a closed channel for themselves
    // (information, boot-loader probes); ignored while the channel is open.
    void setPeer(quint16 port, const QHostAddress& address);
    void Close();
    bool isOpen() const;
    void waitPortOpen();

    bool Write(QByteArray& data, bool wait, int timeout);
    bool Write2(QByteArray& data, bool wait, int timeout);

    bool getInfo(sdr2_header* info);
    bool bootReadSN();
    int bootReadRev();
    bool goToBoot();
    bool bootErase();
    bool bootWriteFlash(QByteArray& block, quint32 offset);
    bool bootWriteAT45D(QByteArray& block, quint32 offset);
    bool quitFromBoot();

    // Requests still queued, not counting the copies of those that left the queue (diagnostics).
    int queuedCount() const;
    // How far past its deadline the latest-ending wait of this process ran, in ns (diagnostics:
    // the waits run on the host's GUI thread).
    static qint64 longestOverrunNs();

    // A request to queue, not yet sent (no id, no copy out).
    static std::shared_ptr<QueueItem> makeItem(const QByteArray& request, bool wait, int timeout, int startCount);
    // Credits a reply that reached the socket at arrivalNs to the oldest copy of its code that
    // left before it and has not drawn one, of a request still queued or of one whose copies
    // still draw (reachNs: see QueueItem::drawsUntilNs); failing that, of one within the longest
    // reach. That copy's request is answered when it was still pending and the reply holds what
    // its reader takes from it; a reply too short for it, or shorter than a header, is no reply.
    // The transceiver runs its firmware or its boot loader, and each answers only its own
    // requests: a reply drawn by a copy for one of them ends every copy for the other that left
    // before that copy (the boot-loader probe sent while a running firmware still answers a
    // preamp setting, and the probe's copy that a running firmware never answers).
    static Credit creditReply(Queue& queue, const QByteArray& reply, qint64 arrivalNs, qint64 reachNs);
    // The least reply size the reader of this request relies on.
    static int minimumReplySize(const QByteArray& request);
    // Every copy for the other program of the transceiver than answered's that left before copyNs
    // is done with.
    static void endOtherProgramsCopies(Queue& queue, const QueueItem& answered, qint64 copyNs);
    // Whether newer, queued after older, sets the same thing with the newer value.
    static bool sameSetting(const QueueItem& older, const QueueItem& newer);
    // The revision word of a boot-loader revision reply, or -1 when it holds none.
    static int revisionOf(const QByteArray& reply);
    // How long past its first copy's four time-outs a reply to a request can still come, from
    // the longest round trip the link showed lately; and the longest it ever is.
    static qint64 reachFor(qint64 longestRoundTripNs);
    static qint64 longestReachNs();

signals:
    void sendDataramm(QByteArray data, QHostAddress address, quint16 port);
    // A request sent without waiting ran out of resends and no reply came to any of its copies
    // while one could; on the channel's thread.
    void unanswered(QByteArray request);

public slots:
    void checkSend();

protected:
    void run() override;
    // On the channel thread, before each of its reads of the socket (the socket has become
    // readable, or the time base's pass reads what has arrived before it resends); and when the
    // thread has started, before it binds. Empty here (a test holds the thread).
    virtual void beforeRead() {}
    virtual void beforeBind() {}
    // On a caller's thread, between its look that the channel is open and its request's first
    // transmission, which a close and the next open may come between; empty here (a test holds
    // the caller there).
    virtual void sending() {}
    // On the writing thread, between the copy's stamp and its send, and once its send has
    // returned and been stamped; empty here (a test holds the thread in the send, as a busy
    // machine may, and learns when the wait's clock started).
    virtual void leaving() {}
    virtual void left() {}

private:
    struct WaitResult
    {
        bool answered = false;
        QByteArray reply;
    };
    void addInQueue(const std::shared_ptr<QueueItem>& item);
    // Where the channel sends, written under the lock its transmissions read it under.
    void storePeer(quint16 port, const QHostAddress& address);
    WaitResult waitCmd(quint64 id);
    bool send(QByteArray& data, bool wait, int timeout, int startCount);
    // Asks the channel thread to run its time base every millisecond.
    void runTimeBase();
    // Under the queue's lock: reads every datagram that has reached the socket and credits it.
    // Any thread may read: the lock makes one reader at a time.
    void readArrived(Queue& queue);
    void onDatagram(Queue& queue, const char* bytes, int size, quint32 senderIpv4, bool senderIsIpv4, qint64 arrivalNs);
    // Under the queue's lock: the reach of the copies out, from the round trips shown lately.
    qint64 reachNs() const;
    // Whether a request out of the queue is still to be reported unanswered.
    static bool awaitsReport(const QueueItem& item);
    // Under the queue's lock: the period the time base needs now (0: none).
    int timeBaseMs(const Queue& queue, qint64 nowNs) const;
    // Under the queue's lock, on the channel thread: the time base set to the period asked for.
    void applyTimeBase();
    void transmit(const QByteArray& data, QueueItem* copyOf);
    void writeNative(const QByteArray& data, const QHostAddress& address, quint16 port);
    // The channel's socket bound to its port, or -1 with errno set; family: its address family.
    int bindNative(int& family);
    // Opens a closed channel for the one exchange fn makes, as the information and
    // boot-loader queries do; false when it cannot be opened.
    template <typename Fn>
    bool withTemporaryOpen(Fn fn);
    bool bootCommand(BootCmdCode code, int timeout, int startCount, QByteArray* reply = nullptr);

    tq::memory::safe_ptr<Queue> m_queue;
    std::atomic<bool> m_open{false};
    // Where the channel sends, written under m_sendLock (storePeer). The port has its eight bytes
    // to itself: the race checker keeps only the last four accesses of each eight, and beside
    // the open flag, which every caller reads, it lost a transmission's read of the port.
    alignas(8) quint16 m_port;
    QHostAddress m_address;
    // The peer's IPv4 number, fixed at the open (read under the queue's lock).
    quint32 m_peerIpv4 = 0;
    bool m_peerIsIpv4 = false;
    std::atomic<quint64> m_nextId{0};
    // The bind handshake: the opener sleeps until the new thread has tried to bind.
    std::mutex m_bindLock;
    std::condition_variable m_bound;
    bool m_binding = false;

    // Every socket write, from callers' threads and the channel thread, goes through this
    // lock to the native descriptor; -1 while no socket is bound. Reads take the queue's lock;
    // m_fd turns -1 under both before the channel thread closes the socket.
    std::mutex m_sendLock;
    int m_fd = -1;
    int m_fdFamily = 0;
    // The last write under m_sendLock (steady ns): taken before it and after its send returned.
    qint64 m_sentNs = 0;
    qint64 m_leftNs = 0;
    // Under the queue's lock: the reader's buffer, made at the open; the round trips the last
    // replies showed (a ring), newest at m_roundTripAt.
    QByteArray m_readBuffer;
    std::array<qint64, 32> m_roundTrips {};
    int m_roundTripAt = 0;
    // The time base (in the channel thread, under m_sendLock) and the period it runs at or is
    // asked to (under the queue's lock; 0: stopped): 1 ms while requests are queued, else until
    // the next copy out can no longer draw its reply.
    QTimer* m_timeBase = nullptr;
    int m_timeBaseMs = 0;
};
