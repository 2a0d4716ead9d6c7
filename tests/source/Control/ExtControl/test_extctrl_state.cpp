// The external-output state built from the Ext Ctrl page, every toggle's report to the host's
// manager and the manager's changes coming back to the boxes. The expected bytes follow the
// transceiver's rule (receive rows, then transmit rows; bit n is output n+1), written here.
#include <QThread>
#include <QtTest>

#include "ExtCtrlRig.h"

using namespace exttest;

namespace
{
// The host's manager as the host runs it: every change it is told is announced back at once.
class EchoingManager : public fakehost::FakeDeviceManager
{
public:
    // Recording comes before announcing. With a direct connection the slots run inside the emit,
    // so any further call the echo caused would be logged after the one that started it.
    void setExtCtrlEnable(bool enable) override
    {
        FakeDeviceManager::setExtCtrlEnable(enable);
        emit extCtrlEnableChanged(enable);
    }
    void setExtCtrlRX(uint band, uint bit_index, bool enable) override
    {
        FakeDeviceManager::setExtCtrlRX(band, bit_index, enable);
        emit extCtrlStateChangedRX(band, bit_index, enable);
    }
    // The transmit row counts from 0 here as well: the echo for byte 24 carries band 11, not 24.
    // The offset of 13 exists only in the state bytes.
    void setExtCtrlTX(uint band, uint bit_index, bool enable) override
    {
        FakeDeviceManager::setExtCtrlTX(band, bit_index, enable);
        emit extCtrlStateChangedTX(band, bit_index, enable);
    }
};

// Names come out in the order of the rig's box list, so callers can compare against an exact list:
// receive names stand before transmit names, lower outputs first.
QStringList checkedBoxes(const Rig& rig)
{
    QStringList out;
    for (QCheckBox* b : rig.allBoxes())
        if (b->isChecked())
            out << b->objectName();
    return out;
}
} // namespace

// Each test builds its own Rig, so no box, log entry or connection carries over from one test or
// data row to the next.
class TestExtCtrlState : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("expected");

        // Two directions, 13 bands and 7 outputs give 182 names, the hidden transmit general row
        // included. Their order does not matter, since only the final state is compared.
        QStringList every;
        for (const char* dir : { "Rx", "Tx" })
            for (const QString& band : kBandParts)
                for (int output = 1; output <= 7; ++output)
                    every << QStringLiteral("chbExtCtrl%1%2_%3").arg(QLatin1String(dir), band).arg(output);

        // Output n sets bit n-1, so outputs 1 and 3 give 0x01 | 0x04 = 0x05 in the byte of receive
        // row 0.
        QTest::newRow("rx 160M outputs 1 and 3")
            << QStringList { "chbExtCtrlRx160_1", "chbExtCtrlRx160_3" } << true << stateWith({ { 0, 0x05 } });
        // Transmit rows follow the 13 receive rows: 2M is row 11, so its byte is 13 + 11 = 24, and
        // output 7 is bit 6, 0x40.
        QTest::newRow("tx 2M output 7")
            << QStringList { "chbExtCtrlTx2_7" } << true << stateWith({ { 24, 0x40 } });
        QTest::newRow("rx 40M output 3")
            << QStringList { "chbExtCtrlRx40_3" } << true << stateWith({ { 3, 0x04 } });
        // The first transmit row must land right after the last receive row. Outputs 2, 4 and 6
        // are bits 1, 3 and 5: 0x02 + 0x08 + 0x20 = 0x2A.
        QTest::newRow("tx 160M outputs 2 4 6 is byte 13")
            << QStringList { "chbExtCtrlTx160_2", "chbExtCtrlTx160_4", "chbExtCtrlTx160_6" } << true
            << stateWith({ { 13, 0x2A } });
        QTest::newRow("rx general outputs 1 and 7 is byte 12") << QStringList { "chbExtCtrlRxGen_1",
            "chbExtCtrlRxGen_7" } << true << stateWith({ { 12, 0x41 } });
        // The hidden row is the last one, 13 + 12 = 25. Being out of sight does not exclude its
        // boxes from the state.
        QTest::newRow("hidden tx general row counts in byte 25") << QStringList { "chbExtCtrlTxGen_1",
            "chbExtCtrlTxGen_2", "chbExtCtrlTxGen_3", "chbExtCtrlTxGen_4", "chbExtCtrlTxGen_5",
            "chbExtCtrlTxGen_6", "chbExtCtrlTxGen_7" } << true << stateWith({ { 25, 0x7F } });
        // Both directions and several rows at once show that bytes do not disturb each other:
        // receive 6M is row 10, transmit 6M is 13 + 10 = 23, transmit 30M is 13 + 4 = 17.
        QTest::newRow("rx 6M every output, tx 6M output 5, tx 30M output 1") << QStringList {
            "chbExtCtrlRx6_1", "chbExtCtrlRx6_2", "chbExtCtrlRx6_3", "chbExtCtrlRx6_4", "chbExtCtrlRx6_5",
            "chbExtCtrlRx6_6", "chbExtCtrlRx6_7", "chbExtCtrlTx6_5", "chbExtCtrlTx30_1"
        } << true << stateWith({ { 10, 0x7F }, { 23, 0x10 }, { 17, 0x01 } });
        QTest::newRow("every box: bit 7 never set") << every << true << QByteArray(26, '\x7F');
        // A clear "Enable" masks the whole grid, whatever the boxes hold.
        QTest::newRow("every box, Enable clear") << every << false << QByteArray(26, '\0');
        QTest::newRow("rx 160M output 1, Enable clear")
            << QStringList { "chbExtCtrlRx160_1" } << false << QByteArray(26, '\0');
        // With no box to toggle, the switching on of "Enable" supplies the emission that the test
        // reads at its end. A row with no box and "Enable" clear would toggle nothing.
        QTest::newRow("nothing checked") << QStringList {} << true << QByteArray(26, '\0');
    }

    void layout()
    {
        QFETCH(QStringList, checked);
        QFETCH(bool, enabled);
        QFETCH(QByteArray, expected);
        Rig rig;
        // "Enable" is set before the boxes, so in the enabled rows the state grows with each box
        // and the last emission must already hold all of them.
        rig.enable()->setChecked(enabled);
        for (const QString& name : checked) {
            auto* b = rig.options.findChild<QCheckBox*>(name);
            // A misspelt name in a data row stops here with that name as the message, instead of
            // dereferencing a null pointer.
            QVERIFY2(b, qPrintable(name));
            b->setChecked(true);
        }
        QCOMPARE(rig.state(), expected);
        QCOMPARE(rig.ext->currentState().size(), 26);
        // Listeners only get what is emitted, so the last emission has to agree with the state
        // that can be asked for.
        QCOMPARE(rig.emitted().last(), expected);
    }

    // Each box alone: its own bit in its own byte, one manager call with its row and output - 1
    // first, then one emission of the whole state; the same back when it is cleared.
    void eachBoxReportsItsRowAndOutput()
    {
        Rig rig;
        rig.ext->setManager(&rig.manager);
        rig.enable()->setChecked(true);
        for (Dir dir : { Rx, Tx }) {
            const char* call = dir == Rx ? "setExtCtrlRX" : "setExtCtrlTX";
            for (int row = 0; row < kRows; ++row) {
                for (int output = 1; output <= kOutputs; ++output) {
                    const QString name = boxName(dir, row, output);
                    QCheckBox* b = rig.box(dir, row, output);
                    QVERIFY2(b, qPrintable(name));
                    // Clearing here drops the entries of the previous toggle, so the exact
                    // comparison below also proves that nothing extra was reported.
                    rig.clear();
                    b->setChecked(true);
                    // The previous box was cleared again before this one is set, so a single bit
                    // is expected. For transmit row 5, output 2, that is byte 18 with 0x02.
                    const QByteArray on = stateWith({ { byteOf(dir, row), bitOf(output) } });
                    QCOMPARE(rig.log(),
                        (QStringList { callEntry(call, row, output - 1, true), emittedEntry(on) }));
                    QVERIFY2(rig.state() == on, qPrintable(name));
                    rig.clear();
                    b->setChecked(false);
                    QCOMPARE(rig.log(),
                        (QStringList {
                            callEntry(call, row, output - 1, false), emittedEntry(QByteArray(26, '\0')) }));
                }
            }
        }
    }

    // With "Enable" clear the grids are disabled (as the panel links them), yet a programmatic
    // toggle still reaches the manager and still emits: the zero state.
    void togglesWhileDisabledStillEmitZeros()
    {
        Rig rig;
        rig.ext->setManager(&rig.manager);
        QVERIFY(!rig.ui.gbExtCtrlTx->isEnabled());
        QVERIFY(!rig.ui.gbExtCtrlRx->isEnabled());
        int toggles = 0;
        for (QCheckBox* b : rig.allBoxes()) {
            // A child of a disabled group box counts as disabled itself. That blocks user input
            // only; setChecked still changes the box and signals the toggle.
            QVERIFY(!b->isEnabled());
            b->setChecked(true);
            ++toggles;
        }
        // One emission per toggle, although the state stays the same zeros each time: emissions
        // are not suppressed when the bytes have not changed.
        QCOMPARE(rig.emitted().size(), toggles);
        QCOMPARE(toggles, 182);
        for (const QByteArray& s : rig.emitted())
            QCOMPARE(s, QByteArray(26, '\0'));
        // Each direction has 13 rows of 7 outputs, 91 boxes, and each reports once through the
        // call of its own direction.
        QCOMPARE(rig.manager.calls().count("setExtCtrlRX"), 91);
        QCOMPARE(rig.manager.calls().count("setExtCtrlTX"), 91);
        QCOMPARE(rig.state(), QByteArray(26, '\0'));
    }

    void withoutManagerOnlyTheStateIsEmitted()
    {
        Rig rig;
        rig.enable()->setChecked(true);
        rig.clear();
        rig.box(Tx, 11, 7)->setChecked(true);
        rig.enable()->setChecked(false);
        // The box was never touched while "Enable" was clear, so its bit returns from the box
        // itself: the third emission equals the first.
        rig.enable()->setChecked(true);
        QCOMPARE(rig.log(),
            (QStringList { emittedEntry(stateWith({ { 24, 0x40 } })), emittedEntry(QByteArray(26, '\0')),
                emittedEntry(stateWith({ { 24, 0x40 } })) }));
    }

    // "Enable" emits first (zeros when cleared, the untouched grid when checked), then tells
    // the manager; it never reports an output.
    void enableEmitsThenTellsTheManager()
    {
        Rig rig;
        // These boxes are set before the manager is attached and the log is cleared afterwards, so
        // what follows comes from "Enable" alone.
        rig.box(Rx, 0, 1)->setChecked(true);
        rig.box(Rx, 0, 3)->setChecked(true);
        rig.box(Tx, 11, 7)->setChecked(true);
        rig.ext->setManager(&rig.manager);
        const QByteArray grid = stateWith({ { 0, 0x05 }, { 24, 0x40 } });

        rig.clear();
        rig.enable()->setChecked(true);
        // The order is the reverse of a box toggle, where the manager's call precedes the
        // emission. The exact list would fail if the two were swapped.
        QCOMPARE(rig.log(), (QStringList { emittedEntry(grid), enableEntry(true) }));
        rig.clear();
        rig.enable()->setChecked(false);
        QCOMPARE(rig.log(), (QStringList { emittedEntry(QByteArray(26, '\0')), enableEntry(false) }));
        // Clearing "Enable" must leave the choices in place, or the next check below could not
        // bring the same grid back.
        QCOMPARE(
            checkedBoxes(rig), (QStringList { "chbExtCtrlRx160_1", "chbExtCtrlRx160_3", "chbExtCtrlTx2_7" }));
        rig.clear();
        rig.enable()->setChecked(true);
        QCOMPARE(rig.log(), (QStringList { emittedEntry(grid), enableEntry(true) }));
    }

    void managerSetsOneBox_data()
    {
        QTest::addColumn<int>("dir");
        QTest::addColumn<uint>("band");
        QTest::addColumn<uint>("bit");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("rx 0 0") << int(Rx) << 0u << 0u << "chbExtCtrlRx160_1" << stateWith({ { 0, 0x01 } });
        QTest::newRow("rx 3 2") << int(Rx) << 3u << 2u << "chbExtCtrlRx40_3" << stateWith({ { 3, 0x04 } });
        // Band 12 and bit 6 are the last valid indexes. The bit counts from 0 while the box name
        // counts from 1, hence the name ending in 7.
        QTest::newRow("rx 12 6") << int(Rx) << 12u << 6u << "chbExtCtrlRxGen_7"
                                 << stateWith({ { 12, 0x40 } });
        QTest::newRow("tx 0 0") << int(Tx) << 0u << 0u << "chbExtCtrlTx160_1" << stateWith({ { 13, 0x01 } });
        QTest::newRow("tx 11 6") << int(Tx) << 11u << 6u << "chbExtCtrlTx2_7" << stateWith({ { 24, 0x40 } });
        QTest::newRow("tx 12 6 hidden")
            << int(Tx) << 12u << 6u << "chbExtCtrlTxGen_7" << stateWith({ { 25, 0x40 } });
        // An empty name marks a row whose indexes lie outside the grid. 13 and 7 are the first
        // invalid band and bit, and each is paired with a valid partner so that one index alone
        // must cause the rejection.
        QTest::newRow("rx band 13") << int(Rx) << 13u << 0u << QString() << QByteArray();
        QTest::newRow("rx bit 7") << int(Rx) << 0u << 7u << QString() << QByteArray();
        QTest::newRow("tx band 13") << int(Tx) << 13u << 6u << QString() << QByteArray();
        QTest::newRow("tx bit 7") << int(Tx) << 12u << 7u << QString() << QByteArray();
        // As a signed 32-bit int this value would be -1, so a check of the upper bound after such
        // a conversion would let it through.
        QTest::newRow("rx band 2^32-1") << int(Rx) << 0xFFFFFFFFu << 0u << QString() << QByteArray();
        QTest::newRow("tx bit 2^32-1") << int(Tx) << 0u << 0xFFFFFFFFu << QString() << QByteArray();
    }

    // A real change comes back once as a call and once as a state; a repeat gives neither;
    // indexes outside the grid change nothing.
    void managerSetsOneBox()
    {
        QFETCH(int, dir);
        QFETCH(uint, band);
        QFETCH(uint, bit);
        QFETCH(QString, name);
        QFETCH(QByteArray, expected);
        Rig rig;
        rig.enable()->setChecked(true);
        rig.ext->setManager(&rig.manager);
        // The lambda emits the manager's own signal directly, so no set call is logged by the
        // announcement itself. A call found in the log was made by the external control in
        // response.
        const auto announce = [&](bool on) {
            if (dir == Rx)
                emit rig.manager.extCtrlStateChangedRX(band, bit, on);
            else
                emit rig.manager.extCtrlStateChangedTX(band, bit, on);
        };
        const char* call = dir == Rx ? "setExtCtrlRX" : "setExtCtrlTX";

        rig.clear();
        announce(true);
        if (name.isEmpty()) {
            QCOMPARE(rig.log(), QStringList());
            QCOMPARE(checkedBoxes(rig), QStringList());
            return;
        }
        QCOMPARE(checkedBoxes(rig), QStringList { name });
        QCOMPARE(
            rig.log(), (QStringList { callEntry(call, int(band), int(bit), true), emittedEntry(expected) }));
        QCOMPARE(rig.state(), expected);

        rig.clear();
        // The box is already checked, and setChecked with an unchanged value signals no toggle, so
        // neither a call nor an emission follows.
        announce(true);
        QCOMPARE(rig.log(), QStringList());

        // The log was just shown to be empty, so it needs no clearing before this change.
        announce(false);
        QCOMPARE(checkedBoxes(rig), QStringList());
        QCOMPARE(rig.log(),
            (QStringList {
                callEntry(call, int(band), int(bit), false), emittedEntry(QByteArray(26, '\0')) }));
        rig.clear();
        announce(false);
        QCOMPARE(rig.log(), QStringList());
    }

    void managerSetsEnable()
    {
        Rig rig;
        // Set before the manager is attached, this box gives the later emission a visible bit:
        // receive row 12, output 7, is 0x40 in byte 12.
        rig.box(Rx, 12, 7)->setChecked(true);
        rig.ext->setManager(&rig.manager);
        rig.clear();
        emit rig.manager.extCtrlEnableChanged(true);
        QVERIFY(rig.enable()->isChecked());
        QVERIFY2(rig.ui.gbExtCtrlTx->isEnabled(), "the panel's link sees the change too");
        QCOMPARE(rig.log(), (QStringList { emittedEntry(stateWith({ { 12, 0x40 } })), enableEntry(true) }));
        rig.clear();
        emit rig.manager.extCtrlEnableChanged(true);
        QCOMPARE(rig.log(), QStringList());
        emit rig.manager.extCtrlEnableChanged(false);
        QVERIFY(!rig.enable()->isChecked());
        QCOMPARE(rig.log(), (QStringList { emittedEntry(QByteArray(26, '\0')), enableEntry(false) }));
    }

    // A manager announcing on its own thread: the boxes change on the GUI thread, once its
    // events run, and the report back is made there.
    void managerOnAnotherThread()
    {
        Rig rig;
        rig.ext->setManager(&rig.manager);
        rig.clear();
        // The signals are emitted from the worker thread while the boxes live on the GUI thread,
        // so delivery has to be queued to the GUI thread's event loop.
        std::unique_ptr<QThread> host(QThread::create([&rig] {
            emit rig.manager.extCtrlEnableChanged(true);
            emit rig.manager.extCtrlStateChangedTX(5, 1, true);
            emit rig.manager.extCtrlStateChangedRX(9, 6, true);
        }));
        host->start();
        // wait() blocks this thread without running its events, so all three announcements are
        // still pending when the next check looks at the boxes.
        QVERIFY(host->wait(5000));
        QVERIFY2(!rig.enable()->isChecked() && !rig.box(Tx, 5, 2)->isChecked(),
            "nothing is set on the announcing thread");
        // The retry loop runs the events. The receive change was announced last, so once it has
        // arrived the two earlier ones are expected to be in place too.
        QTRY_VERIFY_WITH_TIMEOUT(rig.box(Rx, 9, 7)->isChecked(), 2000);
        QVERIFY(rig.enable()->isChecked());
        QVERIFY(rig.box(Tx, 5, 2)->isChecked());
        QCOMPARE(rig.log(),
            (QStringList { emittedEntry(QByteArray(26, '\0')), enableEntry(true),
                callEntry("setExtCtrlTX", 5, 1, true), emittedEntry(stateWith({ { 18, 0x02 } })),
                callEntry("setExtCtrlRX", 9, 6, true),
                emittedEntry(stateWith({ { 18, 0x02 }, { 9, 0x40 } })) }));
        // The recorded thread id shows where each entry was made; a call made straight from the
        // announcing thread would differ.
        for (const fakehost::Call& c : rig.manager.calls().all())
            QCOMPARE(c.thread, QThread::currentThreadId());
    }

    // The host announces every change it is told; the box already holds that state, so the
    // loop closes after one call and one emission.
    void echoingManagerClosesTheLoop()
    {
        Rig rig;
        EchoingManager host;
        // Emissions go into the same record as this manager's calls, so their relative order can
        // be compared in one list. The rig's own log would not show this manager's calls.
        recordEmissions(*rig.ext, host.calls());
        rig.ext->setManager(&host);
        // Reading also empties the record, so each comparison below covers only the step just
        // before it.
        const auto hostLog = [&host] {
            const QStringList out = logOf(host.calls());
            host.calls().clear();
            return out;
        };

        rig.enable()->setChecked(true);
        QCOMPARE(hostLog(), (QStringList { emittedEntry(QByteArray(26, '\0')), enableEntry(true) }));
        rig.box(Rx, 3, 3)->setChecked(true);
        QCOMPARE(hostLog(),
            (QStringList {
                callEntry("setExtCtrlRX", 3, 2, true), emittedEntry(stateWith({ { 3, 0x04 } })) }));
        rig.box(Tx, 12, 1)->setChecked(true);
        QCOMPARE(hostLog(),
            (QStringList { callEntry("setExtCtrlTX", 12, 0, true),
                emittedEntry(stateWith({ { 3, 0x04 }, { 25, 0x01 } })) }));
        // Here the change starts at the host. The cleared box reports it back, the host announces
        // it again, and the box, already clear, ends the round.
        emit host.extCtrlStateChangedRX(3, 2, false);
        QCOMPARE(hostLog(),
            (QStringList {
                callEntry("setExtCtrlRX", 3, 2, false), emittedEntry(stateWith({ { 25, 0x01 } })) }));
        // The hidden transmit box is still checked at this point, yet the emission is all zeros
        // because "Enable" masks it.
        rig.enable()->setChecked(false);
        QCOMPARE(hostLog(), (QStringList { emittedEntry(QByteArray(26, '\0')), enableEntry(false) }));
    }

    // A user's click, once "Enable" has enabled the grids through the panel's own link.
    void userClicksReachTheManagerAndTheState()
    {
        Rig rig;
        rig.ext->setManager(&rig.manager);
        // The page has to be the current tab and the window exposed before the clicks, since they
        // are delivered to the widgets as mouse events.
        rig.ui.tabWidget->setCurrentWidget(rig.ui.tabExtCtrl_3);
        rig.options.resize(1200, 800);
        rig.options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.options));
        QTest::mouseClick(rig.ui.chbExtCtrlEnable, Qt::LeftButton);
        QVERIFY(rig.enable()->isChecked());
        // A mouse click on a disabled box would not toggle it, so the grid must be enabled before
        // the clicks below can mean anything.
        QVERIFY(rig.box(Rx, 3, 3)->isEnabled());
        rig.clear();
        QTest::mouseClick(rig.box(Rx, 3, 3), Qt::LeftButton);
        QCOMPARE(rig.log(),
            (QStringList {
                callEntry("setExtCtrlRX", 3, 2, true), emittedEntry(stateWith({ { 3, 0x04 } })) }));
        rig.clear();
        // Transmit row 0 is byte 13 and output 7 is 0x40. The earlier receive click stays in the
        // emitted state, which carries the whole grid and not just the change.
        QTest::mouseClick(rig.box(Tx, 0, 7), Qt::LeftButton);
        QCOMPARE(rig.log(),
            (QStringList { callEntry("setExtCtrlTX", 0, 6, true),
                emittedEntry(stateWith({ { 3, 0x04 }, { 13, 0x40 } })) }));
    }
};

// The macro supplies main() with an application object, which widgets need, and runs the private
// slots, each once per row of its matching _data slot. The moc include that follows is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestExtCtrlState)
#include "test_extctrl_state.moc"
