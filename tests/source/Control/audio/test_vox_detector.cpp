/*
 * Checks a voice switch that works on complex samples with two levels and a hang time. A sample at
 * the start level turns it on; after that, samples below the hold level run a counter, and the
 * switch turns off when the counter reaches the hang length. The tables describe input as runs of
 * samples placed relative to the two levels, which samples() turns into a block for detect().
 * State carries the counter and the decision from one call to the next, so a test can begin in the
 * middle of a hang or feed several blocks in a row.
 */
#include <QtTest>

#include <cmath>
#include <vector>

#include "Control/audio/VoxDetector.h"

namespace
{
using namespace VoxDetector;

// Where a run of samples sits against the two levels of the switch.
enum class At { Start, Hold, Between, Below, Zero };

// A row lists its runs in time order and samples() joins them into one block, so a level change
// falls inside the block and not at its edge.
struct Run {
    At at;
    int count;
    // The level is carried by the real part, the imaginary part, or a negative real part.
    char part = 'r';
};
using Runs = QVector<Run>;

double amplitude(At at, const Levels& l)
{
    switch (at) {
    case At::Start:
        return l.start;
    case At::Hold:
        return l.hold;
    case At::Between:
        // The geometric mean lies halfway in dB. At the default threshold the levels are -30 dB
        // (about 0.0316) and -36 dB (about 0.0158), and this gives -33 dB (about 0.0224).
        return std::sqrt(l.start * l.hold);
    case At::Below:
        // The next double under the hold level. Together with At::Hold it pins the edge: exactly
        // at the level still holds, the smallest step lower already counts as quiet.
        return std::nextafter(l.hold, 0.0);
    case At::Zero:
        break;
    }
    return 0.0;
}

// The 1 % in the other part also tells a comparison by parts from one by magnitude: the magnitude
// of an At::Below sample would be about 1.00005 times its louder part, which is above the hold
// level, and the counter would not run.
std::vector<COMPLEX> samples(const Runs& runs, const Levels& l)
{
    std::vector<COMPLEX> x;
    for (const Run& r : runs) {
        const double a = amplitude(r.at, l);
        // The other part stays clearly quieter, so only the named part can carry the level.
        const COMPLEX s = r.part == 'i' ? COMPLEX { a * 0.01, a }
            : r.part == '-'             ? COMPLEX { -a, 0.0 }
                                        : COMPLEX { a, -a * 0.01 };
        x.insert(x.end(), std::size_t(r.count), s);
    }
    return x;
}

// Hang lengths in samples for 50 ms and 1000 ms, written as numbers so that the rows of step() do
// not depend on hangSamples(); hangLengths() checks that function against the same values.
constexpr qulonglong kHang50 = 1953;
constexpr qulonglong kHang1000 = 39062;
} // namespace

// QTest::addColumn needs Runs as a known metatype. The macro specialises a Qt template, so it has
// to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Run)
Q_DECLARE_METATYPE(Runs)

class TestVoxDetector : public QObject
{
    Q_OBJECT
private slots:
    void levels_data()
    {
        QTest::addColumn<int>("thresholdDb");
        QTest::addColumn<double>("startDb");
        QTest::newRow("default -30") << kThresholdDefaultDb << -30.0;
        QTest::newRow("-70") << -70 << -70.0;
        QTest::newRow("-10") << -10 << -10.0;
        // The level stops rising at -10 dB although clampThreshold() lets values up to -5 through,
        // so a stored -5 and a stored -10 switch alike.
        QTest::newRow("-9 acts as -10") << -9 << -10.0;
        QTest::newRow("-5 acts as -10") << -5 << -10.0;
    }
    void levels()
    {
        QFETCH(int, thresholdDb);
        QFETCH(double, startDb);
        const Levels l = levelsFor(thresholdDb);
        QCOMPARE(l.start, std::pow(10.0, startDb / 20));
        // Hold is 6 dB under the start level after the -10 limit is applied: for -5 that is -16
        // dB, not -11.
        QCOMPARE(l.hold, std::pow(10.0, (startDb - 6) / 20));
    }

    void clamps_data()
    {
        QTest::addColumn<int>("thresholdDb");
        QTest::addColumn<int>("storedDb");
        QTest::addColumn<uint>("hangMs");
        QTest::addColumn<uint>("storedMs");
        QTest::newRow("above the ranges") << -3 << -5 << 5000u << 1000u;
        QTest::newRow("below the ranges") << -80 << -70 << 10u << 50u;
        QTest::newRow("inside") << -42 << -42 << 300u << 300u;
    }
    void clamps()
    {
        QFETCH(int, thresholdDb);
        QFETCH(int, storedDb);
        QFETCH(uint, hangMs);
        QFETCH(uint, storedMs);
        QCOMPARE(clampThreshold(thresholdDb), storedDb);
        QCOMPARE(clampHangMs(hangMs), storedMs);
    }

    void hangLengths_data()
    {
        QTest::addColumn<uint>("ms");
        QTest::addColumn<qulonglong>("samples");
        // The three lengths fit 39062.5 samples per second with the fraction dropped: 0.05 s gives
        // 1953.125, hence 1953.
        QTest::newRow("50 ms") << 50u << qulonglong(1953);
        QTest::newRow("500 ms") << 500u << qulonglong(19531);
        QTest::newRow("1000 ms") << 1000u << qulonglong(39062);
    }
    void hangLengths()
    {
        QFETCH(uint, ms);
        QFETCH(qulonglong, samples);
        QCOMPARE(qulonglong(hangSamples(hangSeconds(ms))), samples);
        // The counter value of an ended hang must be no smaller than the longest hang length, or a
        // longer setting would find the ended hang still running.
        QVERIFY(kHangExpired >= samples);
    }

    // One block from a given state; the state after it says what the switch decided.
    void step_data()
    {
        QTest::addColumn<qulonglong>("counter");
        QTest::addColumn<bool>("active");
        QTest::addColumn<qulonglong>("hang");
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<bool>("activeAfter");
        QTest::addColumn<qulonglong>("counterAfter");

        const qulonglong expired = kHangExpired;
        // The counter has to rest at kHangExpired through 78124 quiet samples; counting on from
        // there would change the state of an idle switch.
        QTest::newRow("fresh detector, two hangs of silence") //
            << expired << false << kHang1000 << Runs { { At::Zero, 2 * int(kHang1000) } } << false << expired;
        // The sample that turns the switch on is itself counted, so the counter leaves at 1. In an
        // active switch a loud sample sets it to 0, as the row with kHang50 - 1 shows.
        QTest::newRow("idle, one sample at the start level") //
            << expired << false << kHang50 << Runs { { At::Start, 1 } } << true << qulonglong(1);
        QTest::newRow("idle, between hold and start never starts") //
            << expired << false << kHang50 << Runs { { At::Between, 5000 } } << false << expired;
        QTest::newRow("active, a sample at the start level restarts the count") //
            << qulonglong(kHang50 - 1) << true << kHang50 << Runs { { At::Start, 1 } } << true
            << qulonglong(0);
        // 5000 samples are more than the whole hang of 1953, so a counter that ran at this level
        // would end the detection.
        QTest::newRow("active, at the hold level the count stands") //
            << qulonglong(100) << true << kHang50 << Runs { { At::Hold, 5000 } } << true << qulonglong(100);
        QTest::newRow("active, between the levels the count stands") //
            << qulonglong(100) << true << kHang50 << Runs { { At::Between, 5000 } } << true
            << qulonglong(100);
        QTest::newRow("active, below the hold level the count runs") //
            << qulonglong(100) << true << kHang50 << Runs { { At::Below, 10 } } << true << qulonglong(110);
        // The counter is 1 after the loud sample and 1 + 1951 = 1952 at the end, one short of
        // 1953. The next row adds one more quiet sample and ends the hang.
        QTest::newRow("from idle: start, then one quiet sample short of the hang") //
            << expired << false << kHang50 << Runs { { At::Start, 1 }, { At::Below, int(kHang50) - 2 } }
            << true << qulonglong(kHang50 - 1);
        QTest::newRow("from idle: start, then the hang's worth of quiet") //
            << expired << false << kHang50 << Runs { { At::Start, 1 }, { At::Below, int(kHang50) - 1 } }
            << false << expired;
        // Starting active, the loud sample sets the counter to 0, so this takes one quiet sample
        // more than from idle: 1952 leaves it on, 1953 turns it off.
        QTest::newRow("active: start, then one quiet sample short of the hang") //
            << qulonglong(7) << true << kHang50 << Runs { { At::Start, 1 }, { At::Below, int(kHang50) - 1 } }
            << true << qulonglong(kHang50 - 1);
        QTest::newRow("active: start, then the hang's worth of quiet") //
            << qulonglong(7) << true << kHang50 << Runs { { At::Start, 1 }, { At::Below, int(kHang50) } }
            << false << expired;
        // The count goes 0, 1000, stands at 1000 for the 4000 samples between the levels, then
        // gains 953 and reaches 1953. Such samples neither restart nor advance the hang.
        QTest::newRow("active: a level held between keeps the hang from the last loud sample") //
            << qulonglong(7) << true << kHang50
            << Runs { { At::Start, 1 }, { At::Below, 1000 }, { At::Between, 4000 },
                   { At::Zero, int(kHang50) - 1000 } }
            << false << expired;
        QTest::newRow("level in the imaginary part") //
            << expired << false << kHang50 << Runs { { At::Start, 1, 'i' } } << true << qulonglong(1);
        QTest::newRow("negative level") //
            << expired << false << kHang50 << Runs { { At::Start, 1, '-' } } << true << qulonglong(1);
        QTest::newRow("imaginary part just below the start level") //
            << expired << false << kHang50 << Runs { { At::Between, 1, 'i' } } << false << expired;
    }
    void step()
    {
        QFETCH(qulonglong, counter);
        QFETCH(bool, active);
        QFETCH(qulonglong, hang);
        QFETCH(Runs, runs);
        QFETCH(bool, activeAfter);
        QFETCH(qulonglong, counterAfter);

        const Levels l = levelsFor(kThresholdDefaultDb);
        const auto x = samples(runs, l);
        State s;
        s.hangCounter = counter;
        s.detected = active;
        // The return value and the stored decision have to agree, since the next call continues
        // from the stored one.
        QCOMPARE(detect(x.data(), x.size(), l, hang, s), activeAfter);
        QCOMPARE(s.detected, activeAfter);
        QCOMPARE(qulonglong(s.hangCounter), counterAfter);
    }

    // The same quiet samples in one block or sample by sample decide the same.
    void blockBoundariesDoNotMatter()
    {
        const Levels l = levelsFor(-40);
        // The first quiet run stops at 1950, three short of the hang, and the single loud sample
        // sets the count back to 0. Only the last 2000 zeros end it, with 47 samples left over.
        const auto x = samples(Runs { { At::Start, 3 }, { At::Between, 700 }, { At::Below, 1950 },
                                   { At::Start, 1 }, { At::Zero, 2000 } },
            l);
        State whole, single;
        detect(x.data(), x.size(), l, kHang50, whole);
        for (const COMPLEX& s : x)
            detect(&s, 1, l, kHang50, single);
        QCOMPARE(single.detected, whole.detected);
        QCOMPARE(single.hangCounter, whole.hangCounter);
        // Makes sure the comparison went past the end of the hang and the two did not merely agree
        // while still active.
        QVERIFY(!whole.detected);
    }

    // No voice has been heard yet: silence is silence from the first sample on.
    void freshDetectorIsQuiet()
    {
        const Levels l = levelsFor(kThresholdDefaultDb);
        // 200 samples are fewer than either hang, so a fresh counter at 0 would still lie inside
        // the hang.
        const std::vector<COMPLEX> quiet(200, COMPLEX { 0.0, 0.0 });
        State fresh;
        QVERIFY(!fresh.detected);
        QVERIFY(!detect(quiet.data(), quiet.size(), l, kHang1000, fresh));
        QVERIFY(!detect(quiet.data(), quiet.size(), l, kHang50, fresh));
    }

    // A hang that ran out under a short setting stays over when a longer one is set.
    void longerHangDoesNotReviveAnEndedOne()
    {
        const Levels l = levelsFor(kThresholdDefaultDb);
        const auto loudThenQuiet = samples(Runs { { At::Start, 1 }, { At::Zero, int(kHang50) } }, l);
        State s;
        QVERIFY(!detect(loudThenQuiet.data(), loudThenQuiet.size(), l, kHang50, s));
        const std::vector<COMPLEX> quiet(10, COMPLEX { 0.0, 0.0 });
        // The ended hang lasted about 1953 samples. Had the counter stayed near that value, it
        // would be far below 39062 here and the switch could come on again without a voice.
        QVERIFY(!detect(quiet.data(), quiet.size(), l, kHang1000, s));

        // clear() must drop a hang in progress: with the counter left at 3 and the switch active,
        // ten quiet samples would not end it.
        State cleared;
        cleared.hangCounter = 3;
        cleared.detected = true;
        cleared.clear();
        QVERIFY(!detect(quiet.data(), quiet.size(), l, kHang1000, cleared));
    }
};

// No application object is created; the tests use neither an event loop nor widgets.
QTEST_APPLESS_MAIN(TestVoxDetector)
#include "test_vox_detector.moc"
