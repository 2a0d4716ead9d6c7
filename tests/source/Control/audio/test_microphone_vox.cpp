#include <QtTest>

#include <atomic>
#include <thread>

#include "MicFixture.h"
#include "support/MessageCapture.h"

using namespace mictest;

namespace
{
constexpr qint64 kGuardNs = 500LL * 1000 * 1000;
const COMPLEX kLoud { 0.5, 0.0 };
const COMPLEX kSilence { 0.0, 0.0 };
constexpr qint64 kHostRate = 48000;

// A receiver on the GUI thread, as device control is: records where each packet arrived.
class GuiReceiver : public QObject
{
    Q_OBJECT
public:
    GuiReceiver() { connect(mic(), &MicrophoneZavrin2::buttons, this, &GuiReceiver::onButtons); }
    QVector<QByteArray> packets;
    QVector<QThread*> threads;

public slots:
    void onButtons(const QByteArray& p)
    {
        packets.append(p);
        threads.append(QThread::currentThread());
    }
};
} // namespace

class TestMicrophoneVox : public QObject
{
    Q_OBJECT
private:
    PacketLog* log = nullptr;
    Pump pump;

    bool loudUntilPackets(int n)
    {
        return pump.run(kLoud, -1, [this, n] { return log->count() >= n; });
    }
    // Started, VOX on, with the given selection (the computer's microphone by default).
    static void listen(Microphone selection = 2)
    {
        mic()->setStart(true);
        mic()->setMicrophone(selection);
        mic()->setVox(true);
    }
    QString describe() const
    {
        QStringList s;
        for (const auto& e : log->entries())
            s << QStringLiteral("%1 ms: %2").arg(e.ns / 1000000).arg(QString::fromLatin1(e.packet.toHex()));
        return s.join(QStringLiteral("; "));
    }

private slots:
    void initTestCase() { log = new PacketLog; }
    void cleanupTestCase()
    {
        putAtRest();
        delete log;
    }
    void init()
    {
        QVERIFY2(atRest(), "an earlier case left the microphone running");
        log->clear();
    }
    void cleanup()
    {
        putAtRest();
        QVERIFY(atRest());
    }

    // However loud the input, no VOX within 500 ms of the last change of the path; the time
    // is taken before the call, so the margin is on the safe side.
    void guardAfterEachChange_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("setStart") << "setStart";
        QTest::newRow("setVox") << "setVox";
        QTest::newRow("setMicrophone") << "setMicrophone";
    }
    void guardAfterEachChange()
    {
        QFETCH(QString, call);
        if (call != "setStart")
            mic()->setStart(true);
        if (call != "setVox")
            mic()->setVox(true);
        if (call != "setMicrophone")
            mic()->setMicrophone(2);
        const qint64 before = log->now();
        if (call == "setStart")
            mic()->setStart(true);
        else if (call == "setVox")
            mic()->setVox(true);
        else
            mic()->setMicrophone(2);

        QVERIFY2(loudUntilPackets(1), "loud audio never switched VOX on");
        const auto entries = log->entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].packet, expectedPacket(true));
        QVERIFY2(entries[0].ns - before > kGuardNs,
            qPrintable(QStringLiteral("VOX %1 ms after %2").arg((entries[0].ns - before) / 1e6).arg(call)));
    }

    // The transceiver's own inputs have nothing for the detector: loud audio long after the
    // guard sends nothing. The same audio with the computer's microphone selected does.
    void transceiverInputsNeverKey_data()
    {
        QTest::addColumn<int>("selection");
        QTest::newRow("Mic 1") << 0;
        QTest::newRow("Mic 2") << 1;
    }
    void transceiverInputsNeverKey()
    {
        QFETCH(int, selection);
        listen(selection);
        waitUntil(*log, log->now(), 600);
        QVERIFY(pump.run(kLoud, kHostRate));
        QVERIFY2(log->count() == 0, qPrintable(describe()));

        const qint64 before = log->now();
        mic()->setMicrophone(2);
        QVERIFY(loudUntilPackets(1));
        QCOMPARE(log->entries()[0].packet, expectedPacket(true));
        QVERIFY(log->entries()[0].ns - before > kGuardNs);
    }

    // Thresholds above -10 dB act as -10 dB: at -7 dB, 0.38 (-8.4 dB) is a voice and 0.25
    // (-12 dB) is not. Both stay clear of the converter's overshoot around -7 dB.
    void thresholdAboveCeilingActsAsMinus10()
    {
        mic()->setVoxThreshold(-7);
        QCOMPARE(mic()->voxThreshold(), -7);
        listen();
        waitUntil(*log, log->now(), 600);
        QVERIFY(pump.run(COMPLEX { 0.25, 0.0 }, kHostRate / 4));
        QVERIFY2(log->count() == 0, qPrintable(describe()));
        QVERIFY(pump.run(COMPLEX { 0.0, 0.38 }, -1, [this] { return log->count() > 0; }));
        QCOMPARE(log->entries()[0].packet, expectedPacket(true));
    }

    // Voice, quiet, voice: one packet per change, from the detector thread, queued to a
    // receiver on the GUI thread, each with its debug line.
    void onlyChangesAreReported()
    {
        zvtest::MessageCapture capture;
        GuiReceiver receiver;
        mic()->setVoxTimeout(50);
        listen();
        QVERIFY(loudUntilPackets(1));
        QVERIFY(pump.run(kLoud, kHostRate / 2));
        QVERIFY2(log->count() == 1, qPrintable(describe()));
        QVERIFY(pump.run(kSilence, kHostRate / 2));
        QVERIFY2(log->count() == 2, qPrintable(describe()));
        QVERIFY(loudUntilPackets(3));

        const auto entries = log->entries();
        QCOMPARE(entries.size(), 3);
        const bool want[] = { true, false, true };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(entries[i].packet, expectedPacket(want[i]));
            QCOMPARE(entries[i].thread, static_cast<QThread*>(mic()));
        }
        QTRY_COMPARE(receiver.packets.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(receiver.packets[i], expectedPacket(want[i]));
            QCOMPARE(receiver.threads[i], QThread::currentThread());
        }
        int on = 0, off = 0;
        for (const QString& m : capture.messages()) {
            const QString bare = zvtest::withoutBlanks(m);
            on += bare == QStringLiteral("voidMicrophoneZavrin2::setVoxActive(bool)true");
            off += bare == QStringLiteral("voidMicrophoneZavrin2::setVoxActive(bool)false");
        }
        QCOMPARE(on, 2);
        QCOMPARE(off, 1);
    }

    // Switching VOX off sends nothing; the reported state stays until reset(), a microphone
    // selection or the detector's next report. From the GUI thread the packet arrives at once.
    void lastStateStaysUntilCleared_data()
    {
        QTest::addColumn<QString>("clearBy");
        QTest::newRow("reset") << "reset";
        QTest::newRow("setMicrophone") << "setMicrophone";
        QTest::newRow("detector") << "detector";
    }
    void lastStateStaysUntilCleared()
    {
        QFETCH(QString, clearBy);
        GuiReceiver receiver;
        listen();
        QVERIFY(loudUntilPackets(1));
        QTRY_COMPARE(receiver.packets.size(), 1);

        mic()->setVox(false);
        QVERIFY(!mic()->isRunning());
        QVERIFY(pump.run(kLoud, kHostRate / 4));
        QCoreApplication::processEvents();
        QCOMPARE(log->count(), 1);
        QCOMPARE(receiver.packets.size(), 1);

        if (clearBy == "detector") {
            mic()->setVox(true);
            QVERIFY(loudUntilPackets(2));
            QCOMPARE(log->entries()[1].thread, static_cast<QThread*>(mic()));
        } else {
            if (clearBy == "reset")
                mic()->reset();
            else
                mic()->setMicrophone(2);
            QCOMPARE(log->count(), 2);
            QCOMPARE(receiver.packets.size(), 2);
            QCOMPARE(receiver.threads[1], QThread::currentThread());
        }
        QCOMPARE(log->entries()[1].packet, expectedPacket(false));
    }

    // reset() forgets the voice heard: with a long hang still running, silence after it keys
    // nothing.
    void resetEndsTheHang()
    {
        mic()->setVoxTimeout(1000);
        listen();
        QVERIFY(loudUntilPackets(1));
        // Some silence flushes the loud samples still on their way; the hang holds VOX on.
        QVERIFY(pump.run(kSilence, kHostRate / 10));
        QCOMPARE(log->count(), 1);
        mic()->reset();
        QCOMPARE(log->count(), 2);
        QVERIFY(pump.run(kSilence, kHostRate / 4));
        QVERIFY2(log->count() == 2, qPrintable(describe()));
        // Nothing reported active: nothing to clear.
        mic()->reset();
        QCOMPARE(log->count(), 2);
    }

    // A detector that started inside its hang would key the transmitter with the first
    // second of silence once the guard is over.
    void silenceNeverKeys()
    {
        mic()->setVoxTimeout(1000);
        listen();
        waitUntil(*log, log->now(), 600);
        QVERIFY(pump.run(kSilence, 2 * kHostRate));
        QVERIFY2(log->count() == 0, qPrintable(describe()));
        // The same road does carry a voice.
        QVERIFY(loudUntilPackets(1));
        QCOMPARE(log->entries()[0].packet, expectedPacket(true));
    }

    // Audio keeps arriving from a host audio thread while VOX is switched off.
    void voxOffReturnsWhileAudioFlows()
    {
        listen();
        std::atomic<bool> stop { false };
        std::atomic<bool> gaveUp { false };
        std::atomic<qint64> accepted { 0 };
        std::thread host([&] {
            std::vector<COMPLEX> block(Pump::kBlock, kLoud);
            QElapsedTimer t;
            t.start();
            while (!stop.load()) {
                if (t.elapsed() > 10000) {
                    gaveUp.store(true);
                    break;
                }
                if (mic()->write(block))
                    accepted.fetch_add(1);
                else
                    std::this_thread::yield();
            }
        });
        QElapsedTimer t;
        t.start();
        // The block is readable before write() returns and is counted: wait for both.
        while ((mic()->readAvalible() == 0 || accepted.load() == 0) && t.elapsed() < 5000)
            QThread::msleep(1);
        const bool flowing = mic()->readAvalible() > 0;
        QVERIFY(accepted.load() > 0);

        t.restart();
        mic()->setVox(false);
        const qint64 took = t.elapsed();
        const bool stillFeeding = !gaveUp.load();
        stop.store(true);
        host.join();

        QVERIFY2(flowing, "no audio reached the detector");
        QVERIFY2(stillFeeding, "setVox(false) returned only after the audio stopped");
        QVERIFY2(took < 2000, qPrintable(QStringLiteral("setVox(false) took %1 ms").arg(took)));
        QVERIFY(!mic()->isRunning());
    }
};

QTEST_GUILESS_MAIN(TestMicrophoneVox)
#include "test_microphone_vox.moc"
