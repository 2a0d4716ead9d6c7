// Steady passes, the hand-over and the host callbacks allocate nothing.
#include <QtTest>

#include "ReceiverScene.h"
#include "support/AllocationCounter.h"

using namespace rxtest;
using Mode = DeviceFunctionsAbstract::Mode;
using zvtest::SceneSignal;

// Counts heap allocations while a receiver with many of its stages switched on works through
// packets of a generated scene, and again while process and the cable and line-out callbacks run
// on a started receiver. Both tests keep one order: set up, run uncounted passes so that one-time
// sizing and warnings are over, then count the same calls and expect zero. Buffers the loops use
// are made before counting starts, so what is counted comes from the receiver's calls.
Q_DECLARE_METATYPE(Mode)

class TestReceiverNoAlloc : public QObject
{
    Q_OBJECT

private slots:
    void steadyPass_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<double>("rate");
        QTest::newRow("AM 39k, everything on") << Mode::AM << 39062.5;
        QTest::newRow("USB 312k, everything on") << Mode::USB << 312500.0;
        QTest::newRow("CW 78k") << Mode::CW << 78125.0;
        QTest::newRow("NFM 156k") << Mode::NFM << 156250.0;
        QTest::newRow("WFM 312k, stereo") << Mode::WFM << 312500.0;
    }
    void steadyPass()
    {
        QFETCH(Mode, mode);
        QFETCH(double, rate);
        R r(0);
        // WFM gets filter edges of 100 kHz on either side, the narrower modes 5 kHz.
        setUpReceiver(r, rate, mode == Mode::WFM ? -100000 : -5000, mode == Mode::WFM ? 100000 : 5000);
        r.setEnableNr(true);
        r.setNrTaps(257);
        r.setEnableAnf(true);
        r.setAnfTaps(257);
        r.setEqualizerEnable(true);
        r.setEqualizerGains(std::vector<int>(18, 3));
        r.setEnableApf(true);
        r.setEnableBIN(true);
        r.setEnableDse(true);
        r.setEnableChannelB(true);
        r.setMultiRX(true);
        r.setWfmStereo(true);
        r.setSqlEnable(0, true);
        r.setSqlValue(0, -130);
        r.vacOpen();
        r.lineoutOpen();
        setModeNow(r, mode);
        auto scene = makeScene(rate, SceneSignal::wfm(kStationOffset, -20, 1000, 1, 0, 0.1), 5);
        // Half a second of signal, cut by the integer division to whole packets, so that the loops
        // below never read past the end of iq.
        auto iq = scene.generate(int(rate / 2) / kPacket * kPacket);
        std::vector<Cplx> out(kPacket);
        const int packets = int(iq.size()) / kPacket;
        // Warm-up: the first passes may size the wideband decoder's vectors once.
        for (int i = 0; i < packets / 2; ++i)
            r.processInline(iq.data() + i * kPacket, out.data(), kPacket);
        // A fade-down and the AGC change it carries run inside passes too.
        r.setMode(mode == Mode::AM ? Mode::SAM : Mode::AM);
        long allocations = 0;
        {
            // The counter lives in a scope of its own and is read before QCOMPARE, so the test's
            // own reporting cannot add to the count.
            zvtest::AllocationCounter counter;
            for (int i = packets / 2; i < packets; ++i)
                r.processInline(iq.data() + i * kPacket, out.data(), kPacket);
            allocations = counter.count();
        }
        QCOMPARE(allocations, 0L);
        r.lineoutClose();
        r.vacClose();
    }

    void handOverAndCallbacks()
    {
        R r(0);
        r.vacOpen();
        r.lineoutOpen();
        r.Start();
        std::vector<Cplx> in(kPacket, Cplx { 0.01, 0.0 });
        std::vector<Cplx> out(kPacket);
        // 512 floats are 256 stereo frames; the same vectors serve the refused layouts too.
        std::vector<float> cableIn(512, 0.1f);
        std::vector<float> cableOut(512);
        for (int i = 0; i < 50; ++i) {
            r.process(in.data(), out.data(), kPacket);
            r.vacIO(cableIn, cableOut, 2, 2);
            r.lineOutIO(cableIn, cableOut, 2, 2);
            r.vacIO(cableIn, cableOut, 2, 6); // refused layouts warn once, here
            r.lineOutIO(cableIn, cableOut, 2, 1);
        }
        long allocations = 0;
        {
            zvtest::AllocationCounter counter;
            // The refused layouts stay in the counted loop: once their warning is out, refusing
            // again must cost no allocation either.
            for (int i = 0; i < 500; ++i) {
                r.process(in.data(), out.data(), kPacket);
                r.vacIO(cableIn, cableOut, 2, 2);
                r.lineOutIO(cableIn, cableOut, 2, 2);
                r.vacIO(cableIn, cableOut, 2, 6);
                r.lineOutIO(cableIn, cableOut, 2, 1);
            }
            allocations = counter.count();
        }
        QCOMPARE(allocations, 0L);
        r.Stop();
        r.lineoutClose();
        r.vacClose();
    }
};

QTEST_GUILESS_MAIN(TestReceiverNoAlloc)
#include "test_dsp_receiver_noalloc.moc"
