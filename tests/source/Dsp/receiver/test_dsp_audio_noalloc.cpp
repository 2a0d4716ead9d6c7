/*
 * Builds and configures the resampling, metering, squelch and surround blocks first, then drives
 * them repeatedly inside a counting scope and requires a count of zero. Setup may therefore
 * allocate freely, while the processing calls may not.
 */
#include <QtTest>

#include <vector>

#include "Dsp/blocks/dynamics/orvxPeakMeter.h"
#include "Dsp/blocks/resample/orvxResampler.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/receiver/SurrounfCW.h"
#include "Dsp/receiver/orvxRxMeter.h"
#include "Dsp/receiver/orvxSql.h"
#include "support/AllocationCounter.h"

// The audio blocks' per-block paths allocate nothing once built.
class TestDspAudioNoAlloc : public QObject
{
    Q_OBJECT
private slots:
    void perBlockPathsAllocateNothing()
    {
        orvxResampler resampler;
        QVERIFY(resampler.init(39062.5, 44100));
        orvxResamplerThread thread; // closed: writes only fill its input ring
        QVERIFY(thread.init(39062.5, 48000));
        orvxRxMeter rxMeter;
        orvxSql sql;
        sql.setEnable(true);
        sql.setTreshold(0);
        orvxPeakMeter peak;
        SurrounfCW surround;
        surround.setEnable(true);
        // Sized before counting starts: 5000 covers the longest block passed below, and 2048
        // inputs at 44100/39062.5 give about 2313 outputs, well within 8192.
        std::vector<COMPLEX> block(5000, COMPLEX { 0.1, -0.2 }), out(8192);
        std::vector<COMPLEX> small(100, COMPLEX { 0.3, 0.1 });
        long count = 0;
        {
            zvtest::AllocationCounter counter;
            // No warm-up pass precedes the count, so an allocation on first use fails too.
            for (int i = 0; i < 20; ++i) {
                int k = 0;
                resampler.process(block.data(), out.data(), 2048, k);
                // Both write overloads are exercised, queuing 200 samples a pass, 4000 over the
                // loop.
                thread.write(small.data(), 100);
                thread.write(small);
                rxMeter.processADC(block.data(), 5000);
                rxMeter.process(block.data(), 5000);
                peak.processReal(block.data(), 2048);
                surround.process(block.data(), 5000);
                // Level -100 is far under the threshold of 0 set above.
                sql.process(block.data(), 2048, -100);
            }
            // Read here so that the comparison below stays out of the count.
            count = counter.count();
        }
        QCOMPARE(count, 0L);
    }
};

QTEST_GUILESS_MAIN(TestDspAudioNoAlloc)
#include "test_dsp_audio_noalloc.moc"
