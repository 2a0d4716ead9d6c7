/*
 * Counts heap allocations while transmit blocks and the mixer run over prepared buffers. One
 * uncounted pass lets each block finish its setup, then 50 passes run under an AllocationCounter,
 * with the burst tone toggled and an equalizer band moved in between. The CESSB clipper is
 * measured apart, because a change of block length is expected to allocate there.
 */
#include <QtTest>

#include <QVector>
#include <vector>

#include "Dsp/blocks/dynamics/Cessb.h"
#include "Dsp/blocks/dynamics/TqDynamics.h"
#include "Dsp/blocks/dynamics/TqPeak.h"
#include "Dsp/blocks/filters/TqBiquad.h"
#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/modulators/ModulatorAM.h"
#include "Dsp/blocks/modulators/ModulatorNFM.h"
#include "Dsp/blocks/modulators/ModulatorSSB.h"
#include "Dsp/receiver/orvxMixer.h"
#include "Dsp/transmitter/orvxTone.h"
#include "support/AllocationCounter.h"
#include "support/DspMeasure.h"

using namespace Tamrel::CppDsp;

// Transmit blocks and the mixer allocate nothing once set up; the CESSB clipper only when
// the block length changes.
class TestDspTxNoAlloc : public QObject
{
    Q_OBJECT
private slots:
    void steadyStateAllocatesNothing()
    {
        Tq_Limiter<double> limiter;
        Tq_Clipper<double> clipper;
        Tq_PhaseRotator<double> rotator;
        Tq_Proccessor<double> processor;
        Tq_NoiseGate<double> gate;
        Tq_Compressor<double> compressor;
        ParametricEqualizer10 equalizer;
        ModulatorSSB ssb;
        ModulatorAM am;
        ModulatorNFM nfm;
        tq::Zavrin2::orvxTone tone;
        orvxMixerZavrin2 mixer;
        // Everything that has a switch is turned on before the first pass, so that pass sets up
        // the same paths that are counted later.
        limiter.enable = rotator.enable = processor.enable = gate.enable = compressor.enable = true;
        equalizer.setEnable(true);
        equalizer.setBandGain(4, 6);
        ssb.setBandwidth(0.002, 0.0768);
        am.setBandwidth(-0.0768, 0.0768);
        nfm.setEnableCTCSS(true);
        nfm.setBurstToneEnable(true);
        tone.setEnable(true);
        mixer.setVolume(0.5);

        const auto source = zvtest::randomBlock(200, 1);
        std::vector<COMPLEX> block = source;
        QVector<COMPLEX> inputs[2] = { QVector<COMPLEX>(4096, COMPLEX { 0.3, 0.1 }),
            QVector<COMPLEX>(4096, COMPLEX { 0.2, 0.4 }) };
        std::vector<COMPLEX> mixed(4096);
        auto run = [&] {
            // The blocks work in place, each on the output of the one before, so every pass starts
            // again from the same input. Both vectors hold 200 samples, so the assignment reuses
            // the storage and adds nothing to the count.
            block = source;
            limiter.process(block.data(), 200);
            clipper.process(block.data(), 200);
            rotator.process(block.data(), 200);
            processor.process(block.data(), 200);
            gate.process(block.data(), 200);
            compressor.process(block.data(), 200);
            equalizer.process(block.data(), 200);
            ssb.process(block.data(), 200);
            am.process(block.data(), 200);
            nfm.process(block.data(), 200);
            tone.process(block.data(), 200);
            mixer.process(inputs, mixed.data(), 4096, 2);
        };
        run(); // first pass may set up lazily
        long count = 0;
        {
            zvtest::AllocationCounter counter;
            for (int i = 0; i < 50; ++i) {
                run();
                // Settings change between passes, so the setters are counted too; gains for band 2
                // run from 0 to 9.
                nfm.setBurstToneEnable(i % 2 == 0);
                equalizer.setBandGain(2, i % 10);
            }
            // Read while the counter is still alive, then compared outside its scope.
            count = counter.count();
        }
        QCOMPARE(count, 0L);

        Cessb cessb;
        std::vector<COMPLEX> big = zvtest::randomBlock(5000, 2);
        // Uncounted call that brings the clipper to a length of 200; the next call of that length
        // must allocate nothing, and the one with 5000 must allocate.
        cessb.process(block.data(), 200);
        {
            zvtest::AllocationCounter counter;
            cessb.process(block.data(), 200);
            QCOMPARE(counter.count(), 0L);
            cessb.process(big.data(), 5000);
            QVERIFY(counter.count() > 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestDspTxNoAlloc)
#include "test_dsp_tx_noalloc.moc"
