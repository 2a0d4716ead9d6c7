// The whole transmitter against the chain rebuilt from its blocks in the documented order
// (TransmitterReference.h): per mode, audio source and low-latency monitor setting, every
// speech block on, blocks of irregular lengths, a clear on the way; the output, the processed
// input, both buffers and the microphone meter compared bit for bit.
#include <QtTest>

#include <QSignalSpy>
#include <cmath>
#include <iterator>

#include "TransmitterProbe.h"
#include "TransmitterReference.h"
#include "support/DspMeasure.h"

using namespace txtest;
using Mode = DeviceFunctionsAbstract::Mode;
// QTest keeps the values of a data row by their meta type, so both enums must be declared before
// addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(DeviceFunctionsAbstract::Mode)
Q_DECLARE_METATYPE(TxAudioInput)

namespace
{
// Block lengths the chain sees in turn: the hub's 200 and odd ones around it.
const unsigned kLengths[] = { 200, 137, 1, 256, 64, 199, 200, 480, 33, 200, 411, 7 };
// Four rounds of the twelve lengths. One round is 2188 samples, so a row runs 8752 samples, about
// 224 ms.
constexpr int kBlocks = 48;
// Falls in the middle of the third round, after 5233 samples, when every memory has filled; 18
// blocks remain to compare the restart.
constexpr int kClearAt = 30;

// Every speech block on and moved off its construction value, as the host's options do.
void configure(orvxTransmitter& t, Mode mode, bool lowLatency)
{
    // The mode is set before the bandwidths, so the transmitter has to carry the new bandwidths
    // into its monitor filter by itself.
    t.setMode(mode);
    t.setLowLatencyMon(lowLatency);
    t.setBandwidthSSB(150, 2800);
    t.setBandwidthAM(4000);
    t.onRotatorEnable(true);
    t.onRotatorTaps(6);
    t.onRotatorFreq(300);
    t.setPreProcEnable(true);
    t.setPreProcAttack(5);
    t.setPreProcRelease(30);
    t.setPreProcBoost(12);
    t.setPreProcMode(3);
    t.setFilterEnable(0, true);
    t.setFilterType(0, unsigned(Tamrel::FilterType::HighPass));
    t.setFilterFreq(0, 150);
    t.setFilterQuality(0, 0.8);
    t.setFilterEnable(2, true);
    t.setFilterType(2, unsigned(Tamrel::FilterType::Peak));
    t.setFilterFreq(2, 1800);
    t.setFilterGain(2, 4);
    t.setFilterQuality(2, 1.5);
    t.setFilterEnable(4, true);
    t.setNoiseGateEnable(true);
    t.setNoiseGateRatio(3);
    t.setNoiseGateThreshold(-50);
    t.setNoiseGateAttack(5);
    t.setNoiseGateRelease(40);
    t.setCompEnable(true);
    t.setCompRatio(4);
    t.setCompThreshold(-30);
    t.setCompKnee(6);
    t.setCompAttack(2);
    t.setCompRelease(100);
    t.setCompType(1);
    t.setLimiterEnable(true);
    t.setLimiterAttack(1);
    t.setLimiterRelease(50);
    t.setLimiterHangTime(30);
    t.setLimiterInputBoost(3);
    t.setLimiterMaxAmplitude(-1);
    t.onEqualizerEnable(true);
    t.onEqualizerBandGain(2, 4);
    t.onEqualizerBandGain(7, -3);
    t.onEqualizerGain(-1);
    t.setDcBlockTau(10);
    t.setAgcAttack(1.2);
    t.setAgcRelease(300);
    t.setAgcHangTime(150);
    t.setAgcMaxAmplitude(-2);
    t.setAgcGain(6);
    t.setClipperEnable(true);
    t.setClipperThreshold(-2);
    t.changedDiglOffset(1000);
    t.changedDiguOffset(-700);
    t.setEnableCTCSS(true);
    t.setToneCTCSS(8);
    t.setLevelCTCSS(20);
}

// The same settings on the rebuilt chain, by what each setter is documented to do.
void configure(txref::Transmitter& t, Mode mode, bool lowLatency)
{
    const double rate = txref::kRate;
    t.usbHigh = 2800;
    // LSB is the mirror of USB: the edges change sign and places, so 150 to 2800 Hz becomes -2800
    // to -150 Hz.
    t.lsb.setBandwidth(-2800 / rate, -150 / rate);
    t.usb.setBandwidth(150 / rate, 2800 / rate);
    t.bandwidthAM = 4000;
    t.am.setBandwidth(-4000 / rate, 4000 / rate);
    t.dsb.setBandwidth(-4000 / rate, 4000 / rate);
    // Must follow usbHigh and bandwidthAM above, since the rebuilt chain reads its monitor corner
    // only in setMode.
    t.setMode(mode);
    t.lowLatency = lowLatency;
    t.rotator.enable = true;
    t.rotatorStages = 6;
    // Two calls stand for two setters: first six stages at the construction frequency of 340 Hz,
    // then the same six at 300 Hz.
    t.rotator.setParam(6, t.rotatorFrequency);
    t.rotatorFrequency = 300 / rate;
    t.rotator.setParam(6, t.rotatorFrequency);
    t.processor.enable = true;
    t.processor.setAttack(5);
    t.processor.setRelease(30);
    // The processor takes a linear gain, while the setter gets dB: 12 dB is a factor of about
    // 3.98.
    t.processor.inputGain = std::pow(10.0, 12 / 20.0);
    t.processor.curve = 3;
    t.shaping[0].enable = true;
    // The last value, 3, is the gain left from construction, since no gain was set for this
    // filter. Filter 2 below does get its own, 4.
    t.shaping[0].setParam(Tamrel::FilterType::HighPass, 150 / rate, 0.8, 3);
    t.shaping[2].enable = true;
    t.shaping[2].setParam(Tamrel::FilterType::Peak, 1800 / rate, 1.5, 4);
    // Switched on without new parameters, so it runs as the 5000 Hz low-pass of the constructor.
    t.shaping[4].enable = true;
    t.gate.enable = true;
    t.gate.ratio = 3;
    t.gate.threshold = -50;
    t.gate.setAttack(5);
    t.gate.setRelease(40);
    t.comp.enable = true;
    t.comp.setRatio(4);
    t.comp.setThreshold(-30);
    t.comp.setKneeSize(6);
    t.comp.setAttack(2);
    t.comp.setRelease(100);
    t.comp.knee = 1;
    t.limiter.enable = true;
    t.limiter.setAttack(1);
    t.limiter.setRelease(50);
    t.limiter.setHold(30);
    t.limiter.setInputGain(3);
    // The ceiling goes in twice, in dB and as an amplitude. For -1 dB the amplitude is 0.891 *
    // 0.707, about 0.630.
    t.limiter.setCeiling(-1, std::pow(10.0, -1 / 20.0) * 0.707);
    t.eq.setEnable(true);
    t.eq.setBandGain(2, 4);
    t.eq.setBandGain(7, -3);
    t.eq.setGain(-1);
    // The time constant passes through a float, which matters for values a float cannot hold
    // exactly; 10 survives unchanged and gives exp(-0.00256), about 0.9974.
    t.dcR = std::exp(-1000 / (double(float(10.0)) * rate));
    t.speechAgc.setAttack(1.2);
    t.speechAgc.setDecay(300);
    t.speechAgc.setHang(150);
    // The AGC aims half a dB above the maximum amplitude that was set: -2 becomes -1.5 dB.
    t.speechAgc.setTarget(-2 + 0.5);
    // One gain setting drives both the upper limit while the AGC works and the fixed gain used
    // when it is off.
    t.speechAgc.setMaxGain(6);
    t.speechAgc.setFixedGain(6);
    t.cessb.enable = true;
    // The level in dB counts one and a half times: -2 dB gives 10^(-0.15), about 0.708.
    t.cessb.threshold = std::pow(10.0, 1.5 * -2 / 20);
    // Offsets enter negated and wrapped: +1000 Hz becomes -0.0256 and then 0.9744, while -700 Hz
    // becomes 0.01792.
    t.shifter[1]->frequency = txref::wrap(-1000 / rate);
    t.shifter[2]->frequency = txref::wrap(700 / rate);
    t.nfm.setEnableCTCSS(true);
    t.nfm.setToneCTCSS(8);
    t.nfm.setLevelCTCSS(20);
}

// Speech-like audio with loud syllables, quiet gaps and a DC offset, the same in both parts.
std::vector<COMPLEX> microphone(unsigned n)
{
    auto x = speechLike(n, 71, 0.9);
    for (auto& s : x) {
        // The constant 0.02 gives the DC blocker something to remove. It is added before the copy,
        // so both parts stay equal.
        s.re += 0.02;
        s.im = s.re;
    }
    return x;
}

// Returns an empty string when the blocks agree. Lengths are compared first, which keeps the
// sample loop within both vectors. A NaN counts as a difference even against another NaN, because
// it is unequal to itself.
QString firstDifference(
    const char* what, int block, const std::vector<COMPLEX>& a, const std::vector<COMPLEX>& b)
{
    if (a.size() != b.size())
        return QString("%1, block %2: %3 samples, expected %4")
            .arg(what)
            .arg(block)
            .arg(a.size())
            .arg(b.size());
    // Stops at the first sample that differs, usually the most useful one, since an error spreads
    // through the filter memories. Seventeen digits are enough to tell any two doubles apart in
    // the message.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].re != b[i].re || a[i].im != b[i].im)
            return QString("%1, block %2, sample %3: (%4, %5), expected (%6, %7)")
                .arg(what)
                .arg(block)
                .arg(i)
                .arg(a[i].re, 0, 'g', 17)
                .arg(a[i].im, 0, 'g', 17)
                .arg(b[i].re, 0, 'g', 17)
                .arg(b[i].im, 0, 'g', 17);
    return {};
}
} // namespace

class TestDspTransmitterChain : public QObject
{
    Q_OBJECT
private slots:
    void againstReference_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<TxAudioInput>("source");
        QTest::addColumn<bool>("lowLatency");
        QTest::addColumn<bool>("cwInSsb");
        const std::pair<Mode, const char*> modes[]
            = { { Mode::AM, "AM" }, { Mode::SAM, "SAM" }, { Mode::DSB, "DSB" }, { Mode::LSB, "LSB" },
                  { Mode::USB, "USB" }, { Mode::CW, "CW" }, { Mode::NFM, "NFM" }, { Mode::DIGL, "DIGL" },
                  { Mode::DIGU, "DIGU" }, { Mode::WFM, "WFM" }, { Mode::DRM, "DRM" } };
        const std::pair<TxAudioInput, const char*> sources[] = { { TxAudioInput::RadioMic, "mic" },
            { TxAudioInput::PcMic, "pc mic" }, { TxAudioInput::VoicePlayer, "player" },
            { TxAudioInput::Vac, "cable" }, { TxAudioInput::AudioServer, "host audio" } };
        // 11 modes, 5 sources and 2 monitor settings make 110 rows; the one below adds the CW
        // bypass inside a sideband mode.
        for (const auto& m : modes)
            for (const auto& s : sources)
                for (bool ll : { true, false })
                    QTest::newRow(qPrintable(QString("%1 %2%3").arg(m.second, s.second, ll ? "" : " LL off")))
                        << m.first << s.first << ll << false;
        QTest::newRow("USB mic, CW in SSB") << Mode::USB << TxAudioInput::RadioMic << true << true;
    }
    void againstReference()
    {
        QFETCH(Mode, mode);
        QFETCH(TxAudioInput, source);
        QFETCH(bool, lowLatency);
        QFETCH(bool, cwInSsb);
        orvxTransmitter t;
        txref::Transmitter ref;
        configure(t, mode, lowLatency);
        configure(ref, mode, lowLatency);
        // Set on both sides after the common settings, because neither configure overload touches
        // it.
        t.setTxCwInSsb(cwInSsb);
        ref.cwInSsb = cwInSsb;
        // Created after the setup, so what it counts comes from the blocks and the clear alone.
        QSignalSpy meter(&t, &orvxTransmitter::micMeter);

        const auto audio = microphone(20000);
        std::size_t pos = 0;
        std::vector<COMPLEX> in, refIn, out, refOut, before, monitor;
        double peak = 0;
        for (int b = 0; b < kBlocks; ++b) {
            // Both sides are cleared between the same two blocks; one block apart and every later
            // sample could differ.
            if (b == kClearAt) {
                t.clear();
                ref.clear();
            }
            const unsigned n = kLengths[b % std::size(kLengths)];
            in.assign(audio.begin() + long(pos), audio.begin() + long(pos + n));
            // The position stays below 19488 and the longest block has 480 samples, so a slice
            // cannot run past the 20000 samples of audio.
            pos = (pos + n) % (audio.size() - 512);
            // Copied before the transmitter runs, because process changes its input in place.
            refIn = in;
            out.assign(n, COMPLEX { 0, 0 });
            refOut.assign(n, COMPLEX { 0, 0 });
            t.process(in, out, source);
            ref.process(refIn, refOut, source);
            // Both buffers are read after every block, since each describes the latest block and
            // is replaced by the next one.
            t.readSignalBeforeModulator(before);
            t.readSignalAfterModulator(monitor);
            QString diff = firstDifference("output", b, out, refOut);
            if (diff.isEmpty())
                diff = firstDifference("processed input", b, in, refIn);
            if (diff.isEmpty())
                diff = firstDifference("before-modulator buffer", b, before, ref.before);
            if (diff.isEmpty())
                diff = firstDifference("monitor buffer", b, monitor, ref.monitorBuffer);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
            // One signal per process call in every mode, the bypass and the silent modes included;
            // clear must not send one.
            QCOMPARE(meter.size(), b + 1);
            QCOMPARE(meter.last().at(0).toDouble(), ref.meterReadings.back());
            // Gathers the largest part over the whole run, as single blocks may fall into a quiet
            // gap or the fade after the clear.
            for (const auto& s : out)
                peak = std::max({ peak, std::fabs(s.re), std::fabs(s.im) });
        }
        // The comparison saw a signal, except where the mode has no modulator.
        QCOMPARE(peak > 0.01, mode != Mode::WFM && mode != Mode::DRM);
    }

    // A digital offset moves the cable's signal, after the modulator, by minus the offset: a
    // 1500 Hz tone sent in DIGU with a +1 kHz offset leaves at +500 Hz, in DIGL (lower
    // sideband, -1500 Hz) at -2500 Hz; host audio is not moved.
    void digitalOffsetMovesTheTone_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<TxAudioInput>("source");
        QTest::addColumn<int>("offset");
        QTest::addColumn<double>("expectedHz");
        QTest::newRow("DIGU +1 kHz") << Mode::DIGU << TxAudioInput::Vac << 1000 << 500.0;
        QTest::newRow("DIGL +1 kHz") << Mode::DIGL << TxAudioInput::Vac << 1000 << -2500.0;
        QTest::newRow("DIGU -1 kHz") << Mode::DIGU << TxAudioInput::Vac << -1000 << 2500.0;
        QTest::newRow("DIGL -1 kHz") << Mode::DIGL << TxAudioInput::Vac << -1000 << -500.0;
        // The expected frequency is the plain sideband tone, so this row proves that the offset is
        // left out for host audio.
        QTest::newRow("DIGU +1 kHz, host audio") << Mode::DIGU << TxAudioInput::AudioServer << 1000 << 1500.0;
    }
    void digitalOffsetMovesTheTone()
    {
        QFETCH(Mode, mode);
        QFETCH(TxAudioInput, source);
        QFETCH(int, offset);
        QFETCH(double, expectedHz);
        orvxTransmitter t;
        t.setMode(mode);
        if (mode == Mode::DIGL)
            t.changedDiglOffset(offset);
        else
            t.changedDiguOffset(offset);
        // 16000 samples, of which the last 8192 are measured. The first 7808, about 200 ms, let
        // the filters, AGC and glide settle.
        const unsigned blocks = 80;
        auto tone = zvtest::complexTone(1500 / kRate, int(blocks * 200), 0.3);
        // Equal parts make the input a real tone, with energy at +1500 and -1500 Hz; choosing one
        // of them is left to the modulator.
        for (auto& s : tone)
            s.im = s.re;
        std::vector<COMPLEX> in, out(200), sent;
        for (unsigned b = 0; b < blocks; ++b) {
            in.assign(tone.begin() + b * 200, tone.begin() + (b + 1) * 200);
            t.process(in, out, source);
            sent.insert(sent.end(), out.begin(), out.end());
        }
        const int tail = 8192;
        const COMPLEX* last = sent.data() + sent.size() - tail;
        const double wanted = zvtest::toneLevelDb(last, tail, expectedHz / kRate);
        // The level at the opposite frequency shows whether the other sideband was suppressed. For
        // DIGU with +1 kHz that is -500 Hz.
        const double mirror = zvtest::toneLevelDb(last, tail, -expectedHz / kRate);
        const double sideband = mode == Mode::DIGU ? 1500 : -1500;
        const double unmoved = zvtest::toneLevelDb(last, tail, sideband / kRate);
        qInfo("%+.0f Hz at %.1f dB, %+.0f Hz at %.1f dB, %+.0f Hz at %.1f dB", expectedHz, wanted,
            -expectedHz, mirror, sideband, unmoved);
        QVERIFY2(wanted > -20, qPrintable(QString::number(wanted)));
        QVERIFY2(wanted - mirror > 40, qPrintable(QString("%1 / %2 dB").arg(wanted).arg(mirror)));
        // Without a shift both levels are measured at the same frequency and differ by 0 dB, so
        // the check applies to moved tones alone.
        if (expectedHz != sideband)
            QVERIFY2(wanted - unmoved > 40, qPrintable(QString("%1 / %2 dB").arg(wanted).arg(unmoved)));
    }
};

// Needs no display. The moc include after it is required because the Q_OBJECT class is defined in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestDspTransmitterChain)
#include "test_dsp_transmitter_chain.moc"
