// The PA and tuner controllers' firmware update against the simulated transceiver: the
// commands in order, the image the controller took, the progress and its window, the failures,
// the buttons and the information boxes.
#include <QFileDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "TunerRig.h"
#include "support/ModalAnswerer.h"
#include "support/TimingCheck.h"

using namespace tunertest;

namespace
{
// Hands every widget of the application to seen as it shows, inside its show(): what the
// code that showed it set before is there, and nothing it does after.
class ShowWatch : public QObject
{
public:
    // The filter sits on the application object, so it sees the events of all widgets until the
    // destructor takes it off again. Whatever the callable captures by reference must therefore
    // outlive the watch.
    explicit ShowWatch(std::function<void(QWidget*)> seen)
        : m_seen(std::move(seen))
    {
        qApp->installEventFilter(this);
    }
    ~ShowWatch() override { qApp->removeEventFilter(this); }

protected:
    // Qt delivers the Show event synchronously from show(), so m_seen runs before show() returns.
    // Windows that are not widgets get Show events too, hence the isWidgetType test before the
    // cast. Returning false passes the event on, so the watched object still gets it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            m_seen(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> m_seen;
};
} // namespace

// The tests drive a ControlRig against the simulator and judge an update by what its windows
// showed and by the commands in the simulator's log. A modal box opens inside the call under test
// and holds it, so its answer is always prepared before that call.
class TestTunerFirmware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void paFromBuiltInImage();
    void tunerFromBuiltInImage();
    void failures_data();
    void failures();
    void buttons();
    void fileButtonCancelled();
    void infoBoxes_data();
    void infoBoxes();

private:
    std::unique_ptr<zvsim::SimControl> sim;
};

void TestTunerFirmware::initTestCase()
{
    // fileButtonCancelled casts the modal to QFileDialog and sends it a key press. That needs Qt's
    // own dialog, since a native one takes no Qt key events.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TestTunerFirmware::init()
{
    // Qt Test runs init before each test and before each data row, so every row asks for the
    // simulator afresh. If the check below fails, the body of that row does not run.
    sim = freshSimulator();
    QVERIFY2(sim, "no simulator beside the test");
}

// The update is checked from three sides: what the window showed while it ran, which commands were
// sent, and what the simulated controller says it took.
void TestTunerFirmware::paFromBuiltInImage()
{
    QList<int> progress;
    bool busyFirst = false;
    QString label;
    int closes = 0;
    // The window is made on first use, inside the update: seen as it shows, before anything
    // else of the update runs.
    ShowWatch shows([&](QWidget* shown) {
        auto* d = qobject_cast<PaFirmwareDialog*>(shown);
        if (!d)
            return;
        auto* bar = d->findChild<QProgressBar*>(QStringLiteral("pProgressBar"));
        // A minimum and maximum of 0 make QProgressBar show its busy indicator. A bar that was
        // reset holds the value one below its minimum, so -1 is as good as 0 here.
        busyFirst = bar->minimum() == 0 && bar->maximum() == 0 && bar->value() <= 0;
        label = d->findChild<QLabel*>(QStringLiteral("lbTitle"))->text();
        // Connected as the window shows, so the list starts with the first change after that. The
        // dialog is the context object, so the connection ends with it.
        connect(bar, &QProgressBar::valueChanged, d, [&](int v) { progress << v; });
    });
    const std::unique_ptr<ControlRig> last = updateAgainWhileLate(sim, true, [&](ControlRig& rig) {
        // Clearing first makes the callable fit to run again: the checks below then see the values
        // of the last run alone, not a mix of several.
        progress.clear();
        busyFirst = false;
        label.clear();
        QVERIFY(!rig.c().isOpened());
        // The spy lives only as long as this run, so its count is copied to closes before the
        // lambda ends.
        QSignalSpy forced(&rig.c(), &ControlZavrin2::forceClose);
        rig.c().updatePaFirmware(QString::fromLatin1(kPaImage));
        closes = forced.count();
    });
    // A failed QVERIFY inside the lambda returns from the lambda alone. Without the
    // currentTestFailed test this function would go on and check a run that had already failed.
    if (!last || QTest::currentTestFailed())
        return;
    ControlRig& rig = *last;

    QVERIFY(busyFirst);
    QCOMPARE(label, QStringLiteral("PA firmware process"));
    PaFirmwareDialog* d = ControlTestAccess::paFirmwareDialog(rig.c());
    QVERIFY(d && !d->isVisible());
    QCOMPARE(d->parentWidget(), &rig.mainWindow);
    QVERIFY2(!rig.c().isOpened(), "the update closes the channel it opened");
    QCOMPARE(closes, 0);

    const QList<Sent> all = sent(*sim);
    // The 2560 blocks show up as a single 51: codeList gives the order of the steps, not the
    // number of commands, which is why the blocks are counted separately below.
    QCOMPARE(codeList(all), QStringLiteral("54 53 50 51 52 3c"));
    QCOMPARE(ofCode(all, 0x54).first().field, 1ull);
    QCOMPARE(ofCode(all, 0x53).first().field, 1ull);
    QCOMPARE(ofCode(all, 0x50).first().field, 0ull);
    QCOMPARE(ofCode(all, 0x52).first().field, 1ull);
    const QList<Sent> blocks = ofCode(all, 0x51);
    QCOMPARE(blocks.size(), 2560);
    const QByteArray image = expectedImage(QString::fromLatin1(kPaImage), 20480);
    QCOMPARE(image.size(), 20480);
    for (int k = 0; k < blocks.size(); ++k) {
        const Sent& b = blocks[k];
        // A block is 30 bytes: the 18 byte header, a 16-bit offset, a 16-bit length and 8 bytes of
        // the image. Block 1 carries offset 8 and the image bytes 8 to 15, the last one, block
        // 2559, carries offset 20472. A block left out, repeated or out of order puts k and the
        // offset apart and fails here.
        QVERIFY2(b.size == 30 && b.field == 1 && le16(b.payload, 0) == k * 8 && le16(b.payload, 2) == 8
                && b.payload.mid(4) == image.mid(8 * k, 8),
            qPrintable(QStringLiteral("block %1").arg(k)));
    }
    QCOMPARE(QString::fromStdString(sim->controllerVerdict(true)), QStringLiteral("verdict clean blocks 2560 checked 1"));
    // The log shows what was sent; this shows that the simulated controller put the blocks
    // together to the same bytes.
    QCOMPARE(bytes(sim->controllerImage(true)), image);

    QList<int> expected;
    // The bar shows offset * 100 / 20480 + 1 in whole numbers: blocks 0 to 25 give 1, block 26
    // gives 2 because 20800 / 20480 is 1, and block 2559 gives 100. valueChanged fires only when
    // the value differs from the one before, so each number from 1 to 100 is expected exactly
    // once.
    for (int v = 1; v <= 100; ++v)
        expected << v;
    // Leaving the busy range may show 0 first.
    if (!progress.isEmpty() && progress.first() == 0)
        progress.removeFirst();
    QCOMPARE(progress, expected);
}

// The tuner goes through the same six steps as the PA with codes of its own; only the final
// restart, 0x3C, is common to both.
void TestTunerFirmware::tunerFromBuiltInImage()
{
    // The simulator's tuner says ID 255 (none connected): the update does not look at it.
    const std::unique_ptr<ControlRig> last
        = updateAgainWhileLate(sim, false, [](ControlRig& rig) { rig.c().updateAtuFirmware(QString::fromLatin1(kAtuImage)); });
    if (!last || QTest::currentTestFailed())
        return;
    ControlRig& rig = *last;
    const QList<Sent> all = sent(*sim);
    QCOMPARE(codeList(all), QStringLiteral("5a 5e 5b 5c 5d 3c"));
    for (const Sent& s : all)
        QCOMPARE(s.field, s.code == 0x3C ? 1ull : 0ull);
    QCOMPARE(ofCode(all, 0x5C).size(), 3072);
    // 24576 bytes in blocks of 8 make 3072 blocks, and the last one starts at 3071 * 8 = 24568,
    // which still fits the 16-bit offset.
    QCOMPARE(le16(ofCode(all, 0x5C).last().payload, 0), quint16(24568));
    // 18 bytes are the bare header: the restart carries no payload.
    QCOMPARE(ofCode(all, 0x3C).first().size, 18);
    QCOMPARE(QString::fromStdString(sim->controllerVerdict(false)), QStringLiteral("verdict clean blocks 3072 checked 1"));
    QCOMPARE(bytes(sim->controllerImage(false)), expectedImage(QString::fromLatin1(kAtuImage), 24576));
    QCOMPARE(ControlTestAccess::paFirmwareDialog(rig.c())->findChild<QLabel*>(QStringLiteral("lbTitle"))->text(),
        QStringLiteral("ATU firmware process"));
    QVERIFY(!rig.c().isOpened());
}

// Where codes is not empty, its last code is the step that failed. A dropped command is listed as
// well, because it reached the simulator even though no answer came back.
void TestTunerFirmware::failures_data()
{
    QTest::addColumn<bool>("pa");
    QTest::addColumn<QString>("setup"); // simulator requests, ';' between them
    QTest::addColumn<QString>("path");  // empty: the built-in image
    QTest::addColumn<bool>("badAddress");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<int>("lastBlock"); // -1: no block sent
    QTest::newRow("PA silent") << true << "drop 0x54 100" << "" << false << "PA firmware"
                               << "Failed to read information about PA!" << "54" << -1;
    // An answer with PCB revision 0 counts as no answer: the same box comes and the update stops
    // after 0x54, as in the silent row.
    QTest::newRow("PA PCB 0") << true << "pa 1 0 13 0 0" << "" << false << "PA firmware"
                              << "Failed to read information about PA!" << "54" << -1;
    QTest::newRow("tuner silent") << false << "drop 0x5a 100" << "" << false << "ATU firmware"
                                  << "Failed to read information about ATU!" << "5a" << -1;
    // Already in its boot loader: no go-to-boot.
    QTest::newRow("erase refused") << true << "pa 1 1 13 0 1;controller pa erase-refuse 1" << "" << false
                                   << "PA firmware" << "Failed to erase firmware!" << "54 50" << -1;
    // Block 26 is the first whose progress shows 2.
    QTest::newRow("block 26 silent") << true << "controller pa silent-block 26" << "" << false << "PA firmware"
                                     << "Failed to write firmware!" << "54 53 50 51" << 26;
    // The failure comes at the last step before the restart: all 3072 blocks went out, so the last
    // one is 3071, and 0x3C must not follow.
    QTest::newRow("tuner reset refused") << false << "controller atu reset-refuse 1" << "" << false << "ATU firmware"
                                         << "Failed to reset!" << "5a 5e 5b 5c 5d" << 3071;
    // No command goes out when the file cannot be read, yet failures() expects the channel to be
    // open at the end: it is opened before the file is read.
    QTest::newRow("PA file missing") << true << "" << "/nonexistent/pa.mcu" << false << "PA firmware"
                                     << "Failed to read firmware file!" << "" << -1;
    QTest::newRow("tuner file missing") << false << "" << "/nonexistent/atu.mcu" << false << "ATU"
                                        << "Failed to read firmware file!" << "" << -1;
    // The form then holds a text that is no address, so the channel cannot open, nothing is sent
    // and the channel is still closed at the end.
    QTest::newRow("PA channel") << true << "" << "" << true << "PA firmware" << "Failed to open UDP port!" << ""
                                << -1;
    QTest::newRow("tuner channel") << false << "" << "" << true << "ATU firmware" << "Failed to open UDP port!"
                                   << "" << -1;
}

void TestTunerFirmware::failures()
{
    QFETCH(bool, pa);
    QFETCH(QString, setup);
    QFETCH(QString, path);
    QFETCH(bool, badAddress);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, codes);
    QFETCH(int, lastBlock);
    // Skipping empty parts makes an empty setup mean no request at all. The requests come before
    // the update so that the simulator already misbehaves when the first command arrives.
    for (const QString& r : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY2(sim->request(r.toStdString()), qPrintable(r));
    ControlRig rig;
    if (badAddress)
        rig.ui().leSdrAddr->setText(QStringLiteral("no address"));
    // The update call does not return until its box is answered, so both helpers must exist before
    // it. details takes its data from boxes and therefore comes second.
    Boxes boxes({ { text, QMessageBox::Ok } });
    BoxDetails details(boxes);
    const QString image = path.isEmpty() ? QString::fromLatin1(pa ? kPaImage : kAtuImage) : path;
    if (pa)
        rig.c().updatePaFirmware(image);
    else
        rig.c().updateAtuFirmware(image);

    QCOMPARE(boxes.texts(), QStringList { text });
    QCOMPARE(details.titles, QStringList { title });
    // The failure boxes belong to the options window, unlike the progress window, whose parent is
    // the main window.
    QCOMPARE(boxes.parents(), QList<QWidget*> { &rig.optionsWindow });
    const QList<Sent> all = sent(*sim);
    QCOMPARE(codeList(all), codes);
    QVERIFY2(ofCode(all, 0x3C).isEmpty(), "no restart after a failure");
    // The erase command must be in the log exactly when codes names it: it is required in the row
    // of block 26 and forbidden where the first question already went unanswered.
    QVERIFY2(ofCode(all, pa ? 0x50 : 0x5B).isEmpty() == !codes.contains(pa ? "50" : "5b"), "erase");
    const QList<Sent> blocks = ofCode(all, pa ? 0x51 : 0x5C);
    if (lastBlock < 0) {
        QVERIFY(blocks.isEmpty());
    } else {
        // The offset identifies the block: 26 * 8 = 208 for the silent block, 3071 * 8 = 24568 for
        // the refused reset.
        QCOMPARE(int(le16(blocks.last().payload, 0)), lastBlock * 8);
    }
    // An update that failed before it needed the window has not made one, and then there is
    // nothing to check. Where it exists, it must be hidden again after the failure.
    if (PaFirmwareDialog* d = ControlTestAccess::paFirmwareDialog(rig.c())) {
        QVERIFY(!d->isVisible());
        if (text == QLatin1String("Failed to write firmware!")) {
            // Block 26 went unanswered: the bar keeps block 25's value, the box came when its
            // 500 ms had passed. Its wait began after block 25's reply, which left after block 25
            // reached the transceiver: from there, no load brings the box sooner. From block 26's
            // first sending (the channel may send it once more as the wait ends), a loaded
            // machine may bring it later.
            QCOMPARE(d->findChild<QProgressBar*>(QStringLiteral("pProgressBar"))->value(),
                int(25 * 8 * 100 / 20480) + 1);
            // Finds when a block first reached the transceiver. Bytes 18 and 19 of a 30 byte
            // command hold the offset, so block 26 is found by 208. Stopping at the first match
            // keeps a second sending out of the measurement, and 0 means that the block never
            // came.
            const auto reached = [&](int block) {
                for (const zvsim::Record& r : sim->records())
                    if (r.direction == zvsim::Record::Direction::In && r.bytes.size() == 30
                        && le16(bytes(r.bytes), 18) == quint16(block * 8))
                        return r.steadyNs;
                return std::int64_t(0);
            };
            const std::int64_t before = reached(lastBlock - 1);
            const std::int64_t sentNs = reached(lastBlock);
            QVERIFY(before > 0 && sentNs > 0);
            // Both times must count from the same steady clock. If no box was noted, value(0)
            // gives 0, the difference turns negative and the check fails. The bound of 495 leaves
            // 5 ms of slack below the 500 ms wait.
            const double sinceBefore = double(details.shownNs.value(0) - before) / 1e6;
            QVERIFY2(sinceBefore >= 495,
                qPrintable(QStringLiteral("the box came %1 ms after the block before").arg(sinceBefore)));
            const double afterMs = double(details.shownNs.value(0) - sentNs) / 1e6;
            // Load can lengthen this time, so the upper bound goes through ZV_TIMING_VERIFY, while
            // the lower bound above, which load cannot break, is a plain check.
            ZV_TIMING_VERIFY(afterMs < 1000,
                qPrintable(QStringLiteral("the box came %1 ms after the block").arg(afterMs)));
        }
    }
    // A failure after the channel opened leaves it open.
    QCOMPARE(rig.c().isOpened(), !badAddress);
}

void TestTunerFirmware::buttons()
{
    ControlRig rig;
    QSignalSpy closes(&rig.c(), &ControlZavrin2::forceClose);
    // The value -1 tells a signal that never came from one that came before any command, which
    // gives 0. The lambda below runs inside the emission, so it counts the log at that very
    // moment.
    int sentAtClose = -1;
    connect(&rig.c(), &ControlZavrin2::forceClose, [&] { sentAtClose = sent(*sim).size(); });
    QVERIFY(sim->request("drop 0x54 100"));
    const QString noPa = QStringLiteral("Failed to read information about PA!");
    zvtest::MessageBoxAnswerer boxes({ { noPa, QMessageBox::Ok } });
    rig.ui().pbAmpFirmware->click();
    QCOMPARE(closes.count(), 1);
    QCOMPARE(sentAtClose, 0);
    QCOMPARE(boxes.texts(), QStringList { noPa });

    // Without this the 0x54 commands of the first half would still be counted at the second
    // forceClose, and sentAtClose could not be 0.
    QVERIFY(sim->clearLog());
    QVERIFY(sim->request("drop 0x5a 100"));
    const QString noTuner = QStringLiteral("Failed to read information about ATU!");
    zvtest::MessageBoxAnswerer more({ { noTuner, QMessageBox::Ok } });
    rig.ui().pbAtuUpdate->click();
    QCOMPARE(closes.count(), 2);
    QCOMPARE(sentAtClose, 0);
    QCOMPARE(more.texts(), QStringList { noTuner });

    // The window the updates shared goes with the control object, its parent still alive.
    QPointer<PaFirmwareDialog> dialog = ControlTestAccess::paFirmwareDialog(rig.c());
    QVERIFY(dialog);
    // The QPointer turns null when the dialog is destroyed. Its parent lives on in the rig, so
    // only the end of the control object can have destroyed it.
    rig.control.reset();
    QVERIFY(dialog.isNull());
}

void TestTunerFirmware::fileButtonCancelled()
{
    ControlRig rig;
    QSignalSpy closes(&rig.c(), &ControlZavrin2::forceClose);
    QWidget* parent = nullptr;
    QStringList filters;
    zvtest::ModalAnswerer answer(QStringLiteral("Open File"), [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        // Parent and filters are read before the Escape key, which closes the dialog.
        parent = dialog->parentWidget();
        filters = dialog->nameFilters();
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    });
    rig.ui().pbAmpFirmwareFromFile->click();
    QVERIFY(answer.answered());
    QCOMPARE(answer.title(), QStringLiteral("Open File"));
    QCOMPARE(parent, &rig.optionsWindow);
    QCOMPARE(filters, QStringList { "Firmware (*.mcu)" });
    // Cancelling leaves everything as it was: forceClose is not emitted and no command is sent
    // until a file has been chosen.
    QCOMPARE(closes.count(), 0);
    QVERIFY(sent(*sim).isEmpty());
}

// The texts show how a pa request is read: the first number is the ID, the second the boot loader
// flag, the third the firmware version and the last the PCB revision. So 3 0 14 0 2 gives ID 3,
// version 14 and revision 2.
void TestTunerFirmware::infoBoxes_data()
{
    QTest::addColumn<bool>("pa");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("PA") << true << "pa 3 0 14 0 2" << "PA information" << "ID: 3\nFirmware version: 14\nPCB revision: 2"
                        << int(QMessageBox::Information);
    QTest::newRow("PA PCB 0") << true << "pa 3 0 14 0 0" << "PA information"
                              << "Failed to read PA firmware information!" << int(QMessageBox::Critical);
    QTest::newRow("PA silent") << true << "drop 0x54 100" << "PA information"
                               << "Failed to read PA firmware information!" << int(QMessageBox::Critical);
    QTest::newRow("PA boot loader") << true << "pa 3 1 14 0 2" << "PA information"
                                    << "PA in booloader mode, need firmware!" << int(QMessageBox::Warning);
    // 4294967295 is the largest unsigned 32-bit number; a serial number turned into a signed one
    // on its way to the text would show as -1.
    QTest::newRow("tuner") << false << "atu 3 0 5 1 4294967295" << "ATU information"
                           << "ID: 3\nFirmware version: 5\nPCB revision: 1\nSerial: 4294967295"
                           << int(QMessageBox::Information);
    QTest::newRow("tuner silent") << false << "drop 0x5a 100" << "ATU information" << "Failed to read ATU information!"
                                  << int(QMessageBox::Critical);
    QTest::newRow("no tuner") << false << "" << "ATU information" << "ATU not connected!"
                              << int(QMessageBox::Information);
}

void TestTunerFirmware::infoBoxes()
{
    QFETCH(bool, pa);
    QFETCH(QString, setup);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);
    if (!setup.isEmpty())
        QVERIFY(sim->request(setup.toStdString()));
    // Asked with the channel closed, then again once the host has opened it: the first leaves
    // it closed as it found it, the second open.
    ControlRig rig;
    Boxes boxes({ { text, QMessageBox::Ok }, { text, QMessageBox::Ok } });
    BoxDetails details(boxes);
    // The closed round has to come first, since nothing between the two rounds closes the channel
    // again.
    for (bool openFirst : { false, true }) {
        if (openFirst) {
            rig.c().Open(true);
            QVERIFY(rig.c().isOpened());
        }
        (pa ? rig.ui().pbPaInfo : rig.ui().pbAtuInfo)->click();
        QCOMPARE(rig.c().isOpened(), openFirst);
    }
    QCOMPARE(boxes.texts(), QStringList({ text, text }));
    QCOMPARE(boxes.icons(), QList<int>({ icon, icon }));
    QCOMPARE(boxes.parents(), QList<QWidget*>({ &rig.optionsWindow, &rig.optionsWindow }));
    QCOMPARE(details.titles, QStringList({ title, title }));
}

QTEST_MAIN(TestTunerFirmware)
#include "test_tuner_firmware.moc"
