#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "MicFixture.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"

using namespace mictest;

namespace
{
// The converter takes 768 host samples to exactly 625, whatever its phase: the microphone is
// one object for the whole process, so its converter's phase depends on what ran before.
constexpr int kHostRound = 768;
constexpr unsigned kConvertedRound = 625;

std::vector<COMPLEX> scaled(std::vector<COMPLEX> v, double gain)
{
    for (COMPLEX& s : v)
        s = { s.re * gain, s.im * gain };
    return v;
}

double peak(const std::vector<COMPLEX>& v)
{
    double m = 0.0;
    for (const COMPLEX& s : v)
        m = std::max({ m, std::fabs(s.re), std::fabs(s.im) });
    return m;
}

bool waitForStored(unsigned n, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (mic()->readAvalible() < n && t.elapsed() < ms)
        QThread::msleep(1);
    return mic()->readAvalible() == n;
}

// Writes one round of host audio and waits until all of it has come out converted.
bool convertRound(const std::vector<COMPLEX>& round)
{
    // Lets the converter go back to sleep after the previous round: a write that lands while
    // it is on its way there can miss its wake-up.
    QThread::msleep(2);
    const unsigned before = mic()->readAvalible();
    std::vector<COMPLEX> block = round;
    return mic()->write(block) && waitForStored(before + kConvertedRound);
}
} // namespace

class TestMicrophone : public QObject
{
    Q_OBJECT
private slots:
    void init() { QVERIFY2(atRest(), "an earlier case left the microphone running"); }
    void cleanup()
    {
        putAtRest();
        QVERIFY(atRest());
    }

    void oneObject()
    {
        QCOMPARE(MicrophoneZavrin2::instance(), MicrophoneZavrin2::instance());
        QCOMPARE(mic()->objectName(), QStringLiteral("MicrophoneZavrin2DX"));
        QVERIFY(mic()->parent() == nullptr);
        QVERIFY(!mic()->isRunning());
        QCOMPARE(mic()->voxTimeout(), 500u);
        QCOMPARE(mic()->voxThreshold(), -30);
    }

    void settingsAreClamped_data()
    {
        QTest::addColumn<int>("thresholdDb");
        QTest::addColumn<int>("storedDb");
        QTest::addColumn<uint>("hangMs");
        QTest::addColumn<uint>("storedMs");
        QTest::newRow("too high") << -3 << -5 << 5000u << 1000u;
        QTest::newRow("too low") << -80 << -70 << 10u << 50u;
        QTest::newRow("inside") << -45 << -45 << 120u << 120u;
    }
    void settingsAreClamped()
    {
        QFETCH(int, thresholdDb);
        QFETCH(int, storedDb);
        QFETCH(uint, hangMs);
        QFETCH(uint, storedMs);
        mic()->setVoxThreshold(thresholdDb);
        mic()->setVoxTimeout(hangMs);
        QCOMPARE(mic()->voxThreshold(), storedDb);
        QCOMPARE(mic()->voxTimeout(), storedMs);
        // The stored value again, and the request again, leave it as it is.
        mic()->setVoxThreshold(storedDb);
        mic()->setVoxThreshold(thresholdDb);
        mic()->setVoxTimeout(storedMs);
        mic()->setVoxTimeout(hangMs);
        QCOMPARE(mic()->voxThreshold(), storedDb);
        QCOMPARE(mic()->voxTimeout(), storedMs);
    }

    void selection()
    {
        for (Microphone m : { 2, 3, 7, 1 }) {
            mic()->setMicrophone(m);
            QCOMPARE(mic()->microphone(), m);
        }
        zvtest::MessageCapture capture;
        mic()->setMicrophone(-1);
        QCOMPARE(mic()->microphone(), 1);
        QVERIFY(capture.containsIgnoringBlanks("void MicrophoneZavrin2::setMicrophone(Microphone)"));
    }

    // Stopped, nothing converts: the converter's 4096-sample input ring takes blocks whole.
    void writeTakesWholeBlocks()
    {
        std::vector<COMPLEX> full(4096, COMPLEX { 0.1, 0.0 });
        std::vector<COMPLEX> one(1, COMPLEX { 0.1, 0.0 });
        std::vector<COMPLEX> tooBig(4097, COMPLEX { 0.1, 0.0 });
        std::vector<COMPLEX> empty;
        QVERIFY(!mic()->write(tooBig));
        QVERIFY(!mic()->write(empty));
        QVERIFY(mic()->write(full));
        QVERIFY(!mic()->write(one));
        QCOMPARE(mic()->readAvalible(), 0u);
    }

    // setStart(true) starts the converter on empty rings; a repeat changes nothing;
    // setStart(false) stops it.
    void startAndStop()
    {
        std::vector<COMPLEX> stale(4096, COMPLEX { 0.9, -0.9 });
        QVERIFY(mic()->write(stale));

        mic()->setStart(true);
        QVERIFY(mic()->isStart());
        const std::vector<COMPLEX> quiet(kHostRound, COMPLEX { 0.1, -0.1 });
        QVERIFY2(convertRound(quiet), "the stale block was converted too, or nothing was");
        std::vector<COMPLEX> got;
        QVERIFY(mic()->read(got, 0));
        QCOMPARE(got.size(), std::size_t(kConvertedRound));
        QVERIFY2(peak(got) < 0.15, "samples of the block written before the start came out");

        QVERIFY(convertRound(quiet));
        mic()->setStart(true);
        QCOMPARE(mic()->readAvalible(), kConvertedRound);

        mic()->setStart(false);
        QVERIFY(!mic()->isStart());
        mic()->setStart(false);
        std::vector<COMPLEX> full(4096, COMPLEX { 0.2, 0.2 });
        std::vector<COMPLEX> one(1, COMPLEX { 0.2, 0.2 });
        QVERIFY(mic()->write(full));
        // With the converter stopped the input ring stays full and nothing comes out.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 100) {
            QVERIFY(!mic()->write(one));
            QCOMPARE(mic()->readAvalible(), kConvertedRound);
            QThread::msleep(5);
        }
    }

    // Exact or nothing from whichever ring serves the transmit road: voxRing with VOX on,
    // the converter's output with VOX off.
    void readRules_data()
    {
        QTest::addColumn<bool>("vox");
        QTest::newRow("VOX off") << false;
        QTest::newRow("VOX on") << true;
    }
    void readRules()
    {
        QFETCH(bool, vox);
        mic()->setStart(true);
        mic()->setVox(vox);
        const unsigned k = kConvertedRound;
        QVERIFY(convertRound(scaled(zvtest::randomBlock(kHostRound, 5), 0.5)));
        // voxRing is used only while VOX is on.
        QCOMPARE(mic()->writeAvalible(), vox ? 4096u - k : 4096u);

        const std::vector<COMPLEX> untouched(200, COMPLEX { 7.0, -7.0 });
        std::vector<COMPLEX> out = untouched;
        QVERIFY(mic()->read(out, 200));
        QVERIFY2(peak(out) < 1.0, "read reported samples it did not deliver");
        out.assign(k - 400, COMPLEX {});
        QVERIFY(mic()->read(out, k - 400));
        QCOMPARE(mic()->readAvalible(), 200u);
        out.assign(1, COMPLEX {});
        QVERIFY(mic()->read(out, 1));
        QCOMPARE(mic()->readAvalible(), 199u);

        out = untouched;
        QVERIFY(!mic()->read(out, 200));
        QVERIFY(zvtest::bitIdentical(out, untouched));
        QCOMPARE(mic()->readAvalible(), 199u);
        {
            zvtest::MessageCapture capture;
            std::vector<COMPLEX> shortOut(100);
            QVERIFY(!mic()->read(shortOut, 150));
            QVERIFY(capture.containsIgnoringBlanks(
                "bool MicrophoneZavrin2::read(std::vector<Tamrel::complex<double> >&, long unsigned int)"));
            QCOMPARE(mic()->readAvalible(), 199u);
        }

        if (vox) {
            // len 0: exactly out.size() samples, or nothing.
            std::vector<COMPLEX> big = untouched;
            QVERIFY(!mic()->read(big, 0));
            QVERIFY(zvtest::bitIdentical(big, untouched));
            std::vector<COMPLEX> part(150, COMPLEX { 7.0, -7.0 });
            QVERIFY(mic()->read(part, 0));
            QVERIFY(peak(part) < 1.0);
            QCOMPARE(mic()->readAvalible(), 49u);
            std::vector<COMPLEX> none;
            QVERIFY(!mic()->read(none, 0));
            QCOMPARE(mic()->readAvalible(), 49u);

            // reset() empties voxRing.
            mic()->reset();
            QCOMPARE(mic()->readAvalible(), 0u);
        } else {
            // len 0: everything stored, out resized; nothing stored is false.
            std::vector<COMPLEX> all(3, COMPLEX { 7.0, -7.0 });
            QVERIFY(mic()->read(all, 0));
            QCOMPARE(all.size(), std::size_t(199));
            QVERIFY(peak(all) < 1.0);
            QVERIFY(!mic()->read(all, 0));
            QVERIFY(all.empty());
        }
    }

    // Nobody reading with VOX on: voxRing fills to its 4096 samples, and later blocks are
    // dropped whole. The converter's output is first made to hold exactly 4096 samples, so
    // that the detector hands them over as one block.
    void voxRingFillsAndDropsWholeBlocks()
    {
        mic()->setStart(true);
        const auto quiet = scaled(zvtest::randomBlock(kHostRound, 21), 0.2);
        for (int r = 0; r < 6; ++r)
            QVERIFY(convertRound(quiet));
        QCOMPARE(mic()->readAvalible(), 6 * kConvertedRound);
        // Room for exactly one more round.
        const unsigned surplus = 7 * kConvertedRound - 4096;
        std::vector<COMPLEX> out(surplus);
        QVERIFY(mic()->read(out, surplus));
        QVERIFY(convertRound(quiet));
        QCOMPARE(mic()->readAvalible(), 4096u);
        QCOMPARE(mic()->writeAvalible(), 4096u);

        mic()->setVox(true);
        QVERIFY(waitForStored(4096));
        QCOMPARE(mic()->writeAvalible(), 0u);
        std::vector<COMPLEX> loud(2 * kHostRound, COMPLEX { 0.9, 0.9 });
        QVERIFY(mic()->write(loud));
        std::vector<COMPLEX> got(4096);
        QVERIFY(mic()->read(got, 0));
        QVERIFY2(peak(got) < 0.5, "voxRing holds samples converted after it was full");
    }
};

QTEST_GUILESS_MAIN(TestMicrophone)
#include "test_microphone.moc"
