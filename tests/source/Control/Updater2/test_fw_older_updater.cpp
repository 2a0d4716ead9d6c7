// The older updater against the simulated transceiver (it cannot find its images, so every
// run ends at the program image) and its dialog.
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

#include "Control/Updater2/UdpUpdater.h"
#include "Control/Updater2/Updater.h"
#include "Control/driver/UdpCmd2.h"
#include "UpdaterFixture.h"
#include "support/MessageBoxAnswerer.h"
#include "support/MessageCapture.h"

using namespace updatertest;

// Drives the older updater's worker thread and its dialog, with init() giving each test row a
// fresh simulator. The thread tests hand UdpUpdater a channel, then compare the order of its
// signals with the requests that reached the simulator. The dialog test needs no answer from the
// simulator: its address cannot be parsed, so the started update fails at once and the dialog's
// states and errors can be set by hand.
class TestOlderUpdater : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

    // Keeps the updater's signals in the order they were emitted. The receiver belongs to the
    // test's thread, so signals emitted in run() arrive through the event loop and the lists need
    // no lock; they grow only while the test processes events.
    struct Signals
    {
        QObject receiver;
        QList<int> states;
        QList<int> progress;
        QList<int> errors;
        explicit Signals(UdpUpdater& u)
        {
            QObject::connect(&u, &UdpUpdater::state, &receiver, [this](int s) { states << s; });
            QObject::connect(&u, &UdpUpdater::progress, &receiver, [this](int p) { progress << p; });
            QObject::connect(&u, &UdpUpdater::error, &receiver, [this](int e) { errors << e; });
        }
    };

private slots:
    void init()
    {
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "runs only under the namespace runner with the simulator");
    }

    void badAddressStartsNothing()
    {
        UdpCmd2 channel;
        UdpUpdater updater;
        updater.setUdpCmd(&channel);
        zvtest::MessageCapture log;
        QVERIFY(!updater.Start(QStringLiteral("bad"), kPort));
        QVERIFY(!updater.isRunning());
        QVERIFY2(log.containsIgnoringBlanks(QStringLiteral("UdpUpdater::Start(\"bad\",50001):IncorrectIPaddress!")),
            qPrintable(log.messages().join('\n')));
    }

    void missingProgramImage_data()
    {
        QTest::addColumn<bool>("boot");
        QTest::addColumn<QList<int>>("states");
        // State 1 appears only when the firmware is running and must first be sent to the boot
        // loader, which is also the row that expects one such request below.
        QTest::newRow("in the boot loader") << true << QList<int>{0, 2};
        QTest::newRow("restarted into it") << false << QList<int>{0, 1, 2};
    }
    void missingProgramImage()
    {
        QFETCH(bool, boot);
        QFETCH(QList<int>, states);
        QVERIFY(m_sim->setBootMode(boot));
        UdpCmd2 channel;
        UdpUpdater updater;
        updater.setUdpCmd(&channel);
        Signals s(updater);
        zvtest::MessageCapture log;
        QVERIFY(updater.Start(simAddress().toString(), kPort));
        QTRY_VERIFY_WITH_TIMEOUT(!s.errors.isEmpty(), 20000);
        // The error arrives while run() may still be finishing. Waiting for the thread makes the
        // check for a closed channel valid.
        QVERIFY(updater.wait(5000));
        QCOMPARE(s.errors, QList<int>{UdpUpdater::kProgramImageError});
        QCOMPARE(s.states, states);
        // The single 0 shows that the run ended before any part of an image was counted as sent.
        QCOMPARE(s.progress, QList<int>{0});
        QVERIFY(log.contains(QStringLiteral("UdpUpdater::run(): Can't open file!")));
        QVERIFY(!channel.isOpen());
        QCOMPARE(countRequests(*m_sim, 0xFF00, 0x0001), 1);
        QCOMPARE(countRequests(*m_sim, kApplication, kGoToBoot), boot ? 0 : 1);
    }

    void dialog()
    {
        Updater dialog;
        QCOMPARE(dialog.size(), QSize(350, 200));
        QCOMPARE(dialog.maximumSize(), QSize(350, 200));
        QVERIFY(dialog.isModal());
        const QStringList arrows{"lbStrelkaConnect", "lbStrelkaInit", "lbStrelkaMCU", "lbStrelkaFPGA", "lbStrelkaReset"};
        // A label counts as visible only while its dialog is, so an empty list can also mean a
        // hidden dialog.
        auto shown = [&] {
            QStringList out;
            for (const QString& name : arrows)
                if (dialog.findChild<QLabel*>(name)->isVisible())
                    out << name;
            return out;
        };
        auto* bar = dialog.findChild<QProgressBar*>("pbProgress");
        dialog.setDevAddrPort(QStringLiteral("bad"), kPort);
        zvtest::MessageCapture log;
        dialog.StartUpdate();
        QVERIFY(dialog.isVisible());
        QCOMPARE(shown(), QStringList{"lbStrelkaConnect"});
        QVERIFY(log.contains(QStringLiteral("Incorrect IP address!")));
        dialog.setState(3);
        QCOMPARE(shown(), QStringList{"lbStrelkaFPGA"});
        QCOMPARE(bar->maximum(), 100);
        dialog.setState(4);
        QCOMPARE(shown(), QStringList{"lbStrelkaReset"});
        // With a minimum of 0 as well, a maximum of 0 turns the bar into a busy indicator without
        // a percentage.
        QCOMPARE(bar->maximum(), 0);

        const QString failed = QStringLiteral("Error!\t\t\t\t");
        // The answers are used in order and must be ready before showError(), since the checks
        // right after each call expect its box to be closed already.
        zvtest::MessageBoxAnswerer boxes({{failed, QMessageBox::Retry}, {failed, QMessageBox::Cancel}});
        // Drops the message of the first StartUpdate(), so that only the one started by Retry can
        // satisfy the next check.
        log.clear();
        dialog.showError(UdpUpdater::kProgramImageError);
        QVERIFY2(log.contains(QStringLiteral("Incorrect IP address!")), "Retry starts the update again");
        QVERIFY(dialog.isVisible());
        dialog.showError(UdpUpdater::kFpgaError);
        QVERIFY2(!dialog.isVisible(), "Cancel hides the dialog");
        QCOMPARE(boxes.texts(), (QStringList{failed, failed}));
        QCOMPARE(boxes.informativeTexts(), (QStringList{"Initialization error!", "Step 2 error!"}));
        // Cancel has just hidden the dialog; it is shown again so that state 5 has something to
        // hide.
        dialog.show();
        dialog.setState(5);
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestOlderUpdater)
#include "test_fw_older_updater.moc"
