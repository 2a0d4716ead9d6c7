// The receive audio blocks allocate nothing once constructed, whatever they are fed.
#include <QtTest>
#include <vector>

#include "Dsp/blocks/demod/DemodSAM.h"
#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "Dsp/blocks/demod/orvxDemodCW.h"
#include "Dsp/blocks/demod/orvxDemodFM.h"
#include "Dsp/blocks/demod/orvxDemodNFM.h"
#include "Dsp/blocks/dynamics/TqCppDsp.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/receiver/SqelchCTCSS.h"
#include "support/AllocationCounter.h"
#include "support/DspMeasure.h"

class TestRxNoAlloc : public QObject
{
    Q_OBJECT

private slots:
    // Construction and settings come first and may allocate; the counter is opened only around the
    // process calls.
    void processingAllocatesNothing()
    {
        orvxDemodAM am;
        DemodSAM sam;
        sam.init(39062.5);
        orvxDemodCW cw;
        cw.setToneFreq(0.015);
        orvxDemodNFM nfm;
        orvxDemodFM fm;
        Nr nr;
        Anf anf;
        Nr2 nr2;
        // The longer delay lines are set up before counting, so any memory they need is obtained
        // outside the measured part.
        for (LmsBlock* b : std::initializer_list<LmsBlock*> { &nr, &anf }) {
            b->setTaps(257);
            b->setDelay(64);
        }
        // The blocks with a switch are turned on, so that their real work is measured and not just
        // a bypass.
        nr.setEnable(true);
        anf.setEnable(true);
        nr2.setEnable(true);
        NoiseBlanker nb;
        nb.onNb1(true);
        nb.onNb2(true);
        SqelchCTCSS squelch;
        squelch.setEnable(true);
        Tamrel::CppDsp::Tq_Agc<double> agc;
        agc.setRate(39062.5);
        Tamrel::CppDsp::Tq_Binaural<double> binaural;
        binaural.setup(39062.5, 16);
        binaural.enable = true;
        // 2048 samples match the longest block below, so each n stays inside both vectors.
        const auto source = zvtest::randomBlock(2048, 1);
        auto x = source;
        long count = 0;
        {
            // The inner scope keeps the counter away from the setup above and from whatever
            // QCOMPARE allocates below.
            zvtest::AllocationCounter counter;
            // The sizes go up, down to a single sample and up again; a buffer sized on demand
            // would show when 200 is followed by 2048. Repeating each size covers later calls with
            // carried state.
            for (int n : { 200, 2048, 1, 300 }) {
                for (int round = 0; round < 3; ++round) {
                    // The blocks work in place, so each round starts again from the same input.
                    // Copying into existing elements allocates nothing itself.
                    std::copy(source.begin(), source.end(), x.begin());
                    nb.process(x.data(), n);
                    am.process(x.data(), n);
                    sam.process(x.data(), n);
                    cw.process(x.data(), n);
                    nfm.process(x.data(), n);
                    fm.process(x.data(), n);
                    anf.process(x.data(), n);
                    nr.process(x.data(), n);
                    nr2.process(x.data(), n);
                    squelch.process(x.data(), n, 0.0);
                    agc.process(x.data(), n);
                    binaural.process(x.data(), n);
                }
            }
            count = counter.count();
        }
        QCOMPARE(count, 0L);
    }
};

QTEST_GUILESS_MAIN(TestRxNoAlloc)
#include "test_dsp_rx_noalloc.moc"
