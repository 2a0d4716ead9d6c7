// Volume, balance, mute and channel mix, and the host's cable and line-out callbacks.
#include <QtTest>
#include <cmath>
#include <future>

#include "ReceiverAccess.h"
#include "support/MessageCapture.h"

using namespace rxtest;
using A = ReceiverTestAccess;

namespace
{
constexpr int kN = 2000;

std::vector<Cplx> constant(double re, double im, int n = kN)
{
    return std::vector<Cplx>(static_cast<std::size_t>(n), Cplx { re, im });
}

// Runs volumeProcess on fresh copies until the smoothing has settled, returns the last block.
std::vector<Cplx> settled(R& r, const std::vector<Cplx>& a, const std::vector<Cplx>& b)
{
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
    QVERIFY(ring.write(std::vector<COMPLEX>(static_cast<std::size_t>(n), COMPLEX { re, im })));
}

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
    void volumeTargets()
    {
        R r(0);
        r.setVolume(0, -60);
        QCOMPARE(A::channel(r, 0).volume.load(), 0.0f);
        r.setVolume(0, -59);
        QCOMPARE(A::channel(r, 0).volume.load(), std::pow(10.0f, -2.95f));
        r.setVolume(1, -6);
        QCOMPARE(A::channel(r, 1).volume.load(), std::pow(10.0f, -0.3f));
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
    void volumeNeedsChannelBOrMultiRx()
    {
        QFETCH(bool, channelB);
        QFETCH(bool, multiRx);
        QFETCH(double, gainA);
        R r(0);
        r.setEnableChannelB(channelB);
        r.setMultiRX(multiRx);
        r.setVolume(0, -20);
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
    void balance()
    {
        QFETCH(int, b);
        QFETCH(double, left);
        QFETCH(double, right);
        R r(0);
        r.setEnableChannelB(true);
        r.setMute(0, true); // the output is B alone
        r.setBalance(1, b);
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
        QCOMPARE(out.front().im, expected);
    }

    void nonFiniteGainsReset()
    {
        R r(0);
        r.setMultiRX(true);
        A::channel(r, 0).smoothVolume = std::nanf("");
        A::channel(r, 0).smoothLeft = INFINITY;
        auto a = constant(1, 1);
        auto b = constant(0, 0);
        r.volumeProcess(a.data(), b.data(), kN);
        for (const auto& v : a)
            QVERIFY(std::isfinite(v.re) && std::isfinite(v.im));
        QVERIFY(a.back().re > 0.9); // back towards the target
    }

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
        r.setVacSampleRate(44100);
        r.vacOpen();
        r.vacOpen();
        QVERIFY(r.isVacOpen());
        QVERIFY(A::vacOutOpen(r));
        r.vacClose();
        r.vacClose();
        QVERIFY(!r.isVacOpen());
        QVERIFY(!A::vacOutOpen(r));
        r.lineoutOpen();
        QVERIFY(A::lineOutOpen(r));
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
        for (std::size_t k = 0; k < in.size(); ++k)
            in[k] = k % 2 ? -0.25f : 0.25f;
        std::vector<float> out(2 * 256, 9.0f);
        // Nothing resampled yet: silence, but the cable's input still goes on to transmit.
        QVERIFY(r.vacIO(in, out, 2, 2));
        QCOMPARE(std::count(out.begin(), out.end(), 0.0f), 512L);
        QElapsedTimer t;
        t.start();
        while (r.vacTxBuffer()->readAvailable() == 0 && t.elapsed() < 5000) {
            r.vacIO(in, out, 2, 2);
            QThread::msleep(1);
        }
        QVERIFY2(r.vacTxBuffer()->readAvailable() > 0, "the input reached the transmit buffer");

        writeRing(*A::vacOutRing(r), 0.125, -0.0625, 256);
        QVERIFY(r.vacIO(in, out, 2, 2));
        QCOMPARE(out[0], 0.25f);
        QCOMPARE(out[1], -0.125f);
        QCOMPARE(out[510], 0.25f);
        r.Stop();
        r.vacClose();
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
        if (rx)
            writeRing(*A::lineRxRing(r), 0.2, 0.2, 300);
        if (tx)
            writeRing(*r.lineoutTxResampler()->buffer(), 0.4, 0.4, 300);
        std::vector<float> in;
        std::vector<float> out(2 * 256, 9.0f);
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
        const std::size_t frames = std::size_t(outValues) / 2;
        const bool served = frames > 0 && frames <= 4000;
        for (std::size_t k = 0; k < out.size(); ++k)
            QCOMPARE(out[k], served && k < 2 * frames ? 0.5f : 0.0f);
        std::fill(out.begin(), out.end(), 9.0f);
        QCOMPARE(r.lineOutIO(in, out, 2, 2), served);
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
        auto holder = std::async(std::launch::async, [&] {
            std::lock_guard<std::mutex> lock(A::mutex(r));
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();
        std::vector<float> in(512, 0.1f);
        std::vector<float> out(512);
        QVERIFY(r.vacIO(in, out, 2, 2));
        r.lineOutIO(in, out, 2, 2);
        release.set_value();
        holder.wait();
        r.Stop();
    }
};

QTEST_GUILESS_MAIN(TestReceiverOutputs)
#include "test_dsp_receiver_outputs.moc"
