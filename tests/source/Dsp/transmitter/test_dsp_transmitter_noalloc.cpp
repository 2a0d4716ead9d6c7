/*
 * Warms up one transmitter with a single USB microphone block, then counts heap allocations while
 * it runs four blocks for each of 45 pairs of mode and source. The same object serves all pairs,
 * so state and buffer sizes carry over from one to the next.
 */
#include <QtTest>

#include <vector>

#include "TransmitterProbe.h"
#include "support/AllocationCounter.h"

using namespace txtest;

// After its first block the transmitter allocates nothing, whatever the mode and source.
class TestDspTransmitterNoAlloc : public QObject
{
    Q_OBJECT
private slots:
    void blocksAllocateNothing()
    {
        orvxTransmitter t;
        t.setMode(DeviceFunctionsAbstract::USB);
        everySpeechBlockOn(t);
        t.setEnableCTCSS(true);
        const auto speech = speechLike(4000, 3);
        std::vector<COMPLEX> in(speech.begin(), speech.begin() + 200), out(200), before, monitor;
        // The warm-up also reads both buffers, so before and monitor reach 200 samples here and
        // later reads can reuse their storage.
        t.process(in, out, TxAudioInput::RadioMic);
        t.readSignalBeforeModulator(before);
        t.readSignalAfterModulator(monitor);

        const DeviceFunctionsAbstract::Mode modes[]
            = { DeviceFunctionsAbstract::USB, DeviceFunctionsAbstract::LSB, DeviceFunctionsAbstract::AM,
                  DeviceFunctionsAbstract::DSB, DeviceFunctionsAbstract::NFM, DeviceFunctionsAbstract::DIGL,
                  DeviceFunctionsAbstract::DIGU, DeviceFunctionsAbstract::CW, DeviceFunctionsAbstract::WFM };
        const TxAudioInput sources[] = { TxAudioInput::RadioMic, TxAudioInput::PcMic,
            TxAudioInput::VoicePlayer, TxAudioInput::Vac, TxAudioInput::AudioServer };
        long total = 0;
        for (auto mode : modes) {
            // Kept outside the counted scope: a mode change may allocate, a block may not.
            t.setMode(mode);
            for (auto source : sources) {
                long count = 0;
                {
                    // Lives for the four blocks alone. The count is copied out before the scope
                    // ends, so strings built for the message are not counted.
                    zvtest::AllocationCounter counter;
                    for (unsigned b = 0; b < 4; ++b) {
                        // Refills 200 samples into a vector that already has that capacity, so the
                        // test adds no allocation of its own.
                        in.assign(speech.begin() + b * 200, speech.begin() + b * 200 + 200);
                        t.process(in, out, source);
                        t.readSignalBeforeModulator(before);
                        t.readSignalAfterModulator(monitor);
                    }
                    count = counter.count();
                }
                QVERIFY2(count == 0,
                    qPrintable(QString("mode %1 source %2: %3 allocations")
                                   .arg(int(mode))
                                   .arg(int(source))
                                   .arg(count)));
                total += count;
            }
        }
        QCOMPARE(total, 0L);
    }
};

QTEST_GUILESS_MAIN(TestDspTransmitterNoAlloc)
#include "test_dsp_transmitter_noalloc.moc"
