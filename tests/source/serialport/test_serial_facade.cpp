// The facade users hold: every operation reaches the backend with its arguments and returns
// the backend's result; the line signals are relayed; the backend goes by deferred deletion.
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>

#include "serialport/QtSerialPortControl.h"
#include "serialport/SerialPortControl.h"
#include "support/serialport/Pty.h"
#include "support/serialport/ScriptedSerialPort.h"

using FacadeCall = std::function<QVariant(SerialPortControl&)>;
// QTest keeps each table cell in a QVariant, so addColumn() and QFETCH need the callable type
// known to Qt's meta-type system. The macro has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(FacadeCall)

namespace
{

using A = SerialPortAbstract;

// The vtable slot of a virtual member function under the Itanium C++ ABI, which stores
// 1 + the slot's byte offset in a pointer to a virtual member.
template <class M> long vtableSlot(M member)
{
    // For a virtual member, ptr holds the encoded slot and adj the correction to the this pointer,
    // which the slot number does not need.
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw;
    // On an ABI whose member pointers have another size the build stops here, before the copy
    // below could misread one.
    static_assert(sizeof(member) == sizeof(raw), "Itanium pointer to member");
    std::memcpy(&raw, &member, sizeof raw);
    // With 8-byte pointers the third slot lies at byte 16 and is stored as 17: (17 - 1) / 8 gives
    // 2. The formula has a meaning for virtual members alone, since a non-virtual one stores a
    // code address.
    return long((raw.ptr - 1) / sizeof(void*));
}

// QObject's last virtual operation, reached through a class of ours since it is protected.
struct LastOfQObject : QObject {
    // The struct overrides nothing, so the number is that of QObject's own slot;
    // interfaceSlotOrder() expects the interface to begin one after it.
    static long slot() { return vtableSlot(&LastOfQObject::disconnectNotify); }
};

// Starting at methodOffset() leaves out what the base classes declare, so the list shows what a
// class adds itself. An entry reads like "signal void ctsChanged(bool)".
QStringList ownMethods(const QMetaObject& mo)
{
    QStringList out;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        // Whatever is not a signal is labelled a slot, so an invokable method added to one of
        // these classes would also turn up in the lists that metaObjects() compares.
        const char* kind = m.methodType() == QMetaMethod::Signal ? "signal" : "slot";
        out << QStringLiteral("%1 %2 %3").arg(kind, m.typeName(), QString::fromLatin1(m.methodSignature()));
    }
    return out;
}

} // namespace

// Where a test uses a ScriptedSerialFactory, the factory must exist before the facade is built,
// because the facade has its backend by the end of its constructor. port(0) is then the backend
// behind that facade.
class TestSerialFacade : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row. The facades on the stack are gone by then,
    // but their backends still wait for a posted deletion; delivering it here keeps them from
    // living on into the next test.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A row gives the operation as a call on the facade, and beside it the name and arguments the
    // scripted backend must have recorded. Calls without a result return an invalid QVariant,
    // which matches the row's invalid answer.
    void forwarding_data()
    {
        QTest::addColumn<FacadeCall>("call");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QVariant>("answer"); // scripted result; invalid for operations without one

        // The operation's name doubles as the row's name, so a failure report says which operation
        // broke.
        auto row = [](const char* op, FacadeCall call, QVariantList args, QVariant answer) {
            QTest::newRow(op) << call << QString::fromLatin1(op) << args << answer;
        };
        using C = SerialPortControl;
        row(
            "errorText", [](C& c) { return QVariant(c.errorText()); }, {}, QString("scripted error"));
        // The doubled zvA has to survive: a facade that sorted, merged or filtered the names would
        // fail here.
        row(
            "devices", [](C& c) { return QVariant(c.devices()); }, {}, QStringList { "zvA", "zvA", "zvB" });
        row(
            "setPort",
            [](C& c) {
                c.setPort("zvB");
                return QVariant();
            },
            { QString("zvB") }, QVariant());
        // forwarding() sets the port name to zvA beforehand, so zvC can come from the scripted
        // answer alone.
        row(
            "portName", [](C& c) { return QVariant(c.portName()); }, {}, QString("zvC"));
        row(
            "open", [](C& c) { return QVariant(c.open(QIODevice::ReadWrite)); },
            { int(QIODevice::ReadWrite) }, false);
        row(
            "close",
            [](C& c) {
                c.close();
                return QVariant();
            },
            {}, QVariant());
        // The call gives just the rate index 6; the 3 recorded beside it is the direction filled
        // in when the caller names none. The rate row expects the same 3.
        row(
            "setRate", [](C& c) { return QVariant(c.setRate(6)); }, { 6, 3 }, false);
        row(
            "rate", [](C& c) { return QVariant(c.rate()); }, { 3 }, 57600);
        // Enumerated arguments are recorded as plain integers: Data6 arrives as 1.
        row(
            "setDataBits", [](C& c) { return QVariant(c.setDataBits(A::Data6)); }, { 1 }, false);
        // The scripted integer becomes an enumerator on its way out; int() turns it back so that
        // both sides of the comparison hold an integer.
        row(
            "dataBits", [](C& c) { return QVariant(int(c.dataBits())); }, {}, 1);
        row(
            "setParity", [](C& c) { return QVariant(c.setParity(A::MarkParity)); }, { 4 }, false);
        row(
            "parity", [](C& c) { return QVariant(int(c.parity())); }, {}, 2);
        row(
            "setStopBits", [](C& c) { return QVariant(c.setStopBits(A::TwoStop)); }, { 2 }, false);
        row(
            "stopBits", [](C& c) { return QVariant(int(c.stopBits())); }, {}, 1);
        row(
            "setFlowControl", [](C& c) { return QVariant(c.setFlowControl(A::SoftwareControl)); }, { 2 },
            false);
        row(
            "flowControl", [](C& c) { return QVariant(int(c.flowControl())); }, {}, 1);
        row(
            "setDtr", [](C& c) { return QVariant(c.setDtr(true)); }, { true }, false);
        row(
            "setRts", [](C& c) { return QVariant(c.setRts(false)); }, { false }, false);
        // A negative count must come back as it is: -7 may not be flattened to -1 or 0.
        row(
            "write", [](C& c) { return QVariant(c.write("abc")); }, { QByteArray("abc") }, qint64(-7));
        row(
            "readAll", [](C& c) { return QVariant(c.readAll()); }, {}, QByteArray("xyz"));
        row(
            "flush",
            [](C& c) {
                c.flush();
                return QVariant();
            },
            {}, QVariant());
        row(
            "reset",
            [](C& c) {
                c.reset();
                return QVariant();
            },
            {}, QVariant());
        row(
            "waitForReadyRead", [](C& c) { return QVariant(c.waitForReadyRead(250)); }, { 250 }, false);
        row(
            "isCtsChanged", [](C& c) { return QVariant(c.isCtsChanged()); }, {}, true);
        row(
            "isDsrChanged", [](C& c) { return QVariant(c.isDsrChanged()); }, {}, true);
        // The scripted lines answer the levels the test set (both high here).
        row(
            "getLineCts", [](C& c) { return QVariant(c.getLineCts()); }, {}, true);
        row(
            "getLineDsr", [](C& c) { return QVariant(c.getLineDsr()); }, {}, true);
    }

    // All 27 operations, one call each, through to the backend and back.
    void forwarding()
    {
        QFETCH(FacadeCall, call);
        QFETCH(QString, op);
        QFETCH(QVariantList, args);
        QFETCH(QVariant, answer);
        zvtest::ScriptedSerialFactory factory;
        SerialPortControl facade(SerialPortControl::QtSerialPort);
        // One facade makes one backend, in its constructor and not at the first operation.
        QCOMPARE(factory.count(), 1);
        zvtest::ScriptedSerialPort* backend = factory.port(0);
        backend->setPort("zvA");
        backend->setCts(true);
        backend->setDsr(true);
        if (answer.isValid())
            backend->setAnswer(op, answer);
        // The setPort() above is itself a recorded operation. Without emptying the log the count
        // below would be above one.
        backend->clearCalls();

        const QVariant result = call(facade);

        const auto calls = backend->calls();
        // Exactly one call: a facade that answered from a copy of its own would leave none, and
        // one that asked twice or called a second operation on the side would leave more.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].op, op);
        QCOMPARE(calls[0].args, args);
        QCOMPARE(result, answer);
    }

    // The backend's change signals come out of the facade.
    void relays()
    {
        zvtest::ScriptedSerialFactory factory;
        SerialPortControl facade(SerialPortControl::QtSerialPort);
        QSignalSpy cts(&facade, &SerialPortControl::ctsChanged);
        QSignalSpy dsr(&facade, &SerialPortControl::dsrChanged);
        factory.port(0)->emitCts(true);
        factory.port(0)->emitDsr(false);
        factory.port(0)->emitCts(false);
        // Two CTS changes against one DSR change: a relay with the lines crossed would show in the
        // counts as well as in the levels.
        QCOMPARE(cts.count(), 2);
        QCOMPARE(cts[0][0].toBool(), true);
        QCOMPARE(cts[1][0].toBool(), false);
        QCOMPARE(dsr.count(), 1);
        QCOMPARE(dsr[0][0].toBool(), false);
    }

    // Whatever the port type, the default factory gives a working Qt backend; an open port
    // stays open until the deferred deletion of its backend runs.
    void anyPortTypeGetsTheQtBackend_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("0") << 0;
        QTest::newRow("7") << 7;
        QTest::newRow("-1") << -1;
    }

    void anyPortTypeGetsTheQtBackend()
    {
        QFETCH(int, type);
        zvtest::Pty pty;
        QVERIFY2(pty.isValid(), qPrintable(pty.error()));
        // Made on the heap so that the test picks the moment of deletion. No scripted factory is
        // installed here, so the backend is the default one, opening a real pty.
        auto* facade = new SerialPortControl(SerialPortControl::PortType(type));
        facade->setPort(pty.slaveName());
        QVERIFY2(facade->open(QIODevice::ReadWrite), qPrintable(facade->errorText()));
        QCOMPARE(facade->write("key"), qint64(3));
        QCOMPARE(pty.readMaster(3, 2000), QByteArray("key"));
        // rate() answers bits per second while setRate() takes an index: 9600 holds before
        // anything is set, and index 7 gives 115200.
        QCOMPARE(facade->rate(), 9600);
        QVERIFY(facade->setRate(7));
        QCOMPARE(facade->rate(), 115200);
        QVERIFY(pty.isHeld());

        // This just posts the backend's deletion. The port closes in the backend's destruction,
        // once the event is delivered two lines below, so code that reopens the same device at
        // once may still find it held.
        delete facade;
        QVERIFY2(pty.isHeld(), "closed before the event loop ran the deferred deletion");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!pty.isHeld());
    }

    void backendGoesByDeferredDeletion()
    {
        zvtest::ScriptedSerialFactory factory;
        auto* facade = new SerialPortControl(SerialPortControl::QtSerialPort);
        // QPointer turns null when the object is destroyed, which makes the backend's end visible
        // without touching freed memory.
        QPointer<zvtest::ScriptedSerialPort> backend = factory.port(0);
        delete facade;
        QVERIFY(!backend.isNull());
        // A null receiver stands for all objects; the event type limits the delivery to pending
        // deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(backend.isNull());
    }

    // A replaced factory is handed back; an empty one restores the Qt backend.
    void factoryIsRestored()
    {
        {
            zvtest::ScriptedSerialFactory factory;
            SerialPortControl facade(SerialPortControl::QtSerialPort);
            QCOMPARE(factory.count(), 1);
        }
        // The facade in the block above left its backend waiting for deletion; it goes now, before
        // the factories are changed by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int made = 0;
        // The lambda refers to a local variable, so it has to be uninstalled before this function
        // returns; the call with an empty factory further down does that.
        auto previous = SerialPortControl::setBackendFactory([&made]() -> SerialPortAbstract* {
            ++made;
            return new QtSerialPortControl;
        });
        // An empty previous factory shows that the scripted one withdrew when its block ended.
        QVERIFY(!previous);
        {
            SerialPortControl facade(SerialPortControl::QtSerialPort);
        }
        QCOMPARE(made, 1);
        QVERIFY(SerialPortControl::setBackendFactory({}));
        {
            SerialPortControl facade(SerialPortControl::QtSerialPort);
        }
        // The count stays at 1 although another facade was built, so that one got its backend from
        // elsewhere.
        QCOMPARE(made, 1);
    }

    // The interface's operations keep their order after QObject's own.
    void interfaceSlotOrder()
    {
        // Listed in the order the slots must have. Compiled callers reach a virtual function by
        // its slot number, so an operation inserted or moved in the interface shifts those after
        // it and fails here.
        const long order[] = {
            vtableSlot(&A::errorText),
            vtableSlot(&A::devices),
            vtableSlot(&A::setPort),
            vtableSlot(&A::portName),
            vtableSlot(&A::open),
            vtableSlot(&A::close),
            vtableSlot(&A::setRate),
            vtableSlot(&A::rate),
            vtableSlot(&A::setDataBits),
            vtableSlot(&A::dataBits),
            vtableSlot(&A::setParity),
            vtableSlot(&A::parity),
            vtableSlot(&A::setStopBits),
            vtableSlot(&A::stopBits),
            vtableSlot(&A::setFlowControl),
            vtableSlot(&A::flowControl),
            vtableSlot(&A::setDtr),
            vtableSlot(&A::setRts),
            vtableSlot(&A::write),
            vtableSlot(&A::readAll),
            vtableSlot(&A::flush),
            vtableSlot(&A::reset),
            vtableSlot(&A::waitForReadyRead),
            vtableSlot(&A::isCtsChanged),
            vtableSlot(&A::isDsrChanged),
            vtableSlot(&A::getLineCts),
            vtableSlot(&A::getLineDsr),
        };
        QCOMPARE(int(std::size(order)), 27);
        // If disconnectNotify has slot n, errorText must have n + 1 and the last entry,
        // getLineDsr, n + 27. A virtual added ahead of errorText breaks this line even when the
        // rest keep their order.
        QCOMPARE(order[0], LastOfQObject::slot() + 1);
        for (int i = 1; i < 27; ++i)
            QVERIFY2(order[i] == order[0] + i, qPrintable(QString("operation %1").arg(i + 1)));
    }

    void metaObjects()
    {
        const QStringList lineSignals { "signal void ctsChanged(bool)", "signal void dsrChanged(bool)" };
        const QString writeSlot = "slot qlonglong write(QByteArray)"; // qint64, as moc normalises it
        // The Qt backend lists write alone, since it inherits the two signals; the facade declares
        // signals of its own.
        QCOMPARE(ownMethods(SerialPortAbstract::staticMetaObject), lineSignals + QStringList { writeSlot });
        QCOMPARE(ownMethods(QtSerialPortControl::staticMetaObject), QStringList { writeSlot });
        QCOMPARE(ownMethods(SerialPortControl::staticMetaObject), lineSignals + QStringList { writeSlot });
        for (const QMetaObject* mo : { &SerialPortAbstract::staticMetaObject,
                 &QtSerialPortControl::staticMetaObject, &SerialPortControl::staticMetaObject }) {
            // An unknown signature gives index -1 and with it an invalid method, which the next
            // line catches before the other checks.
            const QMetaMethod write = mo->method(mo->indexOfSlot("write(QByteArray)"));
            QVERIFY(write.isValid());
            QCOMPARE(write.access(), QMetaMethod::Public);
            QCOMPARE(write.parameterNames(), QList<QByteArray> { "array" });
        }
        // The count includes inherited enumerations and the offset is the number of those, so the
        // difference is what the interface registers itself: none.
        QCOMPARE(SerialPortAbstract::staticMetaObject.enumeratorCount()
                - SerialPortAbstract::staticMetaObject.enumeratorOffset(),
            0);
    }
};

// Deferred deletion needs an application object but no window system, so the test runs without a
// display.
QTEST_GUILESS_MAIN(TestSerialFacade)
#include "test_serial_facade.moc"
