/*
 * Checks the parts a spectrum is built from one at a time: transform, window, peak decimation, bin
 * filter and sample history. Expected values come from formulas worked out in the tests or from
 * small hand-made arrays, with tolerances for single precision. Refused input is checked from two
 * sides: the call must return false or leave its output alone, and where a message is expected,
 * MessageCapture must have seen it. The objects are built anew in each test, and the steps inside
 * a test often depend on the state left by the step before.
 */
#include <QtTest>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/spectrum/AccumulatedBuffer.h"
#include "dsp/spectrum/DspFFT.h"
#include "dsp/spectrum/DspSpectrum.h"
#include "dsp/spectrum/DspWindow.h"
#include "dsp/spectrum/SpectrumAverager.h"
#include "dsp/spectrum/SpectrumFilter.h"
#include "support/MessageCapture.h"

// Qt Test stores column values as QVariant, so these types have to be declared before the data
// tables can hold them.
Q_DECLARE_METATYPE(DspWindow::Window)
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<float>)

namespace {
// Returns a copy, because the coefficients belong to the local DspWindow and disappear with it.
std::vector<float> windowOf(DspWindow::Window kind, int n)
{
    DspWindow w;
    w.setWindow(kind, n);
    return std::vector<float>(w.coefficients(), w.coefficients() + n);
}

std::vector<COMPLEX32> randomBlock(int n, unsigned seed)
{
    // A fixed seed gives the same block on every run, so a failure can be repeated. The braces
    // below evaluate left to right, which means re is drawn before im.
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    std::vector<COMPLEX32> v(static_cast<std::size_t>(n));
    for (auto& c : v)
        c = COMPLEX32 { dist(rng), dist(rng) };
    return v;
}
}

class TestSpectrumBlocks : public QObject
{
    Q_OBJECT
private slots:
    void fftSizes()
    {
        zvtest::MessageCapture log;
        DspFFT fft;
        QVERIFY(!fft.setSize(1000));
        QVERIFY(log.containsIgnoringBlanks("bool DspFFT::setSize(int) 27 Incorrect fft size"));
        // The very first size was refused, so there is no earlier transform to fall back on and
        // the size stays 0.
        QCOMPARE(fft.size(), 0);
        QVERIFY(fft.setSize(1024));
        QCOMPARE(fft.size(), 1024);

        log.clear();
        std::vector<COMPLEX32> block(512, COMPLEX32 { 1.0f, 0.0f });
        // The length passed must equal the size that was set; 512 is a valid transform size but
        // not the current one of 1024.
        QVERIFY(!fft.process(block.data(), 512, DspFFT::Forward));
        QVERIFY2(log.containsIgnoringBlanks("DspFFT::process(COMPLEX32 *, int,") && log.contains("63 Incorrect input parameters."),
                 qPrintable(log.messages().join('\n')));
        QCOMPARE(block[0].re, 1.0f);
        QVERIFY(!fft.process(nullptr, 1024, DspFFT::Inverse));

        // A refused size leaves the working transform in place.
        QVERIFY(!fft.setSize(0));
        QVERIFY(!fft.setSize(1));
        QVERIFY(!fft.setSize(-8));
        QCOMPARE(fft.size(), 1024);
        // The block grows to 1024 first, because the transform kept from before the refusals still
        // expects that length.
        block.assign(1024, COMPLEX32 { 1.0f, 0.0f });
        QVERIFY(fft.process(block.data(), 1024, DspFFT::Forward));
    }

    void fftMatchesDirectTransform_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("2") << 2;
        QTest::newRow("16") << 16;
        QTest::newRow("128") << 128;
    }
    void fftMatchesDirectTransform()
    {
        QFETCH(int, n);
        const auto input = randomBlock(n, unsigned(n));
        // The transform works in place, so the untouched input is kept for the direct sum and for
        // the round trip.
        auto block = input;
        DspFFT fft(n);
        QVERIFY(fft.process(block.data(), n, DspFFT::Forward));
        for (int k = 0; k < n; ++k) {
            // Sums the definition directly in double precision, at a cost of n * n steps, which is
            // why the sizes in the table are small.
            std::complex<double> sum;
            for (int t = 0; t < n; ++t)
                sum += std::complex<double>(input[t].re, input[t].im) * std::polar(1.0, -2.0 * M_PI * k * t / n);
            sum /= n; // forward is scaled by 1/n
            QVERIFY2(std::abs(sum - std::complex<double>(block[k].re, block[k].im)) < 1e-5,
                     qPrintable(QString("bin %1").arg(k)));
        }
        // The forward pass already divided by n, so the inverse must bring back the input without
        // further scaling.
        QVERIFY(fft.process(block.data(), n, DspFFT::Type(7))); // any type but 0 is the inverse
        for (int i = 0; i < n; ++i) {
            QVERIFY(qAbs(block[i].re - input[i].re) < 1e-4f);
            QVERIFY(qAbs(block[i].im - input[i].im) < 1e-4f);
        }
    }

    void windowValues_data()
    {
        // Known values before normalising, and the normaliser's exponent.
        QTest::addColumn<DspWindow::Window>("kind");
        QTest::addColumn<int>("n");
        QTest::addColumn<std::vector<double>>("raw");
        QTest::addColumn<double>("exponent");
        // Each row lists the samples before normalising, and the test divides them by 10 to the
        // power of the last column. For example, 0.5 with exponent -0.3 becomes 0.5 / 0.501, about
        // 0.998.
        QTest::newRow("triangle 6") << DspWindow::Triangular << 6
                                    << std::vector<double> { 0, 1.0 / 3, 1, 1, 1.0 / 3, 0 } << -0.3;
        QTest::newRow("triangle 5") << DspWindow::Triangular << 5 << std::vector<double> { 0, .5, 1, .5, 0 } << -0.3;
        QTest::newRow("hann 5") << DspWindow::Hann << 5 << std::vector<double> { 0, .5, 1, .5, 0 } << -0.3;
        // The ends are 0.54 - 0.46 = 0.08 and the centre is 0.54 + 0.46 = 1.
        QTest::newRow("hamming 3") << DspWindow::Hamming << 3 << std::vector<double> { .08, 1, .08 } << -0.2685;
        QTest::newRow("blackman 3") << DspWindow::Blackman << 3 << std::vector<double> { 0, 1, 0 } << -0.377;
        // With alternating signs the terms give 1 - 1.93 + 1.29 - 0.388 + 0.032 = 0.004 at the
        // ends; in the centre they all add up, to 4.64.
        QTest::newRow("flat top 3") << DspWindow::FlatTop << 3
                                    << std::vector<double> { 0.004, 1 + 1.93 + 1.29 + .388 + .032, 0.004 } << 0.05;
        QTest::newRow("sine 3") << DspWindow::Sine << 3 << std::vector<double> { 0, 1, 0 } << -0.1965;
        // The argument runs from -1 to 1 without a factor of pi, so the end samples are sin(1) /
        // 1.
        QTest::newRow("sinc 3") << DspWindow::Sinc << 3 << std::vector<double> { std::sin(1.0), 1, std::sin(1.0) }
                                << -0.075;
        // The end samples lie one half-width from the centre, so they equal exp(-0.5 * (1 /
        // 0.3)^2). A -1 marks a sample that is not checked.
        QTest::newRow("gauss 0.3") << DspWindow::Gauss03 << 7
                                   << std::vector<double> { std::exp(-0.5 / 0.09), -1, -1, 1, -1, -1, std::exp(-0.5 / 0.09) }
                                   << -0.7;
        QTest::newRow("gauss 1.2") << DspWindow::Gauss12 << 5
                                   << std::vector<double> { std::exp(-0.5 / 1.44), -1, 1, -1, std::exp(-0.5 / 1.44) }
                                   << -0.298;
        QTest::newRow("rectangular") << DspWindow::Rectangular << 4 << std::vector<double> { 1, 1, 1, 1 } << 0.0;
    }
    void windowValues()
    {
        QFETCH(DspWindow::Window, kind);
        QFETCH(int, n);
        QFETCH(std::vector<double>, raw);
        QFETCH(double, exponent);
        const auto w = windowOf(kind, n);
        for (int i = 0; i < n; ++i) {
            if (raw[i] < 0)
                continue; // not pinned by a closed form
            const double want = raw[i] / std::pow(10.0, exponent);
            // The tolerance has a fixed part and one that grows with the value, so it suits zeros
            // as well as the large centre of the flat top.
            QVERIFY2(qAbs(w[i] - want) < 1e-5 * (1 + want),
                     qPrintable(QString("sample %1: %2, want %3").arg(i).arg(w[i]).arg(want)));
        }
    }

    void everyKindFiniteAndSymmetric()
    {
        for (int kind = 0; kind <= 13; ++kind) {
            // Length 1 makes n - 1 zero, where a formula that divides by it would produce a value
            // that is not finite. Lengths 2 and 3 cover windows that are nearly all edge.
            for (int n : { 1, 2, 3, 4, 7, 64, 1025 }) {
                const auto w = windowOf(DspWindow::Window(kind), n);
                // The Gaussians centre on (n - 1) / 2 in whole samples, so only odd lengths are symmetric.
                const bool symmetric = kind < DspWindow::Gauss03 || n % 2 == 1;
                for (int i = 0; i < n; ++i) {
                    QVERIFY2(std::isfinite(w[i]), qPrintable(QString("kind %1 n %2 sample %3").arg(kind).arg(n).arg(i)));
                    QVERIFY2(!symmetric || qAbs(w[i] - w[n - 1 - i]) < 1e-5f * (1 + qAbs(w[i])),
                             qPrintable(QString("kind %1 n %2 sample %3").arg(kind).arg(n).arg(i)));
                }
            }
        }
        // The sinc's centre sample is its limit, 1 before normalising.
        const auto sinc = windowOf(DspWindow::Sinc, 9);
        // Sample 4 of 9 is the exact centre, where sin(x) / x would be 0 / 0 and needs its limit.
        QVERIFY(qAbs(sinc[4] - 1.0 / std::pow(10.0, -0.075)) < 1e-5);
    }

    void windowRecomputesInPlace()
    {
        DspWindow w;
        w.setWindow(DspWindow::BlackmanNuttall, 5);
        const float* before = w.coefficients();
        w.setWindow(DspWindow::Hann, 5);
        // With the length unchanged, the same storage is filled again, so a pointer taken earlier
        // now shows the new kind's coefficients.
        QCOMPARE(w.coefficients(), before);
        QCOMPARE(w.window(), DspWindow::Hann);
        QVERIFY(qAbs(w.coefficients()[1] - 0.5 / std::pow(10.0, -0.3)) < 1e-5);
        // Without a length the current 5 is kept, and setSize() below in turn keeps the triangular
        // kind: three points give 0, 1, 0 before normalising.
        w.setWindow(DspWindow::Triangular);
        QVERIFY(qAbs(w.coefficients()[1] - 0.5 / std::pow(10.0, -0.3)) < 1e-5);
        QVERIFY(qAbs(w.coefficients()[2] - 1.0 / std::pow(10.0, -0.3)) < 1e-5);
        w.setSize(3);
        QCOMPARE(w.size(), 3);
        QVERIFY(qAbs(w.coefficients()[1] - 1.0 / std::pow(10.0, -0.3)) < 1e-5);
        // Kinds outside the table leave the coefficients as they were.
        w.setWindow(DspWindow::Window(20));
        QVERIFY(qAbs(w.coefficients()[1] - 1.0 / std::pow(10.0, -0.3)) < 1e-5);
    }

    void windowProcess_data()
    {
        QTest::addColumn<bool>("complex");
        QTest::addColumn<bool>("nullData");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("message");
        // An empty message means the call must succeed. Null data and a length of 0 count as bad
        // parameters, whereas a non-zero length other than 5 gets the length message.
        QTest::newRow("real ok") << false << false << 5 << QString();
        QTest::newRow("complex ok") << true << false << 5 << QString();
        QTest::newRow("real null") << false << true << 5
                                   << "bool DspWindow::process(REAL32 *, int) 319 Incorrect input parameters!";
        QTest::newRow("real zero") << false << false << 0
                                   << "bool DspWindow::process(REAL32 *, int) 319 Incorrect input parameters!";
        QTest::newRow("real length") << false << false << 4
                                     << "bool DspWindow::process(REAL32 *, int) 324 Incorrect input length!";
        QTest::newRow("complex null") << true << true << 5
                                      << "bool DspWindow::process(COMPLEX32 *, int) 335 Incorrect input parameters!";
        QTest::newRow("complex length") << true << false << 6
                                        << "bool DspWindow::process(COMPLEX32 *, int) 340 Incorrect input length!";
    }
    void windowProcess()
    {
        QFETCH(bool, complex);
        QFETCH(bool, nullData);
        QFETCH(int, n);
        QFETCH(QString, message);
        DspWindow w(DspWindow::Hann, 5);
        // Eight elements for a window of 5 keep the call with length 6 inside the buffer and leave
        // element 5 to show that a successful call stops at the window's end.
        std::vector<float> real(8, 2.0f);
        std::vector<COMPLEX32> cplx(8, COMPLEX32 { 2.0f, -3.0f });
        zvtest::MessageCapture log;
        // Because the other branch is a typed pointer, the conditional keeps that type even when
        // it yields null, so the intended overload is still chosen.
        const bool ok = complex ? w.process(nullData ? nullptr : cplx.data(), n)
                                : w.process(nullData ? nullptr : real.data(), n);
        QCOMPARE(ok, message.isEmpty());
        if (!ok) {
            QVERIFY2(log.containsIgnoringBlanks(message), qPrintable(log.messages().join('\n')));
            // A refused call must leave the samples unscaled.
            QCOMPARE(real[2], 2.0f);
            QCOMPARE(cplx[2].re, 2.0f);
            return;
        }
        for (int i = 0; i < 5; ++i) {
            const float c = w.coefficients()[i];
            if (complex) {
                // The coefficient is real, so it scales both parts alike and leaves the phase
                // unchanged.
                QCOMPARE(cplx[i].re, 2.0f * c);
                QCOMPARE(cplx[i].im, -3.0f * c);
            } else {
                QCOMPARE(real[i], 2.0f * c);
            }
        }
        QCOMPARE(real[5], 2.0f);
        // Decibels are converted as amplitudes, 10^(dB / 20): -20 gives 0.1 and 6 gives about
        // 1.995.
        QVERIFY(qAbs(DspWindow::fromDb(-20.0f) - 0.1f) < 1e-6f);
        QVERIFY(qAbs(DspWindow::fromDb(6.0f) - 1.99526f) < 1e-4f);
    }

    void peakDecimation_data()
    {
        QTest::addColumn<std::vector<float>>("in");
        QTest::addColumn<int>("outCount");
        QTest::addColumn<std::vector<float>>("expected");
        // Ten values do not divide evenly by three. Together with the next row this fixes the
        // borders: element 2 belongs to the first group, and elements 3 and 6 to the second.
        QTest::newRow("10 to 3") << std::vector<float> { 5, 1, 2, 9, 3, 3, 4, 0, 8, 7 } << 3
                                 << std::vector<float> { 5, 9, 8 };
        QTest::newRow("10 to 3, peaks at group ends") << std::vector<float> { 0, 0, 4, 0, 0, 0, 6, 1, 1, 7 } << 3
                                                       << std::vector<float> { 4, 6, 7 };
        QTest::newRow("same size") << std::vector<float> { -1, -2, -3 } << 3 << std::vector<float> { -1, -2, -3 };
        // All values are negative, so a maximum that started from 0 instead of from the group's
        // own values would be wrong here.
        QTest::newRow("8 to 2") << std::vector<float> { -9, -8, -1, -7, -6, -5, -4, -3 } << 2
                                << std::vector<float> { -1, -3 };
        // Decimation cannot produce more points than it is given, so the output has to keep its
        // fill value of 99.
        QTest::newRow("widening refused") << std::vector<float> { 1, 2 } << 3 << std::vector<float> { 99, 99, 99 };
    }
    void peakDecimation()
    {
        QFETCH(std::vector<float>, in);
        QFETCH(int, outCount);
        QFETCH(std::vector<float>, expected);
        // The additional element at the end keeps its 99 unless the decimation writes past
        // outCount.
        std::vector<float> out(std::size_t(outCount) + 1, 99.0f);
        DspSpectrum spectrum;
        spectrum.resize(in.data(), int(in.size()), out.data(), outCount);
        for (int i = 0; i < outCount; ++i)
            QCOMPARE(out[i], expected[i]);
        QCOMPARE(out[outCount], 99.0f);
    }

    void binFilter()
    {
        SpectrumFilter f;
        QCOMPARE(f.value(), -140.0f);
        // The gain is the weight of the previous value: 1 - exp(-0.2), about 0.181, when the ratio
        // of input to the -140 floor is 1.
        QVERIFY(qAbs(f.gain(1.0f) - (1.0f - std::exp(-0.2f))) < 1e-6f);
        // A strong bin passes at once; the gain grows as the input gets weaker.
        QVERIFY(qAbs(f.process(0.0f)) < 1e-6f);
        // The filter stands at 0 after the strong bin. For -100 the ratio is 0.714 and g about
        // 0.133, so the result is 0.133 * 0 + 0.867 * -100, about -86.7.
        const float x = -100.0f;
        const float g = 1.0f - std::exp((x / -140.0f) * -0.2f);
        QVERIFY(g > 0.0f && g < 1.0f);
        QVERIFY(qAbs(f.process(x) - (g * 0.0f + (1.0f - g) * x)) < 1e-4f);
        // With a constant input the remaining distance shrinks by the factor g, about 0.082, on
        // every step, so 200 steps are more than enough to reach -60.
        for (int i = 0; i < 200; ++i)
            f.process(-60.0f);
        QVERIFY2(qAbs(f.value() + 60.0f) < 1e-3f, qPrintable(QString::number(f.value())));
        f.reset();
        QCOMPARE(f.value(), -140.0f);
        // Checks just that the averager can be built without arguments; the macro keeps the
        // compiler from warning about an unused variable.
        SpectrumAverager averager;
        Q_UNUSED(averager);
    }

    void historyCapacityAndOrder()
    {
        // Capacities are rounded up to a power of two and do not go below 64.
        AccumulatedBuffer<int> small(10);
        QCOMPARE(small.capacity(), 64);
        AccumulatedBuffer<int> odd(100);
        QCOMPARE(odd.capacity(), 128);
        AccumulatedBuffer<int> h(64);
        QCOMPARE(h.capacity(), 64);
        std::vector<int> data(150);
        for (int i = 0; i < 150; ++i)
            data[i] = i;
        // This block exceeds the capacity of 64 and is still accepted: the history overwrites its
        // oldest samples instead of refusing.
        h.write(data.data(), 100);
        h.write(data.data() + 100, 50);
        // An empty block and a null pointer must both be ignored; if either were counted, the
        // newest samples expected below would shift.
        h.write(data.data(), 0);
        h.write(nullptr, 5);
        std::vector<int> out(64);
        QCOMPARE(h.readLatest(out.data(), 64), 64);
        // Of the 150 samples numbered 0 to 149, the newest 64 start at 150 - 64 = 86.
        for (int i = 0; i < 64; ++i)
            QCOMPARE(out[i], 86 + i);
        // Reading does not consume anything, so a shorter request after the full one still ends at
        // 149 and starts at 150 - 16 = 134.
        QCOMPARE(h.readLatest(out.data(), 16), 16);
        QCOMPARE(out[0], 134);
        QCOMPARE(out[15], 149);
        // A request beyond the capacity is cut down to the 64 samples held, which is also all that
        // out has room for.
        QCOMPARE(h.readLatest(out.data(), 1000), 64);
    }
};

QTEST_GUILESS_MAIN(TestSpectrumBlocks)
#include "test_spectrum_blocks.moc"
