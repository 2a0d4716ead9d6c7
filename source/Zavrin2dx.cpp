/*
 * Builds the plug-in's root object and joins it to the host's device manager. setManager copies
 * the form's front-end boxes into the manager, seeds the hub with the manager's
 * transmit-processing values and then connects the signals that carry later changes; one table
 * serves both the seeding and the connecting. A rate index is turned into the sample rates and
 * panorama widths the host reads, and passed on to the IQ writers and the manager. setManager
 * works on the control, the options form, the hub and the rate combo, which the constructor leaves
 * empty, so they must be in place before it is called.
 */
#include "Zavrin2dx.h"

#include <QCheckBox>
#include <QHostAddress>
#include <QMenu>
#include <QTimer>

#include "AmateurRegion.h"
#include "Common.h"
#include "Control/audio/voiceRecorder.h"
#include "Control/device/Control.h"
#include "Control/driver/SearchDialog.h"
#include "Control/driver/Zavrin2Searcher.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxEnableControl.h"
#include "CwKeyer/CwKeyer.h"
#include "Dsp/hub/Dsp.h"
#include "Options/Options.h"
#include "Zavrin2Tables.h"
#include "interfaces/DeviceManagerAbstract.h"
#include "interfaces/SensorsAbstract.h"
#include "tq_assert.h"
#include "tq_checked_connect.h"
#include "vector/tqv.h"

namespace
{
// The host shows the device menu only once its own window is built.
constexpr int kMenuHandOverMs = 500;
// The upper bound for the index in changeSampleRate. It must not exceed the length of
// sampleRateList or sampleRateSpList, four entries each, or at() would throw std::out_of_range.
constexpr int kSampleRates = 4;

// One transmit-processing setting of the host's manager: the manager's signal, the hub's slot
// it is connected to, and the seeding call with the manager's current value. A setting kept
// per transmit filter or per equaliser band is seeded once for each, by index.
struct TxProcessingSetting {
    // Decides how many times an entry is seeded, through instancesOf, and which neighbouring
    // entries are seeded together as one run.
    enum Group { Single, PerFilter, PerBand };
    // The SIGNAL and SLOT strings are looked up in the meta-objects at run time, so a renamed slot
    // or a changed argument type still compiles and shows only when the connection is made.
    const char* signal;
    const char* slot;
    // A plain function pointer, which the table's lambdas convert to because they capture nothing.
    // Entries of the Single group ignore the index.
    void (*seed)(DspZavrin2DX& hub, const DeviceManagerAbstract& manager, unsigned int index);
    Group group;
};

using Hub = DspZavrin2DX;
using Manager = DeviceManagerAbstract;

// The manager's order, which is also the order of the seeding: the filters filter by filter,
// the equaliser bands band by band.
const std::vector<TxProcessingSetting>& txProcessingSettings()
{
    using S = TxProcessingSetting;
    // Built on the first call and shared by reference afterwards. Position matters: neighbours of
    // the same group form one run, so a Single entry placed between two PerFilter entries would
    // split the run and change the seeding order. A new setting needs its signal, slot, seeding
    // call and group here, and is then both seeded and connected.
    static const std::vector<TxProcessingSetting> settings {
        { SIGNAL(txDcBlockEnableChanged(bool)), SLOT(setTxDcBlockEnable(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxDcBlockEnable(m.txDcBlockEnable); }, S::Single },
        { SIGNAL(txDcBlockTauChanged(quint32)), SLOT(setTxDcBlockTau(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxDcBlockTau(m.txDcBlockTau); }, S::Single },
        { SIGNAL(txNoiseGateEnableChanged(bool)), SLOT(setTxNoiseGateEnable(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxNoiseGateEnable(m.txNoiseGateEnable); },
            S::Single },
        { SIGNAL(txNoiseGateRatioChanged(double)), SLOT(setTxNoiseGateRatio(double)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxNoiseGateRatio(m.txNoiseGateRatio); },
            S::Single },
        { SIGNAL(txNoiseGateThresholdChanged(qint32)), SLOT(setTxNoiseGateThreshold(qint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxNoiseGateThreshold(m.txNoiseGateThreshold); },
            S::Single },
        { SIGNAL(txNoiseGateAttackChanged(quint32)), SLOT(setTxNoiseGateAttack(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxNoiseGateAttack(m.txNoiseGateAttack); },
            S::Single },
        { SIGNAL(txNoiseGateReleaseChanged(quint32)), SLOT(setTxNoiseGateRelease(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxNoiseGateRelease(m.txNoiseGateRelease); },
            S::Single },
        { SIGNAL(txCompressorEnableChanged(bool)), SLOT(setTxCompEnable(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxCompEnable(m.txCompressorEnable); }, S::Single },
        { SIGNAL(txCompressorRatioChanged(double)), SLOT(setTxCompRatio(double)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxCompRatio(m.txCompressorRatio); }, S::Single },
        { SIGNAL(txCompressorThresholdChanged(qint32)), SLOT(setTxCompThreshold(qint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxCompThreshold(m.txCompressorThreshold); },
            S::Single },
        { SIGNAL(txCompressorAttackChanged(quint32)), SLOT(setTxCompAttack(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxCompAttack(m.txCompressorAttack); }, S::Single },
        { SIGNAL(txCompressorReleaseChanged(quint32)), SLOT(setTxCompRelease(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxCompRelease(m.txCompressorRelease); },
            S::Single },
        { SIGNAL(txCompressorTypeChanged(quint32)), SLOT(setTxCompType(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxCompType(m.txCompressorType); }, S::Single },
        { SIGNAL(txCompressorKneeChanged(quint32)), SLOT(setTxCompKnee(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxCompKnee(m.txCompressorKnee); }, S::Single },
        { SIGNAL(txAgcEnableChanged(bool)), SLOT(setTxAgcEnable2(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxAgcEnable2(m.txAgcEnable); }, S::Single },
        { SIGNAL(txAgcAttackChanged(double)), SLOT(setTxAgcAttack(double)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxAgcAttack(m.txAgcAttack); }, S::Single },
        { SIGNAL(txAgcReleaseChanged(quint32)), SLOT(setTxAgcRelease(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxAgcRelease(m.txAgcRelease); }, S::Single },
        { SIGNAL(txAgcHangTimeChanged(quint32)), SLOT(setTxAgcHangTime(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxAgcHangTime(m.txAgcHangTime); }, S::Single },
        { SIGNAL(txAgcMaxAmplitudeChanged(qint32)), SLOT(setTxAgcMaxAmplitude(qint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxAgcMaxAmplitude(m.txAgcMaxAmplitude); },
            S::Single },
        { SIGNAL(txLimiterEnableChanged(bool)), SLOT(setTxLimiterEnable(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxLimiterEnable(m.txLimiterEnable); }, S::Single },
        { SIGNAL(txLimiterAttackChanged(double)), SLOT(setTxLimiterAttack(double)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxLimiterAttack(m.txLimiterAttack); }, S::Single },
        { SIGNAL(txLimiterReleaseChanged(quint32)), SLOT(setTxLimiterRelease(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxLimiterRelease(m.txLimiterRelease); },
            S::Single },
        { SIGNAL(txLimiterHangTimeChanged(quint32)), SLOT(setTxLimiterHangTime(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxLimiterHangTime(m.txLimiterHangTime); },
            S::Single },
        { SIGNAL(txLimiterInputBoostChanged(qint32)), SLOT(setTxLimiterInputBoost(qint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxLimiterInputBoost(m.txLimiterInputBoost); },
            S::Single },
        { SIGNAL(txLimiterMaxAmplitudeChanged(qint32)), SLOT(setTxLimiterMaxAmplitude(qint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxLimiterMaxAmplitude(m.txLimiterMaxAmplitude); },
            S::Single },
        { SIGNAL(txClipperEnableChanged(bool)), SLOT(setTxClipperEnable(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxClipperEnable(m.txClipperEnable); }, S::Single },
        { SIGNAL(txClipperTypeChanged(quint32)), SLOT(setTxClipperType(quint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxClipperType(m.txClipperType); }, S::Single },
        { SIGNAL(txClipperKneeChanged(double)), SLOT(setTxClipperKnee(double)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxClipperKnee(m.txClipperKnee); }, S::Single },
        { SIGNAL(txClipperThresholdChanged(qint32)), SLOT(setTxClipperThreshold(qint32)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxClipperThreshold(m.txClipperThreshold); },
            S::Single },
        { SIGNAL(txClipperOutGainChanged(double)), SLOT(setTxClipperOutGain(double)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxClipperOutGain(m.txClipperOutGain); },
            S::Single },
        { SIGNAL(txReverbEnableChanged(bool)), SLOT(onTxReverbEnable(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbEnable(m.txReverbEnable); }, S::Single },
        { SIGNAL(txReverbMixChanged(double)), SLOT(onTxReverbMix(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbMix(m.txReverbMix); }, S::Single },
        { SIGNAL(txReverbPreDelayChanged(double)), SLOT(onTxReverbPreDelay(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbPreDelay(m.txReverbPreDelay); }, S::Single },
        { SIGNAL(txReverbEarlyMixChanged(double)), SLOT(onTxReverbEarlyMix(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbEarlyMix(m.txReverbEarlyMix); }, S::Single },
        { SIGNAL(txReverbRoomSizeChanged(double)), SLOT(onTxReverbRoomSize(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbRoomSize(m.txReverbRoomSize); }, S::Single },
        { SIGNAL(txReverbDensityChanged(double)), SLOT(onTxReverbDensity(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbDensity(m.txReverbDensity); }, S::Single },
        { SIGNAL(txReverbFreqBandChanged(double)), SLOT(onTxReverbFreqBand(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbFreqBand(m.txReverbFreqBand); }, S::Single },
        { SIGNAL(txReverbFreqDumpChanged(double)), SLOT(onTxReverbFreqDump(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbFreqDump(m.txReverbFreqDump); }, S::Single },
        { SIGNAL(txReverbDecayChanged(double)), SLOT(onTxReverbDecay(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbDecay(m.txReverbDecay); }, S::Single },
        { SIGNAL(txReverbGainChanged(double)), SLOT(onTxReverbGain(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxReverbGain(m.txReverbGain); }, S::Single },
        { SIGNAL(txRotatorEnableChanged(bool)), SLOT(onTxRotatorEnable(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxRotatorEnable(m.txRotatorEnable); }, S::Single },
        { SIGNAL(txRotatorFreqChanged(int)), SLOT(onTxRotatorFreq(int)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxRotatorFreq(m.txRotatorFreq); }, S::Single },
        { SIGNAL(txRotatorTapsChanged(int)), SLOT(onTxRotatorTaps(int)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxRotatorTaps(m.txRotatorTaps); }, S::Single },
        { SIGNAL(txPreProcEnableChanged(bool)), SLOT(setTxPreProcEnable(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxPreProcEnable(m.txPreProcEnable); }, S::Single },
        { SIGNAL(txPreProcBoostChanged(int)), SLOT(setTxPreProcBoost(int)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxPreProcBoost(m.txPreProcBoost); }, S::Single },
        { SIGNAL(txPreProcAttackChanged(int)), SLOT(setTxPreProcAttack(int)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxPreProcAttack(m.txPreProcAttack); }, S::Single },
        { SIGNAL(txPreProcReleaseChanged(int)), SLOT(setTxPreProcRelease(int)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxPreProcRelease(m.txPreProcRelease); },
            S::Single },
        { SIGNAL(txPreProcModeChanged(int)), SLOT(setTxPreProcMode(int)),
            [](Hub& h, const Manager& m, unsigned) { h.setTxPreProcMode(m.txPreProcMode); }, S::Single },
        { SIGNAL(txFilterEnableChanged(quint32, bool)), SLOT(onTxFilterEnable(quint32, bool)),
            [](Hub& h, const Manager& m, unsigned i) { h.onTxFilterEnable(i, m.txFilterEnable[i]); },
            S::PerFilter },
        { SIGNAL(txFilterTypeChanged(quint32, quint32)), SLOT(onTxFilterType(quint32, quint32)),
            [](Hub& h, const Manager& m, unsigned i) { h.onTxFilterType(i, m.txFilterType[i]); },
            S::PerFilter },
        { SIGNAL(txFilterFreqChanged(quint32, double)), SLOT(onTxFilterFreq(quint32, double)),
            [](Hub& h, const Manager& m, unsigned i) { h.onTxFilterFreq(i, m.txFilterFreq[i]); },
            S::PerFilter },
        { SIGNAL(txFilterQualityChanged(quint32, double)), SLOT(onTxFilterQuality(quint32, double)),
            [](Hub& h, const Manager& m, unsigned i) { h.onTxFilterQuality(i, m.txFilterQuality[i]); },
            S::PerFilter },
        { SIGNAL(txFilterGainChanged(quint32, double)), SLOT(onTxFilterGain(quint32, double)),
            [](Hub& h, const Manager& m, unsigned i) { h.onTxFilterGain(i, m.txFilterGain[i]); },
            S::PerFilter },
        { SIGNAL(txEqualizerEnableChanged(bool)), SLOT(onTxEqualizerEnable(bool)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxEqualizerEnable(m.txEqualizerEnable); },
            S::Single },
        { SIGNAL(txEqualizerGainChanged(double)), SLOT(onTxEqualizerGain(double)),
            [](Hub& h, const Manager& m, unsigned) { h.onTxEqualizerGain(m.txEqualizerGain); }, S::Single },
        { SIGNAL(txEqualizerBandGainChanged(quint32, double)), SLOT(onTxEqualizerBandGain(quint32, double)),
            [](Hub& h, const Manager& m, unsigned i) {
                // The index runs from 0 to kTxEqualizerBands - 1, so the manager's band list must
                // hold at least that many entries; the same goes for the frequencies and qualities
                // below.
                h.onTxEqualizerBandGain(i, m.txEqualizerBandGain[int(i)]);
            },
            S::PerBand },
        { SIGNAL(txEqualizerBandFreqChanged(quint32, double)), SLOT(onTxEqualizerBandFreq(quint32, double)),
            [](Hub& h, const Manager& m, unsigned i) {
                h.onTxEqualizerBandFreq(i, m.txEqualizerBandFreq[int(i)]);
            },
            S::PerBand },
        { SIGNAL(txEqualizerBandQualityChanged(quint32, double)),
            SLOT(onTxEqualizerBandQuality(quint32, double)),
            [](Hub& h, const Manager& m, unsigned i) {
                h.onTxEqualizerBandQuality(i, m.txEqualizerBandQuality[int(i)]);
            },
            S::PerBand },
    };
    return settings;
}

unsigned int instancesOf(TxProcessingSetting::Group group)
{
    // There is no default branch, so a compiler that checks enum switches can point out a group
    // added later without a count here.
    switch (group) {
    case TxProcessingSetting::PerFilter:
        return Manager::kTxFilters;
    case TxProcessingSetting::PerBand:
        return Manager::kTxEqualizerBands;
    case TxProcessingSetting::Single:
        break;
    }
    // A Single setting is seeded once, with index 0.
    return 1;
}

// Each run of settings of one group is seeded instance by instance: filter 0's enable, type,
// frequency, quality and gain, then filter 1's, and so on.
void seedTxProcessing(Hub& hub, const Manager& manager)
{
    const auto& settings = txProcessingSettings();
    for (std::size_t first = 0; first < settings.size();) {
        const TxProcessingSetting::Group group = settings[first].group;
        // The run is the half-open range from first to end. A Single entry is a run of its own,
        // while the other groups grow over their neighbours. The five filter entries stand at
        // positions 48 to 52, so there first is 48 and end stops at 53, at the equaliser's enable;
        // the three band entries at 55 to 57 end at the table's size, 58.
        std::size_t end = first + 1;
        while (group != TxProcessingSetting::Single && end < settings.size() && settings[end].group == group)
            ++end;
        // The instance is the outer loop and the setting the inner one; swapping them would send
        // the enables of the filters first, then their types, and so on.
        for (unsigned int index = 0; index < instancesOf(group); ++index)
            for (std::size_t s = first; s < end; ++s)
                settings[s].seed(hub, manager, index);
        // Continues behind the run just seeded, so no entry is visited twice. As end is at least
        // first + 1, the loop always advances.
        first = end;
    }
}
} // namespace

Zavrin2DX::Zavrin2DX(QWidget* parent)
    : DeviceAbstract(parent)
{
    SDR::registerCwParamMetaType();
    TransceiverZavrin2::registerMetaType();
    // Registered under its name so that a queued connection, which looks its argument types up by
    // name, can copy a QHostAddress into the event.
    qRegisterMetaType<QHostAddress>("QHostAddress");

    tqv::init();

    // The log file is set up before Qt's messages are relayed into it.
    setupLogging();
    startLogRelay();

    m_functions = std::make_shared<FunctionsZavrin2DX>();
    // The unique_ptr takes ownership of the object instance() returns and deletes it with this
    // root, so other code must not delete it.
    m_searcher.reset(Zavrin2Searcher::instance());
    // The functions object exists and is filled from the amateur region here, so
    // getAvalibleFunctions() has something to return before a manager is set.
    m_functions->fill(*AmateurRegion::instance());
}

Zavrin2DX::~Zavrin2DX()
{
    // The host's timer must be done with the keyer's tick, and the stream and the host's audio
    // threads with the hub, before the members go.
    teardownForDestruction();
    // After the teardown, whose closes log what each stream saw.
    stopLogRelay();
}

QString Zavrin2DX::name()
{
    return QStringLiteral("Zavrin2DX");
}

// The host gets a plain pointer while m_functions keeps the ownership, so the caller must not
// delete it. changeSampleRate writes the current rates into this same object, and a host that
// holds the pointer sees them change.
DeviceFunctionsAbstract* Zavrin2DX::getAvalibleFunctions()
{
    return m_functions.get();
}

SDR::CwParam Zavrin2DX::cwParam() const
{
    return m_cwParam;
}

void Zavrin2DX::setIqRecorder(IqRecorder* p)
{
    m_iqRecorder = p;
}

void Zavrin2DX::setManager(DeviceManagerAbstract* manager)
{
    // Both are preconditions: the sensors are used further down without another test.
    TQ_ASSERT(manager != nullptr);
    TQ_ASSERT(manager->sensors() != nullptr);
    // Setting the same manager again does nothing; otherwise the connections below would be made
    // twice and each change would reach its slot twice. m_manager is a QPointer that turns null
    // when its manager is deleted, so a new manager that happens to reuse the old address is still
    // taken as new.
    if (manager == m_manager)
        return;
    // Stored before the rate refresh at the end, because changeSampleRate sends the rate index to
    // m_manager.
    m_manager = manager;
    m_control->setManager(manager);

    Ui_Options& ui = m_options->ui;
    // A box emits toggled only when its state changes, so the present states are copied by hand;
    // the connections below carry just what follows.
    manager->setExtCtrlEnable(ui.chbExtCtrlEnable->isChecked());
    manager->setWideFilter(ui.chbLpf->isChecked());
    manager->setWideFilterAuto(ui.chbAuto->isChecked());
    manager->setVhfLna(ui.cbVhfLna->isChecked());
    manager->setExternalReference(ui.chbPll->isChecked());

    DspZavrin2DX* hub = m_dsp.get();
    // The hub knows the sensors object before its readings are switched on.
    hub->setSensors(manager->sensors());
    manager->sensors()->setEnableSensors(true);

    // The rows run in several directions: from the form to the manager, from the manager to the
    // hub or this root, and with wfmStereo from the hub back to the manager. The string form also
    // reaches this class's private slots, such as setCtcssLevel and on4k, through the meta-object.
    const struct {
        const QObject* sender;
        const char* signal;
        const QObject* receiver;
        const char* method;
    } frontEndAndDisplay[] = {
        { ui.chbExtCtrlEnable, SIGNAL(toggled(bool)), manager, SLOT(setExtCtrlEnable(bool)) },
        { ui.chbLpf, SIGNAL(toggled(bool)), manager, SLOT(setWideFilter(bool)) },
        { ui.chbAuto, SIGNAL(toggled(bool)), manager, SLOT(setWideFilterAuto(bool)) },
        { ui.cbVhfLna, SIGNAL(toggled(bool)), manager, SLOT(setVhfLna(bool)) },
        { ui.chbPll, SIGNAL(toggled(bool)), manager, SLOT(setExternalReference(bool)) },
        { manager, SIGNAL(ctcssLevelChanged(int)), this, SLOT(setCtcssLevel(int)) },
        { manager, SIGNAL(sDeviceAvalible()), this, SLOT(isDeviceAvalible()) },
        { manager, SIGNAL(waterfallFilterChanged(bool)), hub, SLOT(setWaterfallFilter(bool)) },
        { manager, SIGNAL(apfChanged(quint32, bool)), hub, SLOT(setApf(quint32, bool)) },
        { manager, SIGNAL(dseChanged(quint32, bool)), hub, SLOT(setDse(quint32, bool)) },
        { manager, SIGNAL(display4kModeChanged(bool)), this, SLOT(on4k(bool)) },
        { hub, SIGNAL(wfmStereo(quint32, bool)), manager, SLOT(onWfmStereo(quint32, bool)) },
        { manager, SIGNAL(micIdChanged(quint32, quint32)), this, SLOT(setMicId(quint32, quint32)) },
    };
    for (const auto& c : frontEndAndDisplay)
        CHECKED_CONNECT(c.sender, c.signal, c.receiver, c.method);

    // The seeding calls the hub's setters directly with the manager's current values. The signals
    // announce changes only, so without this step the hub would keep its own values until someone
    // altered each setting.
    seedTxProcessing(*hub, *manager);
    for (const TxProcessingSetting& s : txProcessingSettings())
        CHECKED_CONNECT(manager, s.signal, hub, s.slot);

    // With this as the context object the timer is dropped if the root is destroyed within the
    // delay. The manager or the form can still go earlier, which is why handDeviceMenu tests both
    // again.
    QTimer::singleShot(kMenuHandOverMs, this, [this] { handDeviceMenu(); });

    connect(
        manager, &DeviceManagerAbstract::hideSpectrumSlopesChanged, this, &Zavrin2DX::onHideSpectrumSlopes);
    // Both ways, so the hub and the rates are refreshed whatever the stored flag was.
    const bool hide = manager->hideSpectrumSlopes;
    // Of the two calls at least one passes the equality test in onHideSpectrumSlopes. With the
    // member false and the stored flag true, the first call returns at once and the second applies
    // true. With both false, the first applies true and the second goes back to false, so the
    // refresh runs twice and ends at the stored value.
    onHideSpectrumSlopes(!hide);
    onHideSpectrumSlopes(hide);

    attachKeyerTick(manager->timer);
}

void Zavrin2DX::attachKeyerTick(HighResTimer* timer)
{
    // The old tick is taken off first, even when the new timer is null, so the keyer is never
    // ticked from two timers at once.
    detachKeyerTick();
    // m_keyerTick is empty until it has been assigned, and calling an empty std::function throws
    // std::bad_function_call, so an empty one is not attached.
    if (timer == nullptr || !m_keyerTick)
        return;
    // The id has a meaning only for the timer that issued it, so the two members are set together
    // here and cleared together in detachKeyerTick.
    m_keyerTickId = timer->attach(m_keyerTick);
    m_keyerTimer = timer;
}

void Zavrin2DX::detachKeyerTick()
{
    // The pointer is null when no tick was attached or when the host has already deleted the
    // timer; then there is nothing to take off.
    if (m_keyerTimer)
        m_keyerTimer->deattach(m_keyerTickId);
    // Clearing both members lets this be called again without effect, as happens when the teardown
    // follows an earlier detach.
    m_keyerTimer.clear();
    m_keyerTickId = HighResTimer::CallbackId::None;
}

void Zavrin2DX::handDeviceMenu()
{
    // Runs after a delay, so the manager may have been deleted or the form released in the
    // meantime. Each early return leaves m_menuHandedOver false, and the menu stays the root's to
    // delete.
    if (!m_manager || !m_options)
        return;
    QMenu* menu = m_options->menu();
    if (menu == nullptr)
        return;
    m_manager->setDeviceMenu(menu);
    // Set only after the manager has received the menu; from here on releaseUnhandedMenu leaves it
    // alone.
    m_menuHandedOver = true;
}

void Zavrin2DX::releaseUnhandedMenu()
{
    // After the hand-over the menu belongs to the host, and deleting it here as well would destroy
    // it twice. A form without a menu returns null, for which delete does nothing.
    if (m_options && !m_menuHandedOver)
        delete m_options->menu();
}

void Zavrin2DX::onHideSpectrumSlopes(bool enable)
{
    // An unchanged flag stops here, which spares the hub and the listeners of changedSampleRate a
    // needless refresh.
    if (enable == m_hideSpectrumSlopes)
        return;
    // Stored before the rate is applied again, because changeSampleRate reads this member to
    // choose the panorama table.
    m_hideSpectrumSlopes = enable;
    m_dsp->setHideSpectrumSlopes(enable);
    // The index stays the same but the panorama widths differ. A combo without a selection gives
    // -1, which changeSampleRate ignores.
    changeSampleRate(m_sampleRate->currentIndex());
}

void Zavrin2DX::on4k(bool state)
{
    m_options->set4k(state);
}

// Applies a rate index to everything that depends on it. With index 2 and the slopes hidden, both
// sample rates become 156250, the receive panorama 144000 and the transmit panorama 36000; with
// the slopes shown the panoramas are 156250 and 39062.5.
void Zavrin2DX::changeSampleRate(int index)
{
    // A combo box reports -1 when it is cleared or has no selection. The test must come before the
    // cast, which would turn -1 into a huge unsigned number.
    if (index < 0 || index >= kSampleRates)
        return;
    const auto i = static_cast<std::size_t>(index);
    const double rate = sampleRateList.at(i);
    m_functions->m_currentSampleRateRX = rate;
    m_functions->m_currentSampleRateTX = rate;
    // Both tables are const vectors of the same type, so the reference binds to one of them
    // directly and no copy is made. Only the panorama widths follow the slopes flag, not the
    // sample rates.
    const std::vector<double>& panorama = m_hideSpectrumSlopes ? sampleRateSpList : sampleRateList;
    m_functions->m_currentPanSampleRateRX = panorama.at(i);
    // The transmit panorama takes entry 0, the narrowest width, whatever the index.
    m_functions->m_currentPanSampleRateTX = panorama.at(0);
    // The IQ writers get the true sample rate, not the panorama width, since the slopes flag
    // changes only what is displayed. The write access is a temporary that ends with each
    // statement, so one writer is released before the next is taken.
    for (const auto& writer : m_iqFiles)
        writer.get_for_write()->setSampleRate(rate);
    // Emitted after the four fields are written, so a directly connected slot that reads the
    // functions object finds the new values. The argument is the receive panorama width, which
    // differs from the sample rate while the slopes are hidden.
    emit changedSampleRate(m_functions->m_currentPanSampleRateRX);
    // The rate can change before a manager is set or after the host has deleted it; the rest of
    // the update still takes place then.
    if (m_manager)
        m_manager->setSampleRateIndex(static_cast<uint>(index));
}

