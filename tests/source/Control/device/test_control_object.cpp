// The control object on the fake host, without a transceiver: what construction does and does
// not do, its meta-object, its connections to the host's manager, its settings and the options
// form's wiring.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMetaMethod>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include "Common.h"
#include "Control/ATU/AtuMemory.h"
#include "ControlRig.h"
#include "source/Dsp/hub/HubAccess.h"
#include "support/DeathTest.h"
#include "support/LateStart.h"
#include "support/MessageCapture.h"
#include "support/ProgramRun.h"
#include "tq_checked_connect.h"

using namespace controltest;

namespace
{
const char* const kProbeAdmin = "--probe-admin-button";

// Lists the signatures the class itself declares. Starting at methodOffset() leaves out inherited
// methods, so the counts in metaObject() do not move when a base class changes.
QStringList ownMethods(const QMetaObject& mo, QMetaMethod::MethodType type)
{
    QStringList out;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).methodType() == type)
            out << QString::fromLatin1(mo.method(i).methodSignature());
    return out;
}
} // namespace

// Most tests run in this process and reach the object's inner parts through A or by invoking slots
// by name. Two need a process of their own: adminButton(), because it varies the command line, and
// managerWithoutAntennaSwitcher(), because the call under test ends the process.
class TestControlObject : public QObject
{
    Q_OBJECT

private slots:
    void metaObject();
    void construction();
    void adminButton_data();
    void adminButton();
    void formToCompanions();
    void managerConnections();
    void managerWithoutAntennaSwitcher();
    void settings();
    void sampleRateConnection();
    void swrCorrection();
    void extStateStartsWhole();
    void startAndStopClearTunerAndPa();
    void badAddress();
    void refusedPathStopsRouting();
    void delaysHandedOn();
};

void TestControlObject::metaObject()
{
    const QMetaObject& mo = ControlZavrin2::staticMetaObject;
    // Exact counts, so a signal or slot added or removed has to be reflected here. The meta-object
    // holds one entry for each signature that can be called, so a slot with a default argument
    // counts more than once.
    QCOMPARE(ownMethods(mo, QMetaMethod::Signal).size(), 12);
    QCOMPARE(ownMethods(mo, QMetaMethod::Slot).size(), 74);
    QStringList keyers;
    for (const QString& s : ownMethods(mo, QMetaMethod::Slot))
        if (s.startsWith(QStringLiteral("setKeyer(")))
            keyers << s;
    // The order is compared too; the meta-object keeps the slots in the order of their
    // declaration.
    QCOMPARE(keyers,
        (QStringList {
            "setKeyer(uint,bool)", "setKeyer(uint,bool,bool)", "setKeyer(bool)", "setKeyer(bool,bool)" }));
    ControlRig rig;
    CwControlAbstract* key = &rig.c();
    // With several base classes the CwControlAbstract part may lie at another address than the
    // object. The pointer is therefore converted to that base first, and only then compared as a
    // void pointer.
    QCOMPARE(rig.c().qt_metacast("CwControlAbstract"), static_cast<void*>(key));
}

void TestControlObject::construction()
{
    // Set up before the rig, so that warnings given during construction are caught as well.
    zvtest::MessageCapture messages;
    ControlRig rig(false);
    // The serial keyer reaches the transceiver through this object from the first moment.
    QCOMPARE(rig.trxControl.currentCwControl(), static_cast<CwControlAbstract*>(&rig.c()));
    QVERIFY(!rig.c().isOpened());
    QVERIFY(!rig.c().isStarted());
    QVERIFY2(!A::cmd(rig.c()).isRunning(), "no channel thread before the host opens the device");
    QVERIFY(!A::stream(rig.c()).isOpen());
    QVERIFY(!A::updater(rig.c()).isRunning());
    QVERIFY(rig.ui().wgtAntSwitch->isHidden());
    QVERIFY(rig.ui().pbAtuUpdate->isHidden());
    // Unchecking first makes the next line a real change. A box that is already checked sends no
    // signal, and chbLpf would merely show the state the form began with.
    rig.ui().chbAuto->setChecked(false);
    rig.ui().chbAuto->setChecked(true);
    QVERIFY(!rig.ui().chbLpf->isEnabled());
    rig.ui().chbAuto->setChecked(false);
    QVERIFY(rig.ui().chbLpf->isEnabled());
    // Construction leaves a trailing slash on the path; readSettings() without a stored path sets
    // it without one, as settings() checks.
    QCOMPARE(A::calibrationPath(rig.c()), Common::settingsPath() + "/");
    QVERIFY(messages.warnings().isEmpty());
}

void TestControlObject::adminButton_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("shown");
    // The word is matched whole but without regard to case: changing the case of letters still
    // shows the button, one letter more hides it.
    QTest::newRow("no word") << "other" << false;
    QTest::newRow("veduz") << "veduz" << true;
    QTest::newRow("VeDuZ") << "VeDuZ" << true;
    QTest::newRow("veduzx") << "veduzx" << false;
}

void TestControlObject::adminButton()
{
    QFETCH(QString, argument);
    QFETCH(bool, shown);
    // Starts this same executable again with the probe word in front. main() then skips the tests
    // and prints the state of the button for the second argument.
    const zvtest::ProgramRun run = zvtest::runProgram(
        QCoreApplication::applicationFilePath(), { QString::fromLatin1(kProbeAdmin), argument });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed(), shown ? QStringLiteral("shown") : QStringLiteral("hidden"));
}

void TestControlObject::formToCompanions()
{
    ControlRig rig(false);
    // The SWR threshold reaches the PA protection at once and then on each change.
    QCOMPARE(A::paDefender(rig.c()).swrThreshold(), float(rig.ui().sbSwrThreshold->value()));
    // 2.5 has an exact form as a float, so the value can be compared for equality after the
    // conversion from double.
    rig.ui().sbSwrThreshold->setValue(2.5);
    QCOMPARE(A::paDefender(rig.c()).swrThreshold(), 2.5f);

    // The VOX hang transmit/receive control keeps is the box's from the start: a VOX release
    // ends the transmission after the box's 50 ms, not after a hang of its own.
    QCOMPARE(rig.ui().sbVoxTimeouToRX->value(), 50);
    rig.trxControl.setStart(true);
    rig.trxControl.setVoxAvalible(true);
    ZV_NO_WAIT(rig.trxControl.setModulation(0, DeviceFunctionsAbstract::USB));
    // Gives the milliseconds from the VOX release to the end of the transmission, -1 if it never
    // began within a second and -2 if it did not end within three. Both negative values lie under
    // the lower bounds below, so a timeout cannot pass as a short hang.
    const auto hangMs = [&] {
        rig.trxControl.setPtt_VOX(true);
        if (!waitFor([&] { return rig.trxControl.isMox(); }, 1000))
            return -1;
        QElapsedTimer t;
        t.start();
        rig.trxControl.setPtt_VOX(false);
        if (!waitFor([&] { return !rig.trxControl.isMox(); }, 3000))
            return -2;
        return int(t.elapsed());
    };
    const int first = hangMs();
    // The upper bounds tell the box's hang from a longer one; they widen only in the slower build.
    QVERIFY2(first >= 40 && first < zvtest::scaledMs(300), qPrintable(QString::number(first)));
    // The second measurement must reach 390 ms, above the first one's unscaled limit of 300, so a
    // hang that kept the old value of 50 ms fails here.
    rig.ui().sbVoxTimeouToRX->setValue(400);
    const int second = hangMs();
    QVERIFY2(second >= 390 && second < zvtest::scaledMs(900), qPrintable(QString::number(second)));
    rig.trxControl.setStart(false);
}

void TestControlObject::managerConnections()
{
    ControlRig rig(false);
    tq::CheckedCallRecorder recorder;
    // Counts the recorded connections made in setManager() and skips those from elsewhere. One
    // that failed turns the whole result into -1, which satisfies none of the comparisons below.
    const auto made = [&] {
        int n = 0;
        for (const tq::CheckedCall& c : recorder.calls()) {
            if (!c.function.contains(QStringLiteral("setManager")))
                continue;
            if (!c.made)
                return -1;
            ++n;
        }
        return n;
    };
    rig.c().setManager(&rig.manager);
    const int first = made();
    QVERIFY2(first >= 25, qPrintable(QString::number(first)));
    recorder.clear();
    // Handing over the same manager again must connect nothing, or each of its signals would reach
    // the form twice.
    rig.c().setManager(&rig.manager);
    QCOMPARE(made(), 0);

    fakehost::FakeDeviceManager other;
    rig.c().setManager(&other);
    QCOMPARE(made(), first);
    // The first manager's connections stay: its audio switch still reaches the form.
    rig.ui().chbSoundOut->setChecked(false);
    emit rig.manager.disableAudioChanged(true);
    QVERIFY(rig.ui().chbSoundOut->isChecked());
    // The signal of the first manager changes the check box, and the box in turn reports to both
    // managers, once each, because the form is now wired to the two of them.
    QCOMPARE(rig.manager.calls().count("setDisableAudio"), 1);
    QCOMPARE(other.calls().count("setDisableAudio"), 1);
}

void TestControlObject::managerWithoutAntennaSwitcher()
{
    // The missing antenna switcher makes a checked connection fail, and that ends the process. In
    // a child the test survives it and can read what was written to stderr.
    const zvtest::DeathResult r = zvtest::runInChild([] {
        ControlRig rig(false);
        fakehost::FakeDeviceManager broken;
        broken.antennaSwitcher = nullptr;
        rig.c().setManager(&broken);
    });
    QVERIFY(r.died);
    // Compilers space a function's signature differently, for instance around the asterisk, so
    // blanks are removed from both sides before the search.
    const QString text = zvtest::withoutBlanks(r.stderrText);
    QVERIFY2(text.contains(zvtest::withoutBlanks("void ControlZavrin2::setManager(DeviceManagerAbstract *)")),
        qPrintable(r.stderrText));
    QVERIFY(text.contains(zvtest::withoutBlanks("CHECKED_CONNECT failed")));
    QVERIFY(text.contains(QStringLiteral("source/Control/device/Control")));
}

void TestControlObject::settings()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("host.ini"));
    ControlRig rig(false);
    // Removed first, so that finding the file after writeSettings() proves that this call wrote
    // it.
    QFile::remove(tq::atu::AtuMemory::fileName());
    tq::atu::AtuMemory& memory = A::atuMemory(rig.c());
    memory.setEnable(true);
    memory.setFrequency(7100000);
    ATU_STATE tuned;
    tuned.L = 12;
    tuned.C = 34;
    memory.setParam(tuned);
    A::setCalibrationPath(rig.c(), QStringLiteral("/data/Kalibr\u00e9"));
    {
        QSettings s(file, QSettings::IniFormat);
        rig.c().writeSettings(&s);
        // An open group would put the keys of whoever uses the same QSettings next under this
        // object's name.
        QCOMPARE(s.group(), QString());
        // The path is stored as Latin-1 bytes: the accented letter takes the single byte E9, where
        // UTF-8 would need two.
        QCOMPARE(
            s.value(QStringLiteral("ControlZavrin2/path")).toByteArray(), QByteArray("/data/Kalibr\xe9"));
    }
    QVERIFY2(QFile::exists(tq::atu::AtuMemory::fileName()), "the tuner memory is saved even while closed");
    // Overwrites the tuned values 12 and 34 in memory, so the comparison at the end can succeed
    // only if reading the settings brings them back from the file.
    memory.setParam(ATU_STATE());

    // Stores the given value, or removes the key for an invalid QVariant, and returns the path the
    // object has after reading. A group left open comes back as text, so the caller's comparison
    // fails and names the reason.
    const auto readWith = [&](const QVariant& stored) {
        QSettings s(file, QSettings::IniFormat);
        if (stored.isValid())
            s.setValue(QStringLiteral("ControlZavrin2/path"), stored);
        else
            s.remove(QStringLiteral("ControlZavrin2/path"));
        rig.c().readSettings(&s);
        return s.group().isEmpty() ? A::calibrationPath(rig.c()) : QStringLiteral("group left open");
    };
    QCOMPARE(readWith(QByteArray("/data/Kalibr\xe9")), QStringLiteral("/data/Kalibr\u00e9"));
    // The calls build on each other: an empty stored value leaves the path from the call before,
    // whereas a missing key further down falls back to the settings path.
    QCOMPARE(readWith(QByteArray()), QStringLiteral("/data/Kalibr\u00e9"));
    // The length of 7 keeps the zero byte and what follows it in the stored value. Reading stops
    // at that zero, so only the first three letters become the path.
    QCOMPARE(readWith(QByteArray("abc\0def", 7)), QStringLiteral("abc"));
    QCOMPARE(readWith(QVariant()), Common::settingsPath());
    QVERIFY2(memory.param() && *memory.param() == tuned, "the tuner memory is restored");
}

void TestControlObject::sampleRateConnection()
{
    // While "streaming", a rate change tells the host's manager and restarts (here into a
    // closed device, whose box the test answers: each restart that the connection makes).
    ControlRig rig;
    Boxes boxes({ { zvtest::kCantConnect, QMessageBox::Ok }, { zvtest::kCantConnect, QMessageBox::Ok } });
    // Returns how often one change of the rate reached the manager. A combo box signals only a
    // real change, so each call needs another index than the one before: 1, 2, 3, then 0.
    const auto rateChanges = [&](int index) {
        A::setStarted(rig.c(), true);
        const int before = rig.manager.calls().count("setSampleRateIndex");
        rig.ui().cbSampleRate->setCurrentIndex(index);
        return rig.manager.calls().count("setSampleRateIndex") - before;
    };
    QCOMPARE(rateChanges(1), 1);
    rig.c().onDisconnect();
    QCOMPARE(rateChanges(2), 0);
    rig.c().onConnect();
    rig.c().onConnect();
    // Connecting twice still has to give one report and one restart for each change.
    QCOMPARE(rateChanges(3), 1);
    rig.c().onDisconnect();
    QCOMPARE(rateChanges(0), 0);
    // One box for each restart: the changes to index 1 and 3 caused one each, those to 2 and 0
    // fell while disconnected.
    QCOMPARE(boxes.answered(), 2);
}

void TestControlObject::swrCorrection()
{
    ControlRig rig(false);
    SwrMeterControl& meter = A::swrMeter(rig.c());
    QSignalSpy announced(&meter, &SwrMeterControl::coeffChanged);
    // 7.1 MHz lies outside the 17 m band, so the new value of that band's box is kept but not
    // announced. Tuning to 18.1 MHz announces the stored 2.0, and from then on a change of the box
    // is announced at once.
    QMetaObject::invokeMethod(&rig.c(), "setTxFreq", Q_ARG(double, 7.1e6));
    rig.ui().dsbSwrMeter17M->setValue(2.0);
    QCOMPARE(announced.count(), 0);
    QMetaObject::invokeMethod(&rig.c(), "setTxFreq", Q_ARG(double, 18.1e6));
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.last().at(0).toFloat(), 2.0f);
    rig.ui().dsbSwrMeter17M->setValue(1.5);
    QCOMPARE(announced.count(), 2);
    QCOMPARE(announced.last().at(0).toFloat(), 1.5f);
    // Not from one of the seven boxes: nothing changes.
    QMetaObject::invokeMethod(&rig.c(), "onSwrCorrect", Q_ARG(double, 4.0));
    QCOMPARE(announced.count(), 2);
}

void TestControlObject::extStateStartsWhole()
{
    ControlRig rig(false);
    // Compares length and content: all 26 bytes exist and are zero before anything has been
    // received.
    QCOMPARE(A::extState(rig.c()), QVector<quint8>(26, 0));
}

void TestControlObject::startAndStopClearTunerAndPa()
{
    ControlRig rig;
    Boxes boxes({ { zvtest::kCantConnect, QMessageBox::Ok } });
    tq::atu::AtuContext& atu = A::atu(rig.c());
    atu.open();
    QSignalSpy unlocked(&atu, &tq::atu::AtuContext::unlock);
    rig.trxEnable.setGenTX(true);
    rig.trxEnable.setPaStatus(PaStatus(4));
    // Created after the PA status is set, and cleared below once it has been set again, so first()
    // is the signal that the start or the stop itself causes.
    QSignalSpy permission(&rig.trxEnable, &TrxEnableControl::trxEnable);
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    // Nothing answers here: the start ends at the gate, after the tuner and the PA were cleared.
    rig.c().Start(true);
    QCOMPARE(unlocked.count(), 1);
    QVERIFY(!permission.isEmpty());
    QCOMPARE(permission.first().at(1).toBool(), true);
    QCOMPARE(boxes.texts(), QStringList { zvtest::kCantConnect });
    QCOMPARE(boxes.parents().value(0), &rig.mainWindow);
    QCOMPARE(closed.count(), 1);
    // The failed start leaves the object started, so the Start(false) below is a real stop and
    // clears the tuner and the PA a second time.
    QVERIFY(rig.c().isStarted());
    rig.trxEnable.setPaStatus(PaStatus(4));
    permission.clear();
    rig.c().Start(false);
    QCOMPARE(unlocked.count(), 2);
    QCOMPARE(permission.first().at(1).toBool(), true);
    QVERIFY(!rig.c().isStarted());
}

void TestControlObject::badAddress()
{
    ControlRig rig;
    // The form lets through what it can of a half-typed address.
    rig.ui().leSdrAddr->setText(QStringLiteral("198.18.0."));
    zvtest::MessageCapture messages;
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    rig.c().Open(true);
    QVERIFY(!rig.c().isOpened());
    QVERIFY(!A::cmd(rig.c()).isRunning());
    QCOMPARE(closed.count(), 1);
    QVERIFY2(
        messages.contains(QStringLiteral("is no IPv4 address")), qPrintable(messages.messages().join("|")));
    QVERIFY(messages.contains(QStringLiteral("): Can't open DevCmd: (")));
    // The update asks nobody either.
    Boxes boxes;
    QMetaObject::invokeMethod(&rig.c(), "updateFirmware");
    QCOMPARE(A::updater(rig.c()).mask(), 0u);
    QCOMPARE(boxes.texts(), QStringList());
}

void TestControlObject::refusedPathStopsRouting()
{
    ControlRig rig;
    // Marked open while the channel itself never opened: the channel refuses every command.
    A::setOpened(rig.c(), true);
    zvtest::MessageCapture messages;
    ZV_NO_WAIT(rig.c().setRxAnt(0));
    ZV_NO_WAIT(rig.c().setTxAnt(0));
    A::setOpened(rig.c(), false);
    QVERIFY2(messages.containsIgnoringBlanks(QStringLiteral("void ControlZavrin2::setRxAnt(int)")),
        qPrintable(messages.messages().join('\n')));
    QVERIFY(messages.containsIgnoringBlanks(QStringLiteral("void ControlZavrin2::setTxAnt(int)")));
    // One refusal from each of the two calls. The next check then shows that both returned before
    // they came to the antenna switch.
    QCOMPARE(messages.count(QStringLiteral("Can't set ADCIN DACOUT!")), 2);
    // A switch set for a path the transceiver did not take would route the wrong antenna.
    QCOMPARE(messages.count(QStringLiteral("Can't set ant switch!")), 0);
}

void TestControlObject::delaysHandedOn()
{
    ControlRig rig(false);
    // Each receiver holds another value than the box's first, which equals the default the
    // slot could mistake for one already handed on.
    rig.hub->setRxToTxDelay(200);
    QMetaObject::invokeMethod(&rig.c(), "changedRxToTxDelay", Q_ARG(int, 0));
    QCOMPARE(DspTestAccess::rxToTxDelay(*rig.hub), qint64(0));
    // The slot has handed on 0 already, so the same value again changes nothing and the receiver
    // keeps its 200. The 30 that follows is new and goes through.
    rig.hub->setRxToTxDelay(200);
    QMetaObject::invokeMethod(&rig.c(), "changedRxToTxDelay", Q_ARG(int, 0));
    QCOMPARE(DspTestAccess::rxToTxDelay(*rig.hub), qint64(200));
    QMetaObject::invokeMethod(&rig.c(), "changedRxToTxDelay", Q_ARG(int, 30));
    QCOMPARE(DspTestAccess::rxToTxDelay(*rig.hub), qint64(30));

    // Transmit/receive control's delay shows in how long a release takes to reach receive.
    rig.trxEnable.setGenTX(true);
    rig.trxControl.setStart(true);
    ZV_NO_WAIT(rig.trxControl.setModulation(0, DeviceFunctionsAbstract::USB));
    // Works like the measurement in formToCompanions(), with the GUI's transmit key in place of
    // the VOX: -1 if transmission never began, -2 if it never ended.
    const auto releaseMs = [&] {
        ZV_NO_WAIT(rig.trxControl.setPtt_GUI(0, true));
        if (!waitFor([&] { return rig.trxControl.isMox(); }, 1000))
            return -1;
        QElapsedTimer t;
        t.start();
        ZV_NO_WAIT(rig.trxControl.setPtt_GUI(0, false));
        if (!waitFor([&] { return !rig.trxControl.isMox(); }, 3000))
            return -2;
        return int(t.elapsed());
    };
    constexpr int kLongMs = 700;
    ZV_NO_WAIT(rig.trxControl.setTimeoutTxToRx(kLongMs));
    QMetaObject::invokeMethod(&rig.c(), "changedTxToRxDelay", Q_ARG(int, 0));
    const int first = releaseMs();
    // The slot's first 0 replaced the 700 ms, so the release is quick. The lower bound is needed
    // because the negative results would also be under 350.
    QVERIFY2(first >= 0 && first < kLongMs / 2, qPrintable(QString::number(first)));
    ZV_NO_WAIT(rig.trxControl.setTimeoutTxToRx(kLongMs));
    QMetaObject::invokeMethod(&rig.c(), "changedTxToRxDelay", Q_ARG(int, 0));
    const int again = releaseMs();
    // The repeated 0 is not handed on, so the 700 ms set just before stay in force; 10 ms are
    // allowed for the coarseness of timers.
    QVERIFY2(again >= kLongMs - 10, qPrintable(QString::number(again)));
    rig.trxControl.setStart(false);
}

namespace
{
// Run as a child: whether the PA firmware button stays visible with these arguments.
int probeAdminButton(int argc, char** argv)
{
    QApplication app(argc, argv);
    ControlRig rig(false);
    // isHidden() reads the button's own state. isVisible() would also be false while the window
    // around it is not shown, whatever the argument.
    std::printf("%s\n", rig.ui().pbAmpFirmware->isHidden() ? "hidden" : "shown");
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Looked at before QtTest gets the arguments, since it would take the probe word for an
    // unknown option. Each branch makes its own QApplication, as a process can hold only one at a
    // time.
    if (argc >= 2 && std::strcmp(argv[1], kProbeAdmin) == 0)
        return probeAdminButton(argc, argv);
    QApplication app(argc, argv);
    TestControlObject test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_control_object.moc"
