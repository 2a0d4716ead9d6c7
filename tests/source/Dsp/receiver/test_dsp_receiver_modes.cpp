// What a listener hears in each mode: a station in the seeded scene (noise and a strong
// carrier 15 kHz away) run through the whole receiver, the tone measured by SINAD.
#include <QtTest>
#include <cmath>

#include "Dsp/receiver/SurrounfCW.h"
#include "Dsp/receiver/orvxRxMeter.h"
#include "Dsp/receiver/orvxSql.h"
#include "ReceiverScene.h"
#include "host/fake/FakeSensors.h"

using namespace rxtest;
using A = ReceiverTestAccess;
using Mode = DeviceFunctionsAbstract::Mode;
using zvtest::SceneSignal;

// Synthesises radio scenes, sends them through freshly built receivers and judges the audio by
// tone levels, SINAD, left/right equality or bit identity. A typical slot sets the rate and
// filter, applies settings, selects the mode with setModeNow, then lets runScene feed the signal.
// Measurements look at the end of the audio, so the start-up of filters and gain control stays out
// of the result. No receiver is shared between slots or table rows, so they don't depend on one
// another's order. The metatype declarations let Mode and SceneSignal travel through the test
// tables as column values.
Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(zvtest::SceneSignal)

namespace
{
// Mono demands exactly equal left and right samples; IQ demands a tone that turns in the positive
// direction only, with left and right as its two components. The tables carry it as an int, so it
// needs no metatype of its own.
enum class Heard { Mono, IQ };

// 1.2 s is about 46875 audio samples. The last 15625 are measured, which leaves some 0.8 s for the
// chain to settle.
constexpr double kSeconds = 1.2;
// The expected tones complete whole cycles in this window, for example 1000 Hz × 0.4 s = 400 and
// 6200 Hz × 0.4 s = 2480.
constexpr int kMeasure = 15625; // the last 0.4 s

// Compares the complex tone at +hz with its mirror at -hz. Equal audio on both sides has the same
// level at both frequencies and gives 0 dB, so a large positive result proves a true I/Q pair with
// the right sense of rotation. The level function takes cycles per sample, hence the division by
// the audio rate.
double positiveOverNegativeDb(const Cplx* x, int n, double hz)
{
    return zvtest::toneLevelDb(x, n, hz / kAudioRate) - zvtest::toneLevelDb(x, n, -hz / kAudioRate);
}
} // namespace

// Qt Test calls a slot named x_data before slot x and then runs x once per row. QFETCH looks
// columns up by name and type, so a column, its rows and its fetch must change together.
class TestReceiverModes : public QObject
{
    Q_OBJECT

private slots:
    // Rows give the filter edges relative to the station and the frequency at which the listener
    // must hear the tone. That frequency includes any shift the mode adds, so it often differs
    // from the tone's distance to the station.
    void chainByMode_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<SceneSignal>("station");
        QTest::addColumn<double>("heardHz");
        QTest::addColumn<int>("heard");
        QTest::addColumn<double>("minSinad");
        QTest::addColumn<int>("setting"); // 0 none, 1 pitch 600, 2 DIGU 1500 with BIN, 3 DIGL 2000

        const double s = kStationOffset;
        const SceneSignal usb = SceneSignal::tone(s + 1000, -20);
        const SceneSignal lsb = SceneSignal::tone(s - 1000, -20);
        const SceneSignal am = SceneSignal::am(s, -20, 1000, 0.5);
        // The carrier sits 5 Hz off the tuned station, yet the expected tone stays at 1000 Hz
        // because that is the modulation, which doesn't move with the carrier.
        const SceneSignal sam = SceneSignal::am(s + 5, -20, 1000, 0.5);
        // A bare carrier right on the station would land at 0 Hz. It becomes audible through the
        // pitch alone: 700 Hz without a setting, 600 Hz with setting 1.
        const SceneSignal cw = SceneSignal::tone(s, -20);
        const SceneSignal nfm = SceneSignal::nfm(s, -20, 1000, 3000);
        const int mono = int(Heard::Mono);
        const int iq = int(Heard::IQ);
        // The lower rate equals the audio rate; the higher one is eight times that, so these rows
        // also cover the reduction to the audio rate.
        for (double rate : { 39062.5, 312500.0 }) {
            const QByteArray r = rate < 40000 ? " 39k" : " 312k";
            QTest::newRow("USB" + r) << Mode::USB << rate << 100.0 << 2900.0 << usb << 1000.0 << mono << 30.0
                                     << 0;
            QTest::newRow("LSB" + r) << Mode::LSB << rate << -2900.0 << -100.0 << lsb << 1000.0 << mono
                                     << 30.0 << 0;
            QTest::newRow("AM" + r) << Mode::AM << rate << -5000.0 << 5000.0 << am << 1000.0 << mono << 30.0
                                    << 0;
            QTest::newRow("SAM" + r) << Mode::SAM << rate << -5000.0 << 5000.0 << sam << 1000.0 << mono
                                     << 30.0 << 0;
            QTest::newRow("CW" + r) << Mode::CW << rate << -500.0 << 500.0 << cw << 700.0 << mono << 30.0
                                    << 0;
            QTest::newRow("CW 600" + r)
                << Mode::CW << rate << -500.0 << 500.0 << cw << 600.0 << mono << 30.0 << 1;
            QTest::newRow("NFM" + r) << Mode::NFM << rate << -5000.0 << 5000.0 << nfm << 1000.0 << mono
                                     << 20.0 << 0;
            // The tone 1000 Hz above the station plus the offset of 1500 Hz is heard at 2500 Hz.
            QTest::newRow("DIGU" + r)
                << Mode::DIGU << rate << -5000.0 << 5000.0 << usb << 2500.0 << iq << 30.0 << 2;
            // The tone lies at -1000 Hz, and the offset of 2000 Hz moves it to +1000 Hz. A shift
            // in the wrong direction would give -3000 Hz and fail.
            QTest::newRow("DIGL" + r)
                << Mode::DIGL << rate << -5000.0 << 5000.0 << lsb << 1000.0 << iq << 30.0 << 3;
            // Heard at 6200 Hz, so the mode itself adds 5200 Hz to the 1000 Hz tone. The result
            // lies beyond the 5000 Hz filter edge, so the shift has to follow the filter.
            QTest::newRow("DRM" + r) << Mode::DRM << rate << -5000.0 << 5000.0 << usb << 6200.0 << iq << 30.0
                                     << 0;
        }
        // Twice and four times the audio rate, covered by USB alone.
        for (double rate : { 78125.0, 156250.0 })
            QTest::newRow(QByteArray("USB ") + QByteArray::number(rate))
                << Mode::USB << rate << 100.0 << 2900.0 << usb << 1000.0 << mono << 30.0 << 0;
    }
    void chainByMode()
    {
        QFETCH(Mode, mode);
        QFETCH(double, rate);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(SceneSignal, station);
        QFETCH(double, heardHz);
        QFETCH(int, heard);
        QFETCH(double, minSinad);
        QFETCH(int, setting);

        R r(0);
        setUpReceiver(r, rate, low, high);
        if (setting == 1)
            r.setCwPitch(600);
        if (setting == 2) {
            r.setDiguOffset(1500);
            r.setEnableBIN(true); // I and Q stay left and right whatever BIN is
        }
        if (setting == 3)
            r.setDiglOffset(2000);
        setModeNow(r, mode);
        auto scene = makeScene(rate, station, 19);
        const auto audio = runScene(r, scene, kSeconds);
        // Must come before the tail pointer is formed: with less audio than kMeasure it would
        // point ahead of the buffer.
        QVERIFY(int(audio.size()) > kMeasure);
        const Cplx* tail = audio.data() + audio.size() - kMeasure;

        const double sinad = zvtest::toneSinadDb(tail, kMeasure, heardHz, kAudioRate);
        qInfo().noquote() << QTest::currentDataTag() << "SINAD" << QString::number(sinad, 'f', 1) << "dB";
        QVERIFY2(sinad >= minSinad, qPrintable(QString("SINAD %1 dB").arg(sinad)));
        if (heard == int(Heard::Mono)) {
            // Exact equality is intended, as mono means the same value on both sides and not
            // merely a close one. Collecting the result first gives one verdict instead of 15625
            // separate checks.
            bool same = true;
            for (int k = 0; k < kMeasure; ++k)
                same = same && tail[k].re == tail[k].im;
            QVERIFY2(same, "both sides carry the same audio");
        } else {
            const double sideband = positiveOverNegativeDb(tail, kMeasure, heardHz);
            QVERIFY2(sideband > 30,
                qPrintable(QString("I/Q of +%1 Hz: %2 dB over -%1").arg(heardHz).arg(sideband)));
            // The first SINAD looked at one side; in I/Q the other side carries its own signal and
            // must meet the same limit. Mono needs no second measurement because its sides are
            // equal.
            QVERIFY(zvtest::toneSinadDb(tail, kMeasure, heardHz, kAudioRate, true) >= minSinad);
        }
    }

    void usbRejectsTheOtherSideband_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("39k") << 39062.5;
        QTest::newRow("312k") << 312500.0;
    }
    // Side 0 puts the tone in the wanted sideband, side 1 mirrors it to the other. Both would be
    // heard at 1000 Hz, so the level difference is the rejection: -20 dB against -85 dB would
    // count as 65 dB and pass.
    void usbRejectsTheOtherSideband()
    {
        QFETCH(double, rate);
        double level[2];
        for (int side = 0; side < 2; ++side) {
            R r(0);
            setUpReceiver(r, rate, 100, 2900);
            r.setAgcGain(0, 0);
            // A running AGC would raise the weak image towards the level of the wanted tone and
            // hide the rejection.
            r.setAgcParam(1.2, 100, 100, false); // fixed 0 dB, so the levels compare
            setModeNow(r, Mode::USB);
            zvtest::RxScene scene(rate, 5);
            scene.add(SceneSignal::tone(kStationOffset + (side == 0 ? 1000 : -1000), -20));
            const auto audio = runScene(r, scene, 0.6);
            level[side]
                = zvtest::realToneLevelDb(audio.data() + audio.size() - 8000, 8000, 1000 / kAudioRate);
        }
        qInfo().noquote() << "USB image rejection" << QString::number(level[0] - level[1], 'f', 1) << "dB";
        QVERIFY2(level[0] - level[1] >= 60, qPrintable(QString("%1 / %2 dB").arg(level[0]).arg(level[1])));
    }

    // The quality floor through the whole channel: 4 s of the scene, SINAD over the last 2 s.
    void quality_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<SceneSignal>("station");
        const SceneSignal am = SceneSignal::am(kStationOffset, -20, 1000, 0.5);
        const SceneSignal usb = SceneSignal::tone(kStationOffset + 1000, -20);
        QTest::newRow("AM 39k") << Mode::AM << 39062.5 << -5000.0 << 5000.0 << am;
        QTest::newRow("AM 312k") << Mode::AM << 312500.0 << -5000.0 << 5000.0 << am;
        QTest::newRow("USB 39k") << Mode::USB << 39062.5 << 100.0 << 2900.0 << usb;
        QTest::newRow("USB 312k") << Mode::USB << 312500.0 << 100.0 << 2900.0 << usb;
    }
    void quality()
    {
        QFETCH(Mode, mode);
        QFETCH(double, rate);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(SceneSignal, station);
        R r(0);
        setUpReceiver(r, rate, low, high);
        setModeNow(r, mode);
        auto scene = makeScene(rate, station, 2026);
        const auto audio = runScene(r, scene, 4.0);
        // 2 s are 78125 samples, half of what the 4 s run delivers.
        const int n = static_cast<int>(2.0 * kAudioRate);
        QVERIFY(int(audio.size()) >= n);
        const double sinad = zvtest::toneSinadDb(audio.data() + audio.size() - n, n, 1000, kAudioRate);
        qInfo().noquote() << QTest::currentDataTag() << "SINAD" << QString::number(sinad, 'f', 2) << "dB";
        QVERIFY2(sinad >= 40, qPrintable(QString("SINAD %1 dB").arg(sinad)));
    }

    void wideFm()
    {
        const double rate = 312500;
        R r(0);
        setUpReceiver(r, rate, -100000, 100000);
        setModeNow(r, Mode::WFM);
        fakehost::FakeSensors sensors;
        r.setSensors(&sensors);
        // The interferer sits outside the ±100 kHz filter: inside it would capture the FM detector.
        auto scene = makeScene(rate, SceneSignal::wfm(kStationOffset, -20, 1000, 1, 1, 0), 7, -120000);

        // Eight passes of 200 samples with no output buffer leave the audio in the receiver's
        // store. At 312500 Hz eight input samples make one audio sample, so 1600 / 8 = 200 must be
        // waiting.
        auto first = scene.generate(1600);
        for (int i = 0; i < 1600; i += kPacket)
            r.processInline(first.data() + i, nullptr, kPacket);
        QCOMPARE(A::outputStored(r), 200u);

        const auto audio = runScene(r, scene, 1.0);
        const double sinad
            = zvtest::toneSinadDb(audio.data() + audio.size() - kMeasure, kMeasure, 1000, kAudioRate);
        qInfo().noquote() << "WFM mono SINAD" << QString::number(sinad, 'f', 1) << "dB";
        QVERIFY2(sinad >= 20, qPrintable(QString("SINAD %1 dB").arg(sinad)));
        // The first argument of the report is the receiver number, the second the stereo
        // indication. This station has no pilot, so the last report must say false.
        QVERIFY(!sensors.calls().last("setWfmStereo").args.at(1).toBool());

        // Stereo with a pilot: the indication reaches the sensors once the pilot locks.
        R st(1);
        setUpReceiver(st, rate, -100000, 100000);
        setModeNow(st, Mode::WFM);
        st.setWfmStereo(true);
        st.setSensors(&sensors);
        auto stereo = makeScene(rate, SceneSignal::wfm(kStationOffset, -20, 1000, 1, 0, 0.1), 8, -120000);
        // Drops the first receiver's reports, so that last() below can find only those made from
        // here on.
        sensors.calls().clear();
        const auto early = runScene(st, stereo, 0.1);
        QVERIFY(!sensors.calls().last("setWfmStereo").args.at(1).toBool());
        // Continues the same scene and receiver, so the pilot lock goes on from where the first
        // 0.1 s left it.
        const auto locked = runScene(st, stereo, 0.9);
        const auto last = sensors.calls().last("setWfmStereo");
        QCOMPARE(last.args.at(0).toUInt(), 1u);
        QVERIFY2(last.args.at(1).toBool(), "pilot locked");
        const Cplx* tail = locked.data() + locked.size() - kMeasure;
        const double left = zvtest::realToneLevelDb(tail, kMeasure, 1000 / kAudioRate);
        const double right = zvtest::realToneLevelDb(tail, kMeasure, 1000 / kAudioRate, true);
        // The station modulates the left side only, so the tone left over on the right is
        // crosstalk.
        QVERIFY2(left - right > 20, qPrintable(QString("left %1 right %2 dB").arg(left).arg(right)));

        // Switched off, the indication goes with the stereo, though the pilot stays locked.
        st.setWfmStereo(false);
        // Cleared after the switch-off: the reports from the stereo run say true and would fail
        // the loop below.
        sensors.calls().clear();
        const auto mono = runScene(st, stereo, 0.1);
        const auto reports = sensors.calls().calls("setWfmStereo");
        // Without this an empty list would pass the loop with nothing checked.
        QVERIFY(!reports.isEmpty());
        for (const auto& report : reports)
            QVERIFY2(!report.args.at(1).toBool(), "stereo indicated after it was switched off");
        // Only the last 1000 of about 3900 samples must be equal; the audio around the change
        // isn't judged.
        for (std::size_t k = mono.size() - 1000; k < mono.size(); ++k)
            QCOMPARE(mono[k].im, mono[k].re);
    }

    void wideFmLeavesChannelBAndAgcAlone()
    {
        R r(0);
        setUpReceiver(r, 312500, -100000, 100000);
        r.setDownConvert(1, -30000);
        setModeNow(r, Mode::WFM);
        auto scene = makeScene(312500, SceneSignal::wfm(kStationOffset, -20), 3, -120000);
        std::vector<Cplx> audio = runScene(r, scene, 0.2);
        // Channel B has its own tuning, so it would have a signal to work on if it were run. An
        // all-zero work block and a meter at -140 show that it wasn't.
        auto& b = A::channel(r, 1);
        for (int k = 0; k < 200; ++k)
            QCOMPARE(b.work[k].re + b.work[k].im, 0.0);
        double levelB = 0;
        b.meter->getDbm(&levelB);
        QCOMPARE(levelB, -140.0);
        // A gain of exactly 1 and a hang counter of 0 mean the AGC hasn't touched either channel;
        // once run, it moves the gain away from 1.
        for (int ch = 0; ch < 2; ++ch) {
            QCOMPARE(A::channel(r, ch).agc.gain, 1.0);
            QCOMPARE(A::channel(r, ch).agc.hangCounter, 0u);
        }
    }

    // Equaliser and notch are skipped in CW only; the binaural CW filter runs in CW only.
    void cwSkipsEqualiserAndNotch_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("affected");
        QTest::newRow("CW") << Mode::CW << false;
        QTest::newRow("USB") << Mode::USB << true;
    }
    // Runs the same seeded scene without and with the blocks enabled, so a differing bit can come
    // only from them. The USB row is the counter-check: it must differ, which proves that the
    // settings have an effect and that equality in CW means something.
    void cwSkipsEqualiserAndNotch()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, affected);
        std::vector<Cplx> out[2];
        for (int variant = 0; variant < 2; ++variant) {
            R r(0);
            setUpReceiver(r, 39062.5, 100, 2900);
            setModeNow(r, mode);
            if (variant == 1) {
                r.setEqualizerEnable(true);
                // The parentheses matter: this makes 18 gains of -12, while braces would make a
                // list of the two values 18 and -12.
                r.setEqualizerGains(std::vector<int>(18, -12));
                r.setEnableAnf(true);
                r.setAnfRate(0.01);
            }
            auto scene = makeScene(39062.5, SceneSignal::tone(kStationOffset + 1000, -20), 4);
            out[variant] = runScene(r, scene, 0.3);
        }
        QCOMPARE(zvtest::bitIdentical(out[0], out[1]), !affected);
    }

    void cwBinauralFilter_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("split");
        QTest::newRow("CW") << Mode::CW << true;
        QTest::newRow("USB") << Mode::USB << false;
    }
    // The filter is enabled in both rows, and the largest left/right difference at the end tells
    // whether it ran. USB has to stay below the 0.01 limit despite the setting.
    void cwBinauralFilter()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, split);
        R r(0);
        setUpReceiver(r, 39062.5, -1000, 1000);
        r.setEnableDse(true);
        setModeNow(r, mode);
        // 300 Hz below the station: below the 700 Hz pitch once the CW shift is applied.
        auto scene = makeScene(39062.5, SceneSignal::tone(kStationOffset + 300, -20), 4);
        const auto audio = runScene(r, scene, 0.5);
        const Cplx* tail = audio.data() + audio.size() - 8000;
        double diff = 0;
        for (int k = 0; k < 8000; ++k)
            diff = std::max(diff, std::fabs(tail[k].re - tail[k].im));
        QCOMPARE(diff > 0.01, split);
    }

    // The binaural CW filter works on what the noise reduction left: the receiver's output
    // with both on equals the filter run by hand on its output with the filter off.
    void cwBinauralFilterAfterNoiseReduction()
    {
        std::vector<Cplx> out[2];
        for (int dse = 0; dse < 2; ++dse) {
            R r(0);
            setUpReceiver(r, 39062.5, -1000, 1000);
            r.setAgcGain(0, 0);
            // With the gain fixed, the two runs can't differ through the AGC reacting to the
            // filter.
            r.setAgcParam(1.2, 100, 100, false);
            r.setEnableBIN(true); // keeps left and right apart in CW when the filter is off
            r.setEnableNr(true);
            r.setNrRate(0.001);
            r.setEnableDse(dse == 1);
            setModeNow(r, Mode::CW);
            auto scene = makeScene(39062.5, SceneSignal::tone(kStationOffset + 300, -20), 4);
            out[dse] = runScene(r, scene, 0.3);
        }
        // Set to the pitch the receiver uses in CW when none is chosen, 700 Hz. Another pitch here
        // would make the two outputs differ.
        SurrounfCW byHand;
        byHand.setSampleRate(kAudioRate);
        byHand.setPitch(700);
        byHand.setEnable(true);
        // The filter keeps its state from block to block, so it is fed from the first sample on
        // and in packets, as the receiver is. A remainder shorter than a packet would stay
        // unfiltered and show up as a difference.
        for (std::size_t i = 0; i + kPacket <= out[0].size(); i += kPacket)
            byHand.process(out[0].data() + i, kPacket);
        QCOMPARE(out[0].size(), out[1].size());
        QVERIFY2(zvtest::maxAbsDiff(out[0], out[1]) < 1e-9,
            qPrintable(QString::number(zvtest::maxAbsDiff(out[0], out[1]))));
    }

    // In NFM the level squelch and the AGC are not run; in AM they are.
    void nfmRunsNeitherAgcNorLevelSquelch_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("gated");
        QTest::newRow("NFM") << Mode::NFM << false;
        QTest::newRow("AM") << Mode::AM << true;
    }
    // The threshold can't be reached, so a squelch that runs mutes the output completely. The AM
    // row shows exact silence and a moved AGC gain; the NFM row must show sound and a gain still
    // at 1. The same FM station serves both rows, since only its level matters here.
    void nfmRunsNeitherAgcNorLevelSquelch()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, gated);
        R r(0);
        setUpReceiver(r, 39062.5, -5000, 5000);
        setModeNow(r, mode);
        for (int ch = 0; ch < 2; ++ch) {
            // The level squelch alone, closed whatever the level (the CTCSS squelch stays off).
            A::channel(r, ch).sql->setEnable(true);
            A::channel(r, ch).sql->setTreshold(100);
        }
        auto scene = makeScene(39062.5, SceneSignal::nfm(kStationOffset, -20), 4);
        const auto audio = runScene(r, scene, 0.5);
        double peak = 0;
        for (std::size_t k = audio.size() - 8000; k < audio.size(); ++k)
            peak = std::max(peak, std::fabs(audio[k].re));
        QCOMPARE(peak == 0.0, gated);
        QCOMPARE(A::channel(r, 0).agc.gain != 1.0, gated);
    }
};

// Runs on a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestReceiverModes)
#include "test_dsp_receiver_modes.moc"
