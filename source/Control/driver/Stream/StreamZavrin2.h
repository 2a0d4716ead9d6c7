#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QVector>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ButtonsPacket.h"
#include "StreamZavrin2Abstract.h"
#include "StripingControl.h"
#include "_STRHDR.h"
#include "buffers/CircularBuffer.h"
#include "buffers/TamrelComplex.h"
#include "file/IQFile.h"
#include "interfaces/Zavrin2Defaults.h"
#include "thread/SpinLock.h"
#include "thread/tq_thread_safe_ptr.h"

class SensorsAbstract;
class StendAbstract;
class StreamDspAbstract;
class StreamZavrin2Queue;
class StreamZavrin2QueueSensors;
class sdrSensor;

// The sample-stream channel to the transceiver (command port + 1). Its socket thread
// answers every receive packet with audio and every transmit request with transmit IQ, in
// the request's own buffer, before it reads the next datagram; two workers take receive IQ
// to the DSP hub and band-scope, sensor and button packets to their consumers. A watchdog
// closes the channel when the transceiver falls silent: every 500 ms from the socket's bind
// (which open() waits for) it checks that a receive or transmit packet arrived since the
// check before. It judges by when each packet reached the socket (the kernel's stamp), not
// by when the socket thread got to it: a machine that did not run that thread, or the GUI
// thread, for a while holds the packets that came meanwhile, and those count. The socket
// thread, which reads them in the order they came, gives the verdict; checkStream() closes
// the channel on the GUI thread.
//
// buttons() is emitted on the thread that owns the stream (the GUI thread), one packet at
// a time: the side-channel worker hands each packet over and waits for it to be delivered,
// but stops waiting as soon as the channel closes. Connect it directly (auto connection).
class StreamZavrin2 : public StreamZavrin2Abstract
{
    Q_OBJECT
public:
    static constexpr int kPoolSize = 4096;
    static constexpr int kHistory = 8;
    static constexpr int kAudioRingBytes = 16384;
    static constexpr int kWatchdogMs = 500; // the watchdog's checks, from the bind
    static constexpr int kBandScopePackets = 16;
    static constexpr int kBandScopePairs = 256;
    static constexpr int kBandScopeBytes = 10 + kBandScopePairs * 4;

    // Running totals for diagnostics (the demo and the benchmark print them).
    struct Statistics
    {
        quint64 received = 0; // datagrams from the transceiver's address
        quint64 answered = 0; // receive and transmit replies sent
        quint64 queueDrops = 0; // packets a full worker queue refused
        quint64 rejected = 0; // malformed datagrams and datagrams from other addresses
        quint64 misses = 0; // receive and transmit packets out of sequence (history or bare reply)
        quint64 jumps = 0; // times the expected number jumped after too many misses in a row
    };

    explicit StreamZavrin2(StreamDspAbstract* hub, QObject* parent = nullptr);
    ~StreamZavrin2() override;

    bool open(quint16 port, const QHostAddress& address);
    void close();
    bool isOpen() const { return m_open.load(); }
    // The watchdog found the transceiver silent; checkStream() closes the channel.
    bool fellSilent() const { return m_silentToNs.load() != 0; }
    void clear();

    void setTrxMode(bool transmit);
    void resetRxCnt();
    void resetTxCnt();
    void setAudioDisabled(bool disabled) { m_audioDisabled.store(disabled); }
    bool isAudioDisabled() const { return m_audioDisabled.load(); }
    bool isTransmitting() const { return m_transmit.load(); }
    void setPreampCorrect(double dB);
    void setWriterIQ(const std::vector<tq::memory::safe_ptr<tq::file::IQFile>>& writers);
    void setSensors(SensorsAbstract* sensors);
    void setStend(StendAbstract* stand);

    bool isRecover(_STRHDR& packet);
    // Whether a datagram of size bytes is one the channel handles: at most 1210 bytes and
    // at least a header; receive and transmit packets with samples whole, receive packets
    // with 1 or 2 receivers and an index within them; side packets at least their fields.
    static bool acceptable(const char* data, int size);
    Statistics statistics() const;
    int audioBytes() const { return int(m_audio.readAvailable()); }
    double receiveScale() const { return m_rxScale.load(); }

    bool receiverProcess(_STRHDR* packet) override;
    bool transmitterProcess(TxStreamIQ* packet) override;
    void bandScopeProcess(_STRHDR* packet) override;
    void sensorsProcess(_STRHDR* packet) override;
    void buttonsProcess(_STRHDR* packet) override;

signals:
    void sClose();
    void openCompleted();
    void buttons(QByteArray packet);
    void sRmsPower(double);
    void sPower(double);
    void sSwr(double);
    void sTemperature(double);
    void sUpit(double);
    void sIpit(double);
    void forceClose();

public slots:
    void waitForOpen();
    void checkStream();

protected:
    void run() override;
    // One datagram from the transceiver's address, size bytes at data (at most 1210):
    // answers it or queues it. Socket thread.
    virtual void dispatch(const char* data, int size);

private:
    struct History
    {
        int index = 0;
        std::array<_STRHDR, kHistory> entries{};
    };

    void shutDown();
    // Socket thread: every datagram that reached the socket up to throughNs has been read;
    // judges each watchdog check that ends before it.
    void judgeThrough(qint64 throughNs);
    void answerReceive(_STRHDR& p);
    void reply(const _STRHDR& p);
    void queueSide(const char* data, int size);
    _STRHDR* nextPoolBuffer();
    static bool findInHistory(const History& h, _STRHDR& p);
    static void clearHistory(History& h, bool clearLength);

    std::atomic<bool> m_open{false};
    quint16 m_port = zavrin2::kDefaultCommandPort + 1;
    QHostAddress m_address{QString::fromLatin1(zavrin2::kDefaultAddress)};
    quint16 m_rxExpected = 0;
    quint16 m_txExpected = 0;
    std::atomic<double> m_rxScale{1.0};
    std::atomic<bool> m_audioDisabled{false};
    int m_bsNext = 0;
    // The watchdog's verdict, on the monotonic clock: the end of the first check that found no
    // receive or transmit packet since the one before (0 none yet), and the arrival of the last
    // packet before it. The socket thread writes both once per open, the second first; the
    // GUI thread's checkStream() reads them, and the open's time, which that thread wrote
    // when it bound, before open() returned.
    std::atomic<qint64> m_silentToNs{0};
    qint64 m_lastBeforeSilenceNs = 0;
    qint64 m_openNs = 0;
    int m_rxMisses = 0;
    int m_txMisses = 0;
    std::atomic<bool> m_transmit{false};
    StreamDspAbstract* m_hub;
    StreamZavrin2Queue* m_rxWorker;
    StreamZavrin2QueueSensors* m_sideWorker;
    sdrSensor* m_sensor;
    CircularBuffer<qint8> m_audio;
    QVector<Tamrel::complex<double>> m_rxBlocks[2];
    QVector<Tamrel::complex<double>> m_rxAudio;
    std::vector<Tamrel::complex<double>> m_txIn;
    std::vector<Tamrel::complex<double>> m_txOut;
    QVector<qint8> m_rxAudioBytes;
    QVector<Tamrel::complex<double>> m_bsFrame;
    _STRHDR m_last{};
    SpinLock m_lock;
    std::vector<tq::memory::safe_ptr<tq::file::IQFile>> m_writers;
    StripingControl m_rxStriping;
    StripingControl m_txStriping;
    History m_rxHistory;
    History m_txHistory;
    int m_poolIndex = 0;
    std::vector<_STRHDR> m_pool;
    // Set by open() before the socket thread starts, cleared by that thread once its bind
    // attempt is over (m_open then says how it went); the opener sleeps on the condition
    // until then instead of spinning on the GUI thread's core.
    std::mutex m_bindLock;
    std::condition_variable m_bindDone;
    bool m_binding = false;

    // The socket thread's descriptor while it reads, for close() to end its read; the lock
    // keeps close() from shutting down a descriptor the thread has already closed.
    std::atomic<int> m_socketFd{-1};
    std::mutex m_socketLock;

    // The totals when the stream last opened, so that its close says what that open saw (the
    // thread that opens and closes it).
    Statistics m_atOpen;

    // Socket thread only.
    alignas(8) _STRHDR m_work{};
    qint64 m_nextCheckNs = 0; // the end of the watchdog's next check
    qint64 m_lastArrivalNs = 0; // when the last receive or transmit packet reached the socket
    qint64 m_arrivalNs = 0;   // when the datagram in hand reached the socket
    int m_framesQueued = 0; // complete receive frames queued since the receive worker was woken
    quint32 m_addressV4 = 0;
    int m_replyFd = -1;
    std::atomic<quint64> m_received{0};
    std::atomic<quint64> m_answered{0};
    std::atomic<quint64> m_queueDrops{0};
    std::atomic<quint64> m_rejected{0};
    std::atomic<quint64> m_misses{0};
    std::atomic<quint64> m_jumps{0};
};
