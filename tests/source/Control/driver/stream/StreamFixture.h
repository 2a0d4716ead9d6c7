#pragma once
// Shared by the stream-channel tests: a DSP hub double, packet builders, and a transceiver
// stand-in on a loopback address that talks to a stream channel on another.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>
#include <QVector>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Control/driver/Stream/StreamDspAbstract.h"
#include "Control/driver/Stream/StreamPacketType.h"
#include "Control/driver/Stream/_STRHDR.h"

namespace streamtest {

// The hub double: receive audio is receiver 0's decoded block once 200 samples are
// buffered; transmit output is (3 * I, -Q), so large inputs need clipping; band-scope
// frames and ALC readings are recorded.
class DspDouble : public StreamDspAbstract
{
public:
    bool processRx(QVector<Tamrel::complex<double>>* blocks, QVector<Tamrel::complex<double>>& audio,
        unsigned int, unsigned int count) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rxCalls.append(count);
        rxBlocks.append(blocks[0]);
        if (count == 2)
            rxSecond.append(blocks[1]);
        m_buffered.append(blocks[0]);
        if (!rxAnswers || m_buffered.size() < audio.size())
            return false;
        for (int i = 0; i < audio.size(); ++i)
            audio[i] = m_buffered[i];
        m_buffered.remove(0, audio.size());
        return true;
    }
    bool processTx(std::vector<Tamrel::complex<double>>& input, std::vector<Tamrel::complex<double>>& output) override
    {
        // The socket thread, held where the transmit chain runs, as a machine that does not
        // run it holds it.
        while (holdTx.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (size_t i = 0; i < input.size(); ++i)
            output[i] = {3.0 * input[i].re, -input[i].im};
        std::lock_guard<std::mutex> lock(m_mutex);
        ++txCalls;
        return txAnswers;
    }
    void processBs(QVector<Tamrel::complex<double>>& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bsFrames.append(frame);
    }
    void setAlcValue(float value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        alc.append(value);
    }

    template <typename F>
    auto locked(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f();
    }

    // Switched by the test while the channel's threads run.
    std::atomic<bool> rxAnswers{true};
    std::atomic<bool> txAnswers{true};
    std::atomic<bool> holdTx{false};
    QVector<unsigned> rxCalls;
    QVector<QVector<Tamrel::complex<double>>> rxBlocks;
    QVector<QVector<Tamrel::complex<double>>> rxSecond;
    int txCalls = 0;
    QVector<QVector<Tamrel::complex<double>>> bsFrames;
    QVector<float> alc;

private:
    // A standard mutex, so that ThreadSanitizer sees the ordering it gives.
    std::mutex m_mutex;
    QVector<Tamrel::complex<double>> m_buffered;
};

inline void put24(quint8* b, qint32 v)
{
    b[0] = quint8(v);
    b[1] = quint8(v >> 8);
    b[2] = quint8(v >> 16);
}

// A receive packet whose pair i holds (base + i, -(base + i)) as 24-bit values.
inline _STRHDR receivePacket(quint16 sequence, quint8 receivers = 1, quint8 index = 0, qint32 base = 1000)
{
    _STRHDR p{};
    p.header = 0xA55A;
    p.type = StreamPacketType::ReceiverIQ;
    p.length = StreamLayout::kPayloadBytes;
    p.sequence = sequence;
    p.receivers = receivers;
    p.index = index;
    for (int i = 0; i < StreamLayout::kPairs; ++i) {
        put24(p.data + 6 * i, base + i);
        put24(p.data + 6 * i + 3, -(base + i));
    }
    return p;
}

inline TxStreamIQ transmitPacket(quint16 sequence, qint16 alc, qint32 value)
{
    TxStreamIQ p{};
    p.header = 0x5AA5;
    p.type = StreamPacketType::TransmitRequest;
    p.length = StreamLayout::kPayloadBytes;
    p.sequence = sequence;
    p.alc = alc;
    for (int i = 0; i < StreamLayout::kPairs; ++i) {
        put24(p.data + 6 * i, value);
        put24(p.data + 6 * i + 3, value);
    }
    return p;
}

template <typename T>
QByteArray bytesOf(const T& packet, int size = StreamLayout::kDatagramBytes)
{
    return QByteArray(reinterpret_cast<const char*>(&packet), size);
}

// A side-channel datagram: header, then payload bytes.
inline QByteArray sidePacket(quint16 type, quint16 sequence, const QByteArray& payload)
{
    _STRHDR h{};
    h.type = type;
    h.sequence = sequence;
    return QByteArray(reinterpret_cast<const char*>(&h), StreamLayout::kHeaderBytes) + payload;
}

// The transceiver stand-in: sends from 127.0.0.2 (or another loopback address) on the
// stream port and collects the replies there. The channel under test binds the same port
// on the wildcard address, so both sockets share it.
class Transceiver
{
public:
    static QHostAddress deviceAddress() { return QHostAddress(QStringLiteral("127.0.0.2")); }
    static QHostAddress channelAddress() { return QHostAddress(QStringLiteral("127.0.0.1")); }

    explicit Transceiver(quint16 port = 0, const QHostAddress& from = deviceAddress())
    {
        m_ok = m_socket.bind(from, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
        m_port = m_socket.localPort();
    }
    bool ok() const { return m_ok; }
    quint16 port() const { return m_port; }

    void send(const QByteArray& datagram)
    {
        m_socket.writeDatagram(datagram, channelAddress(), m_port);
    }

    // The next reply within timeoutMs, or an empty array.
    QByteArray reply(int timeoutMs = 1000)
    {
        QElapsedTimer t;
        t.start();
        while (!m_socket.hasPendingDatagrams()) {
            if (t.elapsed() > timeoutMs)
                return {};
            m_socket.waitForReadyRead(10);
        }
        QByteArray d(int(m_socket.pendingDatagramSize()), '\0');
        m_socket.readDatagram(d.data(), d.size());
        return d;
    }

    QByteArray exchange(const QByteArray& datagram, int timeoutMs = 1000)
    {
        send(datagram);
        return reply(timeoutMs);
    }

    // No reply within ms.
    bool silentFor(int ms) { return reply(ms).isEmpty(); }

private:
    QUdpSocket m_socket;
    quint16 m_port = 0;
    bool m_ok = false;
};

inline quint16 lengthOf(const QByteArray& reply)
{
    return reply.size() >= 6 ? quint16(quint8(reply[4]) | (quint8(reply[5]) << 8)) : 0;
}

inline quint16 sequenceOf(const QByteArray& reply)
{
    return reply.size() >= 8 ? quint16(quint8(reply[6]) | (quint8(reply[7]) << 8)) : 0;
}

} // namespace streamtest
