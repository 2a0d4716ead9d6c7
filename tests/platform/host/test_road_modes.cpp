// What a listener hears through the whole plug-in: the built library loaded in-process and
// started against the simulated transceiver, receiver 0 tuned through the root's setters as the
// host tunes it, and the recovered audio measured in the host's sound card (48000 Hz) and in
// the reply packets (39062.5 Hz). One start serves every case: each one sets the simulator's
// scene, tunes, listens a second or two and measures. The stream runs at 39062.5 Hz, where the
// receive chain has the least to do and keeps up on a busy machine; the wideband FM station
// (its multiplex reaches 53 kHz) and the blanker's impulses are heard at 312500 Hz.
#include <QApplication>
#include <QPluginLoader>
#include <QtTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Control/driver/SampleRateId.h"
#include "Dsp/blocks/modulators/CTCSS.h"
#include "host/fake/FakeRadioNotchFilterControl.h"
#include "host/testhost/Listen.h"
#include "host/testhost/Road.h"
#include "interfaces/DeviceAbstract.h"
#include "scene/Scene.h"
#include "scene/SceneSignal.h"
#include "sim/core/CommandResponder.h"
#include "sim/core/SimControl.h"
#include "support/RerunLog.h"
#include "support/TimeFactor.h"
#include "support/ToneMeasure.h"

using Mode = DeviceFunctionsAbstract::Mode;
using zvscene::SceneSignal;
Q_DECLARE_METATYPE(SceneSignal)
Q_DECLARE_METATYPE(Mode)

namespace
{
const QString kPlugin = QStringLiteral(ZV_PLUGIN_FILE);
constexpr int kRateIndex = 0;
constexpr double kRate = 39062.5;
constexpr double kTopRate = 312500.0;
constexpr double kCentreHz = 14200000.0;
// The station sits off the receiver's centre, as a station usually does.
constexpr double kStationHz = kCentreHz + 12000.0;
constexpr double kStationDbfs = -40.0;
constexpr double kAboveNoiseDb = 60.0;
constexpr double kListenSeconds = 1.0;
// A station a receiver plays comes out of the AGC well above this; silence far below it.
constexpr double kHeardDbfs = -40.0;
constexpr double kNfmDeviationHz = 2500.0;
// NFM's default filter ("5K", 2.5 kHz either side) is narrower than the 7 kHz that Carson's rule
// gives a 1 kHz tone at 2.5 kHz deviation: the sidebands it cuts (about a tenth of the power)
// come back as distortion, which bounds the SINAD there near 21 dB; the "8K" filter passes
// them and the 30 dB is met.
constexpr double kNfmDefaultFilterSinadDb = 20.0;
// The AGC's default setting, the same for every preset: attack 1 ms, hang 500 ms, decay 500 ms,
// a look-ahead line of 30 ms (0.03 s per millisecond of attack). After a fall the
// gain waits for the line to empty and the hang, then rises linearly toward the target with
// the decay's time constant, within 3 dB after ln(1 / (1 - 10^(-3/20))) time constants. A rise
// is met by the gain before it leaves the line, within a few attack times. The receive filter
// (1537 taps at 39062.5 Hz, 39 ms), the replies' blocks and the 5 ms windows of the
// measurement smear either by up to 0.1 s.
constexpr double kHangSeconds = 0.5;
constexpr double kDecaySeconds = 0.5;
constexpr double kLookAheadSeconds = 0.03;
const double kDecaysTo3Db = std::log(1.0 / (1.0 - std::pow(10.0, -3.0 / 20.0)));
constexpr double kChainSeconds = 0.1;
constexpr double kAttackBoundSeconds = 0.005 + kChainSeconds;

// The noise whose power within bandwidthHz lies belowDb under the signal's power.
double noiseBelow(const SceneSignal& s, double belowDb, double bandwidthHz, double rate = kRate)
{
    zvscene::Scene scene(rate, 1);
    scene.setNoiseBelow(belowDb, s.powerDbfs(), bandwidthHz);
    return scene.noiseDbfs();
}

QString describe(const zvroad::ToneResult& r)
{
    return QStringLiteral("SINAD %1 dB, %2 Hz, level %3 dBFS")
        .arg(r.sinadDb, 0, 'f', 1)
        .arg(r.frequencyHz, 0, 'f', 3)
        .arg(r.levelDbfs, 0, 'f', 1);
}
} // namespace

class TestRoadModes : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<zvsim::SimControl> m_sim;
    std::unique_ptr<QPluginLoader> m_loader;
    std::unique_ptr<zvroad::Road> m_road;
    std::unique_ptr<zvroad::Listener> m_listener;
    QStringList m_lines;
    int m_boxesBefore = 0;

    DeviceAbstract& device() { return *m_road->device(); }

    // Receiver 0 hears only these signals over noise of that total power.
    bool scene(const std::vector<SceneSignal>& parts, double noiseDbfs)
    {
        bool ok = m_sim->sceneClear(0) && m_sim->sceneSeed(0, 11);
        for (const SceneSignal& s : parts)
            ok = ok && m_sim->sceneAdd(0, s);
        return ok && m_sim->sceneNoise(0, noiseDbfs);
    }

    zvroad::Tuning tuning(Mode mode) const
    {
        zvroad::Tuning t;
        t.mode = mode;
        t.centreHz = kCentreHz;
        t.stationHz = kStationHz;
        return t;
    }

    // The replies' next second of audio, after settleSeconds, measured at toneHz.
    zvroad::ToneResult listenTo(double toneHz, double settleSeconds = 0.5)
    {
        return zvroad::Listener::measure(m_listener->listenReplies(kListenSeconds, settleSeconds), 0, toneHz,
            zvroad::kReplyAudioRate);
    }

    // The level receiver 0's main channel reports to the host's meters once it has settled
    // on the present scene.
    double mainChannelLevel()
    {
        fakehost::Recorder& meters = m_road->manager().fakeSensors().calls();
        QTest::qWait(1500);
        meters.clear();
        if (!meters.waitFor(QStringLiteral("setRxDbm"), 2, 2000))
            return 0.0;
        for (const fakehost::Call& c : meters.calls(QStringLiteral("setRxDbm")))
            if (c.args.value(0).toUInt() == 0 && c.args.value(1).toUInt() == 0)
                return c.args.value(2).toDouble();
        return 0.0;
    }

    // The wideband FM station needs the top rate; the blanker's bound is set for the short
    // impulses a receiver sees there.
    static bool atTopRate()
    {
        const QByteArray f = QTest::currentTestFunction();
        return f == "wfmStereo" || f == "blanker";
    }

    double filterWidth(Mode mode) const
    {
        const QPair<double, double> f = m_listener->defaultFilter(mode);
        return f.second - f.first;
    }

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
        QVERIFY(m_sim->resetFaults() && m_sim->resetDevice() && m_sim->setVersions(72, 8) && m_sim->clearLog());
        QVERIFY(m_sim->streamReset() && m_sim->streamCapture(0));
        zvroad::RoadOptions options;
        options.rateIndex = kRateIndex;
        m_road = std::make_unique<zvroad::Road>(options, [this](const QString& line) { m_lines << line; }, m_sim.get());
        m_loader = std::make_unique<QPluginLoader>(kPlugin);
        QVERIFY2(m_road->bringUp(*m_loader), qPrintable(m_lines.join('\n')));
        m_listener = std::make_unique<zvroad::Listener>(
            device(), m_road->soundCard(), m_sim.get(), &m_road->manager().fakeSensors());
    }

    // Each case at its rate (the device restarts its stream only when the rate changes; the
    // cases at the top rate stand together). The road answers every box the plug-in shows, as
    // its host's user would; one a case did not expect fails that case with the box's text.
    void init()
    {
        QVERIFY(m_road->setRateIndex(atTopRate() ? SampleRate312kHz : kRateIndex));
        m_boxesBefore = m_road->boxesSeen().size();
    }
    void cleanup()
    {
        const QVector<zvroad::SeenBox> seen = m_road->boxesSeen();
        for (int i = m_boxesBefore; i < seen.size(); ++i)
            QFAIL(qPrintable(QStringLiteral("a box no case expected: \"%1\": \"%2\"").arg(seen[i].title, seen[i].text)));
    }

    void cleanupTestCase()
    {
        m_listener.reset();
        if (m_road) {
            const bool down = m_road->takeDown();
            QVERIFY2(down, qPrintable(m_lines.join('\n')));
            QVERIFY2(m_road->report().boxes.isEmpty(), qPrintable(m_lines.join('\n')));
        }
    }

    // Each mode at its default filter and AGC, the station 60 dB above the noise in the
    // filter's width: the tone comes out clean and at its own frequency, to the sound card and
    // in the replies.
    void modes_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<SceneSignal>("station");
        QTest::addColumn<double>("toneHz"); // 0: the CW pitch
        QTest::addColumn<double>("filterHz"); // the filter's half width; 0: the mode's default
        QTest::addColumn<double>("minSinadDb");
        const SceneSignal am = SceneSignal::am(0, kStationDbfs, 1000.0, 0.5).at(kStationHz);
        const SceneSignal nfm = SceneSignal::nfm(0, kStationDbfs, 1000.0, kNfmDeviationHz).at(kStationHz);
        QTest::newRow("AM") << Mode::AM << am << 1000.0 << 0.0 << 30.0;
        QTest::newRow("SAM") << Mode::SAM << am << 1000.0 << 0.0 << 30.0;
        QTest::newRow("USB") << Mode::USB << SceneSignal::ssb(0, kStationDbfs, true, 1000.0).at(kStationHz) << 1000.0
                             << 0.0 << 30.0;
        QTest::newRow("LSB") << Mode::LSB << SceneSignal::ssb(0, kStationDbfs, false, 1000.0).at(kStationHz) << 1000.0
                             << 0.0 << 30.0;
        QTest::newRow("NFM") << Mode::NFM << nfm << 1000.0 << 0.0 << kNfmDefaultFilterSinadDb;
        QTest::newRow("NFM 8K") << Mode::NFM << nfm << 1000.0 << 4000.0 << 30.0;
        QTest::newRow("CW") << Mode::CW << SceneSignal::tone(0, kStationDbfs).at(kStationHz) << 0.0 << 0.0 << 30.0;
    }

    void modes()
    {
        QFETCH(Mode, mode);
        QFETCH(SceneSignal, station);
        QFETCH(double, toneHz);
        QFETCH(double, filterHz);
        QFETCH(double, minSinadDb);
        if (toneHz == 0.0)
            toneHz = device().cwParam().pitch;
        zvroad::Tuning t = tuning(mode);
        t.filterLowHz = -filterHz;
        t.filterHighHz = filterHz;
        QVERIFY(scene({ station }, noiseBelow(station, kAboveNoiseDb, filterHz > 0 ? 2 * filterHz : filterWidth(mode))));
        QVERIFY(m_listener->tune(t));

        const std::vector<float> card = m_listener->listen(kListenSeconds);
        QVERIFY2(!card.empty(), "the sound card played");
        const std::vector<float> replies = m_listener->listenReplies(kListenSeconds, 0.0);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        QVERIFY2(!replies.empty(), "the replies carried audio");
        const zvroad::ToneResult atCard = zvroad::Listener::measure(card, 0, toneHz, zvroad::kSoundCardRate);
        const zvroad::ToneResult inReplies = zvroad::Listener::measure(replies, 0, toneHz, zvroad::kReplyAudioRate);
        qInfo("%s sound card: %s; replies: %s", QTest::currentDataTag(), qPrintable(describe(atCard)),
            qPrintable(describe(inReplies)));
        for (const zvroad::ToneResult& r : { atCard, inReplies }) {
            QVERIFY(r.valid);
            QVERIFY2(r.sinadDb >= minSinadDb, qPrintable(describe(r)));
            QVERIFY2(std::fabs(r.frequencyHz - toneHz) <= 1.0, qPrintable(describe(r)));
        }
    }

    // Wideband FM stereo: each channel carries its own tone, the other's at least 20 dB down,
    // through a filter that passes the multiplex. The mode's default filter ("50K", 25 kHz
    // either side) ends below the 38 kHz subcarrier that carries the difference signal, so
    // there the design gives mono: both tones alike in both channels.
    void wfmStereo_data()
    {
        QTest::addColumn<double>("filterHz");
        QTest::addColumn<bool>("stereo");
        QTest::newRow("default filter") << 0.0 << false;
        QTest::newRow("120K") << 60000.0 << true;
    }

    void wfmStereo()
    {
        QFETCH(double, filterHz);
        QFETCH(bool, stereo);
        const SceneSignal station = SceneSignal::wfmStereo(0, kStationDbfs, 1000.0, 2500.0).at(kStationHz);
        QVERIFY(scene({ station },
            noiseBelow(station, kAboveNoiseDb, filterHz > 0 ? 2 * filterHz : filterWidth(Mode::WFM), kTopRate)));
        zvroad::Tuning t = tuning(Mode::WFM);
        t.filterLowHz = -filterHz;
        t.filterHighHz = filterHz;
        // A receiver that a busy machine holds back plays the new filter's audio later than a
        // second after the setters: the stereo case listens again, a few times at most, until
        // both channels are apart. A decoder that does not separate them never gets there.
        constexpr int kStereoListens = 3;
        constexpr double kMinSeparationDb = 20.0;
        zvroad::StereoHeard heard;
        for (int listen = 1; listen <= (stereo ? kStereoListens : 1); ++listen) {
            heard = m_listener->listenStereo(t, 1000.0, 2500.0, kListenSeconds);
            ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
            QVERIFY(!heard.audio.empty());
            qInfo("WFM stereo separation (%s, listen %d): left %.1f dB, right %.1f dB; the pilot %s",
                QTest::currentDataTag(), listen, heard.leftSeparationDb, heard.rightSeparationDb,
                heard.pilotLocked ? qPrintable(QStringLiteral("reported after %1 ms%2").arg(heard.lockMs).arg(
                                        heard.lockLost ? QStringLiteral(", then lost") : QString()))
                                  : "never reported");
            if (heard.leftSeparationDb >= kMinSeparationDb && heard.rightSeparationDb >= kMinSeparationDb)
                break;
        }
        const double leftSeparation = heard.leftSeparationDb;
        const double rightSeparation = heard.rightSeparationDb;
        if (stereo) {
            QVERIFY2(heard.pilotLocked, "the decoder reported the pilot");
            QVERIFY2(leftSeparation >= kMinSeparationDb, qPrintable(QString::number(leftSeparation)));
            QVERIFY2(rightSeparation >= kMinSeparationDb, qPrintable(QString::number(rightSeparation)));
        } else {
            // Silence too has the same mix on both sides: the station must be heard.
            double power = 0.0;
            for (const float v : heard.audio)
                power += double(v) * double(v);
            const double levelDbfs = 10.0 * std::log10(power / double(heard.audio.size()) + 1e-30);
            QVERIFY2(levelDbfs >= kHeardDbfs, qPrintable(QStringLiteral("%1 dBFS").arg(levelDbfs, 0, 'f', 1)));
            QVERIFY2(std::fabs(leftSeparation + rightSeparation) <= 3.0, "the same mix on both sides");
        }
    }

    // A new rate restarts the device. A START answered after the plug-in's wait, as on a busy
    // machine, closes it with "Can't start", and it counts as started until the host stops it:
    // the road starts it again, as a person would, and the station plays at the new rate. The
    // plug-in's resend of START is held back too, so that no early reply makes the case moot.
    void startAnsweredLateAtANewRate()
    {
        const zvtest::TriesAgainOnPurpose onPurpose;
        const int saidBefore = m_lines.filter(QStringLiteral("closed and started again")).size();
        QVERIFY(m_sim->delayFirst(zvsim::CommandResponder::kStart, 2, 100));
        QVERIFY2(m_road->setRateIndex(kRateIndex + 1), qPrintable(m_lines.join('\n')));
        QVERIFY(m_sim->resetFaults());
        QVERIFY2(m_lines.filter(QStringLiteral("closed and started again")).size() > saidBefore,
            "the late START was seen and the device started again");
        const SceneSignal am = SceneSignal::am(0, kStationDbfs, 1000.0, 0.5).at(kStationHz);
        QVERIFY(scene({ am }, noiseBelow(am, kAboveNoiseDb, filterWidth(Mode::AM), 2 * kRate)));
        QVERIFY(m_listener->tune(tuning(Mode::AM)));
        const zvroad::ToneResult r = listenTo(1000.0);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        QVERIFY2(r.valid && r.sinadDb >= 30.0, qPrintable(describe(r)));
    }

    // The blanker on a station under impulse noise: the impulses' share of the audio (all
    // that is not the station's tone) falls by at least 20 dB.
    void blanker()
    {
        constexpr double kToneHz = 1000.0;
        const SceneSignal station = SceneSignal::ssb(0, kStationDbfs, true, kToneHz).at(kStationHz);
        QVERIFY(scene({ station, SceneSignal::impulses(-10.0, 100.0, 10.0) },
            noiseBelow(station, kAboveNoiseDb, filterWidth(Mode::USB), kTopRate)));
        QVERIFY(m_listener->tune(tuning(Mode::USB)));
        const zvroad::ToneResult off = listenTo(kToneHz);
        device().setNb1(0, true);
        const zvroad::ToneResult on = listenTo(kToneHz);
        device().setNb1(0, false);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        qInfo("blanker: off %s; on %s", qPrintable(describe(off)), qPrintable(describe(on)));
        QVERIFY(off.valid && on.valid);
        // What is not the tone is the impulses (the noise lies 60 dB down): its power relative
        // to the tone's is the SINAD's inverse.
        QVERIFY2(on.sinadDb - off.sinadDb >= 20.0, qPrintable(QStringLiteral("%1 dB").arg(on.sinadDb - off.sinadDb)));
    }

    // USB at its default filter: a tone 3 kHz beyond the pass band and one on the opposite
    // sideband, each as strong as the wanted tone, come out at least 60 dB below it.
    void selectivity_data()
    {
        QTest::addColumn<double>("unwantedOffsetHz");
        QTest::addColumn<double>("unwantedAudioHz");
        QTest::newRow("3 kHz above the pass band") << 6000.0 << 6000.0;
        QTest::newRow("opposite sideband") << -1500.0 << 1500.0;
    }

    void selectivity()
    {
        QFETCH(double, unwantedOffsetHz);
        QFETCH(double, unwantedAudioHz);
        constexpr double kWantedHz = 1300.0;
        const SceneSignal wanted = SceneSignal::tone(0, kStationDbfs).at(kStationHz + kWantedHz);
        const SceneSignal unwanted = SceneSignal::tone(0, kStationDbfs).at(kStationHz + unwantedOffsetHz);
        QVERIFY(scene({ wanted, unwanted }, noiseBelow(wanted, kAboveNoiseDb, filterWidth(Mode::USB))));
        QVERIFY(m_listener->tune(tuning(Mode::USB)));
        const std::vector<float> card = m_listener->listen(kListenSeconds);
        QVERIFY(!card.empty());
        const std::vector<float> replies = m_listener->listenReplies(kListenSeconds, 0.0);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        QVERIFY(!replies.empty());
        const double atCard = zvroad::Listener::belowDb(card, 0, zvroad::kSoundCardRate, kWantedHz, unwantedAudioHz);
        const double inReplies = zvroad::Listener::belowDb(replies, 0, zvroad::kReplyAudioRate, kWantedHz, unwantedAudioHz);
        qInfo("%s: %.1f dB below the wanted tone at the sound card, %.1f dB in the replies", QTest::currentDataTag(),
            atCard, inReplies);
        QVERIFY2(atCard >= 60.0, qPrintable(QStringLiteral("%1 dB").arg(atCard)));
        QVERIFY2(inReplies >= 60.0, qPrintable(QStringLiteral("%1 dB").arg(inReplies)));
    }

    // The host's notch control: a notch on a carrier in the pass band takes it at least 40 dB
    // down against a tone beside it.
    void notch()
    {
        constexpr double kToneHz = 800.0;
        constexpr double kCarrierHz = 1800.0;
        const SceneSignal tone = SceneSignal::tone(0, kStationDbfs).at(kStationHz + kToneHz);
        const SceneSignal carrier = SceneSignal::tone(0, kStationDbfs).at(kStationHz + kCarrierHz);
        QVERIFY(scene({ tone, carrier }, noiseBelow(tone, kAboveNoiseDb, filterWidth(Mode::USB))));
        QVERIFY(m_listener->tune(tuning(Mode::USB)));
        const auto carrierBelowTone = [&] {
            return zvroad::Listener::belowDb(m_listener->listen(kListenSeconds), 0, zvroad::kSoundCardRate, kToneHz, kCarrierHz);
        };
        const double before = carrierBelowTone();
        DeviceFunctionsAbstract* functions = device().getAvalibleFunctions();
        const int band = functions->getBandFromFreq(kCentreHz);
        QVERIFY(band >= 0);
        fakehost::FakeRadioNotchFilterControl& notches = m_road->bridge().fakeNotchControl();
        notches.setBands(QVector<fakehost::FakeRadioNotchFilterControl::Band>(band + 1, { false, { {} } }));
        notches.changeFilter(std::size_t(band), 0, { true, kStationHz + kCarrierHz, 100.0 });
        notches.changeEnabled(std::size_t(band), true);
        const double after = carrierBelowTone();
        notches.changeEnabled(std::size_t(band), false);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        qInfo("notch: the carrier %.1f dB below the tone before, %.1f dB after", before, after);
        QVERIFY2(after - before >= 40.0, qPrintable(QStringLiteral("%1 dB").arg(after - before)));
    }

    // Noise reduction on a tone 10 dB above the noise in the filter raises its SINAD.
    void noiseReduction()
    {
        constexpr double kToneHz = 1000.0;
        const SceneSignal station = SceneSignal::ssb(0, kStationDbfs, true, kToneHz).at(kStationHz);
        QVERIFY(scene({ station }, noiseBelow(station, 10.0, filterWidth(Mode::USB))));
        QVERIFY(m_listener->tune(tuning(Mode::USB)));
        const zvroad::ToneResult off = listenTo(kToneHz);
        device().setNr(0, true);
        const zvroad::ToneResult on = listenTo(kToneHz, 1.0);
        device().setNr(0, false);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        qInfo("noise reduction: off %s; on %s", qPrintable(describe(off)), qPrintable(describe(on)));
        QVERIFY(off.valid && on.valid);
        QVERIFY2(on.sinadDb >= off.sinadDb + 3.0, qPrintable(QStringLiteral("%1 dB").arg(on.sinadDb - off.sinadDb)));
    }

    // The level squelch, its threshold set 10 dB either side of the level the receiver reports
    // for the station: muted below, open above.
    void levelSquelch_data()
    {
        QTest::addColumn<double>("thresholdAboveLevelDb");
        QTest::addColumn<bool>("open");
        QTest::newRow("station below the threshold") << 10.0 << false;
        QTest::newRow("station above the threshold") << -10.0 << true;
    }

    void levelSquelch()
    {
        QFETCH(double, thresholdAboveLevelDb);
        QFETCH(bool, open);
        constexpr double kToneHz = 1000.0;
        const SceneSignal station = SceneSignal::am(0, kStationDbfs, kToneHz, 0.5).at(kStationHz);
        QVERIFY(scene({ station }, noiseBelow(station, kAboveNoiseDb, filterWidth(Mode::AM))));
        QVERIFY(m_listener->tune(tuning(Mode::AM)));
        const double level = mainChannelLevel();
        device().setSqlValue(0, 0, int(std::lround(level + thresholdAboveLevelDb)));
        device().setSqlEnable(0, 0, true);
        const zvroad::ToneResult r = listenTo(kToneHz);
        device().setSqlEnable(0, 0, false);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        qInfo("level squelch at %.0f dB for a station at %.1f dB: %s", level + thresholdAboveLevelDb, level,
            qPrintable(describe(r)));
        QVERIFY(r.valid);
        if (open)
            QVERIFY2(r.sinadDb >= 30.0, qPrintable(describe(r)));
        else
            QVERIFY2(r.levelDbfs < -90.0, qPrintable(describe(r)));
    }

    // The CTCSS squelch opens on its own tone only.
    void ctcssSquelch_data()
    {
        QTest::addColumn<int>("sentTone");
        QTest::addColumn<int>("squelchTone");
        QTest::newRow("its tone") << 12 << 12;
        QTest::newRow("another tone") << 20 << 12;
    }

    void ctcssSquelch()
    {
        QFETCH(int, sentTone);
        QFETCH(int, squelchTone);
        constexpr double kToneHz = 1000.0;
        SceneSignal station = SceneSignal::nfm(0, kStationDbfs, kToneHz, 2500.0).at(kStationHz);
        station.ctcssHz = Tamrel::CTCSS[sentTone];
        station.ctcssDeviationHz = 375.0;
        QVERIFY(scene({ station }, noiseBelow(station, kAboveNoiseDb, filterWidth(Mode::NFM))));
        QVERIFY(m_listener->tune(tuning(Mode::NFM)));
        device().setToneCTCSS(0, squelchTone);
        device().setEnableCTCSS(0, true);
        const zvroad::ToneResult r = listenTo(kToneHz, 1.0);
        device().setEnableCTCSS(0, false);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        qInfo("CTCSS squelch on %.1f Hz, station sending %.1f Hz: %s", double(Tamrel::CTCSS[squelchTone]),
            double(Tamrel::CTCSS[sentTone]), qPrintable(describe(r)));
        QVERIFY(r.valid);
        if (sentTone == squelchTone)
            QVERIFY2(r.sinadDb >= kNfmDefaultFilterSinadDb, qPrintable(describe(r)));
        else
            QVERIFY2(r.levelDbfs < -90.0, qPrintable(describe(r)));
    }

    // The AGC at the mode's default setting: after a 60 dB step of the station, the audio is
    // within 3 dB of its final level within the time that setting gives: at once (the
    // look-ahead delay lowers the gain before the step reaches the output) for a step up,
    // after the hang and the decay for a step down.
    void agc_data()
    {
        QTest::addColumn<double>("stepDb");
        QTest::newRow("60 dB up") << 60.0;
        QTest::newRow("60 dB down") << -60.0;
    }

    void agc()
    {
        QFETCH(double, stepDb);
        constexpr double kToneHz = 1000.0;
        const double before = stepDb > 0 ? kStationDbfs - stepDb : kStationDbfs;
        const SceneSignal station = SceneSignal::ssb(0, before, true, kToneHz).at(kStationHz);
        // The noise lies 60 dB below the weaker of the two levels.
        const SceneSignal weaker = SceneSignal::ssb(0, std::min(before, before + stepDb), true, kToneHz);
        QVERIFY(scene({ station }, noiseBelow(weaker, kAboveNoiseDb, filterWidth(Mode::USB))));
        QVERIFY(m_listener->tune(tuning(Mode::USB)));
        QTest::qWait(2000);
        constexpr double kStepAtSeconds = 0.5;
        QTimer::singleShot(int(kStepAtSeconds * 1000), this, [&] { m_sim->sceneLevel(0, 0, before + stepDb); });
        // The transceiver's audio in the replies: its time is the stream's, whatever the load.
        const std::vector<double> audio = zvroad::Listener::channelOf(m_listener->listenReplies(3.0, 0.0), 0);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        QVERIFY(!audio.empty());
        // The envelope: RMS over 5 ms (5 periods of the tone), then the median of three windows.
        constexpr double kRate = zvroad::kReplyAudioRate;
        constexpr std::size_t kWindow = std::size_t(kRate / 200);
        std::vector<double> raw;
        for (std::size_t at = 0; at + kWindow <= audio.size(); at += kWindow) {
            double p = 0;
            for (std::size_t k = at; k < at + kWindow; ++k)
                p += audio[k] * audio[k];
            raw.push_back(10.0 * std::log10(p / kWindow + 1e-30));
        }
        std::vector<double> envelope(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            double w[3] = { raw[i > 0 ? i - 1 : i], raw[i], raw[i + 1 < raw.size() ? i + 1 : i] };
            std::sort(w, w + 3);
            envelope[i] = w[1];
        }
        const auto median = [&](std::size_t from, std::size_t to) {
            std::vector<double> v(envelope.begin() + long(from), envelope.begin() + long(to));
            std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        const std::size_t stepAt = std::size_t(kStepAtSeconds * kRate / kWindow);
        const double initial = median(stepAt / 4, stepAt);
        const double final = median(envelope.size() - envelope.size() / 6, envelope.size());
        // Where the step reaches the audio: its first departure of 10 dB; a step the gain meets
        // at once may not depart at all, and then it counts from when it was made.
        std::size_t step = stepAt;
        while (step < envelope.size() && std::fabs(envelope[step] - initial) < 10.0)
            ++step;
        if (step == envelope.size())
            step = stepAt;
        std::size_t settled = envelope.size();
        while (settled > step && std::fabs(envelope[settled - 1] - final) <= 3.0)
            --settled;
        const double seconds = double(settled - step) * kWindow / kRate;
        const double bound = stepDb > 0 ? kAttackBoundSeconds
                                        : kHangSeconds + kLookAheadSeconds + kDecaySeconds * kDecaysTo3Db + kChainSeconds;
        qInfo("AGC %s: from %.1f to %.1f dBFS, within 3 dB %.3f s after the step (bound %.3f s)",
            QTest::currentDataTag(), initial, final, seconds, bound);
        // The AGC holds the output's level whatever the station's.
        QVERIFY2(std::fabs(final - initial) <= 3.0, qPrintable(QStringLiteral("%1 dB").arg(final - initial)));
        QVERIFY2(seconds <= bound, qPrintable(QString::number(seconds)));
    }
};

QTEST_MAIN(TestRoadModes)
#include "test_road_modes.moc"
