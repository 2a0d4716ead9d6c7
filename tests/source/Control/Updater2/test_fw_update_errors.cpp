// How main-controller updates end: the decision that none is needed, each failure's state,
// the error box with its retry, the channel's state afterwards and the destructor's wait.
#include <QLabel>
#include <QProgressBar>
#include <QResource>
#include <QUdpSocket>
#include <QtTest>

#include "Control/Updater2/FirmwareUpdateGui.h"
#include "ResourceRegistration.h"
#include "UpdaterFixture.h"
#include "support/MessageBoxAnswerer.h"

using namespace updatertest;

namespace {
// Brings main-controller updates to their different ends and checks the emitted states, the
// message box, the channel and the requests recorded by the simulator. Setup names the condition
// that runRow() prepares in the simulator, on the local port, in the resources or in the argument,
// before the update starts. outcomes() passes its rows through runAgainWhileLate(), which may
// repeat a run that a late reply led astray. The remaining tests cover the empty mask, the retry,
// destruction during a run and the dialog on its own.
enum class Setup { None, PortTaken, RevisionLost, EraseRefused, NoImage, LongImage, BlockRefused, NeverBoots, Forced };

// Puts the carried images away for one run and back afterwards.
class ImageSwap
{
public:
    // Without a replacement the image paths lead nowhere; with one, the registered resource file
    // provides them. The carried images are removed first, so that a path found in both cannot
    // resolve to the carried one.
    explicit ImageSwap(const QString& replacement = {})
        : m_replacement(replacement)
    {
        qCleanupResources_Zavrin2();
        if (!m_replacement.isEmpty())
            QResource::registerResource(m_replacement);
    }
    // Undoes the constructor in reverse order. The object must outlive the run, because the update
    // opens the image from its own thread while running.
    ~ImageSwap()
    {
        if (!m_replacement.isEmpty())
            QResource::unregisterResource(m_replacement);
        qInitResources_Zavrin2();
    }

private:
    QString m_replacement;
};
}
Q_DECLARE_METATYPE(Setup)

class TestFirmwareUpdateErrors : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

private slots:
    void init()
    {
        // Set again before each row, because the Forced row leaves another argument behind.
        setArgument("--no-force");
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "runs only under the namespace runner with the simulator");
    }

    void zeroMaskOnlyHidesTheDialog()
    {
        Run run;
        QSignalSpy spy(run.updater.get(), &FirmwareUpdater::state);
        run.updater->Start(0, simAddress(), kPort);
        // Checked without processing events: state 13 is emitted inside Start() itself and no
        // thread is started.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 13);
        QVERIFY(!run.updater->isRunning());
        QVERIFY(!run.updater->dialog()->isVisible());
        // Gives a stray second signal or an information request time to show up before the two
        // checks below.
        QTest::qWait(50);
        QCOMPARE(run.states, QList<int>{13});
        QCOMPARE(countRequests(*m_sim, kApplication, kInfo), 0);
    }

    // The last state tells how a row ends: 14 means nothing to do, the others are failures. State
    // 9 ends two kinds of row, told apart by the state before it: 1 when the revision cannot be
    // read, 3 when the image is absent.
    void outcomes_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("boot");
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QString>("boxText");

        const QString fail = "Can not firmware update for Zavrin2DX.";
        QTest::newRow("up to date") << Setup::None << false << false << QList<int>{0, 14} << "Firmware is up to date.";
        QTest::newRow("up to date, open channel") << Setup::None << false << true << QList<int>{0, 14} << "Firmware is up to date.";
        QTest::newRow("port taken") << Setup::PortTaken << false << false << QList<int>{0, 6} << "Can not open port.";
        QTest::newRow("revision unreadable") << Setup::RevisionLost << true << false << QList<int>{0, 1, 9} << fail;
        QTest::newRow("revision unreadable, open channel") << Setup::RevisionLost << true << true << QList<int>{0, 1, 9} << fail;
        QTest::newRow("erase refused") << Setup::EraseRefused << true << false << QList<int>{0, 1, 2, 8} << fail;
        QTest::newRow("no image") << Setup::NoImage << true << false << QList<int>{0, 1, 2, 3, 9} << fail;
        QTest::newRow("image too long") << Setup::LongImage << true << true << QList<int>{0, 1, 2, 3, 10} << fail;
        // The first refusal takes the run from 3 back to 2, so the flash is erased and the
        // transfer begun again; the second refusal, after the second 3, ends it with 12.
        QTest::newRow("block refused twice") << Setup::BlockRefused << true << false << QList<int>{0, 1, 2, 3, 2, 3, 12} << fail;
        QTest::newRow("never enters the boot loader") << Setup::NeverBoots << false << false << QList<int>{0, 1, 7}
                                                      << "Can not go into bootloader mode.";
        QTest::newRow("forced by the argument") << Setup::Forced << false << false << QList<int>{0, 1, 2, 8} << fail;
    }
    void outcomes()
    {
        QFETCH(Setup, setup);
        QFETCH(bool, boot);
        QFETCH(bool, openBefore);
        QFETCH(QList<int>, states);
        QFETCH(QString, boxText);

        runAgainWhileLate(m_sim, [&](bool mayRunAgain, bool& late) {
            runRow(setup, boot, openBefore, states, boxText, mayRunAgain, late);
        });
    }

    void retryRunsTheUpdateAgain()
    {
        QVERIFY(m_sim->setBootMode(true));
        // A run gives up after two refused erases, so four refusals fail both the first run and
        // its retry: 2 x 2 = 4, the count checked at the end.
        QVERIFY(m_sim->failErases(4));
        Run run;
        zvtest::MessageBoxAnswerer boxes({{kUpdateFailed, QMessageBox::Retry}, {kUpdateFailed, QMessageBox::Cancel}});
        QVERIFY(run.start(2));
        QTRY_COMPARE(boxes.answered(), 2);
        QCOMPARE(run.states, (QList<int>{0, 1, 2, 8, 0, 1, 2, 8}));
        QCOMPARE(countRequests(*m_sim, kBootLoader, kErase), 4);
        QTRY_VERIFY(!run.updater->dialog()->isVisible());
    }

    void destructorWaitsForTheRun()
    {
        QVERIFY(m_sim->setBootMode(true));
        QVERIFY(m_sim->failErases(2));
        Run run;
        // Started directly, not through run.start(), so that the test goes on while the update is
        // still running.
        run.updater->Start(3, simAddress(), kPort);
        QVERIFY(run.updater->isRunning());
        // Destroys the updater in the middle of its run. Both erase attempts are counted
        // afterwards, which shows that the destructor let the run reach its own end.
        run.updater.reset();
        QVERIFY2(!run.channel.isOpen(), "the run had ended and closed its channel");
        QCOMPARE(countRequests(*m_sim, kBootLoader, kErase), 2);
        // Lets events still queued by the finished run be delivered; none of them may open a box
        // now.
        QTest::qWait(50);
        QVERIFY2(QApplication::activeModalWidget() == nullptr, "no error box of a destroyed updater");
    }

    void dialogForm()
    {
        FirmwareUpdateGui gui;
        QCOMPARE(gui.windowTitle(), QString("Firmware updating"));
        QCOMPARE(gui.size(), QSize(330, 120));
        QCOMPARE(gui.minimumSize(), QSize(330, 120));
        QCOMPARE(gui.maximumSize(), QSize(330, 120));
        QVERIFY(gui.isModal());
        QCOMPARE(gui.windowFlags(), Qt::Dialog | Qt::CustomizeWindowHint);
        auto* status = gui.findChild<QLabel*>("lbStatus");
        auto* bar = gui.findChild<QProgressBar*>("progressBar");
        QVERIFY(status && bar);
        gui.setState(3);
        QCOMPARE(status->text(), QString("Executing step 1"));
        QCOMPARE(bar->maximum(), 100);
        // Checked while the maximum is 100; state 5 then sets it to 0, which shows a busy bar.
        gui.setProgress(42);
        QCOMPARE(bar->value(), 42);
        gui.setState(5);
        QCOMPARE(status->text(), QString("Reset"));
        QCOMPARE(bar->maximum(), 0);
        gui.setState(0);
        QVERIFY(gui.isVisible());
        QCOMPARE(status->text(), QString("Connection"));
        // The dialog is visible at this point, so a code wrongly taken as a final one would be
        // noticed by its hiding.
        gui.setState(15);
        gui.setState(-1);
        QVERIFY2(gui.isVisible(), "unknown codes change nothing");
        gui.setState(13);
        QVERIFY(!gui.isVisible());
    }

private:
    // One run of an outcomes row; late, with nothing more checked, where it left the row's road
    // after a late reply and may run again.
    void runRow(Setup setup, bool boot, bool openBefore, const QList<int>& states, const QString& boxText,
        bool mayRunAgain, bool& late)
    {
        QVERIFY(m_sim->setBootMode(boot));
        QUdpSocket holder;
        // Declared before the run, as is the socket above, so both are destroyed after it: the
        // port stays taken and the images stay swapped until the updater is gone.
        std::unique_ptr<ImageSwap> images;
        switch (setup) {
        case Setup::None:
            break;
        case Setup::PortTaken:
            QVERIFY(holder.bind(QHostAddress::Any, kPort));
            break;
        case Setup::RevisionLost:
            // Loses far more replies than the run asks for, so repeating the request cannot rescue
            // it.
            QVERIFY(m_sim->dropFirst(kRevision, 100));
            break;
        case Setup::EraseRefused:
            QVERIFY(m_sim->failErases(2));
            break;
        case Setup::NoImage:
            images = std::make_unique<ImageSwap>();
            break;
        case Setup::LongImage:
            images = std::make_unique<ImageSwap>(QStringLiteral(ZV_LONG_IMAGE_RCC));
            // One byte more than the flash holds is the smallest image that must be refused. The
            // check also proves that the path now leads to the replacement.
            QCOMPARE(QFile(FirmwareImage::kMainImagePath).size(), qint64(FirmwareImage::kFlashSize + 1));
            break;
        case Setup::BlockRefused:
            QVERIFY(m_sim->rejectBlock(2, 2));
            break;
        case Setup::NeverBoots:
            // The version must differ from 72.8, or the run would end as up to date without trying
            // the boot loader.
            QVERIFY(m_sim->setVersions(71, 8));
            QVERIFY(m_sim->setNeverEntersBootLoader(true));
            break;
        case Setup::Forced:
            // Without this argument the row would end like the up-to-date one, at 14. The refused
            // erases then stop the forced update early, at 8.
            setArgument("vEdUz");
            QVERIFY(m_sim->failErases(2));
            break;
        }

        Run run;
        // The updater has to leave the channel as it found it: open if it was open here, closed
        // otherwise. This is compared after the run.
        if (openBefore)
            QVERIFY(run.channel.Open(kPort, simAddress()));
        const bool upToDate = states.last() == 14;
        zvtest::MessageBoxAnswerer boxes({upToDate ? zvtest::BoxAnswer{kUpToDate, QMessageBox::Ok}
                                                   : zvtest::BoxAnswer{kUpdateFailed, QMessageBox::Cancel}});
        QVERIFY(run.start(1, 40000));
        QTRY_COMPARE(boxes.answered(), 1);
        // Different states are excused only if a late reply explains them and another run is
        // allowed. On the last permitted run they go on to the comparison and fail there.
        if (mayRunAgain && run.states != states) {
            if (leftByLateReply(run, states, *m_sim)) {
                late = true;
                return;
            }
            // The helper can itself record a failure, and a failed check inside it does not leave
            // this function.
            if (QTest::currentTestFailed())
                return;
        }
        // As text, so that a failure shows the states.
        QCOMPARE(statesText(run.states), statesText(states));
        QCOMPARE(boxes.missed(), 0);
        // The up-to-date box carries the row's text as its main text; the error box has a fixed
        // main text and puts the reason in the informative one.
        QCOMPARE(upToDate ? boxes.texts().first() : boxes.informativeTexts().first(), boxText);
        if (upToDate)
            QCOMPARE(boxes.titles().first(), QString("Orvex2"));
        else
            QCOMPARE(boxes.texts().first(), kUpdateFailed);
        QTRY_VERIFY2(!run.updater->dialog()->isVisible(), "Cancel hides the dialog");
        QTest::qWait(50);
        QCOMPARE(run.states, states); // Cancel starts nothing
        QCOMPARE(run.channel.isOpen(), openBefore);

        const int goToBoot = countRequests(*m_sim, kApplication, kGoToBoot);
        // A late answer to the boot probe can make the updater send a request to a controller
        // already in its boot loader while the states still match the row, so the earlier check
        // would not catch it.
        if (mayRunAgain && boot && goToBoot > 0 && bootProbeLateBeforeGoToBoot(*m_sim, run.states)) {
            late = true;
            return;
        }
        if (QTest::currentTestFailed())
            return;
        if (setup == Setup::Forced)
            QVERIFY2(goToBoot == 1, "forced while the firmware runs: it is sent to the boot loader");
        else if (setup == Setup::NeverBoots)
            QCOMPARE(goToBoot, 2);
        else
            QCOMPARE(goToBoot, 0);
    }
};

int main(int argc, char** argv)
{
    // The tests change the program's argument between rows through setArgument(), so the
    // application is started by the fixture's helper and not by QTEST_MAIN.
    return runWithArgumentSlot<TestFirmwareUpdateErrors>(argc, argv);
}
#include "test_fw_update_errors.moc"
