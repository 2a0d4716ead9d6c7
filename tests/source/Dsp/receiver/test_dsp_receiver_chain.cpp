// The whole receiver against the receiver rebuilt from its blocks in the documented order
// (ReceiverReference.h), per mode, with every optional stage on, channel B mixed in, the
// cable and the line-out open and the audio server listening: a mode switch, a squelch that
// closes, an AGC change behind its fade, a clear, and every output compared.
#include <QtTest>
#include <cmath>
#include <limits>

#include "Dsp/blocks/resample/orvxResampler.h"
#include "ReceiverReference.h"
#include "ReceiverScene.h"
#include "host/fake/FakeSensors.h"
#include "host/fake/FakeServers.h"

using namespace rxtest;
using A = ReceiverTestAccess;
using Mode = DeviceFunctionsAbstract::Mode;
using zvtest::SceneSignal;

Q_DECLARE_METATYPE(Mode)

namespace
{
// Keeps every block of receive audio handed over.
class CaptureServer : public fakehost::FakeAudioServer
{
public:
    void writeRx(unsigned int receiver, Tamrel::complex<double>* data, unsigned int count) override
    {
        if (receiver == 0 && data)
            stream.insert(stream.end(), data, data + count);
        else
            ++foreign;
    }
    std::vector<Cplx> stream;
    int foreign = 0;
};

// An NFM station whose audio carries a sub-audible tone under its voice tone.
std::vector<Cplx> nfmStation(double rate, int n, double offsetHz, double levelDbfs, double toneHz,
    double subtoneHz, double deviationHz = 2500, double subtoneDeviationHz = 400)
{
    const double amplitude = std::pow(10.0, levelDbfs / 20);
    std::vector<Cplx> x(static_cast<std::size_t>(n));
    double phase = 0;
    for (int k = 0; k < n; ++k) {
        const double t = k / rate;
        const double f = offsetHz + deviationHz * std::sin(2 * M_PI * toneHz * t)
            + subtoneDeviationHz * std::sin(2 * M_PI * subtoneHz * t);
        x[k] = { amplitude * std::cos(phase), amplitude * std::sin(phase) };
        phase = std::fmod(phase + 2 * M_PI * f / rate, 2 * M_PI);
    }
    return x;
}

void addInto(std::vector<Cplx>& sum, const std::vector<Cplx>& x)
{
    for (std::size_t k = 0; k < sum.size() && k < x.size(); ++k) {
        sum[k].re += x[k].re;
        sum[k].im += x[k].im;
    }
}

// Everything a ring holds, read out.
std::vector<Cplx> drain(CircularBuffer<COMPLEX>& ring)
{
    const unsigned n = ring.readAvailable();
    std::vector<Cplx> x(n);
    if (n > 0 && !ring.read(x.data(), static_cast<int>(n)))
        x.clear();
    return x;
}

bool bothNanOrClose(double a, double b, double tolerance)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= tolerance;
}

// The two streams agree within `relative` of the expected one's peak, over the expected length
// (`shortBy` samples may still be missing at the end of what the receiver gave).
QString compareStreams(const std::vector<Cplx>& got, const std::vector<Cplx>& expected,
    std::size_t shortBy = 0, double relative = 1e-12)
{
    if (got.size() > expected.size() || got.size() + shortBy < expected.size())
        return QString("length %1, expected %2").arg(got.size()).arg(expected.size());
    double peak = 0;
    for (const Cplx& s : expected)
        if (std::isfinite(s.re) && std::isfinite(s.im))
            peak = std::max({ peak, std::fabs(s.re), std::fabs(s.im) });
    if (peak == 0 && !expected.empty())
        return "the expected stream is silent";
    const double tolerance = relative * peak;
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (!bothNanOrClose(got[k].re, expected[k].re, tolerance)
            || !bothNanOrClose(got[k].im, expected[k].im, tolerance))
            return QString("sample %1: (%2, %3), expected (%4, %5), peak %6")
                .arg(k)
                .arg(got[k].re, 0, 'g', 17)
                .arg(got[k].im, 0, 'g', 17)
                .arg(expected[k].re, 0, 'g', 17)
                .arg(expected[k].im, 0, 'g', 17)
                .arg(peak);
    }
    return {};
}

// One resampled tap of the receiver beside the same converter fed by the reference.
struct Tap {
    std::shared_ptr<CircularBuffer<COMPLEX>> ring;
    orvxResampler converter;
    std::vector<Cplx> got;
    std::vector<Cplx> expected;
    std::vector<Cplx> scratch = std::vector<Cplx>(8192);

    Tap(std::shared_ptr<CircularBuffer<COMPLEX>> r, double outRate)
        : ring(std::move(r))
    {
        converter.init(kAudioRate, outRate);
    }
    void feed(std::vector<Cplx>& block)
    {
        int k = 0;
        converter.process(block.data(), scratch.data(), int(block.size()), k);
        expected.insert(expected.end(), scratch.begin(), scratch.begin() + k);
    }
    void take()
    {
        const auto x = drain(*ring);
        got.insert(got.end(), x.begin(), x.end());
    }
    // Waits (bounded) until the worker has converted everything written so far.
    bool catchUp()
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            take();
            if (got.size() >= expected.size()) {
                if (got.size() != expected.size())
                    qWarning("converted %zu samples, expected %zu", got.size(), expected.size());
                return got.size() == expected.size();
            }
            if (t.elapsed() > 10000) {
                qWarning("converted %zu samples, expected %zu", got.size(), expected.size());
                return false;
            }
            QThread::usleep(200);
        }
    }
    void clear() { converter.Clear(); }
};

struct Row {
    Mode mode;
    Mode previous;
    double rate;
    double low;
    double high;
    bool bin;
    bool dse;
    bool nan;
};

constexpr int kPasses = 330;
constexpr int kSwitchAt = 30;
constexpr int kThresholdAt = 100;
constexpr int kDropFrom = 110;
constexpr int kDropTo = 125;
constexpr double kDrop = 0.003; // -50 dB: the squelch closes
constexpr int kAgcAt = 165;
constexpr int kClearAt = 285;
constexpr int kNanAt = 200;
} // namespace

Q_DECLARE_METATYPE(Row)

class TestReceiverChain : public QObject
{
    Q_OBJECT

private slots:
    void againstReference_data()
    {
        QTest::addColumn<Row>("row");
        const double n = 39062.5;
        // The previous mode runs the stages the switch resets (APF, CW APF, NFM, wide filter).
        QTest::newRow("AM") << Row { Mode::AM, Mode::LSB, n, -5000, 5000, true, true, false };
        QTest::newRow("AM 78k, NaN") << Row { Mode::AM, Mode::USB, 78125, -5000, 5000, true, true, true };
        QTest::newRow("SAM") << Row { Mode::SAM, Mode::CW, n, -5000, 5000, true, true, false };
        QTest::newRow("DSB") << Row { Mode::DSB, Mode::NFM, n, -5000, 5000, true, true, false };
        QTest::newRow("LSB") << Row { Mode::LSB, Mode::USB, n, -2900, -100, true, true, false };
        QTest::newRow("LSB mono") << Row { Mode::LSB, Mode::AM, n, -2900, -100, false, true, false };
        QTest::newRow("USB") << Row { Mode::USB, Mode::LSB, n, 100, 2900, true, true, false };
        QTest::newRow("USB 312k mono") << Row { Mode::USB, Mode::CW, 312500, 100, 2900, false, true, false };
        QTest::newRow("CW") << Row { Mode::CW, Mode::AM, n, -500, 500, true, true, false };
        QTest::newRow("CW mono") << Row { Mode::CW, Mode::NFM, n, -500, 500, false, false, false };
        QTest::newRow("CW 156k, NaN") << Row { Mode::CW, Mode::USB, 156250, -500, 500, false, true, true };
        QTest::newRow("NFM") << Row { Mode::NFM, Mode::CW, n, -5000, 5000, true, true, false };
        QTest::newRow("DIGL") << Row { Mode::DIGL, Mode::USB, n, -5000, 5000, true, true, false };
        QTest::newRow("DIGU") << Row { Mode::DIGU, Mode::NFM, n, -5000, 5000, true, true, false };
        QTest::newRow("DRM") << Row { Mode::DRM, Mode::WFM, 312500, -5000, 5000, true, true, false };
        QTest::newRow("WFM") << Row { Mode::WFM, Mode::DIGU, 312500, -100000, 100000, true, true, false };
    }
    void againstReference()
    {
        QFETCH(Row, row);
        rxref::Settings s;
        s.rate = row.rate;
        s.low = row.low;
        s.high = row.high;
        s.bin = row.bin;
        s.dse = row.dse;
        const int d = qRound(row.rate / kAudioRate);
        const int packet = d * kPacket;

        // The scene: the station for channel A, a carrier for channel B, a strong carrier
        // outside the band, noise.
        const double a = s.offsetA;
        SceneSignal station = SceneSignal::tone(a + 1000, -20);
        switch (row.mode) {
        case Mode::AM:
        case Mode::DSB:
            station = SceneSignal::am(a, -20, 1000, 0.5);
            break;
        case Mode::SAM:
            station = SceneSignal::am(a + 5, -20, 1000, 0.5);
            break;
        case Mode::LSB:
            station = SceneSignal::tone(a - 1000, -20);
            break;
        case Mode::DIGL:
            station = SceneSignal::tone(a - 1200, -20);
            break;
        case Mode::CW:
            station = SceneSignal::tone(a + 150, -20);
            break;
        case Mode::WFM:
            station = SceneSignal::wfm(a, -20, 1000, 1.0, 0.3, 0.1);
            break;
        default:
            break;
        }
        const bool nfm = row.mode == Mode::NFM;
        const double interferer = row.mode == Mode::WFM ? -120000 : a - 15000;
        zvtest::RxScene scene(row.rate, 29);
        if (!nfm)
            scene.add(station);
        scene.add(SceneSignal::tone(s.offsetB + 300, -26));
        scene.add(SceneSignal::tone(interferer, -6));
        scene.setNoiseBelow(50, station.powerDbfs(), 10000);
        auto iq = scene.generate(kPasses * packet);
        if (nfm)
            addInto(iq, nfmStation(row.rate, kPasses * packet, a, -20, 1000, 100.0));
        for (int k = kDropFrom * packet; k < kDropTo * packet; ++k) {
            iq[k].re *= kDrop;
            iq[k].im *= kDrop;
        }
        if (row.nan)
            iq[kNanAt * packet + 17] = { std::numeric_limits<double>::quiet_NaN(), 0.0 };

        R r(0);
        rxref::apply(r, s);
        r.setMode(row.previous);
        r.clear();
        CaptureServer server;
        server.setActive(true);
        r.setAudioServer(&server);
        fakehost::FakeSensors sensors;
        r.setSensors(&sensors);
        r.vacOpen();
        r.lineoutOpen();
        rxref::Receiver ref(s);
        ref.startIn(row.previous);

        Tap vac(A::vacOutRing(r), s.vacRate);
        Tap line(A::lineRxRing(r), kLineOut);
        std::vector<Cplx> audio, refAudio, refServer;
        int meterMismatches = 0;
        QString firstMeterMismatch;
        for (int p = 0; p < kPasses; ++p) {
            if (p == kSwitchAt) {
                r.setMode(row.mode);
                ref.setMode(row.mode);
            }
            if (p == kThresholdAt) {
                // Open with 2 dB to spare at channel A's level: the drop below closes it.
                double level = 0;
                if (nfm)
                    ref.ch[0].meter.getDbmForSql(&level);
                else
                    ref.ch[0].meter.getDbm(&level);
                const int threshold = int(std::floor(level)) + 1;
                r.setSqlValue(0, threshold);
                ref.setSqlValue(threshold);
            }
            if (p == kAgcAt) {
                // Two changes while running: only the newer one is applied, behind a fade.
                A::setAgcParamWhileRunning(r, 3.0, 90, 40, false);
                A::setAgcParamWhileRunning(r, 0.8, 500, 300, true);
                ref.queueAgc({ 3.0, 90, 40, false });
                ref.queueAgc({ 0.8, 500, 300, true });
            }
            if (p == kClearAt) {
                r.clear();
                ref.clear();
                vac.clear();
                line.clear();
            }
            sensors.calls().clear();
            r.processInline(iq.data() + p * packet, nullptr, packet);
            const auto out = A::drainOutput(r);
            audio.insert(audio.end(), out.begin(), out.end());

            rxref::PassOutput expected = ref.pass(iq.data() + p * packet, packet);
            refAudio.insert(refAudio.end(), expected.audio.begin(), expected.audio.end());
            refServer.insert(refServer.end(), expected.server.begin(), expected.server.end());
            vac.feed(expected.vac);
            line.feed(expected.line);
            // Each pass hands the converters a whole chunk; waiting for them keeps nothing
            // unconverted that a clear would throw away.
            QVERIFY2(vac.catchUp(), qPrintable(QString("the cable's converter caught up, pass %1").arg(p)));
            QVERIFY2(
                line.catchUp(), qPrintable(QString("the line-out's converter caught up, pass %1").arg(p)));

            const auto calls = sensors.calls().all();
            const bool metersAgree = calls.size() == 4
                && bothNanOrClose(calls[0].args.at(1).toFloat(), float(expected.adcI), 1e-4)
                && bothNanOrClose(calls[0].args.at(2).toFloat(), float(expected.adcQ), 1e-4)
                && bothNanOrClose(calls[1].args.at(2).toFloat(), float(expected.levelA), 1e-4)
                && bothNanOrClose(calls[2].args.at(2).toFloat(), float(expected.levelB), 1e-4)
                && calls[3].args.at(1).toBool() == expected.stereo;
            if (!metersAgree && meterMismatches++ == 0)
                firstMeterMismatch = QString("pass %1: %2 calls, level A %3 expected %4")
                                         .arg(p)
                                         .arg(calls.size())
                                         .arg(calls.size() > 1 ? calls[1].args.at(2).toFloat() : 0.0f)
                                         .arg(expected.levelA);
        }
        r.lineoutClose();
        r.vacClose();

        // The run went where it was meant to: the switch happened, audio is heard, the
        // squelch closed, the fader ended at rest, and the newer AGC setting is in use.
        QCOMPARE(A::switcher(r).currentMode, int(row.mode));
        QCOMPARE(A::switcher(r).phase, 0u);
        QCOMPARE(A::channel(r, 0).agc.attack, 0.8);
        QCOMPARE(A::channel(r, 1).agc.hang, 300u);
        QCOMPARE(server.foreign, 0);
        QVERIFY2(
            zvtest::toDb(peakOf(refAudio, (kAgcAt - 5) * kPacket, kAgcAt * kPacket)) > -60, "audio is heard");
        QVERIFY2(peakOf(refServer, (kDropTo - 2) * kPacket, kDropTo * kPacket) == 0.0 || nfm,
            "the level squelch closed during the drop");

        QString diff = compareStreams(audio, refAudio);
        QVERIFY2(diff.isEmpty(), qPrintable("output ring: " + diff));
        diff = compareStreams(server.stream, refServer);
        QVERIFY2(diff.isEmpty(), qPrintable("audio server: " + diff));
        diff = compareStreams(vac.got, vac.expected);
        QVERIFY2(diff.isEmpty(), qPrintable("cable tap: " + diff));
        diff = compareStreams(line.got, line.expected);
        QVERIFY2(diff.isEmpty(), qPrintable("line-out tap: " + diff));
        QVERIFY2(meterMismatches == 0,
            qPrintable(QString("%1 passes with other meters; first %2")
                           .arg(meterMismatches)
                           .arg(firstMeterMismatch)));
    }

    // NFM with the tone squelch on: the station's sub-audible tone opens it (and the high-pass
    // keeps the tone out of the audio); without the tone, or with another one, it stays shut.
    void ctcssThroughTheReceiver_data()
    {
        QTest::addColumn<double>("subtoneHz");
        QTest::addColumn<bool>("opens");
        QTest::newRow("100.0 Hz tone, squelch on 100.0 Hz") << 100.0 << true;
        QTest::newRow("no tone") << 0.0 << false;
        QTest::newRow("88.5 Hz tone, squelch on 100.0 Hz") << 88.5 << false;
    }
    void ctcssThroughTheReceiver()
    {
        QFETCH(double, subtoneHz);
        QFETCH(bool, opens);
        R r(0);
        setUpReceiver(r, 39062.5, -5000, 5000);
        r.setSqlValue(0, -200); // the level test, which the tone squelch always makes, passes
        r.setEnableCTCSS(true);
        r.setToneCTCSS(12); // 100.0 Hz
        setModeNow(r, Mode::NFM);
        const int n = 150 * kPacket;
        zvtest::RxScene noise(39062.5, 3);
        noise.setNoiseDbfs(-60);
        auto iq = noise.generate(n);
        addInto(
            iq, nfmStation(39062.5, n, kStationOffset, -20, 1000, subtoneHz, 2500, subtoneHz > 0 ? 400 : 0));
        const auto audio = runInline(r, iq);
        QCOMPARE(int(audio.size()), n);
        const int tail = 50 * kPacket;
        const Cplx* last = audio.data() + n - tail;
        double peak = 0;
        for (int k = 0; k < tail; ++k)
            peak = std::max(peak, std::fabs(last[k].re));
        QCOMPARE(A::channel(r, 0).ctcss->isOpen(), opens);
        if (!opens) {
            QVERIFY2(peak < 1e-6, qPrintable(QString("muted output peaks at %1").arg(peak)));
            return;
        }
        const double voice = zvtest::realToneLevelDb(last, tail, 1000 / kAudioRate);
        const double subtone = zvtest::realToneLevelDb(last, tail, subtoneHz / kAudioRate);
        qInfo("voice %.1f dB, sub-audible tone %.1f dB", voice, subtone);
        QVERIFY2(voice > -30, qPrintable(QString::number(voice)));
        QVERIFY2(voice - subtone > 30, qPrintable(QString("%1 / %2 dB").arg(voice).arg(subtone)));
        // Shut until the tone has been seen for a while: the first blocks are muted.
        double early = 0;
        for (int k = 0; k < 10 * kPacket; ++k)
            early = std::max(early, std::fabs(audio[k].re));
        QVERIFY2(early < 1e-6, qPrintable(QString::number(early)));
    }

    // In NFM the level squelch is the CTCSS squelch's, fed the meter's fast squelch level, not
    // the displayed one: pass by pass the output is muted exactly when the threshold lies
    // more than 3 dB above the squelch level, and the displayed level would often decide
    // otherwise while the station keys up and down.
    void nfmSquelchUsesSquelchLevel()
    {
        R r(0);
        setUpReceiver(r, 39062.5, -5000, 5000);
        r.setSqlEnable(0, true);
        r.setSqlValue(0, -200);
        setModeNow(r, Mode::NFM);
        const int n = 280 * kPacket;
        zvtest::RxScene noise(39062.5, 5);
        noise.setNoiseDbfs(-70);
        auto iq = noise.generate(n);
        auto station = nfmStation(39062.5, n, kStationOffset, -20, 1000, 0, 2500, 0);
        const auto on = [](int pass) { return (pass >= 40 && pass < 100) || pass >= 160; };
        for (int k = 0; k < n; ++k)
            if (on(k / kPacket)) {
                iq[k].re += station[k].re;
                iq[k].im += station[k].im;
            }
        auto& meter = *A::channel(r, 0).meter;
        double offLevel = 0;
        int threshold = 0;
        int checked = 0;
        int displayedWouldDiffer = 0;
        std::vector<Cplx> out(kPacket);
        for (int p = 0; p < n / kPacket; ++p) {
            QVERIFY(r.processInline(iq.data() + p * kPacket, out.data(), kPacket));
            double sqlLevel = 0;
            double shown = 0;
            meter.getDbmForSql(&sqlLevel);
            meter.getDbm(&shown);
            if (p == 39)
                offLevel = sqlLevel;
            if (p == 99) {
                // Half way between the noise and the station.
                threshold = int(std::lround((offLevel + sqlLevel) / 2));
                r.setSqlValue(0, threshold);
            }
            if (p < 100)
                continue;
            double peak = 0;
            for (const Cplx& x : out)
                peak = std::max(peak, std::fabs(x.re));
            QVERIFY2(peak < 1e-7 || peak > 1e-5, qPrintable(QString("pass %1 peak %2").arg(p).arg(peak)));
            const bool muted = peak < 1e-7;
            QVERIFY2(muted == (threshold > sqlLevel + 3),
                qPrintable(QString("pass %1: muted %2, threshold %3, squelch level %4, shown %5")
                               .arg(p)
                               .arg(muted)
                               .arg(threshold)
                               .arg(sqlLevel)
                               .arg(shown)));
            displayedWouldDiffer += (threshold > shown + 3) != muted;
            ++checked;
        }
        QCOMPARE(checked, 180);
        QVERIFY2(displayedWouldDiffer >= 10, qPrintable(QString::number(displayedWouldDiffer)));
    }

private:
    static constexpr double kLineOut = 48000;
    static double peakOf(const std::vector<Cplx>& x, std::size_t from, std::size_t to)
    {
        double p = 0;
        for (std::size_t k = from; k < to && k < x.size(); ++k)
            p = std::max({ p, std::fabs(x[k].re), std::fabs(x[k].im) });
        return p;
    }
};

QTEST_GUILESS_MAIN(TestReceiverChain)
#include "test_dsp_receiver_chain.moc"
