// The stream channel's two worker threads on their own, with a stand-in owner: that each
// sleeps while it has no packet and sees a close at once, and where the side-channel worker
// sends each packet type.
#include <QtTest>

#include <atomic>
#include <chrono>

#include "Control/driver/Stream/StreamPacketType.h"
#include "Control/driver/Stream/StreamZavrin2Abstract.h"
#include "Control/driver/Stream/StreamZavrin2Queue.h"
#include "Control/driver/Stream/StreamZavrin2QueueSensors.h"
#include "support/MessageCapture.h"
#include "support/ThreadCounters.h"
#include "support/TimingCheck.h"

namespace {
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Records which handler ran last and when, and how often each ran.
class Owner : public StreamZavrin2Abstract
{
public:
    bool receiverProcess(_STRHDR*) override { return note(receives); }
    bool transmitterProcess(TxStreamIQ*) override { return note(transmits); }
    void bandScopeProcess(_STRHDR*) override { note(bandScopes); }
    void sensorsProcess(_STRHDR*) override { note(sensors); }
    void buttonsProcess(_STRHDR*) override { note(buttons); }

    std::atomic<std::int64_t> lastNs{0};
    std::atomic<int> receives{0}, transmits{0}, bandScopes{0}, sensors{0}, buttons{0};

    QList<int> counts() const
    {
        return {receives.load(), transmits.load(), bandScopes.load(), sensors.load(), buttons.load()};
    }

private:
    bool note(std::atomic<int>& counter)
    {
        ++counter;
        lastNs.store(nowNs());
        return true;
    }
};

_STRHDR packetOfType(quint16 type)
{
    _STRHDR p{};
    p.type = type;
    return p;
}
} // namespace

constexpr int kIdleMs = 300;

class TestStreamWorkers : public QObject
{
    Q_OBJECT

    // Lets the worker handle a packet, then leaves it idle for a while and closes it: how often
    // its thread woke while idle (it sleeps until a packet or the close comes) and how long the
    // close took. Empty when the worker took no packet.
    template <typename Worker>
    QString idleThenClose(quint16 type, const char* threadName, long long& wakeUps, double& closeMs)
    {
        Owner owner;
        Worker worker(&owner);
        _STRHDR packet = packetOfType(type);
        worker.open();
        worker.buffer()->push(&packet);
        QElapsedTimer t;
        t.start();
        while (owner.lastNs.load() == 0 && t.elapsed() < 2000)
            QThread::usleep(100);
        if (owner.lastNs.load() == 0)
            return QStringLiteral("the worker took no packet");
        const std::vector<zvtest::ThreadSample> before = zvtest::sampleThreads();
        QThread::msleep(kIdleMs);
        const std::vector<zvtest::ThreadSample> after = zvtest::sampleThreads();
        wakeUps = -1;
        for (const zvtest::ThreadUse& u : zvtest::threadUse(before, after))
            if (u.name == threadName)
                wakeUps = u.wakeUps;
        const std::int64_t from = nowNs();
        worker.close();
        closeMs = double(nowNs() - from) / 1e6;
        return wakeUps < 0 ? QStringLiteral("no thread named %1").arg(QLatin1String(threadName)) : QString();
    }

private slots:
    // An idle worker sleeps until a packet or the close wakes it (no read slices), and a close,
    // the watchdog's included, waits for it on the GUI thread, which must not stall: within
    // the 10 ms a read slice took plus the machine's scheduling.
    void idleWorkersSleepUntilClosed_data()
    {
        QTest::addColumn<bool>("side");
        QTest::addColumn<QString>("thread");
        QTest::newRow("receive worker") << false << QStringLiteral("StreamRxQueue");
        QTest::newRow("side-channel worker") << true << QStringLiteral("StreamSideQueue");
    }

    void idleWorkersSleepUntilClosed()
    {
        QFETCH(bool, side);
        QFETCH(QString, thread);
        const QByteArray name = thread.toLatin1();
        long long wakeUps = 0;
        double closeMs = 0.0;
        const QString failed = side
            ? idleThenClose<StreamZavrin2QueueSensors>(StreamPacketType::Sensors, name.constData(), wakeUps, closeMs)
            : idleThenClose<StreamZavrin2Queue>(StreamPacketType::ReceiverIQ, name.constData(), wakeUps, closeMs);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // A worker polling in 10 ms read slices wakes 30 times in the idle 300 ms.
        QVERIFY2(wakeUps <= 2, qPrintable(QStringLiteral("the idle worker woke %1 times in %2 ms").arg(wakeUps).arg(kIdleMs)));
        ZV_TIMING_VERIFY(closeMs < 10 + 25, qPrintable(QString::number(closeMs)));
    }

    void sideWorkerDispatchesByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("counts"); // receive, transmit, band scope, sensors, buttons
        QTest::newRow("band scope") << 0xFFFC << QList<int>{0, 0, 1, 0, 0};
        QTest::newRow("sensors") << 0x1F00 << QList<int>{0, 0, 0, 1, 0};
        QTest::newRow("buttons") << 0x1F01 << QList<int>{0, 0, 0, 0, 1};
        QTest::newRow("unknown") << 0x1234 << QList<int>{0, 0, 0, 0, 0};
    }

    void sideWorkerDispatchesByType()
    {
        QFETCH(int, type);
        QFETCH(QList<int>, counts);
        zvtest::MessageCapture messages;
        Owner owner;
        StreamZavrin2QueueSensors worker(&owner);
        _STRHDR packet = packetOfType(quint16(type));
        // A packet the worker surely handles after the one under test, to know it is done.
        _STRHDR marker = packetOfType(StreamPacketType::Sensors);
        worker.open();
        QVERIFY(worker.buffer()->push(&packet));
        QVERIFY(worker.buffer()->push(&marker));
        QTRY_VERIFY_WITH_TIMEOUT(owner.sensors.load() >= 1 + counts[3], 2000);
        worker.close();
        QList<int> got = owner.counts();
        got[3] -= 1;
        QCOMPARE(got, counts);
        const QString logged = QStringLiteral("virtual void StreamZavrin2QueueSensors::run() %1").arg(type);
        QCOMPARE(messages.containsIgnoringBlanks(logged), type == 0x1234);
    }
};

QTEST_GUILESS_MAIN(TestStreamWorkers)
#include "test_stream_workers.moc"
