/*
 * Drives KeyControl with numeric key events and direct execute calls, and compares the observer
 * calls and signals that follow as one ordered list of strings. Panel joins the object under test
 * to its recorder; take hands over the list and empties it, so each check sees only what happened
 * since the last take. State, settings and the function table come first and need no waiting. The
 * later tests hold keys in real time, and their limits are worked out from clocks started before
 * the press.
 */
#include <QtTest>

#include <QMetaMethod>
#include <QSettings>
#include <thread>

#include "RecordingObserver.h"
#include "hid/HidEventService.h"
#include "keycontrol/KeyControl.h"
#include "keycontrol/KnobControl.h"
#include "keycontrol/SenderKeyToSystem.h"
#include "support/MessageCapture.h"
#include "support/SettingsWarnings.h"
#include "support/TimingCheck.h"

namespace {
// The key timers are Qt's coarse ones: one of 800 ms fires no sooner than 5% early, less the
// millisecond it is rounded to; one of 200 ms no sooner than 11 ms early.
constexpr qint64 kLongPressEarliestMs = 800 - 800 / 20 - 1;
// Comes to 189 ms, as the constant above comes to 759 ms.
constexpr qint64 kRepeatEarliestMs = 200 - 200 / 20 - 1;

// Starts at methodOffset, so methods inherited from base classes are left out, and keeps the order
// of the meta-object.
QStringList methodsOfType(const QMetaObject& mo, QMetaMethod::MethodType type, QMetaMethod::Access access)
{
    QStringList out;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).methodType() == type && mo.method(i).access() == access)
            out << QString::fromLatin1(mo.method(i).methodSignature());
    return out;
}

// The key panel under test, with one recording observer and its own signals logged into
// the same list, so that the order of calls and signals is visible.
struct Panel
{
    KeyControl kc{nullptr};
    RecordingObserver obs;
    QElapsedTimer clock;
    QList<qint64> times;

    Panel()
    {
        kc.addControlItem(&obs);
        // The "sig:" prefix tells signals from observer calls in the shared list. The lambda keeps
        // the address of this Panel, so a Panel must stay where it was built. shutDown is not
        // connected here; panelState watches it with a spy.
        auto logSignal = [this](const QString& s) { obs.log("sig:" + s); };
        QObject::connect(&kc, &KeyControl::shiftChanged, [=] { logSignal("shiftChanged"); });
        // The signal has two overloads and both are logged, so one change of rx2Enable leaves two
        // entries. The bool is written as a number, hence "rx2EnableChanged(1)".
        QObject::connect(&kc, qOverload<>(&KeyControl::rx2EnableChanged), [=] { logSignal("rx2EnableChanged"); });
        QObject::connect(&kc, qOverload<bool>(&KeyControl::rx2EnableChanged),
                         [=](bool b) { logSignal(QString("rx2EnableChanged(%1)").arg(b)); });
        QObject::connect(&kc, &KeyControl::rx2TuneChanged, [=] { logSignal("rx2TuneChanged"); });
        QObject::connect(&kc, &KeyControl::swapABChanged, [=] { logSignal("swapABChanged"); });
        QObject::connect(&kc, &KeyControl::swapDIChanged, [=] { logSignal("swapDIChanged"); });
        QObject::connect(&kc, &KeyControl::ritChanged, [=] { logSignal("ritChanged"); });
        QObject::connect(&kc, &KeyControl::xitChanged, [=] { logSignal("xitChanged"); });
        QObject::connect(&kc, &KeyControl::playChanged, [=](uint t) { logSignal(QString("playChanged(%1)").arg(t)); });
        QObject::connect(&kc, &KeyControl::playTxChanged,
                         [=](uint t) { logSignal(QString("playTxChanged(%1)").arg(t)); });
        QObject::connect(&kc, &KeyControl::recChanged, [=](uint t) { logSignal(QString("recChanged(%1)").arg(t)); });
        clock.start();
    }
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and the log can be read straight away.
    void send(int id)
    {
        KeyControlEvent e(static_cast<KeyControlEvent::KeyId>(id));
        QCoreApplication::sendEvent(&kc, &e);
    }
    // A key's release id is its press id plus one: tap(2166) sends 2166 and then 2167, with no
    // time for a long press between them.
    void tap(int pressId)
    {
        send(pressId);
        send(pressId + 1);
    }
    QStringList take()
    {
        QStringList c = obs.calls;
        obs.calls.clear();
        // Cleared with the calls, so that both lists keep matching indexes.
        obs.threads.clear();
        return c;
    }
};

// Press ids of the timed keys, one per function, transcribed from the key table.
int pressIdOf(int function)
{
    // Each id returned for a timed key is even, and the odd one after it is the release.
    if (function == 0) return 2166;
    if (function == 1) return 2168;
    if (function == 2) return 2180;
    // Function 11, for example, gives 2002 + 2 * 7 = 2016.
    if (function >= 4 && function <= 31) return 2002 + 2 * (function - 4);
    if (function >= 32 && function <= 37) return 2120 + 2 * (function - 32);
    if (function == 38) return 2182;
    if (function == 39) return 2184;
    if (function >= 41 && function <= 46) return 2132 + 2 * (function - 41);
    // These two run against the order of the ids, 47 to 2106 and 48 to 2104, so they cannot join a
    // range.
    if (function == 47) return 2106;
    if (function == 48) return 2104;
    if (function >= 49 && function <= 54) return 2108 + 2 * (function - 49);
    if (function >= 55 && function <= 58) return 2158 + 2 * (function - 55);
    if (function >= 59 && function <= 63) return 2170 + 2 * (function - 59);
    // Ends with function 75 at 2058 + 2 * 11 = 2080, the Enter key.
    if (function >= 64 && function <= 75) return 2058 + 2 * (function - 64);
    return -1; // Key3 and Key40: one-shot ids only
}
}

class TestKeyControl : public QObject
{
    Q_OBJECT
private slots:
    void construction()
    {
        // instance gives one shared object, while the tests build their own KeyControl so that no
        // state carries over.
        QCOMPARE(KeyControl::instance(), KeyControl::instance());
        KeyControl kc(nullptr);
        QCOMPARE(kc.items().size(), 76);
        // An item's index is its function number; only 62 and 63, the two zoom functions, repeat
        // while held.
        for (int i = 0; i < 76; ++i)
            QCOMPARE(kc.items().at(i)->autoRepeat(), i == 62 || i == 63);
        const QMetaObject& item = Item::staticMetaObject;
        QCOMPARE(QString(item.className()), QString("Item"));
        QCOMPARE(item.methodCount() - item.methodOffset(), 1);
        QCOMPARE(item.method(item.methodOffset()).methodSignature(), QByteArray("timeout()"));

        const QMetaObject& mo = KeyControl::staticMetaObject;
        const QStringList sigs = methodsOfType(mo, QMetaMethod::Signal, QMetaMethod::Public);
        const QStringList pub = methodsOfType(mo, QMetaMethod::Slot, QMetaMethod::Public);
        const QStringList priv = methodsOfType(mo, QMetaMethod::Slot, QMetaMethod::Private);
        // The order counts as well as the names, and the meta-object spells unsigned int as uint.
        QCOMPARE(sigs, (QStringList{"shiftChanged()", "rx2EnableChanged()", "rx2EnableChanged(bool)", "rx2TuneChanged()",
                                    "swapABChanged()", "swapDIChanged()", "ritChanged()", "xitChanged()", "shutDown()",
                                    "playChanged(uint)", "playTxChanged(uint)", "recChanged(uint)"}));
        // Only the number of slots and two positions are pinned, so a slot added or moved in the
        // middle shows up here.
        QCOMPARE(pub.size(), 23);
        QCOMPARE(pub.at(14), QString("setRit(uint,bool)"));
        QCOMPARE(pub.last(), QString("setShutDown()"));
        QCOMPARE(priv, (QStringList{"longFunction()", "onZoomAdd()", "onZoomSub()"}));
        for (const char* getter : {"shift", "rx2Enable", "rx2Tune", "swapAB", "swapDI", "rit", "xit"}) {
            // Starts as true, the opposite of the expected answer, so a getter that wrote nothing
            // would fail.
            bool value = true;
            QVERIFY(QMetaObject::invokeMethod(&kc, getter, Q_RETURN_ARG(bool, value)));
            QVERIFY2(!value, getter);
        }
    }

    void panelState()
    {
        Panel p;
        p.kc.setRx2Tune(true); // refused while rx2 is disabled
        QVERIFY(p.take().isEmpty());
        p.kc.setRx2Tune(false); // always announces
        // Four signals for one call: switching rx2Tune changes the current transceiver, and
        // swapAB, rit and xit are read through it.
        QCOMPARE(p.take(), (QStringList{"sig:rx2TuneChanged", "sig:swapABChanged", "sig:ritChanged", "sig:xitChanged"}));
        p.kc.setRx2Enable(true);
        QCOMPARE(p.take(), (QStringList{"sig:rx2EnableChanged", "sig:rx2EnableChanged(1)"}));
        // Enabling rx2 does not turn rx2Tune on by itself.
        QVERIFY(!p.kc.rx2Tune());
        p.kc.setRx2Tune(true);
        p.take();
        // The per-transceiver flags follow the current transceiver.
        p.kc.setSwapAB(true);
        p.kc.setRit(true);
        QCOMPARE(p.take(), (QStringList{"sig:swapABChanged", "sig:ritChanged"}));
        // With rx2Tune on the current transceiver is 1, so setRit without an index set flag 1 and
        // left flag 0 alone.
        QVERIFY(p.kc.rit(1) && !p.kc.rit(0));
        p.kc.setRx2Enable(false); // leaves rx2Tune alone
        QVERIFY(p.kc.rx2Tune() && p.kc.swapAB());
        p.kc.setRx2Tune(false);
        // The getters without an index read transceiver 0 again, where neither flag was set.
        QVERIFY(!p.kc.swapAB() && !p.kc.rit());
        p.take();
        // Valid transceivers are 0 and 1. For 2 the setters do nothing, without a signal, and the
        // getters answer false.
        p.kc.setRit(2, true);
        p.kc.setXit(2, true);
        QVERIFY(!p.kc.rit(2) && !p.kc.xit(2));
        QVERIFY(p.take().isEmpty());
        // Each setter is called twice but signals once, because setting the value already held is
        // silent.
        p.kc.setSwapDI(true);
        p.kc.setSwapDI(true);
        p.kc.setShift(true);
        p.kc.setShift(true);
        QCOMPARE(p.take(), (QStringList{"sig:swapDIChanged", "sig:shiftChanged"}));
        // update announces the whole state although nothing changed, using only the
        // rx2EnableChanged overload without an argument.
        p.kc.update();
        QCOMPARE(p.take(), (QStringList{"sig:shiftChanged", "sig:rx2EnableChanged", "sig:rx2TuneChanged",
                                        "sig:swapABChanged", "sig:swapDIChanged", "sig:ritChanged", "sig:xitChanged"}));
        QSignalSpy down(&p.kc, &KeyControl::shutDown);
        p.kc.setShutDown();
        QCOMPARE(down.size(), 1);
        p.kc.switchPlay(1);
        p.kc.switchPlayTx(0);
        p.kc.switchRec(1);
        QCOMPARE(p.take(), (QStringList{"sig:playChanged(1)", "sig:playTxChanged(0)", "sig:recChanged(1)"}));
    }

    void settings()
    {
        QSettings s(QDir::temp().filePath("keycontrol.ini"), QSettings::IniFormat);
        // The path is the same on each run, so values left by an earlier one must go first.
        s.clear();
        Panel p;
        p.kc.readSettings(&s); // missing key, flag already false: silent
        QVERIFY(p.take().isEmpty());
        p.kc.setSwapDI(true);
        p.kc.writeSettings(&s);
        QCOMPARE(s.value("KeyControl/DI").type(), QVariant::Bool);
        // With the key gone and the flag true, reading must bring the flag back to false and
        // signal it, unlike the silent first read.
        s.remove("KeyControl/DI");
        p.take();
        p.kc.readSettings(&s);
        QCOMPARE(p.take(), QStringList{"sig:swapDIChanged"});
        QVERIFY(!p.kc.swapDI());
        // A null store is accepted by both calls; the test passes if they return.
        p.kc.readSettings(nullptr);
        p.kc.writeSettings(nullptr);
    }

    // "DI" is a boolean as the store writes it; anything else reads as false, as a missing
    // key does, and is told once with the store and the value.
    void settingsReadOnlyBooleans_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("di");
        // Left empty in the rows that expect no complaint: the accepted spellings and the missing
        // key.
        QTest::addColumn<QString>("problem");
        QTest::newRow("true") << QByteArray("[KeyControl]\nDI=true\n") << true << QString();
        QTest::newRow("TRUE") << QByteArray("[KeyControl]\nDI=TRUE\n") << true << QString();
        QTest::newRow("1") << QByteArray("[KeyControl]\nDI=1\n") << true << QString();
        QTest::newRow("false") << QByteArray("[KeyControl]\nDI=false\n") << false << QString();
        QTest::newRow("0") << QByteArray("[KeyControl]\nDI=0\n") << false << QString();
        QTest::newRow("missing") << QByteArray("[KeyControl]\n") << false << QString();
        QTest::newRow("a word") << QByteArray("[KeyControl]\nDI=yes\n") << false
                                << R"(KeyControl/DI = "yes" is not true or false, read as false)";
        // The file ends in the middle of the value without a newline, and what is there, "tr", is
        // taken as the value.
        QTest::newRow("cut inside the value") << QByteArray(
            "[KeyControl]\nDI=tr") << false << R"(KeyControl/DI = "tr" is not true or false, read as false)";
        QTest::newRow("2") << QByteArray("[KeyControl]\nDI=2\n") << false
                           << R"(KeyControl/DI = "2" is not true or false, read as false)";
        // The file holds two raw bytes, while the expected message is a raw string: the warning
        // shows them as the escaped text \x01\x02.
        QTest::newRow("control bytes") << QByteArray("[KeyControl]\nDI=\x01\x02\n") << false
                                       << R"(KeyControl/DI = "\x01\x02" is not true or false, read as false)";
    }
    void settingsReadOnlyBooleans()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, di);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath("keycontrol.ini");
        QVERIFY(zvtest::writeBytes(path, file));
        QSettings s(path, QSettings::IniFormat);
        Panel p;
        // Starting from the other value, so that every read shows in the signal.
        p.kc.setSwapDI(!di);
        p.take();
        // Starts after the panel is set up, so only messages from the read below are caught.
        zvtest::MessageCapture messages;
        p.kc.readSettings(&s);
        QCOMPARE(p.kc.swapDI(), di);
        QCOMPARE(p.take(), QStringList { "sig:swapDIChanged" });
        // The helper returns a description of the mismatch, which serves as the failure text;
        // empty means that the warnings were as expected.
        const QString said = zvtest::settingsWarningProblem(messages.warnings(), "void KeyControl::readSettings(QSettings*)", path, problem);
        QVERIFY2(said.isEmpty(), qPrintable(said));
    }

    // Every timed key's press/release pair reaches its function as a short press, and every
    // function's long press does what the function table says.
    void functionTable_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<QStringList>("shortCalls");
        QTest::addColumn<QStringList>("longCalls");
        // Names each row after its function number, so a failure points at the function.
        auto row = [](int f, QStringList s, QStringList l) {
            QTest::addRow("%d", f) << f << s << l;
        };
        row(0, {"key0Short(0)"}, {"key0Long()"});
        row(1, {"key1Short(0)"}, {"key1Long()"});
        row(2, {"shiftShort()"}, {"sig:shiftChanged"});
        row(3, {"key3(0)"}, {"key3(0)"});
        row(4, {"key4Short(0)"}, {"key4Long()"});
        row(5, {"key5Short()"}, {"key5Long()"});
        row(6, {"key6()"}, {"key6()"});
        row(7, {"key7Short(0)"}, {"key7Long(0)"});
        row(8, {"key8Short()"}, {"key8Long()"});
        row(9, {"key9Short()"}, {"key9Long()"});
        row(10, {"key10Short()"}, {"key10Long()"});
        // The long press continues the numbering of the short one: function 11 gives 0 and 21,
        // function 31 gives 20 and 41.
        for (int i = 0; i <= 20; ++i)
            row(11 + i, {QString("indexedFunction(%1)").arg(i)}, {QString("indexedFunction(%1)").arg(i + 21)});
        for (int k = 32; k <= 37; ++k)
            row(k, {QString("key%1Short(0)").arg(k)}, {"keys32To37Long()"});
        // A short press first asks the observer to switch and then reads the state back. The
        // recorder answers false, which equals the flag, so no signal follows.
        row(38, {"switchRit(0)", "ritState(0)"}, {"ritLong(0)"});
        row(39, {"switchXit(0)", "xitState(0)"}, {"xitLong(0)"});
        // Of these seven only 45 does anything on a long press.
        for (int k = 40; k <= 46; ++k)
            row(k, {QString("key%1(0)").arg(k)}, k == 45 ? QStringList{"key45(0)"} : QStringList{});
        // The two presses raise different signals: short for playTx, long for play.
        row(47, {"sig:playTxChanged(0)"}, {"sig:playChanged(0)"});
        row(48, {"sig:recChanged(0)"}, {"sig:recChanged(0)"});
        row(49, {"key49Short()"}, {"keys49To50Long()"});
        row(50, {"key50Short()"}, {"keys49To50Long()"});
        row(51, {"key51Short(0)"}, {"keys51To52Long()"});
        row(52, {"key52Short(0)"}, {"keys51To52Long()"});
        row(53, {"key53(0)"}, {"key53(0)"});
        row(54, {"key54(0)"}, {"key54(0)"});
        row(55, {"key55Short()"}, {"key55Long()"});
        row(56, {"key56Short(0)"}, {"keys56To57Long()"});
        row(57, {"key57Short()"}, {"keys56To57Long()"});
        row(58, {"key58(0)"}, {"key58(0)"});
        row(59, {"key59(0)"}, {"key59(0)"});
        row(60, {"key60()"}, {"key60()"});
        // This function reaches no observer of the panel but the shared KnobControl, whose signal
        // the test logs under "knob:".
        row(61, {"knob:stepChanged"}, {"knob:stepChanged"});
        // A long press passed to execute does nothing for the zoom functions; zoomRepeats covers
        // what holding the key does.
        row(62, {"zoomAdd(0)"}, {});
        row(63, {"zoomSub(0)"}, {});
        for (int i = 0; i <= 10; ++i)
            row(64 + i, {QString("select(0,%1)").arg(i)}, {QString("select(0,%1)").arg(i)});
        row(75, {"enterShort()"}, {"enterLong()"});
    }
    void functionTable()
    {
        QFETCH(int, function);
        QFETCH(QStringList, shortCalls);
        QFETCH(QStringList, longCalls);
        Panel p;
        // KnobControl is shared by all rows and outlives the panel. With p.kc as context the
        // connection ends with it; otherwise a later row would call a lambda that refers to a dead
        // Panel.
        QObject::connect(KnobControl::instance(), &KnobControl::stepChanged, &p.kc,
                         [&p] { p.obs.log("knob:stepChanged"); });
        // Functions 3 and 40 get -1 and are triggered by a single id, 2000 or 2152, without a
        // release.
        const int id = pressIdOf(function);
        if (id > 0)
            p.tap(id);
        else
            p.send(function == 3 ? 2000 : 2152);
        QCOMPARE(p.take(), shortCalls);
        // Calling execute directly checks the long press without holding the key for 800 ms.
        p.kc.execute(static_cast<KeyControl::Function>(function), KeyControl::LongPress);
        QCOMPARE(p.take(), longCalls);
        // The release that follows a long press must add nothing, whatever the function.
        p.kc.execute(static_cast<KeyControl::Function>(function), KeyControl::ReleaseAfterLong);
        QVERIFY(p.take().isEmpty());
    }

    void idsThatDoNothing_data()
    {
        QTest::addColumn<int>("id");
        // The first six are the odd ids after one-shot ids such as 2000, 2150 and 2186, which have
        // no release of their own. 1999 and 3000 lie outside the ids used here.
        for (int id : {2001, 2151, 2153, 2155, 2157, 2187, 1999, 3000})
            QTest::addRow("%d", id) << id;
    }
    void idsThatDoNothing()
    {
        QFETCH(int, id);
        Panel p;
        // The toggle 2150 is silent while rx2 is off, so with rx2 on, silence from its neighbour
        // 2151 means something.
        p.kc.setRx2Enable(true);
        p.take();
        p.send(id);
        QVERIFY(p.take().isEmpty());
        // -1 and 76 lie just outside the functions 0 to 75 and must be ignored.
        p.kc.execute(static_cast<KeyControl::Function>(-1), KeyControl::LongPress);
        p.kc.execute(static_cast<KeyControl::Function>(76), KeyControl::ShortPress);
        QVERIFY(p.take().isEmpty());
    }

    void senderKeysReachNoObserver()
    {
        Panel p;
        // The log of posted events is not part of the panel, so entries from earlier tests have to
        // be removed.
        zvhid::clearLog();
        for (int id = 2082; id <= 2101; ++id)
            p.send(id);
        for (int id : {2102, 2103, 2144, 2145, 2146, 2147, 2148, 2149})
            p.send(id);
        QVERIFY(p.take().isEmpty());
        // An empty observer list is not enough; the ids sent here must not post any system event
        // either.
        QVERIFY(zvhid::postedEvents().empty());
    }

    void shiftAndEnter()
    {
        Panel p;
        zvhid::clearLog();
        p.kc.execute(KeyControl::Shift, KeyControl::LongPress);
        QVERIFY(p.kc.shift());
        p.take();
        p.tap(2080); // Enter with shift on goes to the key sender as a lone release
        QVERIFY(p.take().isEmpty());
        QVERIFY(zvhid::postedEvents().empty());
        // Shift is still on, yet a long press of Enter goes to the observer; only the short press
        // is diverted.
        p.kc.execute(KeyControl::Enter, KeyControl::LongPress);
        QCOMPARE(p.take(), QStringList{"enterLong()"});
    }

    void ritAndXitReadBack()
    {
        Panel p;
        p.obs.ritAnswer = true;
        p.tap(2182);
        // The flag was false and the observer reports true, so the flag follows the report and the
        // change is signalled.
        QCOMPARE(p.take(), (QStringList{"switchRit(0)", "ritState(0)", "sig:ritChanged"}));
        QVERIFY(p.kc.rit(0));
        p.tap(2182); // the report equals the flag: no signal
        QCOMPARE(p.take(), (QStringList{"switchRit(0)", "ritState(0)"}));
        p.obs.xitAnswer = true;
        p.tap(2184);
        QCOMPARE(p.take(), (QStringList{"switchXit(0)", "xitState(0)", "sig:xitChanged"}));

        KeyControl lonely(nullptr); // no observer: the flag stays
        QSignalSpy spy(&lonely, &KeyControl::ritChanged);
        KeyControlEvent press(static_cast<KeyControlEvent::KeyId>(2182)), release(static_cast<KeyControlEvent::KeyId>(2183));
        QCoreApplication::sendEvent(&lonely, &press);
        QCoreApplication::sendEvent(&lonely, &release);
        QVERIFY(!lonely.rit(0));
        QCOMPARE(spy.size(), 0);
    }

    void toggles()
    {
        Panel p;
        p.send(2150); // neither rx2Tune nor rx2Enable: nothing
        QVERIFY(p.take().isEmpty());
        p.send(2186);
        QCOMPARE(p.take(), (QStringList{"sig:rx2EnableChanged", "sig:rx2EnableChanged(1)"}));
        // The same id that did nothing above now works, because 2186 has enabled rx2.
        p.send(2150);
        QCOMPARE(p.take(), (QStringList{"sig:rx2TuneChanged", "sig:swapABChanged", "sig:ritChanged", "sig:xitChanged"}));
        QVERIFY(p.kc.rx2Tune());
        p.send(2154); // transceiver 1 only
        QVERIFY(p.kc.swapAB());
        p.kc.setRx2Tune(false);
        // The swap was made for transceiver 1, so it is out of sight once transceiver 0 is
        // current.
        QVERIFY(!p.kc.swapAB());
        p.take();
        p.send(2156);
        QCOMPARE(p.take(), QStringList{"sig:swapDIChanged"});
        QVERIFY(p.kc.swapDI());
    }

    void observers()
    {
        Panel p;
        p.kc.addControlItem(&p.obs); // twice: called twice
        // A null observer is not kept; otherwise the next key would call through it.
        p.kc.addControlItem(nullptr);
        p.kc.setRx2Enable(true);
        p.kc.setRx2Tune(true);
        p.take();
        p.tap(2166);
        // The argument is the current transceiver, which is 1 while rx2Tune is on.
        QCOMPARE(p.take(), (QStringList{"key0Short(1)", "key0Short(1)"}));
        p.tap(2060); // Select1
        QCOMPARE(p.take(), (QStringList{"select(1,1)", "select(1,1)"}));
    }

    void keyEventFromAnotherThread()
    {
        Panel p;
        std::thread poster([&p] {
            // postEvent takes ownership and deletes the event after delivery, so these must come
            // from the heap, unlike those in send.
            QCoreApplication::postEvent(&p.kc, new KeyControlEvent(static_cast<KeyControlEvent::KeyId>(2166)));
            QCoreApplication::postEvent(&p.kc, new KeyControlEvent(static_cast<KeyControlEvent::KeyId>(2167)));
        });
        // Both events are queued, press before release, before this thread next handles events.
        poster.join();
        QTRY_COMPARE_WITH_TIMEOUT(p.obs.calls, QStringList{"key0Short(0)"}, 2000);
        // The events are handled on the thread that owns the panel, not on the one that posted
        // them.
        QCOMPARE(p.obs.threads.first(), QThread::currentThread());
    }

    void shortAndLongPressInRealTime()
    {
        Panel p;
        // Started before the press, so it reads at least as long as the key was down and errs on
        // the strict side.
        QElapsedTimer pressed;
        pressed.start();
        p.send(2166);
        QTest::qWait(300);
        p.send(2167);
        // Released 300 ms after the press, well inside the 800 ms of a long press: by the clock
        // started before the press, the long press's timer could not have fired yet.
        const qint64 releasedMs = pressed.elapsed();
        const QStringList shortPress = p.take();
        ZV_VERIFY_PACED(shortPress == QStringList { "key0Short(0)" }, releasedMs < kLongPressEarliestMs,
            qPrintable(QStringLiteral("%1; released %2 ms after the press")
                           .arg(shortPress.join(' '))
                           .arg(releasedMs)));

        QElapsedTimer held;
        held.start();
        p.send(2166);
        // The key is still down here: the long press must come from the timer and not wait for the
        // release.
        QTRY_VERIFY_WITH_TIMEOUT(!p.obs.calls.isEmpty(), 2000);
        const qint64 at = held.elapsed();
        // The clock started before the press: no load brings the long press sooner.
        QVERIFY2(at >= kLongPressEarliestMs, qPrintable(QString::number(at)));
        ZV_TIMING_VERIFY(at <= 1000, qPrintable(QString::number(at)));
        // Held on for a while, so that a second long press or a repeat would show up in the list.
        QTest::qWait(200);
        p.send(2167); // after the long press: ReleaseAfterLong
        QCOMPARE(p.take(), QStringList{"key0Long()"});

        // A release that finds the flag still set after more than 800 ms is a long press too.
        p.send(2166);
        // Unlike qWait, msleep runs no event loop, so the timer cannot fire and the release itself
        // has to see that 850 ms have passed.
        QThread::msleep(850);
        p.send(2167);
        QCOMPARE(p.take(), QStringList{"key0Long()"});
        // Lets the event loop run, so that a timer left over from that press would add a second
        // long press here.
        QTest::qWait(50);
        QVERIFY(p.take().isEmpty());
    }

    void playAndRecInRealTime()
    {
        Panel p;
        p.send(2106);
        QTest::qWait(1000);
        p.send(2107);
        // One entry only: the long press has fired, and the release after it does not count as a
        // short press.
        QCOMPARE(p.take(), QStringList{"sig:playChanged(0)"});
        p.tap(2106);
        QCOMPARE(p.take(), QStringList{"sig:playTxChanged(0)"});
        p.send(2104);
        QTest::qWait(1000);
        p.send(2105);
        // Short and long press raise the same signal here, so a single entry shows that the
        // release did not send it again.
        QCOMPARE(p.take(), QStringList{"sig:recChanged(0)"});
    }

    void zoomRepeats()
    {
        Panel p;
        QElapsedTimer held;
        QList<qint64> ticks;
        // Before each repeat, a time it had not come by: read before each of the waits in which
        // this thread runs the timers, while the repeat was still missing. After it, when it was
        // seen.
        QList<qint64> notYet;
        qint64 looked = 0;
        held.start();
        p.send(2176); // ZoomAdd
        for (int i = 0; i < 5; ++i) {
            // The limit of 4000 ms counts from the press and covers all five repeats together.
            while (p.obs.calls.size() <= i && held.elapsed() < 4000) {
                // If one wait brings two repeats, this loop is skipped for the second and looked
                // keeps its older value, which is still a time before that repeat.
                looked = held.elapsed();
                QTest::qWait(1);
            }
            QVERIFY(p.obs.calls.size() > i);
            notYet << looked;
            ticks << held.elapsed();
        }
        // 100 ms is well short of the 189 ms at which a sixth repeat could come at the earliest.
        QTest::qWait(100);
        p.send(2177);
        // Released 100 ms after the fifth repeat, before a sixth was due: by the clock, the
        // sixth's timer, started when the fifth came, could not have fired yet.
        const qint64 releasedMs = held.elapsed();
        const QStringList zooms = p.take();
        ZV_VERIFY_PACED(
            zooms == (QStringList { "zoomAdd(0)", "zoomAdd(0)", "zoomAdd(0)", "zoomAdd(0)", "zoomAdd(0)" }),
            releasedMs < notYet[4] + kRepeatEarliestMs,
            qPrintable(QStringLiteral("%1; released %2 ms after the press, the fifth repeat came after %3 ms")
                           .arg(zooms.join(' '))
                           .arg(releasedMs)
                           .arg(notYet[4])));
        // No load brings a repeat sooner: the first three on the 800 ms timer started with the
        // press, after the clock, each one 800 ms on; the next two on the 200 ms one that each
        // repeat before them starts again.
        const qint64 expected[] = {800, 1600, 2400, 2600, 2800};
        for (int i = 0; i < 5; ++i) {
            // The first three limits are 759, 1518 and 2277 ms after the press. The fourth is 189
            // ms after the last moment at which the third was known to be missing, and the fifth
            // follows from the fourth in the same way.
            const qint64 earliest
                = i < 3 ? (i + 1) * kLongPressEarliestMs : notYet[i - 1] + kRepeatEarliestMs;
            const QString tick = QString("tick %1 at %2, the earliest %3").arg(i).arg(ticks[i]).arg(earliest);
            QVERIFY2(ticks[i] >= earliest, qPrintable(tick));
            // The upper limit allows 160 ms over the nominal time, so the fifth repeat may come up
            // to 2960 ms after the press.
            ZV_TIMING_VERIFY(ticks[i] <= expected[i] + 160, qPrintable(tick));
        }
        p.tap(2176); // a tap zooms once, at the release
        QCOMPARE(p.take(), QStringList{"zoomAdd(0)"});
        // Longer than the 800 ms of the first repeat, so a timer that the release had failed to
        // stop would show.
        QTest::qWait(900);
        QVERIFY(p.take().isEmpty());
    }
};

QTEST_MAIN(TestKeyControl)
#include "test_key_control.moc"
