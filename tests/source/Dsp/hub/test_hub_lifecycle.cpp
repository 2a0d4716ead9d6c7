// The hub as the root builds it on the fake host: what it holds after construction, its
// start and stop, and the entry points through which the host and the stream reach it.
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/blocks/spectrum/Window.h"
#include "Dsp/receiver/SurrounfCW.h"
#include "FmSoft/FmDecode.h"
#include "HubAccess.h"
#include "host/fake/FakeSensors.h"
#include "host/fake/FakeServers.h"
#include "source/Dsp/receiver/ReceiverAccess.h"
#include "support/MessageCapture.h"

// The transmitter names this struct as its friend; the hub tests read the few fields the
// hub sets.
struct orvxTransmitterProbe {
    // The probe borrows the transmitter by reference and takes no lock, so the hub must outlive
    // it. The tests use it only on hubs they have not started.
    orvxTransmitter& t;
    bool lowLatencyMon() const { return t.m_lowLatencyMon; }
    double bandwidthAM() const { return t.m_bandwidthAM; }
    double deviationNFM() const { return t.m_deviationNFM; }
    std::array<double, 2> edgesUSB() const { return t.m_edgesUSB; }
    std::array<double, 2> edgesLSB() const { return t.m_edgesLSB; }
    std::array<double, 2> edgesDIGL() const { return t.m_edgesDIGL; }
    std::array<double, 2> edgesDIGU() const { return t.m_edgesDIGU; }
};

using namespace hubtest;
using RA = ReceiverTestAccess;

namespace {
// A spectrum pass run here under the spectrum's lock; the line it leaves behind.
std::vector<float> passLine(const DspTestAccess::Safe<PanSpectrumZavrin2>& s, const std::vector<Cplx>& block)
{
    // The guard from get_for_write() is a temporary that lives to the end of the full expression,
    // so the lock covers the whole pass and is released on return. The line is returned by value
    // and can be compared afterwards without the lock.
    return pass(*s.get_for_write(), block).averaged;
}

// The same pass on a spectrum of the documented settings, built here.
std::vector<float> referenceLine(tp::HostThreadPool& pool, int size, Window::WINDOW kind, int depth,
    const std::vector<Cplx>& block)
{
    // The reference is built from the plain setters, without the hub, so a difference between the
    // two lines points at the hub's settings. Sending is switched on because the spectra it is
    // compared with have it on too.
    PanSpectrumZavrin2 s(0, pool);
    s.init(size, kind);
    s.setAverSpectrNum(depth);
    s.setAverSpectrType(0);
    s.setSendSpectrum(true);
    return pass(s, block).averaged;
}

// The real and imaginary parts differ, so a filter that swapped them or treated them alike would
// give another response. n must be at least 1, as the first sample is written unconditionally.
std::vector<Cplx> impulse(int n)
{
    std::vector<Cplx> x(std::size_t(n), Cplx { 0.0, 0.0 });
    x[0] = { 1.0, 0.5 };
    return x;
}

// A receive spectrum sends once its sending is on: count the lines it announces.
int announcedLines(const DspTestAccess::Safe<PanSpectrumZavrin2>& s, int size)
{
    // The spy has to be connected before the pass. QSignalSpy receives directly and the pass runs
    // in this thread, so each announcement is already counted when passLine returns. The spy needs
    // only the object's address, hence unsafe_get().
    QSignalSpy spy(s.unsafe_get(), &PanSpectrumZavrin2::spectrum);
    // The size passed in should equal the spectrum's FFT size, so that one block gives one line:
    // 4096 as built, 2048 once a test has changed it.
    const auto block = zvtest::randomBlock(size, 7);
    passLine(s, block);
    return spy.count();
}

// The ring's fill once it has stood still for a while (a receiver pass takes milliseconds).
unsigned stableFill(Tamrel::QRingBuffer64fc& ring)
{
    unsigned last = ring.readAvailable();
    // Counts readings in a row that equal the one before and starts again from zero at each
    // change. Fills of 0, 64, 64, 64, 64 end the loop at the fourth round, after 300 ms without
    // movement. A ring that never settles ends it after 50 rounds, about five seconds, and the
    // last reading is returned without a failure.
    for (int still = 0, rounds = 0; still < 3 && rounds < 50; ++rounds) {
        QTest::qWait(100);
        const unsigned now = ring.readAvailable();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return last;
}
} // namespace

// QtTest runs each private slot as a test, feeding it the rows of a matching _data slot where
// there is one. Each test builds its own hub, so hub state does not carry over; the microphone is
// a process-wide instance, and the test that changes it has to put it back.
class TestHubLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void constructionStartsNothing()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QVERIFY(!hub.isStarted());
        for (const auto& r : A::receivers(hub))
            QVERIFY2(!r.get_for_read()->isStarted(), "no receiver thread runs after construction");
        QVERIFY(!A::soundCardResampler(hub).isOpen());
        QVERIFY(!A::pcStreamResampler(hub).isOpen());
        for (int i = 0; i < 2; ++i) {
            // A full block is pushed through each spectrum by hand, so a count of zero means that
            // sending is off and not merely that no input has arrived.
            QCOMPARE(announcedLines(A::rxSpectra(hub)[std::size_t(i)], 4096), 0);
            QCOMPARE(announcedLines(A::txSpectra(hub)[std::size_t(i)], 4096), 0);
        }
        QCOMPARE(announcedLines(A::bandScope(hub), 4096), 0);
        // Both counts are needed: the first shows that the hub registered once, the second that
        // the registration is still in place after construction.
        QCOMPARE(rig.bridge.fakePcAudioStream().calls().count("addListener"), 1);
        QCOMPARE(rig.bridge.fakePcAudioStream().listenerCount(), std::size_t(1));
        QVERIFY(A::notifier(hub));
        QCOMPARE(A::sampleRate(hub), 39062.5);
        for (double d : A::dds(hub))
            QCOMPARE(d, 1900000.0);
    }

    void spectraAsBuilt()
    {
        // The reference spectra run on the same pool as the hub's own, so both sides of the
        // bit-for-bit comparison compute under the same conditions.
        tp::ThreadPoolOptions pool = fakehost::FakeBridge::smallPool();
        Rig rig(pool, [](Options&) {});
        DspZavrin2DX& hub = *rig.hub;
        tp::HostThreadPool& p = rig.bridge.threadPool();
        const auto block = zvtest::randomBlock(4096, 3);
        struct Case {
            const char* name;
            DspTestAccess::Safe<PanSpectrumZavrin2> spectrum;
            int size;
            Window::WINDOW kind;
            int depth;
            int interval;
        };
        const Case cases[] = {
            { "receive 0", A::rxSpectra(hub)[0], 4096, Window::WINDOW::BlackmanNuttall, 12, 16 },
            { "receive 1", A::rxSpectra(hub)[1], 4096, Window::WINDOW::BlackmanNuttall, 12, 16 },
            { "transmit 0", A::txSpectra(hub)[0], 4096, Window::WINDOW::BlackmanNuttall, 12, 16 },
            { "transmit 1", A::txSpectra(hub)[1], 4096, Window::WINDOW::BlackmanNuttall, 12, 16 },
            { "band scope", A::bandScope(hub), 4096, Window::WINDOW::Blackman, 25, 16 },
            { "analysis", A::analysis(hub), 4096, Window::WINDOW::BlackmanNuttall, 5, 30 },
        };
        // The settings are read in a loop of their own. Each guard ends with its iteration, so
        // passLine can lock the same spectrum again in the second loop.
        for (const Case& c : cases) {
            auto locked = c.spectrum.get_for_write();
            QVERIFY2(locked->getFftSize() == c.size, c.name);
            QVERIFY2(int(locked->averager().averagingSize()) == c.depth, c.name);
            QVERIFY2(int(locked->averager().type()) == 0, c.name);
            QVERIFY2(locked->updateInterval() == c.interval, c.name);
            // The receive, transmit and band scope spectra are silent as built, so sending is
            // turned on here to put them in the same state as the reference.
            locked->setSendSpectrum(true);
        }
        // Window and depth as documented: the same block gives the same line bit for bit.
        for (const Case& c : cases) {
            const auto got = passLine(c.spectrum, block);
            // The window kind is not among the settings read above, so this comparison is what
            // checks it. Each spectrum gets the block once, as the fresh reference does, because
            // earlier input could remain in the average.
            const auto want = referenceLine(p, c.size, c.kind, c.depth, block);
            QVERIFY2(got == want, c.name);
        }
        // The analysis spectrum sends from the start and hands its line to the analyser.
        QVERIFY(rig.bridge.fakeSignalAnalyzer().calls().count("setTxSpectrum") >= 1);
    }

    void analysisTakesTheAnalysersSize()
    {
        // The order of declaration matters: locals are destroyed in reverse, so the hub goes
        // first, while the menu, the options, the bridge and its pool still exist.
        fakehost::FakeBridge bridge;
        // Set before the hub exists, so the constructor has to ask the analyser for its size. The
        // later change to 1024 covers the other way, in which the hub is told of a new size.
        bridge.fakeSignalAnalyzer().setFftSize(2048);
        Options options(nullptr);
        const std::unique_ptr<QMenu> menu(options.menu()); // the root deletes it, not the panel
        DspZavrin2DX hub(2, bridge.threadPool(), bridge.signalAnalyzer(), bridge, &options, capabilities());
        QCOMPARE(A::analysis(hub).get_for_read()->getFftSize(), 2048);
        QCOMPARE(A::rxSpectra(hub)[0].get_for_read()->getFftSize(), 4096);
        // The analyser's later size re-initialises the analysis spectrum only.
        bridge.fakeSignalAnalyzer().setFftSize(1024);
        // Read straight after the change with no wait, so the new size has to be in force when
        // setFftSize returns.
        QCOMPARE(A::analysis(hub).get_for_read()->getFftSize(), 1024);
        QCOMPARE(A::bandScope(hub).get_for_read()->getFftSize(), 4096);
    }

    void receiversAsBuilt()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QCOMPARE(A::receivers(hub).size(), std::size_t(2));
        for (std::size_t i = 0; i < 2; ++i) {
            auto r = A::receivers(hub)[i].get_for_write();
            QCOMPARE(r->receiver(), unsigned(i));
            QCOMPARE(r->sampleRate(), 39062.5);
            QCOMPARE(r->bandFilterTaps(), 1537u);
            QCOMPARE(int(r->Mode()), int(DeviceFunctionsAbstract::LSB));
            // The lower sideband lies at negative frequencies, so low is the edge farther from
            // zero. The band is 3000 - 60 = 2940 Hz wide, the width that the CW peak filter's
            // quality is later worked out from.
            QCOMPARE(r->bandFilterLow(), -3000.0);
            QCOMPARE(r->bandFilterHigh(), -60.0);
            for (int c = 0; c < 2; ++c) {
                auto& ch = RA::channel(*r, c);
                QCOMPARE(ch.agc.attack, 1.0);
                QCOMPARE(ch.agc.decay, 500.0);
                QCOMPARE(ch.agc.hang, 500u);
                QVERIFY(ch.agc.enable);
                QCOMPARE(ch.nr->taps(), 45);
                QCOMPARE(ch.nr->delay(), 64);
                QCOMPARE(ch.anf->taps(), 60);
                QCOMPARE(ch.anf->delay(), 64);
                QVERIFY(!ch.nr->enable());
                QVERIFY(!ch.anf->enable());
            }
            const DspZavrin2DX::AGC_MODE& agc = A::agcModes(hub)[i];
            QCOMPARE(agc.mode0, 1);
            QCOMPARE(agc.mode1, 1);
            QCOMPARE(agc.attack0, 1.0);
            QCOMPARE(agc.decay0, 500.0);
            QCOMPARE(agc.hang0, 500);
            QVERIFY(agc.enable0 && agc.enable1);
        }
        // The default boxes equal the hub's starting sets: nothing was changed by them.
        for (std::size_t i = 0; i < 2; ++i) {
            const DspZavrin2DX::Lms nr = A::nrParams(hub)[i];
            const DspZavrin2DX::Lms anf = A::anfParams(hub)[i];
            QCOMPARE(nr.taps, 45);
            QCOMPARE(nr.delay, 64);
            QCOMPARE(nr.rate, 0.00001);
            QCOMPARE(nr.leak, 0.0001);
            QCOMPARE(anf.taps, 60);
            QCOMPARE(anf.delay, 64);
            QCOMPARE(anf.rate, 0.0007);
            QCOMPARE(anf.leak, 0.00001);
        }
    }

    void blankersStartOff()
    {
        Rig rig;
        // The thresholds are compared through a second blanker given the same init values. The
        // test thus does not depend on how init turns 2.65 and 2.48 into power thresholds.
        NoiseBlanker reference;
        reference.init(false, false, 2.65, 2.48);
        auto spikes = zvtest::randomBlock(400, 11);
        // Puts eleven large spikes into the 400 samples, at 0, 37 and so on up to 370, so that an
        // active stage would have something to act on.
        for (std::size_t k = 0; k < spikes.size(); k += 37)
            spikes[k] = { 50.0, -50.0 };
        for (const auto& b : A::blankers(*rig.hub)) {
            auto locked = b.get_for_write();
            QCOMPARE(locked->powerThresholdNb1(), reference.powerThresholdNb1());
            QCOMPARE(locked->powerThresholdNb2(), reference.powerThresholdNb2());
            // process() works in place, so each blanker gets a fresh copy and the untouched block
            // remains for the comparison.
            auto block = spikes;
            locked->process(block.data(), int(block.size()));
            QVERIFY2(zvtest::bitIdentical(block, spikes), "both stages are off after construction");
        }
    }

    void resamplersAndOscillators()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        for (orvxResamplerThread* r : { &A::soundCardResampler(hub), &A::pcStreamResampler(hub) }) {
            QVERIFY(!r->isOpen());
            QCOMPARE(r->thresholdLevel(), 200);
        }
        // 39062.5 -> 48000 Hz: the output count follows the rate ratio.
        orvxResamplerThread& sc = A::soundCardResampler(hub);
        sc.open();
        int converted = 0;
        // Empties the converter's output ring and adds what was taken to converted. The vector
        // holds at least one element even when the ring is empty, and the count grows only when
        // the read succeeds.
        const auto drain = [&] {
            auto out = sc.buffer();
            const int n = int(out->readAvailable());
            std::vector<Cplx> taken(std::size_t(std::max(n, 1)));
            if (n > 0 && out->read(taken.data(), n))
                converted += n;
        };
        // Fed a little at a time: the converter runs far faster than real time and its
        // 4096-sample output ring drops whole chunks when nobody reads.
        const int written = 200 * 50;
        // The same 200 samples are written fifty times. They hold 1000 / 39062.5 * 200 = 5.12
        // turns, so the phase jumps at each block edge; that does no harm here, as only the number
        // of output samples is checked.
        auto block = zvtest::complexTone(1000.0 / kRate, 200, 0.5);
        for (int k = 0; k < written; k += 200) {
            QVERIFY(sc.write(block.data(), 200));
            // Lets the converter lag by at most 512 input samples before more is written. After
            // the first block the bound is negative and holds at once; after the third it is (600
            // - 512) * 1.2288, so 108 samples must have come out.
            QVERIFY(waitUntil([&] { drain(); return converted >= int((k + 200 - 512) * 48000.0 / kRate); }, 10000));
        }
        // All but a rest below the converter's 200-sample threshold.
        waitUntil([&] { drain(); return converted >= int((written - 200) * 48000.0 / kRate) - 100; }, 10000);
        sc.close();
        const double ratio = double(converted) / double(written);
        // The exact ratio is 48000 / 39062.5 = 1.2288. The lower limit leaves room for samples
        // still held in the converter: the 11942 waited for give 1.194. The upper limit sits just
        // above the exact value, so more output than the rates allow fails.
        QVERIFY2(ratio > 1.19 && ratio < 1.2289, qPrintable(QString::number(ratio)));

        // The values are fractions of a turn per sample. The 700 Hz pitch at 39062.5 Hz is 0.01792
        // for the upper sideband; the lower sideband needs -0.01792, which wraps to 1 - 0.01792 =
        // 0.98208.
        QCOMPARE(A::oscillator(hub, A::Tune), 0.98208);
        QCOMPARE(A::oscillator(hub, A::CwLsb), 0.98208);
        QCOMPARE(A::oscillator(hub, A::CwUsb), 0.01792);
        for (auto which : { A::Tune, A::CwLsb, A::CwUsb })
            QCOMPARE(A::oscillatorToneSize(hub, which), std::size_t(16384));

        orvxTransmitterProbe tx { *A::transmitter(hub).unsafe_get() };
        QCOMPARE(tx.deviationNFM(), 6250.0);
        QCOMPARE(tx.bandwidthAM(), 2700.0);
        // The parentheses around the array are needed: the preprocessor does not treat braces as
        // grouping, so the comma inside them would split the macro's argument.
        QCOMPARE(tx.edgesUSB(), (std::array<double, 2> { 60.0, 2700.0 }));
        QCOMPARE(tx.edgesLSB(), (std::array<double, 2> { -2700.0, -60.0 }));
        QCOMPARE(tx.edgesDIGU(), (std::array<double, 2> { 60.0, 2700.0 }));
        QCOMPARE(tx.edgesDIGL(), (std::array<double, 2> { -2700.0, -60.0 }));
    }

    void formValuesReachTheBlocks()
    {
        // Boxes set before the hub exists, as a settings read at start-up leaves them.
        Rig rig(fakehost::FakeBridge::smallPool(), [](Options& o) {
            // Each box gets a value that differs from its default, and some neighbours are left
            // alone. The checks on the untouched ones, such as a noise reduction delay of 64, show
            // that a value did not land in the wrong setting.
            o.ui.sbDspRxNrTaps->setValue(98);
            o.ui.sbDspRxAnfDelay->setValue(33);
            o.ui.sbDspApfSupression->setValue(40);
            o.ui.sbDspApfQuality->setValue(7);
            o.ui.sbDspSsbApfSupression->setValue(25);
            o.ui.sbDspSsbApfQuality->setValue(2.5);
            o.ui.sbDspSsbApfFreq->setValue(900);
            o.ui.sbDspDseQuality->setValue(60);
            o.ui.chbDspDseSwap->setChecked(true);
            o.ui.chbDspWfmUsa->setChecked(true);
            o.ui.chbLowLatencyMon->setChecked(false);
            o.ui.sbDspRxAgcAttackLong->setValue(2.0);
            o.ui.sbDspRxAgcDecayLong->setValue(800);
            o.ui.sbDspRxAgcHangTimeLong->setValue(300);
        });
        DspZavrin2DX& hub = *rig.hub;
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(A::nrParams(hub)[i].taps, 98);
            QCOMPARE(A::nrParams(hub)[i].delay, 64);
            QCOMPARE(A::anfParams(hub)[i].delay, 33);
            auto r = A::receivers(hub)[i].get_for_write();
            for (int c = 0; c < 2; ++c) {
                auto& ch = RA::channel(*r, c);
                QCOMPARE(ch.nr->taps(), 98);
                QCOMPARE(ch.anf->delay(), 33);
                QCOMPARE(ch.anf->taps(), 60);
                // This 60 comes from the quality box set above, the default being 140. The equal
                // number for the automatic notch is that block's own untouched default.
                QCOMPARE(ch.surround->taps(), 60);
                QVERIFY(ch.surround->swap());
                QCOMPARE(ch.agc.attack, 2.0);
                QCOMPARE(ch.agc.decay, 800.0);
                QCOMPARE(ch.agc.hang, 300u);
                // The SSB peak filter designed from the three boxes, the CW one from its two
                // and the receiver's pitch and band: the same impulse response bit for bit.
                BiQuadFilter ssb;
                // Frequency goes in as a fraction of the sample rate, followed by quality and
                // gain: 900 Hz, 2.5 and 25, as set in the boxes.
                ssb.init(BiQuadFilter::Type::Peak, 900.0 / kRate, 2.5, 25.0);
                auto want = impulse(64);
                auto got = want;
                ssb.process(want.data(), 64, false);
                // The hub is not started and no frame has been processed, so the channel's filter
                // should hold no history, like the new one beside it. Earlier samples would change
                // the output even with equal coefficients.
                ch.ssbApf->process(got.data(), 64, false);
                QVERIFY2(zvtest::bitIdentical(got, want), "SSB peak filter");
                BiQuadFilter cw;
                // Pitch and quality are read back from the receiver, so this comparison shows only
                // that the filter was designed from the receiver's own values. The check on the
                // quality further down ties them to actual numbers.
                cw.init(BiQuadFilter::Type::Peak, r->cwPitch() / kRate, r->cwApfQuality(), 40.0);
                // Both blocks were overwritten in place by the SSB filters, so a new impulse is
                // needed for each side.
                want = impulse(64);
                got = want;
                cw.process(want.data(), 64, false);
                ch.cwApf->process(got.data(), 64, false);
                QVERIFY2(zvtest::bitIdentical(got, want), "CW peak filter");
            }
            // Quality 7 over the 2940 Hz band at the 700 Hz pitch.
            QVERIFY(std::fabs(r->cwApfQuality() - 700.0 / 2940.0 * 7.0) < 1e-12);
            // The decoder keeps its de-emphasis time constant in samples of the audio rate.
            QCOMPARE(RA::fm(*r)->deemphasisTimeConstant(), 75e-6 * kRate);
        }
        orvxTransmitterProbe tx { *A::transmitter(hub).unsafe_get() };
        QVERIFY(!tx.lowLatencyMon());
    }

    // The counterpart of the test with changed boxes: it pins the defaults from which that test
    // departs, so a box that had no effect would show in one of the two.
    void defaultFormKeepsTheBlocksDefaults()
    {
        Rig rig;
        auto r = A::receivers(*rig.hub)[0].get_for_write();
        QCOMPARE(RA::channel(*r, 0).surround->taps(), 140);
        QVERIFY(!RA::channel(*r, 0).surround->swap());
        QCOMPARE(RA::fm(*r)->deemphasisTimeConstant(), 50e-6 * kRate);
        orvxTransmitterProbe tx { *A::transmitter(*rig.hub).unsafe_get() };
        QVERIFY(tx.lowLatencyMon());
    }

    void startInItsOrder()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        auto& analyzer = rig.bridge.fakeSignalAnalyzer();

        // A microphone with VOX running holds its detected audio until a reset.
        MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
        mic->setMicrophone(2);
        mic->setStart(true);
        mic->setVox(true);
        std::vector<Cplx> micBlock(480, Cplx { 0.1, 0.1 });
        for (int k = 0; k < 4; ++k)
            QVERIFY(waitUntil([&] { return mic->write(micBlock); }, 2000));
        unsigned stable = 0;
        // Waits for two successive readings that are equal and above zero. Audio still on its way
        // could otherwise arrive after the start's reset, and an empty buffer beforehand would
        // make the later check for zero meaningless.
        QVERIFY(waitUntil([&] {
            const unsigned now = mic->readAvalible();
            const bool settled = now > 0 && now == stable;
            stable = now;
            QThread::msleep(20);
            return settled;
        }));

        // State a start must clear or apply again.
        const auto junk = constant(1000, 0.25, -0.25);
        // The rings are filled to different levels and all must read zero after the start, so
        // clearing only some of them is noticed.
        A::audioRing(hub, 0).write(junk.data(), 1000);
        A::audioRing(hub, 1).write(junk.data(), 300);
        A::iqRing(hub, 0).write(junk.data(), 1000);
        A::mixedRing(hub).write(junk.data(), 1000);
        A::setTxOnlyMic(hub, 0, true);
        A::setTxOnlyMic(hub, 1, true);
        // Size, averaging depth and averaging type are all moved away from their built values of
        // 4096, 12 and 0, so the checks after the start cannot pass on leftovers from
        // construction.
        hub.setSpectrumSize(2048);
        hub.setSpectrumAveraging(7);
        hub.setSpectrumAveragingType(2);
        // Automatic-notch boxes changed while stopped; the receiver is then given other
        // values behind the hub's back: the start hands it the hub's set again.
        rig.options.ui.sbDspRxAnfTaps->setValue(77);
        rig.options.ui.sbDspRxAnfDelay->setValue(21);
        // The slot is called by name. invokeMethod returns false when no slot matches the name and
        // argument type, so the check also catches a renamed slot or a changed signature.
        QVERIFY(QMetaObject::invokeMethod(&hub, "changedAnf", Q_ARG(REAL, 0.0)));
        QCOMPARE(A::anfParams(hub)[1].taps, 77);
        // 5 and 6 differ both from the hub's 77 and 21 and from the defaults of 60 and 64, so the
        // later comparison shows which set the receiver ended up with.
        A::receivers(hub)[1].get_for_write()->setAnfTaps(5);
        A::receivers(hub)[1].get_for_write()->setAnfDelay(6);
        A::setAnfEnable(hub, 1, true);

        hub.Start(true);
        QVERIFY(hub.isStarted());
        QCOMPARE(analyzer.calls().count("setTxSampleRate"), 1);
        QCOMPARE(analyzer.calls().last("setTxSampleRate").args.value(0).toDouble(), 39062.5);
        // The start sets the count of silent blocks to 17. Processing frames brings it down, which
        // the test of the repeated start relies on.
        QCOMPARE(A::muteBlocks(hub), 17);
        QCOMPARE(A::audioRing(hub, 0).readAvailable(), 0u);
        QCOMPARE(A::audioRing(hub, 1).readAvailable(), 0u);
        QCOMPARE(A::iqRing(hub, 0).readAvailable(), 0u);
        QCOMPARE(A::mixedRing(hub).readAvailable(), 0u);
        QVERIFY(!A::txOnlyMic(hub, 0) && !A::txOnlyMic(hub, 1));
        QCOMPARE(mic->readAvalible(), 0u);
        for (std::size_t i = 0; i < 2; ++i)
            QVERIFY(A::receivers(hub)[i].get_for_read()->isStarted());
        {
            auto r = A::receivers(hub)[1].get_for_write();
            // The receiver's thread is running now, so the channel is read under the receiver's
            // own mutex as well as the outer lock. The enclosing braces release both before the
            // spectra are examined.
            std::lock_guard<std::mutex> hold(RA::mutex(*r));
            QCOMPARE(RA::channel(*r, 0).anf->taps(), 77);
            QCOMPARE(RA::channel(*r, 0).anf->delay(), 21);
            QVERIFY(RA::channel(*r, 0).anf->enable());
        }
        for (std::size_t i = 0; i < 2; ++i) {
            for (const auto* group : { &A::rxSpectra(hub), &A::txSpectra(hub) }) {
                // The guard must end with this inner loop, because announcedLines locks the same
                // spectra again just below.
                auto s = (*group)[i].get_for_write();
                QCOMPARE(s->getFftSize(), 2048);
                QCOMPARE(int(s->averager().averagingSize()), 7);
                QCOMPARE(int(s->averager().type()), 2);
            }
            // After a start without transmission the receive spectra announce their line and the
            // transmit spectra stay silent. The block has 2048 samples to match the size set
            // before the start.
            QCOMPARE(announcedLines(A::rxSpectra(hub)[i], 2048), 1);
            QCOMPARE(announcedLines(A::txSpectra(hub)[i], 2048), 0);
        }
        QCOMPARE(announcedLines(A::bandScope(hub), 4096), 0);
        hub.Start(false);
        // Undoes the settings made at the top of the test, since the microphone instance lives on
        // into the tests that follow.
        mic->setVox(false);
        mic->setStart(false);
        mic->setMicrophone(0);
    }

    void startEdgeCases()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        auto& analyzer = rig.bridge.fakeSignalAnalyzer();
        // Stopping a hub that was never started must change nothing, and in particular must not
        // reach the analyser.
        hub.Start(false);
        QVERIFY(!hub.isStarted());
        QCOMPARE(analyzer.calls().count("setTxSampleRate"), 0);

        // Enabled while the hub is stopped; the request has to survive until the start, after
        // which the band scope announces its line.
        hub.setBandscopeEnable(true);
        hub.Start(true);
        QCOMPARE(announcedLines(A::bandScope(hub), 4096), 1);

        // A second start re-arms nothing: the silent count stays where the road left it.
        Frame f;
        // Gives both receivers a frame's worth of audio, 200 samples, so that processRx has
        // something to take and the silent count moves on from 17. The temporary block lives until
        // the end of the statement, long enough for the write.
        A::audioRing(hub, 0).write(constant(200, 0.1, 0.1).data(), 200);
        A::audioRing(hub, 1).write(constant(200, 0.1, 0.1).data(), 200);
        hub.processRx(f.blocks, f.audio, 2, 2);
        const int left = A::muteBlocks(hub);
        QVERIFY(left < 17);
        // Serves as a marker. A real start clears this flag, so finding it still set afterwards
        // shows that the second call did not run the start sequence again.
        A::setTxOnlyMic(hub, 0, true);
        hub.Start(true);
        QCOMPARE(A::muteBlocks(hub), left);
        QVERIFY(A::txOnlyMic(hub, 0));
        QCOMPARE(analyzer.calls().count("setTxSampleRate"), 1);

        // Stopping switches the band scope off and joins the receivers, nothing else. A
        // running receiver may still be turning the frame's 200 samples into audio: wait
        // until its output ring stands still, so the fill before the stop is known.
        const unsigned before = stableFill(A::audioRing(hub, 0));
        // Written after the ring has settled, so that a stop which emptied it would be noticed.
        // With a fill of 0 before, exactly 300 samples must remain.
        A::audioRing(hub, 0).write(constant(300, 0.1, 0.1).data(), 300);
        hub.Start(false);
        QVERIFY(!hub.isStarted());
        for (const auto& r : A::receivers(hub))
            QVERIFY(!r.get_for_read()->isStarted());
        QCOMPARE(announcedLines(A::bandScope(hub), 4096), 0);
        QCOMPARE(A::audioRing(hub, 0).readAvailable(), before + 300u);
        QCOMPARE(analyzer.calls().count("setTxSampleRate"), 1);
        QVERIFY(A::txOnlyMic(hub, 0));
    }

    void destroyingAStartedHubStopsIt()
    {
        std::vector<DspTestAccess::Safe<orvxReceiverZavrin2>> kept;
        {
            Rig rig;
            rig.hub->Start(true);
            // The copied handles share the receivers with the hub and keep them alive past the end
            // of the inner block. Without them there would be no receiver left to ask once the hub
            // is gone.
            kept = A::receivers(*rig.hub);
            for (const auto& r : kept)
                QVERIFY(r.get_for_read()->isStarted());
        }
        for (const auto& r : kept)
            QVERIFY2(!r.get_for_read()->isStarted(), "the hub's destructor stops its receivers");
    }

    void entryPoints()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QCOMPARE(hub.getIqRingBuffer(0), &A::iqRing(hub, 0));
        QCOMPARE(hub.getIqRingBuffer(1), &A::iqRing(hub, 1));
        // With two receivers, 2 is the first index out of range. The two entry points answer it
        // differently: the ring getter returns null, while receiver() throws, so callers must
        // handle each in its own way.
        QVERIFY(hub.getIqRingBuffer(2) == nullptr);
        QVERIFY_EXCEPTION_THROWN(hub.receiver(2), std::out_of_range);
        QCOMPARE(hub.receiver(1).unsafe_get(), A::receivers(hub)[1].unsafe_get());
        QVERIFY(hub.streamDsp() != nullptr);
    }

    void alcLevel_data()
    {
        QTest::addColumn<float>("alc");
        QTest::addColumn<float>("level");
        // The rows cover the middle and both limits: small and negative values give exactly 0, a
        // value far too large is held at 1, and 6.4 lands on one half.
        QTest::newRow("below the floor") << 0.2f << 0.0f;
        QTest::newRow("half") << 6.4f << 0.5f;
        QTest::newRow("full scale") << 100.0f << 1.0f;
        QTest::newRow("negative") << -3.0f << 0.0f;
    }

    void alcLevel()
    {
        QFETCH(float, alc);
        QFETCH(float, level);
        Rig rig;
        rig.hub->streamDsp()->setAlcValue(alc);
        QVERIFY(std::fabs(A::alcLevel(*rig.hub) - level) < 1e-6f);
    }

    // The audio server works at the receivers' audio rate whatever the stream's rate.
    void hostServices_data()
    {
        QTest::addColumn<int>("rateIndex");
        QTest::addColumn<double>("streamRate");
        // Each index doubles the stream rate. In this first row the stream and audio rates
        // coincide, so only the other three can show that the server is given the fixed audio rate
        // and not the stream's.
        QTest::newRow("39062.5 Hz") << 0 << 39062.5;
        QTest::newRow("78125 Hz") << 1 << 78125.0;
        QTest::newRow("156250 Hz") << 2 << 156250.0;
        QTest::newRow("312500 Hz") << 3 << 312500.0;
    }
    void hostServices()
    {
        QFETCH(int, rateIndex);
        QFETCH(double, streamRate);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // The rate is changed through the form's box before a server is attached, so the hub
        // already runs at the row's rate when it tells the server its own.
        rig.options.ui.cbSampleRate->setCurrentIndex(rateIndex);
        QCOMPARE(A::sampleRate(hub), streamRate);
        fakehost::FakeAudioServer server;
        hub.setAudioServer(&server);
        QCOMPARE(server.calls().count("setSampleRate"), 1);
        QCOMPARE(server.calls().last("setSampleRate").args.value(0).toDouble(), 39062.5);
        QCOMPARE(A::audioServer(hub), &server);
        // Detaching must not call the old server again, so its count stays at 1. It also matters
        // for lifetime: the server is declared after the rig and is destroyed before the hub.
        hub.setAudioServer(nullptr);
        QCOMPARE(server.calls().count("setSampleRate"), 1);
        QVERIFY(A::audioServer(hub) == nullptr);

        fakehost::FakeIqServer iq;
        hub.setIqServer(&iq);
        QCOMPARE(A::iqServer(hub), &iq);
        hub.setIqServer(nullptr);
        QVERIFY(A::iqServer(hub) == nullptr);

        fakehost::FakeSensors sensors;
        hub.setSensors(&sensors);
        QCOMPARE(A::sensors(hub), &sensors);

        std::vector<std::shared_ptr<voiceRecorder>> none;
        hub.setVoices(none);
        QCOMPARE(A::voiceCount(hub), std::size_t(0));
    }

    void audioServerReachesTheReceivers()
    {
        // The receivers feed the server from their own threads: one started receiver shows it.
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        fakehost::FakeAudioServer server;
        server.setActive(true);
        hub.setAudioServer(&server);
        // The hub is not started in this test. With inline receivers the calls made to the server
        // can be counted straight after processRx, without waiting for a thread.
        A::setInlineReceivers(hub, true);
        Frame f;
        // A tone at -1000 Hz falls inside the default lower sideband of -3000 to -60 Hz. Its 8000
        // samples are cut into 40 successive blocks of 200, so it runs on without a break from
        // frame to frame.
        const auto iq = zvtest::complexTone(-1000.0 / kRate, 200 * 40, 0.01);
        for (int b = 0; b < 40; ++b) {
            f.fill(0, iq, std::size_t(b) * 200);
            f.fill(1, iq, std::size_t(b) * 200);
            hub.processRx(f.blocks, f.audio, 2, 2);
        }
        QVERIFY(server.calls().count("writeRx") > 0);
        const int before = server.calls().count("writeRx");
        hub.setAudioServer(nullptr);
        // The last frame is simply fed again. Its content does not matter, since the count must
        // stay exactly where it was once the server is detached.
        for (int b = 0; b < 10; ++b)
            hub.processRx(f.blocks, f.audio, 2, 2);
        QCOMPARE(server.calls().count("writeRx"), before);
    }

    void relaysAddTheSender()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QSignalSpy dbm(&hub, &DspZavrin2DX::dBmMeter);
        QSignalSpy adc(&hub, &DspZavrin2DX::adcMeter);
        QSignalSpy stereo(&hub, &DspZavrin2DX::wfmStereo);
        orvxReceiverZavrin2* r1 = A::receivers(hub)[1].unsafe_get();
        orvxReceiverZavrin2* r0 = A::receivers(hub)[0].unsafe_get();
        // Receiver and channel numbers apart, so that one taken for the other shows.
        emit r1->dBmMeter(0, -73.5);
        emit r0->adcMeter(1, -10.0, -12.0);
        emit r1->wfmStereo(true);
        // The counts are read without running an event loop, so the relays have to deliver
        // directly and not through a queue.
        QCOMPARE(dbm.count(), 1);
        QCOMPARE(dbm.at(0).at(0).toUInt(), 1u);
        QCOMPARE(dbm.at(0).at(1).toUInt(), 0u);
        QCOMPARE(dbm.at(0).at(2).toDouble(), -73.5);
        QCOMPARE(adc.count(), 1);
        QCOMPARE(adc.at(0).at(0).toUInt(), 0u);
        QCOMPARE(adc.at(0).at(1).toUInt(), 1u);
        QCOMPARE(adc.at(0).at(2).toDouble(), -10.0);
        QCOMPARE(adc.at(0).at(3).toDouble(), -12.0);
        QCOMPARE(stereo.count(), 1);
        QCOMPARE(stereo.at(0).at(0).toUInt(), 1u);
        QCOMPARE(stereo.at(0).at(1).toBool(), true);
    }

    void zoneAndMicrophone()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QCOMPARE(hub.micID(), 0u);
        // setZone reports whether the zone changed. The hub starts in zone 0, so 0 is refused, 1
        // is accepted, a second 1 is refused, and going back to 0 is accepted again.
        QVERIFY(!hub.setZone(0));
        QVERIFY(hub.setZone(1));
        QCOMPARE(A::zone(hub), qint64(1));
        QVERIFY(!hub.setZone(1));
        QVERIFY(hub.setZone(0));
    }
};

int main(int argc, char** argv)
{
    // The options form and its menu are widgets, which need a QApplication and not just a core
    // application. It is created first so that it outlives the tests.
    QApplication app(argc, argv);
    TestHubLifecycle t;
    // qExec returns a non-zero value when tests fail, which becomes the exit status of the
    // process.
    return QTest::qExec(&t, argc, argv);
}
#include "test_hub_lifecycle.moc"
