// Device control's calibration records against the simulated transceiver: what a read shows
// and reports, the CRC gate and who gets asked, silence and short replies, the channel as each
// exchange leaves it, the write while streaming and its restart, failed writes, the round
// trip, the defaults, the host manager's requests and the calibration file's export.
#include <QCheckBox>
#include <QFileDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include "CalibrationReference.h"
#include "FileDialogAnswer.h"
#include "source/Control/device/ControlWire.h"
#include "support/MessageCapture.h"
#include "support/ModalAnswerer.h"
#include "support/SettingsWarnings.h"

using namespace controltest;
using Kind = zvsim::CalibrationStore::Kind;
namespace ct = caltest;

namespace
{
zvsim::Bytes bytes(const QByteArray& b)
{
    return zvsim::Bytes(b.begin(), b.end());
}

QByteArray qbytes(const zvsim::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

QDoubleSpinBox* spin(ControlRig& rig, const QString& name)
{
    auto* s = rig.options.findChild<QDoubleSpinBox*>(name);
    Q_ASSERT_X(s, "spin", qPrintable(name));
    return s;
}

QVector<double> shown(ControlRig& rig, const QStringList& names)
{
    QVector<double> v;
    for (const QString& n : names)
        v << spin(rig, n)->value();
    return v;
}

QStringList userNames()
{
    return ct::kUserPowerNames + QStringList { "dsbFreqCoeffUser" };
}

// A write while streaming: it stops the device, writes, and runs the whole start sequence again.
// Up to the stream's opening every step waits in an event loop (the record's exchange, the
// pause before the CW state, the start's exchanges): a watch of its own holds that stretch,
// which the rig's watch of the running device does not see, to the stall bound; the whole is
// judged as a start.
void writeWhileStreaming(ControlRig& rig, QAbstractButton* button)
{
    const zvtest::GuiWatch::Starting starting;
    zvtest::GuiWatch stopped;
    stopped.armWhile([&rig] { return rig.c().isOpened() && !A::stream(rig.c()).isOpen(); });
    button->click();
}

// The ADC mode word of the set command: bit 0 dither, 1 random, 2 PGA, 3 bypass.
constexpr quint32 kDither = 1;
constexpr quint32 kPga = 4;

} // namespace

class TestCalibrationWire : public QObject
{
    Q_OBJECT

    std::unique_ptr<zvsim::SimControl> m_sim;

    std::vector<zvsim::CalibrationStore::Write> writes()
    {
        std::vector<zvsim::CalibrationStore::Write> w;
        if (!m_sim->calibrationWrites(w))
            qWarning() << "the simulator's write list did not come";
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner");
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    }

    void init()
    {
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "the simulator did not take the fresh state");
        QVERIFY(m_sim->resetCalibration());
    }

    void cleanup()
    {
        // No test leaves a request of a wrong size behind.
        std::vector<zvsim::CalibrationStore::Fault> faults;
        QVERIFY(m_sim->calibrationFaults(faults));
        QVERIFY2(faults.empty(), "a calibration request of a wrong size reached the transceiver");
    }

    // A good admin record fills the controls and the SWR meter and is reported to the host
    // manager in its order; the channel opened for the read is closed again.
    void adminRead()
    {
        QVERIFY(m_sim->setCalibrationRecord(Kind::Admin, bytes(ct::distinctAdminRecord())));
        ControlRig rig;
        Boxes boxes;
        rig.ui().pbCoeReadMan->click();
        QCOMPARE(boxes.texts(), QStringList());
        QVERIFY(!rig.c().isOpened());
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(spin(rig, ct::kPowerNames[i])->value(), ct::kPower[i]);
            QCOMPARE(spin(rig, ct::kPreampNames[i])->value(), ct::kPreamp[i]);
            QCOMPARE(spin(rig, ct::kPowerMeterNames[i])->value(), ct::kMeter[i]);
        }
        for (int i = 0; i < 7; ++i)
            QCOMPARE(A::swrMeter(rig.c()).coeff(SWR_BAND_ID(SWR_BAND_160M + i)), float(ct::kSwr[i]));
        QCOMPARE(spin(rig, "dsbAdminFreqCorrect")->value(), ct::kFreq);
        QStringList order;
        for (const fakehost::Call& c : rig.manager.calls().all())
            if (c.name.startsWith("setRoot"))
                order << c.name;
        QStringList expected;
        for (int i = 0; i < 12; ++i)
            expected << "setRootPreampCorrection";
        expected << "setRootFreqCorrection";
        for (int i = 0; i < 12; ++i)
            expected << "setRootPowerCorrection";
        for (int i = 0; i < 4; ++i)
            expected << "setRootOF";
        QCOMPARE(order, expected);
        QCOMPARE(rig.manager.calls().last("setRootOF").args.value(1).toDouble(), 191.0 / 255.0 * 10.0);
        QCOMPARE(codes(received(*m_sim)), QStringLiteral("e"));
    }

    void badCrc_data()
    {
        QTest::addColumn<QString>("start"); // admin button, manager, start sequence, user button
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QStringList>("boxTexts");
        const QString adminQuestion
            = "The calibration read from the transceiver isn't correct!\nDo you want write default calibration value?";
        const QString userQuestion = "User calibration isn,t correct!\nDo you want write default calibration value?";
        const QString defaults = "You really want to write the default calibration?";
        QTest::newRow("admin button asks") << "button" << true << QStringList { adminQuestion, defaults };
        QTest::newRow("admin from the manager: silent") << "manager" << true << QStringList();
        QTest::newRow("admin in the start sequence: silent") << "start" << true << QStringList();
        QTest::newRow("user button asks") << "button" << false << QStringList { userQuestion, defaults };
        QTest::newRow("user in the start sequence asks too") << "start" << false
                                                             << QStringList { userQuestion, defaults };
    }

    // A record whose CRC fails changes no control; only the admin button (and any user read)
    // asks to write the defaults, whose own confirmation follows a Yes.
    void badCrc()
    {
        QFETCH(QString, start);
        QFETCH(bool, admin);
        QFETCH(QStringList, boxTexts);
        QByteArray bad = admin ? ct::distinctAdminRecord() : ct::userRecordOf(ct::kUserPower, ct::kUserFreq);
        bad[300] = char(bad[300] ^ 0x10);
        QVERIFY(m_sim->setCalibrationRecord(admin ? Kind::Admin : Kind::User, bytes(bad)));
        ControlRig rig;
        // The other record, good, may be read too (the start sequence reads both).
        const QStringList names = admin ? ct::adminNames() : userNames();
        const QVector<double> before = shown(rig, names);
        // Yes to the question, No to the defaults' confirmation.
        std::vector<zvtest::BoxAnswer> answers;
        if (!boxTexts.isEmpty())
            answers = { { boxTexts.at(0), QMessageBox::Yes }, { boxTexts.at(1), QMessageBox::No } };
        Boxes boxes(answers);
        zvtest::MessageCapture messages;
        if (start == "button")
            (admin ? rig.ui().pbCoeReadMan : rig.ui().pbCoeRead)->click();
        else if (start == "manager")
            emit rig.manager.readRootCoeffChanged();
        else {
            rig.c().Open(true);
            startDevice(rig);
        }
        QCOMPARE(boxes.texts(), boxTexts);
        for (QWidget* parent : boxes.parents())
            QCOMPARE(parent, &rig.mainWindow);
        QCOMPARE(shown(rig, names), before);
        QCOMPARE(messages.warnings().contains("Zavrin2::readUserCoeff(): error crc!"), !admin);
        QVERIFY(ofCode(received(*m_sim), 0x0D).empty() && ofCode(received(*m_sim), 0x0F).empty());
        if (start == "start") {
            QVERIFY(rig.c().isStarted());
            rig.c().Start(false);
            rig.c().Open(false);
        }
    }

    void silence_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("shortReply");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("box");
        QTest::newRow("admin, no reply") << 0x0E << false << "Zavrin2::readExperCoeff(): Can't readExpertCoeff()!"
                                         << "Can't read calibration!";
        QTest::newRow("admin, 485 bytes") << 0x0E << true << "Zavrin2::readExperCoeff(): Can't readExpertCoeff()!"
                                          << "Can't read calibration!";
        QTest::newRow("user, no reply") << 0x10 << false << "Zavrin2::readUserCoeff(): Can't readUserCoeff()!"
                                        << "Can't read user calibration!";
        QTest::newRow("user, 485 bytes") << 0x10 << true << "Zavrin2::readUserCoeff(): Can't readUserCoeff()!"
                                         << "Can't read user calibration!";
    }

    // No reply within 400 ms, or one too short for the record, counts as none: logged, shown,
    // the channel closed, no control changed.
    void silence()
    {
        QFETCH(int, code);
        QFETCH(bool, shortReply);
        QFETCH(QString, log);
        QFETCH(QString, box);
        QVERIFY(shortReply ? m_sim->setShortReply(code, 485) : m_sim->dropFirst(code, 10));
        ControlRig rig;
        const QStringList names = ct::adminNames() + userNames();
        const QVector<double> before = shown(rig, names);
        Boxes boxes({ { box, QMessageBox::Ok } });
        zvtest::MessageCapture messages;
        QElapsedTimer t;
        t.start();
        (code == 0x0E ? rig.ui().pbCoeReadMan : rig.ui().pbCoeRead)->click();
        // The clock started before the click: no load makes the read give up sooner.
        if (!shortReply)
            QVERIFY2(t.elapsed() >= 390,
                qPrintable(
                    QStringLiteral("the read waits 400 ms: it returned after %1 ms").arg(t.elapsed())));
        QCOMPARE(boxes.texts(), QStringList { box });
        QVERIFY2(messages.warnings().contains(log), qPrintable(messages.warnings().join('\n')));
        QCOMPARE(shown(rig, names), before);
        QVERIFY(!rig.c().isOpened());
    }

    void connection_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("state"); // closed, open, streaming
        QTest::addColumn<bool>("fail");
        for (bool write : { false, true })
            for (const char* state : { "closed", "open", "streaming" })
                for (bool fail : { false, true })
                    QTest::addRow("%s, %s%s", write ? "write" : "read", state, fail ? ", no reply" : "")
                        << write << QString(state) << fail;
    }

    // A closed channel is opened for the exchange and closed afterwards; an open one stays
    // open; streaming that ran before a write runs again after it, and an open, stopped
    // channel is not started. A failed exchange closes the channel, and tells the host once
    // when streaming ran.
    void connection()
    {
        QFETCH(bool, write);
        QFETCH(QString, state);
        QFETCH(bool, fail);
        ControlRig rig;
        const QString failed = write ? QStringLiteral("Can't write calibration!") : QStringLiteral("Can't read calibration!");
        Boxes boxes(fail ? std::vector<zvtest::BoxAnswer> { { failed, QMessageBox::Ok } } : std::vector<zvtest::BoxAnswer> {});
        if (state != "closed")
            rig.c().Open(true);
        if (state == "streaming")
            startDevice(rig);
        QVERIFY(m_sim->clearLog());
        const quint16 code = write ? 0x0D : 0x0E;
        if (fail)
            QVERIFY(m_sim->dropFirst(code, 10));
        QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
        {
            // A write while streaming starts the device again; a read is judged as ever.
            std::optional<zvtest::GuiWatch::Starting> restart;
            if (write)
                restart.emplace();
            (write ? rig.ui().pbCoeWriteMan : rig.ui().pbCoeReadMan)->click();
        }

        const bool open = !fail && state != "closed";
        QCOMPARE(rig.c().isOpened(), open);
        QCOMPARE(closed.count(), fail && state == "streaming" ? 1 : 0);
        const std::vector<Received> got = received(*m_sim);
        QCOMPARE(int(ofCode(got, code).size()), 1);
        const bool restarted = write && !fail && state == "streaming";
        QCOMPARE(int(ofCode(got, 0x01).size()), restarted ? 1 : 0);
        QCOMPARE(int(ofCode(got, 0x02).size()), write && state == "streaming" ? 1 : 0);
        QCOMPARE(A::stream(rig.c()).isOpen(), state == "streaming" && !fail);
        if (rig.c().isStarted()) {
            rig.c().Start(false);
            rig.c().Open(false);
        }
    }

    // Streaming stops (outputs off, STOP), the record goes out, the CW state follows 50 ms
    // after the reply, and the whole start sequence runs again with both records read anew.
    // However many writes, the stream's close report stays connected once.
    void adminWriteWhileStreaming()
    {
        ControlRig rig;
        Boxes boxes;
        // Built before the start: a form of the test's own, no work of the running device's.
        ct::Form reference;
        ct::showDistinctAdmin(reference);
        QVERIFY(openAndStart(rig, *m_sim));
        QVERIFY(m_sim->clearLog());
        // A user's changes, one at a time: the event loop turns between them.
        for (const QString& n : ct::adminNames()) {
            spin(rig, n)->setValue(reference.value(n));
            QCoreApplication::processEvents();
        }
        writeWhileStreaming(rig, rig.ui().pbCoeWriteMan);
        const std::vector<Received> got = received(*m_sim);
        QVERIFY2(codes(got).startsWith("7 2 d 20 "), qPrintable(codes(got)));
        QCOMPARE(got[2].size, 486);
        QCOMPARE(got[2].argument, 0u);
        QCOMPARE(got[2].payload, ct::distinctAdminRecord());
        // The record's reply stamped before it left, the CW state as it reached the simulator:
        // the plug-in's 50 ms begin once that reply has reached it, and no load ends them sooner.
        QVERIFY2(got[3].ns - got[2].repliedNs >= 50000000,
            qPrintable(
                QStringLiteral("the CW state waits 50 ms after the record's reply: it came %1 ms after it")
                    .arg(double(got[3].ns - got[2].repliedNs) / 1e6)));
        QCOMPARE(got[3].payload.size(), 52);
        const QString after = codes(std::vector<Received>(got.begin() + 4, got.end()));
        QVERIFY2(after.contains(" e 10 ") && after.contains(" 1 "), qPrintable(after));
        QVERIFY(after.indexOf(" 10 ") < after.indexOf(" 1 "));
        QVERIFY(rig.c().isStarted());
        QCOMPARE(boxes.texts(), QStringList());
        const auto w = writes();
        QCOMPARE(int(w.size()), 1);
        QVERIFY(w[0].crcGood);

        writeWhileStreaming(rig, rig.ui().pbCoeWriteMan);
        writeWhileStreaming(rig, rig.ui().pbCoeWrite);
        QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
        emit A::stream(rig.c()).sClose();
        QCOMPARE(closed.count(), 1);
        rig.c().Start(false);
        rig.c().Open(false);
    }

    void writeFailures_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("box");
        QTest::newRow("admin") << true << "Zavrin2::writeAdminCoeff(): Can't write amin calibrations!"
                               << "Can't write calibration!";
        QTest::newRow("user") << false << "Zavrin2::writeUserCoeff(): Can't writeUserCoeff()!"
                              << "Can't write user calibration!";
    }

    // No reply to a write while streaming: channel closed, logged, shown, no START.
    void writeFailures()
    {
        QFETCH(bool, admin);
        QFETCH(QString, log);
        QFETCH(QString, box);
        ControlRig rig;
        Boxes boxes({ { box, QMessageBox::Ok } });
        QVERIFY(openAndStart(rig, *m_sim));
        QVERIFY(m_sim->clearLog());
        QVERIFY(m_sim->dropFirst(admin ? 0x0D : 0x0F, 10));
        zvtest::MessageCapture messages;
        (admin ? rig.ui().pbCoeWriteMan : rig.ui().pbCoeWrite)->click();
        QVERIFY(!rig.c().isOpened());
        QCOMPARE(boxes.texts(), QStringList { box });
        QCOMPARE(boxes.parents(), QList<QWidget*> { &rig.mainWindow });
        QVERIFY2(messages.warnings().contains(log), qPrintable(messages.warnings().join('\n')));
        const std::vector<Received> got = received(*m_sim);
        QVERIFY(ofCode(got, 0x01).empty());
        QVERIFY(ofCode(got, 0x20).empty());
        rig.c().Start(false);
    }

    // The user write sends the ADC mode word of the four boxes first, then the record.
    void userWriteSendsTheAdcMode()
    {
        ControlRig rig;
        rig.ui().chbDITH->setChecked(true);
        rig.ui().chbRand->setChecked(false);
        rig.ui().chbPga->setChecked(true);
        rig.ui().chbBps->setChecked(false);
        rig.ui().pbCoeWrite->click();
        const std::vector<Received> got = received(*m_sim);
        QCOMPARE(codes(got), QStringLiteral("1f f 20"));
        QCOMPARE(word(got[0]), kDither | kPga);
        QVERIFY(!rig.c().isOpened());
    }

    // Both records written and read back restore every control as shown; the transceiver's
    // CRC check holds for both.
    void roundTrip()
    {
        ControlRig rig;
        ct::Form reference;
        ct::showDistinctAdmin(reference);
        ct::showDistinctUser(reference);
        const double ofSteps[4] = { 2.51, 3.02, 5.57, 7.49 };
        for (int i = 0; i < 4; ++i)
            reference.set(ct::kOfNames[i], ofSteps[i]);
        const QStringList names = ct::adminNames() + userNames();
        for (const QString& n : names)
            spin(rig, n)->setValue(reference.value(n));
        rig.ui().pbCoeWriteMan->click();
        rig.ui().pbCoeWrite->click();
        const auto w = writes();
        QCOMPARE(int(w.size()), 2);
        QVERIFY(w[0].crcGood && w[1].crcGood);

        ControlRig fresh;
        fresh.ui().pbCoeReadMan->click();
        fresh.ui().pbCoeRead->click();
        QCOMPARE(shown(fresh, names), shown(rig, names));
    }

    void defaults_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::newRow("admin") << true;
        QTest::newRow("user") << false;
    }

    // Yes to the confirmation sets the factory defaults and writes them.
    void defaults()
    {
        QFETCH(bool, admin);
        ControlRig rig;
        for (const QString& n : ct::adminNames() + userNames())
            spin(rig, n)->setValue(spin(rig, n)->minimum());
        const QString question = QStringLiteral("You really want to write the default calibration?");
        Boxes boxes({ { question, QMessageBox::Yes } });
        (admin ? rig.ui().pbCoeDefaultMan : rig.ui().pbDefault)->click();
        QCOMPARE(boxes.texts(), QStringList { question });
        const auto w = writes();
        QCOMPARE(int(w.size()), 1);
        const double userDefaults[12] = { 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 50, 10 };
        QCOMPARE(qbytes(w[0].payload), admin ? ct::defaultAdminRecord() : ct::userRecordOf(userDefaults, 0.0));
        if (admin) {
            QCOMPARE(spin(rig, "dsbManuf12")->value(), 0.45);
            QCOMPARE(spin(rig, "dsbOF2")->value(), 2.5);
        } else {
            QCOMPARE(spin(rig, "dsb6")->value(), 50.0);
        }
    }

    // The host manager's corrections send nothing; its write request writes them.
    void managerRequests()
    {
        ControlRig rig;
        emit rig.manager.rootPowerCorrectionChanged(3, 0.77);
        emit rig.manager.rootPreampCorrectionChanged(9, 4, 22.2);
        emit rig.manager.rootOfChanged(1, 5.0);
        emit rig.manager.rootFreqCorrectionChanged(0.5);
        QCOMPARE(codes(received(*m_sim)), QString());
        emit rig.manager.writeRootCoeffChanged();
        const auto w = writes();
        QCOMPARE(int(w.size()), 1);
        const QByteArray r = qbytes(w[0].payload);
        QCOMPARE(ct::f32At(r, ct::kPowerAt + 12), 0.77f);
        QCOMPARE(ct::f64At(r, ct::kPreampAt + 32), 22.2);
        QCOMPARE(ct::u32At(r, ct::kOfAt + 4), 128u);
        QCOMPARE(ct::f64At(r, ct::kFactorAt), 1.005);
        QVERIFY(m_sim->clearLog());
        emit rig.manager.readRootCoeffChanged();
        QCOMPARE(codes(received(*m_sim)), QStringLiteral("e"));
    }

    void exportName_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("ending");
        QTest::newRow("serial 1234") << true << "/Zavrin2_1234.cff";
        QTest::newRow("no reply") << false << "/Zavrin2_.cff";
    }

    // The save dialog proposes the remembered folder and the serial the transceiver gives;
    // the file holds the group "root" with the 48 values shown, and its folder is remembered.
    void exportName()
    {
        QFETCH(bool, answered);
        QFETCH(QString, ending);
        QVERIFY(m_sim->setSerial(1234));
        if (!answered)
            QVERIFY(m_sim->dropFirst(0x1A, 10));
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("saved"));
        ControlRig rig;
        A::setCalibrationPath(rig.c(), dir.path());
        ct::Form reference;
        ct::showDistinctAdmin(reference);
        for (const QString& n : ct::adminNames())
            spin(rig, n)->setValue(reference.value(n));
        const QString file = dir.filePath("saved/mine.cff");
        caltest::DialogSeen seen;
        zvtest::ModalAnswerer answer = caltest::chooseFile("Save File", file, &seen);
        rig.ui().pbSaveAdmin->click();
        QVERIFY(answer.acted());
        QCOMPARE(seen.proposed, dir.path() + ending);
        QVERIFY(!rig.c().isOpened());
        QCOMPARE(A::calibrationPath(rig.c()), dir.filePath("saved"));
        QSettings s(file, QSettings::IniFormat);
        QCOMPARE(s.childGroups(), QStringList { "root" });
        s.beginGroup("root");
        QCOMPARE(s.childKeys().size(), 48);
        QCOMPARE(s.value("Power2M").toDouble(), ct::kPower[11]);
        QCOMPARE(s.value("Frequency").toDouble(), ct::kFreq);
        s.endGroup();

        QTemporaryDir settingsDir;
        QSettings store(settingsDir.filePath("host.ini"), QSettings::IniFormat);
        rig.c().writeSettings(&store);
        QCOMPARE(store.value("ControlZavrin2/path").toByteArray(), dir.filePath("saved").toLatin1());
    }

    void exportRefused_data()
    {
        QTest::addColumn<QString>("choice"); // empty: cancelled
        QTest::addColumn<QString>("box");
        QTest::newRow("cancelled") << QString() << QString();
        QTest::newRow("below a regular file") << "plain/Zavrin2_1.cff" << "Can't write calibration file!";
    }

    // A cancel writes nothing; a file that cannot be written is shown; the folder stays.
    void exportRefused()
    {
        QFETCH(QString, choice);
        QFETCH(QString, box);
        QTemporaryDir dir;
        QVERIFY(zvtest::writeBytes(dir.filePath("plain"), "x"));
        ControlRig rig;
        A::setCalibrationPath(rig.c(), dir.path());
        zvtest::ModalAnswerer answer = caltest::chooseFile("Save File", choice.isEmpty() ? QString() : dir.filePath(choice));
        Boxes boxes(box.isEmpty() ? std::vector<zvtest::BoxAnswer> {} : std::vector<zvtest::BoxAnswer> { { box, QMessageBox::Ok } });
        rig.ui().pbSaveAdmin->click();
        QVERIFY(answer.answered());
        QCOMPARE(boxes.texts(), box.isEmpty() ? QStringList() : QStringList { box });
        QCOMPARE(A::calibrationPath(rig.c()), dir.path());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList { "plain" });
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    TestCalibrationWire t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_calibration_wire.moc"
