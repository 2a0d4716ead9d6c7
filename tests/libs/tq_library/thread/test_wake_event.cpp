// The wake-up a sleeping worker relies on: never lost, whichever side comes first, and a
// sleeper that is not posted stays asleep until its time-out.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "thread/WakeEvent.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class TestWakeEvent : public QObject
{
    Q_OBJECT
private slots:
    void aPostBeforeTheWaitIsKeptOnce()
    {
        WakeEvent e;
        e.post();
        e.post(); // merges with the first
        const auto t0 = Clock::now();
        QVERIFY(e.wait(milliseconds(2000)));
        QVERIFY2(Clock::now() - t0 < milliseconds(500), "a waiting post must end the wait at once");
        // Taken: the next wait sleeps its whole time-out.
        const auto t1 = Clock::now();
        QVERIFY(!e.wait(milliseconds(50)));
        QVERIFY2(Clock::now() - t1 >= milliseconds(50), "a wait without a post ended early");
    }

    void aPostWakesASleeper()
    {
        WakeEvent e;
        std::atomic<bool> woke{false};
        std::thread sleeper([&] { woke.store(e.wait(milliseconds(5000))); });
        std::this_thread::sleep_for(milliseconds(100));
        QVERIFY2(!woke.load(), "the sleeper woke with nothing posted");
        const auto t0 = Clock::now();
        e.post();
        sleeper.join();
        QVERIFY(woke.load());
        QVERIFY2(Clock::now() - t0 < milliseconds(2000), "the post did not wake the sleeper");
    }

    // A producer that posts after each item and a consumer that looks after each wake-up: no
    // item is ever left unseen while the consumer sleeps, however the two interleave.
    void noPostIsLostUnderRaces()
    {
        WakeEvent e;
        constexpr int kItems = 100000;
        std::atomic<int> produced{0};
        std::atomic<bool> stalled{false};
        std::thread consumer([&] {
            int seen = 0;
            while (seen < kItems) {
                const int now = produced.load();
                if (now > seen) {
                    seen = now;
                    continue;
                }
                // A lost post would leave items unseen until this time-out.
                if (!e.wait(milliseconds(2000)) && produced.load() > seen) {
                    stalled.store(true);
                    return;
                }
            }
        });
        for (int i = 0; i < kItems; ++i) {
            produced.fetch_add(1);
            e.post();
            if (i % 1000 == 0)
                std::this_thread::yield();
        }
        consumer.join();
        QVERIFY2(!stalled.load(), "a post was lost: the consumer slept with items waiting");
    }
};

QTEST_GUILESS_MAIN(TestWakeEvent)
#include "test_wake_event.moc"
