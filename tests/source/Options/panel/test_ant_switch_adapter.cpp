// The antenna-switch adapter on a real panel's two HF boxes, the same cases for the receive
// box (item 2 "ADC IN") and the transmit box (item 2 "DAC OUT").
#include <QSignalSpy>
#include <QtTest>

#include "panel_support.h"
#include "support/MessageCapture.h"
#include "tq_checked_connect.h"

#include <new>

using namespace optionspanel;

namespace
{
// What one side of the adapter emitted, in order: "pos 1", "flag true", ...
class Trace : public QObject
{
public:
    // Listens to one side only, so two traces on one adapter show whether a step leaks to the
    // other box. Position and flag signals go into the same list, which keeps their order relative
    // to each other.
    Trace(AntSwitchAdapter* adapter, bool rx)
    {
        if (rx) {
            connect(adapter, &AntSwitchAdapter::rxHfChanged, this,
                [this](uint i) { events << QStringLiteral("pos %1").arg(i); });
            connect(adapter, &AntSwitchAdapter::adcInChanged, this, [this](bool on) {
                events << (on ? QStringLiteral("flag true") : QStringLiteral("flag false"));
            });
        } else {
            connect(adapter, &AntSwitchAdapter::txHfChanged, this,
                [this](uint i) { events << QStringLiteral("pos %1").arg(i); });
            connect(adapter, &AntSwitchAdapter::dacOutChanged, this, [this](bool on) {
                events << (on ? QStringLiteral("flag true") : QStringLiteral("flag false"));
            });
        }
    }
    // Empties the list as it returns it, so each step of a case is compared with its own events
    // only.
    QStringList take()
    {
        QStringList e = events;
        events.clear();
        return e;
    }
    QStringList events;
};

// One step of a case: "pos N" calls the position setter, "flag B" the flag setter, "user N"
// selects item N in the box, "emit" calls emitStates().
void step(AntSwitchAdapter& adapter, QComboBox* box, bool rx, const QString& action)
{
    // "emit" and "clear" have no argument, so p[1] may be read only in the branches for the other
    // actions. "clear" empties the box, which leaves it at index -1. An unknown action does
    // nothing.
    const QStringList p = action.split(QLatin1Char(' '));
    if (p[0] == QLatin1String("pos"))
        rx ? adapter.setRxHfSw(p[1].toUInt()) : adapter.setTxHfSw(p[1].toUInt());
    else if (p[0] == QLatin1String("flag"))
        rx ? adapter.setAdcIn(p[1] == QLatin1String("true"))
           : adapter.setDacOut(p[1] == QLatin1String("true"));
    else if (p[0] == QLatin1String("user"))
        box->setCurrentIndex(p[1].toInt());
    else if (p[0] == QLatin1String("clear"))
        box->clear();
    else if (p[0] == QLatin1String("emit"))
        adapter.emitStates();
}
} // namespace

// Each case builds its own panel, and an adapter declared after it is destroyed first, while the
// panel's boxes still exist.
class TestAntSwitchAdapter : public QObject
{
    Q_OBJECT
private slots:
    void nullPanelThrows()
    {
        zvtest::MessageCapture messages;
        bool thrown = false;
        try {
            // The adapter is expected to refuse a null panel by throwing std::bad_alloc, and to
            // leave a message that names its class.
            AntSwitchAdapter adapter(nullptr, nullptr);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        QVERIFY(thrown);
        QVERIFY(messages.containsIgnoringBlanks(QStringLiteral("AntSwitchAdapter")));
    }

    void constructionConnectsTwoAndEmitsNothing()
    {
        PanelUnderTest panel;
        // Created after the panel, so that the panel's own checked connections are not among the
        // calls counted below.
        tq::CheckedCallRecorder recorder;
        QObject owner;
        // The adapter belongs to owner, which was declared last and is therefore destroyed before
        // the panel.
        auto* adapter = new AntSwitchAdapter(panel.get(), &owner);
        QCOMPARE(adapter->parent(), &owner);
        const QVector<tq::CheckedCall> calls = recorder.calls();
        QCOMPARE(calls.size(), 2);
        const char* const boxes[] = { "cbRxHfAntSw", "cbTxHfAntSw" };
        // The leading 1 is what Qt's SLOT macro puts before a signature; the 2 in the signal
        // compared below comes from SIGNAL.
        const char* const methods[] = { "1onRx(int)", "1onTx(int)" };
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(zvtest::withoutBlanks(calls[i].function),
                zvtest::withoutBlanks(
                    QStringLiteral("AntSwitchAdapter::AntSwitchAdapter(Options *, QObject *)")));
            QCOMPARE(calls[i].kind, tq::CheckedCall::Connect);
            QVERIFY(calls[i].made);
            QCOMPARE(calls[i].sender, QLatin1String(boxes[i]));
            QCOMPARE(calls[i].signal, QByteArray("2currentIndexChanged(int)"));
            QCOMPARE(calls[i].method, QByteArray(methods[i]));
            QVERIFY(calls[i].file.endsWith(QLatin1String("source/Options/Options.cpp")));
        }
        Trace rx(adapter, true), tx(adapter, false);
        QSignalSpy anything(adapter, &AntSwitchAdapter::rxVhfChanged);
        QCOMPARE(rx.events.size() + tx.events.size(), 0);
        // The VHF slots accept and do nothing.
        adapter->setRxVhfSw(1);
        adapter->setTxVhfSw(1);
        QCOMPARE(rx.events.size() + tx.events.size() + anything.count(), 0);
        QCOMPARE(panel->ui.cbRxHfAntSw->currentIndex(), 0);
        QCOMPARE(panel->ui.cbTxHfAntSw->currentIndex(), 0);
    }

    void edgeCases_data()
    {
        QTest::addColumn<bool>("rx");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("emitted"); // per step, joined with ","
        QTest::addColumn<QList<int>>("boxAfter");
        // The three lists run in parallel, one entry per step: what the step does, what it emits
        // and the box's index afterwards.
        struct Case {
            const char* name;
            QStringList steps;
            QStringList emitted;
            QList<int> box;
        };
        // The cases separate the stored position from the item shown. After "flag true, pos 1,
        // flag false" the box goes to item 1, because the setter stored it. After "user 1, flag
        // true, flag false" it goes to item 0, because a user's choice of item 1 is emitted but
        // not stored. For the same reason "pos 0" after the user's item 1 is no change and is
        // ignored. A user's third item does count as the flag being on.
        const Case cases[] = {
            { "position above 1 ignored", { "pos 2" }, { "" }, { 0 } },
            { "position 1 twice", { "pos 1", "pos 1" }, { "pos 1", "" }, { 1, 1 } },
            { "position while the flag is on is only stored", { "flag true", "pos 1", "flag false" },
                { "flag true", "", "pos 1" }, { 2, 2, 1 } },
            { "user third item then A2", { "user 2", "user 0" }, { "flag true", "pos 0,flag false" },
                { 2, 0 } },
            { "user A3 is not stored", { "user 1", "flag true", "flag false" },
                { "pos 1", "flag true", "pos 0" }, { 1, 2, 0 } },
            { "position 0 after the user's A3 ignored", { "user 1", "pos 0" }, { "pos 1", "" }, { 1, 1 } },
            { "flag after the user's third item ignored", { "user 2", "flag true" }, { "flag true", "" },
                { 2, 2 } },
            { "third item chosen twice", { "user 2", "user 2" }, { "flag true", "" }, { 2, 2 } },
            { "emitStates on the third item", { "user 2", "emit" }, { "flag true", "flag true" }, { 2, 2 } },
            { "emitStates on the third item set from outside", { "flag true", "pos 1", "emit" },
                { "flag true", "", "flag true" }, { 2, 2, 2 } },
            { "emitStates on A3", { "pos 1", "emit" }, { "pos 1", "pos 1" }, { 1, 1 } },
            { "cleared box", { "clear", "emit" }, { "", "" }, { -1, -1 } },
        };
        // The prefix keeps the row names unique: twelve cases for each box make 24 rows.
        for (bool rx : { true, false }) {
            for (const Case& c : cases)
                QTest::newRow(qPrintable(QString::fromLatin1(rx ? "RX: " : "TX: ") + QLatin1String(c.name)))
                    << rx << c.steps << c.emitted << c.box;
        }
    }

    void edgeCases()
    {
        QFETCH(bool, rx);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, emitted);
        QFETCH(QList<int>, boxAfter);
        PanelUnderTest panel;
        AntSwitchAdapter adapter(panel.get(), nullptr);
        QComboBox* box = rx ? panel->ui.cbRxHfAntSw : panel->ui.cbTxHfAntSw;
        QComboBox* other = rx ? panel->ui.cbTxHfAntSw : panel->ui.cbRxHfAntSw;
        Trace mine(&adapter, rx), theirs(&adapter, !rx);
        for (int i = 0; i < steps.size(); ++i) {
            if (steps[i] == QLatin1String("emit"))
                theirs.take();
            step(adapter, box, rx, steps[i]);
            // Joining no events gives an empty string, which is how the table writes a silent
            // step; two events in one step read "pos 0,flag false".
            QCOMPARE(mine.take().join(QLatin1Char(',')), emitted[i]);
            QCOMPARE(box->currentIndex(), boxAfter[i]);
            if (steps[i] == QLatin1String("emit")) // the other box follows, on its A2
                QCOMPARE(theirs.take(), QStringList { QStringLiteral("pos 0") });
            else
                QCOMPARE(theirs.take(), QStringList());
        }
        // Whatever was done to the box under test, the other one must still show its first item.
        QCOMPARE(other->currentIndex(), 0);
    }

    // emitStates reports the receive box first, then the transmit box.
    void emitStatesOrder()
    {
        PanelUnderTest panel;
        AntSwitchAdapter adapter(panel.get(), nullptr);
        // One list for all four signals, since the order between the two boxes is what is checked.
        // A bool prints as 1 or 0.
        QStringList all;
        connect(&adapter, &AntSwitchAdapter::rxHfChanged, this,
            [&](uint i) { all << QStringLiteral("rxHf %1").arg(i); });
        connect(&adapter, &AntSwitchAdapter::txHfChanged, this,
            [&](uint i) { all << QStringLiteral("txHf %1").arg(i); });
        connect(&adapter, &AntSwitchAdapter::adcInChanged, this,
            [&](bool on) { all << QStringLiteral("adc %1").arg(on); });
        connect(&adapter, &AntSwitchAdapter::dacOutChanged, this,
            [&](bool on) { all << QStringLiteral("dac %1").arg(on); });
        panel->ui.cbRxHfAntSw->setCurrentIndex(2);
        adapter.setDacOut(true);
        panel->ui.cbTxHfAntSw->setCurrentIndex(0);
        // Leaving the third item reports the new position first and then the flag going off, hence
        // "txHf 0" before "dac 0".
        QCOMPARE(all, (QStringList { "adc 1", "dac 1", "txHf 0", "dac 0" }));
        all.clear();
        adapter.emitStates();
        // Each box reports once: the flag when it is on the third item, otherwise the position. No
        // "adc 0" or "dac 0" accompanies a position.
        QCOMPARE(all, (QStringList { "adc 1", "txHf 0" }));
        all.clear();
        panel->ui.cbRxHfAntSw->setCurrentIndex(1);
        panel->ui.cbTxHfAntSw->setCurrentIndex(2);
        // Drops what the two selections above emitted, so that only the answer of emitStates is
        // compared.
        all.clear();
        adapter.emitStates();
        QCOMPARE(all, (QStringList { "rxHf 1", "dac 1" }));
    }
};

// Supplies a main function with a QApplication, which the panel's widgets need.
QTEST_MAIN(TestAntSwitchAdapter)
#include "test_ant_switch_adapter.moc"
