// The stream channel's two worker threads on their own, with a stand-in owner: how long
// each waits for its next packet (so how soon it sees a close), and where the side-channel
// worker sends each packet type.
#include <QtTest>

#include <atomic>
#include <chrono>

#include "Control/driver/Stream/StreamPacketType.h"
#include "Control/driver/Stream/StreamZavrin2Abstract.h"
#include "Control/driver/Stream/StreamZavrin2Queue.h"
#include "Control/driver/Stream/StreamZavrin2QueueSensors.h"
#include "support/MessageCapture.h"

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

class TestStreamWorkers : public QObject
{
    Q_OBJECT

    // Closes the worker right after it handled a packet: the worker is then in a fresh read
    // and sees the close when that read times out.
    template <typename Worker>
    double closeAfterAPacket(quint16 type)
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
            return -1;
        QThread::msleep(2);
        worker.close();
        return double(nowNs() - owner.lastNs.load()) / 1e6;
    }

private slots:
    // Both workers wait 10 ms for a packet: a close, the watchdog's included, waits for them on
    // the GUI thread, which must not stall for 50 ms.
    void readTimeouts_data()
    {
        QTest::addColumn<bool>("side");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("receive worker") << false << 10;
        QTest::newRow("side-channel worker") << true << 10;
    }

    void readTimeouts()
    {
        QFETCH(bool, side);
        QFETCH(int, timeoutMs);
        const double took = side ? closeAfterAPacket<StreamZavrin2QueueSensors>(StreamPacketType::Sensors)
                                 : closeAfterAPacket<StreamZavrin2Queue>(StreamPacketType::ReceiverIQ);
        QVERIFY2(took >= 0, "the worker took no packet");
        // Never before the time-out; late only by the scheduling of this machine.
        QVERIFY2(took >= timeoutMs && took < timeoutMs + 25, qPrintable(QString::number(took)));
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
