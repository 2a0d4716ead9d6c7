// The root's attachment to the host manager: preconditions, the front-end boxes, the sensor
// hub, the transmit-processing settings seeded and followed, the display settings, the
// sample-rate slot, a repeated attachment, and every checked connection of the build-up.
#include <QCheckBox>
#include <QComboBox>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "RootRig.h"
#include "source/Dsp/hub/HubAccess.h"
#include "source/Dsp/hub/ManagerRows.h"
#include "source/Dsp/transmitter/TransmitterProbe.h"
#include "support/DeathTest.h"
#include "support/MessageCapture.h"
#include "support/ProgramRun.h"
#include "tq_checked_connect.h"

using namespace roottest;

namespace
{
// Passed by buildUpInAChild when it starts this same executable again; main compares argv[1] with
// it and then runs buildUp instead of the tests.
const char* const kBuildUp = "--build-up";
using M = DeviceManagerAbstract;
using P = orvxTransmitterProbe;

// One transmit-processing setting of the manager: the signal, how to put a value of the
// test's into the manager (step 0, read by the seeding) or send it (step 1, through the
// signal), and whether the transmitter holds the value of a step. Per-filter and per-band
// settings use the index, so that every filter and band holds a value of its own.
struct TxRow {
    // The signal's signature, used here as a label in failure messages. The row emits through the
    // member pointer given to its helper, so a misspelling here would mislead a reader but not
    // change what is tested.
    QByteArray signal;
    // How many index values the row takes: 1 for a plain setting, otherwise the number of filters
    // or bands. The test's loops run the index from 0 to instances - 1.
    unsigned instances;
    // Step 0 writes the manager's field and emits nothing; step 1 emits the signal and leaves the
    // field at its step 0 value. The test relies on this split to tell seeding from following.
    std::function<void(M&, unsigned index, int step)> put;
    // Reads the transmitter back through the probe and compares it with the value of the step,
    // after any conversion the transmitter applies.
    std::function<bool(P&, unsigned index, int step)> holds;
};

// Tolerance relative to the expected value b, with a floor of 1e-9 for magnitudes up to 1: an
// expected 2340 Hz may be off by 2.34e-6, an expected 0 by 1e-9. Booleans and integers are
// compared through here too, converted to double.
bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// A plain setting: value v[step] into field (step 0) or out of the signal (step 1), held when
// read(probe) equals held(v[step]).
template <typename T>
TxRow plain(
    const char* signal, T M::*field, void (M::*changed)(T), std::array<T, 2> v,
    std::function<double(P&)> read, std::function<double(T)> held = [](T x) { return double(x); })
{
    // The lambdas capture by copy, since the row outlives this call and its parameters. The index
    // is ignored because a plain setting has a single instance.
    return { signal, 1,
        [=](M& m, unsigned, int step) {
            // Writing the field is silent, so a step 0 value can reach the transmitter only if the
            // attachment reads the field. In the other branch emit expands to nothing and the
            // signal is called through its member pointer.
            if (step == 0)
                m.*field = v[std::size_t(step)];
            else
                emit(m.*changed)(v[std::size_t(step)]);
        },
        [=](P& p, unsigned, int step) { return near(read(p), held(v[std::size_t(step)])); } };
}

// A setting of one of the five shaping filters.
template <typename T>
TxRow filter(const char* signal, T (M::*field)[M::kTxFilters], void (M::*changed)(uint, T),
    std::function<T(unsigned, int)> value, std::function<double(P&, unsigned)> read)
{
    // The value comes from one function for both lambdas, so what is put and what is expected
    // cannot drift apart. It is worked out again from index and step on each call.
    return { signal, M::kTxFilters,
        [=](M& m, unsigned i, int step) {
            // Here the field is a plain array inside the manager, so the member pointer is applied
            // first and the result indexed. Step 1 sends the index along with the value, as the
            // signal has to say which filter it means.
            if (step == 0)
                (m.*field)[i] = value(i, step);
            else
                emit(m.*changed)(i, value(i, step));
        },
        [=](P& p, unsigned i, int step) { return near(read(p, i), double(value(i, step))); } };
}

// A setting of one of the ten equaliser bands.
TxRow band(const char* signal, QVector<double> M::*field, void (M::*changed)(uint, double),
    std::function<double(unsigned, int)> value, std::function<double(P&, unsigned)> read)
{
    // The bands are kept in a QVector rather than in an array, which is why they need a helper
    // apart from filter. Their values are doubles throughout, so no template is needed.
    return { signal, M::kTxEqualizerBands,
        [=](M& m, unsigned i, int step) {
            // QVector's operator[] does not grow the vector: the manager must already hold an
            // element for each band before step 0 is put.
            if (step == 0)
                (m.*field)[int(i)] = value(i, step);
            else
                emit(m.*changed)(i, value(i, step));
        },
        [=](P& p, unsigned i, int step) { return near(read(p, i), value(i, step)); } };
}

// Rows in the manager's order; values chosen apart from the transmitter's defaults.
std::vector<TxRow> txRows()
{
    // The rotator's frequency is read back as a fraction of the sample rate, so its row expects
    // 500 / rate and 900 / rate rather than the hertz that were sent.
    const double rate = orvxTransmitter::kSampleRate;
    return {
        plain<bool>("txDcBlockEnableChanged(bool)", &M::txDcBlockEnable, &M::txDcBlockEnableChanged,
            { false, true }, [](P& p) { return p.dcBlockEnabled(); }),
        plain<uint>("txDcBlockTauChanged(quint32)", &M::txDcBlockTau, &M::txDcBlockTauChanged, { 7, 12 },
            [](P& p) { return p.dcBlockTau(); }),
        plain<bool>("txNoiseGateEnableChanged(bool)", &M::txNoiseGateEnable, &M::txNoiseGateEnableChanged,
            { true, false }, [](P& p) { return p.gate().enable; }),
        plain<double>("txNoiseGateRatioChanged(double)", &M::txNoiseGateRatio, &M::txNoiseGateRatioChanged,
            { 4.5, 7.25 }, [](P& p) { return p.gate().ratio; }),
        plain<int>("txNoiseGateThresholdChanged(qint32)", &M::txNoiseGateThreshold,
            &M::txNoiseGateThresholdChanged, { -33, -70 }, [](P& p) { return p.gate().threshold; }),
        plain<uint>("txNoiseGateAttackChanged(quint32)", &M::txNoiseGateAttack, &M::txNoiseGateAttackChanged,
            { 17, 42 }, [](P& p) { return p.gate().attack; }),
        plain<uint>("txNoiseGateReleaseChanged(quint32)", &M::txNoiseGateRelease,
            &M::txNoiseGateReleaseChanged, { 23, 64 }, [](P& p) { return p.gate().release; }),
        plain<bool>("txCompressorEnableChanged(bool)", &M::txCompressorEnable, &M::txCompressorEnableChanged,
            { true, false }, [](P& p) { return p.compressor().enable; }),
        plain<double>("txCompressorRatioChanged(double)", &M::txCompressorRatio, &M::txCompressorRatioChanged,
            { 4.5, 9.0 }, [](P& p) { return p.compressor().ratio; }),
        plain<int>("txCompressorThresholdChanged(qint32)", &M::txCompressorThreshold,
            &M::txCompressorThresholdChanged, { -25, -50 }, [](P& p) { return p.compressor().threshold; }),
        plain<uint>("txCompressorAttackChanged(quint32)", &M::txCompressorAttack,
            &M::txCompressorAttackChanged, { 2, 4 }, [](P& p) { return p.compressor().attack; }),
        plain<uint>("txCompressorReleaseChanged(quint32)", &M::txCompressorRelease,
            &M::txCompressorReleaseChanged, { 250, 1200 }, [](P& p) { return p.compressor().release; }),
        plain<uint>("txCompressorTypeChanged(quint32)", &M::txCompressorType, &M::txCompressorTypeChanged,
            { 1, 0 }, [](P& p) { return p.compressor().knee; }),
        plain<uint>("txCompressorKneeChanged(quint32)", &M::txCompressorKnee, &M::txCompressorKneeChanged,
            { 12, 30 }, [](P& p) { return p.compressor().kneeHalfWidth; }),
        plain<bool>("txAgcEnableChanged(bool)", &M::txAgcEnable, &M::txAgcEnableChanged, { false, true },
            [](P& p) { return p.speechAgc().enable; }),
        plain<double>("txAgcAttackChanged(double)", &M::txAgcAttack, &M::txAgcAttackChanged, { 2.5, 0.5 },
            [](P& p) { return p.speechAgc().attack; }),
        plain<uint>("txAgcReleaseChanged(quint32)", &M::txAgcRelease, &M::txAgcReleaseChanged, { 700, 150 },
            [](P& p) { return p.speechAgc().decay; }),
        plain<uint>("txAgcHangTimeChanged(quint32)", &M::txAgcHangTime, &M::txAgcHangTimeChanged,
            { 250, 900 }, [](P& p) { return p.speechAgc().hang; }),
        // The AGC aims half a decibel above the ceiling it is given.
        plain<int>(
            "txAgcMaxAmplitudeChanged(qint32)", &M::txAgcMaxAmplitude, &M::txAgcMaxAmplitudeChanged,
            { -3, -10 }, [](P& p) { return p.speechAgc().targetDb; }, [](int x) { return x + 0.5; }),
        plain<bool>("txLimiterEnableChanged(bool)", &M::txLimiterEnable, &M::txLimiterEnableChanged,
            { true, false }, [](P& p) { return p.limiter().enable; }),
        plain<double>("txLimiterAttackChanged(double)", &M::txLimiterAttack, &M::txLimiterAttackChanged,
            { 3.5, 20.0 }, [](P& p) { return p.limiter().attack; }),
        plain<uint>("txLimiterReleaseChanged(quint32)", &M::txLimiterRelease, &M::txLimiterReleaseChanged,
            { 40, 80 }, [](P& p) { return p.limiter().release; }),
        plain<uint>("txLimiterHangTimeChanged(quint32)", &M::txLimiterHangTime, &M::txLimiterHangTimeChanged,
            { 150, 60 }, [](P& p) { return p.limiter().hold; }),
        plain<int>("txLimiterInputBoostChanged(qint32)", &M::txLimiterInputBoost,
            &M::txLimiterInputBoostChanged, { 6, -3 }, [](P& p) { return p.limiter().inputGainDb; }),
        plain<int>("txLimiterMaxAmplitudeChanged(qint32)", &M::txLimiterMaxAmplitude,
            &M::txLimiterMaxAmplitudeChanged, { -2, -6 }, [](P& p) { return p.limiter().ceilingDb; }),
        plain<bool>("txClipperEnableChanged(bool)", &M::txClipperEnable, &M::txClipperEnableChanged,
            { false, true }, [](P& p) { return p.cessb().enable; }),
        plain<uint>("txClipperTypeChanged(quint32)", &M::txClipperType, &M::txClipperTypeChanged, { 2, 1 },
            [](P& p) { return p.clipperType(); }),
        plain<double>("txClipperKneeChanged(double)", &M::txClipperKnee, &M::txClipperKneeChanged,
            { 1.5, 3.0 }, [](P& p) { return p.clipperKnee(); }),
        plain<int>(
            "txClipperThresholdChanged(qint32)", &M::txClipperThreshold, &M::txClipperThresholdChanged,
            // The clipper works on the envelope: its threshold is the amplitude at 1.5 times the dB.
            { -6, -12 }, [](P& p) { return p.cessb().threshold; },
            [](int x) { return std::pow(10.0, 1.5 * x / 20.0); }),
        plain<double>("txClipperOutGainChanged(double)", &M::txClipperOutGain, &M::txClipperOutGainChanged,
            { 2.5, -1.0 }, [](P& p) { return p.clipperOutGain(); }),
        plain<bool>("txRotatorEnableChanged(bool)", &M::txRotatorEnable, &M::txRotatorEnableChanged,
            { true, false }, [](P& p) { return p.rotator().enable; }),
        plain<int>(
            "txRotatorFreqChanged(int)", &M::txRotatorFreq, &M::txRotatorFreqChanged, { 500, 900 },
            [](P& p) { return p.rotatorFrequency(); }, [rate](int x) { return x / rate; }),
        plain<int>("txRotatorTapsChanged(int)", &M::txRotatorTaps, &M::txRotatorTapsChanged, { 7, 15 },
            [](P& p) { return p.rotatorStages(); }),
        plain<bool>("txPreProcEnableChanged(bool)", &M::txPreProcEnable, &M::txPreProcEnableChanged,
            { true, false }, [](P& p) { return p.processor().enable; }),
        plain<int>(
            "txPreProcBoostChanged(int)", &M::txPreProcBoost, &M::txPreProcBoostChanged, { 10, 20 },
            [](P& p) { return p.processor().inputGain; }, [](int x) { return std::pow(10.0, x / 20.0); }),
        plain<int>("txPreProcAttackChanged(int)", &M::txPreProcAttack, &M::txPreProcAttackChanged, { 20, 60 },
            [](P& p) { return p.processor().attack; }),
        plain<int>("txPreProcReleaseChanged(int)", &M::txPreProcRelease, &M::txPreProcReleaseChanged,
            { 30, 90 }, [](P& p) { return p.processor().release; }),
        plain<int>("txPreProcModeChanged(int)", &M::txPreProcMode, &M::txPreProcModeChanged, { 3, 5 },
            [](P& p) { return p.processor().curve; }),
        // Filter i of step s: every filter and both steps apart.
        filter<bool>(
            "txFilterEnableChanged(quint32,bool)", &M::txFilterEnable, &M::txFilterEnableChanged,
            [](unsigned, int s) { return s == 0; },
            [](P& p, unsigned i) { return p.shaping(i).enable; }),
        filter<uint>(
            "txFilterTypeChanged(quint32,quint32)", &M::txFilterType, &M::txFilterTypeChanged,
            [](unsigned i, int s) { return uint(1 + (i + uint(s)) % 5); },
            [](P& p, unsigned i) { return p.shapingType(i); }),
        filter<double>(
            "txFilterFreqChanged(quint32,double)", &M::txFilterFreq, &M::txFilterFreqChanged,
            [](unsigned i, int s) { return 400.0 + 300.0 * i + 50.0 * s; },
            [](P& p, unsigned i) { return p.shapingFrequency(i); }),
        filter<double>(
            "txFilterQualityChanged(quint32,double)", &M::txFilterQuality, &M::txFilterQualityChanged,
            [](unsigned i, int s) { return 0.8 + 0.2 * i + 0.05 * s; },
            [](P& p, unsigned i) { return p.shapingQuality(i); }),
        filter<double>(
            "txFilterGainChanged(quint32,double)", &M::txFilterGain, &M::txFilterGainChanged,
            [](unsigned i, int s) { return -4.0 + 1.5 * i + 0.5 * s; },
            [](P& p, unsigned i) { return p.shapingGain(i); }),
        plain<bool>("txEqualizerEnableChanged(bool)", &M::txEqualizerEnable, &M::txEqualizerEnableChanged,
            { true, false }, [](P& p) { return p.equalizer().enable(); }),
        plain<double>("txEqualizerGainChanged(double)", &M::txEqualizerGain, &M::txEqualizerGainChanged,
            { 4.0, -7.0 }, [](P& p) { return p.equalizer().equalizer().outputGainDb; }),
        band(
            "txEqualizerBandGainChanged(quint32,double)", &M::txEqualizerBandGain,
            &M::txEqualizerBandGainChanged, [](unsigned i, int s) {
                // Whole decibels, none of them the flat 0 dB.
                const double v = i < 5 ? -5.0 + i : i - 4.0;
                // Step 0 gives bands 0 to 4 the gains -5 to -1 and bands 5 to 9 the gains 1 to 5.
                // Step 1 flips the sign, so band 0 goes from -5 to 5 and band 9 from 5 to -5: no
                // two bands share a value within a step, and each band changes between the steps.
                return s == 0 ? v : -v;
            },
            [](P& p, unsigned i) { return p.equalizer().bandGain(int(i)); }),
        band(
            "txEqualizerBandFreqChanged(quint32,double)", &M::txEqualizerBandFreq,
            &M::txEqualizerBandFreqChanged, [](unsigned i, int s) { return 80.0 + 250.0 * i + 10.0 * s; },
            [](P& p, unsigned i) { return p.equalizer().equalizer().bands[i].frequency; }),
        band(
            "txEqualizerBandQualityChanged(quint32,double)", &M::txEqualizerBandQuality,
            &M::txEqualizerBandQualityChanged, [](unsigned i, int s) { return 0.9 + 0.1 * i + 0.3 * s; },
            [](P& p, unsigned i) { return p.equalizer().equalizer().bands[i].quality; }),
    };
}

// The front-end and display connections as documented: sender, signal, receiver, slot
// (objects by the names the test gives them).
const QList<QStringList> kTableA {
    { "chbExtCtrlEnable", "toggled(bool)", "manager", "setExtCtrlEnable(bool)" },
    { "chbLpf", "toggled(bool)", "manager", "setWideFilter(bool)" },
    { "chbAuto", "toggled(bool)", "manager", "setWideFilterAuto(bool)" },
    { "cbVhfLna", "toggled(bool)", "manager", "setVhfLna(bool)" },
    { "chbPll", "toggled(bool)", "manager", "setExternalReference(bool)" },
    { "manager", "ctcssLevelChanged(int)", "root", "setCtcssLevel(int)" },
    { "manager", "sDeviceAvalible()", "root", "isDeviceAvalible()" },
    { "manager", "waterfallFilterChanged(bool)", "hub", "setWaterfallFilter(bool)" },
    { "manager", "apfChanged(quint32, bool)", "hub", "setApf(quint32, bool)" },
    { "manager", "dseChanged(quint32, bool)", "hub", "setDse(quint32, bool)" },
    { "manager", "display4kModeChanged(bool)", "root", "on4k(bool)" },
    { "hub", "wfmStereo(quint32,bool)", "manager", "onWfmStereo(quint32,bool)" },
    { "manager", "micIdChanged(quint32, quint32)", "root", "setMicId(quint32, quint32)" },
};

// For signatures recorded from SIGNAL() and SLOT(). Normalizing removes differences of spacing, so
// that "apfChanged(quint32, bool)" and "apfChanged(quint32,bool)" compare equal.
QByteArray normalized(const QByteArray& coded)
{
    // Drop the code digit that SIGNAL() and SLOT() put in front.
    return QMetaObject::normalizedSignature(coded.mid(1).constData());
}

// For the tables' signatures, which carry no code digit; passing them to normalized() would cut
// off their first letter.
QByteArray normalizedPlain(const QByteArray& s)
{
    return QMetaObject::normalizedSignature(s.constData());
}

// transmitProcessing takes one probe before the attachment and reads through it after each change,
// so the probe has to look at the hub's live transmitter and must not be used once the hub is
// gone.
P probeOf(DspZavrin2DX& hub)
{
    return P { *DspTestAccess::transmitter(hub).unsafe_get() };
}

// The order matters: entry i belongs to box i and state i in frontEndBoxes, and the first five
// rows of kTableA follow the same order. Reordering one means reordering the others.
const QStringList kFrontEnd { "setExtCtrlEnable", "setWideFilter", "setWideFilterAuto", "setVhfLna",
    "setExternalReference" };
} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once for each
// row of its _data companion. The tests build their own RootRig and share no object:
// RootRig::Initialised where something must be set or watched before the attachment,
// RootRig::Attached where the attachment is just the starting point.
class TestRootManager : public QObject
{
    Q_OBJECT

private slots:
    // The message column is the text of the condition that must fail. The two rows take the checks
    // one after the other: a null manager stops at the first, a manager whose sensors() is null
    // gets past it and stops at the second.
    void preconditions_data()
    {
        QTest::addColumn<bool>("withManager");
        QTest::addColumn<QString>("message");
        QTest::newRow("no manager") << false << "manager != nullptr";
        QTest::newRow("manager without sensors") << true << "manager->sensors() != nullptr";
    }
    // A failed precondition ends the process, so the attachment is tried in a child and judged by
    // what that child wrote to stderr. The output must name both the condition and the function,
    // otherwise a death elsewhere in the build-up would pass for the expected one.
    void preconditions()
    {
        QFETCH(bool, withManager);
        QFETCH(QString, message);
        // The rig is built inside the lambda, so it lives in the child alone and the parent keeps
        // nothing of the process that dies. The flag is captured by value.
        const zvtest::DeathResult death = zvtest::runInChild([withManager] {
            RootRig rig(RootRig::Initialised);
            // A separate bare manager is used because the rig's own one comes with fake sensors
            // and would meet the second condition.
            fakehost::RecordingDeviceManager plain;
            rig.r().setManager(withManager ? &plain : nullptr);
        }, 60000);
        // Checked first: if the child survived, the two text checks below would report a missing
        // message instead of the real finding.
        QVERIFY2(death.died, qPrintable(death.stderrText));
        QVERIFY2(death.stderrText.contains(message), qPrintable(death.stderrText));
        // Compilers space the pointer in a function's signature differently, "Abstract*" or
        // "Abstract *", so blanks are removed from both sides before the search.
        QVERIFY2(zvtest::withoutBlanks(death.stderrText)
                     .contains(
                         zvtest::withoutBlanks("virtual void Zavrin2DX::setManager(DeviceManagerAbstract*)")),
            qPrintable(death.stderrText));
    }

    void frontEndBoxes_data()
    {
        // The list follows the order of the boxes: external control, wide filter, automatic
        // filter, VHF amplifier, external reference.
        QTest::addColumn<QList<bool>>("states");
        // Together the rows hold every pair of boxes apart at least once.
        QTest::newRow("ext, VHF") << QList<bool> { true, false, false, true, false };
        // Read down the three rows, the boxes are 100, 010, 001, 101 and 011. All five patterns
        // differ, so if two boxes were swapped on their way to the manager, at least one row would
        // show it.
        QTest::newRow("wide, reference") << QList<bool> { false, true, false, false, true };
        QTest::newRow("auto, VHF, reference") << QList<bool> { false, false, true, true, true };
    }
    // The boxes' states reach the manager after device control's own calls, in the order of
    // the boxes; a later toggle of a box reaches its slot.
    void frontEndBoxes()
    {
        // The boxes are set while nothing is attached yet, so the attachment itself has to read
        // their states; no toggled signal can have carried them to this manager.
        QFETCH(QList<bool>, states);
        RootRig rig(RootRig::Initialised);
        Ui_Options& ui = rig.ui();
        QCheckBox* const boxes[] = { ui.chbExtCtrlEnable, ui.chbLpf, ui.chbAuto, ui.cbVhfLna, ui.chbPll };
        for (int i = 0; i < 5; ++i)
            boxes[i]->setChecked(states[i]);
        // Drops what the set-up may have logged, so that the list built below holds calls of the
        // attachment alone.
        rig.manager.calls().clear();
        rig.attach();
        QStringList pushed;
        // The log is reduced to the five front-end slots and written as text such as
        // "setWideFilter(1)", which keeps both the order and the argument in one comparison and
        // reads well in a failure.
        for (const fakehost::Call& c : rig.manager.calls().all())
            if (kFrontEnd.contains(c.name))
                pushed << QStringLiteral("%1(%2)").arg(c.name).arg(int(c.args.value(0).toBool()));
        QStringList expected;
        for (int i = 0; i < 5; ++i)
            expected << QStringLiteral("%1(%2)").arg(kFrontEnd[i]).arg(int(states[i]));
        // Guards the mid() below, whose start position would be negative with fewer than five
        // entries. More than five are allowed, as device control calls some of these slots
        // earlier; with 8 entries the comparison starts at entry 3.
        QVERIFY2(pushed.size() >= 5, qPrintable(pushed.join(' ')));
        QCOMPARE(pushed.mid(pushed.size() - 5), expected);

        for (int i = 0; i < 5; ++i) {
            // The count is compared with its earlier value and not with an exact number, since one
            // toggle may reach the same slot by more than one connection. What counts is that a
            // call was made and that the last one carried the new state.
            const int before = rig.manager.calls().count(kFrontEnd[i]);
            // The opposite of the state set above: QCheckBox emits toggled() only when the state
            // really changes, so setting the same value again would test nothing.
            boxes[i]->setChecked(!states[i]);
            QVERIFY2(rig.manager.calls().count(kFrontEnd[i]) > before, qPrintable(kFrontEnd[i]));
            QCOMPARE(rig.manager.calls().last(kFrontEnd[i]).args.value(0).toBool(), !states[i]);
        }
    }

    // The attachment has to do two things with the manager's sensors: switch them on and hand them
    // to the hub.
    void sensors()
    {
        RootRig rig(RootRig::Attached);
        // value(0) yields an empty default entry if the call was never made, so the comparison
        // fails with a message instead of reading past the end of the list.
        QCOMPARE(
            rig.manager.fakeSensors().calls().calls("setEnableSensors").value(0).args, QVariantList { true });
        // The cast brings the fake to the base type the hub stores, so that both sides of the
        // comparison have the same pointer type.
        QCOMPARE(
            DspTestAccess::sensors(rig.dsp()), static_cast<SensorsAbstract*>(&rig.manager.fakeSensors()));
    }

    // Every transmit-processing value the manager holds reaches the transmitter at the
    // attachment, each filter and band its own; from then on every signal of the set has
    // exactly one receiver and carries a new value there.
    void transmitProcessing()
    {
        // Not attached yet: the manager's fields must be filled before the attachment reads them.
        RootRig rig(RootRig::Initialised);
        const std::vector<TxRow> rows = txRows();
        P probe = probeOf(rig.dsp());
        for (const TxRow& row : rows)
            for (unsigned i = 0; i < row.instances; ++i) {
                // If the transmitter already held the step 0 value, the seeded check further down
                // would pass even without any seeding. This makes such a badly chosen value fail
                // here, with a message that says so.
                QVERIFY2(!row.holds(probe, i, 0),
                    "the test's value differs from the transmitter's own: " + row.signal + ' '
                        + QByteArray::number(i));
                // Changes the manager's field alone; with no attachment yet, the transmitter still
                // has its own value.
                row.put(rig.manager, i, 0);
            }
        rig.attach();
        // A second pass after the whole attachment, not a check along the way, so a setting that
        // is overwritten by one seeded later is noticed as well.
        for (const TxRow& row : rows)
            for (unsigned i = 0; i < row.instances; ++i)
                QVERIFY2(row.holds(probe, i, 0), "seeded: " + row.signal + ' ' + QByteArray::number(i));

        // A doubled connection would stay hidden from the value checks, because the second call
        // would merely set the same value again. Counting the receivers is what shows it.
        for (const auto& entry : kManagerRows)
            QVERIFY2(rig.manager.receiverCount(entry.first) == 1, entry.first);
        // The two profile signals are expected to have no receiver at all.
        QCOMPARE(rig.manager.receiverCount("txEqualizerProfileChanged(int)"), 0);
        QCOMPARE(rig.manager.receiverCount("txProcProfileChanged(int)"), 0);

        for (const TxRow& row : rows)
            for (unsigned i = 0; i < row.instances; ++i) {
                // Step 1 leaves the manager's field at the step 0 value, so a new value found in
                // the transmitter can have come only from the signal's argument. It is checked at
                // once, before the next signal is sent.
                row.put(rig.manager, i, 1);
                QVERIFY2(row.holds(probe, i, 1), "followed: " + row.signal + ' ' + QByteArray::number(i));
            }
    }

    // The display settings: the hub's stereo report reaches the manager, the host's display
    // scale lays the panel's combos out again (their texts rewritten and back as they were).
    void displaySettings()
    {
        RootRig rig(RootRig::Attached);
        // The spy listens on the manager's own signal, while the emission below is the hub's. The
        // report has to pass from the hub through the manager's slot and out again, once and with
        // both arguments unchanged.
        QSignalSpy stereo(&rig.manager, &DeviceManagerAbstract::wfmStereoChanged);
        emit rig.dsp().wfmStereo(1, true);
        QCOMPARE(stereo.count(), 1);
        QCOMPARE(stereo.at(0), (QVariantList { 1u, true }));

        QComboBox* rates = rig.ui().cbSampleRate;
        QStringList before;
        for (int i = 0; i < rates->count(); ++i)
            before << rates->itemText(i);
        // Equal texts before and after would also be found if nothing had happened. The model's
        // dataChanged shows that the items were really written, and must be watched before the
        // scale changes.
        QSignalSpy rewritten(rates->model(), &QAbstractItemModel::dataChanged);
        // The change of scale is made through the manager, so this also depends on the attachment
        // having connected it to the root.
        rig.manager.set4kMode(true);
        QVERIFY(rewritten.count() > 0);
        QStringList after;
        for (int i = 0; i < rates->count(); ++i)
            after << rates->itemText(i);
        QCOMPARE(after, before);
    }

    // A second attachment of the same manager calls nothing and connects nothing.
    void sameManagerTwice()
    {
        RootRig rig(RootRig::Attached);
        // Takes a snapshot of the receivers of the signals declared by DeviceManagerAbstract
        // itself. Starting at methodOffset() leaves out those inherited from QObject, and the map
        // is keyed by signature so that two snapshots can be compared directly.
        const auto receivers = [&] {
            QMap<QByteArray, int> counts;
            const QMetaObject& mo = DeviceManagerAbstract::staticMetaObject;
            for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
                if (mo.method(i).methodType() == QMetaMethod::Signal)
                    counts[mo.method(i).methodSignature()]
                        = rig.manager.receiverCount(mo.method(i).methodSignature());
            return counts;
        };
        const auto calls = rig.manager.calls().all().size();
        const QMap<QByteArray, int> before = receivers();
        // Shows that the snapshot really counts connections: if it gave zeros throughout, the
        // comparison of two snapshots below would prove nothing.
        QCOMPARE(before.value("hideSpectrumSlopesChanged(bool)"), 1);
        // Created after the first attachment, so it sees the checked connections of the second one
        // alone, and there must be none.
        tq::CheckedCallRecorder record;
        rig.attach();
        QCOMPARE(rig.manager.calls().all().size(), calls);
        QCOMPARE(receivers(), before);
        QVERIFY(record.calls().isEmpty());
        // A callback registered with the timer is not one of the manager's signal connections, so
        // the snapshots above would miss a second registration. It is counted here.
        QCOMPARE(rig.manager.fakeTimer().callbackCount(), std::size_t(1));
    }

    void spectrumSlopes_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QList<double>>("rates");
        // At rate index 0 the panorama's rate is 36000 with the slopes hidden and 39062.5 with
        // them shown. The attachment first reports the hidden state, and a second report follows
        // when the manager's flag says shown; when it says hidden, the first one already fits.
        QTest::newRow("slopes shown") << false << QList<double> { 36000.0, 39062.5 };
        QTest::newRow("slopes hidden") << true << QList<double> { 36000.0 };
    }
    // The first attachment refreshes the hub and the rates at least once, ending at the
    // manager's flag.
    void spectrumSlopes()
    {
        QFETCH(bool, hidden);
        QFETCH(QList<double>, rates);
        RootRig rig(RootRig::Initialised);
        // The flag and the spy must both be in place before the attachment, which reads the one
        // and emits into the other.
        rig.manager.hideSpectrumSlopes = hidden;
        QSignalSpy changed(&rig.r(), &DeviceAbstract::changedSampleRate);
        rig.attach();
        QList<double> emitted;
        for (const auto& args : changed)
            emitted << args.at(0).toDouble();
        // The whole list is compared, so a missing, extra or reordered refresh fails, not just a
        // wrong final rate.
        QCOMPARE(emitted, rates);
        QCOMPARE(A::hideSpectrumSlopes(rig.r()), hidden);
        // The manager's later changes are followed.
        rig.manager.hideSpectrumSlopes = !hidden;
        // Field and signal are given the same new value, so the outcome does not depend on which
        // of the two the receiver reads.
        emit rig.manager.hideSpectrumSlopesChanged(!hidden);
        QCOMPARE(A::hideSpectrumSlopes(rig.r()), !hidden);
    }

    void changeSampleRate_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("withManager");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("panRx");
        QTest::addColumn<double>("panTx");
        QTest::addColumn<bool>("emits");
        // The full rate doubles with the index: 39062.5, 78125, 156250, 312500. Hiding the slopes
        // scales the panorama by 0.9216, so index 2 gives 144000 instead of 156250. The transmit
        // panorama stays at the index 0 figure, 39062.5 or 36000, whatever the index.
        QTest::newRow("2, shown") << 2 << false << true << 156250.0 << 156250.0 << 39062.5 << true;
        QTest::newRow("2, hidden") << 2 << true << true << 156250.0 << 144000.0 << 36000.0 << true;
        QTest::newRow("0, hidden") << 0 << true << true << 39062.5 << 36000.0 << 36000.0 << true;
        // Without a manager the rates and the signal must still follow the index; the call to the
        // host is the one thing that drops out.
        QTest::newRow("3, shown, no manager")
            << 3 << false << false << 312500.0 << 312500.0 << 39062.5 << true;
        // The nearest indices outside the range on either side. Their zero rates are placeholders:
        // with emits false the test returns before comparing them.
        QTest::newRow("-1") << -1 << false << true << 0.0 << 0.0 << 0.0 << false;
        QTest::newRow("4") << 4 << true << true << 0.0 << 0.0 << 0.0 << false;
    }
    // The rates of the capability description, the IQ writers and the host follow the index;
    // the signal carries the panorama's rate. An index outside 0..3 changes nothing.
    void changeSampleRate()
    {
        QFETCH(int, index);
        QFETCH(bool, hidden);
        QFETCH(bool, withManager);
        QFETCH(double, rate);
        QFETCH(double, panRx);
        QFETCH(double, panTx);
        QFETCH(bool, emits);
        // The rig owns a manager in both cases; at the Initialised stage it is not attached, so
        // its log can still be asked to prove that no call reached it.
        RootRig rig(withManager ? RootRig::Attached : RootRig::Initialised);
        Zavrin2DX& r = rig.r();
        // Set first, since the panorama's rates depend on this flag as well as on the index.
        A::onHideSpectrumSlopes(r, hidden);
        // A known state the row must change (or keep): rate index 1.
        A::changeSampleRate(r, 1);
        // The six values are taken at index 1, which no row uses. A valid row therefore has to
        // move the rates, and an invalid one can be seen to leave them alone.
        DeviceFunctionsAbstract& f = *r.getAvalibleFunctions();
        const double before[] = { f.getCurrentSampleRateRX(), f.getCurrentSampleRateTX(),
            f.getCurrentPanSampleRateRX(), f.getCurrentPanSampleRateTX(),
            A::iqFiles(r)[0].get_for_read()->sampleRate(), A::iqFiles(r)[1].get_for_read()->sampleRate() };
        // The log is cleared and the spy created after the two preparing calls, which may
        // themselves emit and call the host, so that the counts below belong to the call under
        // test.
        rig.manager.calls().clear();
        QSignalSpy changed(&r, &DeviceAbstract::changedSampleRate);
        A::changeSampleRate(r, index);
        if (!emits) {
            // The same six readings in the same order as in before. They are compared exactly,
            // since a value that was not touched has to be identical.
            const double now[]
                = { f.getCurrentSampleRateRX(), f.getCurrentSampleRateTX(), f.getCurrentPanSampleRateRX(),
                      f.getCurrentPanSampleRateTX(), A::iqFiles(r)[0].get_for_read()->sampleRate(),
                      A::iqFiles(r)[1].get_for_read()->sampleRate() };
            QVERIFY(std::equal(std::begin(now), std::end(now), std::begin(before)));
            QCOMPARE(changed.count(), 0);
            QCOMPARE(rig.manager.calls().count("setSampleRateIndex"), 0);
            return;
        }
        // Reception and transmission share the full rate; just the panorama's rates differ between
        // them.
        QCOMPARE(f.getCurrentSampleRateRX(), rate);
        QCOMPARE(f.getCurrentSampleRateTX(), rate);
        QCOMPARE(f.getCurrentPanSampleRateRX(), panRx);
        QCOMPARE(f.getCurrentPanSampleRateTX(), panTx);
        for (const auto& writer : A::iqFiles(r))
            QCOMPARE(writer.get_for_read()->sampleRate(), rate);
        // Exactly one signal for a change, carrying the reception panorama's rate and not the full
        // rate: for index 2 with hidden slopes that is 144000.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toDouble(), panRx);
        // The host is told the index and not a rate, once when attached and not at all otherwise.
        // The expected argument is made unsigned to match the type recorded.
        const auto told = rig.manager.calls().calls("setSampleRateIndex");
        QCOMPARE(told.size(), withManager ? 1 : 0);
        if (withManager)
            QCOMPARE(told[0].args, QVariantList { uint(index) });
    }

    // The whole build-up of the root on the fake host ends normally. In a process of its
    // own, started afresh: a fork of this one would inherit the locks its other threads held
    // at that moment, never to be released.
    void buildUpInAChild()
    {
        // Starts this same executable with kBuildUp as its one argument, which main turns into a
        // call of buildUp.
        const zvtest::ProgramRun run
            = zvtest::runProgram(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kBuildUp) }, 60000);
        // Both conditions are needed: an exit code means something only for a process that ended
        // by itself. The message carries the child's stderr, the one trace of what went wrong
        // there.
        QVERIFY2(run.finished && run.exitCode == 0,
            qPrintable(QStringLiteral("ended %1, status %2: %3").arg(run.finished ? "normally" : "by a signal or not at all").arg(run.exitCode).arg(run.err)));
        // Looked for apart from the exit status, so that a connection reported as failed shows
        // here even if the build-up ran on to its normal end.
        QVERIFY2(!run.err.contains("CHECKED_CONNECT failed"), qPrintable(run.err));
    }

    // Every checked connection of the build-up resolves; the root's are the front-end and
    // display connections and then the transmit-processing ones, in
    // order, from its own source; the other functions make the number documented for them.
    void checkedConnections()
    {
        // Made before the rig, because several of the functions counted below connect while the
        // rig is being constructed. With OnFailure::Record the failures are collected, so one run
        // can list them all.
        tq::CheckedCallRecorder record(tq::CheckedCallRecorder::OnFailure::Record);
        RootRig rig(RootRig::Initialised);
        // The tables know the objects by these names, so they must be set before the attachment
        // makes the root's connections. The boxes already have the names of their form.
        rig.r().setObjectName("root");
        rig.dsp().setObjectName("hub");
        rig.manager.setObjectName("manager");
        rig.attach();
        QStringList unresolved;
        // Lists each failure with function, file, line and both signatures; mid(1) removes the
        // code digit in front of a signature.
        for (const tq::CheckedCall& c : record.failures())
            unresolved << QStringLiteral("%1 %2:%3 %4 -> %5")
                              .arg(c.function, c.file)
                              .arg(c.line)
                              .arg(QString(c.signal.mid(1)), QString(c.method.mid(1)));
        QVERIFY2(unresolved.isEmpty(), qPrintable(unresolved.join('\n')));

        // One pass over the record serves two checks: the number of connections for each function,
        // and the root's own connections kept in the order they were made.
        QMap<QString, int> perFunction;
        QList<tq::CheckedCall> root;
        const QString setManager
            = zvtest::withoutBlanks("virtual void Zavrin2DX::setManager(DeviceManagerAbstract *)");
        for (const tq::CheckedCall& c : record.calls()) {
            // The recorder also notes calls of other kinds, which would distort the counts.
            if (c.kind != tq::CheckedCall::Connect)
                continue;
            // The expected keys below are written without blanks for the same reason: the spacing
            // of a signature depends on the compiler.
            const QString function = zvtest::withoutBlanks(c.function);
            perFunction[function] += 1;
            if (function == setManager)
                root << c;
        }
        const int tableB = int(sizeof kManagerRows / sizeof kManagerRows[0]);
        // Pins the size of the shared table, so that adding or dropping a row there has to be
        // confirmed here. With the 13 rows of kTableA it makes the 71 expected of the root's
        // setManager below.
        QCOMPARE(tableB, 58);
        // Must hold before the loop, which uses the position in the list to choose a row of the
        // two tables.
        QCOMPARE(root.size(), kTableA.size() + tableB);
        for (int i = 0; i < root.size(); ++i) {
            const tq::CheckedCall& c = root[i];
            QVERIFY2(c.file.endsWith("source/Zavrin2dx.cpp"), qPrintable(c.file));
            // Entries 0 to 12 are matched with kTableA, entries 13 to 70 with kManagerRows 0 to
            // 57. A connection made in another order fails even if the set as a whole is right.
            if (i < kTableA.size()) {
                const QStringList& a = kTableA[i];
                QCOMPARE(c.sender, a[0]);
                QCOMPARE(normalized(c.signal), normalizedPlain(a[1].toLatin1()));
                QCOMPARE(c.receiver, a[2]);
                QCOMPARE(normalized(c.method), normalizedPlain(a[3].toLatin1()));
            } else {
                // Rows of this table hold just a signal and a slot, as sender and receiver are the
                // manager and the hub throughout.
                const auto& b = kManagerRows[i - kTableA.size()];
                QCOMPARE(c.sender, QString("manager"));
                QCOMPARE(c.receiver, QString("hub"));
                QCOMPARE(normalized(c.signal), normalizedPlain(b.first));
                QCOMPARE(normalized(c.method), normalizedPlain(b.second));
            }
        }

        // The documented number of checked connections of each function.
        const QMap<QString, int> expected {
            { "virtualvoidZavrin2DX::setManager(DeviceManagerAbstract*)", 71 },
            { "Options::Options(QWidget*)", 30 },
            // The ext matrix's, the eight of its start-up wiring and the stream's close report.
            { "ControlZavrin2::ControlZavrin2(Options*,DspZavrin2DX*,TrxControl*,MonControl*,std::shared_ptr<"
              "FunctionsZavrin2DX>)",
                10 },
            { "voidControlZavrin2::initControl(Options*)", 44 },
            { "voidControlZavrin2::setManager(DeviceManagerAbstract*)", 24 },
            { "voidCwKeyer::setOption(Options*)", 4 },
            { "voidExtControl::initOpt(Options*)", 183 },
            { "voidExtControl::setManager(DeviceManagerAbstract*)", 3 },
            { "MonControl::MonControl(TrxDspAbstract*,QObject*)", 1 },
            { "FirmwareUpdater::FirmwareUpdater(UdpCmd2*,QObject*)", 3 },
        };
        // The maps are compared in both directions. This pass finds wrong counts and functions
        // that are not listed: for those the expected number is -1, which no real count equals.
        QStringList differences;
        for (auto it = perFunction.cbegin(); it != perFunction.cend(); ++it)
            if (expected.value(it.key(), -1) != it.value())
                differences << QStringLiteral("%1: %2 made, %3 expected")
                                   .arg(it.key())
                                   .arg(it.value())
                                   .arg(expected.value(it.key(), -1));
        // A function that made no connection has no entry in perFunction, so the pass above cannot
        // see it; this one finds it from the expected side. All differences are gathered first and
        // shown together.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            if (!perFunction.contains(it.key()))
                differences << QStringLiteral("%1: none made").arg(it.key());
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    }
};

namespace
{
// Run as a child: the whole build-up and its end, and nothing else.
int buildUp(int argc, char** argv)
{
    // The application object must exist before the rig, which creates widgets, and must outlive
    // it.
    QApplication app(argc, argv);
    // As the test's own application is set up.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    {
        // The inner scope destroys the rig while the application still exists and before the
        // return, so a crash during the tear-down also spoils the exit status the parent checks.
        RootRig rig(RootRig::Attached);
    }
    // Reached only after both the build-up and the tear-down have come through.
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Tested before Qt Test sees the arguments, since it would reject an option it does not know.
    // The count is checked first because argv[1] need not exist.
    if (argc >= 2 && std::strcmp(argv[1], kBuildUp) == 0)
        return buildUp(argc, argv);
    // Supplies the body of the usual test main, including the application object and the return,
    // which leaves room for the branch above.
    QTEST_MAIN_IMPL(TestRootManager)
}
#include "test_root_manager.moc"
