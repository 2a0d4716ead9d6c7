/*
 * Supplies a complete set of default answers about a device, so a concrete device overrides just
 * the questions it answers differently. Most lookups are keyed by a Mode, and the filter ones add
 * an index within that mode. The small records carry list entries back by value, so the caller
 * owns what it receives. Nothing is stored here: each default is a constant or an empty result.
 */
#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

/// What a device can do, as the host asks it: rates, preamp steps, modes, filters, bands.
/// The host calls through the virtual table, so the order of the operations is fixed.
class DeviceFunctionsAbstract
{
public:
    // The underlying type and each value are written out, so a mode inserted in the middle cannot
    // silently renumber the others.
    enum Mode : qint32 {
        AM = 0,
        SAM = 1,
        DSB = 2,
        LSB = 3,
        USB = 4,
        CW = 5,
        NFM = 6,
        DIGL = 7,
        DIGU = 8,
        WFM = 9,
        DRM = 10
    };

    struct MIC {
        qint32 id = 0;
        QString name;
    };

    // AM has the value 0, so a zeroed item and a default-constructed one name the same mode.
    struct ModeItem {
        Mode mode = AM;
        QString name;
    };

    struct GlobalBand {
        quint64 low = 0;
        quint64 high = 0;
        QString name;
    };

    // Same fields as GlobalBand but a separate type, so the compiler refuses one list where the
    // other is expected.
    struct AmatureBand {
        quint64 low = 0;
        quint64 high = 0;
        QString name;
    };

    virtual ~DeviceFunctionsAbstract();

    // The defaults are what the host assumes of a device that does not answer an operation.

    virtual int getPreampIndex(bool /*attenuator*/, bool /*amplifier*/) { return 0; }
    // The default writes neither output, so a caller must initialise both flags before the call.
    virtual void getAttAmpFromIndex(int /*index*/, bool* /*attenuator*/, bool* /*amplifier*/) { }
    virtual int maxPowerAmp() { return 0; }
    // One of four yes/no questions answered yes by default, with recorderIQ, isMicVisible and
    // avalibleSoundCard; the other bool defaults are no.
    virtual bool showTxSpectrumInCwWithMoc() { return true; }
    virtual bool recorderIQ() { return true; }
    virtual double bandScopeMaxWide() { return 80000000.0; }
    virtual QList<double> sampleRates() { return {}; }
    virtual QStringList preamps() { return {}; }
    virtual bool variablePreamp() { return false; }
    // With the next two defaults this describes a range from -30 to 0 in steps of 0.5, which is 61
    // settings. They stand even though variablePreamp answers no, so that answer has to be checked
    // separately.
    virtual float minimumPreamp() { return -30.0f; }
    virtual float maximumPreamp() { return 0.0f; }
    virtual float stepPreamp() { return 0.5f; }
    // A default rate of 0.0 means a caller must test the value before dividing by it.
    virtual double getCurrentSampleRateRX() { return 0.0; }
    virtual double getCurrentSampleRateTX() { return 0.0; }
    virtual double getCurrentPanSampleRateRX() { return 0.0; }
    virtual double getCurrentPanSampleRateTX() { return 0.0; }
    virtual bool enabledBandScope() { return false; }
    virtual QList<GlobalBand> listBands() { return {}; }
    virtual QList<AmatureBand> listAmatureBands() { return {}; }
    // The two band lookups fall back differently: this one to 0, which is also a valid list index,
    // the next to -1, which is not.
    virtual int getBand(unsigned int /*frequency*/) { return 0; }
    virtual int getBandFromFreq(double /*frequency*/) { return -1; }
    virtual QList<ModeItem> listModes() { return {}; }
    virtual Mode defaultMode(unsigned int /*band*/) { return AM; }
    // Both channel counts default to 1, not 0, so a loop over channels runs once for a device that
    // overrides neither.
    virtual int rxMaxChannel() { return 1; }
    virtual int txMaxChannel() { return 1; }
    virtual QList<MIC> listMicrophones() { return {}; }
    virtual bool isMicVisible(Mode /*mode*/) { return true; }
    // Takes the mode as a plain unsigned int, unlike its neighbours; an override declared with
    // Mode would be a different function.
    virtual int defaultAgcMode(unsigned int /*mode*/) { return 0; }
    virtual QStringList listAgc() { return {}; }
    virtual int defaultFilterId(Mode /*mode*/) { return 0; }
    virtual int maxFilterNum() { return 0; }
    virtual bool isFilterVisible(Mode /*mode*/) { return false; }
    virtual bool isEnableVaribleFilter(Mode /*mode*/) { return false; }
    // Zero filters by default, so no index is valid for filterName or listFilterNum, and they
    // answer an empty name and a zero-width pair.
    virtual int filterNum(Mode /*mode*/) { return 0; }
    virtual QString filterName(Mode /*mode*/, unsigned int /*index*/) { return {}; }
    virtual QPair<double, double> listFilterNum(Mode /*mode*/, unsigned int /*index*/)
    {
        return { 0.0, 0.0 };
    }
    virtual bool isSimmetricFilter(Mode /*mode*/) { return false; }
    virtual bool isLockFilter(Mode /*mode*/) { return false; }
    virtual bool isFilterEnable(Mode /*mode*/) { return false; }
    virtual QPair<double, double> filterLimits(Mode /*mode*/) { return { 0.0, 0.0 }; }
    virtual bool Vox() { return false; }
    virtual bool Fan() { return false; }
    virtual bool Temperature() { return false; }
    virtual bool Upit() { return false; }
    virtual bool Ipit() { return false; }
    virtual int defaultPreamp() { return 0; }
    virtual bool savePreampInBand() { return false; }
    virtual bool useLpf() { return false; }
    virtual double samleRateLineOut() { return 0.0; }
    virtual int rxAntSwCount() { return 0; }
    virtual int txAntSwCount() { return 0; }
    virtual int rxVhfAntSwCount() { return 0; }
    virtual int txVhfAntSwCount() { return 0; }
    virtual int extCtrlBits() { return 0; }
    virtual bool duplex() { return false; }
    virtual QStringList antRxHf() { return {}; }
    virtual QStringList antTxHf() { return {}; }
    virtual QStringList antRxVHf() { return {}; }
    virtual QStringList antTxVHf() { return {}; }
    virtual QStringList antRxUHf() { return {}; }
    virtual QStringList antTxUHf() { return {}; }
    virtual bool enableAdcIn() { return false; }
    virtual bool enableDacOut() { return false; }
    virtual bool isRemote() { return false; }
    virtual bool atu() { return false; }
    virtual bool avalibleSoundCard() { return true; }
};
