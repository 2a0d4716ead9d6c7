// The host's setters through the root: what reaches the transceiver on the wire, the zone rule
// of the receive frequency, the wide-filter rule, the CW record, the microphone mirrors, the
// PTT permission, the DIG boxes following the receive filter, and the settings hand-over.
#include <QCheckBox>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Control/device/Control.h"
#include "Control/trx/TrxControl.h"
#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/receiver/SqelchCTCSS.h"
#include "Dsp/receiver/orvxSql.h"
#include "FunctionsZavrin2DX.h"
#include "RootSim.h"
#include "source/Control/device/ControlWire.h"
#include "source/Dsp/hub/HubAccess.h"
#include "source/Dsp/transmitter/TransmitterProbe.h"
#include "support/MessageCapture.h"
#include "support/serialport/ScriptedSerialPort.h"

// The squelch names this struct as its friend: the CTCSS switch has no reader of its own.
struct SqelchCTCSSTestAccess {
    static bool toneOn(const SqelchCTCSS& s) { return s.m_toneOn; }
};

using namespace roottest;
using controltest::codes;
using controltest::le32;
using controltest::le64;
using controltest::ofCode;
using controltest::received;

namespace
{
// One row of the wire table: the root call and the last command of its code as the
// transceiver must receive it, transcribed from the documented table.
struct WireRow {
    const char* name;
    // The reference is the root of a rig that is already open and started.
    std::function<void(Zavrin2DX&)> call;
    quint16 code;
    // The number sent in the command's header. In the receive frequency rows it is the receiver's
    // index, in the other rows 0.
    quint32 argument;
    QByteArray payload;
};

// Lays the values out one after another, four bytes each with the low byte first: 142000000, which
// is 0x0876bf80, becomes 80 bf 76 08.
QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray b;
    for (quint32 v : values) {
        uchar w[4];
        qToLittleEndian<quint32>(v, w);
        b.append(reinterpret_cast<const char*>(w), 4);
    }
    return b;
}

const std::vector<WireRow>& wireRows()
{
    // Frequencies travel in tenths of a hertz, so 14200000 Hz is expected as 142000000. A request
    // for 200 MHz goes out as 1600000000, which is 160 MHz. Percentages are scaled to 255 and cut
    // to a whole number: 50 gives 127.5 and so 127. The band scope row packs 1 for on and 2 for
    // its last argument into the first two bytes, then 141000000 as eight bytes, low byte first.
    static const std::vector<WireRow> rows = {
        { "setRxFreq(0, 14.2 MHz)", [](Zavrin2DX& r) { r.setRxFreq(0, 14200000); }, 0x0008, 0, words({ 142000000, 0 }) },
        { "setRxFreq(0, 200 MHz)", [](Zavrin2DX& r) { r.setRxFreq(0, 200e6); }, 0x0008, 0, words({ 1600000000, 0 }) },
        { "setRxFreq(1, 7.1 MHz)", [](Zavrin2DX& r) { r.setRxFreq(1, 7100000); }, 0x0008, 1, words({ 71000000, 0 }) },
        { "setPreamp(3)", [](Zavrin2DX& r) { r.setPreamp(3); }, 0x0005, 0, words({ 3 }) },
        { "setDrive(0, 50)", [](Zavrin2DX& r) { r.setDrive(0, 50); }, 0x0017, 0, words({ 127 }) },
        { "setMonValue(50)", [](Zavrin2DX& r) { r.setMonValue(50); }, 0x0019, 0, words({ 127 }) },
        { "setMicId(0, 1)", [](Zavrin2DX& r) { r.setMicId(0, 1); }, 0x0021, 0, words({ 1 }) },
        { "setPA(0, true)", [](Zavrin2DX& r) { r.setPA(0, true); }, 0x0024, 0, words({ 1 }) },
        { "setVoxEnable(0, true)", [](Zavrin2DX& r) { r.setVoxEnable(0, true); }, 0x0026, 0, words({ 1 }) },
        { "setBandScope(true, 14.1 MHz, 2)", [](Zavrin2DX& r) { r.setBandScope(true, 14100000, 2); }, 0x0022, 0,
            QByteArray::fromHex("01020000") + QByteArray::fromHex("407d670800000000") },
    };
    return rows;
}

using DA = DspTestAccess;
using RA = ReceiverTestAccess;

// Gives a reference to the hub's own receiver, so what is read through it is live and must not be
// kept beyond the rig.
orvxReceiverZavrin2& receiver(DspZavrin2DX& h, int i)
{
    return *DA::receivers(h)[std::size_t(i)].unsafe_get();
}
auto& channelOf(DspZavrin2DX& h, int r, int c)
{
    return RA::channel(receiver(h, r), c);
}
ModulatorNFM& nfmOf(DspZavrin2DX& h)
{
    return orvxTransmitterProbe { *DA::transmitter(h).unsafe_get() }.nfm();
}
// Eighteen uneven values, compared as a whole list, so that a lost, shifted or shortened list
// shows.
const QList<int> kEqGains { 3, -2, 5, 0, 1, -4, 2, 6, -1, 4, -3, 2, 0, 1, 5, -5, 3, 2 };

// One row of the hub's table: the root call, with receiver 1 or channel 1 where it takes an
// index so that a lost index shows, and what the hub or its receiver shows afterwards.
struct HubRow {
    const char* name;
    std::function<void(Zavrin2DX&)> call;
    // Whatever is read is returned as a double, with flags as 0 or 1, so that one comparison
    // serves all rows.
    std::function<double(DspZavrin2DX&)> read;
    // Compared with a tolerance of 5e-4 times the larger of 1 and this value's size: 0.04 for -80,
    // but 0.0005 for a flag.
    double expected;
};

const std::vector<HubRow>& hubRows()
{
    // The rows share one root, so a row must not depend on being first, and its expected value
    // must not already be set by an earlier row. Levels given in decibels are expected as
    // amplitude factors: -20 gives 10^(-20/20) = 0.1 and -6 gives about 0.501. A CTCSS level of 37
    // is expected as 0.37, and a RIT of 500 Hz as 1 - 500/39062.5 = 0.9872.
    static const std::vector<HubRow> rows = {
        { "setFftSize", [](Zavrin2DX& r) { r.setFftSize(2048); },
            [](DspZavrin2DX& h) { return double(DA::spectrumSize(h)); }, 2048 },
        { "setFftAveragingType", [](Zavrin2DX& r) { r.setFftAveragingType(2); },
            [](DspZavrin2DX& h) { return double(DA::rxSpectra(h)[1].get_for_read()->averager().type()); }, 2 },
        { "setFftAveragingNum", [](Zavrin2DX& r) { r.setFftAveragingNum(17); },
            [](DspZavrin2DX& h) { return double(DA::rxSpectra(h)[1].get_for_read()->averager().averagingSize()); },
            17 },
        { "setFftUpdateTime", [](Zavrin2DX& r) { r.setFftUpdateTime(77); },
            [](DspZavrin2DX& h) { return double(DA::spectrumUpdateTime(h)); }, 77 },
        // The mixer glides to its gain: a second of silence through it shows where it goes.
        { "setMainVolume", [](Zavrin2DX& r) { r.setMainVolume(-6); },
            [](DspZavrin2DX& h) {
                // 39063 samples are one second at 39062.5 samples per second, rounded up.
                std::vector<COMPLEX> in(39063, COMPLEX { 0.0, 0.0 }), out(in.size());
                COMPLEX* inputs[] = { in.data() };
                // Processing moves the mixer's gain, so write access is needed although the row is
                // only reading a result.
                auto mixer = DA::mixer(h).get_for_write();
                mixer->process(inputs, out.data(), unsigned(in.size()), 1);
                // The gain the mixer has arrived at after the block, to be compared with
                // 10^(-6/20), about 0.501.
                return double(mixer->currentVolume());
            },
            std::pow(10.0, -6.0 / 20.0) },
        { "setVolume", [](Zavrin2DX& r) { r.setVolume(1, 1, -20); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 1).volume.load()); }, double(0.1f) },
        { "setBalance", [](Zavrin2DX& r) { r.setBalance(1, 1, -6); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 1).balanceLeft.load()); },
            double(float(std::pow(10.0, -6.0 / 20.0))) },
        { "setMute", [](Zavrin2DX& r) { r.setMute(1, 1, true); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 1).mute.load()); }, 1 },
        { "setAgcGain", [](Zavrin2DX& r) { r.setAgcGain(1, 0, 50); },
            [](DspZavrin2DX& h) { return channelOf(h, 1, 0).agc.maxGainDb; }, 50 },
        { "setAgcMode", [](Zavrin2DX& r) { r.setAgcMode(1, 0, 3); },
            [](DspZavrin2DX& h) { return double(DA::agcModes(h)[1].mode0); }, 3 },
        { "setBin", [](Zavrin2DX& r) { r.setBin(1, true); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 0).binaural->enable); }, 1 },
        { "setNb1", [](Zavrin2DX& r) { r.setNb1(1, true); },
            [](DspZavrin2DX& h) { return double(DA::blankers(h)[1].get_for_read()->nb1()); }, 1 },
        { "setNb2", [](Zavrin2DX& r) { r.setNb2(1, true); },
            [](DspZavrin2DX& h) { return double(DA::blankers(h)[1].get_for_read()->nb2()); }, 1 },
        { "setNr", [](Zavrin2DX& r) { r.setNr(1, true); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 0).nr->enable()); }, 1 },
        { "setAnf", [](Zavrin2DX& r) { r.setAnf(1, true); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 0).anf->enable()); }, 1 },
        { "setEnableCTCSS", [](Zavrin2DX& r) { r.setEnableCTCSS(1, true); },
            [](DspZavrin2DX& h) { return double(SqelchCTCSSTestAccess::toneOn(*channelOf(h, 1, 0).ctcss)); }, 1 },
        { "setToneCTCSS", [](Zavrin2DX& r) { r.setToneCTCSS(1, 5); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 0).ctcss->tone()); }, 5 },
        // The transmitter serves the transceiver that transmits; index 1 is in range.
        { "setEnableTxCTCSS", [](Zavrin2DX& r) { r.setEnableTxCTCSS(1, true); },
            [](DspZavrin2DX& h) { return double(nfmOf(h).ctcssEnabled()); }, 1 },
        { "setToneTxCTCSS", [](Zavrin2DX& r) { r.setToneTxCTCSS(1, 41); },
            [](DspZavrin2DX& h) { return nfmOf(h).ctcssFrequency(); }, 254.1 },
        { "setCtcssLevel", [](Zavrin2DX& r) { QMetaObject::invokeMethod(&r, "setCtcssLevel", Q_ARG(int, 37)); },
            [](DspZavrin2DX& h) { return nfmOf(h).ctcssLevel(); }, 0.37 },
        // Named channel 1: the squelch still switches channel 0.
        { "setSqlEnable", [](Zavrin2DX& r) { r.setSqlEnable(1, 1, true); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 0).sql->isEnabled()); }, 1 },
        { "setSqlValue", [](Zavrin2DX& r) { r.setSqlValue(1, 1, -80); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 0).sql->treshold()); }, -80 },
        { "setEqualizerEnable", [](Zavrin2DX& r) { r.setEqualizerEnable(1, true); },
            [](DspZavrin2DX& h) { return double(channelOf(h, 1, 0).eq->enable()); }, 1 },
        { "setEqualizerGains", [](Zavrin2DX& r) { r.setEqualizerGains(1, kEqGains); },
            [](DspZavrin2DX& h) {
                // The list is reduced to one number: 1 if all the gains agree, otherwise 0.
                const std::vector<qint32>& g = DA::eqGains(h)[1];
                return double(QList<int>(g.begin(), g.end()) == kEqGains);
            },
            1 },
        { "setWfmStereo", [](Zavrin2DX& r) { r.setWfmStereo(1, true); },
            [](DspZavrin2DX& h) { return double(RA::wfmStereoFlag(receiver(h, 1))); }, 1 },
        // The second channel's oscillator takes -500 Hz over the receive rate, plus one.
        { "setRit", [](Zavrin2DX& r) { r.setRit(1, 1, 500.0); },
            [](DspZavrin2DX& h) { return channelOf(h, 1, 1).down->ritFrequency.load(); }, 1.0 - 500.0 / 39062.5 },
        { "setBurstToneEnable", [](Zavrin2DX& r) { r.setBurstToneEnable(1, true); },
            [](DspZavrin2DX& h) { return double(nfmOf(h).burstEnabled()); }, 1 },
        { "setBurstToneParam", [](Zavrin2DX& r) { r.setBurstToneParam(1, 2135.0, 3.5); },
            [](DspZavrin2DX& h) { return nfmOf(h).burstFrequency(); }, 2135 },
    };
    return rows;
}
// One row of the reach table: a setter of the root with what it needs set up beforehand, and
// every component it reaches with what that component shows afterwards, transcribed from the
// documented order of the root's calls. The values differ from the components' own beforehand.
struct Reach {
    // Used in the failure message alone, to tell which of the row's components was missed.
    const char* component;
    std::function<double(RootRig&)> read;
    double expected;
};
// The test runs prepare, reads every component, makes the call once and reads every component
// again. A setter that reaches one component but forgets another therefore fails under the
// forgotten one's name.
struct ReachRow {
    const char* name;
    // May be empty. What it sets up counts as the state beforehand, so it must not bring any
    // component to its expected value.
    std::function<void(RootRig&)> prepare;
    std::function<void(Zavrin2DX&)> call;
    std::vector<Reach> reaches;
};

using CA = ControlTestAccess;

// Returns a reader and not a frequency: t is captured by value, and the frequency is looked up
// anew when the test asks before and after the call.
std::function<double(RootRig&)> txFreqOf(unsigned t)
{
    return [t](RootRig& g) { return A::trxEnable(g.r()).getTxFreq(t); };
}
double hubMonitor(RootRig& g)
{
    return double(DA::monitorEnable(g.dsp()));
}
// One microphone object serves the whole process and outlives each rig. Rows that use it set their
// own starting state, and the test puts microphone 0 back at the end.
MicrophoneZavrin2& microphone()
{
    return *MicrophoneZavrin2::instance();
}

const std::vector<ReachRow>& reachRows()
{
    using M = DeviceFunctionsAbstract;
    // The expected frequencies follow from the 1.8 MHz start. Split transmits on the second
    // channel, 7000 Hz up: 1807000. An XIT of 500 Hz gives 1800500. A down converter set to
    // 12200000 Hz on receiver 1 gives 1800000 + 12200000 = 14000000. Lambdas without captures are
    // used almost throughout, since the table is built once and handed a different rig for each
    // row.
    static const std::vector<ReachRow> rows = {
        { "setPreamp", {}, [](Zavrin2DX& r) { r.setPreamp(3); },
            { { "device control", [](RootRig& g) { return double(CA::preamp(A::control(g.r()))); }, 3 } } },
        { "setPA", {}, [](Zavrin2DX& r) { r.setPA(1, true); },
            { { "device control", [](RootRig& g) { return double(CA::pa(A::control(g.r()))); }, 1 } } },
        // 10 MHz lies outside every amateur band.
        { "setGenTX", [](RootRig& g) { QVERIFY(g.r().setRxFreq(0, 10000000)); }, [](Zavrin2DX& r) { r.setGenTX(true); },
            { { "transmit permission", [](RootRig& g) { return double(A::trxEnable(g.r()).isTxEnabled(0)); }, 1 } } },
        // The transceivers start at 1.8 MHz.
        { "setSplit", [](RootRig& g) { A::trxEnable(g.r()).setIfFreq(0, 1, 7000.0); },
            [](Zavrin2DX& r) { r.setSplit(0, true); }, { { "transmit permission", txFreqOf(0), 1807000 } } },
        { "setXit", {}, [](Zavrin2DX& r) { r.setXit(0, 1, 500.0); },
            { { "transmit permission", txFreqOf(0), 1800500 } } },
        // Device control's filter choice in its automatic mode: receiver 1 moved from 160 m to
        // 20 m needs the wide filter.
        { "setDownConverter",
            [](RootRig& g) {
                // The reference leads into device control of this row's rig, so the mode and
                // receiver count set here are what the call will meet.
                DeviceFilterControl& filter = CA::filterControl(A::control(g.r()));
                filter.setAutoMode(true);
                // The row moves receiver 1, so the filter choice has to be working with two
                // receivers.
                filter.setReceivers(2);
            },
            [](Zavrin2DX& r) { r.setDownConverter(1, 0, 12200000.0); },
            { { "transmit permission", txFreqOf(1), 14000000 },
                { "DSP hub", [](RootRig& g) { return receiver(g.dsp(), 1).downConverter(0); }, 12200000 },
                { "device control",
                    [](RootRig& g) { return double(CA::filterControl(A::control(g.r())).request()); }, 1 } } },
        { "receiverChannelEnable", [](RootRig& g) { g.dsp().setDownConvert(1, 1, 1000.0); },
            [](Zavrin2DX& r) { r.receiverChannelEnable(1, 1, true); },
            { { "DSP hub", [](RootRig& g) { return double(RA::channelB(receiver(g.dsp(), 1))); }, 1 } } },
        { "setMonEnable", {}, [](Zavrin2DX& r) { r.setMonEnable(true); }, { { "monitor switching", hubMonitor, 1 } } },
        { "setMonValue", {}, [](Zavrin2DX& r) { r.setMonValue(37); },
            { { "DSP hub", [](RootRig& g) { return DA::monitorValue(g.dsp()); }, 37 },
                { "device control", [](RootRig& g) { return double(CA::monValue(A::control(g.r()))); }, 37 } } },
        { "setMonEnableInSsbForVac", [](RootRig& g) { A::monControl(g.r()).setVacTxEnable(true); },
            [](Zavrin2DX& r) { r.setMonEnableInSsbForVac(true); }, { { "monitor switching", hubMonitor, 1 } } },
        { "setMonEnableInSsbForVoiceRecorder", [](RootRig& g) { emit g.dsp().sTxVoicePlaying(true); },
            [](Zavrin2DX& r) { r.setMonEnableInSsbForVoiceRecorder(true); },
            { { "monitor switching", hubMonitor, 1 } } },
        { "setDrive", {}, [](Zavrin2DX& r) { r.setDrive(1, 60); },
            { { "transmit/receive control", [](RootRig& g) { return double(A::trxControl(g.r()).drive(1)); }, 60 },
                { "device control", [](RootRig& g) { return double(CA::drive(A::control(g.r()))); }, 60 } } },
        { "setVoxEnable", [](RootRig& g) { g.ui().chbVoxEnable->setChecked(false); },
            [](Zavrin2DX& r) { r.setVoxEnable(1, true); },
            { { "options panel", [](RootRig& g) { return double(g.ui().chbVoxEnable->isChecked()); }, 1 },
                { "transmit/receive control",
                    [](RootRig& g) { return double(A::trxControl(g.r()).voxAvalible(0)); }, 1 } } },
        { "receiverEnabled", [](RootRig& g) { QVERIFY(g.r().setRxFreq(1, 14100000)); },
            [](Zavrin2DX& r) { r.receiverEnabled(1, true); },
            { { "device control", [](RootRig& g) { return double(CA::receivers(A::control(g.r()))); }, 2 },
                { "DSP hub", [](RootRig& g) { return double(RA::multiRx(receiver(g.dsp(), 0))); }, 1 },
                { "transmit/receive control",
                    [](RootRig& g) { return double(A::trxControl(g.r()).txAvalible(1)); }, 1 } } },
        { "setCwParam", {},
            [](Zavrin2DX& r) {
                // The record is read, changed in one field and handed back, so the other keyer
                // settings stay as they were.
                SDR::CwParam p = r.cwParam();
                p.pitch = 650;
                r.setCwParam(p);
            },
            { { "DSP hub, receiver 0", [](RootRig& g) { return receiver(g.dsp(), 0).cwPitch(); }, 650 },
                { "DSP hub, receiver 1", [](RootRig& g) { return receiver(g.dsp(), 1).cwPitch(); }, 650 } } },
        // The PC microphone takes the options panel's threshold, truncated.
        { "setMicId, PC microphone",
            [](RootRig& g) {
                // The microphone object may still hold another row's choice, and the check before
                // the call would fail if it were already 2.
                microphone().setMicrophone(0);
                // Cut toward zero this becomes -37; rounding would give -38, so the row tells the
                // two apart.
                g.ui().sbVoxThresholdMicPC->setValue(-37.6);
                // A threshold different from -37, so that the value read afterwards must have come
                // from the call.
                microphone().setVoxThreshold(-20);
            },
            [](Zavrin2DX& r) { r.setMicId(0, 2); },
            { { "DSP hub", [](RootRig& g) { return double(g.dsp().micID()); }, 2 },
                { "device control", [](RootRig& g) { return double(CA::micId(A::control(g.r()))); }, 2 },
                { "microphone", [](RootRig&) { return double(microphone().microphone()); }, 2 },
                { "microphone's VOX threshold", [](RootRig&) { return double(microphone().voxThreshold()); }, -37 } } },
        // A further host input takes the threshold the host's PC audio stream last reported.
        { "setMicId, host input",
            [](RootRig& g) {
                microphone().setMicrophone(0);
                // Expected as -44, cut toward zero like the panel's value. The panel's threshold
                // is left alone here, because this input must not take it.
                DA::notifier(g.dsp())->setVoxThreshold(-44.5f);
                microphone().setVoxThreshold(-20);
            },
            [](Zavrin2DX& r) { r.setMicId(0, 3); },
            { { "microphone", [](RootRig&) { return double(microphone().microphone()); }, 3 },
                { "microphone's VOX threshold", [](RootRig&) { return double(microphone().voxThreshold()); }, -44 } } },
        // The stored DIGL offset reaches transmit/receive control even when the box it comes
        // through keeps its value: a DIGL transmission on transceiver 0 carries it.
        { "readSettings",
            [](RootRig& g) {
                // An amateur band is needed for the transmission started below.
                QVERIFY(g.r().setRxFreq(0, 14100000));
                g.r().setDspMode(0, 0, M::DIGL);
                g.ui().sbDspDiglOffset->setValue(1500);
                TrxControl& t = A::trxControl(g.r());
                // Puts transmit/receive control out of step with the box: the box shows 1500 and
                // control has 0. Setting the box to 1500 again emits no change signal, so control
                // gets the offset only if it is handed over in another way.
                t.setDigLOffset(0);
                t.setStart(true);
                t.setPtt_GUI(0, true);
                // A failed check in here leaves this lambda alone; the test looks for it with
                // currentTestFailed() after prepare returns.
                QVERIFY(t.isMox());
            },
            [](Zavrin2DX& r) {
                QTemporaryDir folder;
                // Declared after the folder, so the store is closed before the folder is removed.
                QSettings store(folder.filePath("host.ini"), QSettings::IniFormat);
                // Stores the current state first, so that reading it back leaves the box at the
                // value it has.
                r.writeSettings(&store);
                r.readSettings(&store);
            },
            { { "transmit/receive control",
                [](RootRig& g) {
                    // What the transmission adds to the transceiver's own frequency: 0 before the
                    // call and 1500 after it.
                    return A::trxControl(g.r()).currentTxFreq() - A::trxEnable(g.r()).getTxFreq(0);
                },
                1500 } } },
    };
    return rows;
}

// Every root setter that names a transceiver, receiver or channel, called with a number past
// the two of each: one warning, and no component reached (some would index past their
// tables). setMute's negative channel means the whole output and is no such number.
struct RangeRow {
    // Decides which rows are made. All setters are tried with transceiver 2; AndChannel adds
    // channel 2 on transceiver 0, and SignedTransceiver adds transceiver -1, which an unsigned
    // parameter could not express.
    enum Takes { Transceiver, AndChannel, SignedTransceiver };
    const char* name;
    // Setters without a channel ignore the second number, so one signature fits the whole table.
    std::function<void(Zavrin2DX&, int, int)> call; // transceiver, channel
    Takes takes;
};

const std::vector<RangeRow>& rangeRows()
{
    // The part of a name before the bracket must be the method's own name, because the test looks
    // for it in the warning. The two setKeyer rows carry their parameter lists so that their row
    // names differ. The setRxFreq row also checks the false it returns, as the test itself sees no
    // return value.
    static const std::vector<RangeRow> rows = {
        { "setVolume", [](Zavrin2DX& r, int t, int c) { r.setVolume(uint(t), uint(c), -10); }, RangeRow::AndChannel },
        { "setBalance", [](Zavrin2DX& r, int t, int c) { r.setBalance(uint(t), uint(c), 3); }, RangeRow::AndChannel },
        { "setMute", [](Zavrin2DX& r, int t, int c) { r.setMute(uint(t), c, true); }, RangeRow::AndChannel },
        { "setAgcGain", [](Zavrin2DX& r, int t, int c) { r.setAgcGain(uint(t), uint(c), 40); }, RangeRow::AndChannel },
        { "setAgcMode", [](Zavrin2DX& r, int t, int c) { r.setAgcMode(uint(t), uint(c), 2); }, RangeRow::AndChannel },
        { "setDownConverter", [](Zavrin2DX& r, int t, int c) { r.setDownConverter(uint(t), uint(c), 1000.0); }, RangeRow::AndChannel },
        { "setBandFilterIf", [](Zavrin2DX& r, int t, int c) { r.setBandFilterIf(uint(t), uint(c), -2700, -300); }, RangeRow::AndChannel },
        { "setDspMode", [](Zavrin2DX& r, int t, int c) { r.setDspMode(uint(t), uint(c), 7); }, RangeRow::AndChannel },
        { "setSqlEnable", [](Zavrin2DX& r, int t, int c) { r.setSqlEnable(uint(t), uint(c), true); }, RangeRow::AndChannel },
        { "setSqlValue", [](Zavrin2DX& r, int t, int c) { r.setSqlValue(uint(t), uint(c), -90); }, RangeRow::AndChannel },
        { "setRit", [](Zavrin2DX& r, int t, int c) { r.setRit(uint(t), uint(c), 100.0); }, RangeRow::AndChannel },
        { "receiverChannelEnable", [](Zavrin2DX& r, int t, int c) { r.receiverChannelEnable(uint(t), uint(c), true); }, RangeRow::AndChannel },
        { "setBin", [](Zavrin2DX& r, int t, int) { r.setBin(uint(t), true); }, RangeRow::Transceiver },
        { "setNb1", [](Zavrin2DX& r, int t, int) { r.setNb1(uint(t), true); }, RangeRow::Transceiver },
        { "setNb2", [](Zavrin2DX& r, int t, int) { r.setNb2(uint(t), true); }, RangeRow::Transceiver },
        { "setNr", [](Zavrin2DX& r, int t, int) { r.setNr(uint(t), true); }, RangeRow::Transceiver },
        { "setAnf", [](Zavrin2DX& r, int t, int) { r.setAnf(uint(t), true); }, RangeRow::Transceiver },
        { "setEnableCTCSS", [](Zavrin2DX& r, int t, int) { r.setEnableCTCSS(t, true); }, RangeRow::SignedTransceiver },
        { "setToneCTCSS", [](Zavrin2DX& r, int t, int) { r.setToneCTCSS(t, 3); }, RangeRow::SignedTransceiver },
        { "setEnableTxCTCSS", [](Zavrin2DX& r, int t, int) { r.setEnableTxCTCSS(t, true); }, RangeRow::SignedTransceiver },
        { "setToneTxCTCSS", [](Zavrin2DX& r, int t, int) { r.setToneTxCTCSS(t, 3); }, RangeRow::SignedTransceiver },
        { "setEqualizerEnable", [](Zavrin2DX& r, int t, int) { r.setEqualizerEnable(uint(t), true); }, RangeRow::Transceiver },
        { "setEqualizerGains", [](Zavrin2DX& r, int t, int) { r.setEqualizerGains(uint(t), kEqGains); }, RangeRow::Transceiver },
        { "setWfmStereo", [](Zavrin2DX& r, int t, int) { r.setWfmStereo(uint(t), true); }, RangeRow::Transceiver },
        { "setBurstToneEnable", [](Zavrin2DX& r, int t, int) { r.setBurstToneEnable(uint(t), true); }, RangeRow::Transceiver },
        { "setBurstToneParam", [](Zavrin2DX& r, int t, int) { r.setBurstToneParam(uint(t), 1750.0, 3.0); }, RangeRow::Transceiver },
        { "setSplit", [](Zavrin2DX& r, int t, int) { r.setSplit(uint(t), true); }, RangeRow::Transceiver },
        { "setXit", [](Zavrin2DX& r, int t, int) { r.setXit(uint(t), 0, 500.0); }, RangeRow::Transceiver },
        { "setDrive", [](Zavrin2DX& r, int t, int) { r.setDrive(uint(t), 40); }, RangeRow::Transceiver },
        { "setTonMode", [](Zavrin2DX& r, int t, int) { r.setTonMode(uint(t), 0, true); }, RangeRow::Transceiver },
        { "setKeyer(uint,uint,bool)", [](Zavrin2DX& r, int t, int) { r.setKeyer(uint(t), 1, true); }, RangeRow::Transceiver },
        { "setKeyer(uint,uint,bool,bool)", [](Zavrin2DX& r, int t, int) { r.setKeyer(uint(t), 1, true, false); }, RangeRow::Transceiver },
        { "setRxFreq", [](Zavrin2DX& r, int t, int) { QVERIFY(!r.setRxFreq(t, 7100000)); }, RangeRow::SignedTransceiver },
        { "receiverEnabled", [](Zavrin2DX& r, int t, int) { r.receiverEnabled(uint(t), true); }, RangeRow::Transceiver },
        { "setTrxMode", [](Zavrin2DX& r, int t, int) { r.setTrxMode(uint(t), 0, true); }, RangeRow::Transceiver },
    };
    return rows;
}

// A PTT source index as the host names it, and the request of transmit/receive control it must
// reach: the release of that request alone lets the transmitter go (or, for ANY, unblocks it).
struct PttRoute {
    const char* name;
    uint source;
    // Left empty where the source sets no request in transmit/receive control, as for sources 6
    // and 7.
    std::function<void(TrxControl&, bool)> request;
    // Pressing this source alone starts a transmission.
    bool keys;
    // While this source is set, the host's button does not start a transmission either.
    bool blocks;
    // The source shows as the hub's transmit-only microphone flag and does not key the
    // transmitter.
    bool onlyMic;
};

const std::vector<PttRoute>& pttRoutes()
{
    // The functions act on transceiver 0, the one the test presses. A request wired to a
    // neighbouring source would stay set when its row releases its own, and the transmitter would
    // not let go.
    static const std::vector<PttRoute> rows = {
        { "0 GUI", 0, [](TrxControl& t, bool on) { t.setPtt_GUI(0, on); }, true, false, false },
        { "1 ECoder", 1, [](TrxControl& t, bool on) { t.setPtt_ECoder(0, on); }, true, false, false },
        { "2 COM", 2, [](TrxControl& t, bool on) { t.setPtt_COM(0, on); }, true, false, false },
        { "3 COM2", 3, [](TrxControl& t, bool on) { t.setPtt_COM2(0, on); }, true, false, false },
        { "4 FootSw", 4, [](TrxControl& t, bool on) { t.setPtt_FootSw(0, on); }, true, false, false },
        // ANY never starts a transmission: it keeps the host's button from starting one.
        { "5 ANY", 5, [](TrxControl& t, bool on) { t.setPtt_ANY(0, on); }, false, true, false },
        { "6 transmit-only microphone", 6, {}, false, false, true },
        { "7 nothing", 7, {}, false, false, false },
    };
    return rows;
}

// A table's rows by their names, each handing the test its index.
template <typename Row> void rowsByName(const std::vector<Row>& rows)
{
    // An int passes through Qt Test's data table as it is, whereas the row types would have to be
    // declared as meta types first. The order of the rows must be the same in both calls, which
    // the static tables ensure.
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << int(i);
}
} // namespace

// Two kinds of slot live here. Those that look at the wire or change much build a rig of their
// own, while the larger tables take one root from sharedRig() and must leave it usable for the
// next row. init() drops the shared root as soon as another test function begins, before that
// function can build its own.
class TestRootSetters : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;
    // One root serves every row of a table whose rows each leave it as they found it: a root
    // takes seconds to build under the sanitizers.
    std::unique_ptr<RootRig> m_shared;
    // The test function m_shared was built for, empty until the first use.
    QByteArray m_sharedFor;

    // Builds a root on the first call within a test function and returns the same one to that
    // function's later rows. prepare runs only at building time, so it is the place for a state
    // that all rows need, not for something a single row changes.
    RootRig& sharedRig(const std::function<void(RootRig&)>& prepare = {})
    {
        if (!m_shared || m_sharedFor != QTest::currentTestFunction()) {
            // The old root has to be gone before the next is made; assigning the new one directly
            // would build it while the old one still lived.
            m_shared.reset();
            m_shared = std::make_unique<RootRig>();
            // Recorded before prepare runs, so a check failing in there does not cause another
            // root to be built for the next row.
            m_sharedFor = QTest::currentTestFunction();
            if (prepare)
                prepare(*m_shared);
        }
        return *m_shared;
    }

private slots:
    void init()
    {
        // Roots share the process-wide searcher: no other root may live beside a shared one.
        if (m_sharedFor != QTest::currentTestFunction())
            m_shared.reset();
        // The simulator is fresh for each row even where the root is shared between rows.
        m_sim = controltest::freshSimulator();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
    }
    // No init() follows the last row, so a root still shared then is released here.
    void cleanupTestCase() { m_shared.reset(); }

    void onTheWire_data()
    {
        rowsByName(wireRows());
    }
    void onTheWire()
    {
        QFETCH(int, row);
        const WireRow& w = wireRows()[std::size_t(row)];
        SimRig rig;
        QVERIFY(openAndStart(rig, *m_sim));
        // Starting the device sends commands of its own, some with the codes under test. Clearing
        // the log leaves what this call caused.
        QVERIFY(m_sim->clearLog());
        w.call(*rig.root);
        const auto sent = ofCode(received(*m_sim), w.code);
        // On failure the codes that did arrive are printed, which tells a wrong code from silence.
        QVERIFY2(!sent.empty(), qPrintable(codes(received(*m_sim))));
        // The last command of the code counts, since a call may send more than one and the
        // transceiver is left with the last.
        QCOMPARE(sent.back().argument, w.argument);
        // Compared as hexadecimal text so that a mismatch can be read in the failure message.
        QCOMPARE(sent.back().payload.toHex(), w.payload.toHex());
        rig.root->close();
    }

    void hubTable_data()
    {
        rowsByName(hubRows());
    }
    void hubTable()
    {
        QFETCH(int, row);
        const HubRow& w = hubRows()[std::size_t(row)];
        RootRig& rig = sharedRig();
        DspZavrin2DX& hub = rig.dsp();
        // Relative for large values and absolute below 1, so that an expected value near zero
        // still has a usable margin.
        const auto near = [&](double v) { return std::fabs(v - w.expected) <= 5e-4 * std::max(1.0, std::fabs(w.expected)); };
        const double before = w.read(hub);
        // The value must differ beforehand. Otherwise a setter that does nothing would pass
        // whenever the default, or an earlier row on the shared root, already had the expected
        // value.
        QVERIFY2(!near(before), qPrintable(QString("already %1 before the call").arg(before)));
        w.call(*rig.root);
        const double after = w.read(hub);
        QVERIFY2(near(after), qPrintable(QString("%1, expected %2").arg(after, 0, 'g', 9).arg(w.expected, 0, 'g', 9)));
    }

    void reachesEveryComponent_data()
    {
        rowsByName(reachRows());
    }
    void reachesEveryComponent()
    {
        QFETCH(int, row);
        const ReachRow& w = reachRows()[std::size_t(row)];
        // A rig for each row: several rows leave the root transmitting, split or retuned, which
        // would upset the rows after them.
        SimRig rig;
        if (w.prepare)
            w.prepare(rig);
        // A QVERIFY inside prepare returns from the lambda and not from this function, so its
        // failure has to be picked up here before the call is judged on a wrong starting state.
        if (QTest::currentTestFailed())
            return;
        // Tighter than in hubTable(): at 1807000 Hz the margin is about 1.8 Hz, far less than the
        // 500 Hz the XIT row has to show.
        const auto near = [](double v, double want) { return std::fabs(v - want) <= 1e-6 * std::max(1.0, std::fabs(want)); };
        // All components are read before the call, since a single call is meant to change them
        // together.
        for (const Reach& r : w.reaches) {
            const double before = r.read(rig);
            QVERIFY2(!near(before, r.expected), qPrintable(QStringLiteral("%1 already at %2").arg(r.component).arg(before)));
        }
        w.call(*rig.root);
        for (const Reach& r : w.reaches) {
            const double after = r.read(rig);
            QVERIFY2(near(after, r.expected),
                qPrintable(QStringLiteral("%1: %2, expected %3").arg(r.component).arg(after, 0, 'g', 10).arg(r.expected, 0, 'g', 10)));
        }
        // The settings row is still transmitting at this point, and the microphone object survives
        // the rig. Both are put back so that the next row starts from rest.
        A::trxControl(*rig.root).setStart(false);
        MicrophoneZavrin2::instance()->setMicrophone(0);
    }

    void indexOutOfRange_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("transceiver");
        QTest::addColumn<int>("channel");
        for (std::size_t i = 0; i < rangeRows().size(); ++i) {
            const RangeRow& w = rangeRows()[i];
            // Valid numbers are 0 and 1, so 2 is the first one past the end and shows a limit that
            // is off by one.
            QTest::addRow("%s, transceiver 2", w.name) << int(i) << 2 << 0;
            // Transceiver 0 is valid here, so the warning can come from the channel alone.
            if (w.takes == RangeRow::AndChannel)
                QTest::addRow("%s, channel 2", w.name) << int(i) << 0 << 2;
            if (w.takes == RangeRow::SignedTransceiver)
                QTest::addRow("%s, transceiver -1", w.name) << int(i) << -1 << 0;
        }
    }
    void indexOutOfRange()
    {
        QFETCH(int, row);
        QFETCH(int, transceiver);
        QFETCH(int, channel);
        const RangeRow& w = rangeRows()[std::size_t(row)];
        // With GenTX on, transmission is permitted on any frequency. The transmit rows are
        // therefore stopped by their bad index and not by a missing permission.
        RootRig& rig = sharedRig([](RootRig& r) { A::trxEnable(*r.root).setGenTX(true); });
        // Capturing begins once the root stands, so messages from building it are not counted.
        zvtest::MessageCapture log;
        w.call(*rig.root, transceiver, channel);
        const QStringList warnings = log.warnings();
        // Exactly one: a setter that warned and then passed the number on to a component that
        // warned too would fail.
        QCOMPARE(warnings.size(), 1);
        // Cuts "setKeyer(uint,uint,bool,bool)" down to "setKeyer"; names without a bracket stay
        // whole.
        const QString name = QString::fromLatin1(w.name).section(QLatin1Char('('), 0, 0);
        // The bracket is part of the text looked for, so a longer method name with the same
        // beginning does not match.
        QVERIFY2(warnings.first().contains(QStringLiteral("Zavrin2DX::") + name + QLatin1Char('(')),
            qPrintable(warnings.first()));
        // Nothing of it reached transmit/receive control.
        QVERIFY(!A::trxControl(*rig.root).isMox() && !A::trxControl(*rig.root).isTone());
    }

    void cwParamSendsThirteenWords()
    {
        SimRig rig;
        QVERIFY(openAndStart(rig, *m_sim));
        QVERIFY(m_sim->clearLog());
        // Starting from the current record makes the pitch the one difference.
        SDR::CwParam p = rig.root->cwParam();
        p.pitch = 650;
        ZV_NO_WAIT(rig.root->setCwParam(p));
        auto sent = ofCode(received(*m_sim), 0x0020);
        QCOMPARE(int(sent.size()), 1);
        // Thirteen words of four bytes, 52 bytes in all.
        QCOMPARE(sent[0].payload.size(), 13 * 4);
        QCOMPARE(rig.root->cwParam().pitch, quint16(650));
        // A change of the enable flag alone is no change of keyer settings.
        QVERIFY(m_sim->clearLog());
        p.enable = !p.enable;
        ZV_NO_WAIT(rig.root->setCwParam(p));
        QVERIFY(ofCode(received(*m_sim), 0x0020).empty());
        // p.enable has just been flipped, so the record still reports the value from before: the
        // flag from this call was neither sent nor kept.
        QCOMPARE(rig.root->cwParam().enable, !p.enable);
        rig.root->close();
    }

    void moxRoundTransmits()
    {
        SimRig rig;
        QVERIFY(openAndStart(rig, *m_sim));
        // Without a frequency in an amateur band the press below would be dropped for want of
        // permission.
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 14200000)));
        // Gives the commands of the retune time to arrive, so that clearing the log removes them.
        QTest::qWait(200);
        QVERIFY(m_sim->clearLog());
        zvsim::StreamCounters before;
        // The counters run on from the start of the stream, so the test needs their value before
        // the transmission to judge the difference.
        QVERIFY(m_sim->streamStats(before));
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, true));
        QTest::qWait(400);
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, false));
        QTest::qWait(200);
        const auto trx = ofCode(received(*m_sim), 0x0006);
        QVERIFY2(trx.size() >= 2, qPrintable(codes(received(*m_sim))));
        // The first transmit command after the clear switches on and the last one off. What lies
        // between is left open, as there may be more than two.
        QCOMPARE(le32(trx.front().payload, 0), 1u);
        QCOMPARE(le32(trx.back().payload, 0), 0u);
        zvsim::StreamCounters after;
        QVERIFY(m_sim->streamStats(after));
        // More than 30 replies have to come within the roughly 400 ms of transmission, which shows
        // that transmit data was flowing and not just the switch command.
        QVERIFY2(after.txReplies > before.txReplies + 30, "the transmit requests were answered");
        rig.root->close();
    }

    void secondReceiverRestartsStreaming()
    {
        SimRig rig;
        QVERIFY(openAndStart(rig, *m_sim));
        QVERIFY(m_sim->clearLog());
        {
            // A second receiver restarts the device: a start, judged as one.
            const zvtest::GuiWatch::Starting restart;
            // The guard lives in this block alone, so the calls after it are judged by the
            // ordinary rule again.
            rig.root->receiverEnabled(1, true);
        }
        const auto sent = received(*m_sim);
        // The command expected ahead of the restart; its time is compared with the stop and the
        // start below.
        const auto ext = ofCode(sent, 0x0007);
        const auto stop = ofCode(sent, 0x0002);
        const auto start = ofCode(sent, 0x0001);
        // Exactly one stop and one start: a second pair would mean that the device was restarted
        // twice for one receiver.
        QVERIFY2(!ext.empty() && stop.size() == 1 && start.size() == 1, qPrintable(codes(sent)));
        // The order matters as much as the presence: command 0x0007 first, then the stop, then the
        // start that carries the new count.
        QVERIFY(ext.front().ns < stop[0].ns && stop[0].ns < start[0].ns);
        // The 16-bit number at byte 36 of the start command is 2 now that receiver 1 has joined
        // receiver 0.
        QCOMPARE(controltest::le16(start[0].payload, 36), quint16(2));
        rig.root->close();
    }

    void rxFreqZoneAndRefusals()
    {
        SimRig rig;
        QVERIFY(openAndStart(rig, *m_sim));
        QSignalSpy preamp(rig.root.get(), &DeviceAbstract::updatePreamp);
        // Puts receiver 0 exactly on the border before the log is cleared, so that the next calls
        // are judged from a known side.
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 80000000)));
        QVERIFY(m_sim->clearLog());
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 80000000)));
        QVERIFY(ofCode(received(*m_sim), 0x0022).empty());
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 80000001)));
        // One hertz above 80 MHz lies in the next zone, and crossing over sends command 0x0022
        // once. Setting 80000000 again just before did not.
        QCOMPARE(int(ofCode(received(*m_sim), 0x0022).size()), 1);
        QVERIFY(m_sim->clearLog());
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(1, 144000000)));
        // Receiver 1 moves to 144 MHz without that command: the zone follows receiver 0.
        QVERIFY(ofCode(received(*m_sim), 0x0022).empty());
        // One update for each of the four accepted calls, including the one that repeated the same
        // frequency.
        QCOMPARE(preamp.count(), 4);
        // An index past the receivers: false, nothing sent, no rule run.
        QVERIFY(m_sim->clearLog());
        QVERIFY(!rig.root->setRxFreq(2, 7000000));
        QVERIFY(received(*m_sim).empty());
        // Still four, so the refused call did not run the filter rule either.
        QCOMPARE(preamp.count(), 4);
        // The IQ writer takes the frequency for its header.
        QCOMPARE(A::iqFiles(*rig.root)[1].get_for_read()->frequency(), 144000000.0);
        rig.root->close();
    }

    void wideFilterRule_data()
    {
        // In manual mode the box decides, and the narrow row keeps the band scope on to show that
        // it has no say. In automatic mode the band scope calls for the wide filter although the
        // box is off.
        QTest::addColumn<bool>("autoOn");
        QTest::addColumn<bool>("lpf");
        QTest::addColumn<bool>("bandScope");
        QTest::addColumn<bool>("expected");
        QTest::newRow("manual, wide") << false << true << false << true;
        QTest::newRow("manual, narrow") << false << false << true << false;
        QTest::newRow("auto, band scope on") << true << false << true << true;
    }
    void wideFilterRule()
    {
        QFETCH(bool, autoOn);
        QFETCH(bool, lpf);
        QFETCH(bool, bandScope);
        QFETCH(bool, expected);
        SimRig rig;
        // Device control knows the band scope once it sent it.
        QVERIFY(openAndStart(rig, *m_sim));
        // Both boxes are first set to the opposite. A box set to the state it already has emits
        // nothing, and the two updates counted below would not come.
        rig.ui().chbAuto->setChecked(!autoOn);
        rig.ui().chbLpf->setChecked(!lpf);
        QSignalSpy preamp(rig.root.get(), &DeviceAbstract::updatePreamp);
        rig.ui().chbAuto->setChecked(autoOn);
        rig.ui().chbLpf->setChecked(lpf);
        // One update for each box.
        QCOMPARE(preamp.count(), 2);
        ZV_NO_WAIT(rig.root->setBandScope(bandScope, 14100000, 2));
        // Switching the band scope, on or off, runs the rule once more, and the result is read
        // after that.
        QCOMPARE(preamp.count(), 3);
        QCOMPARE(rig.root->getAvalibleFunctions()->useLpf(), expected);
        rig.root->close();
    }

    void micMirrors()
    {
        SimRig rig;
        QSignalSpy mic(rig.root.get(), &DeviceAbstract::txMicId);
        QVERIFY(ZV_NO_WAIT(rig.root->setMicId(0, 2)));
        // The call named transceiver 0, so the host is told to follow on transceiver 1, the other
        // one.
        QCOMPARE(emitted(mic), (QList<QList<QVariant>> { { 1u, 2u } }));
        mic.clear();
        QVERIFY(ZV_NO_WAIT(rig.root->setMicId(5, 1)));
        // 5 names neither transceiver, so both are told.
        QCOMPARE(emitted(mic), (QList<QList<QVariant>> { { 0u, 1u }, { 1u, 1u } }));
        QSignalSpy gain(rig.root.get(), &DeviceAbstract::txMicValue);
        QVERIFY(ZV_NO_WAIT(rig.root->setMicGain(1, -7)));
        // The mirror works the other way too: a gain set on 1 is announced for 0. The negative
        // value passes unchanged.
        QCOMPARE(emitted(gain), (QList<QList<QVariant>> { { 0u, -7 } }));
        QSignalSpy tone(rig.root.get(), &DeviceAbstract::txToneDrive);
        QVERIFY(ZV_NO_WAIT(rig.root->setToneDrive(5, 40)));
        // Here the signal carries the number the caller gave, not that of the transceiver to be
        // updated. With 5 it comes twice, and with 0 below it comes once.
        QCOMPARE(emitted(tone), (QList<QList<QVariant>> { { 5u, 40u }, { 5u, 40u } }));
        tone.clear();
        QVERIFY(ZV_NO_WAIT(rig.root->setToneDrive(0, 30)));
        QCOMPARE(tone.count(), 1);
        QVERIFY(ZV_NO_WAIT(rig.root->setTxFreq(1, 7000000)));
        // 0 and 1 are accepted; 2 is the first number answered with false.
        QVERIFY(!rig.root->setTxFreq(2, 7000000));
    }

    void pttNeedsPermission()
    {
        SimRig rig;
        QVERIFY(openAndStart(rig, *m_sim));
        TrxControl* trx = &A::trxControl(*rig.root);
        // Outside every amateur band no transmit is permitted: the press is dropped.
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 10000000)));
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, true));
        // A transmission that came with a delay would otherwise go unnoticed by the check that
        // follows.
        QTest::qWait(100);
        QVERIFY(!trx->isMox());
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 14200000)));
        // Source 7 leads to no request, so nothing starts although the band now permits it.
        ZV_NO_WAIT(rig.root->setTrxMode(0, 7, true));
        QTest::qWait(100);
        QVERIFY(!trx->isMox());
        // The same call with source 0 does transmit, which shows that the two refusals above had
        // the reasons named.
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, true));
        QTRY_VERIFY_WITH_TIMEOUT(trx->isMox(), 2000);
        // While transmitting a retune is held and still answered true.
        QVERIFY(m_sim->clearLog());
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 14250000)));
        // Nothing goes to the transceiver although the call answered true.
        QVERIFY(ofCode(received(*m_sim), 0x0008).empty());
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, false));
        QTRY_VERIFY_WITH_TIMEOUT(!trx->isMox(), 2000);
        rig.root->close();
    }

    void pttRouting_data()
    {
        rowsByName(pttRoutes());
    }
    void pttRouting()
    {
        QFETCH(int, row);
        const PttRoute& route = pttRoutes()[std::size_t(row)];
        // Transmit/receive control started as the root's start leaves it, on an amateur band.
        RootRig& rig = sharedRig([](RootRig& r) {
            // 14.2 MHz lies in an amateur band, so permission is never the reason for a
            // transmission that does not start.
            QVERIFY(r.root->setRxFreq(0, 14200000));
            A::trxControl(*r.root).setStart(true);
        });
        TrxControl& t = A::trxControl(*rig.root);
        DspZavrin2DX& hub = rig.dsp();
        // The source under test is pressed first and alone, so that its own effect shows before
        // the host's button joins in.
        ZV_NO_WAIT(rig.root->setTrxMode(0, route.source, true));
        QCOMPARE(t.isMox(), route.keys);
        QCOMPARE(DspTestAccess::txOnlyMic(hub, 0), route.onlyMic);
        QVERIFY(!DspTestAccess::txOnlyMic(hub, 1));
        // The host's button pressed and let go beside it: a host source still holds the
        // transmission, and only its own request's release ends it.
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, true));
        // Holds for the other sources too: those that key are already transmitting, and the ones
        // that do nothing let the button start a transmission as usual.
        QCOMPARE(t.isMox(), !route.blocks);
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, false));
        // Sources 1 to 4 still hold the transmission after the button is let go. For source 0 the
        // button was the source itself, so its release ends it.
        const bool holds = route.keys && route.source != 0;
        QVERIFY(waitFor([&] { return t.isMox() == holds; }, 2000));
        // Releases the one request the table names, directly in transmit/receive control. If the
        // root had set a different request, the transmitter would stay keyed and the wait below
        // would fail.
        if (route.request)
            route.request(t, false);
        QVERIFY2(waitFor([&] { return !t.isMox(); }, 2000), "the source's request was not the one set");
        // Also takes back the microphone flag of source 6, so that the next row finds the shared
        // root as this one did.
        ZV_NO_WAIT(rig.root->setTrxMode(0, route.source, false));
        QVERIFY(!DspTestAccess::txOnlyMic(hub, 0));
        // Nothing else was left set: the host's button keys and lets go again.
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, true));
        QVERIFY(t.isMox());
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, false));
        QVERIFY(waitFor([&] { return !t.isMox(); }, 2000));
    }

    // Only source 0 is the host's TUNE button.
    void toneRouting()
    {
        SimRig rig;
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 14200000)));
        QVERIFY(openAndStart(rig, *m_sim));
        TrxControl& t = A::trxControl(*rig.root);
        // These sources are tried on a started device and a permitted band, so the source number
        // alone keeps the tone from starting.
        for (uint ptt : { 1u, 2u, 6u }) {
            ZV_NO_WAIT(rig.root->setTonMode(0, ptt, true));
            QVERIFY2(!t.isTone(), qPrintable(QString::number(ptt)));
        }
        ZV_NO_WAIT(rig.root->setTonMode(0, 0, true));
        QVERIFY(t.isTone());
        // The hub has to be in tone mode as well, not just transmit/receive control.
        QVERIFY(DspTestAccess::toneMode(rig.dsp()));
        ZV_NO_WAIT(rig.root->setTonMode(0, 0, false));
        QVERIFY(waitFor([&] { return !t.isTone(); }, 2000));
        rig.root->close();
    }

    // Key source 1 is the encoder, which reports a key of a transceiver that is not keyed;
    // 2 is CAT, which keys the current transceiver only; others reach nothing.
    void keyerRouting_data()
    {
        QTest::addColumn<uint>("transmitter");
        QTest::addColumn<uint>("source");
        QTest::addColumn<bool>("reported");
        // The pair of rows for transceiver 1 tells the two sources apart; on transceiver 0 both
        // are reported.
        QTest::newRow("encoder, transceiver 1") << 1u << 1u << true;
        QTest::newRow("CAT, transceiver 1") << 1u << 2u << false;
        QTest::newRow("CAT, transceiver 0") << 0u << 2u << true;
        QTest::newRow("encoder, transceiver 0") << 0u << 1u << true;
        QTest::newRow("source 0") << 0u << 0u << false;
        QTest::newRow("source 3") << 0u << 3u << false;
    }
    void keyerRouting()
    {
        QFETCH(uint, transmitter);
        QFETCH(uint, source);
        QFETCH(bool, reported);
        // Nothing is transmitted here: the root is not started, and the signals alone are judged.
        RootRig& rig = sharedRig();
        QSignalSpy key(rig.root.get(), &DeviceAbstract::sCwKeyProg);
        QSignalSpy paddle(rig.root.get(), &DeviceAbstract::sCwKeyProgDashDot);
        // Both overloads run in each row, the plain key and the dash and dot pair, and they must
        // answer alike, each through its own signal.
        ZV_NO_WAIT(rig.root->setKeyer(transmitter, source, true));
        ZV_NO_WAIT(rig.root->setKeyer(transmitter, source, true, false));
        QCOMPARE(emitted(key), reported ? (QList<QList<QVariant>> { { transmitter, true } }) : QList<QList<QVariant>> {});
        QCOMPARE(emitted(paddle),
            reported ? (QList<QList<QVariant>> { { transmitter, true, false } }) : QList<QList<QVariant>> {});
        // Lets the key go in both forms, since the next row works with the same root.
        ZV_NO_WAIT(rig.root->setKeyer(transmitter, source, false));
        ZV_NO_WAIT(rig.root->setKeyer(transmitter, source, false, false));
    }

    void diglBoxesFollowTheFilter()
    {
        SimRig rig;
        Ui_Options& ui = rig.ui();
        ui.chbSynchDigl->setChecked(true);
        ui.chbSynchDigu->setChecked(true);
        ZV_NO_WAIT(rig.root->setDspMode(0, 0, DeviceFunctionsAbstract::DIGL));
        ZV_NO_WAIT(rig.root->setBandFilterIf(0, 0, -2700.9, -300.7));
        // A lower sideband filter runs from -2700.9 to -300.7, and the boxes hold distances from
        // the carrier. The edges therefore change places and lose their sign, and the fraction is
        // cut: 300 and 2700.
        QCOMPARE(ui.sbDspTxDiglFreqLow->value(), 300);
        QCOMPARE(ui.sbDspTxDiglFreqHigh->value(), 2700);
        ZV_NO_WAIT(rig.root->setDspMode(1, 0, DeviceFunctionsAbstract::DIGU));
        ZV_NO_WAIT(rig.root->setBandFilterIf(1, 0, 250.6, 2950.2));
        // On the upper side the edges keep their order: 250.6 becomes 250 and 2950.2 becomes 2950.
        QCOMPARE(ui.sbDspTxDiguFreqLow->value(), 250);
        QCOMPARE(ui.sbDspTxDiguFreqHigh->value(), 2950);
        // Both receivers in DIGL: receiver 1's filter is the one left in the boxes.
        ZV_NO_WAIT(rig.root->setDspMode(1, 0, DeviceFunctionsAbstract::DIGL));
        ZV_NO_WAIT(rig.root->setBandFilterIf(1, 0, -2500, -500));
        // With the following switched off the box takes a value of its own, 100, so that the next
        // switch-on has something to correct.
        ui.chbSynchDigl->setChecked(false);
        ui.sbDspTxDiglFreqLow->setValue(100);
        ui.chbSynchDigl->setChecked(true);
        // Switching the following on applies the filter at once, without waiting for the next
        // filter change: -2500 to -500 gives 500 and 2500.
        QCOMPARE(ui.sbDspTxDiglFreqLow->value(), 500);
        QCOMPARE(ui.sbDspTxDiglFreqHigh->value(), 2500);
    }

    void digOffsets()
    {
        SimRig rig;
        QSignalSpy offsets(rig.root.get(), &DeviceAbstract::sDigOffset);
        rig.ui().sbDspDiguOffset->setValue(1000);
        rig.ui().sbDspDiglOffset->setValue(1500);
        // The signal carries both offsets whichever box changed, DIGL first and negated.
        QCOMPARE(offsets.last(), (QList<QVariant> { -1500, 1000 }));
    }

    // Init's order of connections: transmit/receive control takes a DIG offset before the host
    // hears of it, and transmit/receive control's VOX answers reach the host before the
    // microphone switches its detector.
    void initOrderOfReceivers()
    {
        SimRig rig;
        ZV_NO_WAIT(rig.root->setDspMode(0, 0, DeviceFunctionsAbstract::DIGL));
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 14100000)));
        QVERIFY(openAndStart(rig, *m_sim));
        TrxControl& t = A::trxControl(*rig.root);
        // Set before the transmission so that the later step to 1500 is a real change with a known
        // earlier value.
        rig.ui().sbDspDiglOffset->setValue(1000);
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, true));
        QVERIFY(t.isMox());
        // The transceiver's own frequency, without the DIG offset that currentTxFreq() includes.
        const double carrier = A::trxEnable(*rig.root).getTxFreq(0);
        QList<double> txFreqAtSignal;
        // Reads transmit/receive control at the very moment the host would be told. The signal is
        // delivered directly, so the value shows whether control had already taken the offset.
        connect(rig.root.get(), &DeviceAbstract::sDigOffset, this, [&] { txFreqAtSignal << t.currentTxFreq(); });
        rig.ui().sbDspDiglOffset->setValue(1500);
        // Were the connections the other way round, this would be the carrier plus 1000, the
        // offset from before.
        QCOMPARE(txFreqAtSignal, QList<double> { carrier + 1500 });
        ZV_NO_WAIT(rig.root->setTrxMode(0, 0, false));
        QVERIFY(waitFor([&] { return !t.isMox(); }, 2000));

        MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
        // The panel's state is taken as found and restored at the end, because the microphone
        // object outlives this rig.
        const bool was = rig.ui().chbVoxEnable->isChecked();
        QCOMPARE(mic->vox(), was);
        QList<uint> announced;
        QList<bool> micAtSignal;
        connect(rig.root.get(), &DeviceAbstract::txVoxEnable, this, [&](uint transmitter, bool) {
            announced << transmitter;
            micAtSignal << mic->vox();
        });
        rig.ui().chbVoxEnable->setChecked(!was);
        // One box serves both transceivers, so the host gets an answer for each, 0 first.
        QCOMPARE(announced, (QList<uint> { 0u, 1u }));
        // At both answers the microphone still has its old state, and the line below shows that it
        // changes by the time the box's change is done.
        QCOMPARE(micAtSignal, (QList<bool> { was, was }));
        QCOMPARE(mic->vox(), !was);
        rig.ui().chbVoxEnable->setChecked(was);
        QCOMPARE(mic->vox(), was);
        rig.root->close();
    }

    void settingsHandOver()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("host.ini");
        {
            // The inner block closes this QSettings, which writes the file before the root reads
            // it through another one.
            QSettings ini(path, QSettings::IniFormat);
            ini.beginGroup("Zavrin2");
            ini.setValue("ip_addr", "198.18.0.2");
            ini.setValue("port", 50003);
            ini.endGroup();
        }
        SimRig rig;
        QSettings ini(path, QSettings::IniFormat);
        rig.root->readSettings(&ini);
        QCOMPARE(rig.ui().sbPort->value(), 50003);
        QSettings written(folder.filePath("out.ini"), QSettings::IniFormat);
        rig.root->writeSettings(&written);
        // Pushes the values out to the file before they are looked up.
        written.sync();
        QCOMPARE(written.value("Zavrin2/port").toInt(), 50003);
        // A key from a second group shows that the root passes the store to more than the options
        // panel.
        QVERIFY(written.contains("ControlZavrin2/path"));
    }

    // A profile reaches the panel alone; one that switches a key input on opens the port it
    // names.
    void profileOpensItsKeyPort()
    {
        // Stands before the root so that the ports the root makes are scripted ones, and is
        // destroyed after it.
        zvtest::ScriptedSerialFactory ports({ "zvKeyA", "zvKeyB" });
        QTemporaryDir folder;
        QSettings profile(folder.filePath("profile.ini"), QSettings::IniFormat);
        // Stored as a byte array, the type in which the port's name is put into the profile here.
        profile.setValue("Zavrin2/PortName_Additional", QByteArray("zvKeyB"));
        profile.setValue("Zavrin2/EnableAdditionalKey", true);
        profile.sync();
        RootRig rig;
        // The input has to be off at first, or the profile would not be what switched it on.
        QVERIFY(!rig.ui().chbEnableAddKey->isChecked());
        rig.root->readProfile(&profile);
        QVERIFY(rig.ui().chbEnableAddKey->isChecked());
        QStringList opened;
        for (int i = 0; i < ports.count(); ++i) {
            zvtest::ScriptedSerialPort* port = ports.port(i);
            // A port object that is gone or closed does not count as opened.
            if (!port || !port->isOpen())
                continue;
            // The port's name is recovered from the recorded calls, as the argument last given to
            // setPort stands among them.
            for (const auto& call : port->calls())
                if (call.op == "setPort")
                    opened << call.args.value(0).toString();
        }
        // One entry exactly: the named port was opened, and the other offered name, zvKeyA, was
        // left alone.
        QCOMPARE(opened, QStringList { "zvKeyB" });
    }
};

QTEST_MAIN(TestRootSetters)
#include "test_root_setters.moc"
