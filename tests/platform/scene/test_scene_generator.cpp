// The shared scene generator as a block-by-block stream: the mean power each signal claims,
// noise, seeds, blocks of any size, stations on the dial that move when the receiver is
// retuned, and levels that change from the next sample on. What each modulation carries is
// proven on the simulator's stream (test_sim_scene).
#include <QtTest>

#include <cmath>

#include "scene/Scene.h"
#include "support/IqAnalysis.h"

using zvscene::Scene;
using zvscene::SceneSignal;
using zvtest::Iq;

Q_DECLARE_METATYPE(zvscene::SceneSignal)

namespace
{
Iq generate(Scene& scene, int n)
{
    Iq x(std::size_t(n > 0 ? n : 0));
    scene.generate(x.data(), n);
    return x;
}

double meanPowerDb(const Iq& x)
{
    return zvtest::powerDb(x);
}
} // namespace

class TestSceneGenerator : public QObject
{
    Q_OBJECT

private slots:
    // Over whole keying and burst periods the mean power is what the signal says; for CW a
    // raised-cosine edge of length T carries 3/8 T of full power (the mean of sin^4).
    void meanPower_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<SceneSignal>("signal");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("expectDbfs");
        QTest::newRow("AM 50 %") << 78125.0 << SceneSignal::am(3000, -20) << 0.08 << -20 + 10 * std::log10(1.125);
        QTest::newRow("USB") << 39062.5 << SceneSignal::ssb(-4000, -33, true) << 0.08 << -33.0;
        QTest::newRow("LSB") << 156250.0 << SceneSignal::ssb(4000, -13, false) << 0.08 << -13.0;
        QTest::newRow("CW 50/70 ms, 4 and 8 ms edges")
            << 39062.5 << SceneSignal::cw(500, -10, 50, 70, 4, 8) << 1.2
            << -10 + 10 * std::log10((50 - 4 + 0.375 * 12) / 120.0);
        QTest::newRow("NFM") << 78125.0 << SceneSignal::nfm(0, -25, 1000, 2500) << 0.08 << -25.0;
        QTest::newRow("WFM stereo") << 312500.0 << SceneSignal::wfmStereo(0, -6) << 0.08 << -6.0;
        // 10 us at 312.5 kHz is 3.125 samples, so each burst is 3 samples: 100 a second.
        QTest::newRow("impulses") << 312500.0 << SceneSignal::impulses(-3, 100, 9.6) << 1.0
                                  << -3 + 10 * std::log10(300.0 / 312500.0);
    }
    void meanPower()
    {
        QFETCH(double, rate);
        QFETCH(SceneSignal, signal);
        QFETCH(double, seconds);
        QFETCH(double, expectDbfs);
        Scene scene(rate, 1);
        scene.add(signal);
        const Iq x = generate(scene, int(std::lround(rate * seconds)));
        const double got = meanPowerDb(x);
        qInfo("%s: %.4f dBFS, expected %.4f", QTest::currentDataTag(), got, expectDbfs);
        QVERIFY2(std::fabs(got - expectDbfs) < 0.02, qPrintable(QString::number(got)));
        QVERIFY2(std::fabs(signal.powerDbfs() - expectDbfs) < 1e-9, "powerDbfs() says the same");
    }

    void noiseLevelAndSeeds()
    {
        Scene a(156250, 5);
        a.setNoiseDbfs(-47);
        const Iq x = generate(a, 156250);
        QVERIFY2(std::fabs(meanPowerDb(x) + 47) < 0.05, qPrintable(QString::number(meanPowerDb(x))));
        // Half the power in each part, no mean.
        double re = 0, im = 0, mean = 0;
        for (const auto& v : x) {
            re += v.real() * v.real();
            im += v.imag() * v.imag();
            mean += v.real();
        }
        QVERIFY(std::fabs(10 * std::log10(re / im)) < 0.05);
        QVERIFY(std::fabs(mean / double(x.size())) < 1e-4);

        Scene b(156250, 5);
        b.setNoiseDbfs(-47);
        QVERIFY(generate(b, 1000) == Iq(x.begin(), x.begin() + 1000));
        Scene c(156250, 6);
        c.setNoiseDbfs(-47);
        QVERIFY2(generate(c, 1000) != Iq(x.begin(), x.begin() + 1000), "the seed sets the noise");

        Scene quiet(156250, 5);
        quiet.setNoiseDbfs(Scene::kNoNoise);
        const Iq silence = generate(quiet, 100);
        QVERIFY(silence == Iq(100));
    }

    // Blocks of any size give the same stream for every kind, keying and bursts included.
    void blocksContinueTheStream()
    {
        auto make = [] {
            Scene s(312500, 11);
            s.add(SceneSignal::cw(2000, -10, 3, 2, 1, 1));
            s.add(SceneSignal::impulses(-6, 3000, 12));
            s.add(SceneSignal::wfmStereo(-50000, -12));
            SceneSignal nfm = SceneSignal::nfm(30000, -20, 1000, 2500);
            nfm.ctcssHz = 100;
            nfm.ctcssDeviationHz = 375;
            s.add(nfm);
            s.add(SceneSignal::ssb(-80000, -30, false));
            s.setNoiseDbfs(-50);
            return s;
        };
        Scene whole = make();
        Scene pieces = make();
        const Iq all = generate(whole, 6000);
        Iq joined;
        for (int n : { 1, 199, 200, 1600, 4000 }) {
            const Iq part = generate(pieces, n);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        QCOMPARE(pieces.position(), 6000L);
        QVERIFY(all == joined);
    }

    // A station on the dial sits at its distance from the receiver's centre; a retune moves it
    // without a jump in its phase, and one beyond half the rate is not heard.
    void stationOnTheDialFollowsTheTuning()
    {
        const double rate = 39062.5;
        const int n = 3125; // 80 ms: whole periods on a 12.5 Hz grid
        Scene scene(rate, 3);
        scene.add(SceneSignal::tone(0, -26).at(7100000));
        scene.add(SceneSignal::tone(-1250, -40));

        scene.setCentreHz(7095000);
        const Iq first = generate(scene, n);
        QVERIFY(std::fabs(zvtest::toneDb(first, 5000 / rate) + 26) < 0.01);
        QVERIFY(std::fabs(zvtest::toneDb(first, -1250 / rate) + 40) < 0.01);

        scene.setCentreHz(7102000);
        const Iq second = generate(scene, n);
        QVERIFY(std::fabs(zvtest::toneDb(second, -2000 / rate) + 26) < 0.01);
        QVERIFY(zvtest::toneDb(second, 5000 / rate) < -120);
        QVERIFY2(std::fabs(zvtest::toneDb(second, -1250 / rate) + 40) < 0.01, "an offset stays with the centre");
        // The last sample before the retune, turned on by one step of the old offset, is where
        // the carrier stood when the new offset took over.
        const std::complex<double> carrierBefore = first.back() - zvtest::toneFit(first, -1250 / rate)
                * std::polar(1.0, 2 * M_PI * -1250 / rate * double(n - 1));
        const std::complex<double> carrierAfter = second.front() - zvtest::toneFit(second, -1250 / rate);
        const std::complex<double> expected = carrierBefore * std::polar(1.0, 2 * M_PI * 5000 / rate);
        QVERIFY2(std::abs(carrierAfter - expected) < 1e-3 * std::abs(expected),
            qPrintable(QString("phase jump %1 rad").arg(std::arg(carrierAfter / expected))));

        scene.setCentreHz(7000000);
        const Iq gone = generate(scene, n);
        QVERIFY2(zvtest::residualDb(gone, -1250 / rate) < -200, "100 kHz away at 39 kS/s is out of the band");
        scene.setCentreHz(7100000 - 19000);
        QVERIFY2(std::fabs(zvtest::toneDb(generate(scene, n), 19000 / rate) + 26) < 0.01, "19 kHz is still inside");
    }

    // A level set between two blocks holds from the first sample of the next one.
    void levelChangesFromTheNextSample()
    {
        Scene scene(78125, 1);
        scene.add(SceneSignal::tone(1000, -20));
        scene.add(SceneSignal::tone(-3000, -30));
        generate(scene, 777);
        QVERIFY(scene.setLevel(0, -80));
        QVERIFY(!scene.setLevel(2, -80));
        QCOMPARE(scene.signal(0).levelDbfs, -80.0);
        const Iq x = generate(scene, 78125 / 25 * 2);
        QVERIFY(std::fabs(zvtest::toneDb(x, 1000 / 78125.0) + 80) < 0.01);
        QVERIFY(std::fabs(zvtest::toneDb(x, -3000 / 78125.0) + 30) < 0.01);
        // The first sample already carries the new level: the sum's magnitude stays within the
        // two tones' amplitudes.
        QVERIFY(std::abs(x.front()) < std::pow(10, -30 / 20.0) + std::pow(10, -80 / 20.0) + 1e-12);
    }
};

QTEST_GUILESS_MAIN(TestSceneGenerator)
#include "test_scene_generator.moc"
