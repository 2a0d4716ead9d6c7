// The host's audio endpoints as init binds them, the gate that keeps their calls out of a
// torn-down hub, and the CW events that reach the host's side-tone cores: the serial keyer's
// through the host timer and the transceiver's paddle.
#include <QComboBox>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "RootRig.h"
#include "Zavrin2dxAudioGate.h"
#include "source/Dsp/receiver/ReceiverAccess.h"
#include "support/serialport/ScriptedSerialPort.h"

using namespace roottest;

namespace
{
enum Endpoint { SoundOut, Vac, LineOut };

fakehost::AudioPump& pumpOf(RootRig& rig, int endpoint, unsigned index = 0)
{
    switch (endpoint) {
    case SoundOut:
        return rig.bridge.fakeSoundOut().audio();
    case Vac:
        return rig.bridge.fakeVacManager().fakeVac(index)->audio();
    default:
        return rig.bridge.fakeLineOutManager().fakeLineOut(index)->audio();
    }
}

bool silent(const std::vector<float>& v)
{
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

void addEndpointRows()
{
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<unsigned>("index");
    const QList<QPair<QString, int>> endpoints { { "sound output", SoundOut }, { "VAC", Vac },
        { "line-out", LineOut } };
    for (const auto& e : endpoints)
        for (unsigned index : { 0u, 1u })
            if (e.second != SoundOut || index == 0)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(e.first).arg(index)))
                    << e.second << index;
}

// Every call the named recorders saw, in the order they came, as "who what(args)".
QStringList inOrder(const QList<QPair<QString, fakehost::Recorder*>>& recorders, QList<Qt::HANDLE>* threads)
{
    QVector<QPair<fakehost::Call, QString>> all;
    for (const auto& r : recorders)
        for (const fakehost::Call& c : r.second->all())
            all.append({ c, r.first });
    std::sort(
        all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first.order < b.first.order; });
    QStringList out;
    for (const auto& e : all) {
        QStringList args;
        for (const QVariant& a : e.first.args)
            args << QString::number(a.toInt());
        out << QStringLiteral("%1 %2(%3)").arg(e.second, e.first.name, args.join(','));
        threads->append(e.first.thread);
    }
    return out;
}
} // namespace

class TestRootAudio : public QObject
{
    Q_OBJECT

private slots:
    void stoppedHub_data() { addEndpointRows(); }
    // Until the device starts, every endpoint gets silence; a line-out also hears false.
    void stoppedHub()
    {
        QFETCH(int, endpoint);
        QFETCH(unsigned, index);
        const bool result = endpoint != LineOut;
        RootRig rig(RootRig::Initialised);
        fakehost::AudioPump& pump = pumpOf(rig, endpoint, index);
        QVERIFY(pump.hasCallback());
        const auto runs = pump.run(480, 2, 2, 3, 0.5f);
        for (const fakehost::CallbackRun& run : runs) {
            QCOMPARE(run.result, result);
            QCOMPARE(run.out.size(), std::size_t(960));
            QVERIFY(silent(run.out));
        }
    }

    void callTakenBeforeTeardown_data()
    {
        QTest::addColumn<bool>("throughDeinit");
        QTest::newRow("deinit, then destroyed") << true;
        QTest::newRow("destructor alone") << false;
    }
    // The host's audio threads may have taken their callbacks before deinit or the destructor
    // put the empty ones in their place, and call them when the hub and its receivers are gone:
    // every call gets silence and false and never reaches them (ASan watches the freed memory).
    void callTakenBeforeTeardown()
    {
        QFETCH(bool, throughDeinit);
        const QList<QPair<int, unsigned>> endpoints { { SoundOut, 0 }, { Vac, 0 }, { Vac, 1 }, { LineOut, 0 },
            { LineOut, 1 } };
        std::vector<AudioCallback> taken;
        {
            RootRig rig(RootRig::Initialised);
            rig.dsp().Start(true);
            for (const auto& e : endpoints)
                taken.push_back(pumpOf(rig, e.first, e.second).callback());
            if (throughDeinit)
                rig.root->deinit();
        }
        for (std::size_t i = 0; i < taken.size(); ++i) {
            QVERIFY(taken[i]);
            std::vector<float> in(2 * 480, 0.5f);
            std::vector<float> out(2 * 480, 1.0f);
            bool result = true;
            std::thread audio([&] { result = taken[i](in, out, 2, 2); });
            audio.join();
            QVERIFY2(!result && silent(out), qPrintable(QStringLiteral("endpoint %1").arg(i)));
        }
    }

    // A call inside the hub when the teardown closes the gate holds the close until it has
    // left; one that stays past the bound ends the wait with false instead of a hang.
    void gateWaitsForTheCallInside()
    {
        using namespace std::chrono_literals;
        const auto gate = std::make_shared<AudioGate>();
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> left { false };
        const AudioCallback callback = AudioGate::guard(gate,
            [&, go = release.get_future().share()](
                std::vector<float>&, std::vector<float>&, std::size_t, std::size_t) {
                entered.set_value();
                go.wait();
                left.store(true);
                return true;
            });
        std::vector<float> in(8, 0.5f);
        std::vector<float> out(8, 1.0f);
        bool result = false;
        std::thread audio([&] { result = callback(in, out, 2, 2); });
        QVERIFY(entered.get_future().wait_for(5s) == std::future_status::ready);

        QElapsedTimer waited;
        waited.start();
        QVERIFY2(!gate->close(30ms), "a call is still inside");
        QVERIFY2(waited.elapsed() >= 29, qPrintable(QString::number(waited.elapsed())));
        QVERIFY(!gate->isOpen());
        auto closer = std::async(std::launch::async, [&] { return gate->close(10s) && left.load(); });
        release.set_value();
        QVERIFY2(closer.get(), "close() returned while the call was inside");
        audio.join();
        // Let in before the close: its own result stands.
        QVERIFY(result);
    }

    // Audio threads calling back to back while the gate closes, cycle after cycle, each
    // cycle with a gate of its own: once close() has said no call is inside, none of that
    // cycle's calls reaches its object any more.
    void noCallGetsInAfterTheClose()
    {
        using namespace std::chrono_literals;
        constexpr int kCycles = 3000;
        constexpr int kThreads = 3;
        struct Cycle {
            std::shared_ptr<AudioGate> gate = std::make_shared<AudioGate>();
            std::atomic<int> reached { 0 };
            AudioCallback callback;
            int atClose = 0;
        };
        std::vector<std::unique_ptr<Cycle>> cycles;
        std::mutex taking;
        AudioCallback current;
        std::atomic<bool> done { false };
        std::vector<std::thread> audio;
        for (int t = 0; t < kThreads; ++t)
            audio.emplace_back([&] {
                std::vector<float> in(2);
                std::vector<float> out(2);
                while (!done.load()) {
                    AudioCallback taken;
                    {
                        std::lock_guard<std::mutex> lock(taking);
                        taken = current;
                    }
                    for (int k = 0; taken && k < 64; ++k)
                        taken(in, out, 1, 1);
                }
            });
        for (int c = 0; c < kCycles; ++c) {
            auto cycle = std::make_unique<Cycle>();
            std::atomic<int>* reached = &cycle->reached;
            cycle->callback = AudioGate::guard(
                cycle->gate, [reached](std::vector<float>&, std::vector<float>&, std::size_t, std::size_t) {
                    reached->fetch_add(1);
                    return true;
                });
            {
                std::lock_guard<std::mutex> lock(taking);
                current = cycle->callback;
            }
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (cycle->reached.load() < kThreads && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (!cycle->gate->close(5s))
                break;
            cycle->atClose = cycle->reached.load();
            cycles.push_back(std::move(cycle));
        }
        done.store(true);
        for (std::thread& t : audio)
            t.join();
        QCOMPARE(int(cycles.size()), kCycles);
        int late = 0;
        for (const auto& cycle : cycles)
            late += cycle->reached.load() != cycle->atClose;
        QVERIFY2(late == 0,
            qPrintable(
                QStringLiteral("%1 of %2 cycles let a call in after the close").arg(late).arg(kCycles)));
    }

    // The cable's rate reaches its receiver before the resamplers start: a started resampler
    // refuses a new rate, so in the other order the receiver would stay at 48000 Hz.
    void vacOpensAtItsRate()
    {
        RootRig rig(RootRig::Initialised);
        auto vac0 = rig.bridge.fakeVacManager().fakeVac(0);
        vac0->setRate(44100);
        std::thread host([&] { vac0->open(); });
        host.join();
        using RA = ReceiverTestAccess;
        auto rx0 = rig.dsp().receiver(0);
        auto rx1 = rig.dsp().receiver(1);
        QCOMPARE(RA::vacRate(*rx0.unsafe_get()), 44100.0);
        QVERIFY(RA::vacOutOpen(*rx0.unsafe_get()));
        QCOMPARE(RA::vacRate(*rx1.unsafe_get()), 48000.0);
        QVERIFY(!RA::vacOutOpen(*rx1.unsafe_get()));

        // 2000 samples at 39062.5 Hz come out as about 2258 at 44100 Hz (2458 at 48000 Hz).
        orvxResamplerThread& out = RA::vacOut(*rx0.unsafe_get());
        std::vector<COMPLEX> block(200, COMPLEX { 0.1, 0.1 });
        for (int k = 0; k < 10; ++k)
            QVERIFY(out.write(block));
        const auto ring = out.buffer();
        QVERIFY(waitFor([&] { return ring->readAvailable() >= 2150; }, 3000));
        QTest::qWait(50);
        const unsigned produced = ring->readAvailable();
        QVERIFY2(produced >= 2150 && produced <= 2300, qPrintable(QString::number(produced)));
        vac0->close();
        QVERIFY(waitFor([&] { return !RA::vacOutOpen(*rx0.unsafe_get()); }, 2000));
    }

    void channelCounts_data()
    {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<int>("channels");
        for (int channels : { 1, 6 }) {
            QTest::newRow(qPrintable(QStringLiteral("sound output, %1").arg(channels)))
                << int(SoundOut) << channels;
            QTest::newRow(qPrintable(QStringLiteral("VAC, %1").arg(channels))) << int(Vac) << channels;
            QTest::newRow(qPrintable(QStringLiteral("line-out, %1").arg(channels)))
                << int(LineOut) << channels;
        }
    }
    // With the receivers running, an endpoint opened with another channel count than two
    // gets its buffer filled and nothing beyond it (ASan watches the vectors).
    void channelCounts()
    {
        QFETCH(int, endpoint);
        QFETCH(int, channels);
        RootRig rig(RootRig::Initialised);
        rig.dsp().Start(true);
        rig.bridge.fakeSoundOut().open();
        rig.bridge.fakeVacManager().fakeVac(0)->open();
        rig.bridge.fakeLineOutManager().fakeLineOut(0)->open();
        QCoreApplication::processEvents();
        const auto c = static_cast<std::size_t>(channels);
        const auto runs = pumpOf(rig, endpoint).run(512, c, c, 4, 0.25f);
        for (const fakehost::CallbackRun& run : runs) {
            QCOMPARE(run.out.size(), 512 * c);
            if (endpoint == Vac) {
                QVERIFY(run.result);
                QVERIFY(silent(run.out));
            } else if (endpoint == LineOut) {
                QVERIFY(!run.result);
                QVERIFY(silent(run.out));
            } else {
                QVERIFY(run.result);
            }
        }
        rig.dsp().Start(false);
    }

    void keyer_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("expected");
        const QStringList paddle { "dash(1)", "dot(0)" };
        auto on = [](const QStringList& cores, const QStringList& calls) {
            QStringList out;
            for (const QString& core : cores)
                for (const QString& call : calls)
                    out << core + ' ' + call;
            return out;
        };
        QTest::newRow("transceiver 0 paddle")
            << 0 << QStringList { "trx keyerProg(0,1,0)" } + on({ "sound", "line0a", "line0b" }, paddle);
        QTest::newRow("transceiver 0 key")
            << 1 << QStringList { "trx keyerProg(0,1)" } + on({ "sound", "line0a", "line0b" }, { "key(1)" });
        QTest::newRow("transceiver 1 paddle") << 2 << on({ "sound", "line1a", "line1b" }, paddle);
        QTest::newRow("transceiver 1 key") << 3 << on({ "sound", "line1a", "line1b" }, { "key(1)" });
    }
    // A serial paddle or key, polled on the host timer's worker thread, keys transmit/receive
    // control first and then the side-tone cores of the sound output and of that
    // transceiver's line-out, all on that thread.
    void keyer()
    {
        QFETCH(int, port);
        QFETCH(QStringList, expected);
        zvtest::ScriptedSerialFactory ports({ "zvKeyA", "zvKeyB" });
        RootRig rig(RootRig::Attached);
        Ui_Options& ui = rig.ui();
        QCheckBox* const enable[]
            = { ui.chbEnableAddKey, ui.chbEnableSecondKey, ui.chbEnableAddKey_2, ui.chbEnableSecondKey_2 };
        // Paddles: DSR is the dash. Keys: DSR is the key line, no PTT line.
        ui.cbDashDotMode->setCurrentIndex(0);
        ui.cbDashDotMode_2->setCurrentIndex(0);
        for (QComboBox* c : { ui.cbPttLine, ui.cbPttLine_2 })
            c->setCurrentIndex(0);
        for (QComboBox* c : { ui.cbKeyLine, ui.cbKeyLine_2 })
            c->setCurrentIndex(1);
        enable[port]->setChecked(true);

        fakehost::Recorder trx;
        QObject::connect(&A::trxControl(rig.r()), qOverload<uint, bool, bool>(&TrxControl::keyerProg),
            [&](uint t, bool dash, bool dot) { trx.record("keyerProg", t, dash, dot); });
        QObject::connect(&A::trxControl(rig.r()), qOverload<uint, bool>(&TrxControl::keyerProg),
            [&](uint t, bool key) { trx.record("keyerProg", t, key); });
        auto& lines = rig.bridge.fakeLineOutManager();
        const QList<QPair<QString, fakehost::Recorder*>> recorders {
            { "trx", &trx },
            { "sound", &rig.bridge.fakeSoundOut().fakeCwCore()->calls() },
            { "line0a", &lines.fakeLineOut(0)->fakeCwCore(0)->calls() },
            { "line0b", &lines.fakeLineOut(0)->fakeCwCore(1)->calls() },
            { "line1a", &lines.fakeLineOut(1)->fakeCwCore(0)->calls() },
            { "line1b", &lines.fakeLineOut(1)->fakeCwCore(1)->calls() },
        };
        ports.port(port)->setDsr(true);
        QList<Qt::HANDLE> threads;
        QVERIFY(waitFor(
            [&] {
                threads.clear();
                return inOrder(recorders, &threads).size() >= expected.size();
            },
            2000));
        QTest::qWait(20);
        threads.clear();
        QCOMPARE(inOrder(recorders, &threads), expected);
        for (Qt::HANDLE t : threads) {
            QCOMPARE(t, threads.first());
            QVERIFY2(t != QThread::currentThreadId(), "the keyer's events stay on the timer's thread");
        }
    }

    void devicePaddle_data()
    {
        QTest::addColumn<int>("transmits"); // the transceiver in MOX, -1 none
        QTest::addColumn<QString>("lineOut");
        QTest::newRow("no channel transmits") << -1 << "line0";
        QTest::newRow("transceiver 0 in MOX") << 0 << "line0";
        QTest::newRow("transceiver 1 in MOX") << 1 << "line1";
    }
    // The transceiver's own paddle sounds on the sound output and on the line-out of the
    // transceiver that transmits, line-out 0 when none does.
    void devicePaddle()
    {
        QFETCH(int, transmits);
        QFETCH(QString, lineOut);
        RootRig rig(RootRig::Attached);
        TrxControl& trx = A::trxControl(rig.r());
        if (transmits >= 0) {
            A::trxEnable(rig.r()).setGenTX(true);
            trx.setReceivers(2);
            trx.setStart(true);
            trx.setPtt_GUI(uint(transmits), true);
            QVERIFY(waitFor([&] { return trx.currentTranceiver() == transmits; }, 2000));
        }
        auto& lines = rig.bridge.fakeLineOutManager();
        const QList<QPair<QString, fakehost::Recorder*>> recorders {
            { "sound", &rig.bridge.fakeSoundOut().fakeCwCore()->calls() },
            { "line0a", &lines.fakeLineOut(0)->fakeCwCore(0)->calls() },
            { "line0b", &lines.fakeLineOut(0)->fakeCwCore(1)->calls() },
            { "line1a", &lines.fakeLineOut(1)->fakeCwCore(0)->calls() },
            { "line1b", &lines.fakeLineOut(1)->fakeCwCore(1)->calls() },
        };
        emit A::control(rig.r()).cwDashDotChanged(true, false);
        QStringList expected;
        for (const QString& core : { QStringLiteral("sound"), lineOut + 'a', lineOut + 'b' })
            expected << core + QStringLiteral(" dash(1)") << core + QStringLiteral(" dot(0)");
        QList<Qt::HANDLE> threads;
        QCOMPARE(inOrder(recorders, &threads), expected);
        if (transmits >= 0) {
            trx.setPtt_GUI(uint(transmits), false);
            trx.setStart(false);
        }
    }
};

QTEST_MAIN(TestRootAudio)
#include "test_root_audio.moc"
