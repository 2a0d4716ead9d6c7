// The seeded scene the receiver is measured on must itself hold the levels it claims.
#include <QtTest>
#include <cmath>

#include "support/AudioMeasure.h"
#include "support/RxScene.h"

using zvtest::Cplx;
using zvtest::RxScene;
using zvtest::SceneSignal;

// Measures the generated test signals on their own, without a receiver: total power, tone
// positions, the AM envelope, noise density and continuity between blocks. Each test builds an
// RxScene from a rate and a seed, adds stations or noise, generates samples and compares a
// measurement with the level asked for. The metatype lets stations stand in a data table.
Q_DECLARE_METATYPE(zvtest::SceneSignal)

namespace
{
// Mean of the squared magnitude in dB, so a complex tone of amplitude 1 reads 0 dB. An empty block
// would divide by zero.
double powerDb(const std::vector<Cplx>& x)
{
    double p = 0;
    for (const auto& v : x)
        p += v.re * v.re + v.im * v.im;
    return 10 * std::log10(p / double(x.size()));
}
} // namespace

class TestReceiverScene : public QObject
{
    Q_OBJECT

private slots:
    void stationPower_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<SceneSignal>("station");
        QTest::newRow("AM 50 % at 312.5k") << 312500.0 << SceneSignal::am(3000, -20, 700, 0.5);
        QTest::newRow("tone at 39k") << 39062.5 << SceneSignal::tone(-1000, -20);
        QTest::newRow("NFM at 78k") << 78125.0 << SceneSignal::nfm(5000, -10, 1000, 3000);
        QTest::newRow("WFM stereo at 312.5k") << 312500.0 << SceneSignal::wfm(0, -6, 1000, 1, 0, 0.1);
    }
    // Half a second of a single station without noise. An AM signal at 50 % holds 1 + 0.5 * 0.5 /
    // 2 = 1.125 times its carrier's power, about 0.5 dB more, so powerDbfs has to count the
    // sidebands.
    void stationPower()
    {
        QFETCH(double, rate);
        QFETCH(SceneSignal, station);
        RxScene scene(rate, 1);
        scene.add(station);
        const auto x = scene.generate(int(rate / 2));
        QVERIFY2(std::fabs(powerDb(x) - station.powerDbfs()) < 0.02, qPrintable(QString::number(powerDb(x))));
    }

    void toneAndCarrierWhereTheySit()
    {
        const double rate = 156250;
        RxScene scene(rate, 1);
        scene.add(SceneSignal::tone(-10000, -6));
        scene.add(SceneSignal::tone(15000, -26));
        // A tenth of a second, in which both tones complete whole cycles, 1000 and 1500, so
        // neither leaks into the other's reading.
        const auto x = scene.generate(15625);
        QVERIFY(std::fabs(zvtest::toneLevelDb(x.data(), 15625, -10000 / rate) + 6) < 0.01);
        QVERIFY(std::fabs(zvtest::toneLevelDb(x.data(), 15625, 15000 / rate) + 26) < 0.01);
        // Nothing may appear at the mirrored frequency, which shows that the sign of an offset is
        // kept.
        QVERIFY(zvtest::toneLevelDb(x.data(), 15625, 10000 / rate) < -100);
    }

    void amEnvelope()
    {
        RxScene scene(39062.5, 1);
        scene.add(SceneSignal::am(0, 0, 1000, 0.5));
        auto x = scene.generate(39062);
        // The magnitude removes the carrier's phase and leaves 1 plus a 1000 Hz tone of amplitude
        // 0.5. The SINAD check then rules out distortion of the envelope.
        for (auto& v : x)
            v = { std::hypot(v.re, v.im), 0.0 };
        QVERIFY(
            std::fabs(zvtest::realToneLevelDb(x.data(), 39062, 1000 / 39062.5) - zvtest::toDb(0.5)) < 0.01);
        QVERIFY(zvtest::toneSinadDb(x.data(), 39062, 1000, 39062.5) > 100);
    }

    void noiseWithinBandwidth()
    {
        const double rate = 312500;
        RxScene scene(rate, 42);
        // This station is not added to the scene; it supplies the reference level alone, so the
        // generated samples are pure noise.
        const SceneSignal station = SceneSignal::am(0, -20);
        scene.setNoiseBelow(50, station.powerDbfs(), 10000);
        const auto x = scene.generate(312500);
        // The noise spreads evenly over the full rate, so a 10 kHz band holds 10000 / 312500 of
        // its power, 15.05 dB less than the total.
        const double inBand = powerDb(x) + 10 * std::log10(10000 / rate);
        QVERIFY2(std::fabs(inBand - (station.powerDbfs() - 50)) < 0.1, qPrintable(QString::number(inBand)));
    }

    void blocksContinueTheStream()
    {
        // Two scenes built alike from the same seed. Modulated stations and noise both carry state
        // from sample to sample, which generate has to keep between calls.
        auto make = [] {
            RxScene s(312500, 9);
            s.add(SceneSignal::wfm(2000, -10, 1000, 1, 0.5, 0.1));
            s.add(SceneSignal::am(-40000, -30));
            s.setNoiseDbfs(-50);
            return s;
        };
        RxScene whole = make();
        RxScene pieces = make();
        const auto all = whole.generate(4000);
        std::vector<Cplx> joined;
        // Uneven pieces that add up to 4000, among them a single sample, so that no block size is
        // favoured.
        for (int n : { 1, 199, 200, 1600, 2000 }) {
            const auto part = pieces.generate(n);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        QCOMPARE(pieces.position(), 4000L);
        QVERIFY(zvtest::bitIdentical(all, joined));
        RxScene seed9(312500, 9);
        RxScene seed10(312500, 10);
        seed9.setNoiseDbfs(-50);
        seed10.setNoiseDbfs(-50);
        // Both scenes hold noise alone, so a difference can come only from the seed.
        QVERIFY2(!zvtest::bitIdentical(seed9.generate(16), seed10.generate(16)), "the seed sets the noise");
    }
};

QTEST_GUILESS_MAIN(TestReceiverScene)
#include "test_dsp_receiver_scene.moc"
