/*
 * Feeds blocks to a transmitter and checks what leaves it: the output, the changed input, the two
 * readable buffers and the meter signal. runBlocks joins these results over many blocks, so a test
 * can compare them with a modulator, filter or formula run beside it. Where the samples do not
 * reveal the path, a probe reads inner state, such as AGC lines, shifter phases and fade gains.
 * Most tests build a new transmitter per row, because that state carries over between blocks.
 */
#include <QtTest>

#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <vector>

#include "TransmitterProbe.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"

using namespace txtest;
using Mode = DeviceFunctionsAbstract::Mode;
// Lets QTest store both enums in the columns of a data table.
Q_DECLARE_METATYPE(DeviceFunctionsAbstract::Mode)
Q_DECLARE_METATYPE(TxAudioInput)

namespace
{
constexpr unsigned kBlock = 200;
// Gain after the sideband modulators: 3 dB, a factor of about 1.413.
const double kSidebandGain = std::pow(10.0, 0.15);

// Four records of one run, of equal length. Index i in each belongs to the same input sample,
// though out lags by the delay of the chain.
struct Run {
    std::vector<COMPLEX> in;
    std::vector<COMPLEX> out;
    std::vector<COMPLEX> before;
    std::vector<COMPLEX> monitor;
};

// Feeds blocks of source through process; returns the concatenated input (as processed),
// outputs and the two buffers after each block.
Run runBlocks(orvxTransmitter& t, const std::vector<COMPLEX>& source, TxAudioInput from, unsigned blocks)
{
    Run r;
    std::vector<COMPLEX> in, out(kBlock), before, monitor;
    for (unsigned b = 0; b < blocks; ++b) {
        // The source repeats when it runs out: with 2000 samples, block 10 starts again at sample
        // 0. Its length must be a non-zero multiple of 200, or a slice would reach past the end.
        const auto first = source.begin() + (b * kBlock) % source.size();
        in.assign(first, first + kBlock);
        // in is stored after this call, so Run::in holds what process made of the block and not
        // the source.
        t.process(in, out, from);
        t.readSignalBeforeModulator(before);
        t.readSignalAfterModulator(monitor);
        r.in.insert(r.in.end(), in.begin(), in.end());
        r.out.insert(r.out.end(), out.begin(), out.end());
        r.before.insert(r.before.end(), before.begin(), before.end());
        r.monitor.insert(r.monitor.end(), monitor.begin(), monitor.end());
    }
    return r;
}

bool lineTouched(const Tamrel::CppDsp::Tq_Agc<double>& agc)
{
    // An AGC writes its samples into a look-ahead line that starts out as zeros, so one non-zero
    // entry proves that a signal went through it.
    return std::any_of(
        agc.line.begin(), agc.line.end(), [](const COMPLEX& s) { return s.re != 0 || s.im != 0; });
}

double meterOf(std::vector<COMPLEX> v)
{
    // A new meter each time, so the result depends on this block alone. v is taken by value
    // because processReal gets a writable pointer.
    orvxPeakMeter m;
    m.processReal(v.data(), static_cast<int>(v.size()));
    return m.dBm();
}

double peakOf(const std::vector<COMPLEX>& v, std::size_t from = 0)
{
    // Takes the larger of both parts over all samples from the given index. An empty range gives
    // 0.
    double p = 0;
    for (std::size_t i = from; i < v.size(); ++i)
        p = std::max({ p, std::fabs(v[i].re), std::fabs(v[i].im) });
    return p;
}

} // namespace

// What one block does: paths, buffers, meter, glide and the two mended overruns.
class TestDspTransmitterProcess : public QObject
{
    Q_OBJECT
private slots:
    void passThrough_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("cwInSsb");
        QTest::newRow("cw") << DeviceFunctionsAbstract::CW << false;
        QTest::newRow("usb with cw in ssb") << DeviceFunctionsAbstract::USB << true;
    }
    void passThrough()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, cwInSsb);
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        t.setMode(mode);
        t.setTxCwInSsb(cwInSsb);
        QCOMPARE(t.txCwInSsb(), cwInSsb);
        // All speech stages are on, so an unchanged block proves that they were skipped and not
        // merely idle.
        everySpeechBlockOn(t);
        QSignalSpy spy(&t, &orvxTransmitter::micMeter);
        const auto source = zvtest::randomBlock(kBlock, 3);
        std::vector<COMPLEX> in = source, out(kBlock), before, monitor;
        t.process(in, out, TxAudioInput::RadioMic);
        t.readSignalBeforeModulator(before);
        t.readSignalAfterModulator(monitor);
        QVERIFY(zvtest::bitIdentical(out, source));
        QVERIFY(zvtest::bitIdentical(in, source));
        QVERIFY(zvtest::bitIdentical(before, source));
        QVERIFY(zvtest::bitIdentical(monitor, source));
        // The glide must not have begun: a single sample through it would have raised the gain to
        // 0.01.
        QCOMPARE(p.rampGain(), 0.0);
        // The output AGC is skipped as well, which also spares the block the delay of its line.
        QVERIFY(!lineTouched(p.outputAgc()));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toDouble(), meterOf(source));
    }

    void noModulatorGivesSilence_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("wfm") << DeviceFunctionsAbstract::WFM;
        QTest::newRow("drm") << DeviceFunctionsAbstract::DRM;
    }
    void noModulatorGivesSilence()
    {
        QFETCH(Mode, mode);
        orvxTransmitter t;
        t.setMode(mode);
        QSignalSpy spy(&t, &orvxTransmitter::micMeter);
        const Run r = runBlocks(t, speechLike(2000, 5), TxAudioInput::RadioMic, 10);
        QCOMPARE(peakOf(r.out), 0.0);
        // The meter's last signal describes the last block, so the comparison needs its 200
        // samples alone.
        const std::vector<COMPLEX> lastBefore(r.before.end() - kBlock, r.before.end());
        QVERIFY(peakOf(lastBefore) > 0.01);
        // The monitor low-pass is off in these modes and lets the samples through, which makes
        // both buffers equal.
        QVERIFY(zvtest::bitIdentical(r.monitor, r.before));
        QCOMPARE(spy.count(), 10);
        QCOMPARE(spy.last()[0].toDouble(), meterOf(lastBefore));
        QVERIFY(spy.last()[0].toDouble() > -40);
    }

    // Which path and AGC a block takes, and what follows the modulator.
    void pathByModeAndSource_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<TxAudioInput>("source");
        // True when the block takes the microphone's speech path, seen by the soft start having
        // moved.
        QTest::addColumn<bool>("speech");
        QTest::addColumn<QString>("agc");
        // Index of the shifter that must run, or -1 for none.
        QTest::addColumn<int>("shifter");
        QTest::addColumn<bool>("outputAgc");
        QTest::newRow("usb radio mic")
            << DeviceFunctionsAbstract::USB << TxAudioInput::RadioMic << true << "speech" << -1 << true;
        QTest::newRow("usb pc mic") << DeviceFunctionsAbstract::USB << TxAudioInput::PcMic << true << "speech"
                                    << -1 << true;
        // A microphone in a digital mode: no speech path, but still the speech AGC.
        QTest::newRow("digu radio mic")
            << DeviceFunctionsAbstract::DIGU << TxAudioInput::RadioMic << false << "speech" << -1 << true;
        QTest::newRow("digu player") << DeviceFunctionsAbstract::DIGU << TxAudioInput::VoicePlayer << false
                                     << "player" << -1 << true;
        QTest::newRow("digl vac") << DeviceFunctionsAbstract::DIGL << TxAudioInput::Vac << false << "line"
                                  << 1 << true;
        QTest::newRow("digu vac") << DeviceFunctionsAbstract::DIGU << TxAudioInput::Vac << false << "line"
                                  << 2 << true;
        QTest::newRow("digl audio server")
            << DeviceFunctionsAbstract::DIGL << TxAudioInput::AudioServer << false << "line" << -1 << true;
        QTest::newRow("usb vac") << DeviceFunctionsAbstract::USB << TxAudioInput::Vac << false << "speech"
                                 << -1 << true;
        // Two exceptions in one row: NFM gives the cable its line AGC, as digital modes do, and
        // skips the output AGC.
        QTest::newRow("nfm vac") << DeviceFunctionsAbstract::NFM << TxAudioInput::Vac << false << "line" << -1
                                 << false;
        QTest::newRow("nfm radio mic")
            << DeviceFunctionsAbstract::NFM << TxAudioInput::RadioMic << true << "speech" << -1 << false;
        QTest::newRow("am radio mic")
            << DeviceFunctionsAbstract::AM << TxAudioInput::RadioMic << true << "speech" << -1 << true;
        QTest::newRow("am audio server")
            << DeviceFunctionsAbstract::AM << TxAudioInput::AudioServer << false << "speech" << -1 << true;
    }
    void pathByModeAndSource()
    {
        QFETCH(Mode, mode);
        QFETCH(TxAudioInput, source);
        QFETCH(bool, speech);
        QFETCH(QString, agc);
        QFETCH(int, shifter);
        QFETCH(bool, outputAgc);
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        t.setMode(mode);
        // Long enough to pass the look-ahead lines and the modulator's delay.
        runBlocks(t, speechLike(2000, 11), source, 16);
        // 1e-7 is the value of a new transmitter. The first sample on the speech path changes it,
        // so a difference tells that the path was taken.
        QCOMPARE(p.softStartGain() != 1e-7, speech);
        // Each AGC is compared in both directions, so a block that also ran through a second one
        // would fail.
        QCOMPARE(lineTouched(p.speechAgc()), agc == "speech");
        QCOMPARE(lineTouched(p.lineAgc()), agc == "line");
        QCOMPARE(lineTouched(p.playerAgc()), agc == "player");
        QCOMPARE(lineTouched(p.outputAgc()), outputAgc);
        // The phase starts at 0 and moves with the first samples. The offsets of a new transmitter
        // are not zero, so a shifter that runs cannot stay at 0.
        QCOMPARE(p.shifter(1).phase != 0.0, shifter == 1);
        QCOMPARE(p.shifter(2).phase != 0.0, shifter == 2);
        for (unsigned i : { 0u, 3u, 4u })
            QCOMPARE(p.shifter(i).phase, 0.0);
    }

    // Host audio leaves its AGC 2.5 dB louder than the same block from the cable.
    void audioServerIsLouder()
    {
        // Two transmitters, so both AGCs start alike and see the same audio. DIGL sends both
        // sources through the line AGC, which leaves the gain behind it as the difference.
        orvxTransmitter vac, server;
        vac.setMode(DeviceFunctionsAbstract::DIGL);
        server.setMode(DeviceFunctionsAbstract::DIGL);
        const auto source = speechLike(1000, 13);
        const Run a = runBlocks(vac, source, TxAudioInput::Vac, 10);
        const Run b = runBlocks(server, source, TxAudioInput::AudioServer, 10);
        QVERIFY(peakOf(a.before) > 0.01);
        double worst = 0;
        // 2.5 dB is a factor of about 1.334. The bound leaves room for rounding in the last
        // digits, as the product is formed here a second time.
        for (std::size_t i = 0; i < a.before.size(); ++i)
            worst = std::max(worst, std::fabs(b.before[i].re - a.before[i].re * std::pow(10.0, 0.125)));
        QVERIFY2(worst < 1e-15, qPrintable(QString::number(worst)));
    }

    // Without low-latency monitoring the input becomes the modulated block's imaginary
    // part, after the +3 dB and before the glide; the meter reads that.
    void sidebandWithoutLowLatency_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("usb") << DeviceFunctionsAbstract::USB << 60.0 << 3000.0;
        QTest::newRow("lsb") << DeviceFunctionsAbstract::LSB << -3000.0 << -60.0;
    }
    void sidebandWithoutLowLatency()
    {
        QFETCH(Mode, mode);
        QFETCH(double, low);
        QFETCH(double, high);
        orvxTransmitter t;
        t.setMode(mode);
        t.setLowLatencyMon(false);
        // Runs beside the transmitter for all ten blocks, since its filter memory has to follow
        // the same history.
        ModulatorSSB reference;
        reference.setBandwidth(low / kRate, high / kRate, 1537);
        QSignalSpy spy(&t, &orvxTransmitter::micMeter);
        const auto source = speechLike(2000, 17);
        std::vector<COMPLEX> in, out(kBlock), before;
        for (unsigned b = 0; b < 10; ++b) {
            in.assign(source.begin() + b * kBlock, source.begin() + (b + 1) * kBlock);
            t.process(in, out, TxAudioInput::RadioMic);
            t.readSignalBeforeModulator(before);
            // The buffer before the modulator is modulated in place, which repeats the
            // transmitter's own step from the same input.
            reference.process(before.data(), kBlock);
            for (unsigned i = 0; i < kBlock; ++i) {
                // The glide is missing on purpose: from the first block on the input must hold the
                // full level, while the output is still fading in.
                const double im = before[i].im * kSidebandGain;
                QCOMPARE(in[i].re, im);
                QCOMPARE(in[i].im, im);
            }
            // in is read after process has replaced it, so the meter must have measured the
            // modulated signal and not the microphone.
            QCOMPARE(spy.last()[0].toDouble(), meterOf(in));
        }
    }

    // A digital block: the final output is the modulated block, +3 dB, glided, then the
    // output AGC's look-ahead line (gain 1 while every peak stays below full scale).
    void digitalOutputChain()
    {
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        t.setMode(DeviceFunctionsAbstract::DIGU);
        // 0.2 keeps the signal low, so the output AGC has no reason to reduce its gain and acts as
        // a plain delay.
        const Run r = runBlocks(t, speechLike(2000, 19, 0.2), TxAudioInput::VoicePlayer, 20);
        ModulatorSSB reference;
        reference.setBandwidth(60 / kRate, 3000 / kRate, 1537);
        std::vector<COMPLEX> expected = r.before;
        // The whole run goes through in one call of 4000 samples, while the transmitter used
        // blocks of 200. They agree because the modulator keeps its memory between calls.
        reference.process(expected.data(), static_cast<unsigned>(expected.size()));
        double g = 0;
        for (auto& s : expected) {
            // Updated before use, so the first sample is scaled by 0.01 and the second by 0.0199.
            g = 0.99 * g + 0.01;
            s.re *= kSidebandGain * g;
            s.im *= kSidebandGain * g;
        }
        // Samples leave the look-ahead line one less than its length later, so monitor sample i
        // belongs to expected sample i - delay.
        const std::size_t delay = p.outputAgc().line.size() - 1;
        // Keeps the test valid: a peak at full scale would make the AGC act and break the plain
        // delay. The next check makes sure that a signal was there at all.
        QVERIFY(peakOf(expected) < 1.0);
        QVERIFY(peakOf(expected, 2500) > 0.01);
        double worst = 0;
        for (std::size_t i = delay; i < r.monitor.size(); ++i) {
            worst = std::max(worst, std::fabs(r.monitor[i].re - expected[i - delay].re));
            worst = std::max(worst, std::fabs(r.monitor[i].im - expected[i - delay].im));
        }
        QVERIFY2(worst < 1e-12, qPrintable(QString::number(worst)));
        QVERIFY(zvtest::bitIdentical(r.monitor, r.out));
    }

    // One row per group of modes: what the monitor buffer holds.
    void monitorBuffer_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<double>("lowPassHz"); // 0: the final output, -1: the modulator's input
        QTest::newRow("lsb") << DeviceFunctionsAbstract::LSB << 0.0;
        QTest::newRow("usb") << DeviceFunctionsAbstract::USB << 0.0;
        QTest::newRow("digl") << DeviceFunctionsAbstract::DIGL << 0.0;
        QTest::newRow("digu") << DeviceFunctionsAbstract::DIGU << 0.0;
        // 3000 Hz is the AM bandwidth of a new transmitter, which SAM and DSB share; NFM has its
        // own 8000 Hz.
        QTest::newRow("am") << DeviceFunctionsAbstract::AM << 3000.0;
        QTest::newRow("sam") << DeviceFunctionsAbstract::SAM << 3000.0;
        QTest::newRow("dsb") << DeviceFunctionsAbstract::DSB << 3000.0;
        QTest::newRow("nfm") << DeviceFunctionsAbstract::NFM << 8000.0;
        QTest::newRow("wfm") << DeviceFunctionsAbstract::WFM << -1.0;
        QTest::newRow("drm") << DeviceFunctionsAbstract::DRM << -1.0;
    }
    void monitorBuffer()
    {
        QFETCH(Mode, mode);
        QFETCH(double, lowPassHz);
        orvxTransmitter t;
        t.setMode(mode);
        const Run r = runBlocks(t, speechLike(1600, 23), TxAudioInput::RadioMic, 8);
        // Skips the first 800 samples, where the soft start still holds the speech down.
        QVERIFY(peakOf(r.before, 800) > 0.01);
        if (lowPassHz == 0.0) {
            QVERIFY(zvtest::bitIdentical(r.monitor, r.out));
        } else if (lowPassHz < 0) {
            QVERIFY(zvtest::bitIdentical(r.monitor, r.before));
        } else {
            // Built with the same design as the transmitter's monitor filter and started empty. It
            // runs over the same blocks of 200, with its memory kept between calls, so the result
            // can be compared bit for bit.
            orvxIirFilter lp;
            lp.init(orvxIirFilter::Filter::Chebyshev, orvxIirFilter::Type::LowPass, lowPassHz, kRate, 8, 1.0);
            std::vector<COMPLEX> expected = r.before;
            for (std::size_t i = 0; i < expected.size(); i += kBlock)
                lp.process(expected.data() + i, kBlock);
            QVERIFY(zvtest::bitIdentical(r.monitor, expected));
        }
    }

    void micMeterOncePerCall()
    {
        orvxTransmitter t;
        t.setMode(DeviceFunctionsAbstract::USB);
        QThread* emitter = nullptr;
        int calls = 0;
        // With a direct connection the lambda runs in the thread that emits. A queued one would
        // record the receiver's thread and prove nothing about the emitter.
        connect(
            &t, &orvxTransmitter::micMeter, this,
            [&](double) {
                emitter = QThread::currentThread();
                ++calls;
            },
            Qt::DirectConnection);
        QSignalSpy spy(&t, &orvxTransmitter::micMeter);
        std::vector<COMPLEX> in = speechLike(kBlock, 29), out(kBlock);
        t.process(in, out, TxAudioInput::RadioMic);
        // The second call takes the CW bypass, which has to send its reading too.
        t.setMode(DeviceFunctionsAbstract::CW);
        in = speechLike(kBlock, 29);
        t.process(in, out, TxAudioInput::RadioMic);
        // Only the real part counts: 0.5 gives -6.02 dB, and the -0.25 is ignored.
        std::vector<COMPLEX> loud(kBlock, COMPLEX { 0.5, -0.25 });
        t.processMicMeter(loud);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy[2][0].toDouble(), 20 * std::log10(0.5));
        QCOMPARE(calls, 3);
        QCOMPARE(emitter, QThread::currentThread());

        // An empty block: empty buffers, the last level again.
        t.setMode(DeviceFunctionsAbstract::USB);
        // Filled beforehand, so finding them empty afterwards proves that they were resized and
        // not left alone.
        std::vector<COMPLEX> empty, before(5), monitor(5);
        out.assign(7, COMPLEX { 1, 1 });
        t.process(empty, out, TxAudioInput::RadioMic);
        t.readSignalBeforeModulator(before);
        t.readSignalAfterModulator(monitor);
        QVERIFY(out.empty() && before.empty() && monitor.empty());
        QCOMPARE(spy.count(), 4);
        // Without samples there is no new peak, so the -6.02 dB of the loud block is sent once
        // more.
        QCOMPARE(spy[3][0].toDouble(), spy[2][0].toDouble());
        t.processMicMeter(empty);
        QCOMPARE(spy.count(), 5);
        QCOMPARE(spy[4][0].toDouble(), spy[2][0].toDouble());
    }

    // clear restarts the glide, the soft start and the memories, and nothing else. In AM on
    // silence the output is the carrier times the glide, seen through the output AGC's line.
    void clearRestartsFromSilence()
    {
        orvxTransmitter t;
        orvxTransmitterProbe p { t };
        t.setMode(DeviceFunctionsAbstract::AM);
        everySpeechBlockOn(t);
        // A value of its own, so the check after clear can tell a kept setting from a restored
        // default.
        t.setAgcHangTime(250);
        runBlocks(t, speechLike(2000, 31), TxAudioInput::RadioMic, 20);
        // After 4000 samples the glide is practically at 1, so the 0 expected after clear is a
        // real change.
        QVERIFY(p.rampGain() > 0.99);
        // Gains are recorded first because clear must keep them: it empties the lines but does not
        // forget the level reached.
        const double speechGain = p.speechAgc().gain;
        const double limiterGain = p.limiter().gain;
        const double gateGain = p.gate().gain;
        const double compressorGain = p.compressor().gain;
        const double processorGain = p.processor().gain;

        t.clear();
        QCOMPARE(p.rampGain(), 0.0);
        // Not the 1e-7 of a new transmitter: a cleared soft start begins ten times higher.
        QCOMPARE(p.softStartGain(), 1e-6);
        QCOMPARE(p.dcBlockMemory().re, 0.0);
        for (auto* agc : { &p.lineAgc(), &p.speechAgc(), &p.outputAgc(), &p.playerAgc() }) {
            QVERIFY(!lineTouched(*agc));
            // The write position goes back to the start along with the emptied line.
            QCOMPARE(agc->writePosition, 0u);
        }
        QCOMPARE(p.speechAgc().gain, speechGain);
        QCOMPARE(p.limiter().gain, limiterGain);
        QCOMPARE(p.gate().gain, gateGain);
        QCOMPARE(p.compressor().gain, compressorGain);
        QCOMPARE(p.processor().gain, processorGain);
        QCOMPARE(p.speechAgc().hang, 250u);
        QCOMPARE(t.mode(), DeviceFunctionsAbstract::AM);

        // The loud speech pulled the output AGC down; from 1 it holds on the 0.5 carrier.
        p.outputAgc().gain = 1.0;
        // The hang counter is reset together with the gain, so no hold from the loud speech
        // affects the carrier that follows.
        p.outputAgc().hangCounter = 0;

        // Silence leaves the bare AM carrier of 0.5 in both parts, so the shape of the output is
        // the glide alone.
        const Run r = runBlocks(t, std::vector<COMPLEX>(kBlock, COMPLEX { 0, 0 }), TxAudioInput::RadioMic, 3);
        const std::size_t delay = p.outputAgc().line.size() - 1;
        for (std::size_t i = 0; i < delay; ++i)
            QCOMPARE(r.out[i].re, 0.0);
        for (std::size_t k = 0; k + delay < r.out.size(); ++k) {
            // Closed form of the glide: after k + 1 updates from 0 the gain is 1 - 0.99^(k + 1).
            // The first delayed sample is 0.005, the second 0.00995.
            const double expected = 0.5 * (1.0 - std::pow(0.99, static_cast<double>(k + 1)));
            QVERIFY2(std::fabs(r.out[delay + k].re - expected) < 1e-12, qPrintable(QString::number(k)));
            QVERIFY(std::fabs(r.out[delay + k].im - expected) < 1e-12);
        }
    }

    // Every speech block on: a 1 kHz microphone tone leaves as +1 kHz with its image far
    // down, and once settled no peak passes full scale.
    void usbSpeechChainTone()
    {
        orvxTransmitter t;
        t.setMode(DeviceFunctionsAbstract::USB);
        everySpeechBlockOn(t);
        // 200 blocks, just over one second. The source is as long as the run, so the tone is not
        // cut by a repeat.
        const int n = 200 * 200;
        auto tone = zvtest::complexTone(1000 / kRate, n, 0.5);
        for (auto& s : tone)
            s.im = s.re;
        const Run r = runBlocks(t, tone, TxAudioInput::RadioMic, n / kBlock);
        const int tail = 8192;
        const COMPLEX* last = r.out.data() + r.out.size() - tail;
        const double wanted = zvtest::toneLevelDb(last, tail, 1000 / kRate);
        // The input is real and holds +1 and -1 kHz equally strong, so this level tells how well
        // the lower sideband is removed.
        const double image = zvtest::toneLevelDb(last, tail, -1000 / kRate);
        // Only the second half is judged, as the AGC and limiter need time to settle on a tone
        // that starts at once.
        const double settledPeak = peakOf(r.out, r.out.size() / 2);
        qInfo("+1 kHz at %.1f dB, -1 kHz at %.1f dB, settled peak %.3f", wanted, image, settledPeak);
        QVERIFY2(wanted > -12, qPrintable(QString::number(wanted)));
        QVERIFY2(wanted - image >= 50, qPrintable(QString("%1 / %2").arg(wanted).arg(image)));
        QVERIFY(settledPeak <= 1.0);
    }

    // An out vector of another length than in is brought to it first; the result is that
    // of a correctly sized one.
    void outLengthFollowsIn_data()
    {
        QTest::addColumn<int>("outLength");
        QTest::newRow("longer") << 400;
        QTest::newRow("shorter") << 50;
        QTest::newRow("empty") << 0;
    }
    void outLengthFollowsIn()
    {
        QFETCH(int, outLength);
        // USB and AM cover the modulated paths, CW the early return, where out has to be resized
        // as well.
        for (Mode mode :
            { DeviceFunctionsAbstract::USB, DeviceFunctionsAbstract::AM, DeviceFunctionsAbstract::CW }) {
            orvxTransmitter a, b;
            a.setMode(mode);
            b.setMode(mode);
            const auto source = speechLike(kBlock, 37);
            // The value 9 marks old content; if any of it survived in outA, the comparison with
            // outB would find it.
            std::vector<COMPLEX> inA = source, inB = source, outA(outLength, COMPLEX { 9, 9 }), outB(kBlock),
                                 mon;
            a.process(inA, outA, TxAudioInput::RadioMic);
            b.process(inB, outB, TxAudioInput::RadioMic);
            QCOMPARE(outA.size(), std::size_t(kBlock));
            QVERIFY(zvtest::bitIdentical(outA, outB));
            a.readSignalAfterModulator(mon);
            QCOMPARE(mon.size(), std::size_t(kBlock));
        }
    }

    // With the speech AGC off its fixed gain (from setAgcGain) sets the level, with or
    // without the clipper behind it.
    void speechAgcOffAppliesFixedGain_data()
    {
        QTest::addColumn<double>("gainDb");
        QTest::newRow("-20 dB") << -20.0;
        QTest::newRow("-6 dB") << -6.0;
        QTest::newRow("+10 dB") << 10.0;
    }
    void speechAgcOffAppliesFixedGain()
    {
        QFETCH(double, gainDb);
        orvxTransmitter t;
        t.setMode(DeviceFunctionsAbstract::USB);
        // With the clipper off the buffer before the modulator holds the output of the speech AGC,
        // so its level shows the gain directly.
        t.setClipperEnable(false);
        t.setAgcEnable2(false);
        t.setAgcGain(gainDb);
        auto tone = zvtest::complexTone(1000 / kRate, 100 * kBlock, 0.05);
        for (auto& s : tone)
            s.im = s.re;
        const Run r = runBlocks(t, tone, TxAudioInput::RadioMic, 100);
        const int tail = 4000;
        // An amplitude of 0.05 is -26.02 dB, so the three rows expect -46.02, -32.02 and -16.02
        // dB. The last 4000 of 20000 samples are used, long after the soft start.
        const double level
            = zvtest::realToneLevelDb(r.before.data() + r.before.size() - tail, tail, 1000 / kRate);
        QVERIFY2(
            std::fabs(level - (20 * std::log10(0.05) + gainDb)) < 0.1, qPrintable(QString::number(level)));
    }

    // The hub sends 200 samples, but any length runs through every mode: the buffers follow
    // it and no block reads or writes past its end (the sanitizers watch).
    void otherBlockLengths()
    {
        for (Mode mode :
            { DeviceFunctionsAbstract::USB, DeviceFunctionsAbstract::AM, DeviceFunctionsAbstract::NFM,
                DeviceFunctionsAbstract::DIGL, DeviceFunctionsAbstract::WFM }) {
            orvxTransmitter t;
            t.setMode(mode);
            everySpeechBlockOn(t);
            t.setEnableCTCSS(true);
            // One transmitter takes all lengths in turn, so its buffers must grow up to 10000
            // samples and then shrink back to 200 without keeping the old size.
            for (int n : { 1, 199, 4097, 10000, 200 }) {
                // The microphone takes the speech path and the cable the single AGC, so both
                // branches meet each length.
                for (TxAudioInput source : { TxAudioInput::RadioMic, TxAudioInput::Vac }) {
                    std::vector<COMPLEX> in = speechLike(static_cast<unsigned>(n), static_cast<unsigned>(n)),
                                         out(200), before, monitor;
                    t.process(in, out, source);
                    t.readSignalBeforeModulator(before);
                    t.readSignalAfterModulator(monitor);
                    QCOMPARE(int(out.size()), n);
                    QCOMPARE(int(before.size()), n);
                    QCOMPARE(int(monitor.size()), n);
                    // Sizes alone would not reveal a read of foreign memory or a division gone
                    // wrong; a NaN or infinity in the output does.
                    QVERIFY(std::all_of(out.begin(), out.end(),
                        [](const COMPLEX& c) { return std::isfinite(c.re) && std::isfinite(c.im); }));
                }
            }
        }
    }

    // Nothing fills the spare monitor buffer: it yields zeros, never what lies past it.
    void spareMonitorGivesZeros()
    {
        orvxTransmitter t;
        runBlocks(t, speechLike(kBlock, 41), TxAudioInput::RadioMic, 1);
        // Prefilled with 7, so zeros afterwards must have been written. 5000 is far beyond the
        // block of 200 that was processed.
        std::vector<COMPLEX> out(5000, COMPLEX { 7, 7 });
        t.getBufferMon(out.data(), 5000);
        QCOMPARE(peakOf(out), 0.0);
        zvtest::MessageCapture capture;
        // A null pointer with no samples is a valid request and must stay silent. It is checked
        // first, while the capture is still empty.
        t.getBufferMon(nullptr, 0);
        QVERIFY(capture.warnings().isEmpty());
        t.getBufferMon(nullptr, 16);
        // The warning names the function. Compilers spell its parameter either by the alias
        // COMPLEX or by the template behind it, so both forms are accepted.
        QVERIFY(capture.containsIgnoringBlanks("voidorvxTransmitter::getBufferMon(COMPLEX*,unsignedint)")
            || capture.containsIgnoringBlanks(
                "voidorvxTransmitter::getBufferMon(Tamrel::complex<double>*,unsignedint)"));
    }
};

QTEST_GUILESS_MAIN(TestDspTransmitterProcess)
#include "test_dsp_transmitter_process.moc"
