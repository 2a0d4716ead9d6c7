/*
 * Checks the fake host object by object: each test drives a fake through the interface a plug-in
 * would use, then reads back the fake's recorded calls, signals or state. Audio reaches a callback
 * only through a pump, which calls it on a thread other than the test's, either a set number of
 * times with run() or continuously between start() and stop(). Recorders note the arguments, the
 * calling thread and an order number that can be compared across fakes. The tests share no fakes,
 * so each one can run alone. Where a worker thread makes the calls, it is joined before anything
 * is read.
 */
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <stdexcept>
#include <thread>

#include <QMenu>
#include <QPointer>

#include "host/fake/AppMainWindow.h"
#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "host/fake/FakeServers.h"

using namespace fakehost;

namespace {
// What a device's audio callback saw, filled on the endpoint's thread.
struct Seen
{
    // Atomic because the pump's thread writes these while the test thread may be polling them, as
    // streamingKeepsCalling does.
    std::atomic<int> calls{0};
    std::atomic<Qt::HANDLE> thread{nullptr};
    std::atomic<std::size_t> inSize{0}, outSize{0}, inChannels{0}, outChannels{0};
    std::atomic<float> firstInput{0.0f};
};

// The callback keeps a reference to seen, so seen has to stay alive for as long as the pump may
// call; fill is copied. It returns true, which run() hands back as the result of that call.
AudioCallback watching(Seen& seen, float fill)
{
    return [&seen, fill](std::vector<float>& in, std::vector<float>& out, std::size_t ic, std::size_t oc) {
        ++seen.calls;
        seen.thread = QThread::currentThreadId();
        seen.inSize = in.size();
        seen.outSize = out.size();
        seen.inChannels = ic;
        seen.outChannels = oc;
        // An endpoint without input passes an empty vector, on which front() would be undefined,
        // so 0 stands for no input.
        seen.firstInput = in.empty() ? 0.0f : in.front();
        // Overwrites the samples in place and leaves the size alone: the caller has already sized
        // out to frames times output channels.
        std::fill(out.begin(), out.end(), fill);
        return true;
    };
}

// Records what a stream tells its listener. The fields are atomic because notify() arrives on a
// thread other than the test's.
class Listener : public tq::audio::AudioEventListenerAbstract
{
public:
    std::atomic<int> notified{0};
    std::atomic<Qt::HANDLE> thread{nullptr};
    std::atomic<float> vox{0.0f};
    void notify() override
    {
        ++notified;
        thread = QThread::currentThreadId();
    }
    void setEnable(bool) override {}
    void setVoxThreshold(float t) override { vox = t; }
};
} // namespace

class TestFakeHost : public QObject
{
    Q_OBJECT

private slots:
    void endpointsCallFromTheirOwnThread_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("inChannels");
        QTest::addColumn<int>("outChannels");
        QTest::newRow("sound out stereo") << "sound" << 512 << 2 << 2;
        QTest::newRow("sound out mono input") << "sound" << 256 << 1 << 2;
        QTest::newRow("vac 0") << "vac0" << 441 << 2 << 2;
        // No input channels: the callback must get an empty input vector while its output still
        // holds 100 * 2 = 200 samples.
        QTest::newRow("vac 1 no input") << "vac1" << 100 << 0 << 2;
        QTest::newRow("line-out 0") << "line0" << 480 << 2 << 2;
        // More output channels than input: 64 frames give 128 input samples and 256 output
        // samples, so a mix-up of the two counts shows.
        QTest::newRow("line-out 1 quad") << "line1" << 64 << 2 << 4;
    }
    void endpointsCallFromTheirOwnThread()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, frames);
        QFETCH(int, inChannels);
        QFETCH(int, outChannels);
        FakeBridge bridge;
        AudioPump* pump = nullptr;
        Seen seen;
        if (endpoint == "sound") {
            bridge.soundOut()->setCallback(watching(seen, 0.25f));
            pump = &bridge.fakeSoundOut().audio();
        } else if (endpoint.startsWith("vac")) {
            // The bool becomes the index: "vac1" gives 1 and "vac0" gives 0. The line-out branch
            // does the same.
            const unsigned i = endpoint.endsWith('1');
            bridge.vacManager()->vac(i)->setCallback(watching(seen, 0.25f));
            pump = &bridge.fakeVacManager().fakeVac(i)->audio();
        } else {
            const unsigned i = endpoint.endsWith('1');
            bridge.lineOutManager()->lineOut(i)->setCallback(watching(seen, 0.25f));
            pump = &bridge.fakeLineOutManager().fakeLineOut(i)->audio();
        }
        // Makes three calls, each with every input sample at 0.5, and returns one record per call.
        // All three are over when it returns, so the counters can be compared at once without
        // waiting.
        const auto runs = pump->run(std::size_t(frames), std::size_t(inChannels), std::size_t(outChannels), 3, 0.5f);
        QCOMPARE(int(runs.size()), 3);
        QCOMPARE(seen.calls.load(), 3);
        QVERIFY(seen.thread.load() != QThread::currentThreadId());
        QCOMPARE(runs.back().thread, seen.thread.load());
        // Sizes count samples, not frames: 512 stereo frames make 1024.
        QCOMPARE(seen.inSize.load(), std::size_t(frames * inChannels));
        QCOMPARE(seen.outSize.load(), std::size_t(frames * outChannels));
        QCOMPARE(seen.inChannels.load(), std::size_t(inChannels));
        QCOMPARE(seen.outChannels.load(), std::size_t(outChannels));
        if (inChannels)
            QCOMPARE(seen.firstInput.load(), 0.5f);
        QVERIFY(runs.back().result);
        QCOMPARE(runs.back().out.size(), std::size_t(frames * outChannels));
        QCOMPARE(runs.back().out.front(), 0.25f);
    }

    void emptyCallbackGivesSilence()
    {
        FakeSoundOut out;
        Seen seen;
        out.setCallback(watching(seen, 1.0f));
        QVERIFY(out.audio().hasCallback());
        // Setting an empty callback takes the earlier one away; the pump then has nothing to call,
        // so seen must stay at zero calls.
        out.setCallback(AudioCallback());
        QVERIFY(!out.audio().hasCallback());
        const auto runs = out.audio().run(16, 2, 2);
        QCOMPARE(seen.calls.load(), 0);
        // With no callback the run still yields a record: its result is false and its output is 16
        // * 2 = 32 zeros.
        QVERIFY(!runs.at(0).result);
        QCOMPARE(runs.at(0).out, std::vector<float>(32, 0.0f));
        QCOMPARE(out.calls().count("setCallback"), 2);
        // The recorded argument says whether the callback held a function, so the last call, made
        // with an empty one, reads false.
        QCOMPARE(out.calls().last("setCallback").args.at(0).toBool(), false);
    }

    void streamingKeepsCalling()
    {
        FakeLineOut line;
        Seen seen;
        line.setCallback(watching(seen, 0.75f));
        // The sink hears every streamed call's output, on the pump's thread.
        std::atomic<int> sunk{0};
        // The sink runs on the pump's thread, where a failed QVERIFY would only leave the lambda.
        // It clears this flag instead, and the test thread judges it after the stop.
        std::atomic<bool> allFilled{true};
        line.audio().setSink([&](const std::vector<float>& out, std::size_t channels) {
            if (channels != 2 || out.size() != 480 * 2 || out.front() != 0.75f || out.back() != 0.75f)
                allFilled.store(false);
            sunk.fetch_add(1);
        });
        line.audio().start(480, 2, 2, 1);
        QTRY_VERIFY_WITH_TIMEOUT(seen.calls.load() >= 5, 5000);
        line.audio().stop();
        // Read only after stop(), when the count must be final: a call during the 20 ms wait would
        // make it differ. The pump's own count and the sink's must match it too, so no call was
        // lost between them.
        const int after = seen.calls.load();
        QTest::qWait(20);
        QCOMPARE(seen.calls.load(), after);
        QCOMPARE(line.audio().streamedCalls(), after);
        QCOMPARE(sunk.load(), after);
        QVERIFY(allFilled.load());
    }

    void vacReportsItsRate()
    {
        FakeVacManager vacs;
        QCOMPARE(vacs.vac(0)->format().sampleRate, quint64(48000));
        vacs.fakeVac(1)->setRate(44100);
        QCOMPARE(vacs.vac(1)->format().sampleRate, quint64(44100));
        QCOMPARE(vacs.vac(0)->format().sampleRate, quint64(48000));
        // Index 2 lies beyond the initial count and gives null until setCount(3) makes it
        // available. Raising the count must leave the existing cables as they are, which is why
        // cable 1 is checked for 44100 again.
        QVERIFY(vacs.vac(2) == nullptr);
        vacs.setCount(3);
        QVERIFY(vacs.vac(2) != nullptr);
        QCOMPARE(vacs.fakeVac(1)->format().sampleRate, quint64(44100));
    }

    void lineOutHasTwoCwCores()
    {
        FakeLineOutManager lines;
        auto line = lines.lineOut(0);
        auto a = line->cwCore();
        auto b = line->cwCore2();
        QVERIFY(a && b && a != b);
        QCOMPARE(line->cwCore(), a);
        Qt::HANDLE keyer = nullptr;
        // Keys from a second thread so that the recorded thread can be told from the test's. keyer
        // can be a plain variable because it is read only after join().
        std::thread t([&] {
            keyer = QThread::currentThreadId();
            a->key(true);
            b->dash(true);
            b->dot(false);
        });
        t.join();
        auto fa = lines.fakeLineOut(0)->fakeCwCore(0);
        auto fb = lines.fakeLineOut(0)->fakeCwCore(1);
        QCOMPARE(fa->calls().count("key"), 1);
        QCOMPARE(fa->calls().last("key").thread, keyer);
        QCOMPARE(fb->calls().count("dash"), 1);
        QCOMPARE(fb->calls().count("dot"), 1);
        // The two cores of one line-out record apart: the key call on the first must not show on
        // the second.
        QCOMPARE(fb->calls().count("key"), 0);
        QVERIFY(lines.lineOut(1)->cwCore() != a);
    }

    void soundOutCoreCanBeReplaced()
    {
        FakeSoundOut out;
        auto first = out.cwCore();
        out.replaceCwCore();
        QVERIFY(out.cwCore() != first);
        // Only the two reads through cwCore() are counted; replacing the core adds nothing to that
        // count.
        QCOMPARE(out.calls().count("cwCore"), 2);
    }

    void notchControlServesChosenBands()
    {
        FakeRadioNotchFilterControl notch;
        QCOMPARE(notch.bandCount(), std::size_t(0));
        QCOMPARE(notch.filterCount(), std::size_t(0));
        FakeRadioNotchFilterControl::Band b0{true, {{true, 7050000.0, 100.0}, {false, 7100000.0, 50.0}}};
        FakeRadioNotchFilterControl::Band b1{false, {{false, 0.0, 0.0}, {true, 14200000.0, 80.0}}};
        notch.setBands({b0, b1});
        QCOMPARE(notch.bandCount(), std::size_t(2));
        // This is the number of filters in a band, not the total: two bands of two filters give 2,
        // not 4.
        QCOMPARE(notch.filterCount(), std::size_t(2));
        QVERIFY(notch.isEnabled(0));
        QVERIFY(!notch.isEnabled(1));
        // A band past the end reads as disabled, and a filter asked of such a band comes back
        // disabled as well.
        QVERIFY(!notch.isEnabled(2));
        QCOMPARE(notch.filter(1, 1).freq, 14200000.0);
        QCOMPARE(notch.filter(0, 0).width, 100.0);
        QCOMPARE(notch.filter(5, 0).enable, false);

        QSignalSpy params(&notch, &RadioNotchFilterControlAbstract::paramChanged);
        QSignalSpy enables(&notch, &RadioNotchFilterControlAbstract::enableFiltersChanged);
        notch.changeFilter(1, 0, {true, 14100000.0, 60.0});
        notch.changeEnabled(1, true);
        // Band 9 does not exist, so this change must send no signal; paramChanged therefore stays
        // at 1.
        notch.changeFilter(9, 0, {true, 1.0, 1.0});
        QCOMPARE(params.count(), 1);
        QCOMPARE(enables.count(), 1);
        QCOMPARE(params.at(0).at(3).toDouble(), 14100000.0);
        QVERIFY(notch.isEnabled(1));
        // The three reads above, including the one from the missing band 5. Changing a filter does
        // not count as reading it.
        QCOMPARE(notch.calls().count("filter"), 3);
    }

    void managerRecordsPureOperationsWithThreads()
    {
        FakeDeviceManager m;
        Qt::HANDLE worker = nullptr;
        std::thread t([&] {
            worker = QThread::currentThreadId();
            m.setPreamp(3);
            m.setDrive(1, 0.75);
        });
        t.join();
        const Call c = m.calls().last("setPreamp");
        QCOMPARE(c.thread, worker);
        QCOMPARE(c.args, (QVariantList{3u}));
        QCOMPARE(m.calls().last("setDrive").args.at(1).toDouble(), 0.75);

        // Sets the value that later calls of rf return. It is not a call of rf itself, so the
        // count at the end is 1.
        m.calls().setResult("rf", 12.5);
        QCOMPARE(m.rf(0), 12.5);
        QCOMPARE(m.tranceivers(), 0u);
        QCOMPARE(m.stand(), static_cast<StendAbstract*>(&m.fakeStend()));
        QCOMPARE(m.sensors(), static_cast<SensorsAbstract*>(&m.fakeSensors()));
        QCOMPARE(m.antennaSwitcher, static_cast<AntennaSwitcherAbstract*>(&m.fakeAntennaSwitcher()));
        QCOMPARE(m.ecoderSwitch.size(), 2);
        QCOMPARE(m.calls().count("rf"), 1);
    }

    void managerTimerTicksOnItsOwnThread()
    {
        FakeDeviceManager m;
        QVERIFY(m.timer != nullptr);
        QVERIFY(m.timer->isOpen());
        std::atomic<int> ticks{0};
        std::atomic<Qt::HANDLE> where{nullptr};
        const auto id = m.timer->attach([&] {
            where = QThread::currentThreadId();
            ++ticks;
        });
        QTRY_VERIFY_WITH_TIMEOUT(ticks.load() >= 3, 5000);
        QVERIFY(where.load() != QThread::currentThreadId());
        // The callback refers to locals that are destroyed before m, whose timer would otherwise
        // go on calling it.
        m.timer->deattach(id);
    }

    // What the root's tests read of the manager: a signal's receivers, the menu it took
    // (which it deletes with itself, as the host does), the timer's callbacks, and the order
    // of calls across fakes.
    void managerCountsHoldsAndOrders()
    {
        // QPointer turns null when the menu is deleted, which lets the test see the deletion after
        // the manager has gone.
        QPointer<QMenu> menu = new QMenu;
        {
            FakeDeviceManager m;
            QCOMPARE(m.receiverCount("txClipperEnableChanged(bool)"), 0);
            QObject context;
            QObject::connect(&m, &DeviceManagerAbstract::txClipperEnableChanged, &context, [] {});
            // Connected by signature text, to show that both styles of connection are counted. Qt
            // normalises the text, so the space after the comma does not matter when the count is
            // asked for without it.
            QObject::connect(&m, SIGNAL(apfChanged(quint32, bool)), &context, SLOT(deleteLater()));
            QCOMPARE(m.receiverCount("txClipperEnableChanged(bool)"), 1);
            QCOMPARE(m.receiverCount("apfChanged(quint32,bool)"), 1);

            QSignalSpy shown(&m, &DeviceManagerAbstract::deviceMenuChanged);
            m.setDeviceMenu(menu);
            // The same menu again: the call is recorded a second time, but deviceMenuChanged is
            // sent only when the menu changes.
            m.setDeviceMenu(menu);
            QCOMPARE(m.calls().count("setDeviceMenu"), 2);
            QCOMPARE(shown.count(), 1);

            QCOMPARE(m.fakeTimer().callbackCount(), std::size_t(0));
            const auto id = m.fakeTimer().attach([] {});
            QCOMPARE(m.fakeTimer().callbackCount(), std::size_t(1));
            m.fakeTimer().deattach(id);
            QCOMPARE(m.fakeTimer().callbackCount(), std::size_t(0));

            FakeBridge bridge;
            bridge.fakeVacManager().setCount(2);
            m.setPreamp(1);
            bridge.fakeLineOutManager().setCount(2);
            // Three separate recorders are involved, so these comparisons hold only if they draw
            // their order numbers from one common sequence.
            QVERIFY(bridge.fakeVacManager().calls().last("setCount").order < m.calls().last("setPreamp").order);
            QVERIFY(m.calls().last("setPreamp").order < bridge.fakeLineOutManager().calls().last("setCount").order);
            QVERIFY(!menu.isNull());
        }
        QVERIFY(menu.isNull());
    }

    void appMainWindowIsPublishedAsAnAddress()
    {
        QWidget window;
        {
            // Publishes the window's address as a number in an application property while this
            // object lives. Its destructor must withdraw the property, or a reader could follow
            // the address of a window that is gone.
            AppMainWindow published(&window);
            QCOMPARE(qApp->property("AppMainWindow").toULongLong(), quint64(reinterpret_cast<quintptr>(&window)));
        }
        QVERIFY(!qApp->property("AppMainWindow").isValid());
    }

    void sensorsAndStandRecord()
    {
        FakeDeviceManager m;
        // QSignalSpy connects directly, so the emission is recorded on the worker's thread without
        // an event loop, and the count is ready after join().
        QSignalSpy temperature(&m.fakeSensors(), &SensorsAbstract::temperatureChanged);
        std::thread t([&] {
            m.sensors()->setTemperature(41.5f);
            m.sensors()->setRxDbm(1, 0, -73.0f);
            m.stand()->setUpit(13.8);
        });
        t.join();
        QCOMPARE(temperature.count(), 1);
        QCOMPARE(m.fakeSensors().calls().last("setRxDbm").args, (QVariantList{1u, 0u, -73.0f}));
        QCOMPARE(m.stand()->Upit(), 13.8);
        m.fakeAntennaSwitcher().setState(1, 2);
        QCOMPARE(m.antennaSwitcher->switchState(1), 2);
        QCOMPARE(m.antennaSwitcher->switchState(0), 0);
    }

    void bridgeHandsOutTheSameObjects()
    {
        FakeBridge bridge;
        QCOMPARE(bridge.soundOut(), bridge.soundOut());
        QCOMPARE(bridge.vacManager(), bridge.vacManager());
        QCOMPARE(&bridge.threadPool(), &bridge.threadPool());
        QCOMPARE(&bridge.signalAnalyzer(), &bridge.signalAnalyzer());
        QCOMPARE(bridge.pcAudioStream(), bridge.pcAudioStream());
        QCOMPARE(bridge.iqRecorderConfigure(), &bridge.fakeIqRecorderConfigure());
        // The two calls in the first comparison; handing out the same object does not keep a call
        // from being recorded.
        QCOMPARE(bridge.calls().count("soundOut"), 2);
        bridge.fakeSignalAnalyzer().setFftSize(2048);
        QCOMPARE(bridge.signalAnalyzer().txFftSize(), 2048);
    }

    void bridgePoolCanBeFilled()
    {
        tp::ThreadPoolOptions o;
        // One worker and a queue of two make the limit exact: one task running, two waiting, and
        // the next one refused.
        o.threadCount = 1;
        o.queueSize = 2;
        FakeBridge bridge(o);
        std::atomic<bool> release{false};
        std::atomic<bool> holding{false};
        bridge.threadPool().post([&] {
            holding = true;
            while (!release.load())
                std::this_thread::yield();
        });
        // The worker must have taken the holding task before more are posted. Until then that task
        // could still fill a place in the queue, and a later post would be refused too early.
        QTRY_VERIFY_WITH_TIMEOUT(holding.load(), 5000);
        bridge.threadPool().post([] {});
        bridge.threadPool().post([] {});
        QVERIFY_EXCEPTION_THROWN(bridge.threadPool().post([] {}), std::runtime_error);
        // Ends the worker's loop, which would otherwise spin for ever and keep the pool's thread
        // from finishing.
        release = true;
    }

    void pcAudioStreamExchangesFrames()
    {
        FakePcAudioStream stream;
        auto listener = std::make_shared<Listener>();
        stream.addListener(listener);
        float buf[8] = {};
        // Nothing is queued yet, so the read fails. The eight floats queued next are exactly the
        // four stereo frames the second read asks for, and buf[7] is the right sample of the last
        // frame.
        QVERIFY(!stream.read(4, buf));
        stream.queueFrames({1, 2, 3, 4, 5, 6, 7, 8});
        QVERIFY(stream.read(4, buf));
        QCOMPARE(buf[7], 8.0f);
        QVERIFY(stream.write(4, buf));
        QCOMPARE(stream.written().size(), std::size_t(8));
        stream.notifyListeners();
        // notifyListeners() calls from another thread but has finished by the time it returns, so
        // no wait is needed here.
        QCOMPARE(listener->notified.load(), 1);
        QVERIFY(listener->thread.load() != QThread::currentThreadId());
        stream.setVoxThreshold(-30.0f);
        QCOMPARE(listener->vox.load(), -30.0f);
    }

    void serversRecordBlocks()
    {
        FakeIqServer iq;
        FakeAudioServer audio;
        std::vector<Tamrel::complex<double>> block(200, {0.5, -0.5});
        iq.writeIq(1, block.data(), block.size());
        // A block is recorded as its receiver, its length in pairs and the real part of its first
        // sample, not as the whole data.
        QCOMPARE(iq.calls().last("writeIq").args, (QVariantList{quint64(1), quint64(200), 0.5}));
        // Until a transmit level is set there is no audio to read and the call returns false.
        // Afterwards it fills the block up to its last pair, number 199.
        QVERIFY(!audio.readTx(0, block.data(), block.size()));
        audio.setTxLevel(0.25);
        QVERIFY(audio.readTx(0, block.data(), block.size()));
        QCOMPARE(block[199].im, 0.25);
        iq.setMode(3);
        QCOMPARE(iq.mode(), 3);
    }
};

// A full QApplication is needed because the tests create a QMenu and a QWidget; a main without the
// GUI would not do.
QTEST_MAIN(TestFakeHost)
#include "test_fakehost.moc"
