// Whole main-controller updates against the simulated boot loader: the states and progress
// of a run, the flash it leaves, a rejected block and the rewrite it causes.
#include <QtTest>

#include <functional>

#include "Control/Updater2/FirmwareUpdateGui.h"
#include "UpdaterFixture.h"

using namespace updatertest;

class TestFirmwareUpdateRun : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

    // Old firmware in the boot loader: the flash carries the new one after the update.
    void prepare()
    {
        QVERIFY(m_sim->setVersions(70, 1));
        QVERIFY(m_sim->setBootMode(true));
    }

    // A run (its channel open before it when openBefore) that must keep to road, made again on a
    // fresh simulator where it left the road after a reply the clock shows late (the error box it
    // showed then is named); check judges the run that kept to it.
    template <typename Check>
    void runOnRoad(const QList<int>& road, bool openBefore, const std::function<void()>& setUp, Check check)
    {
        runAgainWhileLate(m_sim, [&](bool mayRunAgain, bool& late) {
            prepare();
            setUp();
            Run run;
            if (openBefore)
                QVERIFY(run.channel.Open(kPort, simAddress()));
            zvtest::MessageBoxAnswerer boxes({ { kUpdateFailed, QMessageBox::Cancel } });
            const bool ended = run.start();
            if (mayRunAgain && run.states != road && leftByLateReply(run, road, *m_sim)) {
                late = true;
                return;
            }
            if (QTest::currentTestFailed())
                return;
            QVERIFY(ended);
            QCOMPARE(statesText(run.states), statesText(road));
            QCOMPARE(boxes.answered(), 0);
            check(run);
        });
    }

private slots:
    void init()
    {
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "runs only under the namespace runner with the simulator");
    }

    void fullUpdateFromTheBootLoader()
    {
        runOnRoad({ 0, 1, 2, 3, 5, 13 }, false, [] {}, [&](Run& run) {
            QCOMPARE(run.progress.size(), FirmwareImage::kBlockCount + 1);
            QCOMPARE(run.progress.mid(0, 5), (QList<int>{0, 0, 0, 0, 0}));
            QCOMPARE(run.progress.mid(444, 4), (QList<int>{99, 99, 99, 99}));
            QCOMPARE(run.progress.last(), 100);
            QVERIFY2(std::is_sorted(run.progress.begin(), run.progress.end()), "progress never goes back");

            QCOMPARE(countRequests(*m_sim, kApplication, kGoToBoot), 0);
            QCOMPARE(countRequests(*m_sim, kBootLoader, kErase), 1);
            // QUIT ends the run: nothing follows it but its own copy, which the command channel
            // sends again when the reply is late (a slow run).
            QList<quint16> afterQuit;
            bool quit = false;
            for (const zvsim::Record& r : m_sim->records()) {
                if (r.direction != zvsim::Record::Direction::In || r.bytes.size() < 4 || r.signature() != kBootLoader)
                    continue;
                if (quit)
                    afterQuit.append(r.code());
                quit = quit || r.code() == kQuit;
            }
            QVERIFY2(quit, "the updater quits the boot loader");
            QCOMPARE(afterQuit.count(kQuit), afterQuit.size());
            const QByteArray expected = preparedCarriedImage();
            QCOMPARE(expected.size(), FirmwareImage::kFlashSize);
            QVERIFY2(simFlash(*m_sim) == expected, "the deciphered flash is the prepared image");
            QCOMPARE(m_sim->flashCheck(), 1);
            QVERIFY2(!m_sim->bootMode(), "the new firmware runs");
            QVERIFY2(!run.channel.isOpen(), "the updater closes the channel it opened");
            QTRY_VERIFY(!run.updater->dialog()->isVisible());
        });
    }

    void rejectedBlockErasesAndRewritesEverything()
    {
        runOnRoad({ 0, 1, 2, 3, 2, 3, 5, 13 }, true, [&] { QVERIFY(m_sim->rejectBlock(100, 1)); }, [&](Run& run) {
            QCOMPARE(countRequests(*m_sim, kBootLoader, kErase), 2);
            QCOMPARE(countRequests(*m_sim, kBootLoader, kBlock), 101 + FirmwareImage::kBlockCount);
            QCOMPARE(run.progress.count(100), 1);
            QVERIFY2(simFlash(*m_sim) == preparedCarriedImage(), "the second attempt wrote the whole image");
            QVERIFY2(run.channel.isOpen(), "a channel found open stays open");
        });
    }
};

int main(int argc, char** argv)
{
    return runWithArgumentSlot<TestFirmwareUpdateRun>(argc, argv);
}
#include "test_fw_update_run.moc"
