// Volume, balance, mute and channel mix, and the host's cable and line-out callbacks.
#include <QtTest>
#include <cmath>
#include <future>

#include "ReceiverAccess.h"
#include "support/MessageCapture.h"
#include "support/ToneMeasure.h"

using namespace rxtest;
using A = ReceiverTestAccess;

namespace
{
constexpr int kN = 2000;
constexpr double kLineOutHz = 48000;

// The same complex value n times: re is the left side and im the right, as in the blocks
// volumeProcess works on.
std::vector<Cplx> constant(double re, double im, int n = kN)
{
    return std::vector<Cplx>(static_cast<std::size_t>(n), Cplx { re, im });
}

// Runs volumeProcess on fresh copies until the smoothing has settled, returns the last block.
std::vector<Cplx> settled(R& r, const std::vector<Cplx>& a, const std::vector<Cplx>& b)
{
    // volumeProcess works in place, so each round starts from the original input while the
    // receiver keeps its smoothing state. Five rounds of the default block make 10000 samples.
    // Both inputs must have the same length, since x.size() counts for y as well.
    std::vector<Cplx> x, y;
    for (int i = 0; i < 5; ++i) {
        x = a;
        y = b;
        r.volumeProcess(x.data(), y.data(), int(x.size()));
    }
    return x;
}

void writeRing(CircularBuffer<COMPLEX>& ring, double re, double im, int n)
{
    // QVERIFY returns from this helper alone when the write is refused; the calling test is marked
    // as failed but runs on.
    QVERIFY(ring.write(std::vector<COMPLEX>(static_cast<std::size_t>(n), COMPLEX { re, im })));
}

// Outputs of a rational converter from `in` to `out` Hz after n inputs, from its start: one at
// each output period that falls before the end of the n-th input period.
long convertedCount(long n, double in, double out)
{
    // Tenths of a hertz turn 39062.5 into the integer 390625, so the count is exact.
    const long long i10 = std::llround(in * 10);
    const long long o10 = std::llround(out * 10);
    // Division rounded up: 400 inputs from 39062.5 to 48000 Hz give 400 * 480000 / 390625 =
    // 491.52, so 492 outputs. 625 inputs give exactly 768, and none give 0.
    return long((n * o10 + i10 - 1) / i10);
}

// A tone on each side at `rate`, from sample `from` on: re left, im right.
std::vector<Cplx> stereoTone(double leftHz, double rightHz, double amplitude, double rate, long from, int n)
{
    std::vector<Cplx> x(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // Time runs from the absolute sample index, so blocks made with consecutive values of from
        // join without a phase jump.
        const double t = double(from + k) / rate;
        x[std::size_t(k)]
            = { amplitude * std::cos(2 * M_PI * leftHz * t), amplitude * std::cos(2 * M_PI * rightHz * t) };
    }
    return x;
}

// The cable at `rate`, one host callback at a time: vacIO takes a tone of 1000 Hz left and
// 1500 Hz right in (0.3), and gives out what the pass's side of the cable holds, here a tone
// of 700 Hz left and 1100 Hz right (0.25, so 0.5 after the cable's gain of 2) written into the
// VAC-out converter at 39062.5 Hz. Each callback waits until what went in has all arrived in
// the transmit buffer, and no more.
class Cable
{
public:
    static constexpr int kPassBlock = 400;

    // Build it on an open, started receiver whose converters have carried nothing yet, since the
    // counts below start at zero. Samples left in the transmit buffer from before would be counted
    // as arrived.
    Cable(R& r, double rate)
        : m_r(r)
        , m_rate(rate)
        , m_tx(r.vacTxBuffer())
        , m_pass(A::vacOut(r).buffer())
    {
    }

    // `frames` out, `taken` of them in; false, with why(), when something did not arrive.
    bool callback(int frames, int taken)
    {
        // Tops up the pass's side until one whole callback can be served. At 44100 Hz one block of
        // 400 gives 452 samples, enough for 441 frames; at 8000 Hz it gives 82, so five blocks are
        // needed to reach 410 for 400 frames.
        while (m_pass->readAvailable() < unsigned(frames)) {
            auto block = stereoTone(700, 1100, 0.25, kAudioRate, m_passWritten, kPassBlock);
            if (!A::vacOut(m_r).write(block.data(), kPassBlock))
                return fail("the VAC-out converter refused a block");
            m_passWritten += kPassBlock;
            // What the ring must hold now: all outputs due since the start, less those vacIO has
            // already handed out. Rounding the running total rather than each block keeps errors
            // from adding up.
            const long due = convertedCount(m_passWritten, kAudioRate, m_rate) - m_heard;
            if (!waitUntil([&] { return long(m_pass->readAvailable()) >= due; }))
                return fail(
                    QString("the VAC-out converter holds %1 of %2").arg(m_pass->readAvailable()).arg(due));
        }
        // With taken at 0 the tone and the input vector are empty, and vacIO still has to fill the
        // output.
        const auto tone = stereoTone(1000, 1500, 0.3, m_rate, m_taken, taken);
        std::vector<float> in;
        for (const Cplx& v : tone) {
            in.push_back(float(v.re));
            in.push_back(float(v.im));
        }
        std::vector<float> out(2 * std::size_t(frames), 9.0f);
        if (!m_r.vacIO(in, out, 2, 2))
            return fail("vacIO returned false");
        for (int k = 0; k < frames; ++k) {
            heardLeft.push_back(out[2 * std::size_t(k)]);
            heardRight.push_back(out[2 * std::size_t(k) + 1]);
        }
        m_heard += frames;
        m_taken += taken;
        // Counted from the start as well: the first 441 frames at 44100 Hz make 390.625 samples at
        // 39062.5 Hz, so 391 are due.
        const long due = convertedCount(m_taken, m_rate, kAudioRate);
        const bool all = waitUntil([&] {
            collect();
            return long(arrivedLeft.size()) >= due;
        });
        // A last look after the wait, so that samples beyond the due count are picked up too; the
        // exact comparison below then fails on a surplus as well as on a shortage.
        collect();
        if (!all || long(arrivedLeft.size()) != due)
            return fail(QString("%1 of %2 frames in: %3 samples arrived, %4 due")
                            .arg(taken)
                            .arg(frames)
                            .arg(arrivedLeft.size())
                            .arg(due));
        return true;
    }
    QString why() const { return m_why; }

    std::vector<double> arrivedLeft, arrivedRight; // at 39062.5 Hz
    std::vector<double> heardLeft, heardRight; // at the cable's rate

private:
    bool fail(const QString& what)
    {
        m_why = QString("cable at %1 Hz: %2").arg(m_rate).arg(what);
        return false;
    }
    void collect()
    {
        // Appends whatever has arrived to the two running vectors, whose size is therefore the
        // total since the start. callback polls this while it waits.
        std::vector<COMPLEX> got;
        if (!m_tx->read(got, false))
            return;
        for (const COMPLEX& v : got) {
            arrivedLeft.push_back(v.re);
            arrivedRight.push_back(v.im);
        }
    }

    R& m_r;
    const double m_rate;
    std::shared_ptr<CircularBuffer<COMPLEX>> m_tx;
    std::shared_ptr<CircularBuffer<COMPLEX>> m_pass;
    // Samples put into the VAC-out converter, at 39062.5 Hz. It sets both the phase of the next
    // block and the count of outputs due.
    long m_passWritten = 0;
    // Frames handed out by vacIO, at the cable's rate.
    long m_heard = 0;
    // Frames given to vacIO as input, at the cable's rate; a short callback advances it by less
    // than m_heard.
    long m_taken = 0;
    QString m_why;
};

// Where a tone is and how loud, in the second half of what a path carried.
struct ToneAt {
    double hz;
    // Level on the scale of zvtest::toDb, so an amplitude of 0.5 is about -6 dB.
    double db;
};
ToneAt toneIn(const std::vector<double>& x, double guessHz, double rate)
{
    // The first half is left out so that the converter's start does not disturb the measurement.
    const std::size_t half = x.size() / 2;
    const double hz = zvtest::toneFrequencyHz(x.data() + half, x.size() - half, guessHz, rate, 50);
    // Measured at the frequency found, not at the guess, so a small pitch error does not also show
    // up as a level error.
    return { hz, zvtest::toneAmplitudeDb(x.data() + half, x.size() - half, hz, rate) };
}

// Runs the cable for `callbacks` callbacks of `frames` at `rate` and checks both directions:
// each tone at its own frequency and level, and as many samples in the transmit buffer as the
// rates give for what went in; then a short and an empty input.
bool cableCarries(R& r, double rate, int frames, int callbacks, QString& why)
{
    Cable cable(r, rate);
    for (int i = 0; i < callbacks; ++i)
        if (!cable.callback(frames, frames)) {
            why = cable.why();
            return false;
        }
    // The entries refer to the cable's own vectors, so the table must not outlive the cable. Input
    // is expected at its own 0.3, output at 0.5 because vacIO doubles the 0.25 written.
    const struct {
        const std::vector<double>& x;
        double hz;
        double rate;
        double db;
        const char* what;
    } tones[] = {
        { cable.arrivedLeft, 1000, kAudioRate, zvtest::toDb(0.3), "left in" },
        { cable.arrivedRight, 1500, kAudioRate, zvtest::toDb(0.3), "right in" },
        { cable.heardLeft, 700, rate, zvtest::toDb(0.5), "left out" },
        { cable.heardRight, 1100, rate, zvtest::toDb(0.5), "right out" },
    };
    for (const auto& t : tones) {
        const ToneAt got = toneIn(t.x, t.hz, t.rate);
        if (std::fabs(got.hz - t.hz) > 0.5 || std::fabs(got.db - t.db) > 0.2) {
            why = QString("cable at %1 Hz, %2: %3 Hz at %4 dB, %5 Hz at %6 dB wanted")
                      .arg(rate)
                      .arg(t.what)
                      .arg(got.hz)
                      .arg(got.db)
                      .arg(t.hz)
                      .arg(t.db);
            return false;
        }
    }
    // A short input goes in as it is; an empty one puts nothing in.
    for (const int taken : { frames / 2 + 100, 0, frames / 2 + 100 })
        if (!cable.callback(frames, taken)) {
            why = cable.why();
            return false;
        }
    return true;
}

// Written without blanks because it is matched by containsIgnoringBlanks. It names the callback,
// so the warnings of vacIO and lineOutIO can be told apart.
const QString kVacSignature
    = "boolorvxReceiverZavrin2::vacIO(std::vector<float>&,std::vector<float>&,longunsignedint,"
      "longunsignedint)";
const QString kLineSignature = "boolorvxReceiverZavrin2::lineOutIO(std::vector<float>&,std::vector<float>&,"
                               "longunsignedint,longunsignedint)";
} // namespace

class TestReceiverOutputs : public QObject
{
    Q_OBJECT

private slots:
    // The stored target changes at once, before any block is processed. Decibels become amplitude
    // as 10^(dB/20): -6 gives 10^-0.3, about 0.5. The lowest setting, -60, is exactly zero rather
    // than 0.001.
    void volumeTargets()
    {
        R r(0);
        r.setVolume(0, -60);
        QCOMPARE(A::channel(r, 0).volume.load(), 0.0f);
        r.setVolume(0, -59);
        QCOMPARE(A::channel(r, 0).volume.load(), std::pow(10.0f, -2.95f));
        r.setVolume(1, -6);
        QCOMPARE(A::channel(r, 1).volume.load(), std::pow(10.0f, -0.3f));
        // An index beyond the two channels must change neither of them, hence both are read again.
        r.setVolume(2, -20); // no third channel
        QCOMPARE(A::channel(r, 0).volume.load(), std::pow(10.0f, -2.95f));
        QCOMPARE(A::channel(r, 1).volume.load(), std::pow(10.0f, -0.3f));
    }

    void volumeNeedsChannelBOrMultiRx_data()
    {
        QTest::addColumn<bool>("channelB");
        QTest::addColumn<bool>("multiRx");
        QTest::addColumn<double>("gainA");
        QTest::newRow("neither: unit gain") << false << false << 1.0;
        QTest::newRow("multi-RX") << false << true << 0.1;
        QTest::newRow("channel B") << true << false << 0.1;
    }
    // The volume of -20 dB, a factor of 0.1, takes effect when channel B or multi-RX is on. With
    // both off, channel A has to come out bit for bit, so even a multiplication that rounds would
    // fail.
    void volumeNeedsChannelBOrMultiRx()
    {
        QFETCH(bool, channelB);
        QFETCH(bool, multiRx);
        QFETCH(double, gainA);
        R r(0);
        r.setEnableChannelB(channelB);
        r.setMultiRX(multiRx);
        r.setVolume(0, -20);
        // The mute keeps B's 0.3 out of the sum, so the same expectation serves the row with
        // channel B on.
        r.setMute(1, true); // B adds nothing when mixed in
        const auto a = zvtest::randomBlock(kN, 1);
        const auto out = settled(r, a, constant(0.3, 0.3));
        if (gainA == 1.0)
            QVERIFY2(zvtest::bitIdentical(out, a), "channel A passes unchanged");
        for (int k = 0; k < kN; k += 97)
            QVERIFY(std::fabs(out[k].re - gainA * a[k].re) < 1e-6);
    }

    void volumeFloor()
    {
        R r(0);
        r.setMultiRX(true);
        r.setVolume(0, -60);
        // Five blocks of 40000 samples give the smoothing time to reach the floor. Both checks are
        // for exact zero, so a tiny remaining gain that never dies out would fail.
        const auto out = settled(r, constant(1, 1, 40000), constant(0, 0, 40000));
        QCOMPARE(out.back().re, 0.0);
        QCOMPARE(A::channel(r, 0).smoothVolume, 0.0f);
    }

    void balance_data()
    {
        QTest::addColumn<int>("b");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::newRow("-6: left down") << -6 << std::pow(10.0, -0.3) << 1.0;
        QTest::newRow("0") << 0 << 1.0 << 1.0;
        QTest::newRow("+10: right down") << 10 << 1.0 << std::pow(10.0, -0.5);
    }
    // A negative balance lowers the left side and a positive one the right, by its size in dB: -6
    // leaves 10^-0.3 = 0.501 on the left, +10 leaves 10^-0.5 = 0.316 on the right.
    void balance()
    {
        QFETCH(int, b);
        QFETCH(double, left);
        QFETCH(double, right);
        R r(0);
        r.setEnableChannelB(true);
        // A still carries 0.7, so a leak past the mute would raise the output well above the
        // expected value.
        r.setMute(0, true); // the output is B alone
        r.setBalance(1, b);
        // Set after B's balance, so a value shared between the channels would overwrite it and
        // show.
        r.setBalance(0, -30); // A's balance does not reach B
        const auto out = settled(r, constant(0.7, 0.7), constant(1, 1));
        QVERIFY(std::fabs(out.back().re - left) < 1e-5);
        QVERIFY(std::fabs(out.back().im - right) < 1e-5);
        QCOMPARE(A::channel(r, 1).balanceLeft.load(), float(left));
    }

    void muteAndMix_data()
    {
        QTest::addColumn<unsigned>("channel");
        QTest::addColumn<bool>("channelB");
        QTest::addColumn<double>("expected");
        // A carries 0.25, B 0.5.
        QTest::newRow("A muted, B off: silence") << 0u << false << 0.0;
        QTest::newRow("A muted, B on: B alone") << 0u << true << 0.5;
        QTest::newRow("channel 7 mutes B") << 7u << true << 0.25;
        QTest::newRow("channel 1 mutes B") << 1u << true << 0.25;
    }
    // Unmuted, A and B would add up to 0.75, so each row shows which part is gone. Muting takes
    // channel 7 as B, whereas setVolume ignores an index of 2.
    void muteAndMix()
    {
        QFETCH(unsigned, channel);
        QFETCH(bool, channelB);
        QFETCH(double, expected);
        R r(0);
        r.setEnableChannelB(channelB);
        r.setMute(channel, true);
        const auto out = settled(r, constant(0.25, 0.25), constant(0.5, 0.5));
        QCOMPARE(out.back().re, expected);
        // The first sample of the settled block is compared exactly too, which leaves no room for
        // a ramp within the block.
        QCOMPARE(out.front().im, expected);
    }

    void nonFiniteGainsReset()
    {
        R r(0);
        r.setMultiRX(true);
        // Planted in the smoothing state itself. A smoother that builds each value from the
        // previous one would carry a NaN on forever, so volumeProcess has to replace it.
        A::channel(r, 0).smoothVolume = std::nanf("");
        A::channel(r, 0).smoothLeft = INFINITY;
        auto a = constant(1, 1);
        auto b = constant(0, 0);
        r.volumeProcess(a.data(), b.data(), kN);
        for (const auto& v : a)
            QVERIFY(std::isfinite(v.re) && std::isfinite(v.im));
        // Finite output alone could also be silence; the end of the block must be near the unit
        // gain again.
        QVERIFY(a.back().re > 0.9); // back towards the target
    }

    // Without Start both callbacks still overwrite the whole output with zeros. They differ in the
    // result: vacIO returns true, lineOutIO false.
    void stoppedCallbacks()
    {
        R r(0);
        std::vector<float> in(512, 0.5f);
        std::vector<float> out(512, 9.0f);
        QVERIFY(r.vacIO(in, out, 2, 2));
        QCOMPARE(std::count(out.begin(), out.end(), 0.0f), 512L);
        std::fill(out.begin(), out.end(), 9.0f);
        QVERIFY(!r.lineOutIO(in, out, 2, 2));
        QCOMPARE(std::count(out.begin(), out.end(), 0.0f), 512L);
    }

    void openClose()
    {
        R r(0);
        QVERIFY(!r.isVacOpen());
        // The rate goes in before vacOpen, as an open cable refuses a change.
        r.setVacSampleRate(44100);
        r.vacOpen();
        // Opening or closing twice must be harmless, and one close is enough after two opens.
        r.vacOpen();
        QVERIFY(r.isVacOpen());
        QVERIFY(A::vacOutOpen(r));
        r.vacClose();
        r.vacClose();
        QVERIFY(!r.isVacOpen());
        QVERIFY(!A::vacOutOpen(r));
        r.lineoutOpen();
        QVERIFY(A::lineOutOpen(r));
        // Opening the line-out opens the transmit monitor's converter together with the receive
        // one.
        QVERIFY(r.lineoutTxResampler()->isOpen());
        r.lineoutClose();
        QVERIFY(!A::lineOutOpen(r));
    }

    void vacGainAndShortage()
    {
        R r(0);
        r.vacOpen();
        r.Start();
        std::vector<float> in(2 * 256);
        // Left is 0.25 and right -0.25.
        for (std::size_t k = 0; k < in.size(); ++k)
            in[k] = k % 2 ? -0.25f : 0.25f;
        std::vector<float> out(2 * 256, 9.0f);
        // Nothing resampled yet: silence, but the cable's input still goes on to transmit.
        QVERIFY(r.vacIO(in, out, 2, 2));
        QCOMPARE(std::count(out.begin(), out.end(), 0.0f), 512L);
        QElapsedTimer t;
        t.start();
        // Conversion does not finish within the call, so the input is fed again until something
        // arrives, for at most five seconds.
        while (r.vacTxBuffer()->readAvailable() == 0 && t.elapsed() < 5000) {
            r.vacIO(in, out, 2, 2);
            QThread::msleep(1);
        }
        QVERIFY2(r.vacTxBuffer()->readAvailable() > 0, "the input reached the transmit buffer");

        // Written behind the converter, straight into the ring vacIO reads, and exactly the 256
        // frames one callback asks for. The gain of 2 turns 0.125 into 0.25 and -0.0625 into
        // -0.125; index 510 is the left side of the last frame.
        writeRing(*A::vacOutRing(r), 0.125, -0.0625, 256);
        QVERIFY(r.vacIO(in, out, 2, 2));
        QCOMPARE(out[0], 0.25f);
        QCOMPARE(out[1], -0.125f);
        QCOMPARE(out[510], 0.25f);
        r.Stop();
        r.vacClose();
    }

    // The cable in both directions at a host's rate, then closed and opened again at another:
    // each direction keeps the pitch of its tones and the count of its samples.
    void cableAtItsRate_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<int>("firstFrames");
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("secondFrames");
        QTest::newRow("44100 Hz, then 8000 Hz") << 44100.0 << 441 << 8000.0 << 400;
        QTest::newRow("8000 Hz, then 44100 Hz") << 8000.0 << 400 << 44100.0 << 441;
    }
    // Half a second at each rate: 50 callbacks of 441 frames at 44100 Hz, 10 of 400 at 8000 Hz.
    // The second run starts new counts, so state kept from the first rate would show as a wrong
    // count or pitch.
    void cableAtItsRate()
    {
        QFETCH(double, first);
        QFETCH(int, firstFrames);
        QFETCH(double, second);
        QFETCH(int, secondFrames);
        R r(0);
        r.setVacSampleRate(first);
        r.vacOpen();
        r.Start();
        QString why;
        QVERIFY2(cableCarries(r, first, firstFrames, int(0.5 * first) / firstFrames, why), qPrintable(why));
        // The cable has to be closed before the new rate is given; the check of vacRate confirms
        // that it was accepted.
        r.vacClose();
        r.setVacSampleRate(second);
        QCOMPARE(A::vacRate(r), second);
        r.vacOpen();
        QVERIFY2(
            cableCarries(r, second, secondFrames, int(0.5 * second) / secondFrames, why), qPrintable(why));
        r.Stop();
        r.vacClose();
    }

    // A rate the cable's converters cannot both take, or one given while the cable is open,
    // changes neither direction: one warning, and the cable goes on at its rate.
    void cableRateRefusedWhole_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("open");
        QTest::newRow("4000 Hz: beyond the input's converter") << 4000.0 << false;
        QTest::newRow("400 kHz: beyond the output's converter") << 400000.0 << false;
        // 8000 Hz is a rate the cable accepts when closed, so being open is the one reason for
        // refusal here.
        QTest::newRow("8000 Hz while open") << 8000.0 << true;
    }
    void cableRateRefusedWhole()
    {
        QFETCH(double, rate);
        QFETCH(bool, open);
        R r(0);
        r.setVacSampleRate(44100);
        if (open)
            r.vacOpen();
        {
            // The capture spans this single call, so the count of one covers nothing from opening
            // or running.
            zvtest::MessageCapture log;
            r.setVacSampleRate(rate);
            QVERIFY2(log.messages().size() == 1, qPrintable(log.messages().join('\n')));
            QVERIFY2(log.containsIgnoringBlanks("voidorvxReceiverZavrin2::setVacSampleRate(double)"),
                qPrintable(log.messages().join('\n')));
        }
        QCOMPARE(A::vacRate(r), 44100.0);
        // In the row that is already open this second call changes nothing.
        r.vacOpen();
        r.Start();
        QString why;
        // 25 callbacks of 441 frames, a quarter of a second, show that both directions still run
        // at 44100 Hz.
        QVERIFY2(cableCarries(r, 44100, 441, 25, why), qPrintable(why));
        r.Stop();
        r.vacClose();
    }

    // Each line-out converter takes 39062.5 Hz to 48000 Hz: a tone keeps its pitch, and the
    // line-out gets 768 samples for every 625.
    void lineOutConverters_data()
    {
        QTest::addColumn<bool>("monitor");
        QTest::addColumn<double>("gain");
        QTest::newRow("receive") << false << 1.38;
        QTest::newRow("transmit monitor") << true << 0.5;
    }
    void lineOutConverters()
    {
        QFETCH(bool, monitor);
        QFETCH(double, gain);
        R r(0);
        r.lineoutOpen();
        r.Start();
        // The other converter gets no input, so lineOutIO serves one stream alone and the expected
        // gain is that stream's own.
        orvxResamplerThread& converter = monitor ? *r.lineoutTxResampler() : A::lineRx(r);
        const auto ring = converter.buffer();
        constexpr int kBlock = 400;
        constexpr long kWritten = 50 * kBlock; // about half a second
        std::vector<float> in;
        std::vector<float> out(2 * 64);
        std::vector<double> left, right;
        for (long written = 0; written < kWritten; written += kBlock) {
            auto block = stereoTone(1000, 1500, 0.3, kAudioRate, written, kBlock);
            QVERIFY(converter.write(block.data(), kBlock));
            // Outputs due since the start, less those already read. The first block makes 492
            // available, of which seven calls of 64 frames take 448 and leave 44.
            const long due = convertedCount(written + kBlock, kAudioRate, kLineOutHz) - long(left.size());
            QVERIFY2(waitUntil([&] { return long(ring->readAvailable()) >= due; }),
                qPrintable(QString("%1 of %2 samples converted").arg(ring->readAvailable()).arg(due)));
            // lineOutIO returns false once fewer than 64 frames are left. The rest must stay in
            // the ring for the next round.
            while (r.lineOutIO(in, out, 0, 2)) {
                for (std::size_t k = 0; k < out.size(); k += 2) {
                    left.push_back(out[k]);
                    right.push_back(out[k + 1]);
                }
            }
        }
        // Frames read plus the remainder must be all that 20000 inputs give, 24576. A refused call
        // that threw its remainder away would make the sum fall short.
        QCOMPARE(long(left.size() + ring->readAvailable()), convertedCount(kWritten, kAudioRate, kLineOutHz));
        for (const auto& [x, hz] : { std::pair { &left, 1000.0 }, std::pair { &right, 1500.0 } }) {
            const ToneAt got = toneIn(*x, hz, kLineOutHz);
            QVERIFY2(std::fabs(got.hz - hz) < 0.5 && std::fabs(got.db - zvtest::toDb(0.3 * gain)) < 0.2,
                qPrintable(QString("%1 Hz at %2 dB, %3 Hz at %4 dB wanted")
                               .arg(got.hz)
                               .arg(got.db)
                               .arg(hz)
                               .arg(zvtest::toDb(0.3 * gain))));
        }
        r.Stop();
        r.lineoutClose();
    }

    void lineOutMix_data()
    {
        QTest::addColumn<bool>("rx");
        QTest::addColumn<bool>("tx");
        QTest::addColumn<bool>("result");
        QTest::addColumn<float>("expected");
        // Receive stream 0.2, monitor 0.4.
        QTest::newRow("receive alone: 1.38x") << true << false << true << 1.38f * 0.2f;
        QTest::newRow("monitor alone: 0.5x") << false << true << true << 0.5f * 0.4f;
        // With both streams the halving applies to the sum: (0.276 + 0.4) * 0.5 = 0.338. Receive
        // alone keeps its full 1.38, giving 0.276.
        QTest::newRow("both: 0.69x + 0.5x") << true << true << true << (0.2f * 1.38f + 0.4f) * 0.5f;
        QTest::newRow("neither") << false << false << false << 0.0f;
    }
    void lineOutMix()
    {
        QFETCH(bool, rx);
        QFETCH(bool, tx);
        QFETCH(float, expected);
        R r(0);
        r.Start();
        // 300 frames cover the 256 asked for, so a stream is either served whole or absent. The
        // rings are written directly, without opening the line-out.
        if (rx)
            writeRing(*A::lineRxRing(r), 0.2, 0.2, 300);
        if (tx)
            writeRing(*r.lineoutTxResampler()->buffer(), 0.4, 0.4, 300);
        std::vector<float> in;
        std::vector<float> out(2 * 256, 9.0f);
        // QTEST compares the return value with the column named here.
        QTEST(r.lineOutIO(in, out, 0, 2), "result");
        QCOMPARE(out[0], expected);
        QCOMPARE(out[511], expected);
        r.Stop();
    }

    // The host's audio threads must never be stopped by an odd layout: silence, one warning.
    void channelCounts_data()
    {
        QTest::addColumn<unsigned long>("channels");
        QTest::newRow("0") << 0ul;
        QTest::newRow("1") << 1ul;
        QTest::newRow("6") << 6ul;
    }
    void channelCounts()
    {
        QFETCH(unsigned long, channels);
        R r(0);
        r.Start();
        // Both rings hold plenty, so silence can come only from the refused layout and not from a
        // shortage.
        writeRing(*A::vacOutRing(r), 0.5, 0.5, 4000);
        writeRing(*A::lineRxRing(r), 0.5, 0.5, 4000);
        zvtest::MessageCapture log;
        std::vector<float> in(6 * 300, 0.5f);
        for (int i = 0; i < 3; ++i) {
            std::vector<float> out(6 * 100, 9.0f);
            QVERIFY(r.vacIO(in, out, 6, channels));
            QCOMPARE(std::count(out.begin(), out.end(), 0.0f), long(out.size()));
            std::fill(out.begin(), out.end(), 9.0f);
            QVERIFY(!r.lineOutIO(in, out, 6, channels));
            QCOMPARE(std::count(out.begin(), out.end(), 0.0f), long(out.size()));
        }
        // Three rounds over two callbacks give two messages: each callback warns the first time
        // and then stays quiet.
        QCOMPARE(log.count("output channel count other than 2"), 2);
        QVERIFY(log.containsIgnoringBlanks(kVacSignature));
        QVERIFY(log.containsIgnoringBlanks(kLineSignature));
        r.Stop();
    }

    // Inputs larger than the output asks for, and outputs larger than any scratch, stay in
    // bounds (AddressSanitizer watches the copies).
    void oversizedBuffers_data()
    {
        QTest::addColumn<int>("inValues");
        QTest::addColumn<int>("outValues");
        QTest::newRow("three pairs per output frame") << 6 * 256 << 2 * 256;
        QTest::newRow("huge input, small output") << 200000 << 64;
        QTest::newRow("output beyond the scratch") << 2 * 256 << 2 * 20000;
        QTest::newRow("odd output length") << 14 << 7;
        QTest::newRow("empty input") << 0 << 512;
        QTest::newRow("empty output") << 512 << 0;
    }
    void oversizedBuffers()
    {
        QFETCH(int, inValues);
        QFETCH(int, outValues);
        R r(0);
        r.vacOpen();
        r.lineoutOpen();
        r.Start();
        writeRing(*A::vacOutRing(r), 0.25, 0.25, 4000);
        writeRing(*A::lineRxRing(r), 0.25, 0.25, 4000);
        std::vector<float> in(static_cast<std::size_t>(inValues), 0.5f);
        std::vector<float> out(static_cast<std::size_t>(outValues), 9.0f);
        QVERIFY(r.vacIO(in, out, 2, 2));
        // An odd length rounds down: 7 values are 3 frames, so 6 are filled and the seventh must
        // be zero.
        const std::size_t frames = std::size_t(outValues) / 2;
        // The rings hold 4000 frames. A request for 20000 is not served in part but gets silence
        // throughout, and an empty output counts as not served.
        const bool served = frames > 0 && frames <= 4000;
        for (std::size_t k = 0; k < out.size(); ++k)
            QCOMPARE(out[k], served && k < 2 * frames ? 0.5f : 0.0f);
        std::fill(out.begin(), out.end(), 9.0f);
        QCOMPARE(r.lineOutIO(in, out, 2, 2), served);
        // The line-out follows the same rule with its own gain, 0.25 * 1.38 = 0.345, and reports
        // through its result whether it served the request.
        for (std::size_t k = 0; k < out.size(); ++k)
            QCOMPARE(out[k], served && k < 2 * frames ? 0.25f * 1.38f : 0.0f);
        r.Stop();
        r.lineoutClose();
        r.vacClose();
    }

    // The callbacks run on the host's audio threads and must not wait for a pass.
    void callbacksTakeNoMutex()
    {
        R r(0);
        r.Start();
        std::promise<void> held;
        std::promise<void> release;
        // A second thread takes the receiver's mutex and keeps it until release is set, standing
        // in for a long pass.
        auto holder = std::async(std::launch::async, [&] {
            std::lock_guard<std::mutex> lock(A::mutex(r));
            held.set_value();
            release.get_future().wait();
        });
        // Waits until the lock is really held; otherwise the callbacks might run before it and
        // prove nothing.
        held.get_future().wait();
        std::vector<float> in(512, 0.1f);
        std::vector<float> out(512);
        // A callback that locked the mutex would hang the test here, because release is set only
        // after both have returned.
        QVERIFY(r.vacIO(in, out, 2, 2));
        r.lineOutIO(in, out, 2, 2);
        release.set_value();
        holder.wait();
        r.Stop();
    }
};

QTEST_GUILESS_MAIN(TestReceiverOutputs)
#include "test_dsp_receiver_outputs.moc"
