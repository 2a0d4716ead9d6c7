// External control's construction and interface: its meta-object as device control and the
// host bind to it by signature, the hidden transmit general-coverage row, its fatal connection
// checks, the manager it holds, and the members that stay idle.
#include <QRegularExpression>
#include <QtTest>
#include <climits>

#include "ExtCtrlRig.h"
#include "support/DeathTest.h"
#include "support/MessageCapture.h"

using namespace exttest;

namespace
{
// Counts the times a box is set checked: the spring clears it again at once, so every slot
// call that checks it is seen, also a second call of a connection made twice.
class Spring
{
public:
    explicit Spring(QCheckBox* box)
    {
        QObject::connect(box, &QCheckBox::toggled, box, [this, box](bool on) {
            if (on) {
                ++count;
                box->setChecked(false);
            }
        });
    }
    int count = 0;
};

// Device control's side of the state, as it declares it.
class StateSink : public QObject
{
    Q_OBJECT
public slots:
    void setExtCtrl(QVector<quint8> state) { got << state; }

public:
    QVector<QVector<quint8>> got;
};

QStringList ownMethods(QMetaMethod::MethodType type)
{
    const QMetaObject& mo = ExtControl::staticMetaObject;
    QStringList out;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        if (mo.method(i).methodType() == type)
            out << QString::fromLatin1(mo.method(i).methodSignature());
    return out;
}
} // namespace

class TestExtCtrlInterface : public QObject
{
    Q_OBJECT

private slots:
    void metaObjectInOrder()
    {
        QCOMPARE(ExtControl::staticMetaObject.superClass(), &QObject::staticMetaObject);
        // moc writes quint32 as uint.
        QCOMPARE(ownMethods(QMetaMethod::Signal),
            (QStringList { "extCtrlRx(uint)", "extCtrlTx(uint)", "extCtrl(QVector<quint8>)" }));
        QCOMPARE(ownMethods(QMetaMethod::Slot),
            (QStringList { "rxChanged(bool)", "setExtCtrlEnabled(bool)", "setExtCtrlEnabledFromManager(bool)",
                "setExtCtrlStateChangedRXFromManager(uint,uint,bool)",
                "setExtCtrlStateChangedTXFromManager(uint,uint,bool)" }));
        QCOMPARE(ownMethods(QMetaMethod::Method), QStringList());
        const QMetaObject& mo = ExtControl::staticMetaObject;
        for (const char* s : { "extCtrlRx(quint32)", "extCtrlTx(quint32)", "extCtrl(QVector<quint8>)" })
            QVERIFY2(mo.indexOfSignal(QMetaObject::normalizedSignature(s)) >= 0, s);
        for (const char* s : { "setExtCtrlStateChangedRXFromManager(quint32,quint32,bool)",
                 "setExtCtrlStateChangedTXFromManager(quint32,quint32,bool)" })
            QVERIFY2(mo.indexOfSlot(QMetaObject::normalizedSignature(s)) >= 0, s);
        QVERIFY2(QMetaObject::checkConnectArgs("extCtrl(QVector<quint8>)", "setExtCtrl(QVector<quint8>)"),
            "device control's slot takes the state as emitted");
    }

    // The connection device control makes: by signature text, to a slot of that signature.
    void stateReachesAStringConnectedSlot()
    {
        Rig rig;
        StateSink sink;
        QVERIFY(QObject::connect(
            rig.ext.get(), SIGNAL(extCtrl(QVector<quint8>)), &sink, SLOT(setExtCtrl(QVector<quint8>))));
        rig.enable()->setChecked(true);
        rig.box(Rx, 0, 1)->setChecked(true);
        QCOMPARE(sink.got.size(), 2);
        QCOMPARE(bytes(sink.got.first()), QByteArray(26, '\0'));
        QCOMPARE(bytes(sink.got.last()), stateWith({ { 0, 0x01 } }));
    }

    void transmitGeneralRowIsHidden()
    {
        Rig rig;
        rig.ui.tabWidget->setCurrentWidget(rig.ui.tabExtCtrl_3);
        rig.options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.options));
        for (int output = 1; output <= kOutputs; ++output) {
            QVERIFY2(rig.box(Tx, 12, output)->isHidden(), qPrintable(boxName(Tx, 12, output)));
            QVERIFY(!rig.box(Tx, 12, output)->isVisible());
            QVERIFY2(!rig.box(Rx, 12, output)->isHidden(), qPrintable(boxName(Rx, 12, output)));
            QVERIFY(rig.box(Rx, 12, output)->isVisible());
            QVERIFY(!rig.box(Tx, 11, output)->isHidden());
        }
        // Hidden, they still carry their outputs.
        rig.enable()->setChecked(true);
        rig.box(Tx, 12, 3)->setChecked(true);
        QCOMPARE(rig.state(), stateWith({ { 25, 0x04 } }));
    }

    void failedConnectionIsFatal_data()
    {
        QTest::addColumn<QString>("member");
        QTest::newRow("Enable") << "chbExtCtrlEnable";
        QTest::newRow("rx 160M output 1") << "chbExtCtrlRx160_1";
        QTest::newRow("tx general output 7") << "chbExtCtrlTxGen_7";
    }

    // A form with one box missing cannot be wired: the process stops naming the function as
    // the compiler writes it, the check and the file.
    void failedConnectionIsFatal()
    {
        QFETCH(QString, member);
        const auto result = zvtest::runInChild([member] {
            Options options(nullptr);
            Ui_Options& ui = options.ui;
            if (member == "chbExtCtrlEnable")
                ui.chbExtCtrlEnable = nullptr;
            else if (member == "chbExtCtrlRx160_1")
                ui.chbExtCtrlRx160_1 = nullptr;
            else
                ui.chbExtCtrlTxGen_7 = nullptr;
            ExtControl ext(&options, nullptr);
        });
        QVERIFY(result.died);
        const QString text = zvtest::withoutBlanks(result.stderrText);
        QVERIFY2(text.contains("voidExtControl::initOpt(Options*)"), qPrintable(result.stderrText));
        QVERIFY2(result.stderrText.contains("CHECKED_CONNECT failed"), qPrintable(result.stderrText));
        QVERIFY2(result.stderrText.contains(
                     QRegularExpression("[/\\\\]source/Control/ExtControl/ExtControl\\.cpp\\b")),
            qPrintable(result.stderrText));
    }

    void setManagerConnects_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<int>("slotCalls");
        QTest::newRow("once") << "A" << 1;
        QTest::newRow("the same twice") << "AA" << 1;
        QTest::newRow("never") << "" << 0;
        QTest::newRow("null only") << "0" << 0;
        // Connections to a manager held before are not undone; given again, it is connected again.
        QTest::newRow("away and back") << "A0A" << 2;
        QTest::newRow("another, then back") << "ABA" << 2;
    }

    // Each of the manager's three signals reaches its slot once per connection made.
    void setManagerConnects()
    {
        QFETCH(QString, sequence);
        QFETCH(int, slotCalls);
        Rig rig;
        fakehost::FakeDeviceManager other;
        for (QChar c : sequence)
            rig.ext->setManager(c == 'A' ? &rig.manager : c == 'B' ? &other : nullptr);
        Spring enable(rig.enable());
        Spring rx(rig.box(Rx, 2, 4));
        Spring tx(rig.box(Tx, 12, 7));
        emit rig.manager.extCtrlEnableChanged(true);
        emit rig.manager.extCtrlStateChangedRX(2, 3, true);
        emit rig.manager.extCtrlStateChangedTX(12, 6, true);
        QCOMPARE(enable.count, slotCalls);
        QCOMPARE(rx.count, slotCalls);
        QCOMPARE(tx.count, slotCalls);
    }

    // Only the manager held now hears the toggles; a manager given up still sets boxes.
    void toggleReportsToTheHeldManagerOnly()
    {
        Rig rig;
        fakehost::FakeDeviceManager first;
        rig.ext->setManager(&first);
        rig.ext->setManager(&rig.manager);
        rig.box(Tx, 4, 5)->setChecked(true);
        QCOMPARE(rig.manager.calls().count("setExtCtrlTX"), 1);
        QCOMPARE(first.calls().count("setExtCtrlTX"), 0);

        rig.ext->setManager(nullptr);
        rig.clear();
        rig.box(Tx, 4, 5)->setChecked(false);
        QCOMPARE(rig.log(), QStringList { emittedEntry(QByteArray(26, '\0')) });
        emit first.extCtrlStateChangedRX(1, 0, true);
        QVERIFY(rig.box(Rx, 1, 1)->isChecked());
        QCOMPARE(first.calls().count("setExtCtrlRX"), 0);
    }

    // A manager destroyed while held is let go, not called.
    void managerThatGoesAwayIsNotCalled()
    {
        Rig rig;
        rig.enable()->setChecked(true);
        auto* gone = new fakehost::FakeDeviceManager;
        rig.ext->setManager(gone);
        delete gone;
        rig.clear();
        rig.box(Rx, 0, 2)->setChecked(true);
        rig.enable()->setChecked(false);
        QCOMPARE(rig.log(),
            (QStringList { emittedEntry(stateWith({ { 0, 0x02 } })), emittedEntry(QByteArray(26, '\0')) }));
        rig.ext->setManager(&rig.manager);
        rig.box(Rx, 0, 2)->setChecked(false);
        QCOMPARE(rig.manager.calls().count("setExtCtrlRX"), 1);
    }

    void idleMembers()
    {
        Rig rig;
        rig.ext->setManager(&rig.manager);
        QSignalSpy rxSpy(rig.ext.get(), &ExtControl::extCtrlRx);
        QSignalSpy txSpy(rig.ext.get(), &ExtControl::extCtrlTx);
        rig.enable()->setChecked(true);
        for (QCheckBox* b : rig.allBoxes())
            b->setChecked(true);
        emit rig.manager.extCtrlStateChangedRX(0, 0, false);
        emit rig.manager.extCtrlStateChangedTX(12, 6, false);
        emit rig.manager.extCtrlEnableChanged(false);
        emit rig.manager.extCtrlEnableChanged(true);
        QCOMPARE(rxSpy.count(), 0);
        QCOMPARE(txSpy.count(), 0);

        // The row lookups stay off, whatever the boxes and "Enable" hold.
        for (int band : { INT_MIN, -1, 0, 1, 5, 11, 12, 13, INT_MAX }) {
            QCOMPARE(rig.ext->getRxCtrl(band), 0);
            QCOMPARE(rig.ext->getTxCtrl(band), 0);
        }

        const QByteArray before = rig.state();
        rig.clear();
        rig.ext->setActiveTransceiver(1);
        rig.ext->setRxFreq(0, 1, 7.1e6);
        rig.ext->setDownConverter(1, 0, 116e6);
        QCOMPARE(rig.log(), QStringList());
        QCOMPARE(rig.state(), before);
    }

    // The boxes belong to the form: destroying external control leaves them, unconnected.
    void destroyingLeavesTheForm()
    {
        Rig rig;
        auto* owner = new QObject;
        QPointer<ExtControl> owned = new ExtControl(&rig.options, owner);
        recordEmissions(*owned, rig.manager.calls());
        rig.ext.reset();
        rig.box(Rx, 5, 5)->setChecked(true);
        QCOMPARE(rig.log().size(), 1);
        delete owner;
        QVERIFY(owned.isNull());
        rig.clear();
        QCOMPARE(rig.allBoxes().size(), 182);
        for (QCheckBox* b : rig.allBoxes())
            QVERIFY(b);
        QVERIFY(rig.enable());
        rig.box(Rx, 5, 5)->setChecked(false);
        rig.enable()->setChecked(true);
        QCOMPARE(rig.log(), QStringList());
    }
};

QTEST_MAIN(TestExtCtrlInterface)
#include "test_extctrl_interface.moc"
