// The keyer on the host's high-resolution timer, wired as the root wires it: key reports
// direct on the timer's worker thread, PTT queued to the GUI thread; after the detach no tick
// reaches it. Then the GUI thread opens and closes a port as fast as it can while a held
// contact is polled.
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "KeyerRig.h"
#include "host/fake/FakeDeviceManager.h"
#include "support/TimingCheck.h"

using namespace keyertest;

namespace
{

// Stands in for transmit/receive control on the GUI thread.
class PttReceiver : public QObject
{
public:
    void setPtt(unsigned int transmitter, bool state)
    {
        log << QStringLiteral("ptt(%1,%2)").arg(transmitter).arg(int(state));
        threads << QThread::currentThread();
    }
    QStringList log;
    QList<QThread*> threads;
};

// Detaches a tick when it goes, so that no tick reaches a keyer a failed check left behind.
struct Attached {
    Attached(HighResTimer* t, std::function<void()> f)
        : timer(t)
        , id(t->attach(std::move(f)))
    {
    }
    ~Attached() { detach(); }
    void detach()
    {
        if (id != HighResTimer::CallbackId::None)
            timer->deattach(id);
        id = HighResTimer::CallbackId::None;
    }
    HighResTimer* timer;
    HighResTimer::CallbackId id;
};

void spinFor(std::chrono::microseconds d)
{
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) { }
}

} // namespace

class TestCwKeyerTimer : public QObject
{
    Q_OBJECT

private slots:
    void wiredAsTheRootWiresIt()
    {
        fakehost::FakeDeviceManager manager;
        HighResTimer* timer = manager.timer;
        QVERIFY(timer != nullptr);
        auto rig = std::make_unique<KeyerRig>();
        CwKeyer* keyer = rig->keyer.get();
        rig->pttCombo(Second1)->setCurrentIndex(1);
        rig->keyCombo(Second1)->setCurrentIndex(1);
        PttReceiver trx;
        QObject::connect(keyer, &CwKeyer::ptt, &trx, &PttReceiver::setPtt);
        rig->box(Add1)->setChecked(true);
        rig->box(Second1)->setChecked(true);
        for (Port p : { Add1, Second1 })
            rig->port(p).setRecording(false);

        Attached tick(timer, [keyer] { keyer->update(); });
        QVERIFY(tick.id != HighResTimer::CallbackId::None);
        QTRY_VERIFY_WITH_TIMEOUT(rig->port(Add1).lineReads() > 4, 2000);

        // Timed where the report arrives: the wait below only looks every few milliseconds.
        QElapsedTimer clock;
        std::atomic<qint64> arrivedNs { -1 };
        QObject stamp;
        QObject::connect(
            keyer, qOverload<unsigned int, bool, bool>(&CwKeyer::keyer), &stamp,
            [&](unsigned int, bool, bool) { arrivedNs.store(clock.nsecsElapsed()); }, Qt::DirectConnection);
        clock.start();
        rig->port(Add1).setDsr(true);
        QTRY_VERIFY_WITH_TIMEOUT(arrivedNs.load() >= 0, 2000);
        QObject::disconnect(keyer, nullptr, &stamp, nullptr);
        const double paddleMs = arrivedNs.load() / 1e6;
        QCOMPARE(rig->recorder.log(), QStringList { "keyer(0,1,0)" });
        QThread* worker = rig->recorder.threads().value(0);
        QVERIFY(worker != nullptr);
        QVERIFY(worker != QThread::currentThread());
        rig->recorder.take();

        rig->port(Second1).setDsr(true);
        QTRY_COMPARE_WITH_TIMEOUT(trx.log, QStringList { "ptt(0,1)" }, 2000);
        QCOMPARE(trx.threads, QList<QThread*> { QThread::currentThread() });
        // The recorder takes every report directly, PTT too: all on the worker.
        QTRY_COMPARE_WITH_TIMEOUT(rig->recorder.log(), (QStringList { "ptt(0,1)", "keyer(0,1)" }), 2000);
        QCOMPARE(rig->recorder.threads(), (QList<QThread*> { worker, worker }));
        rig->recorder.take();

        tick.detach();
        const long readsAtDetach = rig->port(Add1).lineReads() + rig->port(Second1).lineReads();
        rig->port(Add1).setDsr(false);
        rig->port(Second1).setDsr(false);
        QTest::qWait(30);
        QCOMPARE(rig->port(Add1).lineReads() + rig->port(Second1).lineReads(), readsAtDetach);
        QCOMPARE(rig->recorder.take(), QStringList());
        QCOMPARE(trx.log, QStringList { "ptt(0,1)" });
        rig.reset();

        // Real time: a change reaches its receiver within a few 1 ms ticks, and never before it
        // was made (the clock started before the change).
        const QString reported = QStringLiteral("paddle report after %1 ms").arg(paddleMs);
        QVERIFY2(paddleMs >= 0, qPrintable(reported));
        ZV_TIMING_VERIFY(paddleMs <= 50, qPrintable(reported));
    }

    // Check, re-open, uncheck, a thousand times, while the timer polls a held contact: the
    // reports alternate press and release, end released, and none comes for a closed port.
    void openCloseUnderPolling()
    {
        fakehost::FakeDeviceManager manager;
        KeyerRig rig;
        CwKeyer* keyer = rig.keyer.get();
        zvtest::ScriptedSerialPort& port = rig.port(Add1);
        port.setRecording(false);
        port.setDsr(true); // dash held throughout

        std::atomic<int> presses { 0 };
        std::atomic<int> releases { 0 };
        std::atomic<int> outOfTurn { 0 };
        std::atomic<int> whileClosed { 0 };
        std::atomic<bool> pressed { false };
        QObject receiver;
        QObject::connect(
            keyer, qOverload<unsigned int, bool, bool>(&CwKeyer::keyer), &receiver,
            [&](unsigned int, bool dash, bool) {
                if (!port.isOpen())
                    whileClosed.fetch_add(1);
                if (pressed.exchange(dash) == dash)
                    outOfTurn.fetch_add(1);
                (dash ? presses : releases).fetch_add(1);
            },
            Qt::DirectConnection);
        QObject::disconnect(keyer, nullptr, &rig.recorder, nullptr);

        Attached tick(manager.timer, [keyer] { keyer->update(); });
        std::minstd_rand pause(40);
        std::uniform_int_distribution<int> us(0, 1200);
        QCheckBox* box = rig.box(Add1);
        for (int i = 0; i < 1000; ++i) {
            box->setChecked(true);
            spinFor(std::chrono::microseconds(us(pause)));
            rig.invoke("setEnableAdd", true);
            spinFor(std::chrono::microseconds(us(pause)));
            box->setChecked(false);
            spinFor(std::chrono::microseconds(us(pause) / 4));
        }
        tick.detach();

        QCOMPARE(whileClosed.load(), 0);
        QCOMPARE(outOfTurn.load(), 0);
        QCOMPARE(presses.load(), releases.load());
        QVERIFY(!pressed.load());
        // The ticks met the open port often enough for the check to mean something.
        ZV_TIMING_VERIFY(presses.load() >= 200, qPrintable(QString::number(presses.load())));
    }
};

QTEST_MAIN(TestCwKeyerTimer)
#include "test_cw_keyer_timer.moc"
