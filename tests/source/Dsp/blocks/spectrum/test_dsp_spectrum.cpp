/*
 * Checks the double and float spectrum engines against results worked out independently: a direct
 * sum, constant blocks and an impulse. One template holds the numeric checks, so both engines meet
 * the same expectations and differ only in tolerance. Data-driven slots then pass bad sizes, null
 * pointers and wrong lengths, and read the captured log to see which reason was given. An engine
 * must be initialised before a transform, and the length passed to the transform must equal the
 * size of the last successful init.
 */
#include <QtTest>

#include <complex>
#include <random>
#include <vector>

#include "Dsp/blocks/spectrum/Spectrum.h"
#include "support/MessageCapture.h"

namespace {

// The fixed seed makes a block repeatable, so a failure can be reproduced. Values lie in [-1, 1)
// and are drawn as doubles before conversion, so the same seed gives the float engine the rounded
// numbers of the double block.
template <typename C>
std::vector<C> randomBlock(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<C> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = {decltype(x.re)(d(rng)), decltype(x.re)(d(rng))};
    return v;
}

// Takes the largest difference in a real or imaginary part and divides it by the largest part of
// b. b is the reference and must be at least as long as a. An all-zero reference gives NaN or
// infinity, which fails the callers' less-than check.
template <typename C>
double maxRelative(const std::vector<C>& a, const std::vector<C>& b)
{
    double m = 0, scale = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        m = std::max({m, std::fabs(double(a[i].re) - double(b[i].re)), std::fabs(double(a[i].im) - double(b[i].im))});
        scale = std::max({scale, std::fabs(double(b[i].re)), std::fabs(double(b[i].im))});
    }
    return m / scale;
}

// The checks both engines must pass, with the engine's types.
template <typename Engine, typename C, typename R>
void roundTripAndScaling(double tolerance)
{
    Engine e;
    QVERIFY(e.init(4096, false, Window::BlackmanNuttall));
    const auto x = randomBlock<C>(4096, 11);
    auto y = x;
    QVERIFY(e.dFft(y.data(), 4096));
    // Bin 3 against a direct sum, divided by N.
    std::complex<double> bin3 = 0;
    // The sum does not touch the FFT code. It fixes the sign of the exponent and the 1/N factor of
    // dFft, which a round trip alone could not tell from another convention.
    for (int i = 0; i < 4096; ++i)
        bin3 += std::complex<double>(x[i].re, x[i].im) * std::polar(1.0, -2 * M_PI * 3 * i / 4096.0);
    bin3 /= 4096.0;
    QVERIFY(std::abs(std::complex<double>(y[3].re, y[3].im) - bin3) < tolerance);
    // Windowing is off for this init, so forward and inverse cancel and the block returns in
    // place. As dFft has divided by N, iFft must not divide again.
    QVERIFY(e.iFft(y.data(), 4096));
    QVERIFY2(maxRelative(y, x) < tolerance, qPrintable(QString::number(maxRelative(y, x))));

    // Window kind 0 applied: ones give 1 in bin 0 and 0 elsewhere.
    QVERIFY(e.init(64, true, Window::Rectangular));
    std::vector<C> ones(64, C{1, 0});
    QVERIFY(e.dFft(ones.data(), 64));
    QVERIFY(std::abs(ones[0].re - 1.0) < tolerance && std::abs(ones[0].im) < tolerance);
    for (int k = 1; k < 64; ++k)
        QVERIFY(std::abs(ones[k].re) < tolerance && std::abs(ones[k].im) < tolerance);

    // The window is applied before the forward transform only, and only when asked to.
    QVERIFY(e.init(16, true, Window::Hann));
    std::vector<C> windowed(16, C{1, 0});
    QVERIFY(e.dFft(windowed.data(), 16));
    // The Hann values 0.5 - 0.5 cos(2 pi n / 15) sum to 7.5 over 16 points, because the cosines
    // add up to 1 when both ends are included. Divided by N that is 0.5 * 15 / 16 = 0.46875, and
    // after the window's divisor about 0.935.
    QVERIFY(std::abs(windowed[0].re - 0.5 / 0.5011872336272722 * 15 / 16) < tolerance);
    std::vector<C> inverse(16, C{0, 0});
    // An impulse in bin 0 must come back as sixteen ones. If the inverse applied the Hann window,
    // the end points would be 0 instead.
    inverse[0] = C{1, 0};
    QVERIFY(e.iFft(inverse.data(), 16));
    for (const C& v : inverse)
        QVERIFY(std::abs(v.re - 1.0) < tolerance);

    // magnitude: ones with kind 0 give 0 dB at N/2 and -200 dB elsewhere.
    QVERIFY(e.init(256, false, Window::Rectangular));
    std::vector<C> in(256, C{1, 0});
    // Prefilled with 5 so that a bin left unwritten fails the checks below.
    std::vector<R> out(256, R(5));
    QVERIFY(e.magnitude(in.data(), out.data(), 256));
    // The output is centred: bin 0 of the transform lands at 256 / 2 = 128, so the constant input
    // shows up there.
    QVERIFY(std::abs(out[128]) < 1e-4);
    for (int k = 0; k < 256; ++k)
        if (k != 128)
            QVERIFY2(std::abs(out[k] + 200.0) < 1e-3, qPrintable(QString("%1 dB at %2").arg(out[k]).arg(k)));
    QCOMPARE(in[5].re, R(1)); // the input is left alone
}

} // namespace

class TestDspSpectrum : public QObject
{
    Q_OBJECT
private slots:
    // The tolerances follow the types: float rounding is near 1e-7, so 1e-12 would be out of reach
    // for the 32-bit engine.
    void doubleEngine() { roundTripAndScaling<Spectrum, COMPLEX, REAL>(1e-12); }
    void floatEngine() { roundTripAndScaling<Spectrum32f, COMPLEX32, REAL32>(1e-5); }

    void initRefusals_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("reason");
        // An empty reason32 means that the float engine must refuse the size without logging
        // anything.
        QTest::addColumn<QString>("reason32");
        QTest::newRow("100") << 100 << "Size isn't pow 2!" << "";
        QTest::newRow("0") << 0 << "Size isn't pow 2!" << "";
        QTest::newRow("1") << 1 << "Size isn't pow 2!" << "";
        QTest::newRow("-16") << -16 << "Size isn't pow 2!" << "";
        // From here on the sizes are powers of two outside the accepted range, so the double
        // engine gives its other reason.
        QTest::newRow("8") << 8 << "Size incorrect!" << "";
        QTest::newRow("2") << 2 << "Size incorrect!" << "";
        QTest::newRow("32768") << 32768 << "Size incorrect!" << "Size incorrect!";
        QTest::newRow("2^30") << (1 << 30) << "Size incorrect!" << "Size incorrect!";
    }
    void initRefusals()
    {
        QFETCH(int, size);
        QFETCH(QString, reason);
        QFETCH(QString, reason32);
        // Capture starts before the valid init, so a count of exactly 1 also shows that the valid
        // init did not log the reason.
        zvtest::MessageCapture log;
        Spectrum e;
        QVERIFY(e.init(1024, false, Window::Rectangular));
        QVERIFY(!e.init(size, false, Window::Rectangular));
        QCOMPARE(log.count(reason), 1);
        QVERIFY(log.containsIgnoringBlanks(QString("Spectrum::init(%1):%2").arg(size).arg(reason)));
        // The previous size stays in force.
        auto block = randomBlock<COMPLEX>(1024, 5);
        QVERIFY(e.dFft(block.data(), 1024));

        // Drops the double engine's messages, which would otherwise break the check for an empty
        // log.
        log.clear();
        Spectrum32f f;
        QVERIFY(f.init(1024, true, Window::BlackmanNuttall));
        QVERIFY(!f.init(size, true, Window::Rectangular));
        if (reason32.isEmpty())
            QVERIFY2(log.messages().isEmpty(), "Spectrum32f refuses small sizes silently");
        else
            QCOMPARE(log.count(reason32), 1);
        auto block32 = randomBlock<COMPLEX32>(1024, 5);
        QVERIFY(f.dFft(block32.data(), 1024));
    }

    void transformRefusals_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("nullData");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("signature");
        const QString d = "bool Spectrum::dFft(COMPLEX *, int)";
        const QString i = "bool Spectrum::iFft(COMPLEX *, int)";
        const QString m = "bool Spectrum::magnitude(COMPLEX *, REAL *, int)";
        const QString d32 = "bool Spectrum32f::dFft(COMPLEX32 *, int)";
        const QString i32 = "bool Spectrum32f::iFft(COMPLEX32 *, int)";
        const QString m32 = "bool Spectrum32f::magnitude(COMPLEX32 *, REAL32 *, int)";
        // The first number picks the case in transformRefusals(). The wrong lengths do not exceed
        // 128, the length of the buffers, so an engine that accepted one would still not run past
        // their end. The null rows use the right length 64, which leaves the pointer as the one
        // reason to refuse.
        QTest::newRow("dFft wrong n") << 0 << false << 63 << d;
        QTest::newRow("dFft null") << 0 << true << 64 << d;
        QTest::newRow("iFft wrong n") << 1 << false << 128 << i;
        QTest::newRow("iFft null") << 1 << true << 64 << i;
        QTest::newRow("magnitude wrong n") << 2 << false << 0 << m;
        QTest::newRow("magnitude null") << 2 << true << 64 << m;
        QTest::newRow("32f dFft wrong n") << 3 << false << 32 << d32;
        QTest::newRow("32f dFft null") << 3 << true << 64 << d32;
        QTest::newRow("32f iFft wrong n") << 4 << false << -1 << i32;
        QTest::newRow("32f magnitude null") << 5 << true << 64 << m32;
    }
    void transformRefusals()
    {
        QFETCH(int, operation);
        QFETCH(bool, nullData);
        QFETCH(int, n);
        QFETCH(QString, signature);
        Spectrum e;
        Spectrum32f f;
        QVERIFY(e.init(64, true, Window::Hann));
        QVERIFY(f.init(64, true, Window::Hann));
        auto block = randomBlock<COMPLEX>(128, 1);
        const auto before = block;
        auto block32 = randomBlock<COMPLEX32>(128, 1);
        const auto before32 = block32;
        // 7 marks output that has not been written; the loop at the end looks for it.
        std::vector<REAL> out(128, 7.0);
        std::vector<REAL32> out32(128, 7.0f);
        COMPLEX* data = nullData ? nullptr : block.data();
        COMPLEX32* data32 = nullData ? nullptr : block32.data();
        zvtest::MessageCapture log;
        // Starts as true so that an operation number without a case fails the check after the
        // switch.
        bool ok = true;
        switch (operation) {
        case 0: ok = e.dFft(data, n); break;
        case 1: ok = e.iFft(data, n); break;
        case 2: ok = e.magnitude(data, out.data(), n); break;
        case 3: ok = f.dFft(data32, n); break;
        case 4: ok = f.iFft(data32, n); break;
        case 5: ok = f.magnitude(data32, out32.data(), n); break;
        }
        QVERIFY(!ok);
        QVERIFY(log.containsIgnoringBlanks(signature));
        // n closes the argument list in the message, which ties the log line to the refused call.
        QVERIFY(log.containsIgnoringBlanks(QString(",%1): Input parameters - error!").arg(n)));
        for (int k = 0; k < 128; ++k) {
            QCOMPARE(block[k].re, before[k].re);
            QCOMPARE(block32[k].im, before32[k].im);
            QCOMPARE(out[k], 7.0);
            QCOMPARE(out32[k], 7.0f);
        }
    }

    // Before any init the size is 0: a call with n = 0 passes the size check and fails in the
    // vector layer, which names the cause.
    void uninitialisedEngine()
    {
        zvtest::MessageCapture log;
        Spectrum e;
        COMPLEX x{1, 2};
        QVERIFY(!e.dFft(&x, 0));
        QVERIFY(log.contains("Wrong value of data size"));
        // 1 differs from the initial size 0, so this call stops at the parameter check and logs
        // the other message.
        QVERIFY(!e.dFft(&x, 1));
        QVERIFY(log.contains("Input parameters - error!"));
        QCOMPARE(x.re, 1.0);
    }
};

QTEST_MAIN(TestDspSpectrum)
#include "test_dsp_spectrum.moc"
