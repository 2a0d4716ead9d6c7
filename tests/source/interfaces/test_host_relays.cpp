// Every relay of the host's radio-state manager, written out here from the interface's
// description (not from the generator's table): the slot, the member it keeps, the one
// signal it raises and with what, and whether a repeat raises it again.
#include <QMenu>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include "host/fake/RecordingDeviceManager.h"

namespace {
using Manager = fakehost::RecordingDeviceManager;

// The kind decides two things in everyRelay: whether a signal is expected at all, and how many
// emissions two identical calls must add up to. Announce and Pass share the same emission count of
// two; what sets them apart is that an Announce row also has a member to read back.
enum class Kind {
    Value, // stores a changed value and raises its signal; a repeat raises nothing
    Announce, // stores and raises on every call
    Pass, // raises on every call, stores nothing
    Store, // stores, raises nothing
};

// One row of the table: how to invoke a relay, how to read back what it kept, and what its signal
// must look like. everyRelay holds no knowledge of single relays, so a new relay needs only a row
// here and a raised row count there.
struct Relay
{
    // Used only to label failure messages. The slot is invoked through call, not looked up by this
    // name, so a typo here would not change what is tested.
    const char* slot;
    Kind kind;
    // Run twice on the same Manager with the same argument, so it must not depend on state that
    // its own first run changes.
    std::function<void(Manager&)> call;
    // An empty function, given as nullptr in the table, tests false and makes everyRelay skip the
    // check of the kept value.
    std::function<QVariant(Manager&)> member; // what the slot keeps; none for Pass
    // Must have the same meta type as what member returns, since sameValue compares types before
    // values. It is read only when member is set.
    QVariant stored;
    // Compared byte for byte with QMetaMethod::methodSignature(), so there must be no space after
    // a comma and no const reference: "switchBand(uint,uint)", for example.
    QByteArray signal; // normalised; empty for Store
    // Expected arguments in signal order, each with the exact type the signal declares: 1u for a
    // uint, -12.5f for a float.
    QVariantList arguments;
};

// Gives the same pointer on every call, so the widget handed to a slot and the one expected in the
// table can be compared by address.
QWidget* someWidget()
{
    // Built on first use, which happens inside relays() while a test runs. A QWidget needs an
    // existing QApplication, so a namespace-scope object, constructed before main, would not do.
    static QWidget w;
    return &w;
}

QMenu* someMenu()
{
    // Local static for the same reason as the widget: a QMenu is a QWidget too and may be created
    // only once the application object exists.
    static QMenu m;
    return &m;
}

// Sets the pitch alone and leaves the rest of the struct as constructed. That is enough because
// sameValue compares two CwParam values by pitch only.
SDR::CwParam cwWithPitch(int pitch)
{
    SDR::CwParam p;
    // The cast narrows to 16 bits, so pass 0 to 65535. The table's 650 fits and reads back as 650.
    p.pitch = quint16(pitch);
    return p;
}

// The relays, in the order the interface lists them.
#define VALUE(slot, value, member, signal) \
    {#slot, Kind::Value, [](Manager& m) { m.slot(value); }, [](Manager& m) { return QVariant::fromValue(m.member); }, \
        QVariant::fromValue(value), signal, {QVariant::fromValue(value)}}
#define INDEXED(slot, index, value, member, signal) \
    {#slot, Kind::Value, [](Manager& m) { m.slot(index, value); }, \
        [](Manager& m) { return QVariant::fromValue(m.member[index]); }, QVariant::fromValue(value), signal, \
        {QVariant::fromValue(index), QVariant::fromValue(value)}}
// The trailing arguments are pasted twice, once into the call and once into the expected list, so
// the row demands that the signal forwards them unchanged and in order. With none given, as for
// setPostInit, both are empty. Each argument must convert implicitly to QVariant; the QList<int>
// row is written by hand and wraps its value with fromValue.
#define PASS(slot, signal, ...) \
    {#slot, Kind::Pass, [](Manager& m) { m.slot(__VA_ARGS__); }, nullptr, {}, signal, {__VA_ARGS__}}

// Builds the table anew on each call. Rows that the macros can't express are written out, for
// instance where the value is read through an accessor or a pointer is compared as void*. In a
// Value row the argument must differ from what a new Manager holds: a setter that sees no change
// raises nothing, and the row would then fail with 0 signals instead of 1.
std::vector<Relay> relays()
{
    return {
        // Encoder switch and CW settings.
        {"setEcoderSwitchRx", Kind::Value, [](Manager& m) { m.setEcoderSwitchRx(1u, 1u); },
            [](Manager& m) { return QVariant(m.ecoderSwitch.at(1).receiver); }, QVariant(1u),
            "ecoderSwitchRxChanged(uint,uint)", {1u, 1u}},
        {"setEcoderSwitchChannel", Kind::Value, [](Manager& m) { m.setEcoderSwitchChannel(1u, 1u); },
            [](Manager& m) { return QVariant(m.ecoderSwitch.at(1).channel); }, QVariant(1u),
            "ecoderSwitchChannelChanged(uint,uint)", {1u, 1u}},
        {"setCwParam", Kind::Value, [](Manager& m) { m.setCwParam(cwWithPitch(650)); },
            [](Manager& m) { return QVariant(int(m.cwParameters.pitch)); }, QVariant(650), "cwParamChanged(SDR::CwParam)",
            {QVariant::fromValue(cwWithPitch(650))}},

        // Transmit processing set.
        VALUE(setTxDcBlockEnable, true, txDcBlockEnable, "txDcBlockEnableChanged(bool)"),
        VALUE(setTxDcBlockTau, 11u, txDcBlockTau, "txDcBlockTauChanged(uint)"),
        VALUE(setTxNoiseGateEnable, true, txNoiseGateEnable, "txNoiseGateEnableChanged(bool)"),
        VALUE(setTxNoiseGateRatio, 2.25, txNoiseGateRatio, "txNoiseGateRatioChanged(double)"),
        VALUE(setTxNoiseGateThreshold, -41, txNoiseGateThreshold, "txNoiseGateThresholdChanged(int)"),
        VALUE(setTxNoiseGateAttack, 12u, txNoiseGateAttack, "txNoiseGateAttackChanged(uint)"),
        VALUE(setTxNoiseGateRelease, 13u, txNoiseGateRelease, "txNoiseGateReleaseChanged(uint)"),
        VALUE(setTxCompressorEnable, true, txCompressorEnable, "txCompressorEnableChanged(bool)"),
        VALUE(setTxCompressorRatio, 3.5, txCompressorRatio, "txCompressorRatioChanged(double)"),
        VALUE(setTxCompressorThreshold, -22, txCompressorThreshold, "txCompressorThresholdChanged(int)"),
        VALUE(setTxCompressorAttack, 14u, txCompressorAttack, "txCompressorAttackChanged(uint)"),
        VALUE(setTxCompressorRelease, 15u, txCompressorRelease, "txCompressorReleaseChanged(uint)"),
        VALUE(setTxCompressorType, 2u, txCompressorType, "txCompressorTypeChanged(uint)"),
        VALUE(setTxCompressorKnee, 16u, txCompressorKnee, "txCompressorKneeChanged(uint)"),
        VALUE(setTxAgcEnable, true, txAgcEnable, "txAgcEnableChanged(bool)"),
        VALUE(setTxAgcAttack, 4.75, txAgcAttack, "txAgcAttackChanged(double)"),
        VALUE(setTxAgcRelease, 17u, txAgcRelease, "txAgcReleaseChanged(uint)"),
        VALUE(setTxAgcHangTime, 18u, txAgcHangTime, "txAgcHangTimeChanged(uint)"),
        VALUE(setTxAgcMaxAmplitude, -3, txAgcMaxAmplitude, "txAgcMaxAmplitudeChanged(int)"),
        VALUE(setTxLimiterEnable, true, txLimiterEnable, "txLimiterEnableChanged(bool)"),
        VALUE(setTxLimiterAttack, 5.5, txLimiterAttack, "txLimiterAttackChanged(double)"),
        VALUE(setTxLimiterRelease, 19u, txLimiterRelease, "txLimiterReleaseChanged(uint)"),
        VALUE(setTxLimiterHangTime, 20u, txLimiterHangTime, "txLimiterHangTimeChanged(uint)"),
        VALUE(setTxLimiterInputBoost, 6, txLimiterInputBoost, "txLimiterInputBoostChanged(int)"),
        VALUE(setTxLimiterMaxAmplitude, -2, txLimiterMaxAmplitude, "txLimiterMaxAmplitudeChanged(int)"),
        VALUE(setTxClipperEnable, true, txClipperEnable, "txClipperEnableChanged(bool)"),
        VALUE(setTxClipperType, 1u, txClipperType, "txClipperTypeChanged(uint)"),
        VALUE(setTxClipperKnee, 0.125, txClipperKnee, "txClipperKneeChanged(double)"),
        VALUE(setTxClipperThreshold, -9, txClipperThreshold, "txClipperThresholdChanged(int)"),
        VALUE(setTxClipperOutGain, 1.75, txClipperOutGain, "txClipperOutGainChanged(double)"),
        INDEXED(setTxFilterEnable, 3u, true, txFilterEnable, "txFilterEnableChanged(uint,bool)"),
        INDEXED(setTxFilterType, 4u, 2u, txFilterType, "txFilterTypeChanged(uint,uint)"),
        INDEXED(setTxFilterFreq, 1u, 1234.5, txFilterFreq, "txFilterFreqChanged(uint,double)"),
        INDEXED(setTxFilterQuality, 2u, 0.71, txFilterQuality, "txFilterQualityChanged(uint,double)"),
        INDEXED(setTxFilterGain, 0u, -6.5, txFilterGain, "txFilterGainChanged(uint,double)"),
        VALUE(setTxEqualizerEnable, true, txEqualizerEnable, "txEqualizerEnableChanged(bool)"),
        VALUE(setTxEqualizerGain, 2.5, txEqualizerGain, "txEqualizerGainChanged(double)"),
        INDEXED(setTxEqualizerBandGain, 7u, -4.5, txEqualizerBandGain, "txEqualizerBandGainChanged(uint,double)"),
        INDEXED(setTxEqualizerBandFreq, 9u, 3200.0, txEqualizerBandFreq, "txEqualizerBandFreqChanged(uint,double)"),
        INDEXED(setTxEqualizerBandQuality, 5u, 1.4, txEqualizerBandQuality,
            "txEqualizerBandQualityChanged(uint,double)"),
        VALUE(setTxEqualizerProfile, 3, txEqualizerProfile, "txEqualizerProfileChanged(int)"),
        VALUE(setTxProcProfile, 2, txProcProfile, "txProcProfileChanged(int)"),

        // Host events and display settings.
        {"setRx2Avalible", Kind::Value, [](Manager& m) { m.setRx2Avalible(true); },
            [](Manager& m) { return QVariant(m.rx2Avalible()); }, QVariant(true), "rx2AvalibleChanged(bool)", {true}},
        PASS(setTxProfile, "txProfileChanged(QString)", QStringLiteral("contest")),
        PASS(setTxTransfer, "txTransfer(uint,bool)", 1u, true),
        PASS(setPostInit, "postInit()"),
        {"setUserFilter", Kind::Value, [](Manager& m) { m.setUserFilter(1, true); },
            [](Manager& m) { return QVariant(m.userFilter(1)); }, QVariant(true), "userFilterChanged(int,bool)", {1, true}},
        VALUE(set4kMode, true, display4kMode, "display4kModeChanged(bool)"),
        PASS(setRetranslate, "retranslate()"),
        PASS(setRxAfterTune, "rxAfterTune(bool)", true),
        PASS(setWaterfallFilterChanged, "waterfallFilterChanged(bool)", true),
        PASS(setPing, "pingChanged(int)", 23),
        PASS(setInputTraffic, "inputTrafficChanged(int)", 24),
        PASS(setOutputTraffic, "outputTrafficChanged(int)", 25),
        PASS(setServerStatus, "serverConnectStatusChanged(int)", 2),
        PASS(onWfmStereo, "wfmStereoChanged(uint,bool)", 1u, true),
        PASS(onSwitchApf, "switchedApf(uint)", 1u),
        {"setBandScope", Kind::Value, [](Manager& m) { m.setBandScope(true); },
            [](Manager& m) { return QVariant(m.bandScope()); }, QVariant(true), "bandScopeChanged(bool)", {true}},
        {"setBandScopeControl", Kind::Value, [](Manager& m) { m.setBandScopeControl(true); },
            [](Manager& m) { return QVariant(m.bandScopeControl()); }, QVariant(true), "bandScopeControlChanged(bool)",
            {true}},
        PASS(onBandScopeZoomPos, "bandScopeZoomPos(int)", 3),
        PASS(onBandScopeZoomValue, "bandScopeZoomValue(int)", -4),
        PASS(onBandScopeScaleDb, "bandScopeScaleDb(int)", 5),
        PASS(onBandScopeOffsetDb, "bandScopeOffsetDb(int)", -6),
        PASS(onBandScopeCenterFreqStep, "bandScopeCenterFreqStep(int)", 7),
        PASS(setAtuEnable, "atuEnableChanged(bool)", true),
        {"setMicAgc", Kind::Announce, [](Manager& m) { m.setMicAgc(true); },
            [](Manager& m) { return QVariant(m.micAgc()); }, QVariant(true), "micAgcChanged(bool)", {true}},
        PASS(setPowerRms, "powerRms(double)", 42.5),
        PASS(setPowerPeak, "powerPeak(double)", 99.25),
        PASS(setVariablePreampValue, "preampValueChanged(float)", -12.5f),
        PASS(setMixerVfoMode, "mixerVfoMode(uint,int)", 1u, 2),
        PASS(setSwitchRx2Enable, "switchRx2Enable()"),

        // Host environment.
        {"setStart", Kind::Store, [](Manager& m) { m.setStart(true); }, [](Manager& m) { return QVariant(m.started()); },
            QVariant(true), {}, {}},
        {"setMainWindow", Kind::Store, [](Manager& m) { m.setMainWindow(someWidget()); },
            [](Manager& m) { return QVariant::fromValue<void*>(m.mainWindow()); },
            QVariant::fromValue<void*>(someWidget()), {}, {}},
        {"setOptionsWindow", Kind::Store, [](Manager& m) { m.setOptionsWindow(someWidget()); },
            [](Manager& m) { return QVariant::fromValue<void*>(m.optionsWindow()); },
            QVariant::fromValue<void*>(someWidget()), {}, {}},
        PASS(setAdcIn, "adcInChanged(bool)", true),
        PASS(setDacOut, "dacOutChanged(bool)", true),
        PASS(setTunerMode, "tunerModeChanged(int)", 2),
        PASS(setTunerTune, "tunerTuneChanged(bool)", true),

        // Radio state: the one base relay.
        {"setTxEqLevel2", Kind::Pass, [](Manager& m) { m.setTxEqLevel2(QList<int>{1, -2, 3}); }, nullptr, {},
            "changedTxEqLevel(QList<int>)", {QVariant::fromValue(QList<int>{1, -2, 3})}},

        // Notch filter switch.
        PASS(setSwitchNF, "switchNF(uint)", 1u),

        // Recorder, memory, microphone and stepping commands.
        PASS(setQMemUndo, "qMemUndo(uint)", 1u),
        PASS(setQMemRedo, "qMemRedo(uint)", 1u),
        PASS(setVoiceRec, "voiceRec(uint,bool)", 1u, true),
        PASS(setVoicePlay, "voicePlay(uint,bool)", 1u, true),
        PASS(setVoicePlayTx, "voicePlayTx(uint,bool)", 1u, true),
        PASS(setRecIQ, "recIQ(uint,bool)", 1u, true),
        PASS(setRecIQSw, "recIQSw(uint)", 1u),
        PASS(setVoiceRecInd, "voiceRecInd(bool)", true),
        PASS(setRecIQtoGUI, "recIQtoGUI(uint,bool)", 1u, true),
        PASS(setEiBiShow, "eibiShow(uint,bool)", 1u, true),
        PASS(setBandScopeSW, "bandScopeSw()"),
        PASS(setSwitchBand, "switchBand(uint,uint)", 1u, 6u),
        PASS(setMicSw, "micSw()"),
        PASS(setZoomAddChanged, "zoomAddChanged(uint)", 1u),
        PASS(setZoomSubChanged, "zoomSubChanged(uint)", 1u),
        PASS(setModUpChanged, "modUpChanged(uint)", 1u),
        PASS(setModDownChanged, "modDownChanged(uint)", 1u),
        PASS(setFilterUpChanged, "filterUpChanged(uint)", 1u),
        PASS(setFilterDownChanged, "filterDownChanged(uint)", 1u),
        PASS(switchVoiceRec, "swVoiceRec(uint)", 1u),
        PASS(switchVoicePlay, "swVoicePlay(uint)", 1u),
        PASS(switchVoicePlayTx, "swVoicePlayTx(uint)", 1u),
        VALUE(setCtcssLevel, -7, ctcssLevel, "ctcssLevelChanged(int)"),
        PASS(setShowEq, "showEQ(uint)", 1u),
        PASS(setShowMixer, "showMixer(uint)", 1u),
        PASS(switchCtcss, "swCtcss(uint)", 1u),
        PASS(switchRptr, "swRptr(uint)", 1u),
        PASS(switchBurstTone, "swBurstTone(uint)", 1u),
        PASS(switchEiBi, "swEiBi(uint)", 1u),
        PASS(setSaveToMem, "saveToMem(uint)", 1u),
        PASS(setCurrentBand, "currentBand(uint,QString)", 1u, QStringLiteral("20M")),
        PASS(setCurrentMode, "currentMode(uint,QString)", 1u, QStringLiteral("USB")),
        PASS(setBandUp, "bandUp(uint)", 1u),
        PASS(setBandDown, "bandDown(uint)", 1u),
        PASS(setModeUp, "modeUp(uint)", 1u),
        PASS(setModeDown, "modeDown(uint)", 1u),
        PASS(setFreqUp, "freqUp(uint)", 1u),
        PASS(setFreqDown, "freqDown(uint)", 1u),
        PASS(setVfoaUp, "vfoaUp(uint)", 1u),
        PASS(setVfoaDown, "vfoaDown(uint)", 1u),
        PASS(setVfobUp, "vfobUp(uint)", 1u),
        PASS(setVfobDown, "vfobDown(uint)", 1u),
        PASS(setFreqUpx100, "freqUpx100(uint)", 1u),
        PASS(setFreqDownx100, "freqDownx100(uint)", 1u),
        PASS(setVfoaUpx100, "vfoaUpx100(uint)", 1u),
        PASS(setVfoaDownx100, "vfoaDownx100(uint)", 1u),
        PASS(setVfobUpx100, "vfobUpx100(uint)", 1u),
        PASS(setVfobDownx100, "vfobDownx100(uint)", 1u),

        // The device menu, an operation that is not a slot.
        {"setDeviceMenu", Kind::Value, [](Manager& m) { m.setDeviceMenu(someMenu()); },
            [](Manager& m) { return QVariant::fromValue<void*>(m.deviceMenu); }, QVariant::fromValue<void*>(someMenu()),
            "deviceMenuChanged(QMenu*)", {QVariant::fromValue(someMenu())}},
    };
}

#undef VALUE
#undef INDEXED
#undef PASS

// Strict equality for kept values and signal arguments: the types must match first, then the
// values are compared in a way that suits the type.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // QVariant's own == converts between numeric types, so an int 1 could equal a uint 1. Checking
    // the type first makes such a mismatch fail.
    if (a.userType() != b.userType())
        return false;
    // Pointers to QObject subclasses, such as the QMenu* carried by deviceMenuChanged, are
    // compared by address after conversion to the common base.
    if (QMetaType::typeFlags(a.userType()) & QMetaType::PointerToQObject)
        return a.value<QObject*>() == b.value<QObject*>();
    // The list is unpacked and compared element by element, so length and order count: {1, -2, 3}
    // equals only the same three numbers in that order.
    if (a.userType() == qMetaTypeId<QList<int>>())
        return a.value<QList<int>>() == b.value<QList<int>>();
    // Only the pitch is compared. A row that sets another field of the struct would need that
    // field added here, or a difference in it would go unnoticed.
    if (a.userType() == qMetaTypeId<SDR::CwParam>())
        return a.value<SDR::CwParam>().pitch == b.value<SDR::CwParam>().pitch;
    // Plain types such as bool, numbers and strings end here, as do the windows, which the table
    // wraps as void* and which therefore lack the QObject pointer flag.
    return a == b;
}

// Every signal of the manager, each with its own spy.
class AllSignals
{
public:
    // Attaches the spies at construction, so only emissions after this point are recorded. The
    // object must be a DeviceManagerAbstract, because the signals are taken from that class's
    // meta-object.
    explicit AllSignals(QObject* object)
    {
        const QMetaObject& mo = DeviceManagerAbstract::staticMetaObject;
        // Starting at methodOffset() leaves out methods inherited by DeviceManagerAbstract, so
        // signals such as QObject::destroyed get no spy and can't add to the count.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            if (m.methodType() == QMetaMethod::Signal)
                m_spies.push_back({m.methodSignature(), std::make_unique<QSignalSpy>(object, m)});
        }
    }

    // (signature, arguments) of every emission so far.
    QList<QPair<QByteArray, QVariantList>> emissions() const
    {
        // Grouped by signal in declaration order, not by time of emission. The spies are not
        // cleared, so a later call returns the earlier emissions again plus the new ones.
        QList<QPair<QByteArray, QVariantList>> out;
        for (const auto& s : m_spies)
            for (const QVariantList& args : *s.second)
                out.append({s.first, args});
        return out;
    }

private:
    // QSignalSpy is a QObject and can be neither copied nor moved, so each one sits behind a
    // unique_ptr that lets the vector grow.
    std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> m_spies;
};
} // namespace

class TestHostRelays : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the test functions. The spies in everyRelay can record an
    // argument only if its meta type is known when they are built.
    void initTestCase() { SDR::registerCwParamMetaType(); }

    // Takes each row through a first call, checking the kept value, the one signal and its
    // arguments, and then through an identical second call, checking the total. A failed QVERIFY2
    // returns from the function, so the first bad row ends the run and the rows after it are not
    // tried; the messages therefore start with the slot name.
    void everyRelay()
    {
        // Must be called from within a test, as building the rows creates the shared widget and
        // menu.
        const std::vector<Relay> table = relays();
        // 10 value relays and 42 transmit-set setters, the announcing and the 3 storing relays,
        // 41 inline and 35 base pass-through relays.
        QCOMPARE(int(table.size()), 132);
        // Watching all of the interface's signals, and not just the expected one, is what lets a
        // row catch a relay that raises an extra or a wrong signal.
        for (const Relay& r : table) {
            const QString row = QString::fromLatin1(r.slot);
            // A new manager for every row, so that a value stored by one relay can't make the next
            // one look like a repeat.
            Manager m;
            // The two encoder switch rows write and read entry 1, so entries 0 and 1 must exist
            // before the call.
            m.ecoderSwitch.resize(2);
            // Declared after the manager so that the spies are destroyed before the object they
            // watch.
            AllSignals spies(&m);
            r.call(m);
            if (r.member) {
                const QVariant kept = r.member(m);
                QVERIFY2(sameValue(kept, r.stored),
                    qPrintable(row + ": keeps " + kept.toString() + ", expected " + r.stored.toString()));
            }
            auto emitted = spies.emissions();
            if (r.kind == Kind::Store) {
                // value(0) yields a default pair on an empty list, where emitted[0] would be out
                // of range. The message may be built even when the check passes, which is the
                // normal case here.
                QVERIFY2(emitted.isEmpty(), qPrintable(row + " raised " + emitted.value(0).first));
                // Store rows have no signal or arguments to compare, so the remaining checks,
                // including the repeat, don't apply.
                continue;
            }
            // Has to come before the uses of emitted[0] below: past this line the list holds
            // exactly one entry.
            QVERIFY2(emitted.size() == 1, qPrintable(row + QStringLiteral(" raised %1 signals").arg(emitted.size())));
            QVERIFY2(emitted[0].first == r.signal, qPrintable(row + " raised " + emitted[0].first));
            const QVariantList& args = emitted[0].second;
            // Equal lengths are established first, because the loop indexes both lists with the
            // same i.
            QVERIFY2(args.size() == r.arguments.size(), qPrintable(row));
            for (int i = 0; i < args.size(); ++i)
                QVERIFY2(sameValue(args[i], r.arguments[i]),
                    qPrintable(row + QStringLiteral(" argument %1: %2").arg(i).arg(args[i].toString())));

            // The same call again.
            r.call(m);
            // Totals over both calls, since the spies keep the first emission. set4kMode(true)
            // twice must leave 1, as the second call changes nothing; setMicAgc(true) twice must
            // leave 2, although its value is also stored.
            const int expected = r.kind == Kind::Value ? 1 : 2;
            emitted = spies.emissions();
            QVERIFY2(emitted.size() == expected, qPrintable(row + QStringLiteral(" repeated: %1").arg(emitted.size())));
        }
    }
};

// Supplies main() and creates the application object before any test runs, which the static widget
// and menu rely on. The moc output is included after it because the Q_OBJECT class is defined in
// this source and not in a header.
QTEST_MAIN(TestHostRelays)
#include "test_host_relays.moc"
