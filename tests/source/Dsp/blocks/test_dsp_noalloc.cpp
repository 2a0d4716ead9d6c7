/*
 * Sets up two spectra, a window and an oscillator, calls their processing a thousand times and
 * requires an allocation count of zero. Set-up calls and sample vectors come before the counter's
 * scope, so only the processing is counted.
 */
#include <QtTest>

#include <vector>

#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/spectrum/Spectrum.h"
#include "support/AllocationCounter.h"

// The blocks' processing paths allocate nothing once set up.
class TestDspNoAlloc : public QObject
{
    Q_OBJECT
private slots:
    void processingAllocatesNothing()
    {
        Spectrum spectrum;
        Spectrum32f spectrum32;
        Window window;
        zavrin2dx::Heterodyne osc;
        QVERIFY(spectrum.init(4096, true, Window::BlackmanNuttall));
        QVERIFY(spectrum32.init(16384, true, Window::BlackmanNuttall));
        QVERIFY(window.init(Window::Kaiser, 2048));
        osc.frequency = 0.98208;
        osc.ritEnable = true;
        osc.ritFrequency = 0.01;
        std::vector<COMPLEX> block(4096, COMPLEX{0.1, 0.2});
        std::vector<REAL> db(4096);
        std::vector<COMPLEX32> block32(16384, COMPLEX32{0.1f, 0.2f});
        std::vector<REAL32> db32(16384);
        long count = 0;
        {
            // The count is copied out before this scope ends, so that QCOMPARE runs outside it and
            // cannot add allocations of its own.
            zvtest::AllocationCounter counter;
            for (int i = 0; i < 1000; ++i) {
                spectrum.dFft(block.data(), 4096);
                spectrum.iFft(block.data(), 4096);
                osc.process(block.data(), 2048);
                window.process(block.data(), 2048);
                // True for i = 0, 10 and so on up to 990: the larger single-precision transform
                // and both magnitudes run 100 times.
                if (i % 10 == 0) {
                    spectrum.magnitude(block.data(), db.data(), 4096);
                    spectrum32.dFft(block32.data(), 16384);
                    spectrum32.magnitude(block32.data(), db32.data(), 16384);
                }
            }
            count = counter.count();
        }
        QCOMPARE(count, 0L);
    }
};

QTEST_APPLESS_MAIN(TestDspNoAlloc)
#include "test_dsp_noalloc.moc"
