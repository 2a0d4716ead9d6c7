// The hub's transmit settings: the options form's TX page (passbands with the band each
// transceiver transmits, taps by the box that sent them, test tones, voice volume), the
// root's microphone, monitor, CTCSS and burst-tone setters, and the host manager's
// transmit-processing set of 58 slots through the root's string connections.
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <functional>

#include "Control/audio/MicrophoneZavrin2.h"
#include "TxRoad.h"
#include "host/fake/FakeDeviceManager.h"

using namespace txroad;

namespace
{
// The box reaches the slot through one connection of its own, as the options wiring makes
// it (any other connection between them is taken away first).
void wire(QSpinBox* box, DspZavrin2DX& hub, const char* slot)
{
    // With a null signal and a null method, this drops whatever runs from the box to the hub. A
    // leftover connection to the same slot would run it twice per change and double the bands the
    // spies count. If there is none, the call merely returns false.
    QObject::disconnect(box, nullptr, &hub, nullptr);
    // The slot's signature is only known at run time, so the "1" that the SLOT macro would put in
    // front is added by hand. A signature unknown to the hub makes connect return false. QVERIFY
    // then leaves only this helper: the test is marked failed, but its caller runs on.
    QVERIFY(QObject::connect(box, SIGNAL(valueChanged(int)), &hub, QByteArray("1") + slot));
}

// The design a sideband modulator of that passband and taps has, by its impulse response.
bool sidebandDesign(ModulatorSSB& m, double lowHz, double highHz, int taps)
{
    ModulatorSSB reference;
    // Edges go in as fractions of the sample rate, low before high. A lower sideband therefore has
    // both edges negative, as in -3000 and -60.
    reference.setBandwidth(lowHz / kRate, highHz / kRate, unsigned(taps));
    // The impulse goes through the hub's own modulator, so this call moves that modulator's state
    // on. The 8000 samples are more than the longest filter asked for in these tests, 7681 taps.
    const auto ra = txtest::impulseResponse([&](COMPLEX* x, unsigned k) { m.process(x, k); }, 8000);
    const auto rb = txtest::impulseResponse([&](COMPLEX* x, unsigned k) { reference.process(x, k); }, 8000);
    // There is no tolerance: a reference with other taps or edges, even slightly off, fails as
    // soon as one sample differs.
    return zvtest::bitIdentical(ra, rb);
}

// The counterpart for the AM modulator takes one width and makes it a band around zero: 2700 means
// -2700 to 2700 Hz. Taps and band are separate calls on this class, and the band is given with the
// taps already in place.
bool amDesign(ModulatorAM& m, double hz, int taps)
{
    ModulatorAM reference;
    reference.setTaps(taps);
    reference.setBandwidth(-hz / kRate, hz / kRate);
    const auto ra = txtest::impulseResponse([&](COMPLEX* x, unsigned k) { m.process(x, k); }, 8000);
    const auto rb = txtest::impulseResponse([&](COMPLEX* x, unsigned k) { reference.process(x, k); }, 8000);
    return zvtest::bitIdentical(ra, rb);
}

using Bands = QList<QList<int>>;
// Turns each recorded band signal into transceiver index, low edge and high edge, in the order of
// sending, so that one comparison checks the number, the order and the content of the signals. An
// argument that is absent or not a number would read as 0.
Bands bandsOf(const QSignalSpy& spy)
{
    Bands out;
    for (const QList<QVariant>& s : spy)
        out.append({ s.value(0).toInt(), s.value(1).toInt(), s.value(2).toInt() });
    return out;
}

// Which transmit spectra show a line when a pass runs over a full window now.
QList<bool> sending(DspZavrin2DX& hub)
{
    QList<bool> out;
    // The block goes in twice for each spectrum, 8800 samples in all, so that a spectrum still
    // silent afterwards is silent because it is switched off and not because its window lacks
    // samples.
    const auto x = zvtest::randomBlock(4400, 9);
    for (const auto& s : A::txSpectra(hub)) {
        // The spy needs only the object's address and is attached before the write lock is taken.
        // It has to exist before process(), since the count is read right after that call.
        QSignalSpy spy(s.unsafe_get(), &PanSpectrumZavrin2::spectrum);
        auto locked = s.get_for_write();
        locked->addBuffer(x.data(), int(x.size()));
        locked->addBuffer(x.data(), int(x.size()));
        locked->process();
        // Exactly one line counts as sending; none and more than one both give false. The position
        // in the list is the transceiver's index.
        out.append(spy.count() == 1);
    }
    return out;
}

// One slot of the manager's set: its seed call, the manager's side (its relay setter, or
// the signal where the manager has none) and what the transmitter holds after each.
struct ManagerRow {
    // Plain signature text without Qt's leading code digit; managerSet puts the "2" for signals in
    // front.
    const char* signal;
    // Also plain text, to which managerSet adds "1". It names the data row too, so it should be
    // unique in the table.
    const char* slot;
    // Calls the hub directly, with no manager involved. Its value has to differ from the one drive
    // ends on, or the second check could pass without anything having arrived.
    std::function<void(DspZavrin2DX&)> seed;
    // Must make the manager send the row's signal at least once and end on the value that holds
    // expects for false.
    std::function<void(DeviceManagerAbstract&)> drive;
    // true for the seed's value, false for the manager's; null: it only has to arrive.
    std::function<bool(orvxTransmitterProbe&, bool)> holds;
};

template <typename T> bool is(T got, T want)
{
    return got == want;
}

// In the holds checks, a switch seeded with true is compared with a, one seeded with false with
// !a. Some values are held in another form than they are sent: the AGC's maximum amplitude -3 must
// be held as -2.5, and -10 as -9.5. Rows that emit the manager's signal themselves can do so
// because Qt signals are public.
const std::vector<ManagerRow>& managerRows()
{
    using H = DspZavrin2DX;
    using M = DeviceManagerAbstract;
    using P = orvxTransmitterProbe;
    // The rotator frequency is held as a fraction of the sample rate, 500 / r for 500 Hz. Its
    // lambda captures r by value because the table outlives this call.
    const double r = kRate;
    // Built on the first call and kept for the whole run. A row's position is the number
    // managerSet_data hands to managerSet, and the length is checked there, so a new row needs
    // that count changed too.
    static const std::vector<ManagerRow> rows {
        { "txDcBlockEnableChanged(bool)", "setTxDcBlockEnable(bool)",
            [](H& h) { h.setTxDcBlockEnable(false); }, [](M& m) { m.setTxDcBlockEnable(true); },
            [](P& p, bool a) { return p.dcBlockEnabled() == !a; } },
        { "txDcBlockTauChanged(quint32)", "setTxDcBlockTau(unsigned)", [](H& h) { h.setTxDcBlockTau(7); },
            [](M& m) { m.setTxDcBlockTau(12); },
            [](P& p, bool a) { return p.dcBlockTau() == (a ? 7.0 : 12.0); } },
        { "txNoiseGateEnableChanged(bool)", "setTxNoiseGateEnable(bool)",
            [](H& h) { h.setTxNoiseGateEnable(true); },
            [](M& m) {
                // The seed is true, so the manager must end on false. Going through true first
                // makes the second call a real change, whatever the manager held before.
                m.setTxNoiseGateEnable(true);
                m.setTxNoiseGateEnable(false);
            },
            [](P& p, bool a) { return p.gate().enable == a; } },
        { "txNoiseGateRatioChanged(double)", "setTxNoiseGateRatio(double)",
            [](H& h) { h.setTxNoiseGateRatio(4.5); }, [](M& m) { m.setTxNoiseGateRatio(7.25); },
            [](P& p, bool a) { return p.gate().ratio == (a ? 4.5 : 7.25); } },
        { "txNoiseGateThresholdChanged(qint32)", "setTxNoiseGateThreshold(int)",
            [](H& h) { h.setTxNoiseGateThreshold(-33); }, [](M& m) { m.setTxNoiseGateThreshold(-70); },
            [](P& p, bool a) { return p.gate().threshold == (a ? -33.0 : -70.0); } },
        { "txNoiseGateAttackChanged(quint32)", "setTxNoiseGateAttack(unsigned)",
            [](H& h) { h.setTxNoiseGateAttack(17); }, [](M& m) { m.setTxNoiseGateAttack(42); },
            [](P& p, bool a) { return p.gate().attack == (a ? 17.0 : 42.0); } },
        { "txNoiseGateReleaseChanged(quint32)", "setTxNoiseGateRelease(unsigned)",
            [](H& h) { h.setTxNoiseGateRelease(23); }, [](M& m) { m.setTxNoiseGateRelease(64); },
            [](P& p, bool a) { return p.gate().release == (a ? 23.0 : 64.0); } },
        { "txCompressorEnableChanged(bool)", "setTxCompEnable(bool)", [](H& h) { h.setTxCompEnable(true); },
            [](M& m) {
                // The same detour as for the noise gate: seeded on, the compressor can only show
                // the manager's value by going off, and false alone might equal what the manager
                // already has.
                m.setTxCompressorEnable(true);
                m.setTxCompressorEnable(false);
            },
            [](P& p, bool a) { return p.compressor().enable == a; } },
        { "txCompressorRatioChanged(double)", "setTxCompRatio(double)", [](H& h) { h.setTxCompRatio(4.5); },
            [](M& m) { m.setTxCompressorRatio(9.0); },
            [](P& p, bool a) { return p.compressor().ratio == (a ? 4.5 : 9.0); } },
        { "txCompressorThresholdChanged(qint32)", "setTxCompThreshold(int)",
            [](H& h) { h.setTxCompThreshold(-25); }, [](M& m) { m.setTxCompressorThreshold(-50); },
            [](P& p, bool a) { return p.compressor().threshold == (a ? -25.0 : -50.0); } },
        { "txCompressorAttackChanged(quint32)", "setTxCompAttack(unsigned)",
            [](H& h) { h.setTxCompAttack(2); }, [](M& m) { m.setTxCompressorAttack(4); },
            [](P& p, bool a) { return p.compressor().attack == (a ? 2.0 : 4.0); } },
        { "txCompressorReleaseChanged(quint32)", "setTxCompRelease(unsigned)",
            [](H& h) { h.setTxCompRelease(250); }, [](M& m) { m.setTxCompressorRelease(1200); },
            [](P& p, bool a) { return p.compressor().release == (a ? 250.0 : 1200.0); } },
        { "txCompressorTypeChanged(quint32)", "setTxCompType(unsigned)", [](H& h) { h.setTxCompType(1); },
            [](M& m) {
                // Type 1 is what the seed set, so the step that counts is the one to 0; the
                // transmitter shows it as a knee of 1 before and 0 after.
                m.setTxCompressorType(1);
                m.setTxCompressorType(0);
            },
            [](P& p, bool a) { return p.compressor().knee == (a ? 1 : 0); } },
        { "txCompressorKneeChanged(quint32)", "setTxCompKnee(unsigned)", [](H& h) { h.setTxCompKnee(12); },
            [](M& m) { m.setTxCompressorKnee(30); },
            [](P& p, bool a) { return p.compressor().kneeHalfWidth == (a ? 12.0 : 30.0); } },
        { "txAgcEnableChanged(bool)", "setTxAgcEnable2(bool)", [](H& h) { h.setTxAgcEnable2(false); },
            [](M& m) { m.setTxAgcEnable(true); }, [](P& p, bool a) { return p.speechAgc().enable == !a; } },
        { "txAgcAttackChanged(double)", "setTxAgcAttack(double)", [](H& h) { h.setTxAgcAttack(2.5); },
            [](M& m) { m.setTxAgcAttack(0.5); },
            [](P& p, bool a) { return p.speechAgc().attack == (a ? 2.5 : 0.5); } },
        { "txAgcReleaseChanged(quint32)", "setTxAgcRelease(unsigned)", [](H& h) { h.setTxAgcRelease(700); },
            [](M& m) { m.setTxAgcRelease(150); },
            [](P& p, bool a) { return p.speechAgc().decay == (a ? 700.0 : 150.0); } },
        { "txAgcHangTimeChanged(quint32)", "setTxAgcHangTime(unsigned)",
            [](H& h) { h.setTxAgcHangTime(250); }, [](M& m) { m.setTxAgcHangTime(900); },
            [](P& p, bool a) { return p.speechAgc().hang == (a ? 250u : 900u); } },
        { "txAgcMaxAmplitudeChanged(qint32)", "setTxAgcMaxAmplitude(int)",
            [](H& h) { h.setTxAgcMaxAmplitude(-3); }, [](M& m) { m.setTxAgcMaxAmplitude(-10); },
            [](P& p, bool a) { return p.speechAgc().targetDb == (a ? -2.5 : -9.5); } },
        { "txLimiterEnableChanged(bool)", "setTxLimiterEnable(bool)",
            [](H& h) { h.setTxLimiterEnable(true); },
            [](M& m) {
                // Again on and then off, so that the closing false is sent even by a manager that
                // starts with the limiter off.
                m.setTxLimiterEnable(true);
                m.setTxLimiterEnable(false);
            },
            [](P& p, bool a) { return p.limiter().enable == a; } },
        { "txLimiterAttackChanged(double)", "setTxLimiterAttack(double)",
            [](H& h) { h.setTxLimiterAttack(3.5); }, [](M& m) { m.setTxLimiterAttack(20.0); },
            [](P& p, bool a) { return p.limiter().attack == (a ? 3.5 : 20.0); } },
        { "txLimiterReleaseChanged(quint32)", "setTxLimiterRelease(unsigned)",
            [](H& h) { h.setTxLimiterRelease(40); }, [](M& m) { m.setTxLimiterRelease(80); },
            [](P& p, bool a) { return p.limiter().release == (a ? 40.0 : 80.0); } },
        { "txLimiterHangTimeChanged(quint32)", "setTxLimiterHangTime(unsigned)",
            [](H& h) { h.setTxLimiterHangTime(150); }, [](M& m) { m.setTxLimiterHangTime(60); },
            [](P& p, bool a) { return p.limiter().hold == (a ? 150u : 60u); } },
        { "txLimiterInputBoostChanged(qint32)", "setTxLimiterInputBoost(int)",
            [](H& h) { h.setTxLimiterInputBoost(6); }, [](M& m) { m.setTxLimiterInputBoost(-3); },
            [](P& p, bool a) { return p.limiter().inputGainDb == (a ? 6.0 : -3.0); } },
        { "txLimiterMaxAmplitudeChanged(qint32)", "setTxLimiterMaxAmplitude(int)",
            [](H& h) { h.setTxLimiterMaxAmplitude(-2); }, [](M& m) { m.setTxLimiterMaxAmplitude(-6); },
            [](P& p, bool a) { return p.limiter().ceilingDb == (a ? -2.0 : -6.0); } },
        { "txClipperEnableChanged(bool)", "setTxClipperEnable(bool)",
            [](H& h) { h.setTxClipperEnable(false); }, [](M& m) { m.setTxClipperEnable(true); },
            [](P& p, bool a) { return p.cessb().enable == !a; } },
        { "txClipperTypeChanged(quint32)", "setTxClipperType(unsigned)", [](H& h) { h.setTxClipperType(2); },
            [](M& m) { m.setTxClipperType(1); },
            [](P& p, bool a) { return p.clipperType() == (a ? 2u : 1u); } },
        { "txClipperKneeChanged(double)", "setTxClipperKnee(double)", [](H& h) { h.setTxClipperKnee(1.5); },
            [](M& m) { m.setTxClipperKnee(3.0); },
            [](P& p, bool a) { return p.clipperKnee() == (a ? 1.5 : 3.0); } },
        { "txClipperThresholdChanged(qint32)", "setTxClipperThreshold(int)",
            [](H& h) { h.setTxClipperThreshold(-6); }, [](M& m) { m.setTxClipperThreshold(-12); },
            [](P& p, bool a) {
                // The threshold is held as a linear factor: -6 must give 10 to the power -0.45,
                // about 0.355, and -12 must give 10 to the power -0.9, about 0.126. The result of
                // a power is compared with a small tolerance instead of exactly.
                return std::fabs(p.cessb().threshold - std::pow(10.0, a ? -0.45 : -0.9)) < 1e-15;
            } },
        { "txClipperOutGainChanged(double)", "setTxClipperOutGain(double)",
            [](H& h) { h.setTxClipperOutGain(2.5); }, [](M& m) { m.setTxClipperOutGain(-1.0); },
            [](P& p, bool a) { return p.clipperOutGain() == (a ? 2.5 : -1.0); } },
        { "txFilterEnableChanged(quint32,bool)", "onTxFilterEnable(unsigned,bool)",
            [](H& h) { h.onTxFilterEnable(2, true); }, [](M& m) { m.setTxFilterEnable(4, true); },
            [](P& p, bool a) { return p.shaping(2).enable && p.shaping(4).enable == !a; } },
        { "txFilterTypeChanged(quint32,quint32)", "onTxFilterType(unsigned,unsigned)",
            [](H& h) { h.onTxFilterType(1, 3); }, [](M& m) { m.setTxFilterType(3, 5); },
            [](P& p, bool a) { return p.shapingType(1) == 3 && p.shapingType(3) == (a ? 0 : 5); } },
        { "txFilterFreqChanged(quint32,double)", "onTxFilterFreq(unsigned,double)",
            [](H& h) { h.onTxFilterFreq(0, 1200.0); }, [](M& m) { m.setTxFilterFreq(2, 3100.0); },
            [](P& p, bool a) {
                // Seed and manager write to different filters, so the index is tested along with
                // the value. Filter 0 must keep 1200 in both checks, while filter 2 still has its
                // starting 5000 after the seed and 3100 after the manager. A slot that ignored its
                // index would fail the first check.
                return p.shapingFrequency(0) == 1200.0 && p.shapingFrequency(2) == (a ? 5000.0 : 3100.0);
            } },
        { "txFilterQualityChanged(quint32,double)", "onTxFilterQuality(unsigned,double)",
            [](H& h) { h.onTxFilterQuality(1, 1.4); }, [](M& m) { m.setTxFilterQuality(4, 2.2); },
            [](P& p, bool a) {
                // The same scheme with filters 1 and 4; 0.7 is the quality filter 4 has before
                // anything sets it.
                return p.shapingQuality(1) == 1.4 && p.shapingQuality(4) == (a ? 0.7 : 2.2);
            } },
        { "txFilterGainChanged(quint32,double)", "onTxFilterGain(unsigned,double)",
            [](H& h) { h.onTxFilterGain(3, -4.0); }, [](M& m) { m.setTxFilterGain(0, 6.0); },
            [](P& p, bool a) { return p.shapingGain(3) == -4.0 && p.shapingGain(0) == (a ? 3.0 : 6.0); } },
        { "txEqualizerEnableChanged(bool)", "onTxEqualizerEnable(bool)",
            [](H& h) { h.onTxEqualizerEnable(true); },
            [](M& m) {
                // The equalizer's seed is on, so the manager goes on and then off to be sure of
                // sending the false.
                m.setTxEqualizerEnable(true);
                m.setTxEqualizerEnable(false);
            },
            [](P& p, bool a) { return p.equalizer().enable() == a; } },
        { "txEqualizerGainChanged(double)", "onTxEqualizerGain(double)",
            [](H& h) { h.onTxEqualizerGain(4.0); }, [](M& m) { m.setTxEqualizerGain(-7.0); },
            [](P& p, bool a) { return p.equalizer().equalizer().outputGainDb == (a ? 4.0 : -7.0); } },
        { "txEqualizerBandGainChanged(quint32,double)", "onTxEqualizerBandGain(unsigned,double)",
            [](H& h) { h.onTxEqualizerBandGain(2, 5.0); }, [](M& m) { m.setTxEqualizerBandGain(7, -8.0); },
            [](P& p, bool a) {
                // Band 2 takes the seed and band 7 the manager's value. Band 7 must still be at 0
                // after the seed, which shows that only the addressed band moved.
                return p.equalizer().bandGain(2) == 5 && p.equalizer().bandGain(7) == (a ? 0 : -8);
            } },
        { "txEqualizerBandFreqChanged(quint32,double)", "onTxEqualizerBandFreq(unsigned,double)",
            [](H& h) { h.onTxEqualizerBandFreq(1, 90.0); }, [](M& m) { m.setTxEqualizerBandFreq(6, 420.0); },
            [](P& p, bool a) {
                const auto& b = p.equalizer().equalizer().bands;
                // 350 is the frequency band 6 starts with; band 1 has to keep the seeded 90 when
                // the manager moves band 6 to 420.
                return b[1].frequency == 90.0 && b[6].frequency == (a ? 350.0 : 420.0);
            } },
        { "txEqualizerBandQualityChanged(quint32,double)", "onTxEqualizerBandQuality(unsigned,double)",
            [](H& h) { h.onTxEqualizerBandQuality(3, 1.3); },
            [](M& m) { m.setTxEqualizerBandQuality(8, 4.5); },
            [](P& p, bool a) {
                const auto& b = p.equalizer().equalizer().bands;
                // Band 8 starts with a quality of 2.0, and must leave it only when the manager
                // sends 4.5.
                return b[3].quality == 1.3 && b[8].quality == (a ? 2.0 : 4.5);
            } },
        { "txReverbEnableChanged(bool)", "onTxReverbEnable(bool)", [](H& h) { h.onTxReverbEnable(true); },
            [](M& m) { emit m.txReverbEnableChanged(false); }, nullptr },
        { "txReverbMixChanged(double)", "onTxReverbMix(double)", [](H& h) { h.onTxReverbMix(0.3); },
            [](M& m) { emit m.txReverbMixChanged(0.6); }, nullptr },
        { "txReverbPreDelayChanged(double)", "onTxReverbPreDelay(double)",
            [](H& h) { h.onTxReverbPreDelay(10.0); }, [](M& m) { emit m.txReverbPreDelayChanged(20.0); },
            nullptr },
        { "txReverbEarlyMixChanged(double)", "onTxReverbEarlyMix(double)",
            [](H& h) { h.onTxReverbEarlyMix(0.2); }, [](M& m) { emit m.txReverbEarlyMixChanged(0.4); },
            nullptr },
        { "txReverbRoomSizeChanged(double)", "onTxReverbRoomSize(double)",
            [](H& h) { h.onTxReverbRoomSize(0.5); }, [](M& m) { emit m.txReverbRoomSizeChanged(0.8); },
            nullptr },
        { "txReverbDensityChanged(double)", "onTxReverbDensity(double)",
            [](H& h) { h.onTxReverbDensity(0.5); }, [](M& m) { emit m.txReverbDensityChanged(0.9); },
            nullptr },
        { "txReverbFreqBandChanged(double)", "onTxReverbFreqBand(double)",
            [](H& h) { h.onTxReverbFreqBand(0.5); }, [](M& m) { emit m.txReverbFreqBandChanged(0.7); },
            nullptr },
        { "txReverbFreqDumpChanged(double)", "onTxReverbFreqDump(double)",
            [](H& h) { h.onTxReverbFreqDump(0.5); }, [](M& m) { emit m.txReverbFreqDumpChanged(0.1); },
            nullptr },
        { "txReverbDecayChanged(double)", "onTxReverbDecay(double)", [](H& h) { h.onTxReverbDecay(1.5); },
            [](M& m) { emit m.txReverbDecayChanged(2.5); }, nullptr },
        { "txReverbGainChanged(double)", "onTxReverbGain(double)", [](H& h) { h.onTxReverbGain(-3.0); },
            [](M& m) { emit m.txReverbGainChanged(-6.0); }, nullptr },
        { "txRotatorEnableChanged(bool)", "onTxRotatorEnable(bool)", [](H& h) { h.onTxRotatorEnable(true); },
            [](M& m) { emit m.txRotatorEnableChanged(false); },
            [](P& p, bool a) { return p.rotator().enable == a; } },
        { "txRotatorTapsChanged(int)", "onTxRotatorTaps(int)", [](H& h) { h.onTxRotatorTaps(7); },
            [](M& m) { emit m.txRotatorTapsChanged(15); },
            [](P& p, bool a) { return p.rotatorStages() == (a ? 7u : 15u); } },
        { "txRotatorFreqChanged(int)", "onTxRotatorFreq(int)", [](H& h) { h.onTxRotatorFreq(500); },
            [](M& m) { emit m.txRotatorFreqChanged(900); },
            [r](P& p, bool a) { return p.rotatorFrequency() == (a ? 500.0 : 900.0) / r; } },
        { "txPreProcEnableChanged(bool)", "setTxPreProcEnable(bool)",
            [](H& h) { h.setTxPreProcEnable(true); }, [](M& m) { emit m.txPreProcEnableChanged(false); },
            [](P& p, bool a) { return p.processor().enable == a; } },
        { "txPreProcAttackChanged(int)", "setTxPreProcAttack(int)", [](H& h) { h.setTxPreProcAttack(20); },
            [](M& m) { emit m.txPreProcAttackChanged(60); },
            [](P& p, bool a) { return p.processor().attack == (a ? 20.0 : 60.0); } },
        { "txPreProcReleaseChanged(int)", "setTxPreProcRelease(int)", [](H& h) { h.setTxPreProcRelease(30); },
            [](M& m) { emit m.txPreProcReleaseChanged(90); },
            [](P& p, bool a) { return p.processor().release == (a ? 30.0 : 90.0); } },
        { "txPreProcBoostChanged(int)", "setTxPreProcBoost(int)", [](H& h) { h.setTxPreProcBoost(10); },
            [](M& m) { emit m.txPreProcBoostChanged(20); },
            [](P& p, bool a) {
                // The boost is in decibels and held as an amplitude factor, 10 to the power of
                // boost / 20: 10 gives about 3.162 and 20 gives 10.
                return std::fabs(p.processor().inputGain - (a ? std::pow(10.0, 0.5) : 10.0)) < 1e-12;
            } },
        { "txPreProcModeChanged(int)", "setTxPreProcMode(int)", [](H& h) { h.setTxPreProcMode(3); },
            [](M& m) { emit m.txPreProcModeChanged(5); },
            [](P& p, bool a) { return p.processor().curve == (a ? 3 : 5); } },
    };
    return rows;
}
} // namespace

// Each test but managerSet builds a Rig of its own, so one test's settings don't reach the next;
// the microphone is a single instance and has to be put back by hand. Checks follow directly on
// setValue or a call, so they rely on the slot having finished when that returns.
class TestHubTxSettings : public QObject
{
    Q_OBJECT

private slots:
    // SSB edges: unchanged boxes do nothing; a change reaches the transmitter and each
    // transceiver in LSB or USB learns its band.
    void ssbPassband()
    {
        // The hub and the form belong to the rig, and the references below are good only as long
        // as it lives. It is declared first so that it goes last.
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        Ui_Options& ui = rig.options.ui;
        // Only the high box is wired. The slot takes both edges from the form, which the later
        // step with the low box depends on.
        wire(ui.sbDspTxSsbFreqHigh, hub, "changedFilterTxSsb(int)");
        A::setReceiverMode(hub, 0, DeviceFunctionsAbstract::LSB);
        A::setReceiverMode(hub, 1, DeviceFunctionsAbstract::USB);
        // Attached after the modes are set, so that nothing sent by a mode change could be counted
        // as a passband change.
        QSignalSpy bands(&hub, &DspZavrin2DX::sTxFilterBand);
        // Calls the slot by name, past the box. The edges on the form equal the stored ones, so it
        // has to stop before telling anyone.
        QVERIFY(QMetaObject::invokeMethod(&hub, "changedFilterTxSsb", Q_ARG(int, 2700)));
        QCOMPARE(bands.count(), 0);
        // A spin box signals a real change only, so setting the value it already holds must also
        // leave the count at 0.
        ui.sbDspTxSsbFreqHigh->setValue(2700);
        QCOMPARE(bands.count(), 0);
        ui.sbDspTxSsbFreqHigh->setValue(3000);
        // For LSB the edges are negated and swapped: 60 and 3000 become -3000 and -60. USB takes
        // them as they are. Transceiver 0 is told before transceiver 1.
        QCOMPARE(bandsOf(bands), Bands({ { 0, -3000, -60 }, { 1, 60, 3000 } }));
        QCOMPARE(A::txEdges(hub).ssbHigh, 3000.0);
        // The probe looks at the live transmitter, so it is read again after the next change
        // without being rebuilt.
        orvxTransmitterProbe probe { transmitterOf(hub) };
        QCOMPARE(probe.edgesUSB(), (std::array<double, 2> { 60.0, 3000.0 }));
        QCOMPARE(probe.edgesLSB(), (std::array<double, 2> { -3000.0, -60.0 }));
        // The edges above are only stored numbers; this shows that the modulators were really
        // designed with them. 1537 is the number of taps they have before a taps box is used.
        QVERIFY(sidebandDesign(probe.usb(), 60, 3000, 1537));
        QVERIFY(sidebandDesign(probe.lsb(), -3000, -60, 1537));
        // Other modes learn nothing; the low box is read along.
        A::setReceiverMode(hub, 0, DeviceFunctionsAbstract::AM);
        // With its signals blocked the low box changes silently. The 150 can then reach the
        // transmitter only if the slot of the high box reads the low box as well.
        ui.sbDspTxSsbFreqLow->blockSignals(true);
        ui.sbDspTxSsbFreqLow->setValue(150);
        ui.sbDspTxSsbFreqLow->blockSignals(false);
        ui.sbDspTxSsbFreqHigh->setValue(2900);
        // Two signals from the first change and one from this one, as transceiver 0 is now in AM
        // and only transceiver 1 is left to be told.
        QCOMPARE(bands.count(), 3);
        QCOMPARE(bandsOf(bands).last(), (QList<int> { 1, 150, 2900 }));
        QCOMPARE(probe.edgesUSB(), (std::array<double, 2> { 150.0, 2900.0 }));
    }

    // DIGL and DIGU: no equality test; only transceivers in that mode learn the band.
    void digitalPassbands()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        Ui_Options& ui = rig.options.ui;
        // One edge of each pair is wired, the high one for DIGL and the low one for DIGU; the
        // other edge is read from its box when the slot runs.
        wire(ui.sbDspTxDiglFreqHigh, hub, "changedFilterTxDigl(int)");
        wire(ui.sbDspTxDiguFreqLow, hub, "changedFilterTxDigu(int)");
        orvxTransmitterProbe probe { transmitterOf(hub) };
        QSignalSpy bands(&hub, &DspZavrin2DX::sTxFilterBand);
        ui.sbDspTxDiglFreqHigh->setValue(2500);
        // No transceiver is in DIGL yet, so nobody is told, but the transmitter must take the new
        // edges all the same.
        QCOMPARE(bands.count(), 0);
        QCOMPARE(probe.edgesDIGL(), (std::array<double, 2> { -2500.0, -60.0 }));
        QVERIFY(sidebandDesign(probe.digl(), -2500, -60, 1537));
        // DIGL goes to transceiver 1 and DIGU to 0, so the index in the signal shows that it
        // follows the mode and not a fixed order.
        A::setReceiverMode(hub, 1, DeviceFunctionsAbstract::DIGL);
        A::setReceiverMode(hub, 0, DeviceFunctionsAbstract::DIGU);
        // The argument 0 has no effect, as the edges come from the boxes and stay at 2500 and 60.
        // Two calls with nothing changed give two equal signals, where the SSB slot would have
        // sent none.
        QVERIFY(QMetaObject::invokeMethod(&hub, "changedFilterTxDigl", Q_ARG(int, 0)));
        QVERIFY(QMetaObject::invokeMethod(&hub, "changedFilterTxDigl", Q_ARG(int, 0)));
        QCOMPARE(bandsOf(bands), Bands({ { 1, -2500, -60 }, { 1, -2500, -60 } }));
        ui.sbDspTxDiguFreqLow->setValue(300);
        // The new low edge goes with the 3000 the high box holds. Only transceiver 0 is in DIGU,
        // so the total grows by one.
        QCOMPARE(bandsOf(bands).last(), (QList<int> { 0, 300, 3000 }));
        QCOMPARE(bands.count(), 3);
        QCOMPARE(probe.edgesDIGU(), (std::array<double, 2> { 300.0, 3000.0 }));
        QVERIFY(sidebandDesign(probe.digu(), 300, 3000, 1537));
        // The hub keeps its edges as positive numbers even for DIGL; the sign and the swap appear
        // only in what the transmitter and the signal get.
        const auto e = A::txEdges(hub);
        QVERIFY(e.diglLow == 60 && e.diglHigh == 2500 && e.diguLow == 300 && e.diguHigh == 3000);
    }

    // AM: one band for AM, SAM and DSB transceivers, none again for the same value; NFM
    // band and deviation reach the transmitter and tell nobody.
    void amAndNfm()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        Ui_Options& ui = rig.options.ui;
        wire(ui.sbDspTxAmDsbFreqBand, hub, "changedFilterTxAm(int)");
        wire(ui.sbDspTxNfmFreqBand, hub, "changedFilterTxNfm(int)");
        wire(ui.sbDspTxNfmFreqDiviation, hub, "changedNfmTxDiviation(int)");
        orvxTransmitterProbe probe { transmitterOf(hub) };
        QSignalSpy bands(&hub, &DspZavrin2DX::sTxFilterBand);
        for (Mode m :
            { DeviceFunctionsAbstract::AM, DeviceFunctionsAbstract::SAM, DeviceFunctionsAbstract::DSB }) {
            // Cleared in each round, so the comparison below sees only what this round's change
            // sent.
            bands.clear();
            A::setReceiverMode(hub, 0, m);
            A::setReceiverMode(hub, 1, DeviceFunctionsAbstract::USB);
            // A step from the present value makes every round a real change. A fixed number would
            // signal in the first round only.
            ui.sbDspTxAmDsbFreqBand->setValue(ui.sbDspTxAmDsbFreqBand->value() + 100);
            // Read back because a spin box limits a value to its range. The expected band is then
            // what the box really holds.
            const int high = ui.sbDspTxAmDsbFreqBand->value();
            // One width gives a band on both sides of zero, -2800 to 2800 for a box at 2800.
            // Transceiver 1 is in USB and must not appear.
            QCOMPARE(bandsOf(bands), Bands({ { 0, -high, high } }));
            QCOMPARE(probe.bandwidthAM(), double(high));
            QVERIFY(amDesign(probe.am(), high, 1537));
        }
        bands.clear();
        // The 0 passed is ignored again; the box still holds the last width, so the slot finds
        // nothing new.
        QVERIFY(QMetaObject::invokeMethod(&hub, "changedFilterTxAm", Q_ARG(int, 0)));
        QCOMPARE(bands.count(), 0);
        // With a transceiver in NFM, a band sent by mistake for that mode would show up in the
        // count.
        A::setReceiverMode(hub, 1, DeviceFunctionsAbstract::NFM);
        ui.sbDspTxNfmFreqBand->setValue(6000);
        ui.sbDspTxNfmFreqDiviation->setValue(5000);
        QCOMPARE(bands.count(), 0);
        QCOMPARE(probe.bandwidthNFM(), 6000.0);
        // The modulator holds its band as fractions of the sample rate around zero, but the
        // deviation further down in Hz.
        QCOMPARE(probe.nfm().bandLow(), -6000 / kRate);
        QCOMPARE(probe.nfm().bandHigh(), 6000 / kRate);
        QCOMPARE(probe.deviationNFM(), 5000.0);
        QCOMPARE(probe.nfm().deviation(), 5000.0);
        QCOMPARE(A::txEdges(hub).nfmHigh, 6000.0);
        QCOMPARE(A::txEdges(hub).nfmDeviation, 5000.0);
    }

    // The taps go to the modulators of the box that sent them, designed in full when the
    // slot returns; another sender changes nothing and no band is told.
    void tapsBySender_data()
    {
        // The column holds a short key instead of a pointer, since the form is built only inside
        // the test, once per row.
        QTest::addColumn<QString>("box");
        QTest::newRow("SSB") << "ssb";
        QTest::newRow("AM") << "am";
        QTest::newRow("DIG") << "dig";
        QTest::newRow("another box") << "other";
    }
    void tapsBySender()
    {
        QFETCH(QString, box);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        Ui_Options& ui = rig.options.ui;
        // The slot goes by the object that sent the signal, so the value has to come from the box
        // itself; calling the slot directly would not tell it which modulators are meant.
        QSpinBox* from = box == "ssb" ? ui.sbDspTxFilterTapsSSB
            : box == "am"             ? ui.sbDspTxFilterTapsAM
            : box == "dig"            ? ui.sbDspTxFilterTapsDIG
                                      : ui.sbDsp39kHzFilterTapsSSB;
        wire(from, hub, "changedTxFilterTaps(int)");
        QSignalSpy bands(&hub, &DspZavrin2DX::sTxFilterBand);
        // 7681 differs from the 1537 the modulators start with, so a group that changed and one
        // that didn't can be told apart.
        from->setValue(7681);
        QCOMPARE(bands.count(), 0);
        orvxTransmitterProbe probe { transmitterOf(hub) };
        // Exactly one of the three expectations is 7681 for the SSB, AM and DIG rows; for the
        // other box all three stay at 1537.
        const int ssb = box == "ssb" ? 7681 : 1537;
        const int am = box == "am" ? 7681 : 1537;
        const int dig = box == "dig" ? 7681 : 1537;
        QVERIFY(sidebandDesign(probe.usb(), 60, 2700, ssb));
        QVERIFY(sidebandDesign(probe.lsb(), -2700, -60, ssb));
        QVERIFY(amDesign(probe.am(), 2700, am));
        // DSB is checked as a sideband filter around zero, but it follows the AM box and not the
        // SSB one.
        QVERIFY(sidebandDesign(probe.dsb(), -2700, 2700, am));
        // The NFM band filter also follows the AM box, and starts with 500 taps instead of 1537.
        QCOMPARE(probe.nfm().bandTaps(), box == "am" ? 7681 : 500);
        QVERIFY(sidebandDesign(probe.digl(), -2700, -60, dig));
        // No passband box has changed here, so DIGU still has the 2700 it starts with, although
        // its high box holds 3000. A taps change must keep the band in use and not read the boxes
        // anew.
        QVERIFY(sidebandDesign(probe.digu(), 60, 2700, dig));
    }

    // The hub's tone generator is compared sample by sample with a second one set up by hand,
    // first with one tone and then with both.
    void testTones()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setToneEnable(true);
        QVERIFY(A::tone(hub).get_for_write()->enable());
        // The second tone is off for the first block, so its frequency, though set two lines on,
        // must not be heard yet.
        hub.setTone2Enable(false);
        hub.setTone1Freq(1300);
        hub.setTone2Freq(2100);
        tq::Zavrin2::orvxTone one;
        one.setEnable(true);
        one.setEnableTone2(false);
        one.setFreq1(1300.0);
        std::vector<Cplx> got(400);
        std::vector<Cplx> want(400);
        // Neither generator has run before, so both begin at the same phase; a single sample drawn
        // earlier from one of them would break the equality.
        A::tone(hub).get_for_write()->process(got.data(), 400);
        one.process(want.data(), 400);
        QVERIFY(zvtest::bitIdentical(got, want));
        // Both have now run 400 samples. The second block goes on from there, so switching the
        // tone on must not restart the first one differently from the reference. The 2100 set
        // while the tone was off has to be in force now.
        hub.setTone2Enable(true);
        one.setEnableTone2(true);
        one.setFreq2(2100.0);
        A::tone(hub).get_for_write()->process(got.data(), 400);
        one.process(want.data(), 400);
        QVERIFY(zvtest::bitIdentical(got, want));
        hub.setToneEnable(false);
        QVERIFY(!A::tone(hub).get_for_write()->enable());
    }

    // The microphone: 7 stores 2 and resets the microphone object (its VOX ring emptied),
    // 1 does not.
    void microphone()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // This instance is shared by the whole program and outlives the rig, which is why the test
        // switches it off again before it ends.
        MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
        mic->setVox(true);
        mic->setStart(true);
        std::vector<Cplx> host(480, Cplx { 0.1, 0.1 });
        // Writes the block until something can be read, as a single write need not be enough. On a
        // timeout it returns false and the QVERIFY around it fails.
        auto fill = [&] {
            return waitUntil([&] {
                mic->write(host);
                return mic->readAvalible() > 0;
            });
        };
        QVERIFY(fill());
        // 1 is within the range and is stored unchanged; the samples gathered by fill() must still
        // be there.
        hub.setMicID(1);
        QCOMPARE(A::micId(hub), 1u);
        QCOMPARE(hub.micID(), 1u);
        QVERIFY(mic->readAvalible() > 0);
        // Values above 2 are cut to 2, and the ring must be empty at once, without a read.
        hub.setMicID(7);
        QCOMPARE(A::micId(hub), 2u);
        QCOMPARE(mic->readAvalible(), 0u);
        // The reset emptied the ring, so it is filled again; otherwise the next check could not
        // tell a reset from none.
        QVERIFY(fill());
        // An id of 0 leaves the ring alone, just as 1 did.
        hub.setMicID(0);
        QVERIFY(mic->readAvalible() > 0);
        // Turns off what the test turned on and reads from the shared microphone, so that later
        // tests don't start with its samples.
        mic->setVox(false);
        mic->setStart(false);
        std::vector<Cplx> rest;
        mic->read(rest, 0);
        // The gain goes to the transmitter in decibels, without conversion.
        hub.setMicAgcGain(-12);
        orvxTransmitterProbe probe { transmitterOf(hub) };
        QCOMPARE(probe.agcGainDb(), -12.0);
    }

    // Both transceivers share one NFM modulator, so the index never chooses between two tones. The
    // CTCSS setters accept only 0 and 1, while the burst-tone setters take whatever index they
    // get.
    void ctcssAndBurstTone()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        orvxTransmitterProbe probe { transmitterOf(hub) };
        // The level is a percentage held within 10 to 100 and passed on as a fraction: 5 is raised
        // to 10 and gives 0.1, 150 is cut to 100 and gives 1.0, and 37 gives 0.37.
        hub.setLevelCTCSS(5);
        QCOMPARE(probe.nfm().ctcssLevel(), 0.1);
        hub.setLevelCTCSS(150);
        QCOMPARE(probe.nfm().ctcssLevel(), 1.0);
        hub.setLevelCTCSS(37);
        QCOMPARE(probe.nfm().ctcssLevel(), 0.37);
        // One index above the range and one below; neither may switch the tone on.
        hub.setEnableTxCTCSS(2, true);
        hub.setEnableTxCTCSS(-1, true);
        QVERIFY(!probe.nfm().ctcssEnabled());
        hub.setEnableTxCTCSS(1, true);
        QVERIFY(probe.nfm().ctcssEnabled());
        // Tone 41 with a bad index must leave the starting 67.0 Hz in place, and with index 0 it
        // selects 254.1 Hz.
        hub.setToneTxCTCSS(2, 41);
        hub.setToneTxCTCSS(-1, 41);
        QVERIFY(std::fabs(probe.nfm().ctcssFrequency() - 67.0) < 1e-4);
        hub.setToneTxCTCSS(0, 41);
        QVERIFY(std::fabs(probe.nfm().ctcssFrequency() - 254.1) < 1e-4);
        // Index 1 switched the tone on and index 0 switches it off: there is one switch, not one
        // per transceiver.
        hub.setEnableTxCTCSS(0, false);
        QVERIFY(!probe.nfm().ctcssEnabled());
        // Indexes 5 and 9 belong to no transceiver here and still take effect, unlike with CTCSS.
        hub.setBurstToneEnable(5, true);
        QVERIFY(probe.nfm().burstEnabled());
        hub.setBurstToneFreq(9, 2135.0);
        QCOMPARE(probe.nfm().burstFrequency(), 2135.0);
        hub.setBurstToneEnable(0, false);
        QVERIFY(!probe.nfm().burstEnabled());
    }

    // The monitor switch stops the transmit spectrum of a CW transceiver only.
    void monitorSwitchAndLevels()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // One transceiver in CW and one in USB, so that each result shows the affected and the
        // unaffected case side by side.
        A::setReceiverMode(hub, 0, DeviceFunctionsAbstract::CW);
        A::setReceiverMode(hub, 1, DeviceFunctionsAbstract::USB);
        hub.setMonitorEnable(false);
        QVERIFY(!A::monitorEnable(hub));
        QCOMPARE(sending(hub), (QList<bool> { false, true }));
        // Switching back on must start the CW spectrum again, so the state is not lost by the
        // switch.
        hub.setMonitorEnable(true);
        QVERIFY(A::monitorEnable(hub));
        QCOMPARE(sending(hub), (QList<bool> { true, true }));
        hub.setMonitorValue(42.0);
        QCOMPARE(A::monitorValue(hub), 42.0);
        hub.setMonitorVoiceEnable(true);
        QVERIFY(A::monitorVoiceEnable(hub));
        // The volume comes in decibels and is stored as an amplitude factor: -6 gives 10 to the
        // power -0.3, about 0.501.
        QVERIFY(QMetaObject::invokeMethod(&hub, "changedTxVoiceVolume", Q_ARG(int, -6)));
        QCOMPARE(A::txVoiceVolume(hub), std::pow(10.0, -0.3));
    }

    // The DIG offset device control adds while a VAC transmits DIGL or DIGU.
    void txFreqOffset_data()
    {
        QTest::addColumn<bool>("transmit");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("vacPtt");
        QTest::addColumn<int>("offset");
        // The offset is positive for DIGU and negative for DIGL. The test sets neither number;
        // they are what the hub has from the start.
        QTest::newRow("DIGU, VAC PTT") << true << int(DeviceFunctionsAbstract::DIGU) << true << 1500;
        QTest::newRow("DIGL, VAC PTT") << true << int(DeviceFunctionsAbstract::DIGL) << true << -2200;
        // This row and the two after it each take away one condition, the VAC PTT, transmitting or
        // the digital mode, and any one of them is enough for an offset of 0.
        QTest::newRow("DIGU, no VAC PTT") << true << int(DeviceFunctionsAbstract::DIGU) << false << 0;
        QTest::newRow("DIGU, receiving") << false << int(DeviceFunctionsAbstract::DIGU) << true << 0;
        QTest::newRow("USB, VAC PTT") << true << int(DeviceFunctionsAbstract::USB) << true << 0;
    }
    void txFreqOffset()
    {
        QFETCH(bool, transmit);
        QFETCH(int, mode);
        QFETCH(bool, vacPtt);
        QFETCH(int, offset);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        A::setReceiverMode(hub, 1, Mode(mode));
        // Transceiver 1 is made the transmitting one before the hub goes to transmit, so its mode
        // decides about the offset.
        hub.setActiveTransmitter(1, true);
        hub.setVacPtt(vacPtt);
        orvxTransmitterProbe probe { transmitterOf(hub) };
        // The hub passes the VAC PTT on to the transmitter, also while receiving.
        QCOMPARE(probe.comPtt(), vacPtt);
        if (transmit)
            hub.setRxTxMode(true, false);
        QCOMPARE(hub.getTxFreqOffset(), offset);
    }

    // isTxCwInSsb reads the flag the transmitter holds.
    void cwInSsbLivesInTheTransmitter()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QVERIFY(!hub.isTxCwInSsb());
        // Set behind the hub's back: a copy kept in the hub would still say false in the next
        // line.
        A::transmitter(hub).get_for_write()->setTxCwInSsb(true);
        QVERIFY(hub.isTxCwInSsb());
        // The other direction, through the hub's setter and read back from the transmitter itself.
        hub.setTxCwInSsb(false);
        QVERIFY(!A::transmitter(hub).get_for_write()->txCwInSsb());
    }

    // The manager's set: each slot seeded by a call, then reached from the manager through
    // the root's string connection.
    void managerSet_data()
    {
        // The row's number is enough, as managerRows() returns the same table to the test.
        QTest::addColumn<int>("row");
        const auto& rows = managerRows();
        // Guards against a row lost or added by accident.
        QCOMPARE(int(rows.size()), 58);
        for (int i = 0; i < int(rows.size()); ++i)
            QTest::newRow(rows[std::size_t(i)].slot) << i;
    }
    // One hub and one manager for the whole table: every row touches settings of its own.
    void managerSet()
    {
        QFETCH(int, row);
        const ManagerRow& r = managerRows()[std::size_t(row)];
        // Made by the first row that runs and then kept, so a single row can also be run alone.
        // What a row sets stays in place for the rows after it.
        if (!m_managerRig) {
            m_managerRig = std::make_unique<Rig>();
            m_manager = std::make_unique<fakehost::FakeDeviceManager>();
        }
        DspZavrin2DX& hub = *m_managerRig->hub;
        fakehost::FakeDeviceManager& manager = *m_manager;
        orvxTransmitterProbe probe { transmitterOf(hub) };
        // Comes before the connection is made, so this value can only have come from the direct
        // call.
        r.seed(hub);
        // Calling an empty std::function throws, so rows without a check skip it here and below.
        // For them the test shows only that the connection was accepted and the signal sent.
        if (r.holds)
            QVERIFY2(r.holds(probe, true), "the seed call arrived");
        // The "2" is what the SIGNAL macro puts in front. Both byte arrays are kept in variables
        // because their constData() pointers are used again in several calls below.
        const QByteArray signal = QByteArray("2") + r.signal;
        const QByteArray slot = QByteArray("1") + r.slot;
        // As the root connects them: by their signatures' text.
        QVERIFY(QObject::connect(&manager, signal.constData(), &hub, slot.constData()));
        // Listens to the same signal as the hub, so that a manager that sent nothing can be told
        // from a slot that did nothing.
        QSignalSpy sent(&manager, signal.constData());
        // The manager relays a change only: a value equal to its own goes through another first.
        r.drive(manager);
        // The manager is used again by later rows. Without this, its connections would pile up and
        // a later change could reach the hub outside its own row.
        QObject::disconnect(&manager, signal.constData(), &hub, slot.constData());
        // One signal or two: rows that go through another value first may send both. None would
        // mean the manager took the value for its own.
        QVERIFY(sent.count() >= 1);
        if (r.holds)
            QVERIFY2(r.holds(probe, false), "the manager's value arrived");
    }

    void cleanupTestCase()
    {
        // Runs once after the last test. If managerSet never ran, both pointers are null and
        // reset() does nothing.
        m_manager.reset();
        m_managerRig.reset();
    }

private:
    // Null until managerSet first runs; no other test uses it.
    std::unique_ptr<Rig> m_managerRig;
    std::unique_ptr<fakehost::FakeDeviceManager> m_manager;
};

// Supplies main() with the application object that must exist before the form's widgets are built.
QTEST_MAIN(TestHubTxSettings)
#include "test_hub_txsettings.moc"
