// The root's lifecycle against the simulated transceiver: open and start with their boxes and
// reports, the transmit band-filter edges, the notch replay, the version gate, stop and close
// on the wire, the chooser, the availability probe, the watchdog, and the teardown of deinit
// and of the destructor while streaming and recording.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Control/audio/voiceRecorder.h"
#include "Control/device/Control.h"
#include "Control/driver/SearchDialogItem.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxEnableControl.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/hub/IQNotchFilter.h"
#include "RootSim.h"
#include "source/Control/device/ControlWire.h"
#include "source/Dsp/hub/HubAccess.h"
#include "support/TimingCheck.h"

using namespace roottest;
using controltest::codes;
using controltest::ofCode;
using controltest::received;

namespace
{
// Command codes by which ofCode() picks commands out of what the simulator received; kStart is
// used to make the simulator drop start commands instead.
constexpr quint16 kExtOutputs = 0x0007;
constexpr quint16 kStop = 0x0002;
constexpr quint16 kStart = 0x0001;
} // namespace

// Cases share nothing but m_sim, which init() replaces before each one. A rig is a local of its
// case, so it is gone before the simulator it talked to is replaced. Most cases clear the
// simulator's log just before the step under test, so that the commands counted afterwards belong
// to that step alone.
class TestRootLifecycle : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

private slots:
    // Qt Test calls this before every test function and every data row, so a row inherits no
    // dropped commands, versions or silence from the row before. When the check fails, the test
    // function itself is not run, and no case meets a null m_sim.
    void init()
    {
        m_sim = controltest::freshSimulator();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
    }

    void openTwiceIsQuiet()
    {
        SimRig rig;
        zvtest::MessageBoxAnswerer boxes;
        QVERIFY(rig.root->open());
        QVERIFY(rig.root->isOpen());
        QVERIFY(rig.root->open());
        // No box was announced to the answerer, and none may appear: the second open() reports
        // success without a word to the user.
        QCOMPARE(boxes.answered(), 0);
    }

    void openFailureShowsBox_data()
    {
        QTest::addColumn<bool>("withManager");
        QTest::newRow("manager held") << true;
        QTest::newRow("before setManager") << false;
    }
    // Occupies the port so that open() fails, then checks what the user and the host learn of it:
    // one box and one devClosed, although the device was never open.
    void openFailureShowsBox()
    {
        QFETCH(bool, withManager);
        QUdpSocket squatter;
        // The socket must hold the port before open() runs and keep it until the case ends; a
        // QUdpSocket gives its port back when it is destroyed.
        QVERIFY(squatter.bind(QHostAddress::Any, kPort));
        SimRig rig(withManager ? RootRig::Attached : RootRig::Initialised);
        QSignalSpy closed(rig.root.get(), &DeviceAbstract::devClosed);
        const QString box = QStringLiteral("Failed to open Zavrin2DX!");
        zvtest::MessageBoxAnswerer boxes({ { box, QMessageBox::Ok } });
        QVERIFY(!rig.root->open());
        QVERIFY(!rig.root->isOpen());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(boxes.answered(), 1);
        QCOMPARE(boxes.texts().at(0), box);
        QCOMPARE(boxes.titles().at(0), QApplication::applicationName());
        // The main window is known only through the manager, so before setManager the box has to
        // come up without a parent instead of not at all.
        QCOMPARE(boxes.parents().at(0), withManager ? &rig.mainWindow : nullptr);
    }

    void startBeforeOpenDoesNothing()
    {
        // The spies are created after the rig, so signals sent while the rig is being set up do
        // not count against the zeros below.
        SimRig rig;
        QSignalSpy mox(rig.root.get(), &DeviceAbstract::moxEnable);
        QSignalSpy edges(rig.root.get(), &DeviceAbstract::sTxBandFilter);
        QVERIFY(!rig.start());
        QVERIFY(!A::dsp(*rig.root).isStarted());
        QCOMPARE(mox.count(), 0);
        QCOMPARE(edges.count(), 0);
        QVERIFY(received(*m_sim).empty());
    }

    // The edges by the receiver's mode, transcribed from the documented table; the boxes hold
    // AM 5000, SSB 300..2700, DIGL 200..2900, DIGU 150..3100.
    void startAnnouncesEdges_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("AM") << 0 << -5000 << 5000;
        QTest::newRow("SAM") << 1 << -5000 << 5000;
        QTest::newRow("DSB") << 2 << -5000 << 5000;
        QTest::newRow("LSB") << 3 << -2700 << -300;
        QTest::newRow("USB") << 4 << 300 << 2700;
        QTest::newRow("CW") << 5 << -10 << 10;
        QTest::newRow("NFM") << 6 << -3000 << 3000;
        QTest::newRow("DIGL") << 7 << -2900 << -200;
        QTest::newRow("DIGU") << 8 << 150 << 3100;
        QTest::newRow("WFM") << 9 << -10 << 10;
        QTest::newRow("DRM") << 10 << -10 << 10;
    }
    // Checks the same edges on two paths, a mode change and a start. For LSB the boxes' 300 and
    // 2700 must come out as -2700 and -300: the signs turn and the two swap places, so that low
    // stays below high.
    void startAnnouncesEdges()
    {
        QFETCH(int, mode);
        QFETCH(int, low);
        QFETCH(int, high);
        SimRig rig;
        Ui_Options& ui = rig.ui();
        ui.chbSynchDigl->setChecked(false);
        ui.chbSynchDigu->setChecked(false);
        // The seven box values all differ, so edges taken from the wrong box cannot match the
        // expected row by chance. CW, NFM, WFM and DRM expect numbers that none of these boxes
        // holds.
        ui.sbDspTxAmDsbFreqBand->setValue(5000);
        ui.sbDspTxSsbFreqLow->setValue(300);
        ui.sbDspTxSsbFreqHigh->setValue(2700);
        ui.sbDspTxDiglFreqLow->setValue(200);
        ui.sbDspTxDiglFreqHigh->setValue(2900);
        ui.sbDspTxDiguFreqLow->setValue(150);
        ui.sbDspTxDiguFreqHigh->setValue(3100);
        ZV_NO_WAIT(rig.root->setDspMode(0, 0, uint(mode)));
        // The second receiver stays in CW for every row, which is why its expected edges are
        // always -10 and 10. Both modes are set before the spies exist.
        ZV_NO_WAIT(rig.root->setDspMode(1, 0, 5));
        QSignalSpy mox(rig.root.get(), &DeviceAbstract::moxEnable);
        QSignalSpy edges(rig.root.get(), &DeviceAbstract::sTxBandFilter);
        // setDspMode announces the same edges.
        ZV_NO_WAIT(rig.root->setDspMode(0, 0, uint(mode)));
        // The mode was already set to this value, yet the repeated call still announces, and it
        // does so twice; the first announcement is the one for transceiver 0.
        QCOMPARE(edges.count(), 2);
        QCOMPARE(edges.at(0), (QList<QVariant> { 0u, low, high }));
        // Clearing the spies inside the callback drops the announcements made up to that point, so
        // the exact comparison of the edges below covers only what follows it.
        QVERIFY(openAndStart(rig, *m_sim, [&] {
            mox.clear();
            edges.clear();
        }));
        // More than two moxEnable signals are allowed, so only the last two are compared:
        // transceiver 0 and then 1, both off. The count is checked first because the indexes below
        // would otherwise go negative.
        QVERIFY(mox.count() >= 2);
        QCOMPARE(mox.at(mox.count() - 2), (QList<QVariant> { 0u, false }));
        QCOMPARE(mox.at(mox.count() - 1), (QList<QVariant> { 1u, false }));
        QCOMPARE(emitted(edges), (QList<QList<QVariant>> { { 0u, low, high }, { 1u, -10, 10 } }));
        rig.root->stop();
        rig.root->close();
    }

    // The host's notch lists reach the hub at start, band by band and then each band's switch;
    // the receivers listen in two bands, each bank takes its own band's entries. Without lists
    // the hub keeps what it had.
    void notchReplay_data()
    {
        QTest::addColumn<bool>("defined");
        QTest::newRow("lists of three filters") << true;
        QTest::newRow("no lists") << false;
    }
    // Seeds the hub with values opposite to the lists, starts, and reads both banks and the order
    // in which the lists were read.
    void notchReplay()
    {
        QFETCH(bool, defined);
        constexpr int kFilters = 3;
        SimRig rig;
        DspZavrin2DX& hub = rig.dsp();
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 14100000)));
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(1, 1900000)));
        const std::size_t band20 = hub.currentBand(0);
        const std::size_t band160 = hub.currentBand(1);
        // std::size_t(-1) means that no band was found. Both bands must exist and differ, or the
        // seeds and lists below would land in one band and the two banks could not be told apart.
        QVERIFY(band20 != band160 && band20 != std::size_t(-1) && band160 != std::size_t(-1));
        // What the banks hold before: the replay overwrites it, or, without lists, keeps it.
        hub.onRnfParam(band160, 2, false, 1950000.0, 50.0);
        // Chosen against the lists: they switch this band off and put filter 2 of the other band
        // on 1901000 instead of 1950000. A replay that did nothing would therefore fail the
        // checks.
        hub.onRnfEnabled(band20, true);
        fakehost::FakeRadioNotchFilterControl& notch = rig.bridge.fakeNotchControl();
        // One list more than the higher index needs: with bands 3 and 7 there are nine lists, 0 to
        // 8. The replay must thus also read a band above those in which the receivers listen.
        const int bands = int(std::max(band20, band160)) + 2;
        if (defined) {
            QVector<fakehost::FakeRadioNotchFilterControl::Band> lists(bands);
            for (auto& b : lists)
                b.filters.resize(kFilters);
            lists[int(band20)].filters[1] = { true, 14101000.0, 200.0 };
            // The filter is on while its band is off. The checks below expect enable(1) true and
            // active() false, so the two switches must be carried over separately.
            lists[int(band20)].enabled = false;
            lists[int(band160)].filters[2] = { true, 1901000.0, 300.0 };
            lists[int(band160)].enabled = true;
            notch.setBands(lists);
        }
        // Forgets reads made while the rig and the lists were set up; the order compared below is
        // that of the start alone.
        notch.calls().clear();
        QVERIFY(openAndStart(rig, *m_sim));
        const auto bank0 = DspTestAccess::notchBanks(hub)[0].get_for_read();
        const auto bank1 = DspTestAccess::notchBanks(hub)[1].get_for_read();
        // Without lists the seeds must survive, and neither a filter nor a band switch may even be
        // asked for. This branch returns early and leaves the closing to the rig's destruction.
        if (!defined) {
            QVERIFY(bank0->active());
            QCOMPARE(bank1->frequency(2), 1950000.0);
            QCOMPARE(notch.calls().count("filter") + notch.calls().count("isEnabled"), 0);
            return;
        }
        QVERIFY(bank0->enable(1));
        QCOMPARE(bank0->frequency(1), 14101000.0);
        QVERIFY(!bank0->active());
        QVERIFY(bank1->enable(2));
        QCOMPARE(bank1->frequency(2), 1901000.0);
        QVERIFY(bank1->active());
        // Every filter of every band, band by band, before any band's switch.
        QList<QVariantList> read;
        // Other calls in the log are passed over, so the replay may ask for further things, such
        // as sizes, without upsetting the comparison.
        for (const fakehost::Call& c : notch.calls().all())
            if (c.name == "filter" || c.name == "isEnabled")
                read << (QVariantList { c.name } + c.args);
        QList<QVariantList> expected;
        // Builds the expected order: filters (0,0), (0,1), (0,2), (1,0) and so on through the last
        // band, and only then the switches 0, 1, 2 onwards.
        for (int b = 0; b < bands; ++b)
            for (int n = 0; n < kFilters; ++n)
                expected << QVariantList { "filter", quint64(b), quint64(n) };
        for (int b = 0; b < bands; ++b)
            expected << QVariantList { "isEnabled", quint64(b) };
        QCOMPARE(read, expected);
        rig.root->close();
    }

    void versionGate_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("box");
        const QString tooOld = QStringLiteral("The current Orvex2 version is old.\nPlease download the latest version.");
        const QString update
            = QStringLiteral("You need update the Zavrin2DX firmware.\nDo you want update the Zavrin2DX firmware?");
        QTest::newRow("73/9 too new for the host") << 73 << 9 << int(QMessageBox::Ok) << false << tooOld;
        QTest::newRow("71/8 update ignored") << 71 << 8 << int(QMessageBox::Ignore) << true << update;
        QTest::newRow("71/8 update refused") << 71 << 8 << int(QMessageBox::No) << false << update;
    }
    // Starts against a transceiver with the row's versions and answers the box as the row says. Of
    // the three rows only "Ignore" lets start() succeed; the other two return false with one
    // devClosed.
    void versionGate()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, answer);
        QFETCH(bool, started);
        QFETCH(QString, box);
        QVERIFY(m_sim->setVersions(major, minor));
        SimRig rig;
        QVERIFY(ZV_NO_WAIT(rig.root->setRxFreq(0, 14100000)));
        QSignalSpy closed(rig.root.get(), &DeviceAbstract::devClosed);
        zvtest::MessageBoxAnswerer boxes({ { box, QMessageBox::StandardButton(answer) } });
        QVERIFY(rig.root->open());
        // Each transceiver's permission is announced before device control starts.
        ControlZavrin2& control = A::control(*rig.root);
        TrxEnableControl& permission = A::trxEnable(*rig.root);
        QList<QList<QVariant>> announced;
        // The lambda looks at isStarted() at the moment of each signal, so an announcement that
        // comes after device control has started is not recorded and cannot satisfy the check.
        const QMetaObject::Connection watch
            = connect(rig.root.get(), &DeviceAbstract::moxEnable, this, [&](uint t, bool on) {
                  if (!control.isStarted())
                      announced << QList<QVariant> { t, on };
              });
        // Taken before start(), since the announcements are to match the permissions as they stood
        // then.
        const QList<QList<QVariant>> expected { { 0u, permission.isTxEnabled(0) }, { 1u, permission.isTxEnabled(1) } };
        // A request left from before the start: the start of transmit/receive control clears it.
        TrxControl& trx = A::trxControl(*rig.root);
        // Leaves a request through one source, while the check after the start uses another,
        // setPtt_GUI. Transmission must follow the second one, which shows that the first did not
        // linger.
        trx.setPtt_ANY(0, true);
        MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
        QVERIFY(!mic->isStart());
        QCOMPARE(rig.start(), started);
        disconnect(watch);
        // Only the first two are compared; when start() is refused, later announcements may be
        // recorded as well.
        QCOMPARE(announced.mid(0, 2), expected);
        QCOMPARE(closed.count(), started ? 0 : 1);
        QCOMPARE(boxes.texts(), QStringList { box });
        // The hub, microphone and transmit/receive control start all the same.
        QVERIFY(A::dsp(*rig.root).isStarted());
        QVERIFY(mic->isStart());
        trx.setPtt_GUI(0, true);
        QVERIFY2(trx.isMox(), "transmit/receive control kept a request from before the start");
        trx.setPtt_GUI(0, false);
        // Transmission need not end at once when the request is withdrawn, so the case waits for
        // it, up to two seconds, before stopping.
        QVERIFY(waitFor([&] { return !trx.isMox(); }, 2000));
        // Needed after a refused start too: the microphone runs in all three rows, and stop() has
        // to end it even where start() returned false.
        rig.root->stop();
        QVERIFY(!mic->isStart());
        rig.root->close();
    }

    // With the first 100 start commands dropped, start() has to give up by itself, show the box
    // and emit devClosed once. Calling stop() and close() afterwards must still be possible.
    void startDropped()
    {
        QVERIFY(m_sim->dropFirst(kStart, 100));
        SimRig rig;
        QSignalSpy closed(rig.root.get(), &DeviceAbstract::devClosed);
        zvtest::MessageBoxAnswerer boxes({ { zvtest::kCantStart, QMessageBox::Ok } });
        QVERIFY(rig.root->open());
        QVERIFY(!rig.start());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(boxes.texts(), QStringList { zvtest::kCantStart });
        rig.root->stop();
        rig.root->close();
    }

    // Checks what stop() sends and in which order, that it ends a running voice recording, and
    // that a second stop() and the close() after it send no further stop command.
    void stopOnTheWire()
    {
        SimRig rig;
        QVERIFY(openAndStart(rig, *m_sim));
        voiceRecorder& voice = *A::voices(*rig.root)[0];
        rig.root->setVoiceRec(0, true);
        // The recording does not have to begin within the call, so it is awaited; otherwise the
        // check after stop() could pass without anything having been recorded.
        QVERIFY(waitFor([&] { return voice.isRec(); }, 2000));
        QTest::qWait(300);
        QVERIFY(m_sim->clearLog());
        rig.root->stop();
        QVERIFY2(!voice.isRec(), "stop() left the voice recorder recording");
        auto sent = received(*m_sim);
        const auto ext = ofCode(sent, kExtOutputs);
        const auto stop = ofCode(sent, kStop);
        // Guards the lines below: back() and [0] need non-empty lists, and a failed QVERIFY2
        // leaves the function before they are reached.
        QVERIFY2(!ext.empty() && stop.size() == 1, qPrintable(codes(sent)));
        QCOMPARE(ext.back().payload, QByteArray(26, '\0'));
        QCOMPARE(stop[0].payload, QByteArray(4, '\0'));
        // The outputs must be cleared while the transceiver is still running. The last outputs
        // command, 26 zero bytes, therefore has to arrive before the stop command.
        QVERIFY(ext.back().ns < stop[0].ns);
        QVERIFY(!rig.root->isStart());
        QVERIFY(!A::dsp(*rig.root).isStarted());
        // The replies end with the stream.
        zvsim::StreamCounters before;
        // Two readings 200 ms apart have to be equal; a single reading could not show that the
        // counter has stopped moving.
        QVERIFY(m_sim->streamStats(before));
        QTest::qWait(200);
        zvsim::StreamCounters after;
        QVERIFY(m_sim->streamStats(after));
        QCOMPARE(after.rxReplies, before.rxReplies);

        QVERIFY(m_sim->clearLog());
        rig.root->stop();
        QVERIFY(rig.root->isOpen());
        rig.root->close();
        QVERIFY(!rig.root->isOpen());
        QVERIFY(ofCode(received(*m_sim), kStop).empty());
    }

    void closeStopsFirstWhenStarted_data()
    {
        QTest::addColumn<bool>("started");
        QTest::newRow("open only") << false;
        QTest::newRow("streaming") << true;
    }
    // close() must send exactly one stop command when streaming and none when the device is merely
    // open. The log is cleared after the start so that only commands from close() are counted.
    void closeStopsFirstWhenStarted()
    {
        QFETCH(bool, started);
        SimRig rig;
        QVERIFY(rig.root->open());
        if (started)
            QVERIFY(rig.start());
        QVERIFY(m_sim->clearLog());
        rig.root->close();
        QVERIFY(!rig.root->isOpen());
        QVERIFY(!rig.root->isStart());
        QCOMPARE(int(ofCode(received(*m_sim), kStop).size()), started ? 1 : 0);
    }

    void deinitEmptiesEverything()
    {
        SimRig rig;
        QSignalSpy handed(&rig.manager, &DeviceManagerAbstract::deviceMenuChanged);
        // Makes the zero after deinit() meaningful: it proves that the root had registered a
        // callback with the manager's timer.
        QVERIFY(rig.manager.fakeTimer().callbackCount() >= 1);
        rig.root->deinit();
        fakehost::FakeBridge& b = rig.bridge;
        QVERIFY(!b.fakeSoundOut().audio().hasCallback());
        for (unsigned i = 0; i < 2; ++i) {
            QVERIFY(!b.fakeVacManager().fakeVac(i)->audio().hasCallback());
            QVERIFY(!b.fakeLineOutManager().fakeLineOut(i)->audio().hasCallback());
        }
        QCOMPARE(rig.manager.fakeTimer().callbackCount(), std::size_t(0));
        QVERIFY(rig.hostPanel.findChildren<Options*>().isEmpty());
        // The menu was never handed over: the root freed it, and no hand-over comes later.
        QTest::qWait(700);
        QCOMPARE(handed.count(), 0);

        // A second deinit installs the empty callbacks again and finds nothing to release.
        b.fakeSoundOut().calls().clear();
        rig.root->deinit();
        QCOMPARE(b.fakeSoundOut().calls().count("setCallback"), 1);
        // After deinit() the root stays alive but unusable: both calls must return false, not
        // reach for what has been released.
        QVERIFY(!rig.root->open());
        QVERIFY(!rig.start());
    }

    void destroyedWhileStreamingAndRecording_data()
    {
        QTest::addColumn<bool>("throughDeinit");
        QTest::newRow("deinit, then destroyed") << true;
        QTest::newRow("destructor alone") << false;
    }
    // Tears the root down in the middle of work, either through deinit() first or by the
    // destructor alone. Both ways must stop the transceiver and leave one finished recording.
    void destroyedWhileStreamingAndRecording()
    {
        QFETCH(bool, throughDeinit);
        QTemporaryDir folder;
        SimRig rig;
        rig.bridge.fakeIqRecorderConfigure().setPath(folder.path());
        rig.bridge.fakeIqRecorderConfigure().setFormat(tq::file::IQFile::Wave);
        QVERIFY(openAndStart(rig, *m_sim));
        // The host's sound output runs on through the teardown and is stopped only after the root
        // is gone, so the root has to take its callback back while the audio is still active.
        rig.bridge.fakeSoundOut().audio().start(480, 2, 2, 10);
        rig.root->writeIQ(true, 0);
        QTest::qWait(500);
        QVERIFY(m_sim->clearLog());
        if (throughDeinit)
            rig.root->deinit();
        rig.root.reset();
        rig.bridge.fakeSoundOut().audio().stop();
        const auto sent = received(*m_sim);
        // One stop command for both rows: after deinit() has sent it, the destructor must not send
        // it again.
        QVERIFY2(!ofCode(sent, kExtOutputs).empty() && ofCode(sent, kStop).size() == 1, qPrintable(codes(sent)));
        const QStringList files = QDir(folder.path()).entryList({ "*.wav" }, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(QDir(folder.path()).filePath(files[0]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The bound is 44 + 12000 = 12044 bytes, a header and some recorded data. It depends on
        // how fast the machine streamed, hence the timing check in place of a plain one.
        ZV_TIMING_VERIFY(bytes.size() > 44 + 6 * 200 * 10,
            qPrintable(QStringLiteral("%1 bytes recorded in 500 ms of streaming").arg(bytes.size())));
        // A finished file: its sizes in the header match what it holds.
        QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + 4), quint32(bytes.size() - 8));
        // In a plain WAV file the size at offset 4 leaves out the first 8 bytes, and the one at
        // offset 40 leaves out the 44-byte header. A file of 12044 bytes must hold 12036 and
        // 12000.
        QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + 40), quint32(bytes.size() - 44));
    }

    void chooserPick_data()
    {
        QTest::addColumn<QString>("shown"); // the field's text before the pick
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("closed");
        QTest::newRow("the configured one") << simAddress() << simAddress() << kPort << 0;
        QTest::newRow("another port") << simAddress() << simAddress() << kPort + 10 << 1;
        QTest::newRow("another address") << simAddress() << QString("198.18.0.3") << kPort << 1;
        // Zero-padded as the field's mask lets a user type it: decimal, not octal.
        QTest::newRow("the configured one, zero-padded")
            << QString("198.018.000.002") << simAddress() << kPort << 0;
    }
    // Picks a transceiver while the field shows the row's text. devClosed must come only when
    // address or port really change, yet the field is rewritten in every row. In the padded row
    // 018 has to count as 18, so the pick is no change and the padding disappears.
    void chooserPick()
    {
        QFETCH(QString, shown);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(int, closed);
        SimRig rig;
        rig.ui().leSdrAddr->setText(shown);
        QSignalSpy spy(rig.root.get(), &DeviceAbstract::devClosed);
        TransceiverZavrin2 trx;
        trx.address = QHostAddress(address);
        trx.port = quint16(port);
        // The slot is called by name. Caller and root share a thread, so it runs directly and the
        // spy can be read on the next line.
        QVERIFY(QMetaObject::invokeMethod(rig.root.get(), "useNewTransceiver", Q_ARG(TransceiverZavrin2, trx)));
        QCOMPARE(spy.count(), closed);
        QCOMPARE(rig.ui().leSdrAddr->text(), address);
        QCOMPARE(rig.ui().sbPort->value(), port);
    }

    // "Discover" searches from the panel's port and shows what answered. A second click inside
    // the first search's wait would be refused with an empty list: it opens no chooser.
    void discoverOnceForADoubleClick()
    {
        QVERIFY(m_sim->discoverySelf());
        SimRig rig;
        QList<QList<TransceiverZavrin2>> shown;
        zvtest::ExpectedBoxes chooserExpected({ QStringLiteral("Orvex2") });
        QTimer answer;
        // The click below blocks while the chooser is open, so the test can act only from a timer
        // in the chooser's own event loop. The timer copies the rows and rejects the dialog, which
        // lets the click return.
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* chooser = qobject_cast<SearchDialog*>(QApplication::activeModalWidget())) {
                QList<TransceiverZavrin2> rows;
                for (const SearchDialogItem* item : chooser->items())
                    rows << item->record();
                shown << rows;
                chooser->reject();
            }
        });
        answer.start(5);
        // Must be armed before the blocking click, or it would come only after the first search
        // had ended.
        QTimer::singleShot(60, rig.ui().pbSearch, &QPushButton::click);
        rig.ui().pbSearch->click();
        // Keeps the event loop running with the answering timer still active, so a chooser opened
        // late by the second click would be closed and counted in shown.
        QTest::qWait(100);
        answer.stop();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].size(), 1);
        QCOMPARE(shown[0][0].address, QHostAddress(simAddress()));
        QCOMPARE(int(shown[0][0].port), kPort);
    }

    // Asks twice, with the simulator answering and then silent. The variable holds the opposite
    // value before each call, so a probe that returned nothing would fail. The probe must not
    // leave the device open either way.
    void availabilityProbe()
    {
        SimRig rig;
        bool answer = false;
        QVERIFY(QMetaObject::invokeMethod(rig.root.get(), "isDeviceAvalible", Q_RETURN_ARG(bool, answer)));
        QVERIFY(answer);
        QVERIFY(!rig.root->isOpen());
        QVERIFY(m_sim->setSilent(true));
        QVERIFY(QMetaObject::invokeMethod(rig.root.get(), "isDeviceAvalible", Q_RETURN_ARG(bool, answer)));
        QVERIFY(!answer);
        QVERIFY(!rig.root->isOpen());
        QVERIFY(m_sim->setSilent(false));
    }

    void watchdogThenStreamAgain()
    {
        SimRig rig;
        QSignalSpy closed(rig.root.get(), &DeviceAbstract::devClosed);
        QVERIFY(openAndStart(rig, *m_sim));
        // Longer than the watchdog's 500 ms: if it fired during a healthy stream, its signal would
        // already be spent and the wait below would time out.
        QTest::qWait(600);
        QVERIFY(m_sim->setSilent(true));
        QElapsedTimer silence;
        silence.start();
        QVERIFY(closed.wait(3000));
        const qint64 after = silence.elapsed();
        // Both sides measure a time a loaded machine moves: the watchdog's 500 ms run from the
        // last packet the plug-in took, which a stalled simulator sends early and this clock
        // does not see; and its ticks keep their phase, so that a tick the GUI thread ran late
        // is followed by the next one sooner.
        ZV_TIMING_VERIFY(after >= 450 && after <= 1100,
            qPrintable(QStringLiteral("closed %1 ms after the stream fell silent").arg(after)));
        // Further watchdog ticks fall into this pause; the count must stay at one although the
        // silence goes on.
        QTest::qWait(300);
        QCOMPARE(closed.count(), 1);
        // The simulator has to answer again before the same rig stops, closes and starts anew.
        QVERIFY(m_sim->setSilent(false));
        rig.root->stop();
        rig.root->close();
        zvsim::StreamCounters before;
        QVERIFY(m_sim->streamStats(before));
        QVERIFY(openAndStart(rig, *m_sim));
        QTest::qWait(500);
        zvsim::StreamCounters now;
        QVERIFY(m_sim->streamStats(now));
        // The counter is compared with a reading taken before the second start, so replies from
        // the first stream cannot make up the more than 20 required.
        ZV_TIMING_VERIFY(now.rxReplies > before.rxReplies + 20,
            qPrintable(QStringLiteral("%1 receive packets answered in 500 ms")
                           .arg(qlonglong(now.rxReplies - before.rxReplies))));
        rig.root->close();
    }
};

QTEST_MAIN(TestRootLifecycle)
#include "test_root_lifecycle.moc"
