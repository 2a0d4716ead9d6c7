// The receiver's starting values, its hand-over and thread, its settings and the offsets of
// its two channels.
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "support/AllocationCounter.h"
#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "Dsp/blocks/demod/orvxDemodCW.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/receiver/SqelchCTCSS.h"
#include "Dsp/receiver/SurrounfCW.h"
#include "Dsp/receiver/orvxSql.h"
#include "ReceiverAccess.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"
#include "support/TimeFactor.h"

using namespace rxtest;
using A = ReceiverTestAccess;
using zavrin2dx::Heterodyne;

namespace
{
// AGC off at 0 dB, so levels pass the chain unchanged by the gain control.
void makeLinear(R& r)
{
    // The fixed gain starts at 120 dB and applies once the control is off, so it must be brought
    // to 0 dB as well.
    r.setAgcGain(0, 0);
    r.setAgcParam(2.2, 700, 700, false);
}

void setModeNow(R& r, DeviceFunctionsAbstract::Mode m)
{
    r.setMode(m);
    r.clear(); // ends the fade at once, as Start does
}

// A receiver whose thread is held, once, where it has looked at its flag and its input and
// is about to sleep.
class HeldReceiver : public R
{
public:
    using R::R;
    // The thread calls aboutToSleep() until it ends: it must end before this part goes.
    ~HeldReceiver() override
    {
        // Releasing comes first: a thread still held in aboutToSleep() could not end, and
        // stopOrDie() would run into its time limit.
        let();
        stopOrDie();
    }
    // Arms one hold. Call it before Start() to catch the thread's first sleep.
    void holdBeforeSleep() { m_hold.store(true); }
    // Waits up to `ms` for the thread to reach the hold and tells whether it did.
    bool held(int ms) const
    {
        return waitUntil([this] { return m_held.load(); }, ms);
    }
    void let() { m_let.store(true); }
    // Stop() on another thread, with `before` run here while it goes on; a Stop that does not
    // return ends the test, which would otherwise wait for ever.
    void stopOrDie(const std::function<void()>& before = {})
    {
        // A future from std::async waits for its task when it is destroyed, so leaving this
        // function by a return could not get past a stuck Stop(). That is why the time limit below
        // ends the process.
        auto stopped = std::async(std::launch::async, [this] { Stop(); });
        if (before)
            before();
        if (stopped.wait_for(std::chrono::milliseconds(zvtest::scaledMs(2000))) != std::future_status::ready)
            qFatal("Stop() did not return: its wake-up was lost");
    }

protected:
    void aboutToSleep() override
    {
        // exchange() takes the request away while reading it, so one sleep is held and later calls
        // go straight on.
        if (!m_hold.exchange(false))
            return;
        m_held.store(true);
        while (!m_let.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

private:
    // The test thread sets m_hold and m_let, the receiver's thread clears m_hold and sets m_held,
    // hence atomics. m_held and m_let are not lowered again, so an object is good for one hold.
    std::atomic<bool> m_hold { false };
    std::atomic<bool> m_held { false };
    std::atomic<bool> m_let { false };
};

// Level at an audio frequency of the complex output (I/Q modes), over its last `n` samples.
double levelAt(const std::vector<Cplx>& audio, double hz, int n = 8000)
{
    // Measures the tail, where the filters have settled. The audio must have at least `n` samples,
    // or the pointer would start before the vector; 8000 samples are about 0.2 s of audio.
    return zvtest::toneLevelDb(audio.data() + audio.size() - n, n, hz / kAudioRate);
}
} // namespace

// The tests use the receiver in two ways. Those about hand-over call Start() and process(), and
// wait for the receiver's thread with time limits. Those about levels and tones leave it stopped
// and run passes on the test's own thread, which makes their results repeatable.
// ReceiverTestAccess reads the rings, the mutex and the parts of each channel, to which the public
// interface gives no way here.
class TestReceiverBasics : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        R r(0);
        QCOMPARE(int(r.Mode()), int(DeviceFunctionsAbstract::AM));
        QCOMPARE(r.decimation(), 1);
        QCOMPARE(r.sampleRate(), 39062.5);
        QCOMPARE(r.bandFilterLow(), -5000.0);
        QCOMPARE(r.bandFilterHigh(), 5000.0);
        QCOMPARE(r.bandFilterTaps(), 1500u);
        QCOMPARE(A::antiAliasLow(r), -0.48);
        QCOMPARE(A::antiAliasHigh(r), 0.48);
        // Pitch over band width times 5: 700 / 10000 * 5 = 0.35.
        QCOMPARE(r.cwApfQuality(), 0.35);
        QVERIFY(!r.isVacOpen());
        QVERIFY(!r.isStarted());
        // Many setters write both channels whatever channel they are given, so both have to start
        // out alike.
        for (int ch = 0; ch < 2; ++ch) {
            auto& c = A::channel(r, ch);
            QCOMPARE(c.band->taps(), 1500u);
            // The filters hold their edges as fractions of the sample rate: 5000 / 39062.5 =
            // 0.128.
            QCOMPARE(c.band->lowEdge(), -5000 / kAudioRate);
            QCOMPARE(c.band->highEdge(), 5000 / kAudioRate);
            QCOMPARE(c.antiAlias->lowEdge(), -0.48);
            QCOMPARE(c.antiAlias->highEdge(), 0.48);
            QCOMPARE(c.drm->frequency.load(), 0.133120);
            for (const Heterodyne* h : { c.down.get(), c.digl.get(), c.digu.get() }) {
                QCOMPARE(h->frequency.load(), 0.0);
                QCOMPARE(h->ritFrequency.load(), 0.0);
            }
            // RIT acts in the down converter alone; the other oscillators must ignore it.
            QVERIFY(c.down->ritEnable);
            QVERIFY(!c.digl->ritEnable && !c.digu->ritEnable && !c.drm->ritEnable);
            QVERIFY(c.agc.enable);
            QCOMPARE(c.agc.attack, 2.2);
            QCOMPARE(c.agc.decay, 700.0);
            QCOMPARE(c.agc.hang, 700u);
            QCOMPARE(c.agc.targetDb, -3.0);
            QCOMPARE(c.agc.minGainDb, -20.0);
            QCOMPARE(c.agc.maxGainDb, 120.0);
            QCOMPARE(c.agc.fixedGainDb, 120.0);
            // 625 samples are 16 ms at 39062.5 Hz.
            QCOMPARE(c.binaural->delayLength, std::uint64_t(625));
            QVERIFY(!c.binaural->enable);
        }
    }

    void metaObject()
    {
        const QMetaObject& mo = R::staticMetaObject;
        // The list is compared in order, and moc puts signals before slots, so adding, renaming or
        // moving a signal or slot fails here. methodOffset() skips the methods of the base
        // classes.
        const QStringList expected { "dBmMeter(uint,double)", "adcMeter(uint,double,double)",
            "wfmStereo(bool)", "vacOpen()", "vacClose()", "isVacOpen()", "setVacSampleRate(double)",
            "lineoutOpen()", "lineoutClose()" };
        QCOMPARE(mo.methodCount() - mo.methodOffset(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(QString::fromLatin1(mo.method(mo.methodOffset() + i).methodSignature()), expected[i]);
        QCOMPARE(mo.method(mo.methodOffset() + 5).returnType(), int(QMetaType::Bool));
        // Index 2 is the last signal and index 3 the first slot, which pins the border between the
        // two groups.
        QCOMPARE(mo.method(mo.methodOffset() + 2).methodType(), QMetaMethod::Signal);
        QCOMPARE(mo.method(mo.methodOffset() + 3).methodType(), QMetaMethod::Slot);
    }

    void processBeforeStart()
    {
        R r(0);
        std::vector<Cplx> in(kPacket, Cplx { 0.1, 0.0 });
        // 7.0 marks the output: a receiver that is not started returns false, keeps none of the
        // input and leaves the caller's buffer alone.
        std::vector<Cplx> out(kPacket, Cplx { 7.0, 7.0 });
        QVERIFY(!r.process(in.data(), out.data(), kPacket));
        QCOMPARE(A::inputStored(r), 0u);
        QCOMPARE(out[0].re, 7.0);
    }

    void restartPlaysNothingFromBefore()
    {
        R r(0);
        r.Start();
        QVERIFY(A::settle(r));
        std::vector<Cplx> in(kPacket, Cplx { 0.1, 0.0 });
        std::vector<Cplx> out(kPacket);
        for (int i = 0; i < 5; ++i)
            r.process(in.data(), out.data(), kPacket);
        // process() also takes audio out, so wait until some is left in the output ring; that is
        // the audio a restart could wrongly play.
        QVERIFY(waitUntil([&] { return A::outputStored(r) > 0; }));
        {
            // Leave input behind as well.
            std::lock_guard<std::mutex> hold(A::mutex(r));
            // With the mutex held the thread cannot take these two packets, so they stay in the
            // input ring.
            r.process(in.data(), out.data(), kPacket);
            r.process(in.data(), out.data(), kPacket);
        }
        r.Stop();
        // Stop() leaves the rings as they are and Start() empties them. Without this check the
        // zeros below could come from rings that were empty anyway.
        QVERIFY(A::inputStored(r) + A::outputStored(r) > 0);
        r.Start();
        QCOMPARE(A::inputStored(r), 0u);
        QCOMPARE(A::outputStored(r), 0u);
        r.Stop();
    }

    void wakeAfterDecimationPackets_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("packets");
        QTest::newRow("39062.5 Hz, every packet") << 39062.5 << 1;
        // At 312500 Hz the decimation is 8, so a pass needs 8 x 200 = 1600 input samples for its
        // 200 audio samples.
        QTest::newRow("312500 Hz, the eighth") << 312500.0 << 8;
    }
    void wakeAfterDecimationPackets()
    {
        QFETCH(double, rate);
        QFETCH(int, packets);
        R r(0);
        r.setSampleRate(rate);
        r.Start();
        QVERIFY(A::settle(r));
        std::vector<Cplx> in(kPacket, Cplx { 0.1, 0.0 });
        std::vector<Cplx> out(kPacket);
        // Stops one packet short of a pass; for a decimation of 1 the loop does not run at all.
        for (int i = 0; i < packets - 1; ++i)
            r.process(in.data(), out.data(), kPacket);
        // Gives a thread that was woken too early the time to take the samples, which the next
        // check would then notice: at 312500 Hz 7 x 200 = 1400 must still be there.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QCOMPARE(A::inputStored(r), unsigned((packets - 1) * kPacket));
        // A pass quick enough to end before process() returns hands its audio out at once.
        const bool handedOut = r.process(in.data(), out.data(), kPacket);
        // Either the 200 new samples wait in the output ring, or the call above has already taken
        // them and the ring is empty again.
        const unsigned waiting = handedOut ? 0u : unsigned(kPacket);
        QVERIFY2(waitUntil([&] { return A::inputStored(r) == 0 && A::outputStored(r) == waiting; }),
            "the packet that completes d x 200 samples starts one pass of 200 audio samples");
        r.Stop();
    }

    void handOverResults()
    {
        R r(0);
        r.Start();
        std::vector<Cplx> in(kPacket, Cplx { 0.1, 0.0 });
        std::vector<Cplx> out(kPacket, Cplx { 7.0, 7.0 });
        // An empty packet counts as handed over, even though there is no audio yet.
        QVERIFY(r.process(in.data(), out.data(), 0));
        // Keeps the thread from making a pass, so the output ring stays empty for certain. It also
        // means that process() must return without waiting for this mutex, which its own caller
        // holds.
        std::lock_guard<std::mutex> hold(A::mutex(r));
        QVERIFY2(!r.process(in.data(), out.data(), kPacket), "the output ring is still empty");
        // The first and the last sample are still the marker: a failed call writes no part of the
        // output.
        QCOMPARE(out[0].re, 7.0);
        QCOMPARE(out[kPacket - 1].im, 7.0);
        QVERIFY(!r.process(in.data(), out.data(), -1));
        QVERIFY(!r.process(nullptr, out.data(), kPacket));
        QVERIFY2(!r.processInline(in.data(), out.data(), kPacket),
            "the synchronous pass is for a stopped receiver");
    }

    void heldThreadFillsInputRing()
    {
        R r(0);
        r.Start();
        std::vector<Cplx> in(kPacket, Cplx { 0.1, 0.0 });
        std::vector<Cplx> out(kPacket);
        {
            std::lock_guard<std::mutex> hold(A::mutex(r));
            // The return values do not matter here: no pass can run, so each call yields false
            // while its packet is still stored.
            for (int i = 0; i < 81; ++i)
                r.process(in.data(), out.data(), kPacket);
            QCOMPARE(A::inputStored(r), 81u * kPacket);
            // 81 packets, 16200 samples, fit. The next two are dropped whole: the count neither
            // grows by a part of a packet nor falls by overwriting older input.
            r.process(in.data(), out.data(), kPacket);
            r.process(in.data(), out.data(), kPacket);
            QCOMPARE(A::inputStored(r), 81u * kPacket);
        }
        // The wake-ups of those packets came while the thread could not take them; it works
        // the whole backlog off all the same, with no further packet to wake it.
        QVERIFY2(waitUntil([&] { return A::outputStored(r) == 81u * kPacket; }), "the backlog is worked off");
        QCOMPARE(A::inputStored(r), 0u);
        r.Stop();
    }

    // The thread has found nothing to do and is about to sleep: a packet that makes a pass
    // due, or a Stop, must reach it all the same, with nothing after it to wake it again.
    void wakeUpBeforeTheThreadSleeps_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("a packet that makes a pass due") << false;
        QTest::newRow("Stop") << true;
    }
    void wakeUpBeforeTheThreadSleeps()
    {
        QFETCH(bool, stop);
        HeldReceiver r(0);
        // Must come before Start(), or the thread could be asleep already when the hold is armed.
        r.holdBeforeSleep();
        r.Start();
        QVERIFY2(r.held(5000), "the thread came to its sleep");
        if (!stop) {
            std::vector<Cplx> in(kPacket, Cplx { 0.1, 0.0 });
            std::vector<Cplx> out(kPacket);
            // This packet arrives between the thread's look at its input and its sleep. If the
            // wake-up were only a signal that nobody waits for yet, it would be lost and the wait
            // below would run out.
            r.process(in.data(), out.data(), kPacket);
            r.let();
            QVERIFY2(
                waitUntil([&] { return A::outputStored(r) == unsigned(kPacket); }, zvtest::scaledMs(1000)),
                "the packet's pass ran without another hand-over");
            // The destructor stops the receiver.
            return;
        }
        // The lambda runs while Stop() is under way on another thread; the held thread must be let
        // go from here, as Stop() cannot return before it ends.
        r.stopOrDie([&] {
            // Stop lowers the flag at once, or once the thread has let its lock go.
            waitUntil([&] { return !r.isStarted(); }, 1000);
            r.let();
        });
        QVERIFY(!r.isRunning());
    }

    void startStopTwice()
    {
        R r(0);
        // Stop() on a receiver that was never started must do nothing.
        r.Stop();
        QVERIFY(!r.isStarted());
        // At this rate a pass takes eight packets, so the three below cannot start one and their
        // count stays put.
        r.setSampleRate(312500);
        r.Start();
        std::vector<Cplx> in(kPacket, Cplx { 0.1, 0.0 });
        std::vector<Cplx> out(kPacket);
        {
            std::lock_guard<std::mutex> hold(A::mutex(r));
            for (int i = 0; i < 3; ++i)
                r.process(in.data(), out.data(), kPacket);
            // A second Start would clear the rings, and would need the mutex held here.
            r.Start();
            QCOMPARE(A::inputStored(r), 3u * kPacket);
        }
        // isRunning() follows the thread and isStarted() the flag; after Stop() both must be
        // false, and a second Stop() changes nothing.
        QVERIFY(r.isRunning());
        r.Stop();
        QVERIFY(!r.isRunning());
        r.Stop();
        QVERIFY(!r.isStarted());
    }

    void agcParamWhileStopped_data()
    {
        QTest::addColumn<double>("attack");
        QTest::addColumn<double>("decay");
        QTest::addColumn<int>("hang");
        QTest::addColumn<double>("wantAttack");
        QTest::addColumn<double>("wantDecay");
        QTest::addColumn<uint>("wantHang");
        QTest::addColumn<int>("wantLine");
        // Attack is held between 0.1 and 5, decay and hang between 1 and 3000. The line length is
        // 1171.875 times the attack, rounded: 0.1 gives 117, 2 gives 2344 and 5 gives 5859.
        QTest::newRow("low clamps") << 0.0 << 5000.0 << 0 << 0.1 << 3000.0 << 1u << 117;
        // A negative hang ends at the upper limit, 3000, not at 1.
        QTest::newRow("negative hang") << 2.0 << 100.0 << -5 << 2.0 << 100.0 << 3000u << 2344;
        QTest::newRow("high attack, low decay") << 9.0 << 0.5 << 4000 << 5.0 << 1.0 << 3000u << 5859;
    }
    void agcParamWhileStopped()
    {
        QFETCH(double, attack);
        QFETCH(double, decay);
        QFETCH(int, hang);
        R r(0);
        r.setAgcParam(attack, decay, hang, true);
        // While the receiver is stopped the values go straight into both channels; nothing is left
        // queued for a thread that is not there.
        QCOMPARE(A::agcQueued(r), std::size_t(0));
        for (int ch = 0; ch < 2; ++ch) {
            const auto& agc = A::channel(r, ch).agc;
            QTEST(agc.attack, "wantAttack");
            QTEST(agc.decay, "wantDecay");
            QTEST(agc.hang, "wantHang");
            QTEST(int(agc.delayLength), "wantLine");
            // The delay line has to be resized together with its length, or indexing by
            // delayLength would leave the buffer.
            QCOMPARE(int(agc.line.size()), agc.delayLength);
            QVERIFY(agc.enable);
        }
        r.setAgcParam(1, 100, 100, false);
        QVERIFY(!A::channel(r, 1).agc.enable);
    }

    void agcGain_data()
    {
        QTest::addColumn<int>("gain");
        QTest::addColumn<double>("maxDb");
        QTest::addColumn<double>("fixedDb");
        QTest::newRow("above the ceiling") << 150 << 120.0 << 120.0;
        // One argument sets two gains with different floors. The maximum gain stops at -19 dB, 1
        // dB above the starting minimum gain of -20, and the fixed gain at -60.
        QTest::newRow("below both floors") << -80 << -19.0 << -60.0;
        QTest::newRow("between") << 40 << 40.0 << 40.0;
    }
    void agcGain()
    {
        QFETCH(int, gain);
        QFETCH(double, maxDb);
        QFETCH(double, fixedDb);
        R r(0);
        r.setAgcGain(5, gain); // the channel argument does not matter
        for (int ch = 0; ch < 2; ++ch) {
            const auto& agc = A::channel(r, ch).agc;
            QCOMPARE(agc.maxGainDb, maxDb);
            QCOMPARE(agc.fixedGainDb, fixedDb);
            // The linear factors have to follow the dB values: 40 dB is a factor of 100. The
            // tolerance is relative, as the factors reach from 0.001 to a million.
            QVERIFY(std::fabs(agc.maxGain - std::pow(10.0, maxDb / 20)) < 1e-9 * agc.maxGain);
            QVERIFY(std::fabs(agc.fixedGain - std::pow(10.0, fixedDb / 20)) < 1e-9 * agc.fixedGain);
        }
    }

    void sampleRate()
    {
        R r(0);
        // Offsets other than zero, so that an oscillator which is not recalculated for the new
        // rate shows up.
        r.setDownConvert(0, 10000);
        r.setDownConvert(1, -3000);
        r.setDiglOffset(2000);
        r.setDiguOffset(1500);
        r.setRit(0, 500);
        r.setBandFilter(0, -4000, 4000);
        auto& a = A::channel(r, 0);
        const unsigned bandFft = a.band->fftSize();
        const double ritBefore = a.down->ritFrequency.load();
        const double wideLow = a.wide->lowEdge();

        r.setSampleRate(312500);
        QCOMPARE(r.decimation(), 8);
        // The anti-alias edge is 0.48 divided by the decimation: 0.48 / 8 = 0.06 of the input
        // rate.
        QCOMPARE(A::antiAliasLow(r), -0.06);
        QCOMPARE(A::antiAliasHigh(r), 0.06);
        for (int ch = 0; ch < 2; ++ch) {
            auto& c = A::channel(r, ch);
            // The filters ahead of the decimation work on 8 x 200 samples per pass. The band
            // filter further down runs at the audio rate, so its FFT size and edges stay the same.
            QCOMPARE(c.antiAlias->signalLength(), 1600u);
            QCOMPARE(c.wide->signalLength(), 1600u);
            QCOMPARE(c.antiAlias->lowEdge(), -0.06);
            QCOMPARE(c.antiAlias->taps(), 1500u);
            QCOMPARE(c.band->fftSize(), bandFft);
            QCOMPARE(c.band->lowEdge(), -4000 / kAudioRate);
            QCOMPARE(c.digl->frequency.load(), Heterodyne::frequencyFor(2000, 312500));
            QCOMPARE(c.digu->frequency.load(), Heterodyne::frequencyFor(1500, 312500));
        }
        // The oscillator runs opposite to the offset: tuning 10 kHz up shifts the spectrum 10 kHz
        // down.
        QCOMPARE(a.down->frequency.load(), Heterodyne::frequencyFor(-10000, 312500));
        QCOMPARE(A::channel(r, 1).down->frequency.load(), Heterodyne::frequencyFor(3000, 312500));
        // A rate change leaves the RIT fraction and the edges of the wide filter as they were set.
        QCOMPARE(a.down->ritFrequency.load(), ritBefore);
        QCOMPARE(a.wide->lowEdge(), wideLow);
        QCOMPARE(A::fm(r)->stereoEnabled(), false);

        // Refused rates must leave the decimation of the last good one, 8.
        for (double bad : { 0.0, -1.0, std::nan(""), 400000.0 }) {
            r.setSampleRate(bad);
            QCOMPARE(r.decimation(), 8);
        }
    }

    void ctcssTone()
    {
        R r(0);
        // A negative tone number is taken as 0.
        r.setToneCTCSS(-3);
        QCOMPARE(A::channel(r, 0).ctcss->tone(), 0);
        QCOMPARE(A::channel(r, 1).ctcss->tone(), 0);
        r.setToneCTCSS(12);
        QCOMPARE(A::channel(r, 1).ctcss->tone(), 12);
    }

    void cwApfQuality_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("q");
        // The width counts as at least 450 Hz, so 200 Hz gives 700 / 450 * 5, about 7.8, while 500
        // Hz gives exactly 7.
        QTest::newRow("200 Hz wide uses 450") << -100.0 << 100.0 << 700.0 / 450 * 5;
        QTest::newRow("500 Hz wide") << -250.0 << 250.0 << 7.0;
        QTest::newRow("default band") << -5000.0 << 5000.0 << 0.35;
    }
    void cwApfQuality()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, q);
        R r(0);
        r.setBandFilter(0, low, high);
        QCOMPARE(r.cwApfQuality(), q);
        // The result is proportional to the pitch and to the set quality: half the pitch halves
        // it, and going from 5 to 10 brings it back.
        r.setCwPitch(350);
        QCOMPARE(r.cwApfQuality(), q / 2);
        r.setApfQuality(10);
        QCOMPARE(r.cwApfQuality(), q);
    }

    void bandFilterDesigns()
    {
        R r(0);
        r.setSampleRate(156250);
        // Given for channel 1, yet the band goes to both channels.
        r.setBandFilter(1, 100, 2900);
        for (int ch = 0; ch < 2; ++ch) {
            auto& c = A::channel(r, ch);
            QCOMPARE(c.band->lowEdge(), 100 / kAudioRate);
            QCOMPARE(c.band->highEdge(), 2900 / kAudioRate);
        }
        // Outside WFM the wide filter does not run: its design waits for WFM.
        QCOMPARE(A::channel(r, 0).wide->taps(), 0u);
        r.setBandFilterTaps(1537);
        QCOMPARE(A::channel(r, 0).band->taps(), 1537u);
        {
            // Each mode change passes its length again: the length the filters have designs
            // nothing, on the host's thread, where a design of both channels took 20 to 80 ms
            // of a loaded machine.
            const zvtest::AllocationCounter designs;
            r.setBandFilterTaps(1537);
            QCOMPARE(designs.count(), 0L);
        }
        QCOMPARE(A::channel(r, 0).band->taps(), 1537u);
        QCOMPARE(A::channel(r, 0).antiAlias->taps(), 1500u);

        // WFM gets the wide filter the band asked for at its time: its rate and its length,
        // though both changed since; a band set in WFM designs it at once.
        r.setSampleRate(312500);
        r.setMode(DeviceFunctionsAbstract::WFM);
        const auto& wide = *A::channel(r, 0).wide;
        // The band was set at 156250 Hz with 1500 taps, so the edges are fractions of that rate
        // although the receiver now runs at 312500 Hz.
        QCOMPARE(wide.lowEdge(), 100 / 156250.0);
        QCOMPARE(wide.highEdge(), 2900 / 156250.0);
        QCOMPARE(wide.taps(), 1500u);
        // The block length does follow the present rate: 8 x 200.
        QCOMPARE(wide.signalLength(), 1600u);
        // A new band in WFM takes up what changed in between: the edges now refer to 312500 Hz and
        // the filter has 1537 taps.
        r.setBandFilter(0, -5000, 5000);
        QCOMPARE(wide.lowEdge(), -5000 / 312500.0);
        QCOMPARE(wide.taps(), 1537u);
    }

    // What a band sets beside the band filters runs in one mode: a band set elsewhere is
    // designed when the receiver goes there, and the audio is then, bit for bit, that of a
    // receiver that had the band in that mode all along. A band change then allocates
    // nothing: every design is made in what its filter's last install handed back.
    void bandChangeDesignsWhatRunsWhereItRan_data()
    {
        QTest::addColumn<int>("modeIndex");
        QTest::addColumn<double>("rate");
        QTest::newRow("AM") << int(DeviceFunctionsAbstract::AM) << kAudioRate;
        QTest::newRow("SAM") << int(DeviceFunctionsAbstract::SAM) << kAudioRate;
        QTest::newRow("WFM") << int(DeviceFunctionsAbstract::WFM) << 312500.0;
        QTest::newRow("USB") << int(DeviceFunctionsAbstract::USB) << 156250.0;
    }
    void bandChangeDesignsWhatRunsWhereItRan()
    {
        QFETCH(int, modeIndex);
        QFETCH(double, rate);
        const auto mode = static_cast<DeviceFunctionsAbstract::Mode>(modeIndex);
        const auto inMode = [](R& r, DeviceFunctionsAbstract::Mode m) {
            r.setMode(m);
            r.clear(); // the fade ends at once
        };
        // `early` enters the mode first and gets the band there; `late` gets the band in CW and
        // enters the mode afterwards.
        R early(0);
        R late(0);
        for (R* r : { &early, &late }) {
            r->setSampleRate(rate);
            inMode(*r, DeviceFunctionsAbstract::CW);
        }
        inMode(early, mode);
        early.setBandFilter(0, -2000, 2000);
        // The AM demodulator does not run in CW, so the new band must not reach it yet.
        const double untouched = A::channel(late, 1).am->fc();
        late.setBandFilter(0, -2000, 2000);
        QCOMPARE(A::channel(late, 1).am->fc(), untouched);
        inMode(late, mode);
        // On entering AM the stored band is applied, 2000 Hz for its wider side; in the other
        // modes the AM filter is still not touched.
        QCOMPARE(A::channel(late, 1).am->fc(), mode == DeviceFunctionsAbstract::AM ? 2000.0 : untouched);

        // One packet holds exactly one pass of input, for example 4 x 200 = 800 samples at 156250
        // Hz.
        const int packet = qRound(rate / kAudioRate) * kPacket;
        const auto run = [&](R& r) {
            // Made anew in each run with the same arguments: the comparison needs both receivers
            // to get identical samples.
            auto iq = zvtest::randomBlock(60 * packet, 19);
            std::vector<Cplx> audio;
            for (int p = 0; p < 60; ++p) {
                // With no output buffer the audio stays in the output ring, from where
                // drainOutput() collects it after each pass.
                r.processInline(iq.data() + p * packet, nullptr, packet);
                const auto out = A::drainOutput(r);
                audio.insert(audio.end(), out.begin(), out.end());
            }
            return audio;
        };
        const auto want = run(early);
        // Two empty results would also be identical.
        QVERIFY(!want.empty());
        QVERIFY(zvtest::bitIdentical(run(late), want));

        // A filter's first design hands back nothing to make the next one in (the wide filter's
        // came with the switch to WFM): one more band, then none allocates.
        late.setBandFilter(0, -2400, 2400);
        long allocations = 0;
        {
            const zvtest::AllocationCounter counter;
            late.setBandFilter(0, -2500, 1500);
            // Read before QCOMPARE runs, so that allocations of the check itself are not counted.
            allocations = counter.count();
        }
        QCOMPARE(allocations, 0L);
    }

    void blockSettingsReachBothChannels()
    {
        R r(0);
        r.setNrTaps(98);
        r.setNrDelay(12);
        r.setAnfTaps(257);
        r.setAnfDelay(33);
        r.setEnableNr(true);
        r.setEnableAnf(true);
        r.setDseTaps(300);
        r.setDseSwap(true);
        r.setEnableDse(true);
        // The squelch is set through channel 1 and the band through channel 0; the loop below
        // expects each of them in both channels.
        r.setSqlEnable(1, true);
        r.setSqlValue(1, -90);
        r.setBandFilter(0, -2400, 1800);
        r.setCwPitch(550);
        for (int ch = 0; ch < 2; ++ch) {
            auto& c = A::channel(r, ch);
            QCOMPARE(c.nr->taps(), 98);
            QCOMPARE(c.nr->delay(), 12);
            QVERIFY(c.nr->enable());
            QCOMPARE(c.anf->taps(), 257);
            QCOMPARE(c.anf->delay(), 33);
            QVERIFY(c.anf->enable());
            QCOMPARE(c.surround->taps(), 300);
            QVERIFY(c.surround->swap());
            QVERIFY(c.surround->enable());
            // The surround effect keeps the pitch in Hz, the CW demodulator as a fraction of the
            // audio rate.
            QCOMPARE(c.surround->pitch(), 550.0);
            QCOMPARE(c.cw->toneFreq(), 550 / kAudioRate);
            QVERIFY(c.sql->isEnabled());
            QCOMPARE(c.sql->treshold(), -90.0);
            QCOMPARE(c.am->fc(), 2400.0); // the wider side of the band
        }
    }

    void binauralSwitchZeroesDelayLine()
    {
        R r(0);
        // 0.5 stands in for old audio in the delay line. Switching must clear it, or it would be
        // heard when the effect comes on again.
        for (int ch = 0; ch < 2; ++ch)
            std::fill(
                A::channel(r, ch).binaural->right.begin(), A::channel(r, ch).binaural->right.end(), 0.5);
        r.setEnableBIN(true);
        for (int ch = 0; ch < 2; ++ch) {
            const auto& b = *A::channel(r, ch).binaural;
            QVERIFY(b.enable);
            QCOMPARE(std::count(b.right.begin(), b.right.end(), 0.0), long(b.right.size()));
        }
        std::fill(A::channel(r, 0).binaural->right.begin(), A::channel(r, 0).binaural->right.end(), 0.5);
        r.setEnableBIN(true); // unchanged: the line stays as it is
        QCOMPARE(A::channel(r, 0).binaural->right.front(), 0.5);
        // Switching off clears the line too, not just switching on.
        r.setEnableBIN(false);
        QVERIFY(!A::channel(r, 1).binaural->enable);
        QCOMPARE(A::channel(r, 0).binaural->right.front(), 0.0);
    }

    void diglOffsetUnchanged()
    {
        R r(0);
        auto& c = A::channel(r, 1);
        c.digl->frequency = 0.25; // a marker: an equal value must not touch the oscillators
        c.digu->frequency = 0.25;
        // 0 is the offset both start with, so these calls change nothing and the marker must
        // survive.
        r.setDiglOffset(0);
        r.setDiguOffset(0);
        QCOMPARE(c.digl->frequency.load(), 0.25);
        QCOMPARE(c.digu->frequency.load(), 0.25);
        r.setDiglOffset(-2000);
        // The sign is kept here, unlike in the down converter, whose oscillator gets the negated
        // offset.
        QCOMPARE(c.digl->frequency.load(), Heterodyne::frequencyFor(-2000, kAudioRate));
    }

    void wfmDecoderFlags()
    {
        R r(0);
        FmDecoder* before = A::fm(r);
        // The expected time constant comes from a decoder built here with the European values, so
        // the test needs no formula of its own.
        QCOMPARE(before->deemphasisTimeConstant(),
            FmDecoder(39062.5, 0, 39062.5, false, 50, 100000, 75000, 15000, 1).deemphasisTimeConstant());
        r.setWfmStereo(true);
        // Stereo is switched inside the existing decoder, while the region change below replaces
        // it.
        QCOMPARE(A::fm(r), before);
        QVERIFY(A::fm(r)->stereoEnabled());
        r.setWfmUsaRegion(true);
        // Compares addresses only: the old decoder may be gone by now, so `before` must not be
        // used any further.
        QVERIFY(A::fm(r) != before);
        // The stereo setting has to be carried over into the new decoder.
        QVERIFY(A::fm(r)->stereoEnabled());
        QCOMPARE(A::fm(r)->deemphasisTimeConstant(),
            FmDecoder(39062.5, 0, 39062.5, true, 75, 100000, 75000, 15000, 1).deemphasisTimeConstant());
    }

    // A bad value is refused with a warning naming the setter; what was set stays.
    void badSettings_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("signature");
        // The signatures are written without blanks because the search ignores them; spacing in
        // such names differs between compilers.
        QTest::newRow("band filter NaN")
            << 0 << "voidorvxReceiverZavrin2::setBandFilter(unsignedint,double,double)";
        QTest::newRow("taps 0") << 1 << "voidorvxReceiverZavrin2::setBandFilterTaps(unsignedint)";
        QTest::newRow("taps beyond the FFT")
            << 2 << "voidorvxReceiverZavrin2::setBandFilterTaps(unsignedint)";
        QTest::newRow("pitch 0") << 3 << "voidorvxReceiverZavrin2::setCwPitch(double)";
        QTest::newRow("APF gain infinite") << 4 << "voidorvxReceiverZavrin2::setApfGain(double)";
        QTest::newRow("SSB APF frequency NaN") << 5 << "voidorvxReceiverZavrin2::setSsbApfFreq(double)";
        QTest::newRow("sample rate 0") << 6 << "voidorvxReceiverZavrin2::setSampleRate(double)";
    }
    void badSettings()
    {
        QFETCH(int, which);
        QFETCH(QString, signature);
        R r(0);
        // A band that differs from the default shows whether a refused call fell back to the
        // starting values. It is set before the capture, which should see the bad call alone.
        r.setBandFilter(0, -3000, 3000);
        zvtest::MessageCapture log;
        switch (which) {
        case 0:
            r.setBandFilter(0, std::nan(""), 3000);
            break;
        case 1:
            r.setBandFilterTaps(0);
            break;
        case 2:
            r.setBandFilterTaps(100000);
            break;
        case 3:
            r.setCwPitch(0);
            break;
        case 4:
            r.setApfGain(INFINITY);
            break;
        case 5:
            r.setSsbApfFreq(std::nan(""));
            break;
        default:
            r.setSampleRate(0);
        }
        QVERIFY2(log.containsIgnoringBlanks(signature), qPrintable(log.messages().join('\n')));
        QVERIFY(log.contains("Incorrect input parameters!"));
        QCOMPARE(r.bandFilterLow(), -3000.0);
        QCOMPARE(r.bandFilterTaps(), 1500u);
        QCOMPARE(A::channel(r, 0).band->taps(), 1500u);
        QCOMPARE(r.cwPitch(), 700.0);
        // The quality for the 6000 Hz band and the unchanged pitch, about 0.58.
        QCOMPARE(r.cwApfQuality(), 700.0 / 6000 * 5);
        QCOMPARE(r.decimation(), 1);
    }

    void offsets()
    {
        R r(0);
        r.setDownConvert(0, 10000);
        r.setDownConvert(1, -2500);
        // There are just channels 0 and 1: a setter ignores a higher number, while reading one
        // returns the value of channel 1.
        r.setDownConvert(2, 777);
        r.setRit(2, 300);
        QCOMPARE(r.downConverter(0), 10000.0);
        QCOMPARE(r.downConverter(1), -2500.0);
        QCOMPARE(r.downConverter(2), -2500.0);
        QCOMPARE(r.downConverter(99), -2500.0);
        QCOMPARE(A::channel(r, 0).down->ritFrequency.load(), 0.0);
        QCOMPARE(A::channel(r, 1).down->ritFrequency.load(), 0.0);
        r.setRit(0, 500);
        // RIT is kept apart from the offset: the reported offset stays at 10000 and only the RIT
        // part of the oscillator moves, with the sign turned round.
        QCOMPARE(r.downConverter(0), 10000.0);
        QCOMPARE(A::channel(r, 0).down->ritFrequency.load(), Heterodyne::frequencyFor(-500, kAudioRate));
    }

    // I/Q pass through (DIGU, no offset) shows where each channel has moved a tone.
    // At the audio rate and at rates the receiver brings down to it: 312500 Hz through the
    // anti-alias filter's polyphase form (a power of two), 117187.5 Hz through filtering
    // then keeping every third sample. Where the rate is brought down, a second tone one
    // audio rate above the first plus 2 kHz would land 2 kHz above the heard one were it
    // kept without the filter.
    void offsetsMoveTones_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("toneHz");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("rit");
        QTest::addColumn<double>("heardHz");
        QTest::newRow("+10 kHz to 0 Hz") << kAudioRate << 10000.0 << 10000.0 << 0.0 << 0.0;
        QTest::newRow("+11 kHz to +1 kHz") << kAudioRate << 11000.0 << 10000.0 << 0.0 << 1000.0;
        QTest::newRow("RIT 500 moves down") << kAudioRate << 1500.0 << 0.0 << 500.0 << 1000.0;
        QTest::newRow("312500 Hz: +11 kHz to +1 kHz") << 312500.0 << 11000.0 << 10000.0 << 0.0 << 1000.0;
        QTest::newRow("117187.5 Hz: +11 kHz to +1 kHz") << 117187.5 << 11000.0 << 10000.0 << 0.0 << 1000.0;
    }
    void offsetsMoveTones()
    {
        QFETCH(double, rate);
        QFETCH(double, toneHz);
        QFETCH(double, offset);
        QFETCH(double, rit);
        QFETCH(double, heardHz);
        const int d = qRound(rate / kAudioRate);
        R r(0);
        r.setSampleRate(rate);
        makeLinear(r);
        setModeNow(r, DeviceFunctionsAbstract::DIGU);
        r.setDownConvert(0, offset);
        r.setRit(0, rit);
        // 40000 audio samples' worth of input at either rate, as d input samples make one audio
        // sample.
        auto iq = zvtest::complexTone(toneHz / rate, 40000 * d, 0.1);
        const double foldsTo = heardHz + 2000;
        if (d > 1) {
            // For the 11 kHz rows this tone lies at 52062.5 Hz and is moved to 42062.5 Hz. Keeping
            // every d-th sample would fold it by 39062.5 to 3000 Hz, which is heardHz + 2000.
            const auto above = zvtest::complexTone((toneHz + kAudioRate + 2000) / rate, 40000 * d, 0.1);
            for (std::size_t k = 0; k < iq.size(); ++k)
                iq[k] = { iq[k].re + above[k].re, iq[k].im + above[k].im };
        }
        const auto audio = runInline(r, iq);
        // Makes sure that the last 8000 samples, which levelAt() measures, lie well after the
        // filters have settled.
        QVERIFY(audio.size() >= 30000);
        const double heard = levelAt(audio, heardHz);
        QVERIFY2(std::fabs(heard - zvtest::toDb(0.1)) < 0.5, qPrintable(QString::number(heard)));
        // The tone must have been moved, not copied: little may be left at its old frequency.
        QVERIFY(levelAt(audio, toneHz) < heard - 40);
        if (d > 1) {
            const double folded = levelAt(audio, foldsTo);
            QVERIFY2(folded < heard - 60, qPrintable(QString("%1 dB at %2 Hz").arg(folded).arg(foldsTo)));
        }
    }

    void channelBMixedAfterVolume()
    {
        R r(0);
        makeLinear(r);
        setModeNow(r, DeviceFunctionsAbstract::DIGU);
        r.setDownConvert(1, 4000); // B hears +7 kHz at +3 kHz
        // Channel A, with no offset, hears both tones where they are, at 1 and 7 kHz. So anything
        // at +3 kHz can only come from B.
        auto scene = zvtest::complexTone(1000 / kAudioRate, 40000, 0.1);
        const auto far = zvtest::complexTone(7000 / kAudioRate, 40000, 0.1);
        for (std::size_t k = 0; k < scene.size(); ++k) {
            scene[k].re += far[k].re;
            scene[k].im += far[k].im;
        }
        // Each run gets its own copy, so the second one starts from the untouched scene whatever
        // the first did to its block.
        auto iq = scene;
        auto alone = runInline(r, iq);
        QVERIFY(std::fabs(levelAt(alone, 1000) - zvtest::toDb(0.1)) < 0.5);
        QVERIFY2(levelAt(alone, 3000) < -80, "B is processed but not heard");

        r.setEnableChannelB(true);
        // -20 dB on a tone of 0.1 makes 0.01. A's tone must keep its level, as the volume belongs
        // to B alone.
        r.setVolume(1, -20);
        iq = scene;
        auto mixed = runInline(r, iq);
        QVERIFY(std::fabs(levelAt(mixed, 1000) - zvtest::toDb(0.1)) < 0.5);
        QVERIFY2(std::fabs(levelAt(mixed, 3000) - zvtest::toDb(0.01)) < 0.5, "B at its own volume");
    }

    void signalsNeverEmitted()
    {
        R r(0);
        QSignalSpy dbm(&r, &R::dBmMeter);
        QSignalSpy adc(&r, &R::adcMeter);
        QSignalSpy stereo(&r, &R::wfmStereo);
        // Stereo, a raised rate and both AM and WFM give the meter and stereo signals the
        // conditions they are named for; the receiver still must not emit them.
        r.setSampleRate(312500);
        r.setWfmStereo(true);
        for (auto m : { DeviceFunctionsAbstract::AM, DeviceFunctionsAbstract::WFM }) {
            setModeNow(r, m);
            // 32000 samples are 20 passes of 1600 in each mode.
            auto iq = zvtest::complexTone(0.01, 32000, 0.3);
            runInline(r, iq);
        }
        // Lets events posted during the passes run before counting.
        QCoreApplication::processEvents();
        QCOMPARE(dbm.count() + adc.count() + stereo.count(), 0);
    }
};

// Creates a QCoreApplication, which processEvents() needs, without asking for a display.
QTEST_GUILESS_MAIN(TestReceiverBasics)
#include "test_dsp_receiver_basics.moc"
