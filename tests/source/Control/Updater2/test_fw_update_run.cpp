// Whole main-controller updates against the simulated boot loader: the states and progress
// of a run, the flash it leaves, a rejected block and the rewrite it causes.
#include <QtTest>

#include "Control/Updater2/FirmwareUpdateGui.h"
#include "UpdaterFixture.h"

using namespace updatertest;

class TestFirmwareUpdateRun : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

private slots:
    void init()
    {
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "runs only under the namespace runner with the simulator");
        // Old firmware in the boot loader: the flash carries the new one after the update.
        QVERIFY(m_sim->setVersions(70, 1));
        QVERIFY(m_sim->setBootMode(true));
    }

    void fullUpdateFromTheBootLoader()
    {
        Run run;
        QVERIFY(run.start());
        QCOMPARE(run.states, (QList<int>{0, 1, 2, 3, 5, 13}));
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
    }

    void rejectedBlockErasesAndRewritesEverything()
    {
        Run run;
        QVERIFY(run.channel.Open(kPort, simAddress()));
        QVERIFY(m_sim->rejectBlock(100, 1));
        QVERIFY(run.start());
        QCOMPARE(run.states, (QList<int>{0, 1, 2, 3, 2, 3, 5, 13}));
        QCOMPARE(countRequests(*m_sim, kBootLoader, kErase), 2);
        QCOMPARE(countRequests(*m_sim, kBootLoader, kBlock), 101 + FirmwareImage::kBlockCount);
        QCOMPARE(run.progress.count(100), 1);
        QVERIFY2(simFlash(*m_sim) == preparedCarriedImage(), "the second attempt wrote the whole image");
        QVERIFY2(run.channel.isOpen(), "a channel found open stays open");
    }
};

int main(int argc, char** argv)
{
    return runWithArgumentSlot<TestFirmwareUpdateRun>(argc, argv);
}
#include "test_fw_update_run.moc"
