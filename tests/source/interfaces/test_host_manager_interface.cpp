/*
 * Exercises the device manager interface through RecordingDeviceManager, whose public fields let a
 * test read what a slot stored. Meta-object tests fix the order and signatures of its methods; the
 * remaining tests call a setter and count the resulting signals with QSignalSpy. Setters differ in
 * when they announce: value relays do so on a change, pass-through relays on every call, and
 * indexed ones only for an index in range. Data-driven tests name slots as text and go through
 * invokeSlot, which finds the method, converts the arguments and returns its result.
 */
#include <QMenu>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>

#include "HostTable.h"
#include "host/fake/RecordingDeviceManager.h"
#include "support/MessageCapture.h"


namespace {
// Invokes a slot by signature with the given values converted to its parameter types; the
// returned variant holds the slot's result (invalid for void).
QVariant invokeSlot(QObject* target, const char* signature, QVariantList args, bool* ok = nullptr)
{
    const QMetaObject* mo = target->metaObject();
    const int index = mo->indexOfSlot(QMetaObject::normalizedSignature(signature));
    // Reports whether the slot exists; the outcome of the call overwrites it further down, so
    // false covers both an unknown slot and a failed call.
    if (ok)
        *ok = index >= 0;
    if (index < 0)
        return {};
    const QMetaMethod m = mo->method(index);
    // Ten is the most that QMetaMethod::invoke accepts; entries left unset have no type name,
    // which marks the end of the arguments.
    QGenericArgument a[10];
    // Keeps the type names alive until the call, because QGenericArgument stores just a pointer to
    // the text.
    QList<QByteArray> typeNames;
    for (int i = 0; i < m.parameterCount(); ++i) {
        // Missing arguments become default-constructed values of the parameter type, so a caller
        // may pass an empty list.
        if (i >= args.size())
            args << QVariant(m.parameterType(i), nullptr);
        // invoke() hands over raw memory, so the variant has to hold exactly the slot's type: an
        // int meant for a float parameter is converted first.
        if (args[i].userType() != m.parameterType(i))
            args[i].convert(m.parameterType(i));
        typeNames << m.parameterTypes().at(i);
    }
    // Pointers are taken in a second pass, once args has stopped growing, since an append may move
    // its storage.
    for (int i = 0; i < m.parameterCount(); ++i)
        a[i] = QGenericArgument(typeNames.at(i).constData(), args[i].constData());
    // A default value of the return type provides the memory that the slot's result is written
    // into.
    QVariant result = m.returnType() == QMetaType::Void ? QVariant() : QVariant(m.returnType(), nullptr);
    QGenericReturnArgument ret;
    if (result.isValid())
        ret = QGenericReturnArgument(m.typeName(), result.data());
    // A direct connection runs the slot before invoke() returns, which the return value and the
    // pointers to local arguments both require.
    const bool invoked = m.invoke(target, Qt::DirectConnection, ret, a[0], a[1], a[2], a[3], a[4], a[5],
                                  a[6], a[7], a[8], a[9]);
    if (ok)
        *ok = invoked;
    return result;
}

// Fields not named here keep their defaults. The default pitch is 700, so cwWith(700, ...) can
// differ from a fresh record in its two flags alone.
SDR::CwParam cwWith(int pitch, bool enable, bool breakIn)
{
    SDR::CwParam p;
    p.pitch = quint16(pitch);
    p.enable = enable;
    p.breakIn = breakIn;
    return p;
}
} // namespace

class TestHostManagerInterface : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests, because spies and variants can copy an SDR::CwParam only once
    // the type is registered.
    void initTestCase() { SDR::registerCwParamMetaType(); }

    void metaObjectShape()
    {
        const QMetaObject& mo = DeviceManagerAbstract::staticMetaObject;
        QCOMPARE(mo.className(), "DeviceManagerAbstract");
        QCOMPARE(mo.superClass(), &QObject::staticMetaObject);
        // 247 signals and 357 slots; the slots therefore take indexes 247 to 603.
        QCOMPARE(mo.methodCount() - mo.methodOffset(), 604);
        QCOMPARE(mo.propertyCount() - mo.propertyOffset(), 0);
        QCOMPARE(mo.enumeratorCount() - mo.enumeratorOffset(), 0);
        for (int i = 0; i < 604; ++i)
            QCOMPARE(mo.method(mo.methodOffset() + i).methodType(), i < 247 ? QMetaMethod::Signal : QMetaMethod::Slot);
        // A signal with a return value is unusual; deviceAvalible() depends on it to get its
        // answer from the connected slot.
        const QMetaMethod avail = mo.method(mo.indexOfSignal("sDeviceAvalible()"));
        QCOMPARE(avail.returnType(), int(QMetaType::Bool));
    }

    void spotIndexes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("first signal") << 0 << QByteArray("cwParamChanged(SDR::CwParam)");
        QTest::newRow("first transmit signal") << 16 << QByteArray("txDcBlockEnableChanged(bool)");
        QTest::newRow("last signal") << 246 << QByteArray("micIdChanged(uint,uint)");
        QTest::newRow("first slot") << 247 << QByteArray("setEcoderSwitchRx(uint,uint)");
        QTest::newRow("first transmit slot") << 250 << QByteArray("setTxDcBlockEnable(bool)");
        QTest::newRow("last slot") << 603 << QByteArray("setVfobDownx100(uint)");
    }
    void spotIndexes()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, signature);
        const QMetaObject& mo = DeviceManagerAbstract::staticMetaObject;
        QCOMPARE(mo.method(mo.methodOffset() + index).methodSignature(), signature);
    }

    void everyMethodMatchesTheTable()
    {
        const auto rows = metaMethodRows(readHostTable(QStringLiteral("DeviceManagerAbstract.tbl")));
        // Fails at once when the table could not be read, and keeps rows[i] and the method index
        // in step below.
        QCOMPARE(rows.size(), 604);
        const QMetaObject& mo = DeviceManagerAbstract::staticMetaObject;
        for (int i = 0; i < rows.size(); ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            QVERIFY2(m.methodSignature() == rows[i].signature,
                     qPrintable(QStringLiteral("index %1: %2 vs %3").arg(i).arg(QString(m.methodSignature()), QString(rows[i].signature))));
            QCOMPARE(QByteArray(m.typeName()), rows[i].result.isEmpty() ? QByteArray("void") : rows[i].result.toLatin1());
        }
    }

    void valueRelayAnnouncesOnlyChanges_data()
    {
        // Each row's value has to differ from the manager's initial state, or the first call would
        // raise nothing and the count of 1 would not be reached.
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("rx2") << QByteArray("setRx2Avalible(bool)") << QVariantList{true} << QByteArray("rx2AvalibleChanged(bool)");
        QTest::newRow("4k") << QByteArray("set4kMode(bool)") << QVariantList{true} << QByteArray("display4kModeChanged(bool)");
        QTest::newRow("band scope") << QByteArray("setBandScope(bool)") << QVariantList{true} << QByteArray("bandScopeChanged(bool)");
        QTest::newRow("band scope control") << QByteArray("setBandScopeControl(bool)") << QVariantList{true} << QByteArray("bandScopeControlChanged(bool)");
        QTest::newRow("ctcss level") << QByteArray("setCtcssLevel(int)") << QVariantList{-7} << QByteArray("ctcssLevelChanged(int)");
        QTest::newRow("user filter") << QByteArray("setUserFilter(int,bool)") << QVariantList{1, true} << QByteArray("userFilterChanged(int,bool)");
        QTest::newRow("encoder rx") << QByteArray("setEcoderSwitchRx(uint,uint)") << QVariantList{1u, 1u} << QByteArray("ecoderSwitchRxChanged(uint,uint)");
        QTest::newRow("encoder channel") << QByteArray("setEcoderSwitchChannel(uint,uint)") << QVariantList{0u, 1u} << QByteArray("ecoderSwitchChannelChanged(uint,uint)");
        // The pitch of 650 makes the change; the enable flag could not, since CwParam's equality
        // ignores it.
        QTest::newRow("cw") << QByteArray("setCwParam(SDR::CwParam)") << QVariantList{QVariant::fromValue(cwWith(650, false, false))} << QByteArray("cwParamChanged(SDR::CwParam)");
        QTest::newRow("dc block tau") << QByteArray("setTxDcBlockTau(uint)") << QVariantList{9u} << QByteArray("txDcBlockTauChanged(uint)");
        QTest::newRow("gate threshold") << QByteArray("setTxNoiseGateThreshold(int)") << QVariantList{-40} << QByteArray("txNoiseGateThresholdChanged(int)");
        QTest::newRow("agc attack") << QByteArray("setTxAgcAttack(double)") << QVariantList{2.5} << QByteArray("txAgcAttackChanged(double)");
        QTest::newRow("clipper out gain") << QByteArray("setTxClipperOutGain(double)") << QVariantList{1.5} << QByteArray("txClipperOutGainChanged(double)");
        QTest::newRow("filter type") << QByteArray("setTxFilterType(uint,uint)") << QVariantList{2u, 3u} << QByteArray("txFilterTypeChanged(uint,uint)");
        QTest::newRow("eq band freq") << QByteArray("setTxEqualizerBandFreq(uint,double)") << QVariantList{9u, 3000.0} << QByteArray("txEqualizerBandFreqChanged(uint,double)");
        QTest::newRow("eq profile") << QByteArray("setTxEqualizerProfile(int)") << QVariantList{3} << QByteArray("txEqualizerProfileChanged(int)");
        QTest::newRow("proc profile") << QByteArray("setTxProcProfile(int)") << QVariantList{2} << QByteArray("txProcProfileChanged(int)");
    }
    void valueRelayAnnouncesOnlyChanges()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QVariantList, args);
        QFETCH(QByteArray, signal);
        fakehost::RecordingDeviceManager m;
        // Provides entries 0 and 1 for the two encoder rows, because an index past the end of the
        // list is ignored.
        m.ecoderSwitch.resize(2);
        QSignalSpy spy(&m, QByteArray("2" + signal).constData());
        QVERIFY(spy.isValid());
        bool ok = false;
        // The first call must announce the value. Checking ok separates a misspelt slot from a
        // setter that stayed silent.
        invokeSlot(&m, slot, args, &ok);
        QVERIFY(ok);
        // The same value again must leave the count at 1.
        invokeSlot(&m, slot, args);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).size(), args.size());
        // Compared as text, because the type in the row may differ from the one the signal
        // carries.
        for (int i = 0; i < args.size(); ++i)
            QCOMPARE(spy.at(0).at(i).toString(), args.at(i).toString());
    }

    void micAgcAnnouncesEveryCall()
    {
        // Unlike the value relays, this setter does not compare with the stored value, so two
        // equal calls give two signals.
        fakehost::RecordingDeviceManager m;
        QSignalSpy spy(&m, &DeviceManagerAbstract::micAgcChanged);
        m.setMicAgc(true);
        m.setMicAgc(true);
        QCOMPARE(spy.count(), 2);
        QVERIFY(m.micAgc());
    }

    void encoderBeyondTheListIsIgnored()
    {
        fakehost::RecordingDeviceManager m;
        m.ecoderSwitch.resize(2);
        QSignalSpy rx(&m, &DeviceManagerAbstract::ecoderSwitchRxChanged);
        QSignalSpy channel(&m, &DeviceManagerAbstract::ecoderSwitchChannelChanged);
        // With two entries, index 2 is the first one past the end.
        m.setEcoderSwitchRx(2, 1);
        m.setEcoderSwitchChannel(2, 1);
        m.setEcoderSwitchRx(1000, 1);
        QCOMPARE(rx.count(), 0);
        QCOMPARE(channel.count(), 0);
        // An index out of range must not make the list grow to fit it.
        QCOMPARE(m.ecoderSwitch.size(), 2);
        // A valid index afterwards shows that the silence above came from the range check and not
        // from a setter that does nothing.
        m.setEcoderSwitchRx(1, 1);
        QCOMPARE(rx.count(), 1);
        QCOMPARE(m.ecoderSwitch.at(1).receiver, 1u);
    }

    void cwEnableFlagAloneIsNoChange()
    {
        fakehost::RecordingDeviceManager m;
        QSignalSpy spy(&m, &DeviceManagerAbstract::cwParamChanged);
        // Only enable differs from the default record, which CwParam treats as equal, so the
        // setter neither signals nor stores the new flag.
        m.setCwParam(cwWith(700, true, false));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(m.cwParameters.enable, false);
        // breakIn does count as a difference. The whole record is then stored, and the enable flag
        // that was ignored before goes in with it.
        m.setCwParam(cwWith(700, true, true));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m.cwParameters.breakIn, true);
        QCOMPARE(m.cwParameters.enable, true);
        QCOMPARE(spy.at(0).at(0).value<SDR::CwParam>().breakIn, true);
    }

    void deviceMenuRelay()
    {
        fakehost::RecordingDeviceManager m;
        QMenu a, b;
        QSignalSpy spy(&m, &DeviceManagerAbstract::deviceMenuChanged);
        // Menus are compared by address: a, a, b, null gives three changes in four calls.
        m.setDeviceMenu(&a);
        m.setDeviceMenu(&a);
        QCOMPARE(spy.count(), 1);
        m.setDeviceMenu(&b);
        QCOMPARE(spy.count(), 2);
        // Null is a value like any other here, so clearing the menu is announced too.
        m.setDeviceMenu(nullptr);
        QCOMPARE(spy.count(), 3);
        QVERIFY(m.deviceMenu == nullptr);
        QVERIFY(spy.at(2).at(0).value<QMenu*>() == nullptr);
    }

    void deviceAvalibleAsksTheConnectedSlot()
    {
        fakehost::RecordingDeviceManager m;
        // With no slot connected, a signal that returns bool yields false.
        QVERIFY(!m.deviceAvalible());
        // The connection must be direct, because a queued slot would run too late to hand back its
        // result.
        QObject::connect(&m, &DeviceManagerAbstract::sDeviceAvalible, &m, [] { return true; }, Qt::DirectConnection);
        QVERIFY(m.deviceAvalible());
    }

    // Every pass-through relay of the table raises its signal on every call, equal arguments included.
    void passThroughRelaysAnnounceEveryCall()
    {
        const auto rows = readHostTable(QStringLiteral("DeviceManagerAbstract.tbl"));
        int checked = 0;
        for (const auto& r : rows) {
            if (r.kind != QLatin1String("slot") || !r.body.startsWith(QLatin1String("pass:")))
                continue;
            // A new manager for each row keeps one relay's state from affecting the next.
            fakehost::RecordingDeviceManager m;
            const QMetaObject* mo = m.metaObject();
            const QMetaMethod slot = mo->method(mo->indexOfSlot(r.signature));
            // Drops the five characters of "pass:" and gives the signal the slot's own parameter
            // types: "pass:x" on a slot taking (int) becomes "x(int)".
            QByteArray signal = r.body.mid(5).toLatin1() + '(' + slot.parameterTypes().join(',') + ')';
            QSignalSpy spy(&m, QByteArray("2" + signal).constData());
            QVERIFY2(spy.isValid(), signal.constData());
            QVariantList args;
            // Both calls get the same default values, so a relay that suppressed repeats would
            // stop at a count of 1.
            for (int i = 0; i < slot.parameterCount(); ++i)
                args << QVariant(slot.parameterType(i), nullptr);
            bool ok = false;
            invokeSlot(&m, r.signature, args, &ok);
            QVERIFY2(ok, r.signature.constData());
            invokeSlot(&m, r.signature, args);
            QVERIFY2(spy.count() == 2, r.signature.constData());
            ++checked;
        }
        // Without a lower bound, a missing table or a renamed body prefix would let the test pass
        // with no relay checked.
        QVERIFY2(checked > 70, qPrintable(QString::number(checked)));
    }

    void passThroughNamesPairUp_data()
    {
        // These pairs are written out rather than read from the table, and they follow no common
        // naming rule: setServerStatus raises serverConnectStatusChanged.
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("ping") << QByteArray("setPing(int)") << QByteArray("pingChanged(int)");
        QTest::newRow("server status") << QByteArray("setServerStatus(int)") << QByteArray("serverConnectStatusChanged(int)");
        QTest::newRow("eq level list") << QByteArray("setTxEqLevel2(QList<int>)") << QByteArray("changedTxEqLevel(QList<int>)");
        QTest::newRow("eibi") << QByteArray("setEiBiShow(uint,bool)") << QByteArray("eibiShow(uint,bool)");
        QTest::newRow("preamp value") << QByteArray("setVariablePreampValue(float)") << QByteArray("preampValueChanged(float)");
        QTest::newRow("notch switch") << QByteArray("setSwitchNF(uint)") << QByteArray("switchNF(uint)");
        QTest::newRow("band down") << QByteArray("setBandDown(uint)") << QByteArray("bandDown(uint)");
    }
    void passThroughNamesPairUp()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, signal);
        fakehost::RecordingDeviceManager m;
        QSignalSpy spy(&m, QByteArray("2" + signal).constData());
        QVERIFY(spy.isValid());
        bool ok = false;
        // The empty list makes invokeSlot supply defaults, as this test is about which signal is
        // raised and not about its values.
        invokeSlot(&m, slot, {}, &ok);
        QVERIFY(ok);
        QCOMPARE(spy.count(), 1);
    }

    void storingRelaysAndGetters()
    {
        fakehost::RecordingDeviceManager m;
        QWidget window, options;
        m.setStart(true);
        m.setMainWindow(&window);
        m.setOptionsWindow(&options);
        QVERIFY(m.started());
        QCOMPARE(m.mainWindow(), &window);
        QCOMPARE(m.optionsWindow(), &options);
        m.setRx2Avalible(true);
        QVERIFY(m.rx2Avalible());
        m.setBandScope(true);
        m.setBandScopeControl(true);
        QVERIFY(m.bandScope() && m.bandScopeControl());
    }

    void consoleWritesOneDebugMessage()
    {
        fakehost::RecordingDeviceManager m;
        zvtest::MessageCapture capture;
        m.console(QStringLiteral("hello from the device"));
        // Exactly one message: neither lost nor written twice.
        QCOMPARE(capture.count(QStringLiteral("hello from the device")), 1);
    }

    void doublesCompareFuzzily()
    {
        fakehost::RecordingDeviceManager m;
        QSignalSpy gate(&m, &DeviceManagerAbstract::txNoiseGateRatioChanged);
        QSignalSpy clip(&m, &DeviceManagerAbstract::txClipperOutGainChanged);
        m.setTxNoiseGateRatio(3.0);
        // The relative difference of 1e-13 lies within qFuzzyCompare's limit of about 1e-12, so
        // this setter sees no change and raises no second signal.
        m.setTxNoiseGateRatio(3.0 * (1.0 + 1e-13));
        QCOMPARE(gate.count(), 1);
        QCOMPARE(m.txNoiseGateRatio, 3.0);
        m.setTxClipperOutGain(3.0);
        // The same step counts as a change here, so this setter compares exactly. The signal
        // counts tell the two rules apart, since QCOMPARE on doubles is itself fuzzy.
        m.setTxClipperOutGain(3.0 * (1.0 + 1e-13));
        QCOMPARE(clip.count(), 2);
        QCOMPARE(m.txClipperOutGain, 3.0 * (1.0 + 1e-13));
    }

    void zeroAndNaN()
    {
        fakehost::RecordingDeviceManager m;
        QSignalSpy spy(&m, &DeviceManagerAbstract::txAgcAttackChanged);
        m.setTxAgcAttack(1e-300);
        QCOMPARE(spy.count(), 1);
        // A relative comparison has no tolerance at zero, so going from 1e-300 to 0.0 is a change,
        // while a fixed tolerance would have hidden it. Zero against zero is equal and stays
        // silent.
        m.setTxAgcAttack(0.0);
        QCOMPARE(spy.count(), 2);
        m.setTxAgcAttack(0.0);
        QCOMPARE(spy.count(), 2);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // NaN compares unequal even to itself, so both calls announce and the count goes from 2 to
        // 4.
        m.setTxAgcAttack(nan);
        m.setTxAgcAttack(nan);
        QCOMPARE(spy.count(), 4);
        QVERIFY(std::isnan(m.txAgcAttack));
        QSignalSpy band(&m, &DeviceManagerAbstract::txEqualizerBandGainChanged);
        // The indexed setter has to treat NaN in the same way, so setting it twice on one band
        // signals twice.
        m.setTxEqualizerBandGain(3, nan);
        m.setTxEqualizerBandGain(3, nan);
        QCOMPARE(band.count(), 2);
    }

    void filterNumbersStopAtFour_data()
    {
        QTest::addColumn<uint>("filter");
        QTest::addColumn<bool>("acts");
        QTest::newRow("first") << 0u << true;
        QTest::newRow("last") << 4u << true;
        QTest::newRow("one past") << 5u << false;
        // Above the largest int: as a signed number it would be -294967296 and would pass a check
        // of the upper bound alone.
        QTest::newRow("far") << 4000000000u << false;
    }
    void filterNumbersStopAtFour()
    {
        QFETCH(uint, filter);
        QFETCH(bool, acts);
        fakehost::RecordingDeviceManager m;
        QSignalSpy freq(&m, &DeviceManagerAbstract::txFilterFreqChanged);
        QSignalSpy enable(&m, &DeviceManagerAbstract::txFilterEnableChanged);
        m.setTxFilterFreq(filter, 1234.5);
        m.setTxFilterEnable(filter, true);
        QCOMPARE(freq.count(), acts ? 1 : 0);
        QCOMPARE(enable.count(), acts ? 1 : 0);
        // The array is read only for a valid filter, because the test itself would otherwise index
        // past the accepted range.
        if (acts) {
            QCOMPARE(m.txFilterFreq[filter], 1234.5);
            QCOMPARE(freq.at(0).at(0).toUInt(), filter);
            QCOMPARE(freq.at(0).at(1).toDouble(), 1234.5);
        }
    }

    void equaliserBandsStopAtTheVectorsEnd_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<uint>("band");
        QTest::addColumn<bool>("acts");
        QTest::newRow("last of ten") << 10 << 9u << true;
        // Ten entries end at band 9, so band 10 is the first to be refused.
        QTest::newRow("band ten") << 10 << 10u << false;
        // The host may hold shorter vectors; a band beyond them must not be written.
        QTest::newRow("short vector") << 4 << 7u << false;
        QTest::newRow("empty vector") << 0 << 0u << false;
    }
    void equaliserBandsStopAtTheVectorsEnd()
    {
        QFETCH(int, length);
        QFETCH(uint, band);
        QFETCH(bool, acts);
        fakehost::RecordingDeviceManager m;
        // Set before the calls, because the limit is the vector's current length and not a fixed
        // ten: band 7 is refused when the length is 4.
        m.txEqualizerBandQuality.resize(length);
        m.txEqualizerBandGain.resize(length);
        QSignalSpy quality(&m, &DeviceManagerAbstract::txEqualizerBandQualityChanged);
        QSignalSpy gain(&m, &DeviceManagerAbstract::txEqualizerBandGainChanged);
        m.setTxEqualizerBandQuality(band, 0.7);
        m.setTxEqualizerBandGain(band, -3.0);
        QCOMPARE(quality.count(), acts ? 1 : 0);
        QCOMPARE(gain.count(), acts ? 1 : 0);
        // The setter must not lengthen the vector to make room for the band.
        QCOMPARE(m.txEqualizerBandQuality.size(), length);
        if (acts) {
            QCOMPARE(m.txEqualizerBandQuality.at(int(band)), 0.7);
            QCOMPARE(quality.at(0).at(1).toDouble(), 0.7);
        }
    }

    void userFilterOutsideTheReceivers_data()
    {
        QTest::addColumn<int>("receiver");
        QTest::addColumn<bool>("acts");
        QTest::newRow("first") << 0 << true;
        QTest::newRow("second") << 1 << true;
        QTest::newRow("third") << 2 << false;
        // The receiver is a signed int, so the lower bound needs its own check.
        QTest::newRow("negative") << -1 << false;
    }
    void userFilterOutsideTheReceivers()
    {
        QFETCH(int, receiver);
        QFETCH(bool, acts);
        fakehost::RecordingDeviceManager m;
        QSignalSpy spy(&m, &DeviceManagerAbstract::userFilterChanged);
        m.setUserFilter(receiver, true);
        QCOMPARE(spy.count(), acts ? 1 : 0);
        // The getter is asked with the same index, so it too must cope with one out of range,
        // answering false for 2 and -1.
        QCOMPARE(m.userFilter(receiver), acts);
    }
};

QTEST_MAIN(TestHostManagerInterface)
#include "test_host_manager_interface.moc"
