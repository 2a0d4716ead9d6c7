/*
 * Runs transforms on four threads at once to see whether engines set up side by side disturb each
 * other or a common engine. Each thread repeats init and transforms on its own engines, then makes
 * a round trip on the shared one. Failures go into an atomic counter that the main thread checks
 * after joining.
 */
#include <QtTest>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "Dsp/blocks/spectrum/Spectrum.h"

// Engines set up and run on four threads at once (each its own engines, plus one shared
// double engine behind its lock). Run it in the ThreadSanitizer build too.
class TestDspSpectrumThreads : public QObject
{
    Q_OBJECT
private slots:
    void fourThreads()
    {
        Spectrum shared;
        // Set up once before the threads start; the calls below rely on its size staying 1024.
        QVERIFY(shared.init(1024, false, Window::Rectangular));
        std::atomic<int> failures{0};
        // A failed QVERIFY merely returns from the function it stands in, so the workers count
        // failures instead.
        auto worker = [&](int id) {
            Spectrum own;
            Spectrum32f own32;
            std::mt19937 rng{unsigned(id)};
            std::uniform_real_distribution<double> d(-1, 1);
            for (int round = 0; round < 30; ++round) {
                // Sizes run from 16 to 16 << 9 = 8192, shifted by the id so that the threads use
                // different sizes in the same round.
                const int n = 16 << ((id + round) % 10);
                const auto kind = Window::WINDOW((id + round) % 15);
                if (!own.init(n, round % 2 == 0, kind) || !own32.init(n, true, kind)) {
                    ++failures;
                    return;
                }
                std::vector<COMPLEX> x(n), y;
                std::vector<COMPLEX32> x32(n), y32;
                for (int i = 0; i < n; ++i) {
                    x[i] = {d(rng), d(rng)};
                    x32[i] = {float(x[i].re), float(x[i].im)};
                }
                y = x;
                own.dFft(y.data(), n);
                if (round % 2 != 0) { // unwindowed: the inverse returns the block
                    own.iFft(y.data(), n);
                    for (int i = 0; i < n; ++i)
                        if (std::abs(y[i].re - x[i].re) > 1e-12 || std::abs(y[i].im - x[i].im) > 1e-12) {
                            ++failures;
                            break;
                        }
                }
                y32 = x32;
                if (!own32.dFft(y32.data(), n))
                    ++failures;
                std::vector<COMPLEX> z(1024);
                for (auto& v : z)
                    v = {d(rng), d(rng)};
                auto w = z;
                // Other threads may use the engine between these two calls; the block itself
                // belongs to this thread.
                if (!shared.dFft(w.data(), 1024) || !shared.iFft(w.data(), 1024))
                    ++failures;
                for (int i = 0; i < 1024; ++i)
                    if (std::abs(w[i].re - z[i].re) > 1e-12) {
                        ++failures;
                        break;
                    }
            }
        };
        std::vector<std::thread> threads;
        for (int id = 0; id < 4; ++id)
            threads.emplace_back(worker, id);
        // Destroying an unjoined std::thread ends the program, and the worker refers to locals of
        // this function.
        for (auto& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
    }
};

QTEST_APPLESS_MAIN(TestDspSpectrumThreads)
#include "test_dsp_spectrum_threads.moc"
