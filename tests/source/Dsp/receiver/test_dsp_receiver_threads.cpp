// A settings storm against a receiver fed at the packet rate, driven as the hub drives it:
// through its safe pointer, from several threads at once; and a setting that lands between two
// passes of a backlog. Run also under ThreadSanitizer.
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "ReceiverAccess.h"
#include "ReceiverDrive.h"
#include "host/fake/FakeSensors.h"
#include "support/TimeFactor.h"

using namespace rxtest;
using Mode = DeviceFunctionsAbstract::Mode;
using A = ReceiverTestAccess;

class TestReceiverThreads : public QObject
{
    Q_OBJECT

private slots:
    void settingsStorm()
    {
        Receiver r = tq::memory::make_safe_ptr<R>(0u);
        r.get_for_write()->setSampleRate(312500);
        r.get_for_write()->setBandFilterTaps(7681);
        r.get_for_write()->Start();
        std::atomic<long> progress { 0 };
        Watchdog dog(progress, std::chrono::milliseconds(5000));
        Feeder feeder(r, 312500, std::chrono::microseconds(640));

        std::atomic<bool> done { false };
        // Volume, balance and mute targets are atomics: the hub may set them from anywhere.
        std::thread volume([&] {
            R* raw = r.unsafe_get(); // the object itself, without the pointer's mutex
            int v = 0;
            while (!done.load()) {
                raw->setVolume(v % 2, -(v % 70));
                raw->setBalance(v % 2, (v % 21) - 10);
                raw->setMute(v % 3, v % 5 == 0);
                ++v;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });

        const Mode modes[] = { Mode::AM, Mode::USB, Mode::CW, Mode::NFM, Mode::WFM, Mode::LSB, Mode::SAM,
            Mode::DIGU, Mode::DRM };
        const double rates[] = { 39062.5, 156250, 312500, 78125 };
        const auto start = Clock::now();
        int step = 0;
        // At least 2.2 s and at least 41 steps: on a loaded machine a sanitized 7681-tap design
        // outlasts the 10 ms pause, and a storm cut short by the clock would prove little.
        const auto elapsed = [&] { return Clock::now() - start; };
        while ((elapsed() < std::chrono::milliseconds(2200) || step <= 40)
               && elapsed() < std::chrono::seconds(60)) {
            const double wide = 1000.0 + 100.0 * (step % 40);
            r.get_for_write()->setBandFilter(0, -wide, wide); // 7681 taps, band and wide filters

            if (step % 20 == 0) { // every 200 ms at full speed
                r.get_for_write()->setMode(modes[(step / 20) % 9]);
                r.get_for_write()->setAgcParam(1 + step % 3, 100, 100, true);
            }
            if (step % 100 == 50) // every second
                r.get_for_write()->setSampleRate(rates[(step / 100) % 4]);
            ++step;
            progress.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The last stretch: the settings have stopped, the packets and the volume changes go
        // on. A receiver that stalled somewhere in the storm gives nothing back here.
        const long before = feeder.returned();
        std::this_thread::sleep_for(std::chrono::milliseconds(zvtest::scaledMs(200)));
        const long last = feeder.returned() - before;
        done.store(true);
        volume.join();
        feeder.stop();
        r.get_for_write()->Stop();
        QVERIFY2(step > 40, qPrintable(QString("the storm ran %1 steps").arg(step)));
        QVERIFY2(before > 0, "audio came back during the storm");
        QVERIFY2(last > 0, "audio came back during the last 200 ms");
    }

    // A setter that waits for the processing mutex while the thread works through a backlog
    // gets it after the pass under way, not after the backlog: each pass tells the meters, the
    // setter swaps where they go, and the passes told to the first place are those before it.
    void aSettingLandsBetweenTwoPasses()
    {
        R r(0u);
        fakehost::FakeSensors first;
        fakehost::FakeSensors second;
        r.Start();
        std::vector<Cplx> in(200), out(200);
        for (int round = 0; round < 10; ++round) {
            r.setSensors(&first);
            const int told = first.calls().count("setRxAdc");
            std::thread setter;
            {
                // Held while a backlog of about eight passes comes in and the setter waits.
                std::lock_guard<std::mutex> hold(A::mutex(r));
                while (A::inputStored(r) + 200 <= R::kRingSize)
                    r.process(in.data(), out.data(), 200);
                setter = std::thread([&] { r.setSensors(&second); });
                QVERIFY(QTest::qWaitFor([&] { return A::settersWaiting(r) > 0; }, 5000));
            }
            setter.join();
            const int before = first.calls().count("setRxAdc") - told;
            QVERIFY2(before <= 1,
                qPrintable(QStringLiteral("round %1: the setter waited for %2 passes, %3 samples left")
                               .arg(round)
                               .arg(before)
                               .arg(A::inputStored(r))));
            QVERIFY(A::settle(r));
        }
        r.Stop();
    }
};

QTEST_GUILESS_MAIN(TestReceiverThreads)
#include "test_dsp_receiver_threads.moc"
