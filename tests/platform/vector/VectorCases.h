/*
 * Wraps calls of different signatures in one uniform Case, so that a test can run them all in the
 * same loop. Each builder copies the function pointer, the reference and the value range into
 * closures, which therefore outlive the builder call. The accuracy closure draws its inputs from
 * the generator passed in, so the caller's seed fixes the data, and its result is meant to be held
 * against the case's tolerance. The refusal closures work on four-element buffers and hand back
 * raw statuses, leaving the judgement to the caller; outputs prefilled with a byte pattern reveal
 * any write.
 */
#pragma once
// Builders for the primitive checks: each turns one call of the layer and a plain reference
// loop into a case that compares them on seeded random data and checks the refusals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vector/tqv.h"

namespace vcase {

using Rng = std::mt19937;

struct Case
{
    std::string name;
    // Largest deviation from the reference over a random block of n elements (relative
    // where the reference is large).
    std::function<double(int n, Rng& rng)> maxError;
    // Calls with each pointer argument null in turn; returns the statuses.
    std::function<std::vector<int>()> withNulls;
    // Calls with the given length on valid buffers; returns the status and whether any
    // output element changed.
    std::function<int(int len, bool& touched)> withLength;
    // On the scale of maxError: absolute while the reference is at most 1 in size, relative above
    // that.
    double tolerance;
};

// Random values of a type within [lo, hi]; complex types get both parts.
template <typename T>
struct Gen
{
    static T make(Rng& rng, double lo, double hi)
    {
        // Drawn in double and then narrowed, so float and double vectors consume the generator
        // alike.
        std::uniform_real_distribution<double> d(lo, hi);
        return static_cast<T>(d(rng));
    }
};
template <typename T>
struct Gen<Tamrel::complex<T>>
{
    static Tamrel::complex<T> make(Rng& rng, double lo, double hi)
    {
        // Braces evaluate from left to right, so the real part is always drawn first and a seed
        // gives the same data everywhere.
        return {Gen<T>::make(rng, lo, hi), Gen<T>::make(rng, lo, hi)};
    }
};
template <>
struct Gen<std::int16_t>
{
    static std::int16_t make(Rng& rng, double, double)
    {
        // The range arguments are ignored: the whole 16-bit range is drawn, including -32768,
        // whose negation does not fit the type, so saturation and wrap-around get exercised.
        return static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
    }
};

template <typename T>
std::vector<T> randomVector(int n, Rng& rng, double lo, double hi)
{
    std::vector<T> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = Gen<T>::make(rng, lo, hi);
    return v;
}

// Error divided by the larger of 1 and the reference's size: 1001 against 1000 gives 0.001, while
// 0.02 against 0.01 gives 0.01, so tiny references do not inflate it. Two NaNs count as equal.
inline double deviation(double got, double want)
{
    if (std::isnan(got) && std::isnan(want))
        return 0.0;
    // Needed for infinities: equal ones would otherwise be subtracted and give NaN.
    if (got == want)
        return 0.0;
    return std::fabs(got - want) / std::max(1.0, std::fabs(want));
}
template <typename T>
double deviation(const Tamrel::complex<T>& got, const Tamrel::complex<T>& want)
{
    // The worse of the two parts, each scaled by its own reference.
    return std::max(deviation(double(got.re), double(want.re)), deviation(double(got.im), double(want.im)));
}
inline double deviation(float got, float want) { return deviation(double(got), double(want)); }
// Integers must match exactly: one count off gives 1.0, far above the default tolerance.
inline double deviation(std::int16_t got, std::int16_t want) { return got == want ? 0.0 : 1.0; }

template <typename T>
bool same(const T& a, const T& b)
{
    // Compares bytes rather than values, so a pattern that happens to be a NaN still equals itself
    // and 0.0 differs from -0.0.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A value with every byte 0x5a, for example 23130 in a 16-bit integer. T must be trivially
// copyable, since its bytes are written directly.
template <typename T>
T sentinel()
{
    T v;
    std::memset(&v, 0x5a, sizeof v);
    return v;
}

template <typename T>
bool anyChanged(const std::vector<T>& v)
{
    const T s = sentinel<T>();
    for (const auto& x : v)
        if (!same(x, s))
            return true;
    return false;
}

// dst[i] = ref(src[i]) for f(src, dst, len).
template <typename S, typename D>
Case unary(std::string name, tqv::Status (*f)(const S*, D*, int), std::function<D(S)> ref, double lo, double hi,
           double tol = 1e-12)
{
    Case c;
    c.name = std::move(name);
    c.tolerance = tol;
    c.maxError = [=](int n, Rng& rng) {
        const auto src = randomVector<S>(n, rng, lo, hi);
        std::vector<D> dst(static_cast<std::size_t>(n));
        // A refused call reports 1e300, which no sensible tolerance admits, so an error status
        // fails the accuracy check as well.
        if (f(src.data(), dst.data(), n) != tqv::NoErr)
            return 1e300;
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, deviation(dst[i], ref(src[i])));
        return worst;
    };
    c.withNulls = [=] {
        std::vector<S> src(4);
        std::vector<D> dst(4);
        // One status per pointer argument, in argument order; the other pointer and the length are
        // valid, so the null is the only reason to refuse.
        return std::vector<int>{f(nullptr, dst.data(), 4), f(src.data(), nullptr, 4)};
    };
    // len goes to the call unchanged, so zero and negative lengths can be tried, but it must not
    // exceed the four elements allocated here.
    c.withLength = [=](int len, bool& touched) {
        std::vector<S> src(4);
        std::vector<D> dst(4, sentinel<D>());
        const int s = f(src.data(), dst.data(), len);
        touched = anyChanged(dst);
        return s;
    };
    return c;
}

// dst[i] = ref(a[i], b[i]) for f(a, b, dst, len).
template <typename A, typename B, typename D>
Case binary(std::string name, tqv::Status (*f)(const A*, const B*, D*, int), std::function<D(A, B)> ref, double lo,
            double hi, double tol = 1e-12)
{
    Case c;
    c.name = std::move(name);
    c.tolerance = tol;
    c.maxError = [=](int n, Rng& rng) {
        // a is drawn before b from the same generator; swapping the two lines would change the
        // data a seed stands for.
        const auto a = randomVector<A>(n, rng, lo, hi);
        const auto b = randomVector<B>(n, rng, lo, hi);
        std::vector<D> dst(static_cast<std::size_t>(n));
        if (f(a.data(), b.data(), dst.data(), n) != tqv::NoErr)
            return 1e300;
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, deviation(dst[i], ref(a[i], b[i])));
        return worst;
    };
    c.withNulls = [=] {
        std::vector<A> a(4);
        std::vector<B> b(4);
        std::vector<D> d(4);
        return std::vector<int>{f(nullptr, b.data(), d.data(), 4), f(a.data(), nullptr, d.data(), 4),
                                f(a.data(), b.data(), nullptr, 4)};
    };
    c.withLength = [=](int len, bool& touched) {
        std::vector<A> a(4);
        std::vector<B> b(4);
        std::vector<D> d(4, sentinel<D>());
        const int s = f(a.data(), b.data(), d.data(), len);
        touched = anyChanged(d);
        return s;
    };
    return c;
}

// srcDst[i] = ref(src[i], srcDst[i]) for f(src, srcDst, len).
template <typename S, typename D>
Case inPlace(std::string name, tqv::Status (*f)(const S*, D*, int), std::function<D(S, D)> ref, double lo, double hi,
             double tol = 1e-12)
{
    Case c;
    c.name = std::move(name);
    c.tolerance = tol;
    c.maxError = [=](int n, Rng& rng) {
        const auto src = randomVector<S>(n, rng, lo, hi);
        const auto before = randomVector<D>(n, rng, lo, hi);
        // The call overwrites dst, so the reference needs the old values kept in before.
        auto dst = before;
        if (f(src.data(), dst.data(), n) != tqv::NoErr)
            return 1e300;
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, deviation(dst[i], ref(src[i], before[i])));
        return worst;
    };
    c.withNulls = [=] {
        std::vector<S> src(4);
        std::vector<D> dst(4);
        return std::vector<int>{f(nullptr, dst.data(), 4), f(src.data(), nullptr, 4)};
    };
    c.withLength = [=](int len, bool& touched) {
        std::vector<S> src(4);
        // The sentinel is also an input here and src is all zeros, so an accepted call may compute
        // the same value again, as adding zero does. touched therefore tells most for refused
        // lengths.
        std::vector<D> dst(4, sentinel<D>());
        const int s = f(src.data(), dst.data(), len);
        touched = anyChanged(dst);
        return s;
    };
    return c;
}

// srcDst[i] = ref(value, srcDst[i]) for f(value, srcDst, len); value is drawn at random.
template <typename V, typename D>
Case withValue(std::string name, tqv::Status (*f)(V, D*, int), std::function<D(V, D)> ref, double lo, double hi,
               double tol = 1e-12)
{
    Case c;
    c.name = std::move(name);
    c.tolerance = tol;
    c.maxError = [=](int n, Rng& rng) {
        // One value for the whole block, drawn from the same range as the elements and before
        // them.
        const V value = Gen<V>::make(rng, lo, hi);
        const auto before = randomVector<D>(n, rng, lo, hi);
        auto dst = before;
        if (f(value, dst.data(), n) != tqv::NoErr)
            return 1e300;
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, deviation(dst[i], ref(value, before[i])));
        return worst;
    };
    // The value is passed by copy and cannot be null, which leaves a single pointer to try.
    c.withNulls = [=] { return std::vector<int>{f(V{}, nullptr, 4)}; };
    c.withLength = [=](int len, bool& touched) {
        std::vector<D> dst(4, sentinel<D>());
        const int s = f(V{}, dst.data(), len);
        touched = anyChanged(dst);
        return s;
    };
    return c;
}

// Single-array in-place calls f(srcDst, len).
template <typename D>
Case selfMap(std::string name, tqv::Status (*f)(D*, int), std::function<D(D)> ref, double lo, double hi,
             double tol = 1e-12)
{
    Case c;
    c.name = std::move(name);
    c.tolerance = tol;
    c.maxError = [=](int n, Rng& rng) {
        const auto before = randomVector<D>(n, rng, lo, hi);
        // Works on a copy, because the reference must see the elements as they were before the
        // call.
        auto dst = before;
        if (f(dst.data(), n) != tqv::NoErr)
            return 1e300;
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, deviation(dst[i], ref(before[i])));
        return worst;
    };
    c.withNulls = [=] { return std::vector<int>{f(nullptr, 4)}; };
    c.withLength = [=](int len, bool& touched) {
        std::vector<D> dst(4, sentinel<D>());
        const int s = f(dst.data(), len);
        touched = anyChanged(dst);
        return s;
    };
    return c;
}

// Reductions f(src, len, &result) against a reference over the whole array.
template <typename S, typename R>
Case reduction(std::string name, tqv::Status (*f)(const S*, int, R*), std::function<R(const std::vector<S>&)> ref,
               double lo, double hi, double tol = 1e-12)
{
    Case c;
    c.name = std::move(name);
    c.tolerance = tol;
    c.maxError = [=](int n, Rng& rng) {
        const auto src = randomVector<S>(n, rng, lo, hi);
        R got{};
        if (f(src.data(), n, &got) != tqv::NoErr)
            return 1e300;
        // There is a single result, so the reference gets the whole input vector and the deviation
        // is scaled by the size of that result, not by the elements.
        return deviation(got, ref(src));
    };
    c.withNulls = [=] {
        std::vector<S> src(4);
        R r{};
        return std::vector<int>{f(nullptr, 4, &r), f(src.data(), 4, nullptr)};
    };
    c.withLength = [=](int len, bool& touched) {
        std::vector<S> src(4);
        // The scalar result sits in a one-element vector so that anyChanged can inspect it like an
        // array.
        std::vector<R> r(1, sentinel<R>());
        const int s = f(src.data(), len, r.data());
        touched = anyChanged(r);
        return s;
    };
    return c;
}

} // namespace vcase
