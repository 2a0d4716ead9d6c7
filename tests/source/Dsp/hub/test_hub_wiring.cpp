// The options form's DSP and TX controls as the hub connects them: one connection from each
// of the 56 controls to its slot, transcribed from the documented table, each change seen
// where the slot acts; the rate selection's connection switched off and on; what the hub
// does not take from the form at construction.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <functional>

#include "Dsp/blocks/modulators/ModulatorAM.h"
#include "Dsp/blocks/modulators/ModulatorSSB.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/receiver/SurrounfCW.h"
#include "FmSoft/FmDecode.h"
#include "HubAccess.h"
#include "source/Dsp/transmitter/TransmitterProbe.h"

using namespace hubtest;
using RA = ReceiverTestAccess;

namespace
{

// The transmit slots got their bodies with the transmit settings of the hub; while that work
// was apart their rows could only show the connection. Kept as a switch for a branch that
// lacks them again.
constexpr bool kTransmitSlotsPending = false;

// QObject::receivers() is protected; a pointer to it taken through a derived class is not.
struct ReceiverCount : QObject {
    using QObject::receivers;
};
// Counts every connection to the signal, whoever made it, so the tests compare it with an earlier
// count instead of a fixed number. The signal is given in the form the SIGNAL macro makes.
int receiverCount(const QObject* control, const char* signal)
{
    // The using declaration makes the name reachable through ReceiverCount, yet the member still
    // belongs to QObject. The pointer therefore has QObject's type and can be called on any
    // control without a cast.
    int (QObject::*count)(const char*) const = &ReceiverCount::receivers;
    return (control->*count)(signal);
}

// The change signal the form's table gives each kind of control.
const char* changeSignal(const QObject* control)
{
    // Must cover the same kinds of control, with the same signals, as unwire below; otherwise a
    // count would be taken on one signal and the connection removed from another. Another kind
    // gives null, which the connection test reports as a failure.
    if (qobject_cast<const QSpinBox*>(control))
        return SIGNAL(valueChanged(int));
    if (qobject_cast<const QDoubleSpinBox*>(control))
        return SIGNAL(valueChanged(double));
    if (qobject_cast<const QCheckBox*>(control))
        return SIGNAL(toggled(bool));
    if (qobject_cast<const QComboBox*>(control))
        return SIGNAL(currentIndexChanged(int));
    return nullptr;
}

// The slot's name is looked up by parameter type, first int, then double, then bool. The first
// lookup that knows the name decides, and the result is whether disconnect found a connection to
// remove. A name that none of them knows gives false.
template <typename Control, typename Signal>
bool unwireFrom(Control* c, Signal signal, DspZavrin2DX* hub, const QByteArray& slot)
{
    if (auto s = A::intSlot(slot))
        return QObject::disconnect(c, signal, hub, s);
    if (auto s = A::realSlot(slot))
        return QObject::disconnect(c, signal, hub, s);
    if (auto s = A::boolSlot(slot))
        return QObject::disconnect(c, signal, hub, s);
    return false;
}

// Removes the connection from the control's change signal to the named slot; true when one
// was there.
bool unwire(QObject* control, DspZavrin2DX* hub, const QByteArray& slot)
{
    // The overload is spelled out because valueChanged and currentIndexChanged can have several
    // forms, and a member pointer must name one.
    if (auto* b = qobject_cast<QSpinBox*>(control))
        return unwireFrom(b, qOverload<int>(&QSpinBox::valueChanged), hub, slot);
    if (auto* b = qobject_cast<QDoubleSpinBox*>(control))
        return unwireFrom(b, qOverload<double>(&QDoubleSpinBox::valueChanged), hub, slot);
    if (auto* b = qobject_cast<QCheckBox*>(control))
        return unwireFrom(b, &QCheckBox::toggled, hub, slot);
    if (auto* b = qobject_cast<QComboBox*>(control))
        return unwireFrom(b, qOverload<int>(&QComboBox::currentIndexChanged), hub, slot);
    return false;
}

// Searches the whole form by object name and gives null when nothing fits. The helpers below use
// the result unchecked, so a name in the table must exist and be of the right kind.
QWidget* control(Options& o, const QByteArray& name)
{
    return o.findChild<QWidget*>(QString::fromLatin1(name));
}

// A plain reference with no guard kept, so it must not outlive the rig it comes from.
orvxReceiverZavrin2& rx(Rig& rig, int i)
{
    return *A::receivers(*rig.hub)[std::size_t(i)].unsafe_get();
}

// A new probe is made for each call and looks straight at the transmitter, so it shows the state
// at that moment. It too must not outlive the rig.
orvxTransmitterProbe probe(Rig& rig)
{
    return orvxTransmitterProbe { *A::transmitter(*rig.hub).unsafe_get() };
}

// One peak filter's impulse response against the same design made here.
bool peakFilterIs(BiQuadFilter& f, double hz, double q, double gainDb)
{
    // An impulse of 1.0 and 0.5 goes through both filters, so the real and the imaginary path are
    // each seen and cannot be mistaken for one another. The match is bit for bit, so f must not
    // hold samples from earlier use; the call itself leaves some in it.
    BiQuadFilter reference;
    reference.init(BiQuadFilter::Type::Peak, hz / kRate, q, gainDb);
    std::vector<Cplx> want(64, Cplx { 0.0, 0.0 });
    want[0] = { 1.0, 0.5 };
    auto got = want;
    reference.process(want.data(), 64, false);
    f.process(got.data(), 64, false);
    return zvtest::bitIdentical(got, want);
}

// Compares two modulators by what they do to an impulse, since the filter inside is not read
// directly. The 2400 samples are more than the 2001 taps the rows set. Both modulators are run by
// this and keep the samples.
template <typename Modulator> bool sameDesign(Modulator& a, Modulator& b)
{
    const auto ra = txtest::impulseResponse([&](COMPLEX* x, unsigned k) { a.process(x, k); }, 2400);
    const auto rb = txtest::impulseResponse([&](COMPLEX* x, unsigned k) { b.process(x, k); }, 2400);
    return zvtest::bitIdentical(ra, rb);
}

// The test tone's output with both tones on or only the first.
std::vector<Cplx> toneBlock(Rig& rig, int n)
{
    // The block starts as silence and the generator writes into it. It is enabled here directly,
    // so the rows on the second tone and the frequencies do not depend on the enable box.
    std::vector<Cplx> x(std::size_t(n), Cplx { 0.0, 0.0 });
    auto t = A::tone(*rig.hub).get_for_write();
    t->setEnable(true);
    t->process(x.data(), unsigned(n));
    return x;
}

// One line of the table. Each row is used with a rig of its own: change acts on it, then effect
// must find the result. The names are held as copies, because those of the AGC rows are put
// together at run time.
struct Row {
    QByteArray control;
    QByteArray slot;
    // Counts only while kTransmitSlotsPending is true; the row is then expected to fail.
    bool transmit;
    // Sets the stage (boxes moved with their signals blocked, modes chosen), then changes
    // the control itself.
    std::function<void(Rig&)> change;
    // True when the slot's work is seen in the receiver, the transmitter or the hub, and false at
    // the first value that differs.
    std::function<bool(Rig&)> effect;
};

// The box limits the value to its range and signals only a real change, so v has to lie within the
// range and differ from what the form starts with. Otherwise the slot is never called.
void setSpin(Options& o, const char* name, int v)
{
    qobject_cast<QSpinBox*>(control(o, name))->setValue(v);
}
void setDouble(Options& o, const char* name, double v)
{
    qobject_cast<QDoubleSpinBox*>(control(o, name))->setValue(v);
}
// Declared ahead because setQuietly does its work through it.
void setLoudly(Options& o, const QByteArray& name, double v);
void setQuietly(Options& o, const QByteArray& name, double v)
{
    // Blocks the box's signals until the function returns, so the form holds the new value while
    // the hub has heard nothing of it.
    const QSignalBlocker quiet(control(o, name));
    setLoudly(o, name, v);
}

// A spin box or double spin box moved with its signal.
void setLoudly(Options& o, const QByteArray& name, double v)
{
    // A spin box gets the value cut to a whole number. A control of neither kind is left as it
    // was.
    QWidget* w = control(o, name);
    if (auto* b = qobject_cast<QSpinBox*>(w))
        b->setValue(int(v));
    else if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
        d->setValue(v);
}

// Where the moved box of an AGC row or an adaptive-filter row goes.
constexpr double kAgcMoved[] = { 1.5, 900, 250 };
// In the order taps, delay, gain, leak. Each value differs from the one lmsRow puts in quietly, so
// the box does signal and the moved value can be told from the staged one.
constexpr double kLmsMoved[] = { 35, 46, 0.004, 0.005 };

// Rows 8-22: any box of a preset brings all three of its current values.
void addAgcRows(std::vector<Row>& rows)
{
    // The two lists go together by index, and the preset number is the index plus one: "Slow" is
    // at 1, calls changedAgcSlow and is preset 2. Adding or moving an entry in one list alone
    // would break that.
    const char* const suffix[] = { "Long", "Slow", "Med", "Fast", "_User" };
    const char* const slot[]
        = { "changedAgcLong", "changedAgcSlow", "changedAgcMed", "changedAgcFast", "changedAgcUser" };
    for (unsigned p = 0; p < 5; ++p) {
        const QByteArray s(suffix[p]);
        const QByteArray group[]
            = { "sbDspRxAgcAttack" + s, "sbDspRxAgcDecay" + s, "sbDspRxAgcHangTime" + s };
        for (int which = 0; which < 3; ++which) {
            // Copies, since the lambdas stored in the row are called long after the loop's own
            // variables are gone.
            const QByteArray a = group[0], d = group[1], h = group[2], self = group[which];
            const unsigned preset = p + 1;
            rows.push_back({ self, slot[p], false,
                [=](Rig& rig) {
                    // Receiver 0 is put on the preset before its boxes move, so the change has to
                    // reach a receiver that is using it.
                    rig.hub->setAgcMode(0, 0, preset);
                    // Three values are put in without a signal, then one box moves with it. For
                    // the decay box that means 2.0, 800, 300 and then 900, and the hub must end
                    // with 2.0, 900, 300. A slot that took only the value it was sent would miss
                    // the other two.
                    setQuietly(rig.options, a, 2.0);
                    setQuietly(rig.options, d, 800);
                    setQuietly(rig.options, h, 300);
                    // The box of this row moves with its signal.
                    setLoudly(rig.options, self, kAgcMoved[which]);
                },
                [=](Rig& rig) {
                    double want[] = { 2.0, 800, 300 };
                    want[which] = kAgcMoved[which];
                    // Receiver 0 uses the changed preset and must show the new values. Receiver 1
                    // must still have 1.0, 500 and 500 unless the row is for preset 1, which it
                    // uses as well.
                    for (int i = 0; i < 2; ++i) {
                        auto& agc = RA::channel(rx(rig, i), 0).agc;
                        const bool reached
                            = agc.attack == want[0] && agc.decay == want[1] && agc.hang == unsigned(want[2]);
                        const bool untouched = agc.attack == 1.0 && agc.decay == 500.0 && agc.hang == 500u;
                        // Receiver 1 keeps the "Long" preset of its construction.
                        const bool uses = i == 0 || preset == 1;
                        if (!(uses ? reached && agc.enable : untouched))
                            return false;
                    }
                    // The hub's own record for receiver 0 must agree with what its channel was
                    // given.
                    const DspZavrin2DX::AGC_MODE& r0 = A::agcModes(*rig.hub)[0];
                    return r0.mode0 == int(preset) && r0.attack0 == want[0] && r0.decay0 == want[1]
                        && r0.hang0 == int(want[2]) && r0.enable0;
                } });
        }
    }
}

// Rows 23-26: receiver 0 in a mode the box reaches, receiver 1 in one it does not.
Row tapsRow(const char* box, DeviceFunctionsAbstract::Mode reached, DeviceFunctionsAbstract::Mode other)
{
    // The four boxes of these rows share one slot, so the row must show that a box reaches just
    // the receiver in a mode it serves. With the SSB box, receiver 0 in USB goes to 2001 taps and
    // receiver 1 in AM stays at 1537.
    return { box, "changedFilterTaps39kHz", false,
        [=](Rig& rig) {
            // The modes come first, because they decide which receiver the change reaches.
            rig.hub->setMode(0, 0, reached, false);
            rig.hub->setMode(1, 0, other, false);
            setSpin(rig.options, box, 2001);
        },
        [](Rig& rig) {
            return rx(rig, 0).bandFilterTaps() == 2001u && rx(rig, 1).bandFilterTaps() == 1537u;
        } };
}

// Rows 27-34: one box moves, all four reach both receivers.
Row lmsRow(const char* box, bool nr, int which)
{
    // The argument which is the place of box in the order taps, delay, gain, leak. It picks the
    // moved value and the expected one, so it must match the name.
    return { box, nr ? "changedNr" : "changedAnf", false,
        [=](Rig& rig) {
            const QByteArray p = nr ? "sbDspRxNr" : "sbDspRxAnf";
            // Staged as in the AGC rows: with the gain box moved, the filters must hold 33, 44,
            // 0.004 and 0.003.
            setQuietly(rig.options, p + "Taps", 33);
            setQuietly(rig.options, p + "Delay", 44);
            setQuietly(rig.options, p + "Gain", 0.002);
            setQuietly(rig.options, p + "Leak", 0.003);
            setLoudly(rig.options, box, kLmsMoved[which]);
        },
        [=](Rig& rig) {
            double want[] = { 33, 44, 0.002, 0.003 };
            want[which] = kLmsMoved[which];
            for (int i = 0; i < 2; ++i) {
                for (int c = 0; c < 2; ++c) {
                    auto& ch = RA::channel(rx(rig, i), c);
                    // The two filters are different classes, and the conditional needs one common
                    // type; casting one to the base lets the other follow.
                    const LmsBlock& b = nr ? static_cast<const LmsBlock&>(*ch.nr) : *ch.anf;
                    if (!(b.taps() == int(want[0]) && b.delay() == int(want[1]) && b.rate() == want[2]
                            && b.leak() == want[3]))
                        return false;
                }
            }
            return true;
        } };
}

// Built on the first call and kept for the whole run. The order matters: the data rows refer to
// the entries by index, and the row numbers in the comments above follow it. Lambdas in here must
// capture by value, as they outlive this call.
const std::vector<Row>& rows()
{
    using M = DeviceFunctionsAbstract;
    static std::vector<Row> all;
    if (!all.empty())
        return all;
    // The box counts in decibels and the hub keeps an amplitude factor: -6 gives 10 to the power
    // -6/20, about 0.501.
    all.push_back({ "sbVoiceVolumeInTx", "changedTxVoiceVolume", true,
        [](Rig& rig) { setSpin(rig.options, "sbVoiceVolumeInTx", -6); },
        [](Rig& rig) { return std::fabs(A::txVoiceVolume(*rig.hub) - std::pow(10.0, -0.3)) < 1e-12; } });
    // A check box signals only when its state changes, so this row depends on the box being
    // checked at the start, as does the one for the second tone.
    all.push_back({ "chbLowLatencyMon", "onLowlatencyMon", false,
        [](Rig& rig) { rig.options.ui.chbLowLatencyMon->setChecked(false); },
        [](Rig& rig) { return !probe(rig).lowLatencyMon(); } });
    all.push_back({ "chbToneEnable", "setToneEnable", true,
        [](Rig& rig) { rig.options.ui.chbToneEnable->setChecked(true); },
        [](Rig& rig) { return A::tone(*rig.hub).get_for_read()->enable(); } });
    all.push_back({ "chbTone2Enable", "setTone2Enable", true,
        [](Rig& rig) { rig.options.ui.chbTone2Enable->setChecked(false); },
        [](Rig& rig) {
            // One tone of full amplitude instead of two of half.
            const auto x = toneBlock(rig, 512);
            for (const Cplx& v : x)
                if (std::fabs(std::hypot(v.re, v.im) - 1.0) > 1e-9)
                    return false;
            return true;
        } });
    // Both tones are on here and each has half the amplitude, so the level at the new frequency
    // must be about -6.02 dB, give or take 0.1.
    all.push_back(
        { "sbTone1Freq", "setTone1Freq", true, [](Rig& rig) { setSpin(rig.options, "sbTone1Freq", 2000); },
            [](Rig& rig) {
                const auto x = toneBlock(rig, 3125);
                return std::fabs(zvtest::toneLevelDb(x.data(), 3125, 2000.0 / kRate) - 20 * std::log10(0.5))
                    < 0.1;
            } });
    all.push_back(
        { "sbTone2Freq", "setTone2Freq", true, [](Rig& rig) { setSpin(rig.options, "sbTone2Freq", 3000); },
            [](Rig& rig) {
                const auto x = toneBlock(rig, 3125);
                return std::fabs(zvtest::toneLevelDb(x.data(), 3125, 3000.0 / kRate) - 20 * std::log10(0.5))
                    < 0.1;
            } });
    // Index 2 stands for 156250, four times the lowest rate of 39062.5, so both receivers must
    // decimate by 4.
    all.push_back({ "cbSampleRate", "changedSampleRate", false,
        [](Rig& rig) { rig.options.ui.cbSampleRate->setCurrentIndex(2); },
        [](Rig& rig) {
            return A::sampleRate(*rig.hub) == 156250.0 && rx(rig, 0).decimation() == 4
                && rx(rig, 1).decimation() == 4;
        } });
    addAgcRows(all);
    // Each row pairs a mode that the box serves with one that it does not.
    all.push_back(tapsRow("sbDsp39kHzFilterTapsSSB", M::USB, M::AM));
    all.push_back(tapsRow("sbDsp39kHzFilterTapsAM", M::SAM, M::LSB));
    all.push_back(tapsRow("sbDsp39kHzFilterTapsDIG", M::DIGU, M::LSB));
    all.push_back(tapsRow("sbDsp39kHzFilterTapsCW", M::CW, M::LSB));
    const char* const nrBoxes[] = { "sbDspRxNrTaps", "sbDspRxNrDelay", "sbDspRxNrGain", "sbDspRxNrLeak" };
    const char* const anfBoxes[]
        = { "sbDspRxAnfTaps", "sbDspRxAnfDelay", "sbDspRxAnfGain", "sbDspRxAnfLeak" };
    // The index k is both the place in the list of boxes and the place of the value, so the lists
    // must keep the order taps, delay, gain, leak.
    for (int k = 0; k < 4; ++k)
        all.push_back(lmsRow(nrBoxes[k], true, k));
    for (int k = 0; k < 4; ++k)
        all.push_back(lmsRow(anfBoxes[k], false, k));
    // Both boxes share a slot, so each row also looks at the stage that did not move. With the
    // first box at 3.0 the thresholds must be 9.0 and 6.1504; with the second, 7.0225 and 9.0.
    // Every blanker of the hub has to show both.
    for (int stage = 1; stage <= 2; ++stage) {
        const char* box = stage == 1 ? "sbDspRxNb1Threshold" : "sbDspRxNb2Threshold";
        all.push_back({ box, "changedNb", false, [=](Rig& rig) { setDouble(rig.options, box, 3.0); },
            [=](Rig& rig) {
                // The blankers compare powers: the square of the box's amplitude ratio.
                const double nb1 = stage == 1 ? 9.0 : 2.65 * 2.65;
                const double nb2 = stage == 2 ? 9.0 : 2.48 * 2.48;
                for (const auto& b : A::blankers(*rig.hub)) {
                    auto locked = b.get_for_read();
                    if (std::fabs(locked->powerThresholdNb1() - nb1) > 1e-9
                        || std::fabs(locked->powerThresholdNb2() - nb2) > 1e-9)
                        return false;
                }
                return true;
            } });
    }
    // Runs a check on both channels of both receivers and stops at the first that fails. The
    // effects below capture it by value, because this local is gone by the time they run.
    const auto everyChannel = [](Rig& rig, const std::function<bool(orvxReceiverZavrin2&, int)>& ok) {
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 2; ++c)
                if (!ok(rx(rig, i), c))
                    return false;
        return true;
    };
    // Only the gain is under test, so pitch and quality are read from the receiver itself and 42
    // is the one number the box must have brought.
    all.push_back({ "sbDspApfSupression", "onApfGain", false,
        [](Rig& rig) { setSpin(rig.options, "sbDspApfSupression", 42); },
        [=](Rig& rig) {
            return everyChannel(rig, [](orvxReceiverZavrin2& r, int c) {
                return peakFilterIs(*RA::channel(r, c).cwApf, r.cwPitch(), r.cwApfQuality(), 42.0);
            });
        } });
    // The box's number is not the filter's quality: 9 becomes about 2.14.
    all.push_back({ "sbDspApfQuality", "onApfQuality", false,
        [](Rig& rig) { setSpin(rig.options, "sbDspApfQuality", 9); },
        [](Rig& rig) {
            // Quality 9 over the 2940 Hz band at the 700 Hz pitch.
            return std::fabs(rx(rig, 0).cwApfQuality() - 700.0 / 2940.0 * 9.0) < 1e-12
                && std::fabs(rx(rig, 1).cwApfQuality() - 700.0 / 2940.0 * 9.0) < 1e-12;
        } });
    // The three SSB peak filter rows lean on the same starting values of 700 Hz, quality 1.0 and
    // 20 dB. Each changes one of them and expects the other two as they were, so a new starting
    // value has to be carried into all three.
    all.push_back({ "sbDspSsbApfSupression", "onSsbApfGain", false,
        [](Rig& rig) { setSpin(rig.options, "sbDspSsbApfSupression", 12); },
        [=](Rig& rig) {
            return everyChannel(rig, [](orvxReceiverZavrin2& r, int c) {
                return peakFilterIs(*RA::channel(r, c).ssbApf, 700.0, 1.0, 12.0);
            });
        } });
    all.push_back({ "sbDspSsbApfFreq", "onSsbApfFreq", false,
        [](Rig& rig) { setSpin(rig.options, "sbDspSsbApfFreq", 1200); },
        [=](Rig& rig) {
            return everyChannel(rig, [](orvxReceiverZavrin2& r, int c) {
                return peakFilterIs(*RA::channel(r, c).ssbApf, 1200.0, 1.0, 20.0);
            });
        } });
    all.push_back({ "sbDspSsbApfQuality", "onSsbApfQuality", false,
        [](Rig& rig) { setDouble(rig.options, "sbDspSsbApfQuality", 3.5); },
        [=](Rig& rig) {
            return everyChannel(rig, [](orvxReceiverZavrin2& r, int c) {
                return peakFilterIs(*RA::channel(r, c).ssbApf, 700.0, 3.5, 20.0);
            });
        } });
    all.push_back({ "sbDspDseQuality", "onDseTaps", false,
        [](Rig& rig) { setSpin(rig.options, "sbDspDseQuality", 80); },
        [=](Rig& rig) {
            return everyChannel(
                rig, [](orvxReceiverZavrin2& r, int c) { return RA::channel(r, c).surround->taps() == 80; });
        } });
    all.push_back({ "chbDspDseSwap", "onDseSwap", false,
        [](Rig& rig) { rig.options.ui.chbDspDseSwap->setChecked(true); },
        [=](Rig& rig) {
            return everyChannel(
                rig, [](orvxReceiverZavrin2& r, int c) { return RA::channel(r, c).surround->swap(); });
        } });
    all.push_back(
        { "chbDspWfmUsa", "onWfmUsa", false, [](Rig& rig) { rig.options.ui.chbDspWfmUsa->setChecked(true); },
            [](Rig& rig) {
                // 75 us de-emphasis, kept in samples of the audio rate.
                return std::fabs(RA::fm(rx(rig, 0))->deemphasisTimeConstant() - 75e-6 * kRate) < 1e-9
                    && std::fabs(RA::fm(rx(rig, 1))->deemphasisTimeConstant() - 75e-6 * kRate) < 1e-9;
            } });
    using Edges = std::array<double, 2>;
    // One slot serves both sidebands. The lower one lies at negative frequencies, so the pair is
    // mirrored: 100 and 2700 become -2700 and -100.
    all.push_back({ "sbDspTxSsbFreqLow", "changedFilterTxSsb", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxSsbFreqLow", 100); },
        [](Rig& rig) {
            return probe(rig).edgesUSB() == Edges { 100, 2700 }
            && probe(rig).edgesLSB() == Edges { -2700, -100 };
        } });
    all.push_back({ "sbDspTxSsbFreqHigh", "changedFilterTxSsb", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxSsbFreqHigh", 2900); },
        [](Rig& rig) {
            return probe(rig).edgesUSB() == Edges { 60, 2900 };
        } });
    // Here the low box sets the upper edge, since the band is negative: 200 gives -200, and the
    // high box's 3000 stays as -3000.
    all.push_back({ "sbDspTxDiglFreqLow", "changedFilterTxDigl", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxDiglFreqLow", 200); },
        [](Rig& rig) {
            return probe(rig).edgesDIGL() == Edges { -3000, -200 };
        } });
    all.push_back({ "sbDspTxDiglFreqHigh", "changedFilterTxDigl", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxDiglFreqHigh", 2500); },
        [](Rig& rig) {
            return probe(rig).edgesDIGL() == Edges { -2500, -60 };
        } });
    // The upper digital band is not mirrored, so the low box sets the lower edge and the high box
    // the upper.
    all.push_back({ "sbDspTxDiguFreqLow", "changedFilterTxDigu", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxDiguFreqLow", 200); },
        [](Rig& rig) {
            return probe(rig).edgesDIGU() == Edges { 200, 3000 };
        } });
    all.push_back({ "sbDspTxDiguFreqHigh", "changedFilterTxDigu", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxDiguFreqHigh", 2500); },
        [](Rig& rig) {
            return probe(rig).edgesDIGU() == Edges { 60, 2500 };
        } });
    // In this row and the next two the transmitter keeps the box's number as it is, with no
    // conversion.
    all.push_back({ "sbDspTxAmDsbFreqBand", "changedFilterTxAm", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxAmDsbFreqBand", 3000); },
        [](Rig& rig) { return probe(rig).bandwidthAM() == 3000.0; } });
    all.push_back({ "sbDspTxNfmFreqBand", "changedFilterTxNfm", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxNfmFreqBand", 9000); },
        [](Rig& rig) { return probe(rig).bandwidthNFM() == 9000.0; } });
    all.push_back({ "sbDspTxNfmFreqDiviation", "changedNfmTxDiviation", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxNfmFreqDiviation", 5000); },
        [](Rig& rig) { return probe(rig).deviationNFM() == 5000.0; } });
    // The probe's filter is compared with one designed here from the same edges and 2001 taps. The
    // edges are the form's starting ones, as this row moves only the taps box.
    all.push_back({ "sbDspTxFilterTapsSSB", "changedTxFilterTaps", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxFilterTapsSSB", 2001); },
        [](Rig& rig) {
            ModulatorSSB reference;
            reference.setBandwidth(60.0 / kRate, 2700.0 / kRate, 2001);
            return sameDesign(probe(rig).usb(), reference);
        } });
    // The AM reference takes a band that is symmetric about zero, and its taps are set in a call
    // of their own.
    all.push_back({ "sbDspTxFilterTapsAM", "changedTxFilterTaps", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxFilterTapsAM", 2001); },
        [](Rig& rig) {
            ModulatorAM reference;
            reference.setTaps(2001);
            reference.setBandwidth(-2700.0 / kRate, 2700.0 / kRate);
            return sameDesign(probe(rig).am(), reference);
        } });
    all.push_back({ "sbDspTxFilterTapsDIG", "changedTxFilterTaps", true,
        [](Rig& rig) { setSpin(rig.options, "sbDspTxFilterTapsDIG", 2001); },
        [](Rig& rig) {
            ModulatorSSB reference;
            reference.setBandwidth(60.0 / kRate, 2700.0 / kRate, 2001);
            return sameDesign(probe(rig).digu(), reference);
        } });
    return all;
}
} // namespace

// Each test function, and each row of a data test, builds its own rig, so no change carries over
// to the next. Only the table from rows() is shared.
class TestHubWiring : public QObject
{
    Q_OBJECT

private slots:
    // Each control of the table has exactly one connection from the hub, and it goes to the
    // slot the table names: taking that one apart leaves the control as it was before the hub.
    void oneConnectionPerControlToItsSlot()
    {
        QCOMPARE(int(rows().size()), 56);
        std::vector<int> before;
        // The callback sees the form before the hub has connected to it, so these counts are the
        // connections of others. A missing control is noted as -1 to keep the list in step with
        // the table.
        Rig rig(fakehost::FakeBridge::smallPool(), [&](Options& o) {
            for (const Row& row : rows()) {
                QObject* c = control(o, row.control);
                before.push_back(c != nullptr && changeSignal(c) ? receiverCount(c, changeSignal(c)) : -1);
            }
        });
        for (std::size_t k = 0; k < rows().size(); ++k) {
            const Row& row = rows()[k];
            QObject* c = control(rig.options, row.control);
            QVERIFY2(c != nullptr && changeSignal(c) != nullptr, row.control.constData());
            const char* signal = changeSignal(c);
            // Three checks work together. One more connection than before means that the hub made
            // exactly one; unwire fails if it leads to another slot; and the count falling back
            // shows that nothing else was removed. Each control stands in one row only, so taking
            // its connection apart does not disturb later rows.
            QVERIFY2(receiverCount(c, signal) == before[k] + 1, row.control.constData());
            QVERIFY2(unwire(c, rig.hub.get(), row.slot),
                qPrintable(QString("%1 -> %2").arg(QString(row.control), QString(row.slot))));
            QVERIFY2(receiverCount(c, signal) == before[k], row.control.constData());
        }
    }

    void eachChangeReachesItsSlot_data()
    {
        // The column carries only the index; the name counts from 1 to match the table, so index 7
        // appears as "8 sbDspRxAgcAttackLong".
        QTest::addColumn<int>("index");
        for (std::size_t k = 0; k < rows().size(); ++k)
            QTest::newRow(qPrintable(QString("%1 %2").arg(k + 1).arg(QString(rows()[k].control)))) << int(k);
    }

    void eachChangeReachesItsSlot()
    {
        QFETCH(int, index);
        const Row& row = rows()[std::size_t(index)];
        Rig rig;
        // The slot runs within the change itself, as box and hub share a thread, so the effect can
        // be read at once with no event loop.
        row.change(rig);
        if (row.transmit && kTransmitSlotsPending)
            QEXPECT_FAIL("", "the transmit slots have no bodies on this branch", Continue);
        QVERIFY2(
            row.effect(rig), qPrintable(QString("%1 -> %2").arg(QString(row.control), QString(row.slot))));
    }

    void rateSelectionSwitchesOffAndOn()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QComboBox* rate = rig.options.ui.cbSampleRate;
        // The hub's own connection is taken off, which leaves the listeners that are not under
        // test.
        const int baseline = receiverCount(rate, SIGNAL(currentIndexChanged(int))) - 1;

        // With the connection gone, moving the box to index 3 must change neither the hub's rate
        // nor the decimation.
        hub.onDisconnect();
        rate->setCurrentIndex(3);
        QCOMPARE(A::sampleRate(hub), 39062.5);
        QCOMPARE(rx(rig, 0).decimation(), 1);

        hub.onConnect();
        // A new index is chosen after connecting, so that the box has a change to signal.
        rate->setCurrentIndex(2);
        QCOMPARE(A::sampleRate(hub), 156250.0);
        QCOMPARE(rx(rig, 0).decimation(), 4);

        // A second connection: every change arrives twice, the second finding nothing to do.
        hub.onConnect();
        QCOMPARE(receiverCount(rate, SIGNAL(currentIndexChanged(int))), baseline + 2);
        // The 300 samples left in the ring show that the change to index 1 took effect: a new rate
        // empties it.
        A::mixedRing(hub).write(constant(300, 0.1, 0.1).data(), 300);
        rate->setCurrentIndex(1);
        QCOMPARE(A::sampleRate(hub), 78125.0);
        QCOMPARE(A::mixedRing(hub).readAvailable(), 0u);

        // One disconnection removes only the newest: changes still apply.
        hub.onDisconnect();
        // The older connection is still there, so going to index 0 brings the rate back to
        // 39062.5.
        QCOMPARE(receiverCount(rate, SIGNAL(currentIndexChanged(int))), baseline + 1);
        rate->setCurrentIndex(0);
        QCOMPARE(A::sampleRate(hub), 39062.5);
        QCOMPARE(rx(rig, 1).decimation(), 1);
    }

    void clearedSelectionIsIgnored()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        rig.options.ui.cbSampleRate->setCurrentIndex(2);
        // Filled only after the change to index 2, because a change of rate empties the ring.
        A::mixedRing(hub).write(constant(300, 0.1, 0.1).data(), 300);
        // Made after that change too, so it records just what clear sends.
        QSignalSpy index(rig.options.ui.cbSampleRate, qOverload<int>(&QComboBox::currentIndexChanged));
        rig.options.ui.cbSampleRate->clear();
        // One signal with index -1 shows that the hub was really told of the empty selection. The
        // checks after it show that the rate, the decimation and the 300 waiting samples all
        // stayed.
        QCOMPARE(index.count(), 1);
        QCOMPARE(index.at(0).at(0).toInt(), -1);
        QCOMPARE(A::sampleRate(hub), 156250.0);
        QCOMPARE(rx(rig, 1).decimation(), 4);
        QCOMPARE(A::mixedRing(hub).readAvailable(), 300u);
    }

    // Taps boxes, blanker thresholds and DIG offset boxes wait in the form at construction.
    void whatConstructionLeavesInTheForm()
    {
        // These values are in the form before the hub exists, so no signal carries them over; the
        // hub could get them only by reading the form.
        Rig rig(fakehost::FakeBridge::smallPool(), [](Options& o) {
            for (QSpinBox* b : { o.ui.sbDsp39kHzFilterTapsSSB, o.ui.sbDsp39kHzFilterTapsAM,
                     o.ui.sbDsp39kHzFilterTapsDIG, o.ui.sbDsp39kHzFilterTapsCW })
                b->setValue(3001);
            o.ui.sbDspRxNb1Threshold->setValue(5.0);
            o.ui.sbDspRxNb2Threshold->setValue(6.0);
            o.ui.sbDspDiglOffset->setValue(3000);
            o.ui.sbDspDiguOffset->setValue(2500);
        });
        DspZavrin2DX& hub = *rig.hub;
        for (int i = 0; i < 2; ++i)
            QCOMPARE(rx(rig, i).bandFilterTaps(), 1537u);
        for (const auto& b : A::blankers(hub)) {
            // With 5.0 and 6.0 taken from the form, the thresholds would be 25 and 36 instead of
            // 7.0225 and 6.1504.
            QCOMPARE(b.get_for_read()->powerThresholdNb1(), 2.65 * 2.65);
            QCOMPARE(b.get_for_read()->powerThresholdNb2(), 2.48 * 2.48);
        }
        QCOMPARE(A::diglOffset(hub), -2200.0);
        QCOMPARE(A::diguOffset(hub), 1500.0);
        // The offset boxes reach the hub through the root only.
        const int digl = receiverCount(rig.options.ui.sbDspDiglOffset, SIGNAL(valueChanged(int)));
        // Moved once more, now with the hub there, to show that a later change does not reach it
        // either.
        rig.options.ui.sbDspDiglOffset->setValue(100);
        rig.options.ui.sbDspDiguOffset->setValue(100);
        QCOMPARE(A::diglOffset(hub), -2200.0);
        QCOMPARE(A::diguOffset(hub), 1500.0);
        // With no signal and no slot named, disconnect matches any connection from the box to the
        // hub, so false means that there was none. The count afterwards shows that the other
        // listeners were left alone.
        QVERIFY(!QObject::disconnect(rig.options.ui.sbDspDiglOffset, nullptr, &hub, nullptr));
        QVERIFY(!QObject::disconnect(rig.options.ui.sbDspDiguOffset, nullptr, &hub, nullptr));
        QCOMPARE(receiverCount(rig.options.ui.sbDspDiglOffset, SIGNAL(valueChanged(int))), digl);
    }
};

// The application object has to exist before the first rig makes its widgets. The exit code is
// that of the test run, so a failure is seen outside.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestHubWiring t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_hub_wiring.moc"
