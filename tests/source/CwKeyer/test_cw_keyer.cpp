// The CW keyer on the options form with scripted serial lines: opening and closing from the
// CW page, the paddle and PTT/key mapping, the poll's order, the line slots, set-up and
// tear-down; then the Qt backend on a pty.
#include <QAbstractButton>
#include <QMessageBox>
#include <QMetaMethod>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <sys/ioctl.h>

#include "KeyerRig.h"
#include "support/DeathTest.h"
#include "support/MessageBoxAnswerer.h"
#include "support/MessageCapture.h"
#include "support/ModalAnswerer.h"
#include "support/serialport/ModemLines.h"
#include "support/serialport/Pty.h"

using namespace keyertest;

namespace
{

// Drives a CwKeyer through the options form and checks, call by call and report by report, what it
// asks of its ports and what it emits. A typical test builds a KeyerRig, sets combos and ticks an
// enable box, moves scripted lines with setLines, calls tick, then compares recorder.take() with
// an exact list. The order of those steps matters: take and clearCalls drop what came before, so
// an expected list covers only the steps since the last one. The helpers below turn port calls and
// pressed reports into comparable strings, and a modal box is answered by an object that has to
// exist before the step that raises it.
const char* const kAppName = "Orvex2 keyer test";

// The calls a scripted port saw, as "setRate(3,3)".
QStringList callsOf(zvtest::ScriptedSerialPort& port)
{
    QStringList out;
    for (const auto& c : port.calls()) {
        QStringList args;
        // Booleans are written as 1 or 0, because QVariant's own text for them is "true" or
        // "false"; other arguments keep their plain text.
        for (const QVariant& a : c.args)
            args << (a.type() == QVariant::Bool ? QString::number(int(a.toBool())) : a.toString());
        // The two-argument form of arg fills both places in one pass, so a percent sign inside a
        // port name cannot be taken for a place marker. A call without arguments comes out as
        // "close()".
        out << QStringLiteral("%1(%2)").arg(c.op, args.join(','));
    }
    return out;
}

// What the keyer asks of a port it opens, in order, for a port named `name`.
QStringList openingCalls(const QString& name)
{
    // The order is part of the expectation: the line settings come first, then the name, then the
    // open. The 1 in "open(1)" is QIODevice::ReadOnly, since the keyer only reads the lines.
    return { "setRate(3,3)", "setDataBits(3)", "setStopBits(0)", "setParity(0)", "setFlowControl(0)",
        QStringLiteral("setPort(%1)").arg(name), "open(1)" };
}

// Turns a list of reports into the same reports with every level cleared ("ptt(0,1)" ->
// "ptt(0,0)"): the release of what was pressed.
QStringList released(const QStringList& pressed)
{
    // Every level of a report is cleared at once, so "keyer(0,1,1)" becomes "keyer(0,0,0)". That
    // fits presses where a report carries one contact; tests that let go of two paddle contacts in
    // one tick spell out the step between instead.
    QStringList out;
    for (QString s : pressed) {
        const int open = s.indexOf('(');
        // The bracket and the one digit after it are kept, because that digit is the transmitter
        // and not a level. For "ptt2(1,1)" the bracket is at 4, so "ptt2(1" stays and ",1)" turns
        // into ",0)". A transmitter number of two digits would break this.
        out << s.left(open + 2) + s.mid(open + 2).replace('1', '0');
    }
    return out;
}

// What a critical box showed before the answer pressed its Ok.
struct BoxSeen {
    // Stays false when no message box reached the answer, which tells a box that never came from
    // one with unexpected contents.
    bool seen = false;
    QString title;
    QString text;
    bool parentless = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
};

// The returned answer keeps the bare pointer, so the BoxSeen has to outlive the answerer; the
// tests declare it first for that reason. It returns false, having pressed nothing, for a modal
// widget that is not a message box or that has no Ok button.
zvtest::ModalAnswerer::Answer pressOk(BoxSeen* seen)
{
    return [seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return false;
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->parentless = box->parentWidget() == nullptr;
        seen->icon = box->icon();
        // The whole button set is noted, not just the presence of Ok, so that an added Cancel or
        // Retry would show up in a comparison.
        for (QAbstractButton* b : box->buttons())
            seen->buttons << box->standardButton(b);
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok == nullptr)
            return false;
        // The click comes last because it ends the box; everything worth comparing has been copied
        // out by then.
        ok->click();
        return true;
    };
}

// The reports of each port for its lines held as setLines(p, true, true) sets them, with the
// secondary ports' combos on "RTS" for PTT and "DTR" for the key, in the poll's order.
const QMap<Port, QStringList> kAllHeld {
    { Add1, { "keyer(0,0,1)", "keyer(0,1,1)" } },
    { Add2, { "keyer2(1,0,1)", "keyer2(1,1,1)" } },
    { Second1, { "ptt(0,1)", "keyer(0,1)" } },
    { Second2, { "ptt2(1,1)", "keyer2(1,1)" } },
};
// The poll takes both additional ports before the secondary ones, so the port numbers run 0, 2, 1,
// 3. Expected reports are gathered by walking this array and not kAllHeld itself, since a QMap
// iterates in key order, which would give 0, 1, 2, 3.
const Port kPollOrder[] = { Add1, Add2, Second1, Second2 };

// PTT and key are put on different lines so that raising both gives one report per line: CTS
// yields the PTT report and then DSR the key report, as kAllHeld lists them. With both combos on
// one line the other line would report nothing.
void pttOnRtsKeyOnDtr(KeyerRig& rig)
{
    for (Port p : { Second1, Second2 }) {
        rig.pttCombo(p)->setCurrentIndex(2);
        rig.keyCombo(p)->setCurrentIndex(1);
    }
}

// Stands in for a loaded catalogue and knows a single text, in the context "CwKeyer" only. A
// lookup made under another context gets the source text back, and the comparison in the test then
// fails.
class FailTranslator : public QTranslator
{
public:
    // A QTranslator that has loaded nothing calls itself empty, and installTranslator returns true
    // only for one that is not; the test checks that result.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "CwKeyer") == 0 && qstrcmp(source, "Failed to open ") == 0)
            return QStringLiteral("Kann nicht öffnen: ");
        // A null string means "no translation here", so Qt goes on to the next translator and in
        // the end to the source text.
        return QString();
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once per row of
// its _data twin. Tests that use a rig build a fresh one for each row, so no levels or open ports
// carry over between rows.
class TestCwKeyer : public QObject
{
    Q_OBJECT

private slots:
    // The application name is set before any test runs because failedOpen expects it as the title
    // of the critical box.
    void initTestCase() { QCoreApplication::setApplicationName(kAppName); }

    // The rig is built unbound so that the lists can differ per port before setOption asks for
    // them. Construction alone creates four ports and makes no call on them.
    void constructionAndPortLists()
    {
        KeyerRig rig(false);
        QCOMPARE(rig.factory->count(), 4);
        for (Port p : kPollOrder)
            QCOMPARE(callsOf(rig.port(p)), QStringList());

        // Each combo keeps its items and gets its own port's list after them.
        for (Port p : kPollOrder) {
            rig.nameCombo(p)->addItem("kept");
            // The port number in the names shows which port's list landed in which combo, and the
            // repeated "zvDup" shows that duplicates are passed on, not merged.
            rig.port(p).setDevices(
                { QStringLiteral("zv%1a").arg(p), QStringLiteral("zv%1b").arg(p), "zvDup", "zvDup" });
        }
        rig.keyer->setOption(&rig.options);
        for (Port p : kPollOrder) {
            QStringList items;
            for (int i = 0; i < rig.nameCombo(p)->count(); ++i)
                items << rig.nameCombo(p)->itemText(i);
            QCOMPARE(items,
                (QStringList { "kept", QStringLiteral("zv%1a").arg(p), QStringLiteral("zv%1b").arg(p),
                    "zvDup", "zvDup" }));
            // Binding the panel asks a port for its list once and does nothing else with it: no
            // settings, no open.
            QCOMPARE(callsOf(rig.port(p)), QStringList { "devices()" });
        }
        // The keyer's own list is the one of port 0, as "zv0a" and "zv0b" show, and not a union of
        // the four.
        QCOMPARE(rig.keyer->getAvaliblePorts(), (QStringList { "zv0a", "zv0b", "zvDup", "zvDup" }));
        QCOMPARE(rig.recorder.take(), QStringList());
    }

    // Also serves failedOpen and relays, so a row added here runs in those tests as well.
    void opening_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("channel 0 additional") << int(Add1);
        QTest::newRow("channel 0 secondary") << int(Second1);
        QTest::newRow("channel 1 additional") << int(Add2);
        QTest::newRow("channel 1 secondary") << int(Second2);
    }

    // Checking the box configures and opens the port named by the combo; checking it again
    // closes it first; unchecking closes it. The other ports see nothing.
    void opening()
    {
        QFETCH(int, port);
        const Port p = Port(port);
        KeyerRig rig;
        // Drops the "devices()" call that binding the panel made, so that the later comparisons
        // see only what the box causes.
        for (Port q : kPollOrder)
            rig.port(q).clearCalls();
        // The second name is chosen because the combo starts on the first; an open that ignored
        // the selection would ask for "zvKeyA" and fail the comparison.
        rig.nameCombo(p)->setCurrentIndex(1);

        rig.box(p)->setChecked(true);
        QCOMPARE(callsOf(rig.port(p)), openingCalls("zvKeyB"));
        QVERIFY(rig.port(p).isOpen());
        QCOMPARE(rig.port(p).openMode(), QIODevice::OpenMode(QIODevice::ReadOnly));

        rig.port(p).clearCalls();
        // The slot is called directly because setChecked(true) on a box that is already checked
        // emits nothing.
        rig.invoke(KeyerRig::enableSlot(p), true);
        // The close has to come before the settings and the new name, so the old device is let go
        // before the port is set up for the next open.
        QCOMPARE(callsOf(rig.port(p)), QStringList { "close()" } + openingCalls("zvKeyB"));
        QVERIFY(rig.port(p).isOpen());

        rig.port(p).clearCalls();
        rig.box(p)->setChecked(false);
        QCOMPARE(callsOf(rig.port(p)), QStringList { "close()" });
        QVERIFY(!rig.port(p).isOpen());

        for (Port q : kPollOrder) {
            if (q != p)
                QCOMPARE(callsOf(rig.port(q)), QStringList());
        }
        QCOMPARE(rig.recorder.take(), QStringList());
    }

    void failedOpen_data() { opening_data(); }

    // The box is unchecked again, the port stays closed and a parentless critical box names
    // it; the other, open ports go on being polled.
    void failedOpen()
    {
        QFETCH(int, port);
        const Port p = Port(port);
        KeyerRig rig;
        // The secondary ports need a line for PTT and one for the key, or the final tick would
        // have nothing to report for them.
        pttOnRtsKeyOnDtr(rig);
        for (Port q : kPollOrder) {
            if (q != p)
                rig.box(q)->setChecked(true);
        }
        rig.port(p).setOpenFailure("No such file or directory");
        rig.nameCombo(p)->setCurrentIndex(1);
        rig.port(p).clearCalls();

        BoxSeen seen;
        const QString box = QStringLiteral("Failed to open zvKeyB !");
        // The answerer is set up before the box is checked: the critical box is modal, so
        // setChecked does not return until somebody has pressed Ok.
        zvtest::ModalAnswerer answerer(box, pressOk(&seen));
        rig.box(p)->setChecked(true);

        QVERIFY(answerer.answered());
        QVERIFY(seen.seen);
        QCOMPARE(seen.title, QString(kAppName));
        QCOMPARE(seen.text, box);
        QVERIFY(seen.parentless);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton> { QMessageBox::Ok });
        QVERIFY(!rig.box(p)->isChecked());
        QVERIFY(!rig.port(p).isOpen());
        // One close follows the failed open, and nothing before the settings, since the port was
        // not open when the box was checked.
        QCOMPARE(callsOf(rig.port(p)), openingCalls("zvKeyB") + QStringList { "close()" });
        QCOMPARE(rig.recorder.take(), QStringList());

        QStringList expected;
        for (Port q : kPollOrder) {
            // The lines of the failed port are raised too, yet its reports are left out of the
            // expected list. A keyer that still polled it would add them and fail the comparison.
            rig.setLines(q, true, true);
            if (q != p) {
                QVERIFY(rig.port(q).isOpen());
                expected += kAllHeld[q];
            }
        }
        rig.tick();
        QCOMPARE(rig.recorder.take(), expected);
        QVERIFY(!callsOf(rig.port(p)).contains("getLineCts()"));
    }

    // With no device listed the combo has no current text. The open is still tried, and the
    // message then has nothing between its two blanks.
    void failedOpenWithEmptyCombo()
    {
        KeyerRig rig(true, {});
        QCOMPARE(rig.ui.cbPortNameAdd->count(), 0);
        rig.port(Add1).setOpenFailure("No such file or directory");
        BoxSeen seen;
        const QString box = QStringLiteral("Failed to open  !");
        zvtest::ModalAnswerer answerer(box, pressOk(&seen));
        rig.box(Add1)->setChecked(true);
        QVERIFY(seen.seen);
        QCOMPARE(seen.text, box);
        QVERIFY(!rig.box(Add1)->isChecked());
    }

    // The text is looked up in the keyer's translation context.
    void failedOpenTranslated()
    {
        FailTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        KeyerRig rig;
        // The translator is already in place when the open fails. Only the words before the name
        // are translated; the name and the closing " !" are added to them, which is why the
        // expected text ends as the English one does.
        rig.port(Second2).setOpenFailure("No such file or directory");
        BoxSeen seen;
        const QString box = QStringLiteral("Kann nicht öffnen: zvKeyA !");
        zvtest::ModalAnswerer answerer(box, pressOk(&seen));
        rig.box(Second2)->setChecked(true);
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(seen.text, box);
    }

    void paddleMapping_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("dsr");
        QTest::addColumn<bool>("dash");
        QTest::addColumn<bool>("dot");
        for (int channel : { 0, 1 }) {
            // Starts a row with its name and channel and returns the row, so the callers stream
            // the remaining five columns in the order they were added: mode, CTS, DSR, dash, dot.
            auto row = [channel](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QStringLiteral("channel %1, %2").arg(channel).arg(name)))
                    << channel;
            };
            row("mode 0, DSR is dash") << 0 << false << true << true << false;
            row("mode 0, CTS is dot") << 0 << true << false << false << true;
            row("mode 1, DSR is dot") << 1 << false << true << false << true;
            row("mode 1, CTS is dash") << 1 << true << false << true << false;
        }
    }

    void paddleMapping()
    {
        QFETCH(int, channel);
        QFETCH(int, mode);
        QFETCH(bool, cts);
        QFETCH(bool, dsr);
        QFETCH(bool, dash);
        QFETCH(bool, dot);
        KeyerRig rig;
        const Port p = channel == 0 ? Add1 : Add2;
        // The transmitter number is fixed in the pattern, so the two places are dash and dot. On
        // channel 1 in mode 0, DSR alone gives dash 1 and dot 0, hence "keyer2(1,1,0)".
        const QString signal = channel == 0 ? "keyer(0,%1,%2)" : "keyer2(1,%1,%2)";
        rig.modeCombo(p)->setCurrentIndex(mode);
        rig.box(p)->setChecked(true);
        rig.setLines(p, cts, dsr);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList { signal.arg(int(dash)).arg(int(dot)) });
        // The lines have not moved since the last tick, so a second one has to stay silent: the
        // poll reports changes, not levels.
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList());
        rig.setLines(p, false, false);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList { signal.arg(0).arg(0) });
    }

    void ctsAndDsrInOneTick_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("press");
        QTest::addColumn<QStringList>("release");
        // CTS is handled first and is the dot in mode 0, so the dot appears alone, then the dash
        // joins it. On release the dot goes first, which leaves "keyer(0,1,0)" for one report
        // before both are off.
        QTest::newRow("mode 0") << 0 << QStringList { "keyer(0,0,1)", "keyer(0,1,1)" }
                                << QStringList { "keyer(0,1,0)", "keyer(0,0,0)" };
        // In mode 1 CTS is the dash, so the same line movements give the dash first on the press
        // and leave the dot for last on the release.
        QTest::newRow("mode 1") << 1 << QStringList { "keyer(0,1,0)", "keyer(0,1,1)" }
                                << QStringList { "keyer(0,0,1)", "keyer(0,0,0)" };
    }

    // Two reports, the first with the CTS change alone, the second with both.
    void ctsAndDsrInOneTick()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, press);
        QFETCH(QStringList, release);
        KeyerRig rig;
        rig.modeCombo(Add1)->setCurrentIndex(mode);
        rig.box(Add1)->setChecked(true);
        rig.setLines(Add1, true, true);
        rig.tick();
        QCOMPARE(rig.recorder.take(), press);
        rig.setLines(Add1, false, false);
        rig.tick();
        QCOMPARE(rig.recorder.take(), release);
    }

    void secondaryLines_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("pttLine");
        QTest::addColumn<int>("keyLine");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<QStringList>("press");
        // Line combo indexes: 0 "None", 1 "DTR" (reads DSR), 2 "RTS" (reads CTS).
        QTest::newRow("both DTR, DSR")
            << int(Second1) << 1 << 1 << false << QStringList { "ptt(0,1)", "keyer(0,1)" };
        // The cts column also fixes DSR, which the test sets to the opposite. Here CTS is up and
        // DSR down, and with both combos on "DTR" neither PTT nor key sees anything.
        QTest::newRow("both DTR, CTS") << int(Second1) << 1 << 1 << true << QStringList();
        QTest::newRow("both RTS, CTS")
            << int(Second1) << 2 << 2 << true << QStringList { "ptt(0,1)", "keyer(0,1)" };
        QTest::newRow("PTT RTS, CTS") << int(Second1) << 2 << 1 << true << QStringList { "ptt(0,1)" };
        // With CTS down and DSR up, PTT on "RTS" stays off and the key on "DTR" comes on, so the
        // key is reported with no PTT before it.
        QTest::newRow("key DTR, DSR") << int(Second1) << 2 << 1 << false << QStringList { "keyer(0,1)" };
        QTest::newRow("key RTS alone") << int(Second1) << 0 << 2 << true << QStringList { "keyer(0,1)" };
        QTest::newRow("PTT DTR alone") << int(Second1) << 1 << 0 << false << QStringList { "ptt(0,1)" };
        QTest::newRow("both None, DSR") << int(Second1) << 0 << 0 << false << QStringList();
        QTest::newRow("both None, CTS") << int(Second1) << 0 << 0 << true << QStringList();
        QTest::newRow("channel 1, both DTR, DSR")
            << int(Second2) << 1 << 1 << false << QStringList { "ptt2(1,1)", "keyer2(1,1)" };
        QTest::newRow("channel 1, key RTS, CTS")
            << int(Second2) << 1 << 2 << true << QStringList { "keyer2(1,1)" };
        QTest::newRow("channel 1, PTT RTS, CTS")
            << int(Second2) << 2 << 0 << true << QStringList { "ptt2(1,1)" };
    }

    // PTT before key, each on the line its combo selects, once per change.
    void secondaryLines()
    {
        QFETCH(int, port);
        QFETCH(int, pttLine);
        QFETCH(int, keyLine);
        QFETCH(bool, cts);
        QFETCH(QStringList, press);
        const Port p = Port(port);
        KeyerRig rig;
        rig.pttCombo(p)->setCurrentIndex(pttLine);
        rig.keyCombo(p)->setCurrentIndex(keyLine);
        rig.box(p)->setChecked(true);
        // Exactly one line is up, so a report can only have come from the line its combo selects.
        rig.setLines(p, cts, !cts);
        rig.tick();
        QCOMPARE(rig.recorder.take(), press);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList());
        rig.setLines(p, false, false);
        rig.tick();
        // The release keeps the order of the press, PTT before key, so the expected list is the
        // pressed one with its levels cleared.
        QCOMPARE(rig.recorder.take(), released(press));
    }

    // A line no combo selects is still tracked: selecting it later reports only its next
    // change.
    void unselectedLineIsTracked()
    {
        KeyerRig rig;
        rig.box(Second1)->setChecked(true);
        rig.setLines(Second1, false, true);
        // The raised DSR is taken in by this tick although no combo selects it, so it counts as
        // seen from here on.
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList());
        // Both combos now select the line that is already up. The next tick finds the same level
        // as before and reports nothing, although PTT and key are now on a raised line.
        rig.pttCombo(Second1)->setCurrentIndex(1);
        rig.keyCombo(Second1)->setCurrentIndex(1);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList());
        rig.setLines(Second1, false, false);
        rig.tick();
        // The fall of the line is a change and is reported as two releases, with no press having
        // gone out before them.
        QCOMPARE(rig.recorder.take(), (QStringList { "ptt(0,0)", "keyer(0,0)" }));
    }

    // One tick visits channel 0 additional, channel 1 additional, channel 0 secondary,
    // channel 1 secondary, CTS before DSR; contacts held at the open are reported at the
    // first tick, and only once.
    void pollOrder()
    {
        KeyerRig rig;
        pttOnRtsKeyOnDtr(rig);
        // The lines go up before the boxes are checked, so the contacts are already held when the
        // ports open.
        for (Port p : kPollOrder)
            rig.setLines(p, true, true);
        for (Port p : kPollOrder)
            rig.box(p)->setChecked(true);
        // Opening does not read out the held contacts itself; they wait for the first tick.
        QCOMPARE(rig.recorder.take(), QStringList());
        for (Port p : kPollOrder)
            rig.port(p).clearCalls();

        rig.tick();
        QStringList expected;
        for (Port p : kPollOrder)
            expected += kAllHeld[p];
        QCOMPARE(rig.recorder.take(), expected);
        // A tick costs an open port exactly one read of each line. The exact list would also show
        // a second read, or DSR read before CTS.
        for (Port p : kPollOrder)
            QCOMPARE(callsOf(rig.port(p)), (QStringList { "getLineCts()", "getLineDsr()" }));

        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList());
    }

    // Closed ports are not read at all.
    void closedPortsAreNotPolled()
    {
        // The lines are up although no box is checked. The read counter is compared as well as the
        // reports, because a keyer that read a closed port and threw the result away would also
        // report nothing.
        KeyerRig rig;
        for (Port p : kPollOrder) {
            rig.setLines(p, true, true);
            rig.port(p).clearCalls();
        }
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList());
        for (Port p : kPollOrder)
            QCOMPARE(rig.port(p).lineReads(), 0L);
    }

    void lineSlots_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("compares");
        QTest::addColumn<QStringList>("report");
        // A secondary row expects both PTT and key, since the test points both combos at the line
        // under test; a single slot call then gives two reports.
        const QStringList secondary0 { "ptt(0,1)", "keyer(0,1)" };
        const QStringList secondary1 { "ptt2(1,1)", "keyer2(1,1)" };
        struct Row {
            const char* slot;
            Port port;
            bool cts;
            QStringList report;
        };
        // The additional rows are for mode 0, in which the form starts: CTS gives the dot,
        // "keyer(0,0,1)", and DSR the dash, "keyer(0,1,0)".
        const Row rows[] = {
            { "CtsAdd", Add1, true, { "keyer(0,0,1)" } },
            { "DsrAdd", Add1, false, { "keyer(0,1,0)" } },
            { "CtsSecond", Second1, true, secondary0 },
            { "DsrSecond", Second1, false, secondary0 },
            { "CtsAdd2", Add2, true, { "keyer2(1,0,1)" } },
            { "DsrAdd2", Add2, false, { "keyer2(1,1,0)" } },
            { "CtsSecond2", Second2, true, secondary1 },
            { "DsrSecond2", Second2, false, secondary1 },
        };
        // The comparing twins of the eight: onCtsAdd1 ... onDsrSecond2.
        const QMap<QString, QString> comparing { { "CtsAdd", "onCtsAdd1" }, { "DsrAdd", "onDsrAdd1" },
            { "CtsSecond", "onCtsSecond1" }, { "DsrSecond", "onDsrSecond1" }, { "CtsAdd2", "onCtsAdd2" },
            { "DsrAdd2", "onDsrAdd2" }, { "CtsSecond2", "onCtsSecond2" }, { "DsrSecond2", "onDsrSecond2" } };
        // One table entry becomes two rows with the same expected report, one for the plain slot
        // and one for its comparing twin. The twin's name comes from the map because channel 0
        // adds a 1 to it, as in "onCtsAdd1", which no simple prefix would give.
        for (const Row& r : rows) {
            const QString set = QStringLiteral("set%1").arg(r.slot);
            QTest::newRow(qPrintable(set)) << set << int(r.port) << r.cts << false << r.report;
            const QString on = comparing[r.slot];
            QTest::newRow(qPrintable(on)) << on << int(r.port) << r.cts << true << r.report;
        }
    }

    // The set... slots report as the poll does without comparing or storing; the on... slots
    // compare with the last seen level and store it, so the poll then reports the release.
    void lineSlots()
    {
        QFETCH(QString, slot);
        QFETCH(int, port);
        QFETCH(bool, cts);
        QFETCH(bool, compares);
        QFETCH(QStringList, report);
        const Port p = Port(port);
        KeyerRig rig;
        if (p == Second1 || p == Second2) {
            rig.pttCombo(p)->setCurrentIndex(cts ? 2 : 1);
            rig.keyCombo(p)->setCurrentIndex(cts ? 2 : 1);
        }
        rig.box(p)->setChecked(true);
        // Two identical calls tell the kinds apart: the plain slot reports both times, the
        // comparing one only the first.
        rig.invoke(qPrintable(slot), true);
        rig.invoke(qPrintable(slot), true);
        QCOMPARE(rig.recorder.take(), compares ? report : report + report);
        // The slot was given a raised level while the scripted line itself is low. After
        // "onCtsAdd1" the stored level is high, so the tick sees a fall and reports
        // "keyer(0,0,0)"; after "setCtsAdd" the stored level was never raised and the tick finds
        // no change.
        rig.tick(); // both lines low
        QCOMPARE(rig.recorder.take(), compares ? released(report) : QStringList());
    }

    void relays_data() { opening_data(); }

    // The backend's change signals reach the line slots, which report every one.
    void relays()
    {
        QFETCH(int, port);
        const Port p = Port(port);
        KeyerRig rig;
        pttOnRtsKeyOnDtr(rig);
        // No box is checked here, so the slots report a change signal even from a port that is not
        // open.
        rig.port(p).emitCts(true);
        rig.port(p).emitCts(true);
        rig.port(p).emitDsr(true);
        const QStringList held = kAllHeld[p];
        // The repeated CTS signal is reported twice, as nothing is compared. On an additional port
        // the third report still carries the first contact, "keyer(0,1,1)" on channel 0, so the
        // contacts are remembered between signals.
        QCOMPARE(rig.recorder.take(), (QStringList { held[0], held[0], held[1] }));
    }

    // Without the panel nothing is known: an opening slot does nothing at all.
    void withoutOptions()
    {
        KeyerRig rig(false);
        rig.port(Add1).setDevices({ "zvFirst" });
        rig.port(Second1).setDevices({ "zvOther" });
        // A null panel is accepted and leaves the ports untouched: not even their device lists are
        // asked for.
        rig.keyer->setOption(nullptr);
        for (Port p : kPollOrder)
            QCOMPARE(callsOf(rig.port(p)), QStringList());
        // No box: one that came would be closed and fail the test.
        zvtest::MessageBoxAnswerer answerer;
        for (Port p : kPollOrder) {
            rig.invoke(KeyerRig::enableSlot(p), true);
            rig.invoke(KeyerRig::enableSlot(p), false);
        }
        rig.tick();
        // The event loop runs for a moment so that a box shown late, from a queued call or a
        // timer, would be seen as well.
        QTest::qWait(100);
        QCOMPARE(answerer.answered(), 0);
        for (Port p : kPollOrder) {
            QCOMPARE(callsOf(rig.port(p)), QStringList());
            QVERIFY(!rig.box(p)->isChecked());
        }
        QCOMPARE(rig.ui.cbPortNameAdd->count(), 0);
        QCOMPARE(rig.recorder.take(), QStringList());
        // The list of ports does not depend on the panel; it comes from port 0, so "zvOther" on
        // port 1 is not in it. The call is made last because it may add to the recorded port calls
        // compared above.
        QCOMPARE(rig.keyer->getAvaliblePorts(), QStringList { "zvFirst" });
    }

    void metaObject()
    {
        const QMetaObject& mo = CwKeyer::staticMetaObject;
        QStringList methods;
        // Starting at methodOffset skips what QObject itself brings, so only the keyer's own
        // signals and slots are listed.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            // Anything that is not a signal is named by its access alone, so a method made
            // protected would be listed as a private slot.
            const char* kind = m.methodType() == QMetaMethod::Signal ? "signal"
                : m.access() == QMetaMethod::Public                  ? "public slot"
                                                                     : "private slot";
            methods << QStringLiteral("%1 %2").arg(kind, QString::fromLatin1(m.methodSignature()));
        }
        // The comparison includes order: moc lists signals first and then slots, each in the order
        // they are declared. Moving a declaration in the class therefore fails this test even if
        // nothing else changes. The type reads "uint" because moc normalizes "unsigned int".
        QStringList expected { "signal ptt(uint,bool)", "signal keyer(uint,bool)",
            "signal keyer(uint,bool,bool)", "signal ptt2(uint,bool)", "signal keyer2(uint,bool)",
            "signal keyer2(uint,bool,bool)", "public slot update()" };
        for (const char* s : { "setEnableAdd", "setCtsAdd", "setDsrAdd", "setEnableSecond", "setCtsSecond",
                 "setDsrSecond", "setEnableAdd2", "setCtsAdd2", "setDsrAdd2", "setEnableSecond2",
                 "setCtsSecond2", "setDsrSecond2", "onCtsAdd1", "onDsrAdd1", "onCtsAdd2", "onDsrAdd2",
                 "onCtsSecond1", "onDsrSecond1", "onCtsSecond2", "onDsrSecond2" })
            expected << QStringLiteral("private slot %1(bool)").arg(s);
        QCOMPARE(methods, expected);
        const QMetaMethod ptt = mo.method(mo.indexOfSignal("ptt(uint,bool)"));
        // The parameter names are compared too, since they are what tells the two booleans of the
        // paddle signal apart: dash first, then dot.
        QCOMPARE(ptt.parameterNames(), (QList<QByteArray> { "transmitter", "state" }));
        const QMetaMethod paddle = mo.method(mo.indexOfSignal("keyer2(uint,bool,bool)"));
        QCOMPARE(paddle.parameterNames(), (QList<QByteArray> { "transmitter", "dash", "dot" }));
    }

    void checkedConnections_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("chbEnableAddKey") << int(Add1);
        QTest::newRow("chbEnableSecondKey") << int(Second1);
        QTest::newRow("chbEnableAddKey_2") << int(Add2);
        QTest::newRow("chbEnableSecondKey_2") << int(Second2);
    }

    // A connection Qt refuses stops the process, naming the function and the file.
    void checkedConnections()
    {
        QFETCH(int, port);
        // The process is expected to die, so the steps run in a child process and the parent looks
        // only at how it ended and what it wrote to stderr.
        const auto result = zvtest::runInChild([port] {
            zvtest::ScriptedSerialFactory factory;
            Options options(nullptr);
            // The addresses of the form's own pointers, in port number order, let the row clear
            // one of them. It has to happen before setOption, which then tries to connect a null
            // sender, and Qt refuses that.
            QCheckBox** boxes[] = { &options.ui.chbEnableAddKey, &options.ui.chbEnableSecondKey,
                &options.ui.chbEnableAddKey_2, &options.ui.chbEnableSecondKey_2 };
            *boxes[port] = nullptr;
            CwKeyer keyer;
            keyer.setOption(&options);
        });
        QVERIFY2(result.died, qPrintable(result.stderrText));
        QVERIFY2(result.stderrText.contains("CHECKED_CONNECT failed"), qPrintable(result.stderrText));
        // Blanks are taken out before the search because compilers space the function's signature
        // differently; the expected text is written without them for the same reason.
        QVERIFY2(zvtest::withoutBlanks(result.stderrText).contains("voidCwKeyer::setOption(Options*)"),
            qPrintable(result.stderrText));
        QVERIFY2(result.stderrText.contains("source/CwKeyer/CwKeyer"), qPrintable(result.stderrText));
    }

    // The ports go in reverse creation order, and nothing is reported on the way.
    void destructor()
    {
        KeyerRig rig;
        pttOnRtsKeyOnDtr(rig);
        for (Port p : kPollOrder) {
            rig.setLines(p, true, true);
            rig.box(p)->setChecked(true);
        }
        rig.tick();
        // Four ports with two held lines each make eight reports. Taking them here leaves the
        // recorder empty, so whatever the destructor emitted would stand alone in the next
        // comparison.
        QCOMPARE(rig.recorder.take().size(), 8);
        rig.keyer.reset();
        QCOMPARE(rig.recorder.take(), QStringList());
        // The ports outlive the keyer for a moment: they are deleted later, by a posted event, so
        // none is gone yet when its destructor has returned.
        QCOMPARE(rig.factory->destroyedOrder(), QList<int>());
        // No event loop runs between these lines, so the pending deletions have to be delivered by
        // hand. KeyerRig's destructor does the same for the other tests.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rig.factory->destroyedOrder(), (QList<int> { 3, 2, 1, 0 }));
    }

    void releaseOnClose_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("pttLine");
        QTest::addColumn<int>("keyLine");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("dsr");
        QTest::addColumn<QStringList>("press");
        QTest::addColumn<QStringList>("release");
        QTest::addColumn<QString>("how");
        struct Row {
            const char* name;
            Port port;
            // Only the fields that suit the port are used: the mode for an additional port, the
            // two line indexes for a secondary one. The others are left at 0.
            int mode, pttLine, keyLine;
            bool cts, dsr;
            QStringList press, release;
        };
        // The releases follow the poll's order, CTS before DSR. With both contacts held in mode 0
        // the dot goes first, leaving "keyer(0,1,0)", and then the dash. Where only PTT has a
        // line, only PTT is released.
        const Row rows[] = {
            { "dash held", Add1, 0, 0, 0, false, true, { "keyer(0,1,0)" }, { "keyer(0,0,0)" } },
            { "both contacts held", Add1, 0, 0, 0, true, true, { "keyer(0,0,1)", "keyer(0,1,1)" },
                { "keyer(0,1,0)", "keyer(0,0,0)" } },
            { "channel 1 dash on CTS", Add2, 1, 0, 0, true, false, { "keyer2(1,1,0)" }, { "keyer2(1,0,0)" } },
            { "PTT and key held", Second1, 0, 1, 1, false, true, { "ptt(0,1)", "keyer(0,1)" },
                { "ptt(0,0)", "keyer(0,0)" } },
            { "channel 1 PTT held", Second2, 0, 2, 0, true, false, { "ptt2(1,1)" }, { "ptt2(1,0)" } },
        };
        // The five rows run once for each way of closing, and all three ways expect the same
        // release and the same later press.
        for (const char* how : { "uncheck", "reopen", "failed reopen" }) {
            for (const Row& r : rows) {
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(how, r.name)))
                    << int(r.port) << r.mode << r.pttLine << r.keyLine << r.cts << r.dsr << r.press
                    << r.release << QString(how);
            }
        }
    }

    // A port that closes while a contact is held reports its release first, on the GUI
    // thread, so the transmitter is not left keyed; a contact still held after a re-open is
    // reported at the first tick.
    void releaseOnClose()
    {
        QFETCH(int, port);
        QFETCH(int, mode);
        QFETCH(int, pttLine);
        QFETCH(int, keyLine);
        QFETCH(bool, cts);
        QFETCH(bool, dsr);
        QFETCH(QStringList, press);
        QFETCH(QStringList, release);
        QFETCH(QString, how);
        const Port p = Port(port);
        KeyerRig rig;
        if (p == Add1 || p == Add2) {
            rig.modeCombo(p)->setCurrentIndex(mode);
        } else {
            rig.pttCombo(p)->setCurrentIndex(pttLine);
            rig.keyCombo(p)->setCurrentIndex(keyLine);
        }
        rig.box(p)->setChecked(true);
        rig.setLines(p, cts, dsr);
        rig.tick();
        QCOMPARE(rig.recorder.take(), press);

        if (how == "uncheck") {
            rig.box(p)->setChecked(false);
            // The log is read without emptying it, because take would clear the list of threads as
            // well, and that is checked next.
            QCOMPARE(rig.recorder.log(), release);
            QVERIFY(!rig.port(p).isOpen());
            for (QThread* t : rig.recorder.threads())
                QCOMPARE(t, QThread::currentThread());
            rig.recorder.take();
            // The line is still up, but the port is closed, so the tick must not key the
            // transmitter again.
            rig.tick();
            QCOMPARE(rig.recorder.take(), QStringList());
            rig.box(p)->setChecked(true);
        } else if (how == "reopen") {
            // The box stays checked; the direct call closes and reopens the port, and the release
            // belongs to the closing half.
            rig.invoke(KeyerRig::enableSlot(p), true);
            QCOMPARE(rig.recorder.take(), release);
            QVERIFY(rig.port(p).isOpen());
        } else {
            rig.port(p).setOpenFailure("No such file or directory");
            BoxSeen seen;
            zvtest::ModalAnswerer answerer(QStringLiteral("Failed to open %1 !").arg(rig.nameCombo(p)->currentText()), pressOk(&seen));
            rig.invoke(KeyerRig::enableSlot(p), true);
            QVERIFY(seen.seen);
            // The release is expected exactly once: it comes as the old port closes, and neither
            // the failed open nor the unchecking of the box that follows repeats it.
            QCOMPARE(rig.recorder.take(), release);
            QVERIFY(!rig.box(p)->isChecked());
            QVERIFY(!rig.port(p).isOpen());
            rig.tick();
            QCOMPARE(rig.recorder.take(), QStringList());
            // An empty failure text lets the scripted port open again, so this branch ends with an
            // open port as the other two do.
            rig.port(p).setOpenFailure(QString());
            rig.box(p)->setChecked(true);
        }
        QCOMPARE(rig.recorder.take(), QStringList()); // the open reports nothing more
        rig.tick();
        // Closing forgets the levels seen before. Without that, the line still held would look
        // unchanged after the reopen and the press would never be reported.
        QCOMPARE(rig.recorder.take(), press);
    }

    // The mode combo is read from a mirror: a mode restored while the port is open governs
    // the next report, and a contact held across the change is released in its new role.
    void modeChangedWhileOpen()
    {
        KeyerRig rig;
        rig.box(Add1)->setChecked(true);
        rig.setLines(Add1, false, true);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList { "keyer(0,1,0)" });

        // The dash from DSR is still held when the mode changes, and in mode 1 DSR is the dot. The
        // release has to end in "keyer(0,0,0)"; clearing just the dot would leave the dash on and
        // the transmitter keyed.
        rig.modeCombo(Add1)->setCurrentIndex(1);
        rig.setLines(Add1, false, false);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList { "keyer(0,0,0)" });

        rig.setLines(Add1, false, true);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList { "keyer(0,0,1)" });
        // CTS joins as the dash in mode 1 while DSR keeps the dot, so both contacts are on before
        // the mode is changed back.
        rig.setLines(Add1, true, true);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList { "keyer(0,1,1)" });

        // Back to mode 0 with both held: each release clears the contact its line now drives.
        rig.modeCombo(Add1)->setCurrentIndex(0);
        // In mode 0 CTS is the dot, so its fall clears the dot and leaves the dash to DSR, which
        // is still up: "keyer(0,1,0)".
        rig.setLines(Add1, false, true);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList { "keyer(0,1,0)" });
    }

    // The line combos are mirrored too: a restore that moves PTT to the other line while
    // the port is open takes effect at the next change.
    void lineComboChangedWhileOpen()
    {
        KeyerRig rig;
        rig.pttCombo(Second2)->setCurrentIndex(1);
        rig.box(Second2)->setChecked(true);
        rig.setLines(Second2, false, true);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList { "ptt2(1,1)" });
        // PTT moves from DSR to CTS, and the key takes over DSR, while DSR is still up. The change
        // of the combos alone reports nothing.
        rig.pttCombo(Second2)->setCurrentIndex(2);
        rig.keyCombo(Second2)->setCurrentIndex(1);
        rig.setLines(Second2, true, false);
        rig.tick();
        // CTS rises and is now PTT, so PTT is reported on a second time with no release between.
        // DSR falls and is now the key, so its fall is reported as a key release.
        QCOMPARE(rig.recorder.take(), (QStringList { "ptt2(1,1)", "keyer2(1,0)" }));
    }

    void openedByTheSettingsRead_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("cts");
        QTest::addColumn<bool>("dsr");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<bool>("profile");
        QTest::addColumn<bool>("wasOpen");
        struct Input {
            const char* name;
            Port port;
            QVariantMap stored;
            bool cts;
            bool dsr;
            QStringList first;
        };
        // "zvKeyB" is the second listed name: an enable box restored before the name would
        // open "zvKeyA", the selection the form starts with.
        const Input inputs[] = {
            { "channel 0 additional, mode 1, DSR", Add1,
                { { "PortName_Additional", QByteArray("zvKeyB") }, { "DashDotModeAdditional", 1 },
                    { "EnableAdditionalKey", true } },
                false, true, { "keyer(0,0,1)" } },
            { "channel 1 additional, mode 1, CTS", Add2,
                { { "PortName_Additional2", QByteArray("zvKeyB") }, { "DashDotModeAdditional2", 1 },
                    { "EnableAdditionalKey2", true } },
                true, false, { "keyer2(1,1,0)" } },
            { "channel 0 secondary, PTT on RTS, CTS", Second1,
                { { "PortName_Secondary", QByteArray("zvKeyB") }, { "PttLineSecondary", 2 },
                    { "KeyLineSecondary", 1 }, { "EnableSecondaryKey", true } },
                true, false, { "ptt(0,1)" } },
            { "channel 1 secondary, key on RTS, CTS", Second2,
                { { "PortName_Secondary2", QByteArray("zvKeyB") }, { "PttLineSecondary2", 1 },
                    { "KeyLineSecondary2", 2 }, { "EnableSecondaryKey2", true } },
                true, false, { "keyer2(1,1)" } },
        };
        // A profile read that moves an input which is on to another port: the keyer must let go
        // of the old port and open the new one, not go on keying from the old one.
        for (const Input& in : inputs) {
            // An input is read once as settings with its port closed, and once as a profile with
            // the port already open on "zvKeyA".
            QTest::newRow(qPrintable(QStringLiteral("settings, %1").arg(in.name)))
                << int(in.port) << in.stored << in.cts << in.dsr << in.first << false << false;
            QTest::newRow(qPrintable(QStringLiteral("profile, open on zvKeyA, %1").arg(in.name)))
                << int(in.port) << in.stored << in.cts << in.dsr << in.first << true << true;
        }
    }

    // The host's settings or a profile, read by the panel: the port is opened under the stored
    // name, its combos are locked, and the first report follows the stored mode or lines.
    void openedByTheSettingsRead()
    {
        QFETCH(int, port);
        QFETCH(QVariantMap, stored);
        QFETCH(bool, cts);
        QFETCH(bool, dsr);
        QFETCH(QStringList, first);
        QFETCH(bool, profile);
        QFETCH(bool, wasOpen);
        const Port p = Port(port);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An INI file in a temporary directory keeps the stored settings of whoever runs the tests
        // out of it.
        QSettings settings(dir.filePath("host.ini"), QSettings::IniFormat);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(QStringLiteral("Zavrin2/") + it.key(), it.value());
        settings.sync();
        KeyerRig rig;
        const auto read
            = [&] { profile ? rig.options.readProfile(&settings) : rig.options.readSettings(&settings); };
        // The start is checked first: if the form already stood on "zvKeyB", the test could not
        // show that the stored name was applied before the open.
        QCOMPARE(rig.nameCombo(p)->currentText(), QStringLiteral("zvKeyA"));
        if (wasOpen) {
            rig.box(p)->setChecked(true);
            QVERIFY(rig.port(p).isOpen());
        }
        for (Port q : kPollOrder)
            rig.port(q).clearCalls();
        read();

        QVERIFY(rig.box(p)->isChecked());
        // The exact list means one open only. A port reopened for each restored value, or opened
        // first under the old name, would add calls here.
        QCOMPARE(callsOf(rig.port(p)),
            (wasOpen ? QStringList { "close()" } : QStringList()) + openingCalls("zvKeyB"));
        QVERIFY(rig.port(p).isOpen());
        for (Port q : kPollOrder) {
            if (q != p)
                QCOMPARE(callsOf(rig.port(q)), QStringList());
        }
        QVERIFY(!rig.nameCombo(p)->isEnabled());
        // The combos that decide what a line means are locked along with the name while the port
        // is on: the mode for an additional port, both line selections for a secondary one.
        for (QComboBox* combo : p == Add1 || p == Add2
                ? QList<QComboBox*> { rig.modeCombo(p) }
                : QList<QComboBox*> { rig.pttCombo(p), rig.keyCombo(p) })
            QVERIFY2(!combo->isEnabled(), qPrintable(combo->objectName()));
        QCOMPARE(rig.recorder.take(), QStringList());

        rig.setLines(p, cts, dsr);
        rig.tick();
        QCOMPARE(rig.recorder.take(), first);
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList());

        // Read again, the port stays as it is.
        rig.port(p).clearCalls();
        // The stored values now equal those on the form, so a second read must not close and
        // reopen the port, which would release a held contact for nothing.
        read();
        QCOMPARE(callsOf(rig.port(p)), QStringList());
        QVERIFY(rig.port(p).isOpen());
    }

    // The Qt backend on a pty: the box opens and closes it, a tick with the lines down
    // reports nothing, the lines the modem-status query reports are followed, and a missing
    // device unchecks the box with the critical box.
    void qtBackendOnPty()
    {
        zvtest::Pty pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.error()));
        // There is no scripted factory with this backend, so port() and setLines() would stop the
        // process. The test looks at the pty and the modem-line queries instead.
        KeyerRig rig(true, {}, Backend::Qt);
        rig.ui.cbPortNameAdd->addItem(pty.slaveName());
        // The system's own ports may already be in the combo, so the added name is picked by being
        // last and not by a fixed index.
        rig.ui.cbPortNameAdd->setCurrentIndex(rig.ui.cbPortNameAdd->count() - 1);
        QVERIFY(!pty.isHeld());

        rig.box(Add1)->setChecked(true);
        QVERIFY(rig.box(Add1)->isChecked());
        QVERIFY(pty.isHeld());
        rig.tick();
        QCOMPARE(rig.recorder.take(), QStringList());
        {
            zvtest::ModemLinesArmed lines(TIOCM_CTS);
            rig.tick();
            // One tick makes two queries, one for CTS and one for DSR; the answer holds only
            // TIOCM_CTS, so the dot alone is reported.
            QCOMPARE(zvtest::ModemLines::queries(), 2L);
        }
        QCOMPARE(rig.recorder.take(), QStringList { "keyer(0,0,1)" });

        rig.box(Add1)->setChecked(false);
        // The release comes from closing the port while CTS was last seen up, with no further tick
        // needed.
        QCOMPARE(rig.recorder.take(), QStringList { "keyer(0,0,0)" });
        QVERIFY(!pty.isHeld());
        {
            zvtest::ModemLinesArmed lines(TIOCM_CTS | TIOCM_DSR);
            rig.tick();
            // Both lines would read as up, but the port is closed, so the tick must not query at
            // all.
            QCOMPARE(zvtest::ModemLines::queries(), 0L);
        }
        QCOMPARE(rig.recorder.take(), QStringList());

        // The process id makes the name unlikely to exist, and the next check makes sure that the
        // system does not list it as a port.
        const QString missing = QStringLiteral("/dev/zv-missing-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(!rig.keyer->getAvaliblePorts().contains(missing));
        rig.ui.cbPortNameSecond->addItem(missing);
        rig.ui.cbPortNameSecond->setCurrentIndex(rig.ui.cbPortNameSecond->count() - 1);
        BoxSeen seen;
        const QString box = QStringLiteral("Failed to open %1 !").arg(missing);
        zvtest::ModalAnswerer answerer(box, pressOk(&seen));
        rig.box(Second1)->setChecked(true);
        QVERIFY(seen.seen);
        QCOMPARE(seen.text, box);
        QVERIFY(!rig.box(Second1)->isChecked());
    }
};

// QTEST_MAIN supplies main with an application object, which the form's widgets need before they
// can be created. The .moc file is included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(TestCwKeyer)
#include "test_cw_keyer.moc"
