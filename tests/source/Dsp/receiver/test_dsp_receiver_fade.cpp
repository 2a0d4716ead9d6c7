// The mode-switch fader on its own, sample by sample, and the passes around a switch.
#include <QtTest>
#include <chrono>
#include <thread>

#include "ReceiverReference.h"
#include "ReceiverScene.h"

using namespace rxtest;
using A = ReceiverTestAccess;
using Mode = DeviceFunctionsAbstract::Mode;
using Switcher = R::ModulationSwitcher;

namespace
{
// Samples run, `block` at a time, until the phase leaves `phase`.
long runPhase(Switcher& s, unsigned phase, unsigned block)
{
    std::vector<Cplx> x(block, Cplx { 1.0, -1.0 });
    long samples = 0;
    while (s.phase == phase && samples < 1000000) {
        std::fill(x.begin(), x.end(), Cplx { 1.0, -1.0 });
        s.run(x.data(), block);
        samples += block;
    }
    return samples;
}

struct PassState {
    int modeUsed;
    unsigned phaseAfter;
};

// One pass of 200 input samples at 39062.5 Hz through the synchronous hand-over.
PassState onePass(R& r, zvtest::RxScene& scene)
{
    const int modeUsed = A::switcher(r).currentMode;
    auto iq = scene.generate(kPacket);
    r.processInline(iq.data(), nullptr, kPacket);
    return { modeUsed, A::switcher(r).phase };
}
} // namespace

class TestReceiverFade : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        Switcher s;
        QCOMPARE(s.phase, 0u);
        QCOMPARE(s.gain, 0.0);
        QCOMPARE(s.targetGain, 1.0);
        QCOMPARE(s.coefficient, std::exp(-1.0 / (0.015 * 39062.5)));
        QCOMPARE(s.operations.size(), std::size_t(4));
        QVERIFY(!s.switched);
    }

    void timings_data()
    {
        QTest::addColumn<double>("startGain");
        QTest::addColumn<unsigned>("block");
        QTest::addColumn<long>("down");
        QTest::addColumn<long>("up");
        QTest::newRow("from 1.0, sample by sample") << 1.0 << 1u << 15517L << 6747L;
        QTest::newRow("from 0.0, sample by sample") << 0.0 << 1u << 6743L << 6747L;
        // Each phase ends at the end of the block in which the gain arrives.
        QTest::newRow("from 1.0, blocks of 200") << 1.0 << 200u << 15600L << 6800L;
    }
    void timings()
    {
        QFETCH(double, startGain);
        QFETCH(unsigned, block);
        Switcher s;
        s.gain = startGain;
        s.fadeTo(Mode::USB);
        QCOMPARE(s.targetGain, Switcher::kFloorGain);
        QTEST(runPhase(s, Switcher::Decrease, block), "down");
        QCOMPARE(s.phase, unsigned(Switcher::Switching));
        QVERIFY(s.switched);
        QCOMPARE(s.currentMode, int(Mode::AM));
        // The switching block moves the mode and starts the fade-up, which it counts towards.
        const long switching = runPhase(s, Switcher::Switching, block);
        QCOMPARE(s.currentMode, int(Mode::USB));
        QCOMPARE(s.targetGain, 1.0);
        QTEST(switching + runPhase(s, Switcher::Increase, block), "up");
        QCOMPARE(s.phase, unsigned(Switcher::Processing));
    }

    void processingIsBitIdentical()
    {
        Switcher s;
        s.gain = 0.37;
        auto x = zvtest::randomBlock(4096, 3);
        const auto before = x;
        s.run(x.data(), 4096);
        QVERIFY(zvtest::bitIdentical(x, before));
        QCOMPARE(s.gain, 0.37);
    }

    void agcFadeKeepsModes()
    {
        Switcher s;
        s.fadeTo(Mode::CW);
        s.gain = 0.5;
        s.fadeForAgc(); // already fading down: nothing changes
        QCOMPARE(s.targetMode, int(Mode::CW));
        QCOMPARE(s.phase, unsigned(Switcher::Decrease));
        runPhase(s, Switcher::Decrease, 200);
        runPhase(s, Switcher::Switching, 200);
        QCOMPARE(s.phase, unsigned(Switcher::Increase));
        s.fadeForAgc(); // during the fade-up: down again from the present gain
        QCOMPARE(s.phase, unsigned(Switcher::Decrease));
        QCOMPARE(s.targetGain, Switcher::kFloorGain);
        QCOMPARE(s.currentMode, int(Mode::CW));
        QCOMPARE(s.targetMode, int(Mode::CW));
    }

    // The pass in which the fade-down ends runs in the old mode, the next one resets the
    // blocks and still runs in it, the one after uses the new mode.
    void passesAroundSwitch()
    {
        R r(0);
        setUpReceiver(r, 39062.5, -5000, 5000);
        zvtest::RxScene scene(39062.5, 1);
        scene.add(zvtest::SceneSignal::am(kStationOffset, -20));
        for (int i = 0; i < 20; ++i)
            onePass(r, scene);
        r.setMode(Mode::USB);
        QCOMPARE(int(r.Mode()), int(Mode::USB));
        PassState p {};
        int passes = 0;
        do {
            p = onePass(r, scene);
            QCOMPARE(p.modeUsed, int(Mode::AM));
            ++passes;
        } while (p.phaseAfter == Switcher::Decrease && passes < 1000);
        QCOMPARE(passes, 34); // 6743 samples from the gain after construction (0), in passes of 200
        QCOMPARE(p.phaseAfter, unsigned(Switcher::Switching));
        QVERIFY(A::switcher(r).switched);

        p = onePass(r, scene);
        QCOMPARE(p.modeUsed, int(Mode::AM));
        QVERIFY2(!A::switcher(r).switched, "the pass after the fade-down resets the blocks");
        QCOMPARE(p.phaseAfter, unsigned(Switcher::Increase));
        p = onePass(r, scene);
        QCOMPARE(p.modeUsed, int(Mode::USB));
    }

    void twoModesInOneFade()
    {
        R r(0);
        zvtest::RxScene scene(39062.5, 1);
        r.setMode(Mode::USB);
        for (int i = 0; i < 10; ++i)
            onePass(r, scene);
        QCOMPARE(A::switcher(r).phase, unsigned(Switcher::Decrease));
        r.setMode(Mode::CW);
        QVector<int> used;
        for (int i = 0; i < 200; ++i) {
            const int m = onePass(r, scene).modeUsed;
            if (used.isEmpty() || used.last() != m)
                used << m;
        }
        QCOMPARE(used, (QVector<int> { Mode::AM, Mode::CW }));
        QCOMPARE(A::switcher(r).phase, unsigned(Switcher::Processing));
    }

    void sameTargetStartsNoFade()
    {
        R r(0);
        r.setMode(Mode::AM);
        QCOMPARE(A::switcher(r).phase, unsigned(Switcher::Processing));
        zvtest::RxScene scene(39062.5, 1);
        r.setMode(Mode::LSB);
        while (A::switcher(r).phase != Switcher::Increase)
            onePass(r, scene);
        const double gain = A::switcher(r).gain;
        r.setMode(Mode::LSB); // during the fade-up: still nothing
        QCOMPARE(A::switcher(r).phase, unsigned(Switcher::Increase));
        QCOMPARE(A::switcher(r).gain, gain);
    }

    void stoppedReceiverSwitchesAtStart()
    {
        R r(0);
        r.setMode(Mode::NFM);
        QCOMPARE(A::switcher(r).currentMode, int(Mode::AM));
        QCOMPARE(A::switcher(r).phase, unsigned(Switcher::Decrease));
        r.Start();
        QCOMPARE(A::switcher(r).currentMode, int(Mode::NFM));
        QCOMPARE(A::switcher(r).phase, unsigned(Switcher::Processing));
        r.Stop();
    }

    void queuedAgcLastWins()
    {
        R r(0);
        r.Start();
        QVERIFY(A::settle(r));
        r.setAgcParam(1.0, 100, 100, true);
        r.setAgcParam(3.0, 200, 300, false);
        QCOMPARE(A::agcQueued(r), std::size_t(2));
        QCOMPARE(A::switcher(r).phase, unsigned(Switcher::Decrease));
        QCOMPARE(A::channel(r, 0).agc.attack, 2.2); // not before the fade-down ends
        QCOMPARE(A::switcher(r).currentMode, int(Mode::AM));

        std::vector<Cplx> in(kPacket, Cplx { 0.01, 0.0 });
        std::vector<Cplx> out(kPacket);
        QVERIFY(waitUntil([&] {
            r.process(in.data(), out.data(), kPacket);
            std::lock_guard<std::mutex> lock(A::mutex(r));
            return A::agcQueued(r) == 0;
        }));
        r.Stop();
        for (int ch = 0; ch < 2; ++ch) {
            const auto& agc = A::channel(r, ch).agc;
            QCOMPARE(agc.attack, 3.0);
            QCOMPARE(agc.decay, 200.0);
            QCOMPARE(agc.hang, 300u);
            QVERIFY(!agc.enable);
        }
        QCOMPARE(A::switcher(r).targetMode, int(Mode::AM));
    }

    // The fade is heard: a mode change mid-tone scales the output by the documented gain
    // ramp, sample by sample, down to -130 dB and back. Two receivers hear the same tone;
    // one switches from DIGU to DSB, which keep the same left channel (the DIGU offset is 0,
    // the step-4 blocks are idle), so its left output is the other's times the fader's gain.
    void fadeIsAudible()
    {
        R switching(0);
        R steady(1);
        rxref::Fader model; // the documented ramp, run over the same passes
        for (R* r : { &switching, &steady }) {
            setUpReceiver(*r, 39062.5, -5000, 5000);
            r->setAgcGain(0, 0);
            r->setAgcParam(1, 100, 100, false); // a fixed 0 dB: the level stays
            r->setMode(Mode::DIGU); // a first fade brings the gain from 0 to 1
        }
        model.fadeTo(Mode::DIGU);
        zvtest::RxScene scene(39062.5, 4);
        scene.add(zvtest::SceneSignal::tone(kStationOffset + 700, -20));
        std::vector<Cplx> ratio;
        std::vector<double> expected;
        std::vector<Cplx> a(kPacket), b(kPacket), gain(kPacket);
        constexpr int kSwitchAt = 100;
        for (int p = 0; p < 260; ++p) {
            if (p == kSwitchAt) {
                switching.setMode(Mode::DSB);
                model.fadeTo(Mode::DSB);
            }
            auto iq = scene.generate(kPacket);
            auto iq2 = iq;
            QVERIFY(switching.processInline(iq.data(), a.data(), kPacket));
            QVERIFY(steady.processInline(iq2.data(), b.data(), kPacket));
            std::fill(gain.begin(), gain.end(), Cplx { 1.0, 1.0 });
            model.run(gain.data(), kPacket);
            if (p < kSwitchAt - 10)
                continue;
            for (int k = 0; k < kPacket; ++k) {
                ratio.push_back({ a[k].re, b[k].re });
                expected.push_back(gain[k].re);
            }
        }
        QCOMPARE(A::switcher(switching).currentMode, int(Mode::DSB));
        QCOMPARE(A::switcher(switching).phase, unsigned(Switcher::Processing));
        double worst = 0;
        double lowest = 1;
        std::size_t lowestAt = 0;
        for (std::size_t k = 0; k < ratio.size(); ++k) {
            worst = std::max(worst, std::fabs(ratio[k].re - expected[k] * ratio[k].im));
            if (expected[k] < lowest) {
                lowest = expected[k];
                lowestAt = k;
            }
        }
        QVERIFY2(worst < 1e-12, qPrintable(QString("left output off the ramp by %1").arg(worst)));
        // The ramp itself: full level before, -130 dB at the switch (15600 samples after the
        // change, the end of the pass in which the fade-down arrives), full level again after
        // the fade-up.
        QVERIFY(std::fabs(expected[0] - 1.0) < 1e-4);
        QCOMPARE(lowestAt, std::size_t(10 * kPacket + 15600 - 1));
        QVERIFY2(std::fabs(zvtest::toDb(lowest) + 130) < 0.01,
            qPrintable(QString::number(zvtest::toDb(lowest))));
        QVERIFY(std::fabs(expected.back() - 1.0) < 1e-4);
        // 15 ms (586 samples) into the fade the gain is down to 1/e.
        const std::size_t oneTimeConstant = 10 * kPacket + 586;
        QVERIFY2(std::fabs(expected[oneTimeConstant] - std::exp(-1.0)) < 2e-3,
            qPrintable(QString::number(expected[oneTimeConstant])));
    }

    // An AGC change made while running waits for its fade. A clear inside that fade (the hub
    // clears on every receive/transmit switch) applies it at once, and a change made while
    // stopped supersedes whatever still waits: a later mode switch brings back nothing older.
    void agcChangeSurvivesClearAndStop_data()
    {
        QTest::addColumn<bool>("clearInFade");
        QTest::newRow("clear within the fade, then stop") << true;
        QTest::newRow("stop within the fade") << false;
    }
    void agcChangeSurvivesClearAndStop()
    {
        QFETCH(bool, clearInFade);
        const auto agcIs = [](R& r, double attack, double decay, unsigned hang, bool on) {
            for (int ch = 0; ch < 2; ++ch) {
                const auto& agc = A::channel(r, ch).agc;
                if (agc.attack != attack || agc.decay != decay || agc.hang != hang || agc.enable != on)
                    return false;
            }
            return true;
        };
        R r(0);
        r.Start();
        QVERIFY(A::settle(r));
        r.setAgcParam(3.0, 200, 300, false);
        QCOMPARE(A::agcQueued(r), std::size_t(1));
        QCOMPARE(A::switcher(r).phase, unsigned(Switcher::Decrease));
        QVERIFY(agcIs(r, 2.2, 700, 700, true));
        if (clearInFade) {
            r.clear();
            QCOMPARE(A::agcQueued(r), std::size_t(0));
            QCOMPARE(A::switcher(r).phase, unsigned(Switcher::Processing));
            QVERIFY2(agcIs(r, 3.0, 200, 300, false), "the change is applied by the clear, not lost");
        }
        r.Stop();
        r.setAgcParam(1.5, 800, 50, true);
        QCOMPARE(A::agcQueued(r), std::size_t(0));
        QVERIFY(agcIs(r, 1.5, 800, 50, true));

        r.Start();
        QVERIFY(A::settle(r));
        r.setMode(Mode::USB);
        std::vector<Cplx> in(kPacket, Cplx { 0.01, 0.0 });
        std::vector<Cplx> out(kPacket);
        QVERIFY(waitUntil([&] {
            r.process(in.data(), out.data(), kPacket);
            std::lock_guard<std::mutex> lock(A::mutex(r));
            return A::switcher(r).currentMode == Mode::USB;
        }));
        r.Stop();
        QVERIFY2(agcIs(r, 1.5, 800, 50, true), "the newest setting holds after the mode switch");
    }
};

QTEST_GUILESS_MAIN(TestReceiverFade)
#include "test_dsp_receiver_fade.moc"
