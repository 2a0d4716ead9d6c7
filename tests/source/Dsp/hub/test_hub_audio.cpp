// The host's audio outputs: the sound-card callback (through the fake host's sound output,
// on its audio thread) and the PC audio stream's listener.
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>

#include "Control/audio/MicrophoneZavrin2.h"
#include "HubAccess.h"
#include "interfaces/PcAudioStreamAbstract.h"
#include "support/AllocationCounter.h"

using namespace hubtest;

namespace {
// One instance serves the whole program, so its selection, vox and start state carry over from
// test to test unless microphoneAtRest() resets them.
MicrophoneZavrin2* mic()
{
    return MicrophoneZavrin2::instance();
}

// Everything the microphone's converter has handed on so far.
std::vector<Cplx> drainMicrophone()
{
    std::vector<Cplx> out;
    mic()->read(out, 0);
    return out;
}

// Puts the shared microphone into a known state: vox off, stopped, input 0 selected. The drain
// comes last so that samples left by one test are not taken for the output of the next.
void microphoneAtRest()
{
    mic()->setVox(false);
    mic()->setStart(true);
    mic()->setStart(false);
    mic()->setMicrophone(0);
    drainMicrophone();
}

// Waits until the microphone's converter has something, then a little longer for the rest.
std::vector<Cplx> microphoneOutput(int ms = 1000)
{
    // The result of the wait is ignored on purpose: if nothing arrives the drain returns an empty
    // vector, which is what the tests of refused input look for. Those tests pay the full wait, so
    // they pass a short one of 200 ms.
    waitUntil([] { return mic()->readAvalible() > 0; }, ms);
    QThread::msleep(30);
    return drainMicrophone();
}

// Writes n frames straight into the resampler's ring, with no conversion. Frame k holds 0.001 * (k
// + 1) left and -0.002 * (k + 1) right, so a test can work out the value of a frame from its index
// and a swap of the channels shows. Each call starts the ramp again at k = 0.
void fillOutputRing(orvxResamplerThread& r, int n)
{
    std::vector<Cplx> x(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        x[std::size_t(k)] = { 0.001 * (k + 1), -0.002 * (k + 1) };
    r.buffer()->write(x.data(), n);
}

// A PC audio stream that keeps everything in place: no allocation of its own.
class QuietStream : public PcAudioStreamAbstract
{
public:
    QuietStream()
    {
        // Room for 16 blocks of 256 stereo frames, taken before a test starts counting. The
        // vectors grow without allocating only while a test stays within these sizes.
        input.reserve(16 * 512);
        written.reserve(16 * 512);
        events.reserve(64);
    }
    bool write(std::size_t frames, const float* data) override
    {
        events.push_back('w');
        written.insert(written.end(), data, data + 2 * frames);
        return true;
    }
    bool read(std::size_t frames, float* data) override
    {
        // All or nothing: with fewer than 2 * frames floats left, data and readPos stay as they
        // are and no event is logged. With 1536 floats waiting, three reads of 256 frames succeed
        // and a fourth is refused.
        if (input.size() - readPos < 2 * frames)
            return false;
        events.push_back('r');
        std::memcpy(data, input.data() + readPos, 2 * frames * sizeof(float));
        readPos += 2 * frames;
        return true;
    }
    void reserved0() override {}
    void reserved1() override {}
    void reserved2() override {}
    void reserved3() override {}
    void reserved4() override {}
    void reserved5() override {}
    void reserved6() override {}
    // The listener is not kept, so tests on this stream call notify() on the notifier themselves.
    void addListener(std::shared_ptr<tq::audio::AudioEventListenerAbstract>) override {}

    std::vector<float> input;
    std::size_t readPos = 0;
    std::vector<float> written;
    // One letter per successful call, in call order, so that the sequence of reads and writes can
    // be compared as a string.
    std::vector<char> events;
};

// The fake host's bridge with the quiet stream in place of its recording one.
class QuietBridge : public fakehost::FakeBridge
{
public:
    // Points into the bridge itself, so the pointer is valid only as long as the bridge lives.
    PcAudioStreamAbstract* pcAudioStream() override { return &stream; }
    QuietStream stream;
};
} // namespace

// Tests put a known ramp into a resampler's ring or a constant on the input, make the callback or
// listener run once or a few times, then check the output buffer, the frames left in the ring and
// what the microphone received. The ring level matters as much as the samples: it shows whether a
// call consumed audio or left it waiting.
class TestHubAudio : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each data row too, and cleanup() also after a
    // failed check has left the test body early.
    void init() { microphoneAtRest(); }
    void cleanup() { microphoneAtRest(); }

    void stoppedHubGivesSilence()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        auto& sound = rig.bridge.fakeSoundOut();
        sound.setCallback([&hub](std::vector<float>& in, std::vector<float>& out, std::size_t ic, std::size_t oc) {
            return hub.soundCardIO(in, out, ic, oc);
        });
        // The ring is full enough and the microphone is started on the sound-card input, so the
        // hub not being started is the one reason left for silence.
        fillOutputRing(A::soundCardResampler(hub), 2048);
        mic()->setMicrophone(2);
        mic()->setStart(true);
        const auto runs = sound.audio().run(512, 1, 2, 2, 0.25f);
        for (const auto& r : runs) {
            QVERIFY(r.result);
            for (float v : r.out)
                QCOMPARE(v, 0.0f);
        }
        // Silence was written without taking anything: all 2048 frames are still in the ring.
        QCOMPARE(A::soundCardResampler(hub).buffer()->readAvailable(), 2048u);
        QVERIFY2(microphoneOutput(200).empty(), "a stopped hub hands the microphone nothing");
        // Silence of a stopped hub is no underrun.
        QCOMPARE(hub.soundCardCounts().blocks, quint64(0));
        QCOMPARE(hub.soundCardCounts().underruns, quint64(0));
    }

    void inputGoesToTheMicrophone_data()
    {
        QTest::addColumn<int>("selection");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        // Selection 2 is the one this callback serves. A mono input lands in the left part with
        // the right at zero. In the rows that are not taken, left and right are not compared.
        QTest::newRow("mono, sound card") << 2 << 1 << true << 0.25 << 0.0;
        QTest::newRow("stereo, sound card") << 2 << 2 << true << 0.25 << -0.125;
        QTest::newRow("four channels: the first two") << 2 << 4 << true << 0.25 << -0.125;
        QTest::newRow("transceiver microphone") << 1 << 2 << false << 0.0 << 0.0;
        QTest::newRow("further host input") << 3 << 2 << false << 0.0 << 0.0;
    }

    void inputGoesToTheMicrophone()
    {
        QFETCH(int, selection);
        QFETCH(int, channels);
        QFETCH(bool, taken);
        QFETCH(double, left);
        QFETCH(double, right);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.Start(true);
        mic()->setMicrophone(selection);
        mic()->setStart(true);
        const std::size_t frames = 480;
        std::vector<float> in(frames * std::size_t(channels));
        for (std::size_t k = 0; k < frames; ++k) {
            float* f = in.data() + k * std::size_t(channels);
            f[0] = 0.25f;
            if (channels > 1)
                f[1] = -0.125f;
            // The third and later channels carry a value far from the expected pair, so reading
            // with the wrong stride would show in the result.
            for (int c = 2; c < channels; ++c)
                f[c] = 0.9f;
        }
        std::vector<float> out(frames * 2);
        // Ten calls of 480 frames offer 4800 samples, enough for the converter to settle. Its
        // early output is still moving, so only the last sample is compared with the constant.
        for (int call = 0; call < 10; ++call)
            QVERIFY(hub.soundCardIO(in, out, std::size_t(channels), 2));
        const auto got = microphoneOutput(taken ? 2000 : 200);
        if (!taken) {
            QVERIFY(got.empty());
        } else {
            // The converter passes a constant at unit gain once it has settled.
            QVERIFY(got.size() > 1000);
            QVERIFY2(std::fabs(got.back().re - left) < 1e-3, qPrintable(QString::number(got.back().re)));
            QVERIFY2(std::fabs(got.back().im - right) < 1e-3, qPrintable(QString::number(got.back().im)));
        }
        hub.Start(false);
    }

    void monoInputFramesAsGiven()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.Start(true);
        // The microphone is selected but left stopped, as init() left it: the test relies on the
        // 4096 samples still being in the input ring when the extra one is written.
        mic()->setMicrophone(2);
        // The microphone's converter takes the frames whole: N mono values are N frames.
        std::vector<float> in(4096, 0.1f);
        // Room for just 100 stereo frames against 4096 input frames: the input count has to come
        // from the input vector, not from the output size.
        std::vector<float> out(2 * 100);
        QVERIFY(hub.soundCardIO(in, out, 1, 2));
        // They fill the converter's 4096-sample input ring exactly: one more does not fit.
        std::vector<COMPLEX> one(1, COMPLEX { 0.0, 0.0 });
        // A refused write is the proof that the ring is full. Had the mono values been taken as
        // pairs, only 2048 samples would be in it and this one would fit.
        QVERIFY(!mic()->write(one));
        hub.Start(false);
    }

    void outputWaitsForAWholeBlock()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.Start(true);
        // The output below holds 1024 / 2 = 512 frames, so 511 waiting is one short.
        fillOutputRing(A::soundCardResampler(hub), 511);
        std::vector<float> in;
        // Filled with 3.0 so that the zeros found afterwards must have been written by the
        // callback. The empty input with no channels also has to be accepted.
        std::vector<float> out(1024, 3.0f);
        QVERIFY(hub.soundCardIO(in, out, 0, 2));
        for (float v : out)
            QCOMPARE(v, 0.0f);
        QCOMPARE(A::soundCardResampler(hub).buffer()->readAvailable(), 511u);
        // A call left silent is an underrun; one more frame makes the next call a block.
        QCOMPARE(hub.soundCardCounts().underruns, quint64(1));
        QCOMPARE(hub.soundCardCounts().blocks, quint64(0));
        // Brings the level from 511 to 512, exactly the block asked for, so the next call empties
        // the ring and the underrun count stays at 1.
        fillOutputRing(A::soundCardResampler(hub), 1);
        QVERIFY(hub.soundCardIO(in, out, 0, 2));
        QCOMPARE(A::soundCardResampler(hub).buffer()->readAvailable(), 0u);
        QCOMPARE(hub.soundCardCounts().underruns, quint64(1));
        QCOMPARE(hub.soundCardCounts().blocks, quint64(1));
        hub.Start(false);
    }

    void outputByChannelCount_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("outSize");
        // The first three rows all ask for 512 frames, whatever the channel count; the last has no
        // frame size at all.
        QTest::newRow("one channel") << 1 << 512;
        QTest::newRow("two channels") << 2 << 1024;
        QTest::newRow("four channels") << 4 << 2048;
        QTest::newRow("no channel") << 0 << 16;
    }

    void outputByChannelCount()
    {
        QFETCH(int, channels);
        QFETCH(int, outSize);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.Start(true);
        fillOutputRing(A::soundCardResampler(hub), 600);
        std::vector<float> in;
        std::vector<float> out(std::size_t(outSize), 3.0f);
        QVERIFY(hub.soundCardIO(in, out, 0, std::size_t(channels)));
        // Without channels there is no frame to fill: the buffer keeps its 3.0 and the ring its
        // 600 frames. Handling this case first also keeps the division below from dividing by
        // zero.
        if (channels == 0) {
            for (float v : out)
                QCOMPARE(v, 3.0f);
            QCOMPARE(A::soundCardResampler(hub).buffer()->readAvailable(), 600u);
        } else {
            const int frames = outSize / channels;
            QCOMPARE(A::soundCardResampler(hub).buffer()->readAvailable(), unsigned(600 - frames));
            for (int k = 0; k < frames; ++k) {
                // The sound-card output is scaled by 0.8: frame 0 gives 0.0008 left and -0.0016
                // right. With one channel only the left value goes out.
                const float left = float(0.001 * (k + 1)) * 0.8f;
                const float right = float(-0.002 * (k + 1)) * 0.8f;
                const float* f = out.data() + k * channels;
                QCOMPARE(f[0], left);
                if (channels > 1)
                    QCOMPARE(f[1], right);
                // Channels beyond the stereo pair must be zeroed, not left at the old 3.0.
                for (int c = 2; c < channels; ++c)
                    QCOMPARE(f[c], 0.0f);
            }
        }
        hub.Start(false);
    }

    void soundCardFollowsTheHostsOutput()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        auto& sound = rig.bridge.fakeSoundOut();
        // The test connects the host's signals to the hub itself; without these two lines open()
        // and close() would not reach the resampler.
        QObject::connect(&sound, &SoundOutAbstract::opened, &hub, &DspZavrin2DX::soundCardOpen);
        QObject::connect(&sound, &SoundOutAbstract::closed, &hub, &DspZavrin2DX::soundCardClose);
        orvxResamplerThread& r = A::soundCardResampler(hub);
        sound.open();
        QVERIFY(r.isOpen());
        // An open empties the rings: a second one, which must not happen, would lose these.
        fillOutputRing(r, 300);
        sound.open();
        QCOMPARE(r.buffer()->readAvailable(), 300u);
        sound.close();
        QVERIFY(!r.isOpen());
        sound.close();
        QVERIFY(!r.isOpen());
        // setScEnable() opens and closes the same resampler directly, without the host's output
        // taking part.
        hub.setScEnable(true);
        QVERIFY(r.isOpen());
        hub.setScEnable(false);
        QVERIFY(!r.isOpen());
        // The ring accepts frames while the resampler is closed, so clearSoundCard() has something
        // to remove.
        fillOutputRing(r, 100);
        hub.clearSoundCard();
        QCOMPARE(r.buffer()->readAvailable(), 0u);
    }

    void notifierMovesWholeBlocks_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("left");
        // The listener moves blocks of 256 frames: 600 = 2 * 256 + 88, so two writes and 88 frames
        // left. One frame short of a block, at 255, nothing moves.
        QTest::newRow("600 waiting") << 600 << 2 << 88;
        QTest::newRow("255 waiting") << 255 << 0 << 255;
        QTest::newRow("exactly one block") << 256 << 1 << 0;
    }

    void notifierMovesWholeBlocks()
    {
        QFETCH(int, waiting);
        QFETCH(int, writes);
        QFETCH(int, left);
        Rig rig;
        auto& stream = rig.bridge.fakePcAudioStream();
        fillOutputRing(A::pcStreamResampler(*rig.hub), waiting);
        stream.notifyListeners();
        QCOMPARE(stream.calls().count("write"), writes);
        for (const auto& c : stream.calls().calls("write"))
            QCOMPARE(c.args.value(0).toULongLong(), 256ull);
        QCOMPARE(A::pcStreamResampler(*rig.hub).buffer()->readAvailable(), unsigned(left));
        const auto written = stream.written();
        QCOMPARE(int(written.size()), writes * 512);
        // No gain on the way: left and right as the resampler gave them.
        for (int k = 0; k < writes * 256; k += 17) {
            QCOMPARE(written[std::size_t(2 * k)], float(0.001 * (k + 1)));
            QCOMPARE(written[std::size_t(2 * k + 1)], float(-0.002 * (k + 1)));
        }
    }

    void notifierInputToTheMicrophone_data()
    {
        QTest::addColumn<int>("selection");
        QTest::addColumn<bool>("taken");
        QTest::newRow("transceiver microphone") << 0 << false;
        QTest::newRow("sound card") << 2 << false;
        // The listener feeds the microphone for the tested selections 3 and 5 but not for 2, the
        // reverse of the sound-card callback, so neither 2 nor 3 is fed from both sides.
        QTest::newRow("further host input") << 3 << true;
        QTest::newRow("another host input") << 5 << true;
    }

    void notifierInputToTheMicrophone()
    {
        QFETCH(int, selection);
        QFETCH(bool, taken);
        QuietBridge bridge;
        auto resampler = std::make_shared<orvxResamplerThread>();
        AudioServerNotifyer notifier(bridge, resampler);
        mic()->setMicrophone(selection);
        mic()->setStart(true);
        // Three blocks waiting, then resampled audio for one block out.
        for (int k = 0; k < 3 * 256; ++k) {
            bridge.stream.input.push_back(0.3f);
            bridge.stream.input.push_back(-0.2f);
        }
        // 300 frames give one block of 256 and leave 44, too few for a second write.
        fillOutputRing(*resampler, 300);
        notifier.notify();
        // All waiting input is read before any output is written. The same string is expected when
        // the selection refuses the input: it is still read from the stream, then dropped.
        QCOMPARE(std::string(bridge.stream.events.begin(), bridge.stream.events.end()), std::string("rrrw"));
        const auto got = microphoneOutput(taken ? 2000 : 200);
        if (taken) {
            QVERIFY(!got.empty());
            QVERIFY(std::fabs(got.back().re - 0.3) < 1e-3 && std::fabs(got.back().im + 0.2) < 1e-3);
        } else {
            QVERIFY(got.empty());
        }
    }

    void notifierAllocatesNothing()
    {
        QuietBridge bridge;
        auto resampler = std::make_shared<orvxResamplerThread>();
        AudioServerNotifyer notifier(bridge, resampler);
        // With selection 3 the input is handed to the microphone, so that path is inside the count
        // as well.
        mic()->setMicrophone(3);
        for (int k = 0; k < 2 * 256; ++k) {
            bridge.stream.input.push_back(0.1f);
            bridge.stream.input.push_back(0.1f);
        }
        // 1000 = 3 * 256 + 232: three blocks can go out, and the remaining 232 frames stay behind.
        // The second notify() thus also covers a call that finds too little to move.
        fillOutputRing(*resampler, 1000);
        long count = 0;
        {
            zvtest::AllocationCounter counter;
            notifier.notify();
            notifier.notify();
            count = counter.count();
        }
        QCOMPARE(count, 0L);
        // Guards against an empty success: a notifier that did nothing would also count zero
        // allocations. Three blocks of 512 floats must have arrived.
        QCOMPARE(bridge.stream.written.size(), std::size_t(3 * 512));
    }

    void notifierEnable()
    {
        Rig rig;
        auto& stream = rig.bridge.fakePcAudioStream();
        auto notifier = A::notifier(*rig.hub);
        QSignalSpy changed(notifier.get(), &AudioServerNotifyer::enableChanged);
        orvxResamplerThread& r = A::pcStreamResampler(*rig.hub);
        // Frames put in before enabling make the emptying visible: the level has to fall from 100
        // to 0.
        fillOutputRing(r, 100);
        stream.setEnable(true);
        QVERIFY(r.isOpen());
        QCOMPARE(r.buffer()->readAvailable(), 0u);
        fillOutputRing(r, 100);
        // Enabling again is no change: the ring keeps its frames, so there was no second open, and
        // the signal count stays at 1.
        stream.setEnable(true);
        QCOMPARE(r.buffer()->readAvailable(), 100u);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        stream.setEnable(false);
        QVERIFY(!r.isOpen());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toBool(), false);
    }

    void notifierVoxThreshold_data()
    {
        QTest::addColumn<int>("selection");
        QTest::addColumn<float>("given");
        QTest::addColumn<float>("stored");
        QTest::addColumn<int>("microphone");
        // The given value is limited to -70 to -5 before it is stored. It reaches the microphone
        // only in the rows with a host input, 3 or 4; with selection 0 the microphone stays at
        // -30.
        QTest::newRow("below the range") << 0 << -80.0f << -70.0f << -30;
        QTest::newRow("above the range") << 0 << 0.0f << -5.0f << -30;
        QTest::newRow("host input, truncated") << 3 << -30.7f << -30.7f << -30;
        // Truncation towards zero gives -45 where rounding would give -46. This row also shows
        // that the value is passed on at all, as -30.7 becomes the -30 the microphone already had.
        QTest::newRow("host input, -45.9") << 4 << -45.9f << -45.9f << -45;
    }

    void notifierVoxThreshold()
    {
        QFETCH(int, selection);
        QFETCH(float, given);
        QFETCH(float, stored);
        QFETCH(int, microphone);
        Rig rig;
        mic()->setVoxThreshold(-30);
        mic()->setMicrophone(selection);
        auto notifier = A::notifier(*rig.hub);
        QCOMPARE(notifier->voxThreshold(), -30.0f);
        QSignalSpy changed(notifier.get(), &AudioServerNotifyer::voxThresholdChanged);
        rig.bridge.fakePcAudioStream().setVoxThreshold(given);
        QCOMPARE(notifier->voxThreshold(), stored);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toFloat(), stored);
        QCOMPARE(mic()->voxThreshold(), microphone);
        // The same raw value again, for instance -80, is limited to the stored -70 once more, so
        // nothing changes and no second signal is sent.
        rig.bridge.fakePcAudioStream().setVoxThreshold(given);
        QCOMPARE(changed.count(), 1);
        // microphoneAtRest() does not touch the threshold, so it is put back here for the tests
        // that follow.
        mic()->setVoxThreshold(-30);
    }

    void notifierMetaObject()
    {
        Rig rig;
        auto notifier = A::notifier(*rig.hub);
        const QMetaObject* mo = notifier->metaObject();
        QCOMPARE(QByteArray(mo->className()), QByteArray("AudioServerNotifyer"));
        QCOMPARE(mo->superClass(), &QObject::staticMetaObject);
        // methodCount() includes the inherited methods and methodOffset() is where the class's own
        // begin; the difference leaves the two signals.
        QCOMPARE(mo->methodCount() - mo->methodOffset(), 2);
        QCOMPARE(mo->method(mo->methodOffset()).methodSignature(), QByteArray("enableChanged(bool)"));
        QCOMPARE(mo->method(mo->methodOffset() + 1).methodSignature(), QByteArray("voxThresholdChanged(float)"));
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
            QCOMPARE(mo->method(i).methodType(), QMetaMethod::Signal);
        void* cast = notifier->qt_metacast("tq::audio::AudioEventListenerAbstract");
        // The interface is a second base besides QObject, so its address can differ from the
        // object's. Casting to the interface first and only then to void* gives the adjusted
        // address that qt_metacast() must return.
        QCOMPARE(cast, static_cast<void*>(static_cast<tq::audio::AudioEventListenerAbstract*>(notifier.get())));
        QCOMPARE(notifier->qt_metacast("AudioServerNotifyer"), static_cast<void*>(notifier.get()));
        QVERIFY(notifier->qt_metacast("DspZavrin2DX") == nullptr);
    }

    void notifierOutlivesTheHub()
    {
        fakehost::FakeBridge bridge;
        std::weak_ptr<orvxResamplerThread> resampler;
        {
            // Locals are destroyed in reverse order: the hub first, then the menu, then the
            // options the hub was given a pointer to.
            Options options(nullptr);
            const std::unique_ptr<QMenu> menu(options.menu()); // the root deletes it, not the panel
            DspZavrin2DX hub(2, bridge.threadPool(), bridge.signalAnalyzer(), bridge, &options, capabilities());
            // The aliasing constructor makes a pointer to the resampler that shares ownership with
            // the notifier. Kept only as a weak pointer, it does not prolong any life itself:
            // lock() works below because something else still holds the notifier.
            resampler = std::weak_ptr<orvxResamplerThread>(
                std::shared_ptr<orvxResamplerThread>(A::notifier(hub), &A::pcStreamResampler(hub)));
            bridge.fakePcAudioStream().setEnable(true);
        }
        // The stream keeps the listener, and the listener its resampler, open as it was.
        QCOMPARE(bridge.fakePcAudioStream().listenerCount(), std::size_t(1));
        // 256 frames are exactly one block, so the notification after the hub's end must produce
        // exactly one write.
        fillOutputRing(*resampler.lock(), 256);
        bridge.fakePcAudioStream().notifyListeners();
        QCOMPARE(bridge.fakePcAudioStream().calls().count("write"), 1);
        bridge.fakePcAudioStream().setEnable(false);
    }
};

// The rigs build widgets such as the options menu, and waiting serves the event queue, so these
// tests need an application object.
QTEST_MAIN(TestHubAudio)
#include "test_hub_audio.moc"
