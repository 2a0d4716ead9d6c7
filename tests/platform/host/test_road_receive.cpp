// What a listener hears from the built plug-in, loaded as the host loads it, with the simulated
// transceiver sending two stations, one to each receiver: both receivers at every stream rate
// on every output (the sound card, the cables at their own rates, the line-outs, the reply
// packets), the host's settings on the wire and in the audio, the panorama and band-scope
// lines the host reads, and the IQ recording.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "Control/driver/SampleRateId.h"
#include "RadioRig.h"
#include "file/IQFile.h"
#include "interfaces/DeviceAbstract.h"
#include "interfaces/DeviceFunctionsAbstract.h"
#include "scene/SceneSignal.h"
#include "support/TimeFactor.h"
#include "support/ToneMeasure.h"

// What the host does: a setter of the root, or a change of its radio state that the manager
// announces.
using Setter = std::function<void(DeviceAbstract&, fakehost::FakeDeviceManager&)>;
Q_DECLARE_METATYPE(Setter)
// A command the simulator must have heard; word -1: its payload not compared.
struct Sent
{
    quint16 code;
    quint32 argument;
    qint64 word;
};
using SentList = QVector<Sent>;
Q_DECLARE_METATYPE(SentList)
// What a receiver's listener hears after a setting: its station's tone heard (1), not heard (0)
// or not judged (-1), and how far the tone moved (NaN: not judged).
struct Heard
{
    int receiver;
    int heard;
    double changeDb;
};
using HeardList = QVector<Heard>;
Q_DECLARE_METATYPE(HeardList)
// A measurement of a level over audio the row makes, given as its report.
using Reading = std::function<QString()>;
Q_DECLARE_METATYPE(Reading)

using namespace roadtest;
using Mode = DeviceFunctionsAbstract::Mode;

namespace
{
// Receiver 0 listens to an AM station 5 kHz above its centre, receiver 1 to an USB station
// 7 kHz above its own: both inside the narrowest stream band (+-19.5 kHz).
constexpr double kCentre0Hz = 7100000.0;
constexpr double kCentre1Hz = 14200000.0;
constexpr double kAmOffsetHz = 5000.0;
constexpr double kUsbOffsetHz = 7000.0;
constexpr double kAmToneHz = 1000.0;
constexpr double kAmDepth = 0.5;
constexpr double kUsbToneHz = 1600.0;
constexpr double kStationDbfs = -30.0;
constexpr double kNoiseDbfs = -90.0;
constexpr double kAmFilterHz = 4000.0;
constexpr double kUsbLowHz = 100.0;
constexpr double kUsbHighHz = 2900.0;
// A tone a receiver must not hear lies at least this far under the one it hears.
constexpr double kApartDb = 30.0;
// A station a receiver plays comes out of the AGC near full scale; one it does not hear is
// at most this (the noise the AGC lifts).
constexpr double kHeardDb = -30.0;
constexpr double kUnheardDb = -50.0;
// The run at each rate; the measurement takes its last second.
constexpr int kRateRunMs = 2500;
constexpr double kMeasureSeconds = 1.0;
constexpr int kSettleMs = 700;
constexpr quint16 kRxFreq = 0x0008;
constexpr quint16 kPreamp = 0x0005;
constexpr quint16 kDrive = 0x0017;
constexpr quint16 kAntennaSwitch = 0x0015;
constexpr quint16 kAntennaPaths = 0x001E;
constexpr int kSpectrumSize = 4096;
// The linear spectrum averager adds 0.7 dB to 10 log10 of the mean power.
constexpr double kAveragerDb = 0.7;
constexpr double kLevelToleranceDb = 2.0;
// Close enough to tell the AM receiver's fall after a step from the SSB receiver's.
constexpr double kChangeToleranceDb = 2.0;
// The band scope's tone is steady: a level in dB taken for a linear factor would miss by more.
constexpr double kBandScopeToleranceDb = 0.3;
// The simulator's admin calibration record: the HF preamp correction of each step (the plug-in
// starts at step 0). Its front end neither attenuates nor amplifies, so the received IQ moves by
// the correction alone.
constexpr double kPreampCorrectionDb[] = { 30.0, 20.0, 10.0, 0.0 };
// The band scope's data is scaled by a tenth on top of the preamp correction.
constexpr double kBandScopeToneDbfs = -20.0;
constexpr double kBandScopeScaleDb = -20.0;
// An output of a receiver that plays a clean tone: its SINAD at least, its tone this close to
// the station's. The SINAD is the median of short pieces' fits (support/ToneMeasure.h), as a
// listener judges a tone: the AM receiver's level climbs by several dB over the measured second
// (the demodulator's DC blocker passes the carrier's onset at each start as a step twice the
// tone's peak, the peak AGC cuts its gain to it and, on the "Long" preset AM starts with, holds
// it 750 ms and recovers with a 750 ms time constant), which one fit over the whole stretch
// counts as distortion (about 20 dB there).
constexpr double kSinadDb = 30.0;
constexpr double kToneSlackHz = 1.0;

QString db(double v)
{
    return QString::number(v, 'f', 1) + QStringLiteral(" dB");
}

double rateOf(int index)
{
    return kDspRate * double(1 << index);
}

// The stations, placed on the dial, so that they move in the IQ when a receiver is retuned.
bool stations(zvsim::SimControl& sim)
{
    return sim.sceneClear(0) && sim.sceneClear(1) && sim.sceneSeed(0, 11) && sim.sceneSeed(1, 12)
        && sim.sceneAdd(0, zvscene::SceneSignal::am(0.0, kStationDbfs, kAmToneHz, kAmDepth).at(kCentre0Hz + kAmOffsetHz))
        && sim.sceneAdd(1, zvscene::SceneSignal::ssb(0.0, kStationDbfs, true, kUsbToneHz).at(kCentre1Hz + kUsbOffsetHz))
        && sim.sceneNoise(0, kNoiseDbfs) && sim.sceneNoise(1, kNoiseDbfs);
}

// How far the AM receiver's tone moves when its station falls by stepDb while its AGC holds the
// gain (its hang): the demodulator's DC blocker passes the carrier's fall as a pulse of the old
// carrier less the new one, on top of the new tone's peak, and the peak AGC cuts its gain to that
// pulse (about 6 dB more than the step at 50 % modulation).
double amFallDb(double stepDb)
{
    const double k = std::pow(10.0, stepDb / 20.0);
    return 20.0 * std::log10(kAmDepth * k / (1.0 - k + kAmDepth * k));
}

// How far the wanted tone stands above the unwanted one in a channel.
double apartDb(const std::vector<double>& x, double rate, double wanted, double unwanted)
{
    return toneDb(x, wanted, rate) - toneDb(x, unwanted, rate);
}

// The bin of a panorama line that holds offsetHz at rate, DC in the middle.
int binOf(double offsetHz, double rate)
{
    return kSpectrumSize / 2 + int(std::lround(offsetHz / (rate / kSpectrumSize)));
}

// The longest stretch of x holding no gap (a run of kGapSamples zeros or more), the gap's own
// zeros left out.
constexpr std::size_t kGapSamples = 32;
std::vector<double> longestUnbroken(const std::vector<double>& x)
{
    std::size_t bestFrom = 0, bestTo = 0, from = 0, zeros = 0;
    for (std::size_t n = 0; n <= x.size(); ++n) {
        const bool end = n == x.size();
        if (!end && x[n] == 0.0) {
            ++zeros;
            continue;
        }
        const std::size_t to = zeros >= kGapSamples ? n - zeros : n;
        if ((end || zeros >= kGapSamples) && to - from > bestTo - bestFrom) {
            bestFrom = from;
            bestTo = to;
        }
        if (zeros >= kGapSamples)
            from = n;
        zeros = 0;
    }
    return std::vector<double>(x.begin() + std::ptrdiff_t(bestFrom), x.begin() + std::ptrdiff_t(bestTo));
}

// A tone's level over a window of audio, or why there is none: a window with no audio to
// measure has no level, and a report says so in words.
struct Level {
    std::optional<double> db;
    QString none; // why there is no level
};

QString shown(const Level& level)
{
    return level.db ? db(*level.db) : QStringLiteral("no level (%1)").arg(level.none);
}

// The tone's level over the window's longest stretch without a gap (a gap's silence would lower
// the tone's fit by its share of the stretch).
Level levelOf(const Stereo& s, double hz)
{
    // The test's analysis, not the plug-in's work on the GUI thread.
    const zvtest::GuiWatch::OwnWork own;
    const std::vector<double> clean = longestUnbroken(s.left);
    if (clean.empty())
        return { {},
            s.size() == 0 ? QStringLiteral("the window holds no audio")
                          : QStringLiteral("the window holds gaps alone") };
    return { toneDb(clean, hz, s.rate), {} };
}

// The level a step left the tone at, read from a cable's audio since the step was asked for:
// in pieces of kPieceSeconds (a piece holding a gap left out), the first piece that moved from
// was by half the step or more is where the step reached the audio, and the median of the next
// kHangPieces pieces is the level the AGC holds during its hang. Read from the audio rather than
// at a time after the setter, it does not depend on how late a busy machine plays the step.
// No level when the step never showed or too few whole pieces followed it.
constexpr double kPieceSeconds = 0.1;
constexpr int kHangPieces = 3;
Level levelAfterStep(const Stereo& s, double hz, double was, double stepDb)
{
    const zvtest::GuiWatch::OwnWork own;
    const std::size_t piece = std::size_t(kPieceSeconds * s.rate);
    std::vector<std::optional<double>> levels;
    for (std::size_t at = 0; at + piece <= s.size(); at += piece) {
        const std::vector<double> x(s.left.begin() + std::ptrdiff_t(at), s.left.begin() + std::ptrdiff_t(at + piece));
        levels.push_back(
            longestZeroRun(x) >= kGapSamples ? std::nullopt : std::optional<double>(toneDb(x, hz, s.rate)));
    }
    for (std::size_t k = 0; k < levels.size(); ++k) {
        if (!levels[k] || std::abs(*levels[k] - was) < std::abs(stepDb) / 2)
            continue;
        std::vector<double> hang;
        for (std::size_t j = k + 1; j < levels.size() && j <= k + kHangPieces; ++j)
            if (levels[j])
                hang.push_back(*levels[j]);
        if (hang.size() < 2)
            return {
                {},
                QStringLiteral("%1 whole piece(s) without a gap followed the step, 2 needed").arg(hang.size())
            };
        std::sort(hang.begin(), hang.end());
        return { hang[hang.size() / 2], {} };
    }
    if (levels.empty())
        return { {}, QStringLiteral("no whole piece of %1 s played since the step").arg(kPieceSeconds) };
    return { {}, QStringLiteral("the step never showed in the %1 piece(s) played since").arg(levels.size()) };
}

// A cable's audio at 48000 Hz: the 1000 Hz tone at each level for its seconds, one after the
// other; a level of no value plays silence.
Stereo playing(const std::vector<std::pair<std::optional<double>, double>>& stretches)
{
    Stereo s;
    s.rate = 48000.0;
    for (const auto& [levelDb, seconds] : stretches) {
        const double amplitude = levelDb ? std::pow(10.0, *levelDb / 20.0) : 0.0;
        for (std::size_t n = 0; n < std::size_t(seconds * s.rate); ++n)
            s.left.push_back(amplitude * std::sin(2.0 * M_PI * 1000.0 * double(s.left.size()) / s.rate));
    }
    s.right = s.left;
    return s;
}

int peakNear(const std::vector<float>& line, int bin, int span)
{
    int best = bin;
    for (int b = std::max(0, bin - span); b <= std::min(int(line.size()) - 1, bin + span); ++b)
        if (line[std::size_t(b)] > line[std::size_t(best)])
            best = b;
    return best;
}
} // namespace

class TestRoadReceive : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;
    std::unique_ptr<RadioRig> m_rig;
    int m_rateIndex = 0;

    bool setRate(int index)
    {
        if (index != m_rateIndex) {
            if (!m_rig->setRateIndex(index))
                return false;
            m_rateIndex = index;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
        QVERIFY(m_sim->resetFaults() && m_sim->resetDevice() && m_sim->setVersions(72, 8) && m_sim->clearLog());
        QVERIFY(m_sim->streamReset() && m_sim->streamSide(20, 0, 0));
        QVERIFY(m_sim->streamBandScopeTone(0.125, kBandScopeToneDbfs));
        QVERIFY(stations(*m_sim));
        m_rig = std::make_unique<RadioRig>(*m_sim);
        QString why;
        QVERIFY2(m_rig->load(m_rateIndex, why), qPrintable(why));
        QVERIFY(m_rig->start());
        DeviceAbstract& d = m_rig->device();
        {
            // The second receiver restarts the device: a start, judged as one.
            const zvtest::GuiWatch::Starting restart;
            d.receiverEnabled(1, true);
        }
        QVERIFY(d.setRxFreq(0, kCentre0Hz));
        QVERIFY(d.setRxFreq(1, kCentre1Hz));
        d.setDspMode(0, 0, Mode::AM);
        d.setDownConverter(0, 0, kAmOffsetHz);
        d.setBandFilterIf(0, 0, -kAmFilterHz, kAmFilterHz);
        d.setDspMode(1, 0, Mode::USB);
        d.setDownConverter(1, 0, kUsbOffsetHz);
        d.setBandFilterIf(1, 0, kUsbLowHz, kUsbHighHz);
    }

    void cleanupTestCase()
    {
        m_rig.reset();
    }

    // Each receiver demodulates its own station at every rate: receiver 0's cable and line-out
    // carry only the AM tone, receiver 1's only the USB tone, each at its output's rate; the
    // sound card and the reply packets carry the hub's mix of both, without a gap.
    void bothReceiversAtEveryRate_data()
    {
        QTest::addColumn<int>("rateIndex");
        for (int i = 0; i <= SampleRate312kHz; ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1 Hz").arg(rateOf(i), 0, 'f', 1))) << i;
    }
    void bothReceiversAtEveryRate()
    {
        QFETCH(int, rateIndex);
        QVERIFY(setRate(rateIndex));
        RadioRig::run(kRateRunMs);
        // From here the row reads and measures what was played: the test's own work, copies and
        // fits of whole seconds of audio, with no turn of the event loop in which the plug-in's
        // GUI work could run.
        const zvtest::GuiWatch::OwnWork own;
        const double tones[2] = { kAmToneHz, kUsbToneHz };
        bool behind = false;
        for (int r = 0; r < 2; ++r) {
            const double wanted = tones[r];
            const double other = tones[1 - r];
            for (Listener* out : { &m_rig->vac(r), &m_rig->lineOut(r) }) {
                const Stereo s = out->tail(kMeasureSeconds);
                QVERIFY2(s.size() >= std::size_t(0.9 * out->rate() * kMeasureSeconds), qPrintable(QString::number(s.size())));
                ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
                const double apart = apartDb(s.left, s.rate, wanted, other);
                qInfo("receiver %d at %.0f Hz out: its tone %s, %s above the other's, longest run of zeros %zu", r,
                    s.rate, qPrintable(db(toneDb(s.left, wanted, s.rate))), qPrintable(db(apart)), longestZeroRun(s.left));
                QVERIFY2(toneDb(s.left, wanted, s.rate) >= kHeardDb, qPrintable(db(toneDb(s.left, wanted, s.rate))));
                QVERIFY2(apart >= kApartDb, qPrintable(db(apart)));
                // A wrong rate or a torn resampler would spoil the tone between the gaps. A gap
                // is a whole period the test's own audio thread, delayed now and then on a loaded
                // machine under the sanitizers, asked for before the next buffer was ready (the
                // output then plays silence): gaps are printed, not judged. At the top rate two
                // sanitized receivers need most of a core each: where a busy machine left them
                // behind (the output had gaps), the audio between the gaps is torn as well, and
                // what the tone sounds like there is the machine's figure, not the plug-in's
                // (bench/e2e measures that rate's real-time margin). It is printed, not judged.
                const bool fellBehind = longestZeroRun(s.left) >= kGapSamples;
                const std::vector<double> clean = longestUnbroken(s.left);
                if (rateIndex == SampleRate312kHz && fellBehind) {
                    behind = true;
                    qInfo("  the output fell behind here (a busy machine): its SINAD over the longest stretch "
                          "without a gap (%zu samples) is %s, not judged",
                        clean.size(), qPrintable(db(zvtest::measureTone(clean, wanted, s.rate, 0.0).sinadDb)));
                    continue;
                }
                QVERIFY2(clean.size() >= std::size_t(0.2 * s.rate), qPrintable(QString::number(clean.size())));
                const zvtest::ToneReading tone = zvtest::measureTone(clean, wanted, s.rate, 0.0);
                const double frequency = zvtest::toneFrequencyHz(clean.data(), clean.size(), wanted, s.rate);
                qInfo("  SINAD %s over its longest stretch without a gap (%zu samples), %s as one fit over that "
                      "stretch; the tone at %.3f Hz",
                    qPrintable(db(tone.sinadDb)), clean.size(), qPrintable(db(sinadDb(clean, wanted, s.rate))),
                    frequency);
                QVERIFY2(tone.valid && tone.sinadDb >= kSinadDb, qPrintable(db(tone.sinadDb)));
                QVERIFY2(std::abs(frequency - wanted) <= kToneSlackHz, qPrintable(QString::number(frequency, 'f', 3)));
            }
        }
        const Stereo card = m_rig->soundCard().tail(kMeasureSeconds);
        const Stereo replies = m_rig->replyAudio();
        for (const Stereo* mix : { &card, &replies }) {
            // A receiver that fell behind at the top rate (above) leaves the replies of that
            // time bare: how much audio they carry is then the machine's figure.
            if (mix == &replies && behind) {
                qInfo("the last replies carried %zu audio samples after the receivers fell behind, not judged",
                    mix->size());
                continue;
            }
            // The last 64 replies hold about 8 audio blocks at the top rate (one reply in 8
            // carries one; the second receiver's packets take half of them).
            QVERIFY2(mix->size() >= 600, qPrintable(QString::number(mix->size())));
            const double am = toneDb(mix->left, kAmToneHz, mix->rate);
            const double usb = toneDb(mix->left, kUsbToneHz, mix->rate);
            const std::size_t gap = longestZeroRun(mix->left);
            qInfo("mix at %.1f Hz: AM tone %s, USB tone %s, longest run of zeros %zu", mix->rate, qPrintable(db(am)),
                qPrintable(db(usb)), gap);
            QVERIFY2(am > -40.0 && usb > -40.0, "both receivers in the mix");
            QVERIFY2(std::abs(am - usb) <= 10.0, qPrintable(db(am - usb)));
            // The reply packets run on the transceiver's clock: not one sample may be missing.
            // The fake sound card's periods come from a thread of the test's own, which a
            // loaded machine under the sanitizers delays now and then (two receivers at the
            // top rate leave it little time): its empty periods are printed, not judged.
            if (mix == &replies)
                QVERIFY2(gap < 8, qPrintable(QString::number(gap)));
        }
    }

    // A window with no audio to measure says why it has no level, in words; the reports of the
    // setters' rows below read so where a cable played nothing.
    void levelsSayWhenThereIsNoAudio_data()
    {
        QTest::addColumn<Reading>("reading");
        QTest::addColumn<QString>("report");
        const std::nullopt_t silence = std::nullopt;
        QTest::newRow("an empty window") << Reading([] { return shown(levelOf(playing({}), 1000.0)); })
                                         << "no level (the window holds no audio)";
        QTest::newRow("a window of a gap alone") << Reading([=] {
            return shown(levelOf(playing({ { silence, 0.5 } }), 1000.0));
        }) << "no level (the window holds gaps alone)";
        QTest::newRow("the tone") << Reading([] {
            return shown(levelOf(playing({ { -6.0, 0.5 } }), 1000.0));
        }) << "-6.0 dB";
        QTest::newRow("no piece since the step") << Reading([] {
            return shown(levelAfterStep(playing({ { -36.0, 0.05 } }), 1000.0, -6.0, -30.0));
        }) << "no level (no whole piece of 0.1 s played since the step)";
        QTest::newRow("a step that never showed") << Reading([] {
            return shown(levelAfterStep(playing({ { -6.0, 1.0 } }), 1000.0, -6.0, -30.0));
        }) << "no level (the step never showed in the 10 piece(s) played since)";
        QTest::newRow("one piece after the step") << Reading([] {
            return shown(levelAfterStep(playing({ { -6.0, 0.9 }, { -36.0, 0.2 } }), 1000.0, -6.0, -30.0));
        }) << "no level (1 whole piece(s) without a gap followed the step, 2 needed)";
        QTest::newRow("the step") << Reading([] {
            return shown(levelAfterStep(playing({ { -6.0, 0.5 }, { -36.0, 0.5 } }), 1000.0, -6.0, -30.0));
        }) << "-36.0 dB";
    }
    void levelsSayWhenThereIsNoAudio()
    {
        QFETCH(Reading, reading);
        QFETCH(QString, report);
        // Audio made up and measured by the test while the device runs on beside it.
        const QString said = [&] {
            const zvtest::GuiWatch::OwnWork own;
            return reading();
        }();
        QCOMPARE(said, report);
    }

    // The host's setters: the commands each one sends, in order, and what the listener hears
    // next. The simulated front end does not change the signal with the preamp, the antenna or
    // the drive: the station plays on, moved only by the plug-in's own preamp correction.
    void settingsOnTheWireAndInTheAudio_data()
    {
        QTest::addColumn<Setter>("apply");
        QTest::addColumn<SentList>("sent");
        QTest::addColumn<HeardList>("heard");
        using F = Setter;
        using M = fakehost::FakeDeviceManager;
        const double kNan = std::nan("");
        const auto tenths = [](double hz) { return qint64(std::llround(hz * 10.0)); };
        QTest::newRow("retune receiver 0 away") << F([](DeviceAbstract& d, M&) { d.setRxFreq(0, kCentre0Hz + 30000.0); })
                                                << SentList{ { kRxFreq, 0u, tenths(kCentre0Hz + 30000.0) } }
                                                << HeardList{ { 0, 0, kNan } };
        QTest::newRow("and back") << F([](DeviceAbstract& d, M&) { d.setRxFreq(0, kCentre0Hz); })
                                  << SentList{ { kRxFreq, 0u, tenths(kCentre0Hz) } } << HeardList{ { 0, 1, kNan } };
        // The host sends the mode's own filter with the mode.
        QTest::newRow("receiver 1 in LSB") << F([](DeviceAbstract& d, M&) {
            d.setDspMode(1, 0, Mode::LSB);
            d.setBandFilterIf(1, 0, -kUsbHighHz, -kUsbLowHz);
        }) << SentList() << HeardList{ { 1, 0, kNan } };
        QTest::newRow("back in USB") << F([](DeviceAbstract& d, M&) {
            d.setDspMode(1, 0, Mode::USB);
            d.setBandFilterIf(1, 0, kUsbLowHz, kUsbHighHz);
        }) << SentList() << HeardList{ { 1, 1, kNan } };
        QTest::newRow("filter below the tone") << F([](DeviceAbstract& d, M&) { d.setBandFilterIf(1, 0, kUsbLowHz, 800.0); })
                                               << SentList() << HeardList{ { 1, 0, kNan } };
        QTest::newRow("filter open again") << F([](DeviceAbstract& d, M&) { d.setBandFilterIf(1, 0, kUsbLowHz, kUsbHighHz); })
                                           << SentList() << HeardList{ { 1, 1, kNan } };
        // The root's own antenna operations do nothing: the host picks an HF antenna through its
        // radio state, which device control follows with both antenna commands (paths: the
        // receive bit for the receive box past "A3", the transmit bit for the transmit box past
        // "A3"; then the switch's code for the receive box past "A2" and the host switcher's
        // antenna), receiver 0 being on HF and neither transmitting nor tuning.
        QTest::newRow("receive antenna \"ADC IN\"") << F([](DeviceAbstract&, M& m) { emit m.rxAntSwChanged(2); })
                                                     << SentList{ { kAntennaPaths, 0u, 1 }, { kAntennaSwitch, 0u, 3 } }
                                                     << HeardList{ { 0, 1, kNan } };
        QTest::newRow("transmit antenna \"DAC OUT\"") << F([](DeviceAbstract&, M& m) { emit m.txAntSwChanged(2); })
                                                       << SentList{ { kAntennaPaths, 0u, 3 }, { kAntennaSwitch, 0u, 3 } }
                                                       << HeardList{ { 0, 1, kNan } };
        QTest::newRow("receive antenna \"A2\", the host's switcher on its antenna 1") << F([](DeviceAbstract&, M& m) {
            m.fakeAntennaSwitcher().setState(0, 1);
            emit m.rxAntSwChanged(0);
        }) << SentList{ { kAntennaPaths, 0u, 2 }, { kAntennaSwitch, 0u, 2 } } << HeardList{ { 0, 1, kNan } };
        // The simulated front end does not amplify: from step 0 the plug-in's correction for
        // step 3 lowers the stream's scale by the two corrections' difference. Within the AGC's
        // hang the SSB receiver's tone follows it, the AM receiver's falls further.
        const double step = kPreampCorrectionDb[3] - kPreampCorrectionDb[0];
        QTest::newRow("preamp +10 dB") << F([](DeviceAbstract& d, M&) { d.setPreamp(3); })
                                       << SentList{ { kPreamp, 0u, 3 } }
                                       << HeardList{ { 1, -1, step }, { 0, -1, amFallDb(step) } };
        QTest::newRow("drive 50") << F([](DeviceAbstract& d, M&) { d.setDrive(0, 50); }) << SentList{ { kDrive, 0u, 127 } }
                                  << HeardList{ { 1, 1, kNan } };
    }
    void settingsOnTheWireAndInTheAudio()
    {
        QFETCH(Setter, apply);
        QFETCH(SentList, sent);
        QFETCH(HeardList, heard);
        // At the lowest rate, where both receivers keep up on a busy machine: what a setting
        // changes in the audio does not depend on the rate.
        if (m_rateIndex != 0) {
            QVERIFY(setRate(0));
            RadioRig::run(kRateRunMs);
        }
        // Over the cable's last half second.
        const auto levelNow = [&](int receiver) {
            // The window goes inside the test's own work too: freeing it may fall on the
            // sanitizer's recycling of its quarantine, which the test's windows filled.
            const zvtest::GuiWatch::OwnWork own;
            return levelOf(m_rig->vac(receiver).tail(0.5), receiver == 0 ? kAmToneHz : kUsbToneHz);
        };
        const Level before[2] = { levelNow(0), levelNow(1) };
        const std::size_t playedBefore[2] = { m_rig->vac(0).played(), m_rig->vac(1).played() };
        QVERIFY(m_sim->clearLog());
        apply(m_rig->device(), m_rig->manager());
        std::int64_t after = 0;
        for (const Sent& want : sent) {
            QVERIFY2(RadioRig::waitFor([&] { return !commands(*m_sim, want.code).empty(); }, 2000),
                qPrintable(QStringLiteral("0x%1").arg(want.code, 4, 16, QLatin1Char('0'))));
            const Command c = commands(*m_sim, want.code).back();
            QCOMPARE(c.argument, want.argument);
            if (want.word >= 0)
                QCOMPARE(qint64(c.word()), want.word);
            QVERIFY2(c.ns > after, "in order");
            after = c.ns;
        }
        RadioRig::run(kSettleMs);
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToHear);
        for (const Heard& h : heard) {
            // A busy machine plays a change late: the last half second may still hold the audio
            // from before it. The audio must come to what the row wants, not within a set time.
            // A window with no audio to measure is neither heard nor unheard.
            const auto judged = [&](const Level& level) {
                return level.db && (h.heard == 1 ? *level.db >= kHeardDb : *level.db <= kUnheardDb);
            };
            Level level = levelNow(h.receiver);
            if (h.heard >= 0)
                RadioRig::waitFor(
                    [&] {
                        level = levelNow(h.receiver);
                        return judged(level);
                    },
                    3000);
            const Level& was = before[h.receiver];
            qInfo("receiver %d: its station's tone %s (%s before)", h.receiver, qPrintable(shown(level)),
                qPrintable(shown(was)));
            if (!std::isnan(h.changeDb)) {
                QVERIFY2(was.db, qPrintable("before the setting: " + shown(was)));
                Listener& cable = m_rig->vac(h.receiver);
                const double hz = h.receiver == 0 ? kAmToneHz : kUsbToneHz;
                Level held;
                RadioRig::waitFor(
                    [&] {
                        const double since = double(cable.played() - playedBefore[h.receiver]) / cable.rate();
                        const zvtest::GuiWatch::OwnWork own;
                        held = levelAfterStep(cable.tail(since), hz, *was.db, h.changeDb);
                        return held.db.has_value();
                    },
                    3000);
                qInfo("  its level held after the step: %s", qPrintable(shown(held)));
                QVERIFY2(held.db, qPrintable(shown(held)));
                QVERIFY2(std::abs(*held.db - *was.db - h.changeDb) <= kChangeToleranceDb,
                    qPrintable(db(*held.db - *was.db) + QStringLiteral(", not ") + db(h.changeDb)));
            }
            if (h.heard >= 0)
                QVERIFY2(judged(level), qPrintable(shown(level)));
        }
    }

    // The panorama line the host reads shows each signal in its bin at its level.
    void panoramaShowsEachSignal()
    {
        const double rate = rateOf(m_rateIndex);
        const double bin = rate / kSpectrumSize;
        struct Mark { int bins; double dbfs; };
        const std::vector<Mark> marks = { { -700, -25.0 }, { 300, -45.0 }, { 900, -65.0 } };
        QVERIFY(m_sim->sceneClear(0) && m_sim->sceneSeed(0, 21) && m_sim->sceneNoise(0, -110.0));
        for (const Mark& m : marks)
            QVERIFY(m_sim->sceneAdd(0, zvscene::SceneSignal::tone(0.0, m.dbfs).at(kCentre0Hz + m.bins * bin)));
        const int before = m_rig->panoramaLines(0);
        // The averager holds the last lines: wait for enough of the new scene to fill it.
        QVERIFY(RadioRig::waitFor([&] { return m_rig->panoramaLines(0) > before + 40; }, 5000));
        const std::vector<float> line = m_rig->panorama(0);
        QCOMPARE(int(line.size()), kSpectrumSize);
        for (const Mark& m : marks) {
            const int want = binOf(m.bins * bin, rate);
            const int got = peakNear(line, want, 5);
            const double level = line[std::size_t(got)];
            qInfo("panorama: %.1f dBFS at bin %d shows %.2f dB at bin %d", m.dbfs, want, level, got);
            QVERIFY2(std::abs(got - want) <= 1, qPrintable(QString::number(got)));
            QVERIFY2(std::abs(level - (m.dbfs + kAveragerDb)) <= kLevelToleranceDb, qPrintable(db(level)));
        }
        QVERIFY(stations(*m_sim));
    }

    // The band-scope line shows the transceiver's band-scope tone in its bin at its level, moved
    // by the preamp step's correction (the last row leaves step 3 as the earlier tests left it).
    void bandScopeShowsTheTone_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("preamp step 0") << 0;
        QTest::newRow("preamp step 3") << 3;
    }
    void bandScopeShowsTheTone()
    {
        QFETCH(int, step);
        m_rig->device().setPreamp(uint(step));
        m_rig->device().setBandScope(true, 14100000, 2);
        QVERIFY(RadioRig::waitFor([&] { return !m_rig->bandScope().empty(); }, 5000));
        RadioRig::run(1500); // the averager's 25 lines
        const std::vector<float> line = m_rig->bandScope();
        QCOMPARE(int(line.size()), kSpectrumSize);
        const int want = kSpectrumSize / 2 + kSpectrumSize / 8;
        const int got = peakNear(line, want, 8);
        const double level = line[std::size_t(got)];
        std::vector<float> sorted = line;
        std::nth_element(sorted.begin(), sorted.begin() + kSpectrumSize / 2, sorted.end());
        const double floor = sorted[kSpectrumSize / 2];
        qInfo("band scope: the tone for bin %d shows %.2f dB at bin %d, the line's median %.2f dB", want, level, got, floor);
        QVERIFY2(std::abs(got - want) <= 1, qPrintable(QString::number(got)));
        QVERIFY2(level - floor >= 40.0, qPrintable(db(level - floor)));
        const double expected = kBandScopeToneDbfs + kBandScopeScaleDb + kPreampCorrectionDb[step] + kAveragerDb;
        QVERIFY2(std::abs(level - expected) <= kBandScopeToleranceDb, qPrintable(db(level - expected)));
        m_rig->device().setBandScope(false, 14100000, 2);
    }

    // A recording through the host's IQ-recording setters is a file soxi reads at the stream's
    // rate in every layout; the own layout holds the transceiver's payloads bit for bit.
    void iqRecording_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("own layout") << int(tq::file::IQFile::Own);
        QTest::newRow("plain WAVE") << int(tq::file::IQFile::Wave);
        QTest::newRow("HDSDR layout") << int(tq::file::IQFile::Hdsdr);
    }
    void iqRecording()
    {
        QFETCH(int, format);
        const QString soxi = QStandardPaths::findExecutable(QStringLiteral("soxi"));
        QVERIFY2(!soxi.isEmpty(), "soxi (package sox, scripts/setup) is needed");
        IQRecorderConfigure& config = m_rig->bridge().fakeIqRecorderConfigure();
        config.setFormat(tq::file::IQFile::Format(format));
        const QDir folder(config.path());
        const QStringList before = folder.entryList({ QStringLiteral("*.wav") }, QDir::Files);
        DeviceAbstract& d = m_rig->device();
        d.writeIQ(true, 0);
        RadioRig::run(1000);
        d.writeIQ(false, 0);
        QString file;
        QVERIFY(RadioRig::waitFor(
            [&] {
                for (const QString& name : folder.entryList({ QStringLiteral("*.wav") }, QDir::Files))
                    if (!before.contains(name))
                        file = folder.filePath(name);
                return !file.isEmpty();
            },
            2000));
        RadioRig::run(200); // the writer finishes its header on its own thread

        {
            // Reading the file, with soxi and here, is the test's own work.
            const zvtest::GuiWatch::OwnWork own;
            QProcess p;
            p.start(soxi, { QStringLiteral("-r"), file });
            QVERIFY(p.waitForFinished(10000));
            const QString rate = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
            qInfo("soxi -r: %s (%s)", qPrintable(rate),
                qPrintable(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(rate.toDouble(), std::floor(rateOf(m_rateIndex)));
            if (format == tq::file::IQFile::Own) {
                // Receiver 0's payloads, bit for bit, also where a frame carries both receivers.
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray samples = ownLayoutSamples(f.readAll());
                constexpr int kPayload = 1200;
                QVERIFY(!samples.isEmpty() && samples.size() % kPayload == 0);
                const int chunks = samples.size() / kPayload;
                // Most of the second: the writer opens its file on its own thread after the call, and
                // under ThreadSanitizer the receive chain that feeds it runs several times slower.
                QVERIFY2(chunks > int(0.5 * rateOf(m_rateIndex) / 200 / zvtest::kTimeFactor),
                    qPrintable(QString::number(chunks)));
                QCOMPARE(matchingPayloads(*m_sim, 0, samples), chunks);
            }
        }
        // Let the next recording's name (to the second) differ from this one's.
        RadioRig::run(1000);
    }
};

QTEST_MAIN(TestRoadReceive)
#include "test_road_receive.moc"
