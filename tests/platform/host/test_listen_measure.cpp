// The road's measurement of a tone in what the sound card played: a steady tone reads clean
// with the key-down gate or without, a keyed carrier (CW) reads its gaps and edges as noise
// unless the measurement keeps to the key-down pieces, where the tone is as clean as the
// steady one; a tone off its frequency stays off it.
#include <QtTest>

#include <cmath>
#include <random>
#include <vector>

#include "host/testhost/Listen.h"

Q_DECLARE_METATYPE(std::vector<float>)

namespace
{
constexpr double kRate = zvroad::kSoundCardRate;
constexpr double kSeconds = 2.0;
constexpr double kKeyDownDb = 0.5;

// Interleaved stereo at the sound card's rate: a tone of amplitude 0.1 keyed onMs on, offMs
// off with raised-cosine edges of edgeMs (offMs 0: steady), over white noise of noiseRms.
std::vector<float> keyedTone(double toneHz, double onMs, double offMs, double edgeMs, double noiseRms)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto n = std::size_t(kSeconds * kRate);
    std::vector<float> out;
    out.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        const double ms = 1000.0 * double(k) / kRate;
        double key = 1.0;
        if (offMs > 0.0) {
            const double at = std::fmod(ms, onMs + offMs);
            if (at >= onMs)
                key = 0.0;
            else if (at < edgeMs)
                key = 0.5 - 0.5 * std::cos(M_PI * at / edgeMs);
            else if (at > onMs - edgeMs)
                key = 0.5 - 0.5 * std::cos(M_PI * (onMs - at) / edgeMs);
        }
        const float v = float(0.1 * key * std::sin(2.0 * M_PI * toneHz * double(k) / kRate) + noiseRms * noise(gen));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}
} // namespace

class TestListenMeasure : public QObject
{
    Q_OBJECT

private slots:
    void readsTheTone_data()
    {
        QTest::addColumn<std::vector<float>>("audio");
        QTest::addColumn<double>("keyDownDb");
        QTest::addColumn<double>("lowestSinadDb");
        QTest::addColumn<double>("highestSinadDb");
        const std::vector<float> steady = keyedTone(800.0, 60.0, 0.0, 0.0, 1e-5);
        const std::vector<float> keyed = keyedTone(800.0, 60.0, 60.0, 5.0, 1e-5);
        QTest::newRow("steady") << steady << 0.0 << 70.0 << 100.0;
        QTest::newRow("steady, key-down gate") << steady << kKeyDownDb << 70.0 << 100.0;
        QTest::newRow("keyed, every piece") << keyed << 0.0 << -10.0 << 20.0;
        QTest::newRow("keyed, key-down gate") << keyed << kKeyDownDb << 50.0 << 100.0;
        // Slow keying: most pieces lie wholly within the key-down stretch either way.
        QTest::newRow("keyed 300 ms, key-down gate")
            << keyedTone(800.0, 300.0, 300.0, 5.0, 1e-5) << kKeyDownDb << 70.0 << 100.0;
        // The gate keeps the chain's own noise: a noisy tone reads noisy while the key is down.
        QTest::newRow("keyed, noisy, key-down gate")
            << keyedTone(800.0, 60.0, 60.0, 5.0, 1e-3) << kKeyDownDb << 30.0 << 40.0;
    }
    void readsTheTone()
    {
        QFETCH(std::vector<float>, audio);
        QFETCH(double, keyDownDb);
        QFETCH(double, lowestSinadDb);
        QFETCH(double, highestSinadDb);
        const zvroad::ToneResult r = zvroad::Listener::measure(audio, 0, 800.0, kRate, keyDownDb);
        QVERIFY(r.valid);
        QVERIFY2(std::abs(r.frequencyHz - 800.0) < 0.5, qPrintable(QString::number(r.frequencyHz)));
        QVERIFY2(r.sinadDb >= lowestSinadDb && r.sinadDb <= highestSinadDb,
            qPrintable(QString("SINAD %1 dB, expected %2..%3").arg(r.sinadDb).arg(lowestSinadDb).arg(highestSinadDb)));
        // The level is the key-down tone's (-23 dBFS for an amplitude of 0.1) with the gate.
        if (keyDownDb > 0.0)
            QVERIFY2(std::abs(r.levelDbfs - 20.0 * std::log10(0.1 / std::sqrt(2.0))) < 1.0,
                qPrintable(QString::number(r.levelDbfs)));
    }
};

QTEST_GUILESS_MAIN(TestListenMeasure)
#include "test_listen_measure.moc"
