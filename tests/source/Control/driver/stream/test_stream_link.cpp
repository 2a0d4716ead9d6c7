// The stream channel over loopback against a transceiver stand-in: in-place replies, the
// reply history, mode changes, the watchdog (a silent transceiver, threads the machine held
// while it sent, a socket thread it started late), malformed datagrams, closing while a
// button packet is being handed over, the line each close logs, how soon a close ends the
// socket thread's blocked read, and an open that sleeps while the socket thread binds.
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "Control/driver/Stream/StreamSamples.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "StreamFixture.h"
#include "support/MessageCapture.h"
#include "support/TimingCheck.h"

using namespace streamtest;

namespace {
// A stream channel opened against a fresh transceiver stand-in.
struct Link
{
    DspDouble hub;
    std::unique_ptr<Transceiver> device = std::make_unique<Transceiver>();
    std::unique_ptr<StreamZavrin2> stream = std::make_unique<StreamZavrin2>(&hub);

    bool open() { return device->ok() && stream->open(device->port(), Transceiver::deviceAddress()); }

    QByteArray rx(quint16 sequence, qint32 base = 1000)
    {
        return device->exchange(bytesOf(receivePacket(sequence, 1, 0, base)));
    }
    int rxCalls() { return hub.locked([&] { return hub.rxCalls.size(); }); }
    int txCalls() { return hub.locked([&] { return hub.txCalls; }); }
};

// The two ways the channel closes: close(), or the watchdog that found nothing answered.
void addCloseRows()
{
    QTest::addColumn<bool>("byWatchdog");
    QTest::newRow("close") << false;
    QTest::newRow("watchdog") << true;
}

// Holds this (the GUI) thread, whose events stay unhandled, until the watchdog has found the
// transceiver silent: its close is then the next call of checkStream().
bool heldUntilSilent(const StreamZavrin2& stream)
{
    QElapsedTimer t;
    t.start();
    while (!stream.fellSilent() && t.elapsed() < 5000)
        QThread::msleep(5);
    return stream.fellSilent();
}

// The transceiver stand-in's stream from a thread of its own, so that it goes on while the
// test holds the GUI thread: a transmit request first, then receive packets, one every
// periodUs by the clock (those a late wake-up owes go at once), none from silentFromMs to
// silentToMs, until it stops. At releaseMs it lets go of the hold the socket thread waits in,
// whatever the GUI thread is doing then. It keeps its longest pause between two datagrams
// sent: one the machine made by not running it is a silence of its own.
//
// On loopback a datagram counts against its sender's buffer until the receiver reads or drops
// it: the stand-in sends from several sockets of the transceiver's address in turn, without
// waiting, so that what the held socket thread has not read yet never stops it.
class Streamer
{
public:
    Streamer(quint16 port, int periodUs, int silentFromMs, int silentToMs, std::atomic<bool>& hold, int releaseMs)
        : m_hold(hold)
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(Transceiver::deviceAddress().toIPv4Address());
        const int bytes = 1 << 20;
        m_ok = true;
        for (int& fd : m_fds) {
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            m_ok = m_ok && fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
            if (fd >= 0)
                ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        }
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        m_to.sin_addr.s_addr = htonl(Transceiver::channelAddress().toIPv4Address());
        // Timed from here: a thread the machine starts late pauses as much.
        m_clock.start();
        if (m_ok)
            m_thread = std::thread([=] { run(periodUs, silentFromMs * 1000000LL, silentToMs * 1000000LL, releaseMs); });
    }
    ~Streamer()
    {
        stop();
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    bool ok() const { return m_ok; }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        m_hold.store(false);
    }
    qint64 sent() const { return m_sent.load(); }
    qint64 longestPauseMs() const { return m_longestPauseMs.load(); }

private:
    // False when every socket's buffer is full.
    bool send(const QByteArray& d)
    {
        for (std::size_t tries = 0; tries < m_fds.size(); ++tries) {
            const int fd = m_fds[m_next];
            m_next = (m_next + 1) % m_fds.size();
            if (::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to)
                == d.size()) {
                ++m_sent;
                return true;
            }
        }
        return false;
    }
    void run(int periodUs, qint64 silentFromNs, qint64 silentToNs, int releaseMs)
    {
        qint64 lastNs = 0;
        const auto sent = [&](bool ok) {
            if (!ok)
                return false;
            // A pause over its own silence counts from the silence's end.
            const qint64 nowNs = m_clock.nsecsElapsed();
            const qint64 fromNs = lastNs < silentToNs && nowNs >= silentToNs ? silentToNs : lastNs;
            m_longestPauseMs.store(std::max(m_longestPauseMs.load(), (nowNs - fromNs) / 1000000));
            lastNs = nowNs;
            return true;
        };
        while (!m_stop.load() && !sent(send(bytesOf(transmitPacket(0, 0, 1000)))))
            std::this_thread::sleep_for(std::chrono::microseconds(periodUs));
        quint16 sequence = 0;
        qint64 dueUs = 0;
        while (!m_stop.load()) {
            const qint64 nowNs = m_clock.nsecsElapsed();
            if (nowNs >= releaseMs * 1000000LL)
                m_hold.store(false);
            const bool silent = nowNs >= silentFromNs && nowNs < silentToNs;
            for (; dueUs * 1000 <= nowNs; dueUs += periodUs)
                if (!silent && !sent(send(bytesOf(receivePacket(sequence++)))))
                    break;
            std::this_thread::sleep_for(std::chrono::microseconds(periodUs));
        }
    }

    std::atomic<bool>& m_hold;
    QElapsedTimer m_clock;
    std::array<int, 16> m_fds{};
    std::size_t m_next = 0;
    bool m_ok = false;
    sockaddr_in m_to{};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<qint64> m_longestPauseMs{0};
};

double sampleAt(const QByteArray& datagram, int pair, int part)
{
    return StreamSamples::decode(reinterpret_cast<const quint8*>(datagram.constData()) + 10 + 6 * pair + 3 * part);
}

// A channel whose socket thread stops at a gate before its bind attempt, as a thread the
// machine has not run yet does; atGate says it got there.
class GatedStream : public StreamZavrin2
{
public:
    using StreamZavrin2::StreamZavrin2;
    // The thread runs this class's run(): it ends before this part of the object goes.
    ~GatedStream() override { close(); }

    QSemaphore atGate;
    QSemaphore gate;

protected:
    void run() override
    {
        atGate.release();
        gate.acquire();
        StreamZavrin2::run();
    }
};

// The processor time a thread of this process has used so far; -1 when it cannot be read.
qint64 processorNs(pthread_t thread)
{
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return qint64(used.tv_sec) * 1000000000 + used.tv_nsec;
}
}

class TestStreamLink : public QObject
{
    Q_OBJECT

private slots:
    void inSequencePacketsCarryAudio();
    void repeatGetsStoredReply();
    void elevenMissesJumpAhead();
    void threeTransmitMissesResynchronise();
    void transmitModeAnswersHeaderOnly();
    void audioDisabledStillConsumesRing();
    void ringFollowsModeChanges();
    void modeChangeEmptiesTheReplyHistory();
    void resetsReturnToSequenceZero();
    void transmitRequestIsAnsweredInPlace();
    void receiveAudioIsClipped();
    void malformedDatagramsAreDropped_data();
    void malformedDatagramsAreDropped();
    void shortSensorPacketsAreIgnored();
    void watchdog_data();
    void watchdog();
    void heldThreadsAreNoSilence_data();
    void heldThreadsAreNoSilence();
    void checksCountFromTheBind();
    void closeDuringButtonHandOver_data();
    void closeDuringButtonHandOver();
    void eachCloseCountsItsOwnOpen();
    void closeEndsTheBlockedRead_data();
    void closeEndsTheBlockedRead();
    void openSleepsWhileTheSocketThreadBinds_data();
    void openSleepsWhileTheSocketThreadBinds();
};

void TestStreamLink::inSequencePacketsCarryAudio()
{
    Link l;
    QVERIFY(l.open());
    const _STRHDR first = receivePacket(0, 1, 0, 70000);
    const QByteArray bare = l.device->exchange(bytesOf(first));
    QCOMPARE(bare.size(), 10);
    QByteArray expectedHeader = bytesOf(first).left(10);
    expectedHeader[4] = 0;
    expectedHeader[5] = 0;
    QCOMPARE(bare, expectedHeader);

    // The hub returns packet 0's IQ as audio; the next reply carries it.
    QTRY_COMPARE_WITH_TIMEOUT(l.stream->audioBytes(), 1200, 2000);
    const QByteArray full = l.rx(1);
    QCOMPARE(full.size(), 1210);
    QCOMPARE(lengthOf(full), quint16(1200));
    QCOMPARE(sequenceOf(full), quint16(1));
    const double step = 1.0 / 8388607.0;
    for (int i : {0, 1, 99, 199}) {
        QVERIFY(std::abs(sampleAt(full, i, 0) - (70000.0 + i) * 256 / 2147483392.0) <= step);
        QVERIFY(std::abs(sampleAt(full, i, 1) + (70000.0 + i) * 256 / 2147483392.0) <= step);
    }
    // Counted by the socket thread just after the reply left: the reply can arrive first.
    QTRY_COMPARE_WITH_TIMEOUT(l.stream->statistics().answered, quint64(2), 2000);
}

void TestStreamLink::repeatGetsStoredReply()
{
    Link l;
    QVERIFY(l.open());
    l.rx(0, 5);
    QTRY_COMPARE_WITH_TIMEOUT(l.stream->audioBytes(), 1200, 2000);
    const QByteArray reply1 = l.rx(1, 9);
    QCOMPARE(reply1.size(), 1210);
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 2, 2000);
    // The repeat is answered from the history, with different samples in it: the reply is
    // the stored one and nothing is processed again.
    QCOMPARE(l.rx(1, 123456), reply1);
    QTest::qWait(50);
    QCOMPARE(l.rxCalls(), 2);
    // Counted as a miss, not a jump.
    QCOMPARE(l.stream->statistics().misses, quint64(1));
    QCOMPARE(l.stream->statistics().jumps, quint64(0));
}

void TestStreamLink::elevenMissesJumpAhead()
{
    Link l;
    l.hub.rxAnswers = false;
    QVERIFY(l.open());
    l.rx(0);
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 1, 2000);
    for (quint16 s = 1000; s < 1011; ++s) {
        const QByteArray r = l.rx(s);
        QVERIFY2(r.size() == 10, qPrintable(QString("miss %1").arg(s)));
    }
    QCOMPARE(l.stream->statistics().misses, quint64(11));
    QCOMPARE(l.stream->statistics().jumps, quint64(1));
    // The eleventh miss (1010) moved the expected number to 1018.
    // Their entries never held a reply (only packet 0 was answered): each is still a receive
    // reply to its own packet, bare.
    for (quint16 s = 1011; s < 1018; ++s) {
        const QByteArray request = bytesOf(receivePacket(s));
        const QByteArray r = l.device->exchange(request);
        QCOMPARE(r.size(), 10);
        QCOMPARE(r.left(4).toHex(), request.left(4).toHex());
        QCOMPARE(r.mid(4, 2).toHex(), QByteArray("0000"));
        QCOMPARE(r.mid(6, 4).toHex(), request.mid(6, 4).toHex());
    }
    // Answered from the renumbered history: misses, and no second jump.
    QCOMPARE(l.stream->statistics().misses, quint64(18));
    QCOMPARE(l.stream->statistics().jumps, quint64(1));
    QTest::qWait(50);
    QCOMPARE(l.rxCalls(), 1);
    QCOMPARE(l.rx(1018).size(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 2, 2000);
    l.rx(1019);
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 3, 2000);
}

void TestStreamLink::threeTransmitMissesResynchronise()
{
    Link l;
    QVERIFY(l.open());
    for (quint16 s : {50, 51, 52})
        QCOMPARE(l.device->exchange(bytesOf(transmitPacket(s, 0, 1000))).size(), 10);
    QCOMPARE(l.txCalls(), 0);
    QCOMPARE(l.stream->statistics().misses, quint64(3));
    QCOMPARE(l.stream->statistics().jumps, quint64(1));
    const QByteArray r = l.device->exchange(bytesOf(transmitPacket(53, 0, 1000)));
    QCOMPARE(r.size(), 1210);
    QCOMPARE(l.txCalls(), 1);
    // A repeat of 53 comes from the history.
    QCOMPARE(l.device->exchange(bytesOf(transmitPacket(53, 0, 777))), r);
    QCOMPARE(l.txCalls(), 1);
    QCOMPARE(l.stream->statistics().misses, quint64(4));
    QCOMPARE(l.stream->statistics().jumps, quint64(1));
}

void TestStreamLink::transmitModeAnswersHeaderOnly()
{
    Link l;
    QVERIFY(l.open());
    l.stream->setTrxMode(true);
    for (quint16 s : {0, 1, 2}) {
        const QByteArray packet = bytesOf(receivePacket(s));
        QByteArray expected = packet.left(10);
        expected[4] = 0;
        expected[5] = 0;
        QCOMPARE(l.device->exchange(packet), expected);
    }
    QTest::qWait(50);
    QCOMPARE(l.rxCalls(), 0);
    // Nothing advanced: back in receive, number 0 is still the one expected.
    l.stream->setTrxMode(false);
    l.rx(0);
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 1, 2000);
}

void TestStreamLink::audioDisabledStillConsumesRing()
{
    Link l;
    l.hub.rxAnswers = false;
    QVERIFY(l.open());
    l.stream->setTrxMode(true);
    l.stream->setTrxMode(false);
    QCOMPARE(l.stream->audioBytes(), 2400);
    l.stream->setAudioDisabled(true);
    QCOMPARE(l.rx(0).size(), 10);
    QCOMPARE(l.stream->audioBytes(), 1200);
    QCOMPARE(l.rx(1).size(), 10);
    QCOMPARE(l.stream->audioBytes(), 0);
    // The history kept the audio-carrying reply; a repeat sends it as stored.
    QCOMPARE(l.rx(1).size(), 1210);
}

void TestStreamLink::ringFollowsModeChanges()
{
    Link l;
    l.hub.rxAnswers = false;
    QVERIFY(l.open());
    l.stream->setTrxMode(true);
    QCOMPARE(l.stream->audioBytes(), 0);
    l.stream->setTrxMode(false);
    QCOMPARE(l.stream->audioBytes(), 2400);
    l.stream->resetRxCnt();
    QCOMPARE(l.stream->audioBytes(), 0);

    l.stream->setTrxMode(true);
    l.stream->setTrxMode(false);
    QCOMPARE(l.stream->audioBytes(), 2400);
    QCOMPARE(l.device->exchange(bytesOf(transmitPacket(0, 0, 0))).size(), 1210);
    QCOMPARE(l.stream->audioBytes(), 0);
}

void TestStreamLink::modeChangeEmptiesTheReplyHistory()
{
    Link l;
    l.hub.rxAnswers = false;
    QVERIFY(l.open());
    l.stream->setTrxMode(true);
    l.stream->setTrxMode(false); // 2400 bytes of silence: two replies with audio
    QCOMPARE(l.rx(0).size(), 1210);
    QCOMPARE(l.rx(1).size(), 1210);
    QCOMPARE(l.rx(1).size(), 1210); // the repeat, from the history

    // After a transmission the replies stored before it are gone: a repeat of 1 gets the
    // bare header, and number 2 is still the one expected.
    l.stream->setTrxMode(true);
    l.stream->setTrxMode(false);
    const QByteArray repeat = l.rx(1);
    QCOMPARE(repeat.size(), 10);
    QCOMPARE(lengthOf(repeat), quint16(0));
    QCOMPARE(l.rx(2).size(), 1210);
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 3, 2000);
}

void TestStreamLink::resetsReturnToSequenceZero()
{
    Link l;
    QVERIFY(l.open());
    for (quint16 s : {0, 1, 2}) {
        l.rx(s);
        QCOMPARE(l.device->exchange(bytesOf(transmitPacket(s, 0, 1000))).size(), 1210);
    }
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 3, 2000);
    QCOMPARE(l.txCalls(), 3);

    l.stream->resetRxCnt();
    l.rx(0);
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 4, 2000);
    l.rx(1);
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 5, 2000);

    l.stream->resetTxCnt();
    const QByteArray r = l.device->exchange(bytesOf(transmitPacket(0, 0, 2000)));
    QCOMPARE(r.size(), 1210);
    QCOMPARE(l.txCalls(), 4);
    QCOMPARE(sequenceOf(r), quint16(0));
    QCOMPARE(l.device->exchange(bytesOf(transmitPacket(1, 0, 2000))).size(), 1210);
    QCOMPARE(l.txCalls(), 5);
}

void TestStreamLink::transmitRequestIsAnsweredInPlace()
{
    Link l;
    QVERIFY(l.open());
    const TxStreamIQ request = transmitPacket(0, 16383, 0x600000); // 0.75 full scale
    const QByteArray r = l.device->exchange(bytesOf(request));
    QCOMPARE(r.size(), 1210);
    QCOMPARE(r.left(10), bytesOf(request).left(10));
    // (3 * I, -Q): I clips to +1, Q becomes -0.75.
    for (int i : {0, 199}) {
        QCOMPARE(sampleAt(r, i, 0), 1.0);
        QVERIFY(std::abs(sampleAt(r, i, 1) + 0x600000 * 256.0 / 2147483392.0) < 1e-6);
    }
    const QVector<float> alc = l.hub.locked([&] { return l.hub.alc; });
    QCOMPARE(alc, QVector<float>{float(16383) * (100.0f / 32767.0f)});

    l.hub.txAnswers = false;
    QCOMPARE(l.device->exchange(bytesOf(transmitPacket(1, 0, 5))).size(), 10);
}

void TestStreamLink::receiveAudioIsClipped()
{
    Link l;
    QVERIFY(l.open());
    l.stream->setPreampCorrect(12.0); // about 4 times
    l.rx(0, 0x700000);
    QTRY_COMPARE_WITH_TIMEOUT(l.stream->audioBytes(), 1200, 2000);
    const QByteArray r = l.rx(1);
    QCOMPARE(r.size(), 1210);
    QCOMPARE(sampleAt(r, 0, 0), 1.0);
    // -1 encodes as 0x80000001, whose upper 24 bits are the most negative sample.
    QCOMPARE(sampleAt(r, 0, 1), -8388608.0 * 256 / 2147483392.0);
}

void TestStreamLink::malformedDatagramsAreDropped_data()
{
    QTest::addColumn<QByteArray>("datagram");
    const QByteArray rx = bytesOf(receivePacket(0));
    QByteArray badIndex = rx;
    badIndex[9] = 2;
    QByteArray noReceivers = rx;
    noReceivers[8] = 0;
    QTest::newRow("oversize receive") << rx + QByteArray(90, '\0');
    QTest::newRow("receive cut short") << rx.left(600);
    QTest::newRow("transmit cut short") << bytesOf(transmitPacket(0, 0, 1)).left(1209);
    QTest::newRow("under a header") << rx.left(9);
    QTest::newRow("receiver index 2") << badIndex;
    QTest::newRow("no receivers") << noReceivers;
}

void TestStreamLink::malformedDatagramsAreDropped()
{
    QFETCH(QByteArray, datagram);
    Link l;
    QVERIFY(l.open());
    l.device->send(datagram);
    QVERIFY(l.device->silentFor(150));
    QCOMPARE(l.rxCalls(), 0);
    // The channel goes on with the next good packet, number 0 still expected.
    QCOMPARE(l.rx(0).size(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(l.rxCalls(), 1, 2000);
    QVERIFY(l.stream->statistics().rejected >= 1);
}

void TestStreamLink::shortSensorPacketsAreIgnored()
{
    // sPower comes from the side worker's thread: counted there, read here. Declared before
    // the link, so that the channel's threads have ended before the counter goes.
    std::atomic<int> power{0};
    QObject counter;
    Link l;
    // Connected before the channel's threads start, which then call it.
    connect(l.stream.get(), &StreamZavrin2::sPower, &counter, [&power](double) { ++power; }, Qt::DirectConnection);
    QVERIFY(l.open());
    l.device->send(sidePacket(StreamPacketType::Sensors, 0, QByteArray(20, '\x11')));
    QTest::qWait(150);
    QCOMPARE(power.load(), 0);
    l.device->send(sidePacket(StreamPacketType::Sensors, 0, QByteArray(24, '\0')));
    QTRY_COMPARE_WITH_TIMEOUT(power.load(), 1, 2000);
}

void TestStreamLink::watchdog_data()
{
    QTest::addColumn<QString>("traffic");
    QTest::addColumn<int>("earliestMs");
    QTest::addColumn<int>("latestMs");
    // Times from open (never sends) or from the last answered packet.
    QTest::newRow("never sends") << "none" << 900 << 1500;
    QTest::newRow("stops sending") << "receive" << 450 << 1300;
    QTest::newRow("side packets only") << "side" << 900 << 1500;
    QTest::newRow("foreign sender only") << "foreign" << 900 << 1500;
}

void TestStreamLink::watchdog()
{
    QFETCH(QString, traffic);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);
    Link l;
    Transceiver foreign(l.device->port(), QHostAddress(QStringLiteral("127.0.0.3")));
    QVERIFY(foreign.ok());
    QSignalSpy closed(l.stream.get(), &StreamZavrin2::forceClose);
    QElapsedTimer since;
    since.start();
    QVERIFY(l.open());

    quint16 s = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 700) {
        if (traffic == "receive") {
            QVERIFY(!l.rx(s++).isEmpty());
            since.restart();
        } else if (traffic == "side") {
            l.device->send(sidePacket(StreamPacketType::Sensors, 0, QByteArray(24, '\0')));
            l.device->send(sidePacket(StreamPacketType::Buttons, 0, QByteArray(24, '\0')));
        } else if (traffic == "foreign") {
            QVERIFY(foreign.exchange(bytesOf(receivePacket(s++)), 20).isEmpty());
        }
        if (!closed.isEmpty())
            break;
        QTest::qWait(20);
    }
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 3000);
    const qint64 ms = since.elapsed();
    const QString said = QString("closed after %1 ms").arg(ms);
    // The watchdog's ticks begin with the open, after this clock: no load brings the close
    // sooner than two of them. After the last receive packet a loaded machine can: the ticks
    // keep their phase, so that one the thread ran late is followed by the next one sooner.
    if (traffic == "receive")
        ZV_TIMING_VERIFY(ms >= earliestMs, qPrintable(said));
    else
        QVERIFY2(ms >= earliestMs, qPrintable(said));
    ZV_TIMING_VERIFY(ms <= latestMs, qPrintable(said));
    QVERIFY(!l.stream->isOpen());
    QTest::qWait(600);
    QCOMPARE(closed.count(), 1);
    QVERIFY(l.device->exchange(bytesOf(receivePacket(s)), 100).isEmpty());
}

void TestStreamLink::heldThreadsAreNoSilence_data()
{
    QTest::addColumn<int>("periodUs");    // the transceiver's pace
    QTest::addColumn<int>("freeMs");      // the GUI thread handles its events until then
    QTest::addColumn<int>("guiHeldMs");   // then it is held this long
    QTest::addColumn<int>("releaseMs");   // the socket thread is held from the start until then
    QTest::addColumn<int>("silentFromMs");
    QTest::addColumn<int>("silentToMs");
    QTest::addColumn<bool>("overflows");  // the socket's buffer fills while the thread is held
    QTest::addColumn<bool>("closes");
    // The GUI thread's check after its hold comes before the socket thread is back: what came
    // meanwhile waits in the socket, and counts.
    QTest::newRow("both held, the late check first") << 20000 << 600 << 700 << 1500 << -1 << -1 << false << false;
    // Held past what the socket's buffer holds at this pace: the kernel drops what comes after,
    // and that came too.
    QTest::newRow("the socket thread held past its buffer") << 250 << 1100 << 0 << 1100 << -1 << -1 << true << false;
    // The rule stands: a check with nothing in it closes the stream, however late it is judged.
    QTest::newRow("silent 1000 ms while the socket thread is held")
        << 20000 << 1300 << 0 << 1300 << 250 << 1250 << false << true;
}

void TestStreamLink::heldThreadsAreNoSilence()
{
    QFETCH(int, periodUs);
    QFETCH(int, freeMs);
    QFETCH(int, guiHeldMs);
    QFETCH(int, releaseMs);
    QFETCH(int, silentFromMs);
    QFETCH(int, silentToMs);
    QFETCH(bool, overflows);
    QFETCH(bool, closes);
    Link l;
    QSignalSpy closed(l.stream.get(), &StreamZavrin2::forceClose);
    zvtest::MessageCapture log;
    QVERIFY(l.open());
    l.hub.holdTx.store(true);
    Streamer transceiver(l.device->port(), periodUs, silentFromMs, silentToMs, l.hub.holdTx, releaseMs);
    QVERIFY(transceiver.ok());
    QTest::qWait(freeMs);
    QThread::msleep(ulong(guiHeldMs));
    // The checks due meanwhile, before the socket thread is back.
    QCoreApplication::processEvents();
    QTest::qWait(std::max(0, releaseMs - freeMs - guiHeldMs) + 400);
    transceiver.stop();
    ZV_TIMING_VERIFY(transceiver.longestPauseMs() < 200,
        qPrintable(QString("the transceiver stand-in paused %1 ms").arg(transceiver.longestPauseMs())));
    QCOMPARE(closed.count(), closes ? 1 : 0);
    QCOMPARE(l.stream->isOpen(), !closes);
    const auto s = l.stream->statistics();
    if (overflows)
        QVERIFY2(qint64(s.received) < transceiver.sent(),
            qPrintable(QString("the socket's buffer took all %1 datagrams: no drop was judged").arg(s.received)));
    if (!closes) {
        QTRY_COMPARE_WITH_TIMEOUT(l.stream->statistics().answered, l.stream->statistics().received, 2000);
        return;
    }
    // The close's line names the check that found nothing and the last packet before it, not
    // one the socket thread read after the verdict.
    const QRegularExpression why("checkStream\\(\\) no receive or transmit packet reached the stream from (\\d+) to "
                                 "(\\d+) ms after the open .*; the last at (\\d+) ms: the transceiver fell silent");
    QStringList lines;
    for (const QString& m : log.messages())
        if (why.match(m).hasMatch())
            lines << m;
    QVERIFY2(lines.size() == 1, qPrintable(log.messages().join('\n')));
    const QRegularExpressionMatch m = why.match(lines[0]);
    const int from = m.captured(1).toInt();
    const int to = m.captured(2).toInt();
    const int last = m.captured(3).toInt();
    QVERIFY2(to - from == StreamZavrin2::kWatchdogMs && from >= silentFromMs && to <= silentToMs + StreamZavrin2::kWatchdogMs,
        qPrintable(lines[0]));
    QVERIFY2(last <= from && last >= silentFromMs - 100, qPrintable(lines[0]));
}

void TestStreamLink::checksCountFromTheBind()
{
    // A socket thread the machine starts late binds late: the transceiver, which streams once
    // open() returns, has its checks from then, not from the call.
    DspDouble hub;
    Transceiver device;
    QVERIFY(device.ok());
    GatedStream stream(&hub);
    QSignalSpy closed(&stream, &StreamZavrin2::forceClose);
    bool reached = false;
    std::thread holdsTheGate([&] {
        reached = stream.atGate.tryAcquire(1, 10000);
        // Past the first two checks from the call.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * StreamZavrin2::kWatchdogMs + 200));
        stream.gate.release();
    });
    const bool opened = stream.open(device.port(), Transceiver::deviceAddress());
    holdsTheGate.join();
    QVERIFY2(reached, "the socket thread never started");
    QVERIFY(opened);
    std::atomic<bool> hold{false};
    Streamer transceiver(device.port(), 20000, -1, -1, hold, 0);
    QVERIFY(transceiver.ok());
    QTest::qWait(3 * StreamZavrin2::kWatchdogMs);
    transceiver.stop();
    ZV_TIMING_VERIFY(transceiver.longestPauseMs() < 200,
        qPrintable(QString("the transceiver stand-in paused %1 ms").arg(transceiver.longestPauseMs())));
    QCOMPARE(closed.count(), 0);
    QVERIFY(stream.isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(stream.statistics().answered, quint64(transceiver.sent()), 2000);
}

void TestStreamLink::closeDuringButtonHandOver_data()
{
    addCloseRows();
}

void TestStreamLink::closeDuringButtonHandOver()
{
    // The button packet waits for this (the GUI) thread, which is busy closing the channel:
    // the close must not wait for the hand-over in turn.
    QFETCH(bool, byWatchdog);
    Link l;
    int delivered = 0;
    connect(l.stream.get(), &StreamZavrin2::buttons, this, [&](QByteArray b) {
        QCOMPARE(b.size(), 34);
        ++delivered;
    });
    QVERIFY(l.open());
    l.device->send(sidePacket(StreamPacketType::Buttons, 0, QByteArray(24, '\x01')));
    QThread::msleep(150); // the worker now waits for this thread, which does not serve it
    QElapsedTimer t;
    t.start();
    if (byWatchdog) {
        QSignalSpy closed(l.stream.get(), &StreamZavrin2::forceClose);
        QVERIFY2(heldUntilSilent(*l.stream), "the watchdog found nothing silent");
        t.restart();
        l.stream->checkStream();
        QCOMPARE(closed.count(), 1);
    } else {
        l.stream->close();
    }
    ZV_TIMING_VERIFY(t.elapsed() < 1000, qPrintable(QString("close took %1 ms").arg(t.elapsed())));
    QVERIFY(!l.stream->isOpen());
    QCoreApplication::processEvents();
    QVERIFY(delivered <= 1);

    // In normal running every packet is delivered, one after another.
    QVERIFY(l.open());
    for (int i = 0; i < 3; ++i)
        l.device->send(sidePacket(StreamPacketType::Buttons, quint16(i), QByteArray(24, '\x02')));
    QTRY_COMPARE_WITH_TIMEOUT(delivered >= 3, true, 2000);
}

void TestStreamLink::closeEndsTheBlockedRead_data()
{
    addCloseRows();
}

void TestStreamLink::closeEndsTheBlockedRead()
{
    // The socket thread's read waits up to 100 ms for a datagram. A close shuts the socket's
    // reading down, which ends that read at once: the close does not wait out the time-out.
    // The thread is caught at the start of a read: a datagram from another address was just
    // counted, after which it reads again.
    QFETCH(bool, byWatchdog);
    Link l;
    Transceiver foreign(l.device->port(), QHostAddress(QStringLiteral("127.0.0.3")));
    QVERIFY(foreign.ok());
    QVERIFY(l.open());
    if (byWatchdog)
        QVERIFY2(heldUntilSilent(*l.stream), "the watchdog found nothing silent");
    const quint64 before = l.stream->statistics().rejected;
    foreign.send(bytesOf(receivePacket(0)));
    QElapsedTimer wait;
    wait.start();
    while (l.stream->statistics().rejected == before && wait.elapsed() < 2000)
        QThread::usleep(200);
    QVERIFY2(l.stream->statistics().rejected > before, "the foreign datagram never reached the socket thread");
    QThread::msleep(10); // in its next read now, 90 ms before that read would time out

    QElapsedTimer t;
    t.start();
    if (byWatchdog)
        l.stream->checkStream();
    else
        l.stream->close();
    const qint64 ms = t.elapsed();
    QVERIFY(!l.stream->isOpen());
    ZV_TIMING_VERIFY(ms < 40, qPrintable(QString("the close took %1 ms").arg(ms)));
}

void TestStreamLink::openSleepsWhileTheSocketThreadBinds_data()
{
    QTest::addColumn<bool>("portTaken");
    QTest::newRow("the bind succeeds") << false;
    QTest::newRow("the port is taken") << true;
}

void TestStreamLink::openSleepsWhileTheSocketThreadBinds()
{
    // open() returns once the new socket thread has tried to bind, with what came of it. The
    // thread is held before it binds for as long as a starved one may be; the opener (the GUI
    // thread) sleeps meanwhile: its processor time, which no load on the machine adds to,
    // stays near nothing.
    constexpr auto kHeld = std::chrono::milliseconds(200);
    constexpr qint64 kMaxProcessorNs = 5000000;
    QFETCH(bool, portTaken);
    DspDouble hub;
    Transceiver device;
    QVERIFY(device.ok());
    // Held on every address and not shared: the channel's bind to it fails.
    QUdpSocket holder;
    if (portTaken)
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    const quint16 port = portTaken ? holder.localPort() : device.port();
    GatedStream stream(&hub);
    const pthread_t opener = pthread_self();
    bool reached = false;
    qint64 used = -1;
    std::thread holdsTheGate([&] {
        reached = stream.atGate.tryAcquire(1, 10000);
        const qint64 before = processorNs(opener);
        std::this_thread::sleep_for(kHeld);
        const qint64 after = processorNs(opener);
        if (before >= 0 && after >= 0)
            used = after - before;
        stream.gate.release();
    });
    const bool opened = stream.open(port, Transceiver::deviceAddress());
    holdsTheGate.join();
    QVERIFY2(reached, "the socket thread never started");
    QVERIFY2(used >= 0, "the opener's processor time could not be read");
    QVERIFY2(used < kMaxProcessorNs,
        qPrintable(QStringLiteral("the opener used %1 ms of processor time while the socket thread was held "
                                  "%2 ms before its bind")
                       .arg(double(used) / 1e6)
                       .arg(kHeld.count())));
    QCOMPARE(opened, !portTaken);
    QCOMPARE(stream.isOpen(), !portTaken);
    if (portTaken) {
        QVERIFY(stream.wait(2000));
    } else {
        QVERIFY2(!device.exchange(bytesOf(receivePacket(0))).isEmpty(), "the open channel did not answer");
    }
}

// One line per close, with what that open received and answered, not the totals since the
// channel was made: a rate change closes and opens the stream in the middle of a session.
void TestStreamLink::eachCloseCountsItsOwnOpen()
{
    Link l;
    zvtest::MessageCapture log;
    const int opens[] = {3, 2};
    quint64 answeredBefore = 0;
    quint64 rejectedBefore = 0;
    for (int packets : opens) {
        QVERIFY(l.open());
        for (int s = 0; s < packets; ++s)
            QVERIFY(!l.rx(quint16(s)).isEmpty());
        // A rejected datagram: one from another sender.
        Transceiver foreign(l.device->port(), QHostAddress(QStringLiteral("127.0.0.3")));
        QVERIFY(foreign.ok());
        foreign.send(bytesOf(receivePacket(0)));
        QTRY_COMPARE_WITH_TIMEOUT(l.stream->statistics().answered, answeredBefore + quint64(packets), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(l.stream->statistics().rejected, rejectedBefore + 1, 2000);
        answeredBefore += quint64(packets);
        ++rejectedBefore;
        log.clear();
        l.stream->close();
        const QString expected = QStringLiteral("void StreamZavrin2::shutDown() closed: %1 datagrams received, %1 "
                                                "answered, 0 refused by a full queue, 1 rejected")
                                     .arg(packets);
        QCOMPARE(log.count(QStringLiteral("closed:")), 1);
        QVERIFY2(log.containsIgnoringBlanks(expected), qPrintable(log.messages().join('\n')));
    }
}

QTEST_MAIN(TestStreamLink)
#include "test_stream_link.moc"
