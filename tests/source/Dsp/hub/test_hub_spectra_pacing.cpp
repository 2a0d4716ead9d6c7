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
        std::thread stream([&] {
            Frame f;
            const auto x = zvtest::randomBlock(200, 5);
            f.fill(0, x);
            // A frame every 5.12 ms, as the transceiver sends them at 39062.5 Hz.
            const auto period = std::chrono::microseconds(5120);
            auto next = std::chrono::steady_clock::now();
            for (; frames < 400; ++frames) {
                hub.processRx(f.blocks, f.audio, 1, 1);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        stream.join();
        QTest::qWait(200);
        hub.Start(false);
        // Receiver 0 only; 16 ms is more than three frames and less than four.
        const int got = lines.count();
        const QString summary = QString("%1 passes for %2 frames").arg(got).arg(frames);
        ZV_TIMING_VERIFY(got >= frames / 5 && got <= frames / 3, qPrintable(summary));
        for (const auto& l : lines)
            QCOMPARE(l.at(0).toUInt(), 0u);
    }
};

QTEST_MAIN(TestHubSpectraPacing)
#include "test_hub_spectra_pacing.moc"
