// The poll runs on the host's timer thread at every tick: over four open ports it allocates
// nothing, whether the lines stay or change, with receivers connected directly.
#include <QtTest>

#include <atomic>

#include "KeyerRig.h"
#include "support/AllocationCounter.h"

using namespace keyertest;

// Runs a rig of four ports through its ticks while a counter watches the heap, and expects the
// count to stay at zero. All wiring, combo choices and port opening come before the first counter
// exists, because those steps may allocate and only the ticks are under test. A first pass leaves
// the lines alone and must yield no reports; a second moves them before each tick and must yield
// plenty.
class TestCwKeyerNoAlloc : public QObject
{
    Q_OBJECT

private slots:
    void pollAllocatesNothing()
    {
        KeyerRig rig;
        for (Port p : { Second1, Second2 }) {
            rig.pttCombo(p)->setCurrentIndex(2);
            rig.keyCombo(p)->setCurrentIndex(1);
        }
        // Receivers that take the reports on the timer thread, as the root connects them.
        std::atomic<int> paddle { 0 };
        std::atomic<int> keys { 0 };
        std::atomic<int> ptts { 0 };
        QObject receiver;
        const auto direct = Qt::DirectConnection;
        CwKeyer* k = rig.keyer.get();
        auto onPaddle = [&paddle](unsigned int, bool, bool) { paddle.fetch_add(1); };
        auto onKey = [&keys](unsigned int, bool) { keys.fetch_add(1); };
        auto onPtt = [&ptts](unsigned int, bool) { ptts.fetch_add(1); };
        // The signal name is shared by the three-argument paddle report and the two-argument key
        // report, so qOverload has to pick one.
        QObject::connect(
            k, qOverload<unsigned int, bool, bool>(&CwKeyer::keyer), &receiver, onPaddle, direct);
        QObject::connect(
            k, qOverload<unsigned int, bool, bool>(&CwKeyer::keyer2), &receiver, onPaddle, direct);
        QObject::connect(k, qOverload<unsigned int, bool>(&CwKeyer::keyer), &receiver, onKey, direct);
        QObject::connect(k, qOverload<unsigned int, bool>(&CwKeyer::keyer2), &receiver, onKey, direct);
        QObject::connect(k, &CwKeyer::ptt, &receiver, onPtt, direct);
        QObject::connect(k, &CwKeyer::ptt2, &receiver, onPtt, direct);
        // The recorder would allocate: leave it out.
        QObject::disconnect(k, nullptr, &rig.recorder, nullptr);

        const Port ports[] = { Add1, Second1, Add2, Second2 };
        for (Port p : ports) {
            rig.box(p)->setChecked(true);
            rig.port(p).setRecording(false);
        }

        long unchanged = 0;
        {
            zvtest::AllocationCounter counter;
            for (int i = 0; i < 100; ++i)
                rig.tick();
            unchanged = counter.count();
        }
        QCOMPARE(unchanged, 0L);
        QCOMPARE(paddle + keys + ptts, 0);

        long changing = 0;
        for (int i = 0; i < 50; ++i) {
            // CTS flips on each pass and DSR is high on every third, so six passes cover all four
            // line combinations.
            const bool cts = i % 2 == 0;
            const bool dsr = i % 3 == 0;
            for (Port p : ports)
                rig.setLines(p, cts, dsr);
            // Made after the lines are set, so that only the tick is counted.
            zvtest::AllocationCounter counter;
            rig.tick();
            changing += counter.count();
        }
        QCOMPARE(changing, 0L);
        // Without these floors, a poll that reported nothing would pass as allocation-free.
        QVERIFY(paddle > 50);
        QVERIFY(keys > 10);
        QVERIFY(ptts > 10);
    }
};

QTEST_MAIN(TestCwKeyerNoAlloc)
#include "test_cw_keyer_noalloc.moc"
