// The stream sample-rate change through the options form's rate selection: what it leaves
// alone, the order in which it reaches the notch banks, the receivers, the resamplers and the
// rings under modeMutex, and the receive road running through it on the stream's thread.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "HubAccess.h"
#include "support/MessageCapture.h"
#include "support/RxScene.h"

using namespace hubtest;
using RA = ReceiverTestAccess;
using M = DeviceFunctionsAbstract;

namespace
{
orvxReceiverZavrin2& rx(Rig& rig, int i)
{
    return *A::receivers(*rig.hub)[std::size_t(i)].unsafe_get();
}

void changeRate(DspZavrin2DX& hub, int index)
{
    QVERIFY(QMetaObject::invokeMethod(&hub, "changedSampleRate", Qt::DirectConnection, Q_ARG(int, index)));
}

// Something in every ring a rate change must empty.
void fillRings(DspZavrin2DX& hub)
{
    const auto junk = constant(300, 0.1, -0.1);
    A::mixedRing(hub).write(junk.data(), 300);
    for (int i = 0; i < 2; ++i) {
        A::audioRing(hub, i).write(junk.data(), 300);
        A::iqRing(hub, i).write(junk.data(), 300);
    }
}

bool ringsEmpty(DspZavrin2DX& hub)
{
    return A::mixedRing(hub).readAvailable() == 0 && A::audioRing(hub, 0).readAvailable() == 0
        && A::audioRing(hub, 1).readAvailable() == 0 && A::iqRing(hub, 0).readAvailable() == 0
        && A::iqRing(hub, 1).readAvailable() == 0;
}
} // namespace

class TestHubRxRate : public QObject
{
    Q_OBJECT

private slots:
    void noRateChangeTouchesNothing_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("logged");
        QTest::newRow("cleared selection") << -1 << false;
        QTest::newRow("the current rate") << 0 << false;
        QTest::newRow("beyond the four rates") << 4 << true;
        QTest::newRow("far beyond") << 1000 << true;
    }

    void noRateChangeTouchesNothing()
    {
        QFETCH(int, index);
        QFETCH(bool, logged);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        zvtest::MessageCapture log;
        fillRings(hub);
        // A forced mode would give the receiver the SSB box's taps again.
        A::receivers(hub)[0].get_for_write()->setBandFilterTaps(999);
        changeRate(hub, index);
        QCOMPARE(A::sampleRate(hub), 39062.5);
        QCOMPARE(rx(rig, 0).bandFilterTaps(), 999u);
        QCOMPARE(rx(rig, 1).decimation(), 1);
        QCOMPARE(A::mixedRing(hub).readAvailable(), 300u);
        QCOMPARE(A::iqRing(hub, 1).readAvailable(), 300u);
        QCOMPARE(A::soundCardResampler(hub).thresholdLevel(), 200);
        QCOMPARE(A::notchBanks(hub)[0].get_for_read()->sampleRate(), 39062.5);
        QCOMPARE(log.contains(QString("no stream rate has the index %1").arg(index)), logged);
    }

    void everyRate_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("decimation");
        QTest::addColumn<int>("threshold");
        QTest::newRow("78 kHz") << 1 << 78125.0 << 2 << 400;
        QTest::newRow("156 kHz") << 2 << 156250.0 << 4 << 800;
        QTest::newRow("312 kHz, 1600 held at 1000") << 3 << 312500.0 << 8 << 1000;
    }

    void everyRate()
    {
        QFETCH(int, index);
        QFETCH(double, rate);
        QFETCH(int, decimation);
        QFETCH(int, threshold);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        rig.options.ui.cbSampleRate->setCurrentIndex(index);
        QCOMPARE(A::sampleRate(hub), rate);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(rx(rig, i).sampleRate(), rate);
            QCOMPARE(rx(rig, i).decimation(), decimation);
            QCOMPARE(A::notchBanks(hub)[std::size_t(i)].get_for_read()->sampleRate(), rate);
        }
        QCOMPARE(A::soundCardResampler(hub).thresholdLevel(), threshold);
        QCOMPARE(A::pcStreamResampler(hub).thresholdLevel(), threshold);
        // And back to the first rate.
        rig.options.ui.cbSampleRate->setCurrentIndex(0);
        QCOMPARE(rx(rig, 1).decimation(), 1);
        QCOMPARE(A::soundCardResampler(hub).thresholdLevel(), 200);
        QCOMPARE(A::notchBanks(hub)[1].get_for_read()->sampleRate(), 39062.5);
    }

    // Under modeMutex, in this order: the notch banks, each receiver with its stored mode
    // forced, both resamplers, then the rings. The test holds the locks the change needs
    // and looks at where it stands.
    void rateChangeInItsOrder()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        setQuietly(rig.options.ui.sbDsp39kHzFilterTapsSSB, 2222);
        A::transmitter(hub).get_for_write()->setMode(M::AM);
        fillRings(hub);
        const double tune = A::oscillator(hub, A::Tune);
        const double cwUsb = A::oscillator(hub, A::CwUsb);

        std::unique_lock<std::mutex> mode(A::modeMutex(hub));
        std::unique_lock<std::recursive_mutex> second(*A::receivers(hub)[1].mutex());
        std::thread change([&] {
            QMetaObject::invokeMethod(&hub, "changedSampleRate", Qt::DirectConnection, Q_ARG(int, 3));
        });
        QThread::msleep(50);
        const bool waitedForModeMutex = A::notchBanks(hub)[0].get_for_read()->sampleRate() == 39062.5
            && rx(rig, 0).sampleRate() == 39062.5;
        mode.unlock();
        const bool firstDone
            = waitUntil([&] { return A::receivers(hub)[0].get_for_read()->bandFilterTaps() == 2222u; });
        const bool banksFirst = A::notchBanks(hub)[0].get_for_read()->sampleRate() == 312500.0
            && A::notchBanks(hub)[1].get_for_read()->sampleRate() == 312500.0;
        const bool firstAtRate = rx(rig, 0).sampleRate() == 312500.0 && rx(rig, 0).decimation() == 8;
        const bool transmitterForced = A::transmitter(hub).get_for_read()->mode() == M::LSB;
        const bool secondWaits = rx(rig, 1).sampleRate() == 39062.5 && rx(rig, 1).bandFilterTaps() == 1537u;
        const bool resamplersWait = A::soundCardResampler(hub).thresholdLevel() == 200
            && A::pcStreamResampler(hub).thresholdLevel() == 200;
        const bool ringsWait = A::mixedRing(hub).readAvailable() == 300u;
        second.unlock();
        change.join();

        QVERIFY2(waitedForModeMutex, "nothing changes while modeMutex is held elsewhere");
        QVERIFY2(firstDone, "receiver 0 gets the rate and its mode again");
        QVERIFY2(banksFirst, "the notch banks come before the receivers");
        QVERIFY(firstAtRate);
        QVERIFY2(transmitterForced, "receiver 0, the active transmitter, restates the transmitter's mode");
        QVERIFY2(secondWaits, "receiver 1 comes after receiver 0");
        QVERIFY2(resamplersWait, "the resamplers come after the receivers");
        QVERIFY2(ringsWait, "the rings are cleared last");

        QCOMPARE(rx(rig, 1).sampleRate(), 312500.0);
        QCOMPARE(rx(rig, 1).bandFilterTaps(), 2222u);
        QCOMPARE(A::soundCardResampler(hub).thresholdLevel(), 1000);
        QCOMPARE(A::pcStreamResampler(hub).thresholdLevel(), 1000);
        QVERIFY(ringsEmpty(hub));
        // The transmit road's oscillators work at the audio rate: the stream rate leaves them.
        QCOMPARE(A::oscillator(hub, A::Tune), tune);
        QCOMPARE(A::oscillator(hub, A::CwUsb), cwUsb);
    }

    // The stream's receive worker keeps calling processRx on its own thread while the GUI
    // thread changes the rate; once the frames come at the new rate, audio comes back with
    // the station in it.
    void roadGoesOnThroughARateChange()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // A fixed gain: the tone's level does not wander while the AGC settles.
        for (unsigned r = 0; r < 2; ++r) {
            hub.setAgcMode(r, 0, 0);
            hub.setAgcGain(r, 0, 0);
        }
        hub.Start(true);
        std::atomic<double> streamRate { kRate };
        std::atomic<bool> stop { false };
        std::atomic<long> heardAfter { 0 };
        std::mutex audioLock;
        std::vector<Cplx> before, after;
        before.reserve(1 << 20);
        after.reserve(1 << 20);

        std::thread worker([&] {
            Frame f;
            double rate = 0.0;
            std::unique_ptr<zvtest::RxScene> scene;
            while (!stop.load()) {
                if (rate != streamRate.load()) {
                    rate = streamRate.load();
                    // The station 1 kHz below the centre, heard at 1 kHz in LSB.
                    scene = std::make_unique<zvtest::RxScene>(rate, 11);
                    scene->add(zvtest::SceneSignal::tone(-1000.0, -20.0));
                    scene->setNoiseDbfs(-70.0);
                }
                const auto block = scene->generate(kBlock);
                f.fill(0, block);
                f.fill(1, block);
                const bool audio = hub.processRx(f.blocks, f.audio, 2, 2);
                if (audio) {
                    std::lock_guard<std::mutex> lock(audioLock);
                    auto& into = rate == kRate ? before : after;
                    into.insert(into.end(), f.audio.begin(), f.audio.end());
                    if (rate != kRate)
                        heardAfter.store(long(after.size()));
                }
                // At about the stream's pace, and never ahead of either receiver: a receiver
                // thread that a loaded machine holds back finds its input ring full, drops the
                // next block whole, and the phase jump in its audio spoils the tone measured
                // below. The stream's own pace is the real time the receivers must keep.
                while (!stop.load() && (RA::inputStored(rx(rig, 0)) >= 4096 || RA::inputStored(rx(rig, 1)) >= 4096))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::microseconds(int(1e6 * kBlock / rate / 2)));
            }
        });

        const bool heardBefore = waitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(audioLock);
                return before.size() > 8000;
            },
            20000);
        rig.options.ui.cbSampleRate->setCurrentIndex(3);
        const bool changed = A::sampleRate(hub) == 312500.0;
        streamRate.store(312500.0);
        const bool heardAgain = waitUntil([&] { return heardAfter.load() > 24000; }, 60000);
        stop.store(true);
        worker.join();
        hub.Start(false);

        QVERIFY(heardBefore);
        QVERIFY(changed);
        QVERIFY2(heardAgain, qPrintable(QString("%1 samples after the change").arg(heardAfter.load())));
        QCOMPARE(rx(rig, 0).decimation(), 8);
        const int n = 8192;
        const double sinad = zvtest::toneSinadDb(after.data() + after.size() - n, n, 1000.0, kRate);
        QVERIFY2(sinad >= 40.0, qPrintable(QString("SINAD %1 dB at the new rate").arg(sinad)));
    }
};

QTEST_MAIN(TestHubRxRate)
#include "test_hub_rxrate.moc"
