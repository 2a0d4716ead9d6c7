// A receive spectrum paced by the stream in real time: at the default 16 ms and 39062.5 Hz a
// pass is posted about every fourth frame, never every frame.
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <thread>

#include "HubAccess.h"
#include "support/TimingCheck.h"

using namespace hubtest;

class TestHubSpectraPacing : public QObject
{
    Q_OBJECT

private slots:
    void aboutEveryFourthFrame()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.Start(true);
        QSignalSpy lines(&hub, &DspZavrin2DX::rxSpectrum);
        int frames = 0;
        std::chrono::steady_clock::duration fed {};
        std::thread stream([&] {
            Frame f;
            const auto x = zvtest::randomBlock(200, 5);
            f.fill(0, x);
            // A frame every 5.12 ms, as the transceiver sends them at 39062.5 Hz.
            const auto period = std::chrono::microseconds(5120);
            const auto began = std::chrono::steady_clock::now();
            auto next = began;
            for (; frames < 400; ++frames) {
                hub.processRx(f.blocks, f.audio, 1, 1);
                next += period;
                std::this_thread::sleep_until(next);
            }
            fed = std::chrono::steady_clock::now() - began;
        });
        stream.join();
        QTest::qWait(200);
        hub.Start(false);
        // Receiver 0 only; 16 ms is more than three frames and less than four.
        const int got = lines.count();
        const qint64 fedMs = std::chrono::duration_cast<std::chrono::milliseconds>(fed).count();
        const QString summary = QString("%1 passes for %2 frames in %3 ms").arg(got).arg(frames).arg(fedMs);
        // A pass only once more than 16 ms have passed since the last: no load makes more than
        // one for each 16 ms the frames took. A loaded machine, which hands the frames over in
        // bursts, makes fewer.
        QVERIFY2(got <= 1 + fedMs / 16, qPrintable(summary));
        ZV_TIMING_VERIFY(got >= frames / 5 && got <= frames / 3, qPrintable(summary));
        for (const auto& l : lines)
            QCOMPARE(l.at(0).toUInt(), 0u);
    }
};

QTEST_MAIN(TestHubSpectraPacing)
#include "test_hub_spectra_pacing.moc"
