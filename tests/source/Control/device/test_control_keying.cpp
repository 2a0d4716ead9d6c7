// The key from the serial keyer's thread while the GUI thread sends, opens and closes the
// command channel: every datagram reaches the transceiver whole, the keys in the order they
// were keyed, and nothing reaches it while the channel is closed.
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "ControlWire.h"
#include "support/MessageCapture.h"
#include "support/TimingCheck.h"

using namespace controltest;

namespace
{
// The keyer's calls in turn, each with the word it puts on the wire: every word differs, so
// a key out of turn shows.
struct KeyCall {
    int kind; // 0: setKeyer(state), 1: setKeyer(dash, dot)
    bool a;
    bool b;
    quint32 word;
};
constexpr KeyCall kKeyCalls[] = {
    { 1, true, false, 1u },
    { 1, false, true, 2u },
    { 1, true, true, 3u },
    { 0, true, false, 8u },
    { 0, false, false, 0u },
};
constexpr int kKeyTurn = int(sizeof kKeyCalls / sizeof kKeyCalls[0]);

int turnOf(quint32 word)
{
    for (int k = 0; k < kKeyTurn; ++k)
        if (kKeyCalls[k].word == word)
            return k;
    return -1;
}

// The drive byte the transceiver gets for a percent.
quint32 driveByte(int percent)
{
    return quint32(std::trunc(percent / 100.0 * 255.0));
}

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

class TestControlKeying : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keyingBesideTheGuiThread();

private:
    std::unique_ptr<zvsim::SimControl> m_sim;
};

void TestControlKeying::initTestCase()
{
    QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner");
}

void TestControlKeying::init()
{
    m_sim = freshSimulator();
    QVERIFY2(m_sim, "the simulator did not take the fresh state");
}

void TestControlKeying::keyingBesideTheGuiThread()
{
    constexpr int kCycles = 8;
    constexpr int kDrivesPerCycle = 15;
    ControlRig rig;
    zvtest::MessageCapture quiet; // the keys refused while the channel opens or closes

    // The channel's own resends (from its thread) may repeat a datagram out of turn.
    QMutex resentLock;
    QSet<QByteArray> resent;
    // When each datagram went to the channel's socket, taken on the sending thread just before
    // the write. One that comes with the channel already shut is dropped there and counts not.
    std::vector<std::int64_t> sentNs;
    sentNs.reserve(100000);
    QThread* const gui = QThread::currentThread();
    std::atomic<QThread*> keyer { nullptr };
    UdpCmd2& cmd = A::cmd(rig.c());
    const QMetaObject::Connection spy = connect(
        &cmd, &UdpCmd2::sendDataramm, &cmd,
        [&](const QByteArray& d, const QHostAddress&, quint16) {
            const std::int64_t now = nowNs();
            const QThread* t = QThread::currentThread();
            QMutexLocker lock(&resentLock);
            if (cmd.isOpen())
                sentNs.push_back(now);
            if (t != gui && t != keyer.load())
                resent.insert(d);
        },
        Qt::DirectConnection);

    // Each key the keyer made, and whether the channel was open all through the call, or
    // closed all through it: the first must reach the transceiver, the second never can. Told
    // by the channel's own state, not by when the transceiver happened to read the datagram.
    struct Keyed {
        quint32 word;
        bool open;
        bool closed;
    };
    constexpr int kMostKeys = 20000;
    // Device control open and its channel too: a key made then is sent, otherwise refused.
    const auto sending = [&rig, &cmd] { return rig.c().isOpened() && cmd.isOpen(); };
    std::vector<Keyed> made;
    made.reserve(kMostKeys);
    std::atomic<bool> stop { false };
    std::atomic<int> keyed { 0 };
    // Counts the opens and closes begun: the keyer's look at the state before and after a key
    // holds only when none began between.
    std::atomic<int> turns { 0 };
    std::thread keying([&] {
        keyer.store(QThread::currentThread());
        for (int n = 0; !stop.load() && n < kMostKeys; ++n) {
            const KeyCall& k = kKeyCalls[n % kKeyTurn];
            CwControlAbstract& keyInput = rig.c();
            const int turn = turns.load();
            const bool openBefore = sending();
            if (k.kind == 0)
                keyInput.setKeyer(k.a);
            else
                keyInput.setKeyer(k.a, k.b);
            const bool openAfter = sending();
            // Two looks at the state say nothing of a close and a reopen between them (a
            // keyer held 60 ms on a loaded machine): no open or close may have begun since.
            const bool still = turns.load() == turn;
            made.push_back({ k.word, still && openBefore && openAfter, still && !openBefore && !openAfter });
            keyed.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
    });

    std::vector<quint32> drives;
    // From the return of each close to the call of the next open: the channel is closed
    // all through, whatever the transceiver reads meanwhile of what was sent before.
    std::vector<std::pair<std::int64_t, std::int64_t>> closed;
    std::int64_t closedSince = nowNs();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        closed.emplace_back(closedSince, nowNs());
        turns.fetch_add(1);
        rig.c().Open(true);
        QVERIFY(rig.c().isOpened());
        for (int k = 0; k < kDrivesPerCycle; ++k) {
            const int percent = int(drives.size() % 101);
            rig.c().setDrive(percent, true);
            drives.push_back(driveByte(percent));
            QTest::qWait(3);
        }
        // The last command before each close.
        rig.c().setMicId(1, true);
        turns.fetch_add(1);
        rig.c().Open(false);
        closedSince = nowNs();
        QTest::qWait(60);
    }
    stop.store(true);
    keying.join();
    disconnect(spy);
    closed.emplace_back(closedSince, nowNs());
    QVERIFY(keyed.load() > 100);
    // A starved simulator reads its socket late: every datagram that left has to be in its log
    // before the log can say what never arrived.
    const auto arrived = [this] {
        std::size_t n = 0;
        for (const zvsim::Record& r : m_sim->records())
            n += r.direction == zvsim::Record::Direction::In && r.localPort == kPort ? 1 : 0;
        return n;
    };
    const std::size_t left = sentNs.size();
    // Keys that never arrive are the analysis's to name, one by one: the wait's own verdict adds nothing.
    static_cast<void>(QTest::qWaitFor([&] { return arrived() >= left; }, 10000));

    QStringList faults;
    for (const std::int64_t sent : sentNs)
        for (const auto& [from, to] : closed)
            if (sent > from && sent < to)
                faults << QStringLiteral("a datagram sent %1 us into a close").arg((sent - from) / 1000);
    std::vector<quint32> drivesSeen;
    int keys = 0;
    int keysBetweenDrives = 0;
    // Where in `made` the keys still to arrive begin, by each reading of those arrived.
    std::set<std::size_t> readings { 0 };
    const auto firstOpen = [&made](std::size_t from) {
        while (from < made.size() && !made[from].open)
            ++from;
        return from;
    };
    bool keySinceDrive = false;
    for (const zvsim::Record& r : m_sim->records()) {
        if (r.direction != zvsim::Record::Direction::In || r.localPort != kPort)
            continue;
        const QByteArray d(reinterpret_cast<const char*>(r.bytes.data()), int(r.bytes.size()));
        if (d.size() != 22 || le16(d, 0) != 0xFF32 || le16(d, 4) != 4) {
            faults << QStringLiteral("broken datagram %1").arg(QString::fromLatin1(d.toHex()));
            continue;
        }
        const quint16 code = le16(d, 2);
        const quint32 w = le32(d, 18);
        QMutexLocker lock(&resentLock);
        const bool mayRepeat = resent.contains(d);
        lock.unlock();
        if (code == 0x23) {
            if (turnOf(w) < 0) {
                faults << QStringLiteral("key word %1").arg(w);
            } else {
                // Each reading of the arrivals so far in which this key is the next made with
                // its word: none may pass over a key made while open, any may pass over one
                // whose call straddled an open or a close (sent or refused, both are sound).
                // Keys repeat their words, so the earliest match alone can pin a straddling
                // key's word on the open key after it and report that one lost.
                std::set<std::size_t> next;
                for (const std::size_t from : readings) {
                    for (std::size_t i = from; i < made.size(); ++i) {
                        if (made[i].word == w && !made[i].closed)
                            next.insert(i + 1);
                        if (made[i].open)
                            break;
                    }
                }
                // The channel's resend of a key that arrived before changes no reading.
                if (mayRepeat)
                    next.insert(readings.begin(), readings.end());
                if (next.empty()) {
                    const std::size_t waited = firstOpen(*readings.rbegin());
                    faults << QStringLiteral("key %1 arrived, but key %2 (the %3th) made while open before it never did")
                                  .arg(w)
                                  .arg(waited < made.size() ? made[waited].word : 0u)
                                  .arg(waited);
                    // Read on from the next key with its word, so that one lost key is one fault.
                    std::size_t i = *readings.rbegin();
                    while (i < made.size() && (made[i].word != w || made[i].closed))
                        ++i;
                    if (i < made.size())
                        readings = { i + 1 };
                    continue;
                }
                readings = std::move(next);
            }
            keySinceDrive = true;
            ++keys;
        } else if (code == 0x17) {
            if (!(mayRepeat && !drivesSeen.empty() && drivesSeen.back() == w))
                drivesSeen.push_back(w);
            keysBetweenDrives += keySinceDrive ? 1 : 0;
            keySinceDrive = false;
        } else if (code == 0x21 && w == 1) {
            keySinceDrive = false;
        } else {
            faults << QStringLiteral("unexpected code %1").arg(code, 0, 16);
        }
    }
    // A key made while open after the last that arrived, in every reading, never arrived.
    const std::size_t lost = firstOpen(*readings.rbegin());
    if (lost < made.size())
        faults << QStringLiteral("key %1 (the %2th) made while open never arrived").arg(made[lost].word).arg(lost);
    QVERIFY2(faults.isEmpty(),
        qPrintable(QStringLiteral("%1 faults, %2 keys, %3 failed writes:\n")
                       .arg(faults.size())
                       .arg(keys)
                       .arg(quiet.count(QStringLiteral("sendto")))
            + faults.mid(0, 10).join(QLatin1Char('\n'))));
    QCOMPARE(drivesSeen, drives);
    // Both threads did send side by side.
    ZV_TIMING_VERIFY(keys > 50, qPrintable(QString::number(keys)));
    ZV_TIMING_VERIFY(keysBetweenDrives > kCycles, qPrintable(QString::number(keysBetweenDrives)));
}

QTEST_MAIN(TestControlKeying)
#include "test_control_keying.moc"
