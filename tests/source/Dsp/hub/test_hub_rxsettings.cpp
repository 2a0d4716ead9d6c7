// The receive settings as the root and the options form hand them to the hub: each observed
// where it acts (the receivers, blankers, notch banks, spectra, mixer and transmitter, through
// their own read-backs or their output), with the values transcribed from the documented
// behaviour.
#include <QtTest>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/receiver/SqelchCTCSS.h"
#include "Dsp/receiver/SurrounfCW.h"
#include "Dsp/receiver/orvxSql.h"
#include "HubAccess.h"
#include "source/Dsp/transmitter/TransmitterProbe.h"
#include "support/MessageCapture.h"
#include "support/RxScene.h"

// The squelch names this struct as its friend: the CTCSS switch has no reader of its own.
struct SqelchCTCSSTestAccess {
    // Reads the private flag directly. The forwarder table needs it to see whether
    // setEnableRxCTCSS arrived, and the access works only while SqelchCTCSS keeps this struct as a
    // friend under exactly this name.
    static bool toneOn(const SqelchCTCSS& s) { return s.m_toneOn; }
};

using namespace hubtest;
using RA = ReceiverTestAccess;
using Mode = DeviceFunctionsAbstract::Mode;
using M = DeviceFunctionsAbstract;

namespace
{
// Hands out the bare receiver with no locking handle around it, so a test can keep the reference
// across hub calls that take the lock themselves. The reference lives no longer than the rig, so
// it must not be kept once the rig is gone.
orvxReceiverZavrin2& rx(Rig& rig, int i)
{
    return *A::receivers(*rig.hub)[std::size_t(i)].unsafe_get();
}

// Built anew over the hub's own transmitter on each call, so every reading shows the current
// state. digOffsets relies on this when it compares the offset before and after the change.
orvxTransmitterProbe probe(Rig& rig)
{
    return orvxTransmitterProbe { *A::transmitter(*rig.hub).unsafe_get() };
}

// Whether a spectrum announces a line after a pass over a block: its sending switch.
bool sends(const DspTestAccess::Safe<PanSpectrumZavrin2>& s)
{
    // The spy has to be connected before the pass, because it counts only signals emitted after it
    // exists. The write handle is a temporary that lasts until the pass is over. The pass feeds
    // the spectrum 4096 samples, so calling this also changes what the spectrum has seen.
    QSignalSpy spy(s.unsafe_get(), &PanSpectrumZavrin2::spectrum);
    pass(*s.get_for_write(), zvtest::randomBlock(4096, 7));
    return spy.count() > 0;
}

// The receive equaliser of a channel against one designed here from the gains: the same
// response to an impulse.
bool equaliserHas(ParametricEqualizer& eq, const std::vector<int>& gains)
{
    // Both equalisers are switched on, so the gains can be compared even when the channel has its
    // equaliser off. The channel's one stays on afterwards, and its history is cleared so that it
    // starts from rest like the new reference.
    ParametricEqualizer reference;
    reference.setEnable(true);
    reference.init(gains);
    eq.setEnable(true);
    std::vector<Cplx> want(256, Cplx { 0.0, 0.0 });
    // Different real and imaginary parts let a mix-up of the two show. The input is copied before
    // either run because process works in place.
    want[0] = { 1.0, 0.5 };
    auto got = want;
    eq.clear();
    reference.process(want.data(), 256);
    eq.process(got.data(), 256);
    return zvtest::bitIdentical(got, want);
}

// Gives 18 gains that cycle through first-2 to first+2: gainsFrom(3) is 1, 2, 3, 4, 5, 1, 2 and so
// on, gainsFrom(-4) is -6, -5, -4, -3, -2, -6 and so on. Those two lists differ by 7 at each
// index, so one cannot pass for the other.
std::vector<int> gainsFrom(int first)
{
    std::vector<int> g(18);
    for (int k = 0; k < 18; ++k)
        g[std::size_t(k)] = first + (k % 5) - 2;
    return g;
}

// A receiver-indexed call and what it changes on receiver (or blanker) i.
struct Forwarder {
    const char* name;
    // The receiver number is a signed int so that -1 can be passed. The entries that cast it to
    // unsigned then hand the hub a huge number, which tests the upper bound as well.
    std::function<void(DspZavrin2DX&, int r)> call;
    // Takes the rig rather than the hub because the value may sit in a receiver, in one of its
    // channels or in a blanker. Switches are read as 0.0 or 1.0 so that one comparison serves the
    // whole table.
    std::function<double(Rig&, int i)> read;
    // The value read returns after the call. It must differ from the value after construction,
    // otherwise the test cannot tell a call that arrived from one that was dropped, and it fails
    // on purpose.
    double changed;
};

const std::vector<Forwarder>& forwarders()
{
    // Built once and then shared, so the index that a data row carries means the same entry in the
    // test, and references to an entry stay valid. A new entry gets its own row without further
    // changes.
    static const std::vector<Forwarder> all {
        { "setVolume", [](DspZavrin2DX& h, int r) { h.setVolume(unsigned(r), 1, -20); },
            [](Rig& rig, int i) { return double(RA::channel(rx(rig, i), 1).volume.load()); }, double(0.1f) },
        { "setBalance", [](DspZavrin2DX& h, int r) { h.setBalance(unsigned(r), 0, -6); },
            [](Rig& rig, int i) { return double(RA::channel(rx(rig, i), 0).balanceLeft.load()); },
            double(float(std::pow(10.0, -6.0 / 20.0))) },
        { "setAgcGain", [](DspZavrin2DX& h, int r) { h.setAgcGain(unsigned(r), 0, 50); },
            [](Rig& rig, int i) { return RA::channel(rx(rig, i), 0).agc.maxGainDb; }, 50.0 },
        { "setNb1", [](DspZavrin2DX& h, int r) { h.setNb1(uint(r), true); },
            [](Rig& rig, int i) {
                return double(A::blankers(*rig.hub)[std::size_t(i)].get_for_read()->nb1());
            },
            1.0 },
        { "setNb2", [](DspZavrin2DX& h, int r) { h.setNb2(uint(r), true); },
            [](Rig& rig, int i) {
                return double(A::blankers(*rig.hub)[std::size_t(i)].get_for_read()->nb2());
            },
            1.0 },
        { "setApf", [](DspZavrin2DX& h, int r) { h.setApf(uint(r), true); },
            [](Rig& rig, int i) {
                // One switch serves two filters, the CW and the SSB one. The reading becomes 1.0
                // only when both are on, so a call that reached just one of them fails.
                auto& c = RA::channel(rx(rig, i), 0);
                return double(c.cwApf->enable() && c.ssbApf->enable());
            },
            1.0 },
        { "setDse", [](DspZavrin2DX& h, int r) { h.setDse(uint(r), true); },
            [](Rig& rig, int i) { return double(RA::channel(rx(rig, i), 1).surround->enable()); }, 1.0 },
        { "setWfmStereo", [](DspZavrin2DX& h, int r) { h.setWfmStereo(unsigned(r), true); },
            [](Rig& rig, int i) { return double(RA::wfmStereoFlag(rx(rig, i))); }, 1.0 },
        { "setCwPitch", [](DspZavrin2DX& h, int r) { h.setCwPitch(unsigned(r), 800.0); },
            [](Rig& rig, int i) { return rx(rig, i).cwPitch(); }, 800.0 },
        // The second channel's oscillator takes -500 / 39062.5 + 1.
        { "setRit", [](DspZavrin2DX& h, int r) { h.setRit(uint(r), 1, 500.0); },
            [](Rig& rig, int i) { return RA::channel(rx(rig, i), 1).down->ritFrequency.load(); }, 0.9872 },
        { "setEnableRxCTCSS", [](DspZavrin2DX& h, int r) { h.setEnableRxCTCSS(r, true); },
            [](Rig& rig, int i) {
                return double(SqelchCTCSSTestAccess::toneOn(*RA::channel(rx(rig, i), 0).ctcss));
            },
            1.0 },
        { "setToneRxCTCSS", [](DspZavrin2DX& h, int r) { h.setToneRxCTCSS(r, 5); },
            [](Rig& rig, int i) { return double(RA::channel(rx(rig, i), 0).ctcss->tone()); }, 5.0 },
    };
    return all;
}

// A stored switch: calling it with the value in place makes no call, seen by a receiver
// that was given another value behind the hub's back.
struct Switch {
    const char* name;
    // For switches that hold a number, on and off stand for two different values; setSqlValue uses
    // -80 and -100. Off has to be the value the hub holds after construction, because the test
    // starts by sending it again and expects no effect.
    std::function<void(DspZavrin2DX&, unsigned r, bool on)> call;
    // Sets the receiver directly and leaves the hub's stored value as it was. The two then
    // disagree, which is the only way to see whether the hub skipped a call or made it with an
    // equal value.
    std::function<void(orvxReceiverZavrin2&, bool on)> behindTheHub;
    std::function<bool(orvxReceiverZavrin2&)> read;
};

const std::vector<Switch>& switches()
{
    static const std::vector<Switch> all {
        { "setBin", [](DspZavrin2DX& h, unsigned r, bool on) { h.setBin(r, on); },
            [](orvxReceiverZavrin2& x, bool on) { x.setEnableBIN(on); },
            [](orvxReceiverZavrin2& x) { return RA::channel(x, 0).binaural->enable; } },
        { "setNr", [](DspZavrin2DX& h, unsigned r, bool on) { h.setNr(r, on); },
            [](orvxReceiverZavrin2& x, bool on) { x.setEnableNr(on); },
            [](orvxReceiverZavrin2& x) { return RA::channel(x, 0).nr->enable(); } },
        { "setAnf", [](DspZavrin2DX& h, unsigned r, bool on) { h.setAnf(r, on); },
            [](orvxReceiverZavrin2& x, bool on) { x.setEnableAnf(on); },
            [](orvxReceiverZavrin2& x) { return RA::channel(x, 0).anf->enable(); } },
        { "setEqualizerEnable", [](DspZavrin2DX& h, unsigned r, bool on) { h.setEqualizerEnable(r, on); },
            [](orvxReceiverZavrin2& x, bool on) { x.setEqualizerEnable(on); },
            [](orvxReceiverZavrin2& x) { return RA::channel(x, 0).eq->enable(); } },
        // Named channel 1: the squelch still switches channel 0.
        { "setSqlEnable", [](DspZavrin2DX& h, unsigned r, bool on) { h.setSqlEnable(r, 1, on); },
            [](orvxReceiverZavrin2& x, bool on) { x.setSqlEnable(0, on); },
            [](orvxReceiverZavrin2& x) { return RA::channel(x, 0).sql->isEnabled(); } },
        { "setSqlValue", [](DspZavrin2DX& h, unsigned r, bool on) { h.setSqlValue(r, 1, on ? -80 : -100); },
            [](orvxReceiverZavrin2& x, bool on) { x.setSqlValue(0, on ? -80 : -100); },
            [](orvxReceiverZavrin2& x) { return RA::channel(x, 0).sql->treshold() == -80.0; } },
    };
    return all;
}

// Runs `action` on a thread of its own while the caller holds a lock it needs: `reached`
// must come true before the caller lets go, `held` is checked while it still holds.
void whileHeld(const std::function<void()>& action, const std::function<void()>& release,
    const std::function<bool()>& reached, const std::function<bool()>& held, const char* what)
{
    // The action runs on a second thread because it is expected to block on the caller's lock. Run
    // on the caller's thread it would deadlock, or pass straight through a recursive mutex.
    std::thread t(action);
    const bool arrived = waitUntil(reached, 5000);
    // held is asked only if reached came true, and before release, since afterwards the action is
    // free to finish and the reading would prove nothing.
    const bool stopped = arrived && held();
    // The lock must go before the join, because the action may still be waiting for it. Both
    // happen before the checks: a failing QVERIFY2 returns at once, and destroying a thread that
    // is still joinable ends the program.
    release();
    t.join();
    QVERIFY2(arrived, what);
    QVERIFY2(stopped, what);
}
} // namespace

// Each test builds its own Rig, so a setting made in one cannot leak into the next. The usual
// pattern is to put a part into a state the hub does not know of, make the hub call, and read the
// part back: a value that stayed means no call, a value that changed means the call arrived. Box
// values set with setQuietly do not notify the hub, so they arrive only when the hub reads the box
// itself.
class TestHubRxSettings : public QObject
{
    Q_OBJECT

private slots:
    // ---- mode ---------------------------------------------------------------------------

    void storedModeIsNotAppliedAgainUnlessForced()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // The hub is not told of the new box value. The taps therefore go from 1537 to 2222 only
        // if setMode really runs and reads the box, which separates the skipped call from the
        // forced one.
        setQuietly(rig.options.ui.sbDsp39kHzFilterTapsSSB, 2222);
        // Transmitter and panorama moved behind the hub's back.
        A::transmitter(hub).get_for_write()->setMode(M::AM);
        // LSB is the mode stored at construction, so this call must stop before the taps, the
        // transmitter and the transmit panorama. The three checks below cover one each.
        hub.setMode(0, 0, M::LSB, false);
        QCOMPARE(rx(rig, 0).bandFilterTaps(), 1537u);
        QCOMPARE(int(A::transmitter(hub).get_for_read()->mode()), int(M::AM));
        QVERIFY(!sends(A::txSpectra(hub)[0]));

        hub.setMode(0, 0, M::LSB, true);
        QCOMPARE(rx(rig, 0).bandFilterTaps(), 2222u);
        QCOMPARE(int(A::transmitter(hub).get_for_read()->mode()), int(M::LSB));
        QVERIFY(sends(A::txSpectra(hub)[0]));
        // The force flag applies to the named receiver only; receiver 1 keeps its taps although it
        // is in the same mode and the box has moved.
        QCOMPARE(rx(rig, 1).bandFilterTaps(), 1537u);
    }

    // The mode before must differ from the mode under test, because an equal mode is skipped
    // without force. That is why the CW row starts from AM and the others from a mode that is not
    // their own.
    void modeChangeTakesItsTapsBox_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("before");
        QTest::addColumn<unsigned>("taps");
        // Boxes: SSB 2001, CW 2002, DIG 2003, AM 2004; the mode before is CW (2002), or AM.
        QTest::newRow("LSB") << int(M::LSB) << int(M::CW) << 2001u;
        QTest::newRow("USB") << int(M::USB) << int(M::CW) << 2001u;
        QTest::newRow("CW") << int(M::CW) << int(M::AM) << 2002u;
        QTest::newRow("DIGL") << int(M::DIGL) << int(M::CW) << 2003u;
        QTest::newRow("DIGU") << int(M::DIGU) << int(M::CW) << 2003u;
        // A change to DRM reads the DIG box, while a later move of a box reaches a receiver in DRM
        // from the AM box, as tapsBoxReachesItsModes_data lists. The two tables are separate rules
        // and should not be merged into one.
        QTest::newRow("DRM") << int(M::DRM) << int(M::CW) << 2003u;
        QTest::newRow("AM") << int(M::AM) << int(M::CW) << 2004u;
        QTest::newRow("DSB") << int(M::DSB) << int(M::CW) << 2004u;
        QTest::newRow("NFM") << int(M::NFM) << int(M::CW) << 2004u;
        QTest::newRow("WFM") << int(M::WFM) << int(M::CW) << 2004u;
        // SAM takes no box on a mode change, so the 2002 taps of the CW mode before it remain. A
        // move of the AM box still reaches a receiver that is already in SAM.
        QTest::newRow("SAM keeps") << int(M::SAM) << int(M::CW) << 2002u;
        // 11 and 40 lie above the modes 0 to 10 that the taps box test walks through. They choose
        // no box, yet the hub stores them, and mode(0) returns the number as it was given.
        QTest::newRow("11 keeps") << 11 << int(M::CW) << 2002u;
        QTest::newRow("40 keeps") << 40 << int(M::AM) << 2004u;
    }

    void modeChangeTakesItsTapsBox()
    {
        QFETCH(int, mode);
        QFETCH(int, before);
        QFETCH(unsigned, taps);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        const auto& ui = rig.options.ui;
        // Each box gets its own number, so the taps alone tell which box was read. They are set
        // quietly so that only the mode change can carry them to the receiver.
        const std::pair<QSpinBox*, int> boxes[]
            = { { ui.sbDsp39kHzFilterTapsSSB, 2001 }, { ui.sbDsp39kHzFilterTapsCW, 2002 },
                  { ui.sbDsp39kHzFilterTapsDIG, 2003 }, { ui.sbDsp39kHzFilterTapsAM, 2004 } };
        for (const auto& b : boxes)
            setQuietly(b.first, b.second);
        // Moves the receiver off LSB, the mode it is built with. Without this step the LSB row
        // would be an equal mode and would leave the taps at 1537.
        hub.setMode(0, 0, Mode(before), false);
        hub.setMode(0, 0, Mode(mode), false);
        QCOMPARE(rx(rig, 0).bandFilterTaps(), taps);
        QCOMPARE(int(hub.mode(0)), mode);
        QCOMPARE(rx(rig, 1).bandFilterTaps(), 1537u);
    }

    void tapsBoxReachesItsModes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QList<int>>("reached");
        QTest::newRow("SSB") << "sbDsp39kHzFilterTapsSSB" << QList<int> { M::LSB, M::USB };
        QTest::newRow("CW") << "sbDsp39kHzFilterTapsCW" << QList<int> { M::CW };
        QTest::newRow("DIG") << "sbDsp39kHzFilterTapsDIG" << QList<int> { M::DIGL, M::DIGU };
        QTest::newRow("AM") << "sbDsp39kHzFilterTapsAM"
                            << QList<int> { M::AM, M::SAM, M::DSB, M::NFM, M::WFM, M::DRM };
    }

    void tapsBoxReachesItsModes()
    {
        QFETCH(QString, box);
        QFETCH(QList<int>, reached);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // The box is looked up by its object name in the form, so the data rows can name it as
        // text. A renamed box gives a null pointer, which is caught before use.
        auto* spin = rig.options.findChild<QSpinBox*>(box);
        QVERIFY(spin != nullptr);
        int value = 3000;
        for (int m = 0; m <= 10; ++m) {
            hub.setMode(0, 0, Mode(m), false);
            // The second receiver runs five modes ahead: m = 0 pairs with 5, m = 8 with 2. Over
            // the loop both receivers pass through all eleven modes and are never in the same one,
            // so a box that reached the wrong receiver would show.
            hub.setMode(1, 0, Mode((m + 5) % 11), false);
            for (int i = 0; i < 2; ++i)
                A::receivers(hub)[std::size_t(i)].get_for_write()->setBandFilterTaps(999);
            // The value rises on each turn, from 3001 to 3011, because a spin box signals only a
            // real change. 999 was put in just before and is never a value of the box, so it marks
            // a receiver that was not reached.
            spin->setValue(++value);
            for (int i = 0; i < 2; ++i) {
                const int mode = i == 0 ? m : (m + 5) % 11;
                const unsigned want = reached.contains(mode) ? unsigned(value) : 999u;
                QVERIFY2(rx(rig, i).bandFilterTaps() == want,
                    qPrintable(QString("receiver %1 in mode %2: %3 taps")
                                   .arg(i)
                                   .arg(mode)
                                   .arg(rx(rig, i).bandFilterTaps())));
            }
        }
    }

    void transmitterFollowsTheActiveReceiverOnly()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // Receiver 0 is the active one after construction, so a mode set on receiver 1 must leave
        // the transmitter in LSB.
        hub.setMode(1, 0, M::AM, false);
        QCOMPARE(int(A::transmitter(hub).get_for_read()->mode()), int(M::LSB));
        hub.setMode(0, 0, M::USB, false);
        QCOMPARE(int(A::transmitter(hub).get_for_read()->mode()), int(M::USB));
        // From here the roles are swapped: receiver 0 may change to CW while the transmitter stays
        // in USB, and receiver 1 now takes it along to NFM.
        A::setActiveTransmitter(hub, 1);
        hub.setMode(0, 0, M::CW, false);
        QCOMPARE(int(A::transmitter(hub).get_for_read()->mode()), int(M::USB));
        hub.setMode(1, 0, M::NFM, false);
        QCOMPARE(int(A::transmitter(hub).get_for_read()->mode()), int(M::NFM));
        QCOMPARE(int(hub.mode(0)), int(M::CW));
        QCOMPARE(int(hub.mode(1)), int(M::NFM));
        QCOMPARE(int(rx(rig, 1).Mode()), int(M::NFM));
        // Reading and writing treat a wrong receiver number differently: mode() throws, while
        // setMode() returns without effect even when forced.
        QVERIFY_EXCEPTION_THROWN(hub.mode(2), std::out_of_range);
        // Receiver numbers beyond the two change nothing.
        hub.setMode(2, 0, M::AM, true);
        QCOMPARE(int(hub.mode(0)), int(M::CW));
        QCOMPARE(int(A::transmitter(hub).get_for_read()->mode()), int(M::NFM));
    }

    void transmitPanoramaFollowsCwAndMonitor_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("monitor");
        QTest::addColumn<bool>("sends");
        QTest::newRow("CW, monitor off") << int(M::CW) << false << false;
        QTest::newRow("CW, monitor on") << int(M::CW) << true << true;
        QTest::newRow("USB, monitor off") << int(M::USB) << false << true;
        QTest::newRow("AM, monitor on") << int(M::AM) << true << true;
        QTest::newRow("DIGU, monitor off") << int(M::DIGU) << false << true;
    }

    void transmitPanoramaFollowsCwAndMonitor()
    {
        QFETCH(int, mode);
        QFETCH(bool, monitor);
        QFETCH(bool, sends);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // The flag is set directly, before any mode change, because setMode reads it to decide for
        // CW. In the other modes of the table the panorama sends whatever the flag says.
        A::setMonitorFlag(hub, monitor);
        // Each receiver's own panorama; the other one keeps what it had.
        for (int r = 0; r < 2; ++r) {
            // Both panoramas start with the opposite of the expected switch. The one that belongs
            // to receiver r must flip and the other must not. They are set again on each turn
            // because the first one has already flipped panorama 0.
            A::txSpectra(hub)[std::size_t(r)].get_for_write()->setSendSpectrum(!sends);
            A::txSpectra(hub)[std::size_t(1 - r)].get_for_write()->setSendSpectrum(!sends);
            hub.setMode(unsigned(r), 0, Mode(mode), false);
            // The colons are needed because the fetched bool of the same name hides the function
            // here.
            QCOMPARE(::sends(A::txSpectra(hub)[std::size_t(r)]), sends);
            QCOMPARE(::sends(A::txSpectra(hub)[std::size_t(1 - r)]), !sends);
        }
    }

    // As the root does it: USB with a 60..3000 Hz band hears a tone 1 kHz above the centre
    // and not one 1 kHz below.
    void usbThroughTheRoad()
    {
        double level[2];
        double sinad = 0.0;
        // A separate rig for each side keeps filter and gain history of the first tone out of the
        // second measurement.
        for (int side = 0; side < 2; ++side) {
            Rig rig;
            DspZavrin2DX& hub = *rig.hub;
            hub.setMode(0, 0, M::USB, false);
            hub.setBandFilter(0, 0, 60, 3000);
            // AGC off at 0 dB: the two levels compare.
            hub.setAgcMode(0, 0, 0);
            hub.setAgcGain(0, 0, 0);
            A::setInlineReceivers(hub, true);
            zvtest::RxScene scene(kRate, 3);
            scene.add(zvtest::SceneSignal::tone(side == 0 ? 1000.0 : -1000.0, -20.0));
            Frame f;
            std::vector<Cplx> audio;
            // 400 blocks of 200 samples are 80000 samples, about two seconds at 39062.5 Hz. That
            // leaves time for the filters to fill before the part that is measured.
            for (int b = 0; b < 400; ++b) {
                const auto block = scene.generate(kBlock);
                f.fill(0, block);
                f.fill(1, block);
                if (hub.processRx(f.blocks, f.audio, 1, 1))
                    audio.insert(audio.end(), f.audio.begin(), f.audio.end());
            }
            // The size is checked first because the next line steps 8000 samples back from the
            // end. With less audio the pointer would lie before the buffer. Using only the tail
            // also leaves out the start-up.
            QVERIFY2(audio.size() > 16000, qPrintable(QString::number(audio.size())));
            const Cplx* tail = audio.data() + audio.size() - 8000;
            // Both sides are measured at +1000 Hz. A tone below the centre that leaks through the
            // filter is heard at the same pitch, so this is where the unwanted side would show.
            level[side] = zvtest::realToneLevelDb(tail, 8000, 1000.0 / kRate);
            if (side == 0)
                sinad = zvtest::toneSinadDb(tail, 8000, 1000.0, kRate);
        }
        QVERIFY2(sinad >= 30.0, qPrintable(QString("SINAD %1 dB").arg(sinad)));
        QVERIFY2(level[0] - level[1] >= 40.0, qPrintable(QString("%1 / %2 dB").arg(level[0]).arg(level[1])));
    }

    // ---- AGC ----------------------------------------------------------------------------

    void presetTakesItsBoxesOnce()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        rig.options.ui.sbDspRxAgcAttackSlow->setValue(2.0);
        rig.options.ui.sbDspRxAgcDecaySlow->setValue(800);
        rig.options.ui.sbDspRxAgcHangTimeSlow->setValue(300);
        // Preset 2 reads the three Slow boxes, 3 the Med ones and 4 the Fast ones. The receivers
        // start in preset 1, so moving the Slow boxes above had not reached them yet.
        hub.setAgcMode(0, 0, 2);
        // A reference into the hub's own record, as is the one to the channel's AGC below. Both
        // show later changes, which the second half of the test depends on.
        const DspZavrin2DX::AGC_MODE& agc = A::agcModes(hub)[0];
        QCOMPARE(agc.mode0, 2);
        QCOMPARE(agc.attack0, 2.0);
        QCOMPARE(agc.decay0, 800.0);
        QCOMPARE(agc.hang0, 300);
        QVERIFY(agc.enable0);
        auto& a = RA::channel(rx(rig, 0), 0).agc;
        QCOMPARE(a.attack, 2.0);
        QCOMPARE(a.decay, 800.0);
        QCOMPARE(a.hang, 300u);
        QVERIFY(a.enable);
        // Receiver 1 still has the decay it was built with, so the preset went to the named
        // receiver alone.
        QCOMPARE(RA::channel(rx(rig, 1), 0).agc.decay, 500.0);

        // The boxes move with the hub's connection off; the stored preset is not applied again.
        setQuietly(rig.options.ui.sbDspRxAgcDecaySlow, 1200);
        hub.setAgcMode(0, 0, 2);
        QCOMPARE(agc.decay0, 800.0);
        QCOMPARE(a.decay, 800.0);
    }

    void offKeepsTheTimes_data()
    {
        QTest::addColumn<unsigned>("preset");
        QTest::newRow("0 Off") << 0u;
        QTest::newRow("7 as Off") << 7u;
    }

    void offKeepsTheTimes()
    {
        QFETCH(unsigned, preset);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        rig.options.ui.sbDspRxAgcAttackFast->setValue(0.5);
        rig.options.ui.sbDspRxAgcDecayFast->setValue(100);
        rig.options.ui.sbDspRxAgcHangTimeFast->setValue(50);
        // The Fast preset first brings in times that differ from the construction values. If
        // switching off reset them, 0.5, 100 and 50 would be gone.
        hub.setAgcMode(0, 0, 4);
        hub.setAgcMode(0, 0, preset);
        const DspZavrin2DX::AGC_MODE& agc = A::agcModes(hub)[0];
        // The number is stored as given: 7 acts like 0 but is not turned into 0.
        QCOMPARE(agc.mode0, int(preset));
        QCOMPARE(agc.attack0, 0.5);
        QCOMPARE(agc.decay0, 100.0);
        QCOMPARE(agc.hang0, 50);
        QVERIFY(!agc.enable0);
        auto& a = RA::channel(rx(rig, 0), 0).agc;
        QVERIFY(!a.enable);
        QCOMPARE(a.attack, 0.5);
        QCOMPARE(a.decay, 100.0);
        QCOMPARE(a.hang, 50u);
    }

    void agcIgnoresTheSecondChannelAndOtherReceivers()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // With the Med decay at 1500, a preset 3 that got through would show at once against the
        // 500 both receivers are built with.
        rig.options.ui.sbDspRxAgcDecayMed->setValue(1500);
        hub.setAgcMode(0, 1, 3);
        hub.setAgcMode(2, 0, 3);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(A::agcModes(hub)[std::size_t(i)].mode0, 1);
            QCOMPARE(RA::channel(rx(rig, i), 0).agc.decay, 500.0);
        }
    }

    void presetBoxReachesItsReceiversOnly()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // This is a copy and not a reference, so it keeps the values from before the boxes move.
        const DspZavrin2DX::AGC_MODE before = A::agcModes(hub)[1];
        hub.setAgcMode(0, 0, 2);
        // Attack and hang time are moved without telling the hub, and only the decay box signals.
        // All three new values must arrive, since one moved box makes the hub read the whole set
        // of that preset again.
        setQuietly(rig.options.ui.sbDspRxAgcAttackSlow, 2.2);
        setQuietly(rig.options.ui.sbDspRxAgcHangTimeSlow, 700);
        rig.options.ui.sbDspRxAgcDecaySlow->setValue(1100);
        auto& a0 = RA::channel(rx(rig, 0), 0).agc;
        QCOMPARE(a0.attack, 2.2);
        QCOMPARE(a0.decay, 1100.0);
        QCOMPARE(a0.hang, 700u);
        auto& a1 = RA::channel(rx(rig, 1), 0).agc;
        QCOMPARE(a1.decay, 500.0);
        QCOMPARE(A::agcModes(hub)[1].decay0, before.decay0);
        // A preset of nobody's moves nothing.
        rig.options.ui.sbDspRxAgcDecayMed->setValue(2000);
        QCOMPARE(a0.decay, 1100.0);
        QCOMPARE(a1.decay, 500.0);
        // The second channel's fields keep their construction values through all of it.
        for (const DspZavrin2DX::AGC_MODE& agc : A::agcModes(hub)) {
            QCOMPARE(agc.mode1, 1);
            QCOMPARE(agc.attack1, 1.0);
            QCOMPARE(agc.decay1, 500.0);
            QCOMPARE(agc.hang1, 500);
            QVERIFY(agc.enable1);
        }
    }

    // ---- noise reduction, notch, blanker ------------------------------------------------

    void equalRecordStopsAtReceiverZero_data()
    {
        QTest::addColumn<bool>("nr");
        QTest::newRow("noise reduction") << true;
        QTest::newRow("automatic notch") << false;
    }

    void equalRecordStopsAtReceiverZero()
    {
        QFETCH(bool, nr);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // A reference to the stored list itself, so the write below changes what the hub compares
        // against.
        std::vector<DspZavrin2DX::Lms>& stored = nr ? A::nrParamsForWrite(hub) : A::anfParamsForWrite(hub);
        // Receiver 1 gets a record that matches neither the boxes nor its own block, so it would
        // be overwritten if the slot came that far.
        stored[1] = DspZavrin2DX::Lms { 7, 8, 0.5, 0.25 };
        // The boxes still hold what is stored for receiver 0, so the slot finds an equal record
        // there and ends without looking at receiver 1. The slot is found by name at run time, and
        // QVERIFY catches a name or argument type that no longer matches.
        QVERIFY(QMetaObject::invokeMethod(&hub, nr ? "changedNr" : "changedAnf", Q_ARG(REAL, 0.0)));
        QCOMPARE(stored[1].taps, 7);
        auto& ch = RA::channel(rx(rig, 1), 0);
        // The cast on one branch gives the conditional a common type; Nr and Anf are different
        // classes and meet only in LmsBlock.
        const LmsBlock& block = nr ? static_cast<const LmsBlock&>(*ch.nr) : *ch.anf;
        QCOMPARE(block.taps(), nr ? 45 : 60);
        QCOMPARE(block.delay(), 64);
    }

    void blankersInTurn()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // The blankers keep the square of the threshold, so 3.0 must show as 9.0, and the
        // untouched values as 2.65 and 2.48 squared. The box is moved quietly so that the slot
        // runs only when the test starts it.
        setQuietly(rig.options.ui.sbDspRxNb1Threshold, 3.0);
        const auto& blankers = A::blankers(hub);
        // Holding blanker 1 stops the slot between the two blankers. A unique_lock is used because
        // it has to be opened early, from inside whileHeld.
        std::unique_lock<std::recursive_mutex> hold(*blankers[1].mutex());
        whileHeld(
            [&] { QMetaObject::invokeMethod(&hub, "changedNb", Qt::DirectConnection, Q_ARG(REAL, 0.0)); },
            [&] { hold.unlock(); },
            [&] {
                return blankers[0].get_for_read()->powerThresholdNb2() == 2.48 * 2.48
                    && blankers[0].get_for_read()->powerThresholdNb1() == 9.0;
            },
            [&] { return blankers[1].unsafe_get()->powerThresholdNb1() == 2.65 * 2.65; },
            "blanker 0 is set while blanker 1 is held");
        QCOMPARE(blankers[1].get_for_read()->powerThresholdNb1(), 9.0);
        QCOMPARE(blankers[1].get_for_read()->powerThresholdNb2(), 2.48 * 2.48);
    }

    // ---- levels and switches ------------------------------------------------------------

    void mainVolume_data()
    {
        QTest::addColumn<int>("dB");
        QTest::addColumn<double>("gain");
        QTest::newRow("0 dB") << 0 << 1.0;
        QTest::newRow("-20 dB") << -20 << 0.1;
        // The gain is 10 to the power dB/20, here 10^-2.95 or about 0.00112. This is the last
        // whole step that still gives sound.
        QTest::newRow("-59 dB") << -59 << std::pow(10.0, -2.95);
        // The formula would give 0.001, but from -60 down the gain is exactly 0.
        QTest::newRow("-60 dB is silence") << -60 << 0.0;
        QTest::newRow("-100 dB is silence") << -100 << 0.0;
        QTest::newRow("+6 dB") << 6 << std::pow(10.0, 0.3);
    }

    void mainVolume()
    {
        QFETCH(int, dB);
        QFETCH(double, gain);
        Rig rig;
        rig.hub->setMainVolume(dB);
        // The mixer glides towards its target: after a second of audio it shows exactly
        // what a mixer given the documented gain shows.
        orvxMixerZavrin2 reference;
        reference.setVolume(gain);
        // 39063 samples are one second at 39062.5 Hz. Silence is enough as input because only the
        // volume glide is looked at, not the audio.
        std::vector<Cplx> in(39063, Cplx { 0.0, 0.0 }), out(in.size());
        Cplx* inputs[] = { in.data() };
        reference.process(inputs, out.data(), unsigned(in.size()), 1);
        auto mixer = A::mixer(*rig.hub).get_for_write();
        mixer->process(inputs, out.data(), unsigned(in.size()), 1);
        // Both mixers glide from the same start over the same number of samples, so even the
        // remaining distance to the target must be equal.
        QCOMPARE(mixer->currentVolume(), reference.currentVolume());
        // The tolerance scales with the gain and becomes 0 for the silent rows. There the glide
        // must have arrived at exactly 0.
        QVERIFY2(std::fabs(mixer->currentVolume() - gain) <= 2e-4 * gain,
            qPrintable(
                QString("%1 for %2").arg(double(mixer->currentVolume()), 0, 'g', 9).arg(gain, 0, 'g', 9)));
    }

    void muteTheMixOrOneChannel()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setMute(1, 0, true);
        QVERIFY(RA::channel(rx(rig, 1), 0).mute.load());
        QVERIFY(!RA::channel(rx(rig, 1), 1).mute.load());
        QVERIFY(!RA::channel(rx(rig, 0), 0).mute.load());
        hub.setMute(0, 1, true);
        QVERIFY(RA::channel(rx(rig, 0), 1).mute.load());
        // Receiver 2 does not exist. Neither its channel nor the mix may be muted by it, and the
        // first mixedLevel() check below shows that the call with channel -1 had no effect on the
        // mix.
        hub.setMute(2, 0, true);
        hub.setMute(2, -1, true);
        QVERIFY(!RA::channel(rx(rig, 0), 0).mute.load());

        // No channel: the mixed output, heard through the mixer.
        auto mixedLevel = [&] {
            // The mixer glides, so 4096 samples are run and only the last one is judged, when the
            // change has settled.
            std::vector<Cplx> in(4096, Cplx { 0.25, 0.25 }), out(in.size());
            Cplx* inputs[] = { in.data() };
            A::mixer(hub).get_for_write()->process(inputs, out.data(), unsigned(in.size()), 1);
            return std::fabs(out.back().re);
        };
        QVERIFY(mixedLevel() > 0.1);
        hub.setMute(0, -1, true);
        QCOMPARE(mixedLevel(), 0.0);
        QVERIFY(!RA::channel(rx(rig, 0), 0).mute.load());
        // Set through receiver 0 and lifted through receiver 1: there is one mute for the mix, not
        // one for each receiver.
        hub.setMute(1, -1, false);
        QVERIFY(mixedLevel() > 0.1);
    }

    void storedSwitchesSkipEqualValues_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t k = 0; k < switches().size(); ++k)
            QTest::newRow(switches()[k].name) << int(k);
    }

    void storedSwitchesSkipEqualValues()
    {
        QFETCH(int, index);
        const Switch& s = switches()[std::size_t(index)];
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        for (unsigned r = 0; r < 2; ++r) {
            orvxReceiverZavrin2& x = rx(rig, int(r));
            // Construction stored "off": off again makes no call.
            s.behindTheHub(x, true);
            // The receiver is on and the hub has off stored. If the hub passed the equal value on,
            // the receiver would go off and the next check would fail.
            s.call(hub, r, false);
            QVERIFY2(s.read(x), "the stored value again reaches nobody");
            // Set to off first, so that reading on afterwards can come only from the hub's call.
            s.behindTheHub(x, false);
            s.call(hub, r, true);
            QVERIFY2(s.read(x), "a new value reaches the receiver");
            s.behindTheHub(x, false);
            // Now on is the stored value and the receiver is off behind the hub's back. It has to
            // stay off, which shows that the previous call updated the stored value as well.
            s.call(hub, r, true);
            QVERIFY2(!s.read(x), "the stored value again reaches nobody");
            s.call(hub, r, false);
            QVERIFY2(!s.read(x), "back to off reaches the receiver");
        }
        // The other receiver was left alone by r = 2.
        s.behindTheHub(rx(rig, 0), true);
        s.call(hub, 2, false);
        QVERIFY(s.read(rx(rig, 0)));
    }

    // One rig per forwarder: the numbers of no receiver go first and must change nothing,
    // then each receiver's own call changes that receiver alone.
    void forwarders_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t k = 0; k < ::forwarders().size(); ++k)
            QTest::newRow(::forwarders()[k].name) << int(k);
    }

    void forwarders()
    {
        QFETCH(int, index);
        const Forwarder& f = ::forwarders()[std::size_t(index)];
        Rig rig;
        for (int r : { 0, 1 }) {
            // The two wrong numbers come before r, so they are tried while receiver r still has
            // its old value and a stray change to it would show.
            for (int to : { -1, 2, r }) {
                // Read again before each call, because in the second round receiver 0 already
                // carries the changed value and is expected to keep it.
                const double before[] = { f.read(rig, 0), f.read(rig, 1) };
                f.call(*rig.hub, to);
                for (int i = 0; i < 2; ++i) {
                    const double want = i == to ? f.changed : before[i];
                    // Guards the test itself: if the receiver already had the target value, the
                    // comparison below would pass without any call.
                    QVERIFY2(i != to || before[i] != f.changed, "the change must show");
                    // The tolerance covers values that are kept as float or come out of a
                    // division, such as 0.9872.
                    QVERIFY2(std::fabs(f.read(rig, i) - want) < 1e-6,
                        qPrintable(QString("r=%1, receiver %2: %3, want %4").arg(to).arg(i).arg(f.read(rig, i)).arg(want)));
                }
            }
        }
    }

    void multiRxReachesBothReceivers()
    {
        Rig rig;
        rig.hub->setMultiRx(true);
        QVERIFY(RA::multiRx(rx(rig, 0)) && RA::multiRx(rx(rig, 1)));
        rig.hub->setMultiRx(false);
        QVERIFY(!RA::multiRx(rx(rig, 0)) && !RA::multiRx(rx(rig, 1)));
    }

    // The key-click filter smooths a panorama's waterfall line: a pass over the same block
    // shows what a panorama built here with the filter shows.
    void waterfallFilterReachesEveryPanorama()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        const auto block = zvtest::complexTone(1000.0 / kRate, 4096, 0.3);
        // The reference has to match the hub's panorama in window and averaging depth as well,
        // because the lines are compared for equality and not within a tolerance.
        const auto reference = [&](Window::WINDOW kind, int depth, bool smoothing) {
            PanSpectrumZavrin2 s(0, rig.bridge.threadPool());
            s.init(4096, kind);
            s.setAverSpectrNum(depth);
            s.setAverSpectrType(0);
            s.setSendSpectrum(true);
            s.setEnableKeyClickFilter(smoothing);
            return pass(s, block).waterfall;
        };
        hub.setWaterfallFilter(true);
        struct Case {
            DspTestAccess::Safe<PanSpectrumZavrin2> s;
            Window::WINDOW kind;
            int depth;
            bool smoothed;
        };
        // Each row repeats how the hub sets up that panorama. A change of window or depth in the
        // hub must be made here too. The analysis spectrum is listed to show that the filter does
        // not reach it.
        const Case cases[] = { { A::rxSpectra(hub)[0], Window::WINDOW::BlackmanNuttall, 12, true },
            { A::rxSpectra(hub)[1], Window::WINDOW::BlackmanNuttall, 12, true },
            { A::txSpectra(hub)[0], Window::WINDOW::BlackmanNuttall, 12, true },
            { A::txSpectra(hub)[1], Window::WINDOW::BlackmanNuttall, 12, true },
            { A::bandScope(hub), Window::WINDOW::Blackman, 25, true },
            { A::analysis(hub), Window::WINDOW::BlackmanNuttall, 5, false } };
        for (const Case& c : cases) {
            auto s = c.s.get_for_write();
            // Sending is switched on for all of them, as it is in the reference, so that the pass
            // gives a line whatever state the hub left the switch in.
            s->setSendSpectrum(true);
            QVERIFY(pass(*s, block).waterfall == reference(c.kind, c.depth, c.smoothed));
        }
    }

    // ---- frequency and second channel ---------------------------------------------------

    void ddsMovesThatReceiversNotches()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setDds(1, 7000000.0);
        QCOMPARE(A::dds(hub)[1], 7000000.0);
        QCOMPARE(A::dds(hub)[0], 1900000.0);
        QCOMPARE(A::notchBanks(hub)[1].get_for_read()->dds(), 7000000.0);
        QCOMPARE(A::notchBanks(hub)[0].get_for_read()->dds(), 1900000.0);
        // A notch placed on a carrier stays on it as the centre moves.
        A::notchBanks(hub)[1].get_for_write()->setFrequency(0, 7001000.0);
        hub.setDds(1, 7010000.0);
        // The bank stores the distance from the centre. At 7000000 the notch lay at +1000; with
        // the centre at 7010000 the same carrier lies at 7001000 - 7010000 = -9000.
        QCOMPARE(A::notchBanks(hub)[1].get_for_read()->notch(0)->frequency(), -9000.0);
        // Receiver numbers beyond the two are ignored instead of failing.
        hub.setDds(2, 14000000.0);
        hub.setDds(unsigned(-1), 14000000.0);
        // The list has not grown, so a wrong number is dropped and not stored in a new place.
        QCOMPARE(A::dds(hub).size(), std::size_t(2));
        QCOMPARE(A::dds(hub)[0], 1900000.0);
        QCOMPARE(A::dds(hub)[1], 7010000.0);
    }

    void secondChannelInsideTheBand_data()
    {
        QTest::addColumn<int>("rateIndex");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("vfoB");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("centre") << 0 << 0.0 << true << true;
        QTest::newRow("just inside the top") << 0 << 19531.0 << true << true;
        // At rate index 0 the rate is 39062.5 Hz and half of it 19531.25. The limit itself is
        // already outside, at the top and at the bottom.
        QTest::newRow("half the rate") << 0 << 19531.25 << true << false;
        QTest::newRow("minus half the rate") << 0 << -19531.25 << true << false;
        QTest::newRow("just inside the bottom") << 0 << -19531.0 << true << true;
        QTest::newRow("VFO B off") << 0 << 1000.0 << false << false;
        // 150 kHz is far outside the band of the first rate but inside the 156250 Hz on either
        // side that this one gives, so the check must use the current rate.
        QTest::newRow("312 kHz, 150 kHz") << 3 << 150000.0 << true << true;
        QTest::newRow("312 kHz, half the rate") << 3 << 156250.0 << true << false;
    }

    void secondChannelInsideTheBand()
    {
        QFETCH(int, rateIndex);
        QFETCH(double, offset);
        QFETCH(bool, vfoB);
        QFETCH(bool, enabled);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        rig.options.ui.cbSampleRate->setCurrentIndex(rateIndex);
        for (unsigned r = 0; r < 2; ++r) {
            hub.setVfoBEnable(r, vfoB);
            // Out of range first, so an offset in range shows as a change.
            hub.setDownConvert(r, 1, 1e9);
            QVERIFY(!RA::channelB(rx(rig, int(r))));
            hub.setDownConvert(r, 1, offset);
            QCOMPARE(RA::channelB(rx(rig, int(r))), enabled);
            // The offset is handed on even when it switches the channel off, so it is in place
            // once the channel may run again.
            QCOMPARE(rx(rig, int(r)).downConverter(1), offset);
            // The main channel's offset leaves the second channel's switch alone.
            A::receivers(hub)[r].get_for_write()->setEnableChannelB(!enabled);
            hub.setDownConvert(r, 0, 1e9);
            QCOMPARE(RA::channelB(rx(rig, int(r))), !enabled);
            QCOMPARE(rx(rig, int(r)).downConverter(0), 1e9);
            A::receivers(hub)[r].get_for_write()->setEnableChannelB(enabled);
        }
        hub.setDownConvert(2, 1, 0.0);
        QCOMPARE(rx(rig, 0).downConverter(1), offset);
    }

    void vfoBFollowsTheRange()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // 5000 Hz is inside the band, but VFO B is off after construction, so the channel stays
        // off until the switch comes. Offset and switch may arrive in either order.
        hub.setDownConvert(0, 1, 5000.0);
        QVERIFY(!RA::channelB(rx(rig, 0)));
        hub.setVfoBEnable(0, true);
        QVERIFY(RA::channelB(rx(rig, 0)));
        // The stored value again makes no call.
        A::receivers(hub)[0].get_for_write()->setEnableChannelB(false);
        hub.setVfoBEnable(0, true);
        QVERIFY(!RA::channelB(rx(rig, 0)));
        hub.setVfoBEnable(0, false);
        // 30000 Hz lies above 19531.25. The offset changes while VFO B is off, so the check has to
        // be made again when it is switched on.
        hub.setDownConvert(0, 1, 30000.0);
        hub.setVfoBEnable(0, true);
        QVERIFY2(!RA::channelB(rx(rig, 0)), "on, but the offset lies outside the band");
        QVERIFY(!RA::channelB(rx(rig, 1)));
        hub.setVfoBEnable(2, true);
        QVERIFY(!RA::channelB(rx(rig, 1)));
    }

    // ---- band filter and equaliser ------------------------------------------------------

    void bandFilterOneRecordPerReceiver()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setBandFilter(1, 0, 100.0, 2800.0);
        QCOMPARE(rx(rig, 1).bandFilterLow(), 100.0);
        QCOMPARE(rx(rig, 1).bandFilterHigh(), 2800.0);
        QCOMPARE(rx(rig, 0).bandFilterLow(), -3000.0);
        // Exactly the stored edges, whatever the channel: no call.
        A::receivers(hub)[1].get_for_write()->setBandFilter(0, -500.0, 500.0);
        // Channel 1 is compared with the same record that channel 0 wrote. Equal edges end the
        // call, and the receiver keeps the -500 it was given directly.
        hub.setBandFilter(1, 1, 100.0, 2800.0);
        QCOMPARE(rx(rig, 1).bandFilterLow(), -500.0);
        // Half a hertz is a change: the edges are compared exactly, and both are sent on.
        hub.setBandFilter(1, 1, 100.0, 2800.5);
        QCOMPARE(rx(rig, 1).bandFilterHigh(), 2800.5);
        for (unsigned channel : { 0u, 1u }) {
            const DspZavrin2DX::FilterBand b = hub.getBandFilter(1, channel);
            QCOMPARE(b.low, 100.0);
            QCOMPARE(b.high, 2800.5);
        }
        QCOMPARE(hub.getBandFilter(0, 0).low, -3000.0);
        QCOMPARE(hub.getBandFilter(0, 0).high, -60.0);
        hub.setBandFilter(2, 0, 1.0, 2.0);
        // For a number without a receiver the getter answers with zeros, unlike mode(), which
        // throws.
        QCOMPARE(hub.getBandFilter(2, 0).low, 0.0);
        QCOMPARE(hub.getBandFilter(2, 1).high, 0.0);
    }

    void equaliserGains()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // Must exist before the calls with the wrong length, since the messages they cause are
        // looked for at the end.
        zvtest::MessageCapture log;
        const auto g = gainsFrom(3);
        const auto other = gainsFrom(-4);
        hub.setEqualizerGains(0, g);
        QVERIFY(equaliserHas(*RA::channel(rx(rig, 0), 0).eq, g));
        QCOMPARE(A::eqGains(hub)[1], std::vector<qint32>(18, 0));

        // Equal values and an empty list make no call.
        A::receivers(hub)[0].get_for_write()->setEqualizerGains(other);
        hub.setEqualizerGains(0, g);
        hub.setEqualizerGains(0, {});
        QVERIFY(equaliserHas(*RA::channel(rx(rig, 0), 0).eq, other));
        // The hub still holds g although the receiver now plays the other gains. The stored row is
        // what the next call is compared with, not the receiver.
        QCOMPARE(A::eqGains(hub)[0], std::vector<qint32>(g.begin(), g.end()));

        // Another length is a change, compared within both lists only: the row's 18 values
        // followed by anything, or cut short, never reads past the row.
        for (std::size_t n : { std::size_t(17), std::size_t(19) }) {
            // A copy of g cut to 17 values or extended with a zero to 19. The values that both
            // lists share are equal, so only the length can make it count as a change.
            std::vector<int> odd(g);
            odd.resize(n, 0);
            hub.setEqualizerGains(0, odd);
            QCOMPARE(A::eqGains(hub)[0].size(), n);
            // The stored row now has 17 or 19 values, so g counts as new again and must reach the
            // receiver.
            hub.setEqualizerGains(0, g);
            QVERIFY(equaliserHas(*RA::channel(rx(rig, 0), 0).eq, g));
            // Puts the other gains back, so the next round can find g in the receiver only if the
            // hub sent it.
            A::receivers(hub)[0].get_for_write()->setEqualizerGains(other);
        }
        QVERIFY(log.containsIgnoringBlanks("17 gains instead of 18"));
        QVERIFY(log.containsIgnoringBlanks("19 gains instead of 18"));
        hub.setEqualizerGains(2, g);
        QCOMPARE(A::eqGains(hub)[1], std::vector<qint32>(18, 0));
    }

    // ---- DIG offsets --------------------------------------------------------------------

    void digOffsetsAfterConstruction()
    {
        Rig rig;
        QCOMPARE(A::diglOffset(*rig.hub), -2200.0);
        QCOMPARE(A::diguOffset(*rig.hub), 1500.0);
    }

    void digOffsets_data()
    {
        QTest::addColumn<bool>("upper");
        QTest::addColumn<int>("hz");
        QTest::newRow("DIGL -2500") << false << -2500;
        QTest::newRow("DIGU 1800") << true << 1800;
        QTest::newRow("DIGL -19531") << false << -19531;
        // 19532 is just above half the rate of 19531.25. This row and the two beyond it show that
        // the offset is passed on as it is and not limited to the band.
        QTest::newRow("DIGU half the rate") << true << 19532;
        QTest::newRow("DIGL beyond") << false << -30000;
        QTest::newRow("DIGU beyond") << true << 25000;
    }

    void digOffsets()
    {
        QFETCH(bool, upper);
        QFETCH(int, hz);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // Everything waits for modeMutex.
        auto hold = std::make_unique<std::unique_lock<std::mutex>>(A::modeMutex(hub));
        std::thread change([&] { upper ? hub.changedDiguOffset(hz) : hub.changedDiglOffset(hz); });
        QThread::msleep(50);
        // Read while the mutex is still held, but compared only after the join. A failing QCOMPARE
        // returns at once, and returning with a running thread would end the program.
        const double untouched = upper ? A::diguOffset(hub) : A::diglOffset(hub);
        const int txUntouched = upper ? probe(rig).diguOffset() : probe(rig).diglOffset();
        hold.reset();
        change.join();
        QCOMPARE(untouched, upper ? 1500.0 : -2200.0);
        QCOMPARE(txUntouched, upper ? 1500 : -2200);

        QCOMPARE(upper ? A::diguOffset(hub) : A::diglOffset(hub), double(hz));
        QCOMPARE(upper ? probe(rig).diguOffset() : probe(rig).diglOffset(), hz);
        // The other offset stays.
        QCOMPARE(upper ? A::diglOffset(hub) : A::diguOffset(hub), upper ? -2200.0 : 1500.0);
        // The receivers shift their DIG audio by +hz: hz / 39062.5 in the oscillator's convention.
        const double f = zavrin2dx::Heterodyne::frequencyFor(double(hz), kRate);
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 2; ++c) {
                auto& ch = RA::channel(rx(rig, i), c);
                QCOMPARE((upper ? ch.digu : ch.digl)->frequency.load(), f);
            }
    }

    // With the default boxes the root hands over -2200 and +1500: the transmitter's DIG
    // shifters stay where its constructor put them.
    void defaultOffsetsLeaveTheTransmitter()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // A transmitter that no hub has touched shows where the constructor puts the shifters.
        orvxTransmitter fresh;
        orvxTransmitterProbe built { fresh };
        // The DIGL box holds a positive number and the sign is added here, so 2200 becomes -2200.
        // The DIGU box is passed on as it is.
        hub.changedDiglOffset(-rig.options.ui.sbDspDiglOffset->value());
        hub.changedDiguOffset(rig.options.ui.sbDspDiguOffset->value());
        for (unsigned s : { unsigned(orvxTransmitter::ShiftDigl), unsigned(orvxTransmitter::ShiftDigu) })
            QCOMPARE(probe(rig).shifter(s).frequency.load(), built.shifter(s).frequency.load());
    }

    // ---- zone ---------------------------------------------------------------------------

    void unchangedZoneTakesNoLock()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        std::promise<void> held;
        std::promise<void> letGo;
        // The lock is taken and released on a thread of its own, since a mutex has to be unlocked
        // by the thread that locked it. The two promises tell when it is held and when it may go.
        std::thread holder([&] {
            std::lock_guard<std::mutex> lock(A::modeMutex(hub));
            held.set_value();
            letGo.get_future().wait();
        });
        // Without this wait setZone could run before the mutex is taken and would return in time
        // even if it needed the lock.
        held.get_future().wait();
        // The async policy forces a real thread. A deferred call would not start until get(), and
        // wait_for would not report it as ready.
        auto answer = std::async(std::launch::async, [&] { return hub.setZone(0); });
        const bool returned = answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        // The lock is let go before anything is checked. If setZone did wait for it, the call can
        // then finish, and neither the join nor the end of the future hangs.
        letGo.set_value();
        holder.join();
        QVERIFY2(returned, "setZone with the stored zone waited for modeMutex");
        // False is the answer for a zone that was already stored.
        QVERIFY(!answer.get());
        QCOMPARE(A::zone(hub), qint64(0));
    }
};

// The options form consists of widgets, so the test needs the application object this macro
// creates. The moc include has to follow because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_MAIN(TestHubRxSettings)
#include "test_hub_rxsettings.moc"
