#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QThread>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

#include "DevCmdCode.h"
#include "sdr2_header.h"
#include "thread/tq_thread_safe_ptr.h"
#include "timer/orvxTimer.h"

// The UDP command channel to the transceiver: a queue of sent requests, matched to replies
// by command code and sender address, resent and expired on a 1 ms time base, with callers
// that may wait for their reply. The time base runs only while requests are queued: an idle
// channel's thread sleeps until a reply, a request or a close wakes it.
class QTimer;

class UdpCmd2 : public QThread
{
    Q_OBJECT
public:
    struct QueueItem
    {
        enum Status { Pending = 0, Answered = 1, TimedOut = 2 };
        int resendCount = 0; // a request that is never resent starts at kNeverResend
        bool wait = false;
        int timeout = 0; // ms
        quint64 id = 0;
        int status = Pending;
        QByteArray data; // the request; the whole reply once answered
        orvxTimer timer;
        // Replies shorter than this answer nothing: fixed from the request when it is made,
        // since data later holds a reply.
        int replyMinimum = 18;
    };
    using Queue = std::list<std::shared_ptr<QueueItem>>;
    static constexpr int kNeverResend = 4;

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

    // Requests still queued (diagnostics).
    int queuedCount() const;

    // Marks every queued request whose code the reply carries as answered by it; replies too
    // short for what their request's reader takes from them answer nothing. Returns how many
    // requests it answered.
    static int answerQueued(Queue& queue, const QByteArray& reply);
    // The least reply size the reader of this request relies on.
    static int minimumReplySize(const QByteArray& request);
    // Whether newer, queued after older, sets the same thing with the newer value.
    static bool sameSetting(const QueueItem& older, const QueueItem& newer);
    // The revision word of a boot-loader revision reply, or -1 when it holds none.
    static int revisionOf(const QByteArray& reply);

signals:
    void sendDataramm(QByteArray data, QHostAddress address, quint16 port);
    // A request sent without waiting ran out of resends unanswered; on the channel's thread.
    void unanswered(QByteArray request);

public slots:
    void checkSend();

protected:
    void run() override;
    // On the channel thread, between a datagram's read from the socket and its matching to the
    // queue; empty here (a test holds the thread there).
    virtual void datagramRead() {}
    // On a caller's thread, between its look that the channel is open and its request's first
    // transmission, which a close and the next open may come between; empty here (a test holds
    // the caller there).
    virtual void sending() {}

private:
    std::shared_ptr<QueueItem> addInQueue(const std::shared_ptr<QueueItem>& item);
    std::shared_ptr<QueueItem> waitCmd(quint64 id);
    void onDatagram(QNetworkDatagram&& datagram);

    bool send(QByteArray& data, bool wait, int timeout, int startCount);
    // Where the channel sends, written under the lock its transmissions read it under.
    void storePeer(quint16 port, const QHostAddress& address);
    // Asks the channel thread to start its time base.
    void runTimeBase();
    // Whether a datagram has reached the socket that the channel thread has not matched to the
    // queue yet: still unread, or read and not yet matched.
    bool datagramUnread();
    void transmit(const QByteArray& data);
    void writeNative(const QByteArray& data, const QHostAddress& address, quint16 port);
    // Opens a closed channel for the one exchange fn makes, as the information and
    // boot-loader queries do; false when it cannot be opened.
    template <typename Fn>
    bool withTemporaryOpen(Fn fn);
    bool bootCommand(BootCmdCode code, int timeout, int startCount, QByteArray* reply = nullptr);

    tq::memory::safe_ptr<Queue> m_queue;
    std::atomic<bool> m_open{false};
    quint16 m_port;
    QHostAddress m_address;
    std::atomic<quint64> m_nextId{0};
    std::atomic<bool> m_binding{false};
    // Datagrams the channel thread has taken from the socket and not yet matched to the queue.
    std::atomic<int> m_inHand{0};

    // Every socket write, from callers' threads and the channel thread, goes through this
    // lock to the native descriptor; -1 while no socket is bound.
    std::mutex m_sendLock;
    int m_fd = -1;
    int m_fdFamily = 0;
    // The time base (in the channel thread, under m_sendLock) and whether it runs or is asked
    // to (under the queue's lock): the pass that finds the queue empty stops it, the request
    // that finds it stopped starts it again.
    QTimer* m_timeBase = nullptr;
    bool m_ticking = false;
};
