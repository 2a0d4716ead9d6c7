/*
 * Pins down the device interface as Qt's meta-object system and a minimal implementation see it.
 * The first tests compare method order, signatures and return types with fixed indexes and with
 * the table that readHostTable loads. The later ones use PureOnlyDevice, which overrides the pure
 * operations and leaves the rest to the base class, so calls to other operations show the base's
 * own answers. Its result flags and call counters let a test see whether a call made by slot name
 * arrived at the override.
 */
#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>
#include <functional>

#include "HostTable.h"
#include "host/fake/FakeBridge.h"
#include "interfaces/DeviceAbstract.h"
#include "support/MessageCapture.h"

namespace {
// A device that provides the pure operations only, as the weakest possible plug-in would.
class PureOnlyDevice : public DeviceAbstract
{
public:
    // What open() returns; a test sets it before invoking the slot.
    bool openResult = false;
    bool startResult = false;
    // Counts close() calls, so that a test can tell one call from none or two.
    int closes = 0;
    int stops = 0;

    void setCwParam(const SDR::CwParam&) override {}
    SDR::CwParam cwParam() const override { return {}; }
    bool open() override { return openResult; }
    void close() override { ++closes; }
    bool start() override { return startResult; }
    void stop() override { ++stops; }
    DeviceFunctionsAbstract* getAvalibleFunctions() override { return nullptr; }
    bool isOpen() override { return false; }
    bool isStart() override { return false; }
    SpectrumView receiverSpectrum(unsigned long) override { return {}; }
    SpectrumView transmitterSpectrum(unsigned long) override { return {}; }
    SpectrumView bandscopeSpectrum() override { return {}; }
    void emitAllSignals() override {}
};
} // namespace

class TestHostDeviceInterface : public QObject
{
    Q_OBJECT

private slots:
    void metaObjectShape()
    {
        const QMetaObject& mo = DeviceAbstract::staticMetaObject;
        QCOMPARE(mo.className(), "DeviceAbstract");
        QCOMPARE(mo.superClass(), &QObject::staticMetaObject);
        // methodCount() includes what QObject contributes, so the offset is subtracted; the 46
        // left are 41 signals and 5 slots.
        QCOMPARE(mo.methodCount() - mo.methodOffset(), 46);
        QCOMPARE(mo.propertyCount() - mo.propertyOffset(), 0);
        QCOMPARE(mo.enumeratorCount() - mo.enumeratorOffset(), 0);
        QCOMPARE(mo.classInfoCount() - mo.classInfoOffset(), 0);
        for (int i = 0; i < 46; ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            // Signals take indexes 0 to 40 and slots 41 to 45, because moc lists signals first.
            QCOMPARE(m.methodType(), i < 41 ? QMetaMethod::Signal : QMetaMethod::Slot);
            QCOMPARE(m.access(), QMetaMethod::Public);
        }
        // Qt compares interface ids as text, so a change of one character makes this a different
        // interface.
        QCOMPARE(QByteArray(qobject_interface_iid<DeviceAbstract*>()), QByteArray("Tamrel.Orvex2.plugin"));
    }

    void spotIndexes_data()
    {
        // Indexes count from methodOffset(), so they do not depend on how many methods QObject
        // has.
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("first signal") << 0 << QByteArray("changedSampleRate(double)");
        QTest::newRow("tx equaliser switch") << 6 << QByteArray("txEqualizer(uint,bool)");
        QTest::newRow("tx equaliser gains") << 7 << QByteArray("txEqualizer(uint,QList<int>)");
        QTest::newRow("mox") << 23 << QByteArray("moxChacked(uint,bool)");
        QTest::newRow("last signal") << 40 << QByteArray("updatePreamp()");
        QTest::newRow("open") << 41 << QByteArray("open()");
        QTest::newRow("close") << 42 << QByteArray("close()");
        QTest::newRow("start") << 43 << QByteArray("start()");
        QTest::newRow("stop") << 44 << QByteArray("stop()");
        QTest::newRow("retranslate") << 45 << QByteArray("retranslate()");
    }
    void spotIndexes()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, signature);
        const QMetaObject& mo = DeviceAbstract::staticMetaObject;
        QCOMPARE(mo.method(mo.methodOffset() + index).methodSignature(), signature);
    }

    // The whole meta-object against the table the header was generated from.
    void everyMethodMatchesTheTable()
    {
        const auto rows = metaMethodRows(readHostTable(QStringLiteral("DeviceAbstract.tbl")));
        // A missing table file yields no rows and fails here instead of letting the loop pass
        // unrun; it also keeps the indexes below in range.
        QCOMPARE(rows.size(), 46);
        const QMetaObject& mo = DeviceAbstract::staticMetaObject;
        for (int i = 0; i < rows.size(); ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            QVERIFY2(m.methodSignature() == rows[i].signature,
                     qPrintable(QStringLiteral("index %1: %2 vs %3").arg(i).arg(QString(m.methodSignature()), QString(rows[i].signature))));
            // The table leaves the result column empty for void, whereas typeName() spells it out.
            QCOMPARE(QByteArray(m.typeName()), rows[i].result.isEmpty() ? QByteArray("void") : rows[i].result.toLatin1());
        }
    }

    void signalsKeepTheirSpelling_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("moxChacked") << QByteArray("moxChacked(uint,bool)");
        QTest::newRow("toneChacked") << QByteArray("toneChacked(uint,bool)");
        QTest::newRow("sCwKeyProgDashDot") << QByteArray("sCwKeyProgDashDot(uint,bool,bool)");
        QTest::newRow("UpitMeter") << QByteArray("UpitMeter(double)");
        // Normalising removes the space but keeps quint32 as written; Qt looks signatures up as
        // text, so a signal declared with uint would not be found.
        QTest::newRow("quint32 spelling") << QMetaObject::normalizedSignature("moxEnable(quint32, bool)");
    }
    void signalsKeepTheirSpelling()
    {
        QFETCH(QByteArray, signature);
        QVERIFY2(DeviceAbstract::staticMetaObject.indexOfSignal(signature) >= 0, signature.constData());
    }

    void baseVersionsAnswerTheirDefaults()
    {
        // PureOnlyDevice overrides none of the operations called below, so the answers come from
        // the base class.
        PureOnlyDevice d;
        fakehost::FakeBridge bridge;
        QCOMPARE(d.name(), QStringLiteral("No name"));
        QVERIFY(d.getScRingBuffer() == nullptr);
        QVERIFY(d.getIqRingBuffer(0) == nullptr);
        QVERIFY(d.getIqRingBuffer(1) == nullptr);
        QVERIFY(d.getLineOutBuffers().isEmpty());

        // Each name becomes the failure message of its call. The lambdas hold d and bridge by
        // reference and therefore have to run within this function.
        const std::vector<std::pair<const char*, std::function<bool()>>> boolOps = {
            {"init", [&] { return d.init(bridge, nullptr, true, true); }},
            {"setRxToneMode", [&] { return d.setRxToneMode(0, true); }},
            {"setRxTxMode", [&] { return d.setRxTxMode(0, true); }},
            {"setRxFreq", [&] { return d.setRxFreq(0, 7.1e6); }},
            {"setPreamp", [&] { return d.setPreamp(2); }},
            {"setMute", [&] { return d.setMute(true); }},
            {"setExtCtrl", [&] { return d.setExtCtrl(1); }},
            {"setDrive", [&] { return d.setDrive(0, 50); }},
            {"setToneDrive", [&] { return d.setToneDrive(0, 50); }},
            {"setMonEnable", [&] { return d.setMonEnable(true); }},
            {"setMonValue", [&] { return d.setMonValue(10); }},
            {"setMicId", [&] { return d.setMicId(0, 1); }},
            {"setMicGain", [&] { return d.setMicGain(0, 3); }},
            {"setMicAgcEnable", [&] { return d.setMicAgcEnable(0, true); }},
            {"setTxFreq", [&] { return d.setTxFreq(0, 14074000ull); }},
        };
        for (const auto& op : boolOps)
            QVERIFY2(op.second() == false, op.first);
    }

    void slotsReachTheImplementation_data()
    {
        QTest::addColumn<bool>("openResult");
        QTest::addColumn<bool>("startResult");
        QTest::newRow("both succeed") << true << true;
        QTest::newRow("open fails") << false << true;
        QTest::newRow("start fails") << true << false;
    }
    void slotsReachTheImplementation()
    {
        QFETCH(bool, openResult);
        QFETCH(bool, startResult);
        PureOnlyDevice d;
        d.openResult = openResult;
        d.startResult = startResult;
        // Calling through the base pointer shows that the slot found in the interface's
        // meta-object dispatches virtually to the override.
        DeviceAbstract* device = &d;
        // Starts as the opposite of the expected value, so a return value that is never written
        // back fails the comparison. In the row "open fails", opened begins as true and must
        // become false.
        bool opened = !openResult;
        bool started = !startResult;
        QVERIFY(QMetaObject::invokeMethod(device, "open", Qt::DirectConnection, Q_RETURN_ARG(bool, opened)));
        // Runs even when open() reported failure, since the slots are tested independently of each
        // other.
        QVERIFY(QMetaObject::invokeMethod(device, "start", Qt::DirectConnection, Q_RETURN_ARG(bool, started)));
        QCOMPARE(opened, openResult);
        QCOMPARE(started, startResult);
        QVERIFY(QMetaObject::invokeMethod(device, "stop", Qt::DirectConnection));
        QVERIFY(QMetaObject::invokeMethod(device, "close", Qt::DirectConnection));
        // Not overridden in PureOnlyDevice, so this checks just that the slot can be found and
        // invoked.
        QVERIFY(QMetaObject::invokeMethod(device, "retranslate", Qt::DirectConnection));
        QCOMPARE(d.stops, 1);
        QCOMPARE(d.closes, 1);
    }

    // Two signals share the name txEqualizer: only a connection with argument types works.
    void txEqualizerNeedsArgumentTypes()
    {
        PureOnlyDevice d;
        {
            // Lives for this block only, around the one connect that has to fail and for which Qt
            // prints a warning.
            zvtest::MessageCapture capture;
            // The leading 2 is the code that SIGNAL() puts before a signature. No overload takes
            // zero arguments, so the lookup by text fails.
            QVERIFY(!QObject::connect(&d, "2txEqualizer()", &d, SLOT(deleteLater())));
        }
        QSignalSpy onOff(&d, SIGNAL(txEqualizer(uint, bool)));
        QSignalSpy gains(&d, SIGNAL(txEqualizer(uint, QList<int>)));
        QVERIFY(onOff.isValid() && gains.isValid());
        // The argument types pick the overload, and each spy must then count its own signal and
        // not the other's.
        emit d.txEqualizer(1u, true);
        emit d.txEqualizer(0u, QList<int>{1, 2, 3});
        QCOMPARE(onOff.count(), 1);
        QCOMPARE(gains.count(), 1);
        QCOMPARE(onOff.at(0).at(1).toBool(), true);
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        QCOMPARE(gains.at(0).at(1).value<QList<int>>(), (QList<int>{1, 2, 3}));
        QVERIFY(QObject::connect(&d, QOverload<uint, bool>::of(&DeviceAbstract::txEqualizer), &d, [] {}));
    }
};

QTEST_MAIN(TestHostDeviceInterface)
#include "test_host_device_interface.moc"
