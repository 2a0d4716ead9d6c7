// The wake-up a sleeping worker relies on: never lost, whichever side comes first, and a
// sleeper that is not posted stays asleep until its time-out, which signals do not stretch.
#include <QtTest>

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "support/TimeFactor.h"
#include "support/TimingCheck.h"
#include "thread/WakeEvent.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

std::atomic<int> g_signals{0};
void countSignal(int)
{
    g_signals.fetch_add(1, std::memory_order_relaxed);
}

// Whether the thread is asleep in the kernel ('S'), as /proc tells it.
bool asleep(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Whether the thread sleeps in the kernel in a futex wait on a word inside the object at
// object: asleep ('S'), its system call the futex (202), its first argument that word's address.
template <typename T> bool sleepsOn(pid_t tid, const T* object)
{
    if (!asleep(tid))
        return false;
    std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string word;
    call >> number >> word;
    const auto address = std::uintptr_t(std::stoull(word.empty() ? "0" : word, nullptr, 16));
    const auto begin = reinterpret_cast<std::uintptr_t>(object);
    return number == SYS_futex && address >= begin && address < begin + sizeof(T) && asleep(tid);
}

// Wakes whatever sleeps in a futex wait on a word of the object, past the object's own posts.
template <typename T> void wakeSleepersOn(T* object)
{
    for (std::size_t at = 0; at + sizeof(int) <= sizeof(T); at += sizeof(int))
        ::syscall(SYS_futex, reinterpret_cast<char*>(object) + at, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

// A poster thread that a waiter, held at a window of its wait, drives from the hook: the
// waiter asks it for a post and waits until it has posted. The two speak through relaxed
// flags only, so that the race checker sees no order between them but what the wake event
// gives.
struct Poster
{
    enum Step { Idle, PostFirst, FirstPosted, PostSecond, SecondPosted };

    WakeEvent& event;
    int payload = 0; // written before the second post, read by the waiter after its wait
    std::atomic<int> step{Idle};
    std::atomic<pid_t> sleeper{0}; // the first post waits until this thread sleeps
    std::atomic<bool> quit{false};
    std::thread thread;

    explicit Poster(WakeEvent& e) : event(e), thread([this] { run(); }) { }
    ~Poster()
    {
        quit.store(true, std::memory_order_relaxed);
        thread.join();
    }

    void run()
    {
        while (!quit.load(std::memory_order_relaxed)) {
            const int s = step.load(std::memory_order_relaxed);
            if (s == PostFirst) {
                const pid_t tid = sleeper.load(std::memory_order_relaxed);
                while (tid != 0 && !asleep(tid))
                    std::this_thread::yield();
                event.post();
                step.store(FirstPosted, std::memory_order_relaxed);
            } else if (s == PostSecond) {
                payload = 2;
                event.post();
                step.store(SecondPosted, std::memory_order_relaxed);
            } else {
                std::this_thread::yield();
            }
        }
    }

    void request(Step s) { step.store(s, std::memory_order_relaxed); }
    void await(Step s)
    {
        while (step.load(std::memory_order_relaxed) != s)
            std::this_thread::yield();
    }
};

struct Held
{
    Poster* poster = nullptr;
    bool sleeperFirst = false; // the first post wakes a sleeper, or comes before it sleeps
    QString windows;           // the windows the waiter passed, in order
};

void holdAtWindow(void* context, WakeEvent::Window where)
{
    auto* held = static_cast<Held*>(context);
    Poster& poster = *held->poster;
    if (where == WakeEvent::Window::BeforeSleep) {
        held->windows += "sleep ";
        if (held->sleeperFirst) {
            // Posted once this thread sleeps in the kernel, after the hook has returned.
            poster.sleeper.store(pid_t(::syscall(SYS_gettid)), std::memory_order_relaxed);
            poster.request(Poster::PostFirst);
        } else {
            poster.request(Poster::PostFirst);
            poster.await(Poster::FirstPosted);
        }
        return;
    }
    held->windows += "take ";
    poster.await(Poster::FirstPosted);
    poster.request(Poster::PostSecond);
    poster.await(Poster::SecondPosted);
}

} // namespace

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

    // A second post that comes while the waiter holds the first one seen but not yet taken:
    // the waiter takes both, and with them what the second poster wrote. A waiter that
    // cleared the state with a plain store would take the second post without ordering its
    // write before what the waiter reads next; the race checker, which follows that order,
    // reports the read of the payload then. Each window is driven in turn by a test hook.
    void aPostInTheWindowIsTakenWithItsWrites_data()
    {
        QTest::addColumn<bool>("sleeperFirst");
        QTest::newRow("the first post comes as the waiter goes to sleep") << false;
        QTest::newRow("the first post wakes the sleeper") << true;
    }
    void aPostInTheWindowIsTakenWithItsWrites()
    {
        QFETCH(bool, sleeperFirst);
        WakeEvent e;
        Poster poster(e);
        Held held;
        held.poster = &poster;
        held.sleeperFirst = sleeperFirst;
        e.setTestHook(&holdAtWindow, &held);
        QVERIFY(e.wait(milliseconds(10000)));
        const int seen = poster.payload;
        e.setTestHook(nullptr, nullptr);

        QCOMPARE(held.windows, QStringLiteral("sleep take "));
        QCOMPARE(seen, 2);
        // Both posts came before the waiter took them: nothing is left for the next wait.
        QVERIFY(!e.wait(milliseconds(20)));
    }

    // A producer that posts two items at a time and then waits until the consumer has seen
    // both. The consumer's wait has no time-out: a post it lost leaves it asleep in the kernel
    // on the wake event's word with the items waiting, instead of being hidden by the next
    // post. Once both posts have returned, a consumer found so is a lost post whatever the
    // machine's load (a woken sleeper is runnable before the post returns, and a wait that
    // finds the post never sleeps); a consumer that is merely slow is not asleep there, and
    // only a bound on how long it may take says so.
    void noPostIsLostUnderRaces()
    {
        WakeEvent e;
        constexpr int kRounds = 20000;
        const auto bound = milliseconds(zvtest::scaledMs(2000));
        std::atomic<int> produced{0};
        std::atomic<int> seen{0};
        std::atomic<bool> done{false};
        std::atomic<pid_t> consumerTid { 0 };
        std::thread consumer([&] {
            consumerTid.store(pid_t(::syscall(SYS_gettid)));
            int s = 0;
            while (!done.load()) {
                const int now = produced.load();
                if (now != s) {
                    s = now;
                    seen.store(s);
                    continue;
                }
                e.wait();
            }
        });
        while (consumerTid.load() == 0)
            std::this_thread::yield();
        const pid_t tid = consumerTid.load();
        int lostAt = -1;
        int slowAt = -1;
        for (int round = 0; round < kRounds && lostAt < 0 && slowAt < 0; ++round) {
            produced.fetch_add(1);
            e.post();
            produced.fetch_add(1);
            e.post();
            const int wanted = 2 * (round + 1);
            const auto t0 = Clock::now();
            for (int spins = 0; seen.load() != wanted; ++spins) {
                // Looked at now and then, once the consumer has had a moment to take them.
                if (spins % 64 == 63 && seen.load() != wanted && sleepsOn(tid, &e) && seen.load() != wanted) {
                    lostAt = round;
                    break;
                }
                if (Clock::now() - t0 > bound) {
                    slowAt = round;
                    break;
                }
                std::this_thread::yield();
            }
        }
        // A consumer that lost a post sleeps on: the test wakes it past the wake event.
        if (lostAt >= 0)
            wakeSleepersOn(&e);
        done.store(true);
        e.post();
        consumer.join();
        QVERIFY2(lostAt < 0,
            qPrintable(QString(
                "round %1: a post was lost, the consumer slept in the kernel on the wake event with %2 "
                "items waiting")
                           .arg(lostAt)
                           .arg(2 * (lostAt + 1) - seen.load())));
        ZV_TIMING_VERIFY(slowAt < 0,
            qPrintable(
                QString("round %1: the consumer, not asleep on the wake event, took more than %2 ms to see "
                        "two posts")
                    .arg(slowAt)
                    .arg(bound.count())));
    }

    // A signal every 30 ms interrupts a 100 ms wait a few times; the wait still ends about
    // 100 ms after it began, not 100 ms after the last signal.
    void theTimeOutHoldsAcrossSignals()
    {
        struct sigaction counting{};
        counting.sa_handler = &countSignal;
        sigemptyset(&counting.sa_mask);
        struct sigaction previous{};
        QCOMPARE(::sigaction(SIGUSR1, &counting, &previous), 0);
        g_signals.store(0);

        WakeEvent e;
        std::atomic<bool> over{false};
        bool posted = true;
        Clock::duration took{};
        std::thread sleeper([&] {
            const auto t0 = Clock::now();
            posted = e.wait(milliseconds(100));
            took = Clock::now() - t0;
            over.store(true);
        });
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (!over.load() && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(30));
            if (!over.load())
                ::pthread_kill(sleeper.native_handle(), SIGUSR1);
        }
        sleeper.join();
        ::sigaction(SIGUSR1, &previous, nullptr);

        const double ms = std::chrono::duration<double, std::milli>(took).count();
        const QString report = QString("the wait took %1 ms through %2 signals").arg(ms).arg(g_signals.load());
        QVERIFY2(!posted, qPrintable(report));
        QVERIFY2(g_signals.load() >= 2, qPrintable(report));
        // The clock started before the wait: no load makes a wait end before its deadline.
        QVERIFY2(ms >= 100, qPrintable(report));
        ZV_TIMING_VERIFY(ms < 100 + zvtest::scaledMs(400), qPrintable(report));
    }
};

QTEST_GUILESS_MAIN(TestWakeEvent)
#include "test_wake_event.moc"
