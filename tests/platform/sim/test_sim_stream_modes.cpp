// The simulator as the root's lifecycle meets it: START and STOP on the command port, 0x0006
// turning the stream to transmit requests and back, every other code acknowledged, a dropped
// START, a device fallen silent, and the sums of the receive payloads it sent.
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "sim/core/SimControl.h"
#include "support/TimeFactor.h"
#include "support/TimingCheck.h"

namespace
{
const QHostAddress kHere(QStringLiteral("198.18.0.1"));
const QHostAddress kSim(QStringLiteral("198.18.0.2"));
constexpr quint16 kCommandPort = 50001;
constexpr quint16 kStreamPort = 50002;
constexpr quint16 kReceive = 0xFFFE;
constexpr quint16 kTransmit = 0xFFFD;
constexpr int kDatagram = 1210;

QByteArray command(quint16 code, const QByteArray& payload)
{
    QByteArray d(18, '\0');
    auto* p = reinterpret_cast<uchar*>(d.data());
    qToLittleEndian<quint16>(0xFF32, p);
    qToLittleEndian<quint16>(code, p + 2);
    qToLittleEndian<quint16>(quint16(payload.size()), p + 4);
    qToLittleEndian<quint32>(1, p + 14);
    return d + payload;
}

QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, reinterpret_cast<uchar*>(b.data()));
    return b;
}

// START's payload: receivers at 36, the rate exponent at 38.
QByteArray startPayload(int receivers)
{
    uchar b[40] = {};
    qToLittleEndian<quint16>(quint16(receivers), b + 36);
    return QByteArray(reinterpret_cast<const char*>(b), sizeof b);
}

quint16 le16(const QByteArray& d, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
} // namespace

class TestSimStreamModes : public QObject
{
    Q_OBJECT

    std::unique_ptr<zvsim::SimControl> m_sim;
    std::unique_ptr<QUdpSocket> m_command;
    std::unique_ptr<QUdpSocket> m_stream;
    zvsim::SimControl::StreamSequences m_from;

    // From now on only what the simulator sends counts: the link may still hold packets sent
    // before the last start, switch or stop.
    bool mark() { return m_sim->streamSequences(m_from); }

    // Whether d left the simulator after the mark: receive packets and transmit requests by
    // their sequence numbers, anything else always.
    bool fresh(const QByteArray& d) const
    {
        if (d.size() < 8)
            return true;
        const quint16 type = le16(d, 2);
        if (type == kReceive)
            return zvsim::SimControl::sequenceFrom(le16(d, 6), m_from.receive);
        if (type == kTransmit)
            return zvsim::SimControl::sequenceFrom(le16(d, 6), m_from.transmit);
        return true;
    }

    // The status word of the reply to one command; -1 when none came within 300 ms.
    qint64 exchange(quint16 code, const QByteArray& payload)
    {
        m_command->writeDatagram(command(code, payload), kSim, kCommandPort);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) {
            if (!m_command->waitForReadyRead(20))
                continue;
            while (m_command->hasPendingDatagrams()) {
                const QByteArray r = m_command->receiveDatagram().data();
                if (r.size() >= 18 && le16(r, 2) == code)
                    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(r.constData()) + 10);
            }
        }
        return -1;
    }

    // Stream datagrams of the next ms milliseconds, each answered with its bare header.
    std::vector<QByteArray> listen(int ms)
    {
        std::vector<QByteArray> got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (!m_stream->waitForReadyRead(10))
                continue;
            while (m_stream->hasPendingDatagrams()) {
                const QByteArray d = m_stream->receiveDatagram().data();
                got.push_back(d);
                m_stream->writeDatagram(d.left(10), kSim, kStreamPort);
            }
        }
        return got;
    }

    // Whether n receive packets since the mark come within 3 s: a loaded machine delays the
    // simulator's loop, which then skips packets rather than bursting.
    bool streaming(int n)
    {
        int seen = 0;
        QElapsedTimer t;
        t.start();
        while (seen < n && t.elapsed() < 3000)
            seen += count(listen(10), kReceive);
        return seen >= n;
    }

    // The packets of that type since the mark; any type: every packet since the mark.
    int count(const std::vector<QByteArray>& packets, int type = -1) const
    {
        int n = 0;
        for (const QByteArray& d : packets)
            n += fresh(d) && (type < 0 || (d.size() >= 4 && le16(d, 2) == type));
        return n;
    }

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
        m_command = std::make_unique<QUdpSocket>();
        m_stream = std::make_unique<QUdpSocket>();
        QVERIFY(m_command->bind(kHere, kCommandPort));
        QVERIFY(m_stream->bind(kHere, kStreamPort));
        // Room for what comes while the test waits on a command's reply.
        m_stream->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 << 20);
    }

    void init()
    {
        QVERIFY(m_sim->resetFaults());
        QVERIFY(m_sim->streamReset());
        QVERIFY(mark());
    }

    void cleanup() { exchange(0x0002, u32(0)); }

    void otherCodesAreAcknowledged_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("preamp") << 0x0005;
        QTest::newRow("drive") << 0x0017;
        QTest::newRow("key") << 0x0033;
        QTest::newRow("unknown") << 0x0777;
    }
    void otherCodesAreAcknowledged()
    {
        QFETCH(int, code);
        QCOMPARE(exchange(quint16(code), u32(3)), qint64(1));
        zvsim::Bytes kept;
        QVERIFY(m_sim->lastPayload(quint16(code), kept));
        QCOMPARE(kept, (zvsim::Bytes{3, 0, 0, 0}));
    }

    void transmitReplacesReceivePackets()
    {
        QCOMPARE(exchange(0x0001, startPayload(1)), qint64(1));
        const auto receiving = listen(300);
        ZV_TIMING_VERIFY(count(receiving, kReceive) > 40, "39062.5 Hz gives one receive packet each 5.12 ms");
        QCOMPARE(count(receiving, kTransmit), 0);

        QCOMPARE(exchange(0x0006, u32(1)), qint64(1));
        QVERIFY(mark());
        const auto transmitting = listen(1024);
        QCOMPARE(count(transmitting, kReceive), 0);
        // 200 in 1.024 s; the machine's scheduling moves a few across the window's edges.
        const int requests = count(transmitting, kTransmit);
        ZV_TIMING_VERIFY(requests >= 170 && requests <= 230, qPrintable(QString::number(requests)));

        QCOMPARE(exchange(0x0006, u32(0)), qint64(1));
        QVERIFY(mark());
        // The simulator's stream thread may take a while to turn back in a slower build.
        const auto again = listen(zvtest::scaledMs(300));
        QCOMPARE(count(again, kTransmit), 0);
        ZV_TIMING_VERIFY(count(again, kReceive) > 40,
            qPrintable(QStringLiteral("%1 receive packets in 300 ms").arg(count(again, kReceive))));

        QCOMPARE(exchange(0x0002, u32(0)), qint64(1));
        QVERIFY(mark());
        QCOMPARE(count(listen(100)), 0);
    }

    void sumsFollowTheSentPayloads()
    {
        QCOMPARE(exchange(0x0001, startPayload(2)), qint64(1));
        auto packets = listen(400);
        QCOMPARE(exchange(0x0002, u32(0)), qint64(1));
        // Every receive packet up to the stop, also those still on their way, in the order
        // they were sent (the link may swap two).
        zvsim::SimControl::StreamSequences stopped;
        QVERIFY(m_sim->streamSequences(stopped));
        const int sent = quint16(stopped.receive - m_from.receive);
        QElapsedTimer t;
        t.start();
        while (count(packets, kReceive) < sent && t.elapsed() < 3000) {
            const auto more = listen(10);
            packets.insert(packets.end(), more.begin(), more.end());
        }
        QCOMPARE(count(packets, kReceive), sent);
        const auto sentBefore = [this](const zvsim::SimControl::PayloadSum& a, const zvsim::SimControl::PayloadSum& b) {
            return quint16(a.sequence - m_from.receive) < quint16(b.sequence - m_from.receive);
        };
        for (int receiver = 0; receiver < 2; ++receiver) {
            std::vector<zvsim::SimControl::PayloadSum> sums;
            QVERIFY(m_sim->streamSums(receiver, sums));
            std::vector<zvsim::SimControl::PayloadSum> heard;
            for (const QByteArray& d : packets)
                if (d.size() == kDatagram && le16(d, 2) == kReceive && quint8(d[9]) == receiver && fresh(d))
                    heard.push_back({ le16(d, 6),
                        zvsim::payloadSum(reinterpret_cast<const uint8_t*>(d.constData()) + 10, 1200) });
            std::sort(heard.begin(), heard.end(), sentBefore);
            ZV_TIMING_VERIFY(heard.size() > 40,
                qPrintable(
                    QStringLiteral("%1 packets of receiver %2 in 400 ms").arg(heard.size()).arg(receiver)));
            QCOMPARE(sums.size(), heard.size());
            for (std::size_t i = 0; i < heard.size(); ++i) {
                QCOMPARE(sums[i].sequence, heard[i].sequence);
                QCOMPARE(sums[i].sum, heard[i].sum);
            }
        }
        std::vector<zvsim::SimControl::PayloadSum> none;
        QVERIFY(!m_sim->streamSums(2, none));
        QVERIFY(m_sim->streamReset());
        QVERIFY(m_sim->streamSums(0, none));
        QVERIFY(none.empty());
    }

    void droppedStartStartsNothing()
    {
        QVERIFY(m_sim->dropFirst(0x0001, 1));
        QCOMPARE(exchange(0x0001, startPayload(1)), qint64(-1));
        QCOMPARE(count(listen(200)), 0);
        QCOMPARE(exchange(0x0001, startPayload(1)), qint64(1));
        QVERIFY(streaming(20));
    }

    void silentDeviceHearsAndSendsNothing()
    {
        QCOMPARE(exchange(0x0001, startPayload(1)), qint64(1));
        QVERIFY(streaming(5));
        QVERIFY(m_sim->setSilent(true));
        QVERIFY(mark());
        QCOMPARE(count(listen(300)), 0);
        QCOMPARE(exchange(0x001A, QByteArray()), qint64(-1));
        QVERIFY(m_sim->setSilent(false));
        QCOMPARE(exchange(0x001A, QByteArray()), qint64(1));
        QVERIFY(streaming(20));
    }
};

QTEST_MAIN(TestSimStreamModes)
#include "test_sim_stream_modes.moc"
