/*
 * Checks the vector primitives against plain scalar references. A table pairs primitives with a
 * reference function, an input range and a tolerance, and two data-driven tests walk it: one
 * compares results at several lengths, the other passes null pointers and bad lengths. Their rows
 * carry only an index into the table, so its order must not change during a run. The other tests
 * call the library directly for what the table does not cover, such as overlapping moves, two
 * outputs at once, the bits of special values, the choice of kernel build and aligned memory.
 */
#include <QtTest>

#include <complex>
#include <cstring>
#include <limits>
#include <set>

#include "VectorCases.h"
#include "vector/CpuDispatch.h"

using namespace vcase;
using tqv::c32;
using tqv::c64;

namespace {

// Lets the references use std::abs, std::arg, std::norm and the standard complex product on the
// library's own complex type.
template <typename T>
std::complex<T> toStd(Tamrel::complex<T> v)
{
    return {v.re, v.im};
}

c64 cmul(c64 a, c64 b)
{
    const auto p = toStd(a) * toStd(b);
    return {p.real(), p.imag()};
}

// The product written out in float: (1+2i)(3+4i) gives 3-8 = -5 and 4+6 = 10. Its intermediate
// rounding can differ from a fused or reordered one, which the 1e-6 tolerance of its case allows
// for.
c32 cmulf(c32 a, c32 b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Builds the table. Each entry gives the name shown in the test output, the primitive, a reference
// for one element (for a reduction, for the whole vector), the bounds of the inputs and, where the
// default does not suit, a tolerance. A primitive added here is picked up by both table-driven
// tests without further work.
std::vector<Case> allCases()
{
    std::vector<Case> cases;
    auto add = [&](Case c) { cases.push_back(std::move(c)); };
    // copy, move, zero, set
    add(unary<c64, c64>("copy_64fc", tqv::copy_64fc, [](c64 x) { return x; }, -2, 2));
    add(unary<c32, c32>("copy_32fc", tqv::copy_32fc, [](c32 x) { return x; }, -2, 2));
    add(unary<double, double>("copy_64f", tqv::copy_64f, [](double x) { return x; }, -2, 2));
    add(unary<float, float>("copy_32f", tqv::copy_32f, [](float x) { return x; }, -2, 2));
    add(unary<std::int16_t, std::int16_t>("copy_16s", tqv::copy_16s, [](std::int16_t x) { return x; }, 0, 0));
    add(unary<c64, c64>("move_64fc", tqv::move_64fc, [](c64 x) { return x; }, -2, 2));
    add(unary<double, double>("move_64f", tqv::move_64f, [](double x) { return x; }, -2, 2));
    add(selfMap<c64>("zero_64fc", tqv::zero_64fc, [](c64) { return c64{0, 0}; }, -2, 2));
    add(selfMap<double>("zero_64f", tqv::zero_64f, [](double) { return 0.0; }, -2, 2));
    add(selfMap<float>("zero_32f", tqv::zero_32f, [](float) { return 0.0f; }, -2, 2));
    // The reference takes the constant first and the element's old value second; a set ignores the
    // second.
    add(withValue<c64, c64>("set_64fc", tqv::set_64fc, [](c64 v, c64) { return v; }, -2, 2));
    add(withValue<double, double>("set_64f", tqv::set_64f, [](double v, double) { return v; }, -200, 2));
    add(withValue<float, float>("set_32f", tqv::set_32f, [](float v, float) { return v; }, -200, 2));
    // arithmetic
    add(inPlace<c64, c64>("add_64fc_I", tqv::add_64fc_I, [](c64 s, c64 d) { return c64{d.re + s.re, d.im + s.im}; }, -2, 2));
    // For the in-place cases the reference gets the source element first and the old destination
    // second, the order of the primitive's own arguments. It matters once an operation does not
    // commute.
    add(inPlace<double, double>("add_64f_I", tqv::add_64f_I, [](double s, double d) { return d + s; }, -2, 2));
    add(inPlace<float, float>("add_32f_I", tqv::add_32f_I, [](float s, float d) { return d + s; }, -2, 2, 1e-6));
    add(binary<c64, c64, c64>("mul_64fc", tqv::mul_64fc, cmul, -2, 2));
    add(inPlace<c64, c64>("mul_64fc_I", tqv::mul_64fc_I, [](c64 s, c64 d) { return cmul(d, s); }, -2, 2));
    add(inPlace<c32, c32>("mul_32fc_I", tqv::mul_32fc_I, [](c32 s, c32 d) { return cmulf(d, s); }, -2, 2, 1e-6));
    add(binary<double, double, double>("mul_64f", tqv::mul_64f, [](double a, double b) { return a * b; }, -2, 2));
    add(inPlace<double, double>("mul_64f_I", tqv::mul_64f_I, [](double s, double d) { return d * s; }, -2, 2));
    add(inPlace<float, float>("mul_32f_I", tqv::mul_32f_I, [](float s, float d) { return d * s; }, -2, 2, 1e-6));
    add(withValue<c64, c64>("mulC_64fc_I", tqv::mulC_64fc_I, [](c64 v, c64 d) { return cmul(d, v); }, -2, 2));
    add(withValue<double, double>("mulC_64f_I", tqv::mulC_64f_I, [](double v, double d) { return d * v; }, -2, 2));
    add(withValue<float, float>("mulC_32f_I", tqv::mulC_32f_I, [](float v, float d) { return d * v; }, -2, 2, 1e-6));
    add(withValue<double, double>("addC_64f_I", tqv::addC_64f_I, [](double v, double d) { return d + v; }, -2, 2));
    add(withValue<float, float>("addC_32f_I", tqv::addC_32f_I, [](float v, float d) { return d + v; }, -2, 2, 1e-6));
    add(binary<double, double, double>("sub_64f", tqv::sub_64f, [](double a, double b) { return a - b; }, -2, 2));
    // The lower bound keeps the divisor away from zero, so quotients stay between 0.25 and 4.
    add(binary<double, double, double>("div_64f", tqv::div_64f, [](double a, double b) { return a / b; }, 0.5, 2));
    add(unary<float, float>("sqr_32f", tqv::sqr_32f, [](float x) { return x * x; }, -2, 2, 1e-6));
    add(selfMap<float>("sqrt_32f_I", tqv::sqrt_32f_I, [](float x) { return std::sqrt(x); }, 0, 4, 1e-6));
    add(unary<double, double>("sqrt_64f", tqv::sqrt_64f, [](double x) { return std::sqrt(x); }, 0, 4));
    // reductions
    add(reduction<double, double>("sum_64f", tqv::sum_64f, [](const std::vector<double>& v) {
        // Summed in a wider type than the primitive uses, so that the deviation measured is nearly
        // all the primitive's own rounding.
        long double s = 0;
        for (double x : v)
            s += x;
        return double(s);
    }, -2, 2, 1e-10));
    add(reduction<float, float>("sum_32f", tqv::sum_32f, [](const std::vector<float>& v) {
        double s = 0;
        for (float x : v)
            s += x;
        return float(s);
    }, -2, 2, 1e-6));
    add(reduction<c64, double>("normL2_64fc", tqv::normL2_64fc, [](const std::vector<c64>& v) {
        // Squared magnitudes are added up and a single root is taken at the end: 3+4i and 12i give
        // 25 + 144 = 169, hence 13.
        long double s = 0;
        for (c64 x : v)
            s += std::norm(toStd(x));
        return double(std::sqrt(s));
    }, -2, 2, 1e-12));
    add(reduction<double, double>("max_64f", tqv::max_64f, [](const std::vector<double>& v) {
        // Starts from the first element, since a start of 0 would win over inputs that are all
        // negative.
        double m = v[0];
        for (double x : v)
            m = x > m ? x : m;
        return m;
    }, -5, -1)); // all negative: a signed maximum, not a magnitude
    add(reduction<double, double>("maxAbs_64f", tqv::maxAbs_64f, [](const std::vector<double>& v) {
        // Zero is a valid start here because no magnitude is below it. The range reaches further
        // down than up, so the largest magnitude usually belongs to a negative element.
        double m = 0;
        for (double x : v)
            m = std::fabs(x) > m ? std::fabs(x) : m;
        return m;
    }, -5, 1));
    // complex helpers and functions
    add(unary<c64, double>("magnitude_64fc", tqv::magnitude_64fc, [](c64 x) { return std::abs(toStd(x)); }, -2, 2, 1e-15));
    add(unary<c32, float>("magnitude_32fc", tqv::magnitude_32fc, [](c32 x) { return std::abs(toStd(x)); }, -2, 2, 1e-6));
    add(unary<c64, double>("phase_64fc", tqv::phase_64fc, [](c64 x) { return std::arg(toStd(x)); }, -2, 2));
    add(unary<c64, double>("powerSpectr_64fc", tqv::powerSpectr_64fc, [](c64 x) { return std::norm(toStd(x)); }, -2, 2));
    add(unary<c32, float>("powerSpectr_32fc", tqv::powerSpectr_32fc, [](c32 x) { return std::norm(toStd(x)); }, -2, 2, 1e-6));
    // 1/2048 is about 4.9e-4, looser than the 2e-4 that log10A11WholeRange demands of the same
    // call.
    add(unary<float, float>("log10_32f_A11", tqv::log10_32f_A11, [](float x) { return float(std::log10(double(x))); }, 1e-6, 1e6, 1.0 / 2048));
    add(unary<float, float>("log10_32f", tqv::log10_32f, [](float x) { return float(std::log10(double(x))); }, 1e-6, 1e6, 1e-6));
    add(unary<double, double>("log10_64f", tqv::log10_64f, [](double x) { return std::log10(x); }, 1e-12, 1e6));
    add(unary<double, double>("sin_64f", tqv::sin_64f, [](double x) { return std::sin(x); }, -10, 10));
    add(unary<double, double>("cos_64f", tqv::cos_64f, [](double x) { return std::cos(x); }, -10, 10));
    // No deviation is allowed: narrowing has to round as the cast does, and widening a float to
    // double loses nothing.
    add(unary<double, float>("convert_64f32f", tqv::convert_64f32f, [](double x) { return float(x); }, -2, 2, 0));
    add(unary<float, double>("convert_32f64f", tqv::convert_32f64f, [](float x) { return double(x); }, -2, 2, 0));
    return cases;
}

// Built on the first call and kept to the end of the program, so the indexes in the rows and the
// references taken to single cases stay valid.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all = allCases();
    return all;
}

} // namespace

class TestVectorPrimitives : public QObject
{
    Q_OBJECT
private slots:
    void matchesReference_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("length");
        for (int i = 0; i < int(cases().size()); ++i)
            for (int len : {1, 7, 200, 4096})
                QTest::newRow(qPrintable(QString("%1/%2").arg(cases()[i].name.c_str()).arg(len))) << i << len;
    }
    void matchesReference()
    {
        QFETCH(int, index);
        QFETCH(int, length);
        const Case& c = cases()[index];
        // The seed depends only on the row, so a failing row fails again with the same inputs:
        // index 2 at length 7 gives 1234 + 154 + 7 = 1395.
        Rng rng(1234 + index * 77 + length);
        const double err = c.maxError(length, rng);
        // Written as "not above" so that a deviation of NaN fails as well.
        QVERIFY2(err <= c.tolerance, qPrintable(QString("deviation %1 above %2").arg(err).arg(c.tolerance)));
    }

    void refusesNullsAndLengths_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(cases().size()); ++i)
            QTest::newRow(cases()[i].name.c_str()) << i;
    }
    void refusesNullsAndLengths()
    {
        QFETCH(int, index);
        const Case& c = cases()[index];
        for (int s : c.withNulls())
            QCOMPARE(s, int(tqv::NullPtrErr));
        for (int len : {0, -1, -1000}) {
            // Starts as true so that the check below passes only if the case itself reports an
            // untouched output.
            bool touched = true;
            QCOMPARE(c.withLength(len, touched), int(tqv::SizeErr));
            QVERIFY2(!touched, "a refused call wrote its output");
        }
        // The same case must accept a valid length, which shows that the refusals above came from
        // the length and not from its other arguments.
        bool touched = false;
        QCOMPARE(c.withLength(4, touched), int(tqv::NoErr));
    }

    void statusTexts()
    {
        QCOMPARE(QString(tqv::statusText(tqv::NoErr)), QString("No errors"));
        QCOMPARE(QString(tqv::statusText(tqv::NullPtrErr)), QString("Null pointer error"));
        QCOMPARE(QString(tqv::statusText(tqv::SizeErr)), QString("Wrong value of data size"));
        QCOMPARE(QString(tqv::statusText(12345)), QString("Unknown status code"));
        // Every code has a text of its own.
        std::set<std::string> texts;
        // Walks every integer from the lowest code up to NoErr, so a gap in the numbering would
        // show up as a code without a text.
        for (int s = tqv::MemAllocErr; s <= tqv::NoErr; ++s) {
            const std::string t = tqv::statusText(s);
            QVERIFY2(t != "Unknown status code", qPrintable(QString("code %1 has no text").arg(s)));
            texts.insert(t);
        }
        // The set drops duplicates, so two codes sharing a text would leave it smaller than the
        // number of codes.
        QCOMPARE(int(texts.size()), tqv::NoErr - tqv::MemAllocErr + 1);
    }

    void moveHandlesOverlap()
    {
        std::vector<c64> v(10);
        for (int i = 0; i < 10; ++i)
            v[i] = c64{double(i), -double(i)};
        // Elements 0..6 go to 3..9. A plain ascending copy would overwrite element 3 with 0 before
        // reading it, and element 6 would end as 0 instead of 3.
        QCOMPARE(int(tqv::move_64fc(v.data(), v.data() + 3, 7)), int(tqv::NoErr));
        for (int i = 0; i < 7; ++i)
            QCOMPARE(v[i + 3].re, double(i));
        // Now the destination lies below the source, where a descending copy would be the one to
        // destroy unread elements.
        QCOMPARE(int(tqv::move_64fc(v.data() + 3, v.data(), 7)), int(tqv::NoErr));
        for (int i = 0; i < 7; ++i)
            QCOMPARE(v[i].im, -double(i));
    }

    // The same bits as minmax_element (first minimum, last maximum), also where the order
    // decides: NaNs, and zeros of either sign as the extremes; lengths around the four lanes.
    void minMaxAsMinmaxElement_data()
    {
        QTest::addColumn<QVector<double>>("values");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("one") << QVector<double> { 2.5 };
        QTest::newRow("five, extremes in the tail") << QVector<double> { 1, 2, 3, 4, -7 };
        QTest::newRow("seven, extremes in lanes 3 and 1") << QVector<double> { 1, 9, 3, -4, 5, 6, 7 };
        QTest::newRow("NaN first") << QVector<double> { nan, 1, -2, 3, 4, 5 };
        QTest::newRow("NaN in a lane") << QVector<double> { 1, -2, nan, 3, 4, 5, 6, 7, 8 };
        QTest::newRow("NaN last") << QVector<double> { 1, -2, 3, 4, nan };
        // All five compare equal, so position alone decides: the first minimum is the +0.0 at
        // index 0 and the last maximum is the -0.0 at index 4.
        QTest::newRow("zeros of both signs as the extremes")
            << QVector<double> { 0.0, -0.0, 0.0, -0.0, -0.0 };
        QTest::newRow("zeros tie for the largest, the last counts")
            << QVector<double> { -3, -0.0, -1, 0.0, -5 };
        QTest::newRow("zeros tie for the smallest, the first counts")
            << QVector<double> { 4, 0.0, 2, -0.0, 1, 7 };
    }
    void minMaxAsMinmaxElement()
    {
        QFETCH(QVector<double>, values);
        double lo = 1, hi = 1;
        QCOMPARE(int(tqv::minMax_64f(values.data(), values.size(), &lo, &hi)), int(tqv::NoErr));
        const auto mm = std::minmax_element(values.begin(), values.end());
        // Bytes are compared because == takes 0.0 and -0.0 for equal and a NaN for different from
        // itself.
        QVERIFY(std::memcmp(&lo, &*mm.first, sizeof lo) == 0);
        QVERIFY(std::memcmp(&hi, &*mm.second, sizeof hi) == 0);
    }

    void minMaxAndThreshold()
    {
        // 333 is 83 blocks of four and one element over, so the tail is used as well.
        Rng rng(7);
        const auto v = randomVector<double>(333, rng, -3, 3);
        double lo = 0, hi = 0;
        QCOMPARE(int(tqv::minMax_64f(v.data(), 333, &lo, &hi)), int(tqv::NoErr));
        QCOMPARE(lo, *std::min_element(v.begin(), v.end()));
        QCOMPARE(hi, *std::max_element(v.begin(), v.end()));
        QCOMPARE(int(tqv::minMax_64f(nullptr, 3, &lo, &hi)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::minMax_64f(v.data(), 3, &lo, nullptr)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::minMax_64f(v.data(), 0, &lo, &hi)), int(tqv::SizeErr));

        std::vector<double> out(333);
        QCOMPARE(int(tqv::threshold_LTValGTVal_64f(v.data(), out.data(), 333, -1.0, -1.0, 1.0, 1.0)), int(tqv::NoErr));
        auto inPlace = v;
        QCOMPARE(int(tqv::threshold_LTValGTVal_64f_I(inPlace.data(), 333, -1.0, -1.0, 1.0, 1.0)), int(tqv::NoErr));
        for (int i = 0; i < 333; ++i) {
            // Each level is followed by the value that replaces whatever lies beyond it. Here the
            // two are equal, which makes a clamp: -2.4 becomes -1, 0.3 stays and 1.7 becomes 1.
            const double want = v[i] < -1.0 ? -1.0 : v[i] > 1.0 ? 1.0 : v[i];
            QCOMPARE(out[i], want);
            QCOMPARE(inPlace[i], want);
        }
        // A lower level above the upper one is refused, as no element could be placed between
        // them.
        QCOMPARE(int(tqv::threshold_LTValGTVal_64f(v.data(), out.data(), 333, 1.0, 1.0, -1.0, -1.0)), int(tqv::BadArgErr));
        QCOMPARE(int(tqv::threshold_LTValGTVal_64f(v.data(), nullptr, 3, -1, -1, 1, 1)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::threshold_LTValGTVal_64f(v.data(), out.data(), 0, -1, -1, 1, 1)), int(tqv::SizeErr));
    }

    void splitAndJoin()
    {
        Rng rng(9);
        const auto v = randomVector<c64>(100, rng, -1, 1);
        std::vector<double> re(100), im(100);
        QCOMPARE(int(tqv::cplxToReal_64fc(v.data(), re.data(), im.data(), 100)), int(tqv::NoErr));
        std::vector<c64> back(100);
        QCOMPARE(int(tqv::realToCplx_64f(re.data(), im.data(), back.data(), 100)), int(tqv::NoErr));
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(re[i], v[i].re);
            QCOMPARE(im[i], v[i].im);
            QCOMPARE(back[i].re, v[i].re);
            QCOMPARE(back[i].im, v[i].im);
        }
        // A missing part reads as zeros.
        QCOMPARE(int(tqv::realToCplx_64f(re.data(), nullptr, back.data(), 100)), int(tqv::NoErr));
        // back still held the imaginary parts of the earlier join, so a call that merely skipped
        // the missing part would fail here.
        QCOMPARE(back[5].im, 0.0);
        QCOMPARE(back[5].re, v[5].re);
        QCOMPARE(int(tqv::realToCplx_64f(nullptr, nullptr, back.data(), 100)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::cplxToReal_64fc(v.data(), re.data(), nullptr, 100)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::cplxToReal_64fc(v.data(), re.data(), im.data(), 0)), int(tqv::SizeErr));
        QCOMPARE(int(tqv::realToCplx_64f(re.data(), im.data(), back.data(), -2)), int(tqv::SizeErr));
    }

    void phaseRangeAndZero()
    {
        // The expected values are written out because std::arg gives -pi for (-1, -0.0), while the
        // call is held to +pi. For the last point the angle is about -1e-300, and a result flushed
        // to zero is accepted too.
        const c64 in[] = {{0, 0}, {-1, 0}, {-1, -0.0}, {0, 1}, {1, -1e-300}};
        double out[5];
        QCOMPARE(int(tqv::phase_64fc(in, out, 5)), int(tqv::NoErr));
        QCOMPARE(out[0], 0.0);
        QCOMPARE(out[1], M_PI);
        QCOMPARE(out[2], M_PI); // (-pi, pi]: the negative zero side is still +pi
        QCOMPARE(out[3], M_PI / 2);
        QVERIFY(out[4] <= 0.0 && out[4] > -1e-200);
    }

    // The fast logarithm against log10 in double: within 2e-4 for every positive normal
    // float (each mantissa of the binades around 1 and the largest and smallest, and a
    // stride through every exponent), and the exact call's answer for everything else.
    void log10A11WholeRange()
    {
        // Steps through bit patterns instead of values: for positive floats both have the same
        // order, so a range of patterns covers a range of values without gaps at stride 1. Both
        // ends are included.
        auto worstOver = [](std::uint32_t first, std::uint32_t last, std::uint32_t stride) {
            constexpr int kBatch = 4096;
            std::vector<float> in(kBatch), out(kBatch);
            double worst = 0.0;
            // Wider than the patterns, so stepping past last cannot wrap round and keep the loop
            // going.
            std::uint64_t bits = first;
            while (bits <= last) {
                int n = 0;
                // The final batch may be shorter, but it is never empty, because the outer
                // condition has just held for the current pattern.
                for (; n < kBatch && bits <= last; ++n, bits += stride) {
                    const auto b = static_cast<std::uint32_t>(bits);
                    std::memcpy(&in[n], &b, sizeof b);
                }
                // A refused call returns a deviation far above the limit, so it fails the check in
                // the caller.
                if (tqv::log10_32f_A11(in.data(), out.data(), n) != tqv::NoErr)
                    return 1e9;
                for (int k = 0; k < n; ++k)
                    worst = std::max(worst, std::fabs(double(out[k]) - std::log10(double(in[k]))));
            }
            return worst;
        };
        // The pattern of 1.0f. Adding or taking away the step below changes the exponent by one,
        // so one - binade is 0.5; the step taken as a pattern itself is the smallest normal float.
        const std::uint32_t one = 0x3f800000u;
        const std::uint32_t binade = 0x00800000u;
        // Strides of 7 and 251 do not divide the 2^23 mantissas of a binade, so the mantissas
        // sampled shift from one exponent to the next. At 251 each exponent still gets about
        // 33,000 samples.
        struct Span { const char* what; std::uint32_t first, last, stride; };
        const Span spans[] = {
            { "0.5..1", one - binade, one - 1, 1 },
            { "1..2", one, one + binade - 1, 1 },
            { "smallest normal binade", binade, 2 * binade - 1, 7 },
            { "largest binade", 0x7f000000u, 0x7f7fffffu, 7 },
            { "every exponent", binade, 0x7f7fffffu, 251 },
        };
        for (const Span& s : spans) {
            const double worst = worstOver(s.first, s.last, s.stride);
            QVERIFY2(worst <= 2e-4, qPrintable(QString("%1: deviation %2").arg(s.what).arg(worst)));
        }

        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float denormalMin = std::numeric_limits<float>::denorm_min();
        // Ordinary values stand among the special ones, so a block of lanes has to treat both
        // kinds correctly at once. With 17 entries, one is left over after blocks of 4, 8 or 16.
        const std::vector<float> odd = { 0.0f, -0.0f, denormalMin, 1e-40f, 1.1e-38f, inf, -inf, nan, -1.0f, -1e-40f,
            2.0f, 1000.0f, 1e-45f, -nan, 123.0f, 0.0f, 7.0f };
        std::vector<float> fast(odd.size()), exact(odd.size());
        QCOMPARE(int(tqv::log10_32f_A11(odd.data(), fast.data(), int(odd.size()))), int(tqv::NoErr));
        QCOMPARE(int(tqv::log10_32f(odd.data(), exact.data(), int(odd.size()))), int(tqv::NoErr));
        for (std::size_t i = 0; i < odd.size(); ++i) {
            std::uint32_t b;
            std::memcpy(&b, &odd[i], sizeof b);
            // One unsigned range picks out the positive normals: zero and denormals lie below it,
            // infinity and positive NaNs at or above its end, and the sign bit puts all negatives
            // higher still. 1.1e-38f is just under the smallest normal and so takes the exact
            // route.
            const bool normalPositive = b >= 0x00800000u && b < 0x7f800000u;
            if (normalPositive) {
                QVERIFY(std::fabs(fast[i] - exact[i]) <= 2e-4);
                continue;
            }
            // Infinities must match in sign too, but two NaNs count as the same whatever their
            // sign and payload.
            const bool same = std::memcmp(&fast[i], &exact[i], sizeof(float)) == 0
                || (std::isnan(fast[i]) && std::isnan(exact[i]));
            QVERIFY2(same, qPrintable(QString("input %1: %2, exact %3").arg(odd[i]).arg(fast[i]).arg(exact[i])));
        }
        // In place, as the spectrum lines use it.
        std::vector<float> line = { 1.0f, 10.0f, 0.001f, 0.0f };
        QCOMPARE(int(tqv::log10_32f_A11(line.data(), line.data(), 4)), int(tqv::NoErr));
        // The exact answers are 0, 1 and -3.
        QVERIFY(std::fabs(line[0]) < 2e-4 && std::fabs(line[1] - 1.0f) < 2e-4 && std::fabs(line[2] + 3.0f) < 2e-4);
        QVERIFY(std::isinf(line[3]) && line[3] < 0);
    }

    // The scaled copy and the multiply-accumulate against plain loops, over lengths around
    // the vector widths; both refuse what every primitive refuses. Each build of the loops
    // runs this (ZV_VECTOR_BUILD): a scaled copy is one rounded product per element in every
    // build, the same bits as the reference. The multiply-accumulate's plain build rounds as
    // the reference does, product by product, and gives its bits; a wider build the compiler
    // lets fuse a product with its sum rounds once fewer, so it is held within 1e-14 of it.
    // The entries that force a build test that build, not the processor's widest: where
    // the processor has what the build needs (AVX2 and FMA; AVX-512F and FMA), the loops
    // picked run the build ZV_VECTOR_BUILD names.
    void theForcedBuildRuns()
    {
        const QByteArray forced = qgetenv("ZV_VECTOR_BUILD");
        if (forced.isEmpty())
            QSKIP("no build forced: the processor's widest runs");
        __builtin_cpu_init();
        const bool fma = __builtin_cpu_supports("fma");
        // Both wide builds need FMA besides their own instruction set. A name that is none of the
        // three leaves this false, so the test is skipped, not failed.
        const bool can = forced == "plain" || (forced == "avx2" && fma && __builtin_cpu_supports("avx2"))
            || (forced == "avx512" && fma && __builtin_cpu_supports("avx512f"));
        if (!can)
            QSKIP("this processor cannot run the build forced");
        QCOMPARE(QByteArray(tqv::kernelBuildName(tqv::kernelBuild())), forced);
    }

    void scaledCopyAndAddProduct()
    {
        const bool plain = tqv::kernelBuild() == tqv::KernelBuild::Plain;
        Rng rng(31);
        for (int len : { 1, 3, 4, 5, 8, 17, 1024 }) {
            const auto a = randomVector<c64>(len, rng, -2, 2);
            const auto b = randomVector<c64>(len, rng, -2, 2);
            auto acc = randomVector<c64>(len, rng, -2, 2);
            // acc is input and output at once, so its old values are kept for the reference.
            const auto start = acc;
            QCOMPARE(int(tqv::addProduct_64fc(a.data(), b.data(), acc.data(), len)), int(tqv::NoErr));
            for (int i = 0; i < len; ++i) {
                const c64 want = { start[i].re + (a[i].re * b[i].re - a[i].im * b[i].im),
                    start[i].im + (a[i].re * b[i].im + a[i].im * b[i].re) };
                const double off = std::max(std::fabs(acc[i].re - want.re), std::fabs(acc[i].im - want.im));
                // The second condition is negated, rather than written as >=, so that an off of
                // NaN counts as a failure.
                if (plain ? off != 0.0 : !(off < 1e-14))
                    QFAIL(qPrintable(QString("%1 build, %2 elements: element %3 off by %4")
                                         .arg(tqv::kernelBuildName(tqv::kernelBuild())).arg(len).arg(i).arg(off)));
            }
            const auto d = randomVector<double>(len, rng, -2, 2);
            std::vector<double> dOut(len);
            // 0.125 is a power of two, so these products are exact; the factor -3 below is the one
            // that can bring rounding in.
            QCOMPARE(int(tqv::mulC_64f(0.125, d.data(), dOut.data(), len)), int(tqv::NoErr));
            const auto f = randomVector<float>(len, rng, -2, 2);
            std::vector<float> fOut(len);
            QCOMPARE(int(tqv::mulC_32f(-3.0f, f.data(), fOut.data(), len)), int(tqv::NoErr));
            for (int i = 0; i < len; ++i) {
                QCOMPARE(dOut[i], d[i] * 0.125);
                QCOMPARE(fOut[i], f[i] * -3.0f);
            }
        }
        // Enough for the refused calls below, which differ from a valid one in a single argument.
        c64 x[2] = {};
        double r[2] = {};
        float q[2] = {};
        QCOMPARE(int(tqv::addProduct_64fc(nullptr, x, x, 2)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::addProduct_64fc(x, x, x, 0)), int(tqv::SizeErr));
        QCOMPARE(int(tqv::mulC_64f(1.0, r, nullptr, 2)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::mulC_32f(1.0f, q, q, -1)), int(tqv::SizeErr));
    }

    void mallocAligned()
    {
        for (int n : {1, 3, 1000, 16384}) {
            void* ps[] = {tqv::malloc_64fc(n), tqv::malloc_32fc(n), tqv::malloc_64f(n), tqv::malloc_32f(n),
                          tqv::malloc_16s(n), tqv::malloc_16sc(n), tqv::malloc_8u(n)};
            // Each block goes back through the library's own free, whichever type it was allocated
            // for.
            for (void* p : ps) {
                QVERIFY(p != nullptr);
                QCOMPARE(reinterpret_cast<std::uintptr_t>(p) % tqv::kAlignment, std::uintptr_t(0));
                tqv::free(p);
            }
        }
        // A count of zero or less yields a null pointer, not an empty block, and free has to
        // accept that null.
        QVERIFY(tqv::malloc_64fc(0) == nullptr);
        QVERIFY(tqv::malloc_8u(-5) == nullptr);
        tqv::free(nullptr);
        QCOMPARE(int(tqv::init()), int(tqv::NoErr));
    }
};

QTEST_APPLESS_MAIN(TestVectorPrimitives)
#include "test_vector_primitives.moc"
