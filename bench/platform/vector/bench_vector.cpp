// Times the vector layer: FFT engines against a bare FFTW plan of the same size and
// precision (ratio ours/bare, goal <= 1.1), and the main primitives in ns per element
// against a plain scalar loop. One line per case. The FFT cases: the layer's forward
// transform out of place with its 1/N (fft_*), without it as the filters run it
// (fft_*_unscaled), and the engines' in-place forward transform, whose 1/N rides on the copy
// back (engine_*), against a bare in-place plan.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "Dsp/blocks/spectrum/Spectrum.h"
#include "bench/support/KernelBuild.h"
#include "vector/tqv.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the compiler from dropping work whose result is never read.
inline void touch(const void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

// Time of one call in ns for each of two functions: calls timed one by one, alternating
// between the two so that a change of machine load hits both alike, and the tenth
// percentile of each taken, so that the time slices other work takes on this shared machine
// drop out of the figures.
std::pair<double, double> bestNs(const std::function<void()>& a, const std::function<void()>& b)
{
    a();
    b();
    std::vector<double> ta, tb;
    const auto start = Clock::now();
    for (int i = 0; i < 4000 && (i < 200 || Clock::now() - start < std::chrono::milliseconds(600)); ++i) {
        auto t0 = Clock::now();
        a();
        ta.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
        t0 = Clock::now();
        b();
        tb.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    auto tenth = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 10), v.end());
        return v[v.size() / 10];
    };
    return {tenth(ta), tenth(tb)};
}

void report(const char* name, double ours, const char* unit, const char* peerName, double peer)
{
    std::printf("case=%s ours=%.3f unit=%s peer_name=%s peer=%.3f ratio=%.3f\n", name, ours, unit, peerName, peer,
                ours / peer);
}

// Our FFT and a bare FFTW plan of one precision behind one set of names.
template <typename T>
struct Engines;
template <>
struct Engines<double>
{
    using C = tqv::c64;
    using Setup = tqv::FftSetup_C_64fc;
    using Plan = fftw_plan;
    static constexpr const char* name = "fft_64fc";
    static C* alloc(int n) { return tqv::malloc_64fc(n); }
    static Setup* ours(int order)
    {
        Setup* s = nullptr;
        tqv::fftInit_C_64fc(&s, order);
        return s;
    }
    static void forward(const C* in, C* out, const Setup* s) { tqv::fftFwd_CToC_64fc(in, out, s); }
    static void unscaled(const C* in, C* out, const Setup* s) { tqv::fftFwdUnscaled_CToC_64fc(in, out, s); }
    using Engine = Spectrum;
    static void release(Setup* s) { tqv::fftFree_C_64fc(s); }
    static Plan bare(int n, C* in, C* out)
    {
        return fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in), reinterpret_cast<fftw_complex*>(out),
                                FFTW_FORWARD, FFTW_ESTIMATE);
    }
    static void run(Plan p) { fftw_execute(p); }
    static void runOn(Plan p, C* data)
    {
        fftw_execute_dft(p, reinterpret_cast<fftw_complex*>(data), reinterpret_cast<fftw_complex*>(data));
    }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
};
template <>
struct Engines<float>
{
    using C = tqv::c32;
    using Setup = tqv::FftSetup_C_32fc;
    using Plan = fftwf_plan;
    static constexpr const char* name = "fft_32fc";
    static C* alloc(int n) { return tqv::malloc_32fc(n); }
    static Setup* ours(int order)
    {
        Setup* s = nullptr;
        tqv::fftInit_C_32fc(&s, order);
        return s;
    }
    static void forward(const C* in, C* out, const Setup* s) { tqv::fftFwd_CToC_32fc(in, out, s); }
    static void unscaled(const C* in, C* out, const Setup* s) { tqv::fftFwdUnscaled_CToC_32fc(in, out, s); }
    using Engine = Spectrum32f;
    static void release(Setup* s) { tqv::fftFree_C_32fc(s); }
    static Plan bare(int n, C* in, C* out)
    {
        return fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex*>(in), reinterpret_cast<fftwf_complex*>(out),
                                 FFTW_FORWARD, FFTW_ESTIMATE);
    }
    static void run(Plan p) { fftwf_execute(p); }
    static void runOn(Plan p, C* data)
    {
        fftwf_execute_dft(p, reinterpret_cast<fftwf_complex*>(data), reinterpret_cast<fftwf_complex*>(data));
    }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

// Forward transform, out of place, on aligned buffers, as the engines run it.
template <typename T>
void benchFft(int order)
{
    using E = Engines<T>;
    const int n = 1 << order;
    typename E::Setup* setup = E::ours(order);
    typename E::C* in = E::alloc(n);
    typename E::C* out = E::alloc(n);
    for (int i = 0; i < n; ++i)
        in[i] = {T(std::sin(0.1 * i)), T(std::cos(0.3 * i))};
    auto plan = E::bare(n, in, out);
    const auto [ours, peer] = bestNs([&] { E::forward(in, out, setup); touch(out); },
                                     [&] { E::run(plan); touch(out); });
    char name[64];
    std::snprintf(name, sizeof name, "%s_%d", E::name, n);
    report(name, ours, "ns", "fftw", peer);

    const auto [unscaled, peer2] = bestNs([&] { E::unscaled(in, out, setup); touch(out); },
                                          [&] { E::run(plan); touch(out); });
    std::snprintf(name, sizeof name, "%s_unscaled_%d", E::name, n);
    report(name, unscaled, "ns", "fftw", peer2);

    // The engine in place against a bare in-place plan: the same input every time (a copy
    // ahead of it, timed on both sides), so the values stay those of one transform.
    typename E::Engine engine;
    engine.init(n, false, Window::WINDOW::Rectangular);
    typename E::C* data = E::alloc(n);
    auto inPlacePlan = E::bare(n, data, data);
    const auto [inPlace, peer3] = bestNs(
        [&] {
            std::copy(in, in + n, data);
            engine.dFft(data, n);
            touch(data);
        },
        [&] {
            std::copy(in, in + n, data);
            E::runOn(inPlacePlan, data);
            touch(data);
        });
    E::destroy(inPlacePlan);
    std::snprintf(name, sizeof name, "engine_%s_%d", E::name, n);
    report(name, inPlace, "ns", "fftw", peer3);
    tqv::free(data);
    E::destroy(plan);
    tqv::free(in);
    tqv::free(out);
    E::release(setup);
}

void benchPrimitives()
{
    const int n = 4096;
    std::vector<tqv::c64> a(n), b(n), c(n);
    std::vector<tqv::c32> f(n);
    std::vector<double> r(n);
    std::vector<float> rf(n);
    for (int i = 0; i < n; ++i) {
        a[i] = {std::sin(0.01 * i), std::cos(0.02 * i)};
        b[i] = {std::cos(0.03 * i), std::sin(0.05 * i)};
        f[i] = {float(a[i].re), float(a[i].im)};
    }
    const double per = 1.0 / n;
    auto line = [&](const char* name, const std::function<void()>& ours, const std::function<void()>& loop) {
        const auto [o, p] = bestNs(ours, loop);
        report(name, o * per, "ns_per_element", "scalar_loop", p * per);
    };
    line("copy_64fc", [&] { tqv::copy_64fc(a.data(), c.data(), n); touch(c.data()); },
         [&] { for (int i = 0; i < n; ++i) c[i] = a[i]; touch(c.data()); });
    line("mul_64fc", [&] { tqv::mul_64fc(a.data(), b.data(), c.data(), n); touch(c.data()); },
         [&] {
             for (int i = 0; i < n; ++i) {
                 const auto p = std::complex<double>(a[i].re, a[i].im) * std::complex<double>(b[i].re, b[i].im);
                 c[i] = {p.real(), p.imag()};
             }
             touch(c.data());
         });
    line("mulC_64f", [&] { tqv::mulC_64f_I(1.0000001, &c[0].re, 2 * n); touch(c.data()); },
         [&] { double* v = &c[0].re; for (int i = 0; i < 2 * n; ++i) v[i] *= 1.0000001; touch(c.data()); });
    line("magnitude_64fc", [&] { tqv::magnitude_64fc(a.data(), r.data(), n); touch(r.data()); },
         [&] { for (int i = 0; i < n; ++i) r[i] = std::sqrt(a[i].re * a[i].re + a[i].im * a[i].im); touch(r.data()); });
    line("powerSpectr_32fc", [&] { tqv::powerSpectr_32fc(f.data(), rf.data(), n); touch(rf.data()); },
         [&] { for (int i = 0; i < n; ++i) rf[i] = f[i].re * f[i].re + f[i].im * f[i].im; touch(rf.data()); });
    double phase = 0.0;
    line("tone_64fc", [&] { tqv::tone_64fc(c.data(), n, 1.0, 0.01792, &phase); touch(c.data()); },
         [&] {
             for (int i = 0; i < n; ++i) {
                 const double x = 2 * M_PI * 0.01792 * i + phase;
                 c[i] = {std::cos(x), std::sin(x)};
             }
             touch(c.data());
         });
}

} // namespace

int main()
{
    tqv::init();
    printKernelBuild();
    for (int order = 10; order <= 14; ++order) {
        benchFft<double>(order);
        benchFft<float>(order);
    }
    benchPrimitives();
    return 0;
}
