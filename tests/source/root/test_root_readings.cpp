// What the host reads from the root and records through it: the spectrum buffers, the meter
// slots, the re-announced state, IQ recording by the device's state, and the voice switches.
#include <QDir>
#include <QTemporaryDir>

#include "Control/audio/voiceRecorder.h"
#include "Control/device/Control.h"
#include "Dsp/hub/Dsp.h"
#include "FunctionsZavrin2DX.h"
#include "RootSim.h"
#include "host/fake/FakeServers.h"
#include "source/Control/device/ControlWire.h"
#include "source/Dsp/hub/HubAccess.h"
#include "support/MessageCapture.h"

using namespace roottest;

// Each slot builds its own rig, so nothing set on one root shows in the next slot. What is kept in
// the class is the simulator handle, renewed before every test row.
class TestRootReadings : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

private slots:
    // Qt Test calls this before each data row, not once per function, so the rows of meterSlots
    // each start with a fresh simulator.
    void init()
    {
        m_sim = controltest::freshSimulator();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
    }

    void spectrumBuffersAreShared()
    {
        SimRig rig;
        ZV_NO_WAIT(rig.root->setFftSize(2048));
        const SpectrumView first = rig.root->receiverSpectrum(0);
        const SpectrumView second = rig.root->receiverSpectrum(1);
        // The two receivers hand out the same memory, so a view taken for one changes when the
        // other is read. The transmitter and the band scope must have memory of their own.
        QCOMPARE(first.spectrum, second.spectrum);
        QCOMPARE(first.waterfall, second.waterfall);
        QCOMPARE(second.size, std::size_t(2048));
        QVERIFY(rig.root->transmitterSpectrum(0).spectrum != first.spectrum);
        QVERIFY(rig.root->bandscopeSpectrum().spectrum != first.spectrum);
    }

    // Slot, manager call, signal: transcribed from the documented table.
    void meterSlots_data()
    {
        // An empty call name means the row expects nothing from that party. The signal column
        // holds the full signature, because the spy is set up from its text.
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("managerCall");
        QTest::addColumn<QString>("standCall");
        QTest::addColumn<QString>("signal");
        QTest::newRow("power") << "sensorPower" << "setPowerMeter" << "" << "powerMeter(uint,uint,double)";
        QTest::newRow("SWR") << "sensorSWR" << "setSwrMeter" << "" << "swrMeter(uint,uint,double)";
        QTest::newRow("temperature") << "sensorTemperature" << "" << "" << "temperatureMeter(double)";
        QTest::newRow("supply voltage") << "sensorUpit" << "" << "setUpit" << "UpitMeter(double)";
        QTest::newRow("supply current") << "sensorIpit" << "" << "setIpit" << "IpitMeter(double)";
        QTest::newRow("microphone") << "meterMic" << "" << "" << "micMeter(uint,uint,double)";
    }
    void meterSlots()
    {
        QFETCH(QString, slot);
        QFETCH(QString, managerCall);
        QFETCH(QString, standCall);
        QFETCH(QString, signal);
        for (int variant = 0; variant < 3; ++variant) {
            // 0: manager with stand, 1: manager without stand, 2: no manager.
            SimRig rig(variant != 2 ? RootRig::Attached : RootRig::Initialised);
            // The manager stays attached but reports no stand, so the manager's own call is still
            // expected and the stand's is not.
            if (variant == 1)
                rig.manager.calls().setPointer("stand", nullptr);
            const int index = rig.root->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(qPrintable(signal)));
            QVERIFY2(index >= 0, qPrintable(signal));
            QSignalSpy spy(rig.root.get(), rig.root->metaObject()->method(index));
            // Invoking by name reaches the slot through the meta-object, whatever its access.
            QVERIFY(QMetaObject::invokeMethod(rig.root.get(), qPrintable(slot), Q_ARG(double, 12.5)));
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0).last().toDouble(), 12.5);
            // The three-argument signals lead with two numbers, both 0, before the value; the
            // others carry the value alone.
            if (spy.at(0).size() == 3)
                QCOMPARE(spy.at(0).mid(0, 2), (QList<QVariant> { 0u, 0u }));
            // The manager hears the reading once in variants 0 and 1, with or without a stand.
            if (!managerCall.isEmpty())
                QCOMPARE(rig.manager.calls().count(managerCall), variant == 2 ? 0 : 1);
            if (!standCall.isEmpty())
                QCOMPARE(rig.manager.fakeStend().calls().count(standCall), variant == 0 ? 1 : 0);
        }
    }

    void emitAllSignalsAnnouncesState()
    {
        SimRig rig;
        A::onHideSpectrumSlopes(*rig.root, true);
        // The box is moved away before the spy exists. Setting it to the index it already has
        // would emit nothing, and the count of 1 below could not be reached.
        rig.ui().cbSampleRate->setCurrentIndex(1);
        QSignalSpy rate(rig.root.get(), &DeviceAbstract::changedSampleRate);
        rig.ui().cbSampleRate->setCurrentIndex(0);
        QCOMPARE(rate.count(), 1);
        // With the slopes hidden the change is announced as 36000, while emitAllSignals() below
        // announces the full 39062.5 for the same box entry.
        QCOMPARE(rate.at(0).at(0).toDouble(), 36000.0);
        QSignalSpy offsets(rig.root.get(), &DeviceAbstract::sDigOffset);
        QSignalSpy permission(rig.root.get(), &DeviceAbstract::moxEnable);
        rate.clear();
        rig.root->emitAllSignals();
        QCOMPARE(rate.count(), 1);
        QCOMPARE(rate.at(0).at(0).toDouble(), 39062.5);
        QCOMPARE(offsets.count(), 1);
        // The DIGL offset goes out negated and the DIGU offset as it stands in its box.
        QCOMPARE(offsets.at(0).at(0).toInt(), -rig.ui().sbDspDiglOffset->value());
        QCOMPARE(offsets.at(0).at(1).toInt(), rig.ui().sbDspDiguOffset->value());
        QVERIFY(permission.count() >= 2);
    }

    void writeIqByState()
    {
        QTemporaryDir folder;
        SimRig rig;
        rig.bridge.fakeIqRecorderConfigure().setPath(folder.path());
        QSignalSpy refused(rig.root.get(), &DeviceAbstract::sWriteIQ);
        const QString unopened = QStringLiteral("Failed to open IQ file for write!");
        zvtest::MessageBoxAnswerer boxes({ { unopened, QMessageBox::Ok } });
        // Counted anew at each call, so the checks see the files present at that moment.
        const auto files = [&] { return QDir(folder.path()).entryList({ "*.wav" }, QDir::Files).size(); };

        // Index 2 lies past the two receivers: no file, no refusal and no message box, even though
        // the device is closed.
        rig.root->writeIQ(true, 2);
        QCOMPARE(refused.count(), 0);
        QVERIFY(rig.root->open());
        // Open but not started: the host is told that recording is off for receiver 0, but no box
        // appears.
        rig.root->writeIQ(true, 0);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0), (QList<QVariant> { false, 0 }));
        QCOMPARE(files(), 0);
        QCOMPARE(boxes.answered(), 0);

        QVERIFY(rig.start());
        // From here to the unopenable folder the count must stay at 0, through a second start, the
        // stop, the close and the end of the recording.
        refused.clear();
        rig.root->writeIQ(true, 0);
        QCOMPARE(refused.count(), 0);
        QCOMPARE(files(), 1);
        // A second start leaves the running recording alone, without a box.
        rig.root->writeIQ(true, 0);
        QCOMPARE(refused.count(), 0);
        QCOMPARE(boxes.answered(), 0);
        QVERIFY(A::iqFiles(*rig.root)[0].get_for_read()->isOpen());
        // stop() and close() leave it running; writeIQ(false) ends it without a word, also on
        // a closed device.
        rig.root->stop();
        rig.root->close();
        QVERIFY(A::iqFiles(*rig.root)[0].get_for_read()->isOpen());
        rig.root->writeIQ(false, 0);
        QVERIFY(!A::iqFiles(*rig.root)[0].get_for_read()->isOpen());
        QCOMPARE(refused.count(), 0);
        QVERIFY(openAndStart(rig, *m_sim));

        // An unopenable folder: refused and told.
        rig.bridge.fakeIqRecorderConfigure().setPath(folder.filePath("missing/deeper"));
        rig.root->writeIQ(true, 1);
        // One refusal since the clear above, and this time with a message box as well.
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0), (QList<QVariant> { false, 1 }));
        QCOMPARE(boxes.answered(), 1);
        QCOMPARE(boxes.texts().at(0), unopened);
        QCOMPARE(boxes.parents().at(0), &rig.mainWindow);
        rig.root->close();
    }

    void voiceSwitches()
    {
        SimRig rig;
        voiceRecorder& voice = *A::voices(*rig.root)[0];
        QSignalSpy play(rig.root.get(), &DeviceAbstract::sVoicePlay);
        QSignalSpy rec(rig.root.get(), &DeviceAbstract::sVoiceRec);
        // Recording starts a little later than the call returns, hence the wait before anything is
        // asked of the recorder.
        rig.root->setVoiceRec(0, true);
        QTRY_VERIFY_WITH_TIMEOUT(voice.isRec(), 2000);
        play.clear();
        rig.root->setVoicePlay(0, true);
        QCOMPARE(play.count(), 1);
        // A play request during recording is refused by telling the host that play is off.
        QCOMPARE(play.at(0), (QList<QVariant> { 0u, false }));
        QVERIFY(!voice.isPlay());
        play.clear();
        rig.root->setVoicePlay(0, false);
        // Switching off a playback that is not running must be silent and must not end the
        // recording.
        rig.root->setVoicePlayPanel(0, false);
        QCOMPARE(play.count(), 0);
        QVERIFY(voice.isRec());
        rig.root->setVoicePlayPanel(0, true);
        // The panel's switch is refused in the same way as the ordinary play switch.
        QCOMPARE(play.count(), 1);
        rig.root->setVoiceRec(0, false);
        QTRY_VERIFY_WITH_TIMEOUT(!voice.isRec(), 2000);
        // The message just recorded plays; a recording asked for meanwhile is refused and told.
        play.clear();
        rig.root->setVoicePlay(0, true);
        QTRY_VERIFY_WITH_TIMEOUT(voice.isPlay(), 2000);
        QCOMPARE(emitted(play), (QList<QList<QVariant>> { { 0u, true } }));
        QVERIFY(rec.isEmpty());
        rig.root->setVoiceRec(0, true);
        QCOMPARE(emitted(rec), (QList<QList<QVariant>> { { 0u, false } }));
        QVERIFY(!voice.isRec());
        rig.root->setVoiceRec(0, false);
        // Still the one refusal from above: ending a recording that never began adds no signal.
        QCOMPARE(rec.count(), 1);
        rig.root->setVoicePlay(0, false);
        QTRY_VERIFY_WITH_TIMEOUT(!voice.isPlay(), 2000);
        // Receiver 2 has no recorder: nothing starts and nothing is told.
        play.clear();
        rec.clear();
        rig.root->setVoicePlay(2, true);
        rig.root->setVoiceRec(2, true);
        QTest::qWait(50);
        QCOMPARE(play.count(), 0);
        QCOMPARE(rec.count(), 0);
        for (const auto& v : A::voices(*rig.root))
            QVERIFY(!v->isPlay() && !v->isRec());
    }

    void hostServersReachTheHub()
    {
        // Both servers are declared before the rig so that they are destroyed after it; the hub
        // keeps their addresses.
        fakehost::FakeIqServer iq;
        fakehost::FakeAudioServer audio;
        SimRig rig;
        rig.root->setIqServer(&iq);
        QCOMPARE(DspTestAccess::iqServer(rig.dsp()), &iq);
        rig.root->setAudioServer(&audio);
        QCOMPARE(DspTestAccess::audioServer(rig.dsp()), &audio);
        // The audio server learns the audio rate as it is handed over.
        QVERIFY(audio.calls().count("setSampleRate") >= 1);
        QVERIFY(rig.root->getIqRingBuffer(0) != nullptr);
        // Index 2 has no buffer and yields null, while a valid index yields the hub's own buffer.
        QVERIFY(rig.root->getIqRingBuffer(2) == nullptr);
        QCOMPARE(rig.root->getIqRingBuffer(1), A::dsp(*rig.root).getIqRingBuffer(1));
    }
};

QTEST_MAIN(TestRootReadings)
#include "test_root_readings.moc"
