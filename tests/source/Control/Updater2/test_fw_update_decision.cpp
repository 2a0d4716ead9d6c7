// Whether the main controller gets new firmware, the error box that offers to try again, a
// retry asked for while the failed run is still returning, and the one-second pauses the
// boot loader gets around the block transfer.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "Control/Updater2/FirmwareUpdateGui.h"
#include "UpdaterFixture.h"
#include "support/MessageBoxAnswerer.h"
#include "support/ModalAnswerer.h"
#include "support/TimingCheck.h"

using namespace updatertest;

namespace {

std::vector<zvsim::Record> matching(zvsim::SimControl& sim, bool request, quint16 code)
{
    QTest::qWait(10);
    std::vector<zvsim::Record> out;
    for (zvsim::Record& r : sim.records())
        if (request ? zvsim::isRequest(r, kBootLoader, code) : zvsim::isReply(r, code))
            out.push_back(std::move(r));
    return out;
}

double msBetween(const zvsim::Record& from, const zvsim::Record& to)
{
    return double(to.steadyNs - from.steadyNs) / 1e6;
}
} // namespace

class TestFirmwareUpdateDecision : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

private slots:
    void init()
    {
        setArgument("--no-force");
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "runs only under the namespace runner with the simulator");
    }

    // Firmware 72.8 that answers the information request needs nothing; any other version
    // word, or no answer, starts the update (here it ends at a refused erase).
    void decision_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("infoAnswered");
        QTest::addColumn<bool>("update");
        QTest::newRow("72.8") << 72 << 8 << true << false;
        QTest::newRow("72.7") << 72 << 7 << true << true;
        QTest::newRow("71.8") << 71 << 8 << true << true;
        QTest::newRow("72.9") << 72 << 9 << true << true;
        QTest::newRow("no information reply") << 72 << 8 << false << true;
    }

    void decision()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(bool, infoAnswered);
        QFETCH(bool, update);
        const QList<int> states = update ? QList<int>{0, 1, 2, 8} : QList<int>{0, 14};
        runAgainWhileLate(m_sim, [&](bool mayRunAgain, bool& late) {
            decide(major, minor, infoAnswered, update, states, mayRunAgain, late);
        });
    }

    // Every error code shows the same box: Retry and Cancel, Retry the default, a critical
    // icon; Retry asks for another run, Cancel hides the progress dialog.
    void errorBox_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<bool>("retry");
        const QString fail = QStringLiteral("Can not firmware update for Zavrin2DX.");
        QTest::newRow("6, Cancel") << 6 << "Can not open port." << false;
        QTest::newRow("7, Retry") << 7 << "Can not go into bootloader mode." << true;
        QTest::newRow("8, Cancel") << 8 << fail << false;
        QTest::newRow("9, Retry") << 9 << fail << true;
        QTest::newRow("10, Cancel") << 10 << fail << false;
        QTest::newRow("11, Retry") << 11 << fail << true;
        QTest::newRow("12, Cancel") << 12 << fail << false;
    }

    void errorBox()
    {
        QFETCH(int, code);
        QFETCH(QString, informative);
        QFETCH(bool, retry);
        FirmwareUpdateGui gui;
        QSignalSpy retries(&gui, &FirmwareUpdateGui::retry);
        gui.setState(0);
        QVERIFY(gui.isVisible());

        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool retryIsDefault = false;
        QMessageBox::StandardButtons buttons;
        QString informativeText;
        zvtest::ModalAnswerer answerer(kUpdateFailed, [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            icon = box->icon();
            buttons = box->standardButtons();
            retryIsDefault = box->defaultButton() != nullptr && static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Retry);
            informativeText = box->informativeText();
            QAbstractButton* answer = box->button(retry ? QMessageBox::Retry : QMessageBox::Cancel);
            if (!answer)
                return false;
            answer->click();
            return true;
        });
        gui.setState(code);
        QVERIFY(answerer.answered());
        QVERIFY(answerer.acted());
        QCOMPARE(answerer.text(), kUpdateFailed);
        QCOMPARE(informativeText, informative);
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::Retry | QMessageBox::Cancel);
        QVERIFY2(retryIsDefault, "Retry is the default button");
        QCOMPARE(retries.count(), retry ? 1 : 0);
        QCOMPARE(gui.isVisible(), retry);
    }

    // The error box may ask for the retry before the failed run has left its thread; the
    // retry waits for it and then runs.
    void retryWhileTheRunIsReturning()
    {
        QVERIFY(m_sim->setBootMode(true));
        QVERIFY(m_sim->failErases(4));
        Run run;
        zvtest::MessageBoxAnswerer boxes({{kUpdateFailed, QMessageBox::Cancel}, {kUpdateFailed, QMessageBox::Cancel}});
        bool retried = false;
        std::atomic<bool> held{false};
        // Queued to this thread first, then the update thread is held inside its last signal.
        QObject::connect(run.updater.get(), &FirmwareUpdater::state, &run.receiver, [&](int s) {
            if (Run::final(s) && !retried) {
                retried = true;
                run.updater->retryUpgrade();
            }
        }, Qt::QueuedConnection);
        QObject::connect(run.updater.get(), &FirmwareUpdater::state, &run.receiver, [&](int s) {
            if (Run::final(s) && !held.exchange(true))
                QThread::msleep(300);
        }, Qt::DirectConnection);
        QVERIFY(run.start(2));
        QTRY_COMPARE(boxes.answered(), 2);
        QCOMPARE(run.states, (QList<int>{0, 1, 2, 8, 0, 1, 2, 8}));
        QCOMPARE(countRequests(*m_sim, kBootLoader, kErase), 4);
    }

    // The boot loader gets a second after the erase before the first block, and a second
    // after the last block before it is asked to start the new firmware.
    void settlePausesAroundTheTransfer()
    {
        QVERIFY(m_sim->setVersions(70, 1));
        QVERIFY(m_sim->setBootMode(true));
        Run run;
        QVERIFY(run.start());
        QCOMPARE(run.states, (QList<int>{0, 1, 2, 3, 5, 13}));
        const auto eraseReplies = matching(*m_sim, false, kErase);
        const auto blocks = matching(*m_sim, true, kBlock);
        const auto blockReplies = matching(*m_sim, false, kBlock);
        const auto quits = matching(*m_sim, true, kQuit);
        QCOMPARE(eraseReplies.size(), size_t(1));
        QCOMPARE(blocks.size(), size_t(FirmwareImage::kBlockCount));
        QCOMPARE(blockReplies.size(), size_t(FirmwareImage::kBlockCount));
        QCOMPARE(quits.size(), size_t(1));
        // The simulator stamps a reply before it leaves, and a request as it arrives: the pause
        // begins after the reply reached the updater, and no load ends it sooner.
        const double afterErase = msBetween(eraseReplies.front(), blocks.front());
        const double afterTransfer = msBetween(blockReplies.back(), quits.front());
        QVERIFY2(afterErase >= 1000, qPrintable(QString::number(afterErase)));
        QVERIFY2(afterTransfer >= 1000, qPrintable(QString::number(afterTransfer)));
        ZV_TIMING_VERIFY(afterErase < 1250, qPrintable(QString::number(afterErase)));
        ZV_TIMING_VERIFY(afterTransfer < 1250, qPrintable(QString::number(afterTransfer)));
    }

private:
    // One run of a decision row; late, with nothing more checked, where it left the row's road
    // after a late reply and may run again.
    void decide(int major, int minor, bool infoAnswered, bool update, const QList<int>& states, bool mayRunAgain,
        bool& late)
    {
        QVERIFY(m_sim->setVersions(major, minor));
        if (!infoAnswered)
            QVERIFY(m_sim->dropFirst(kInfo, 1000));
        QVERIFY(m_sim->failErases(2));

        Run run;
        zvtest::MessageBoxAnswerer boxes({update ? zvtest::BoxAnswer{kUpdateFailed, QMessageBox::Cancel}
                                                 : zvtest::BoxAnswer{kUpToDate, QMessageBox::Ok}});
        QVERIFY(run.start(1, 40000));
        QTRY_COMPARE(boxes.answered(), 1);
        if (mayRunAgain && run.states != states && leftByLateReply(run, states, *m_sim)) {
            late = true;
            return;
        }
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(statesText(run.states), statesText(states));
        if (!update)
            QCOMPARE(boxes.texts().first(), kUpToDate);
        QCOMPARE(countRequests(*m_sim, kApplication, kGoToBoot), update ? 1 : 0);
        QVERIFY(countRequests(*m_sim, kApplication, kInfo) >= 1);
    }
};

int main(int argc, char** argv)
{
    return runWithArgumentSlot<TestFirmwareUpdateDecision>(argc, argv);
}
#include "test_fw_update_decision.moc"
