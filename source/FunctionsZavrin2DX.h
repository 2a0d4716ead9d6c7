#pragma once
#include "interfaces/DeviceFunctionsAbstract.h"

#include <QList>
#include <QStringList>

#include <array>

class AmateurRegion;

/// The Zavrin2DX's answers to the host's capability questions.
class FunctionsZavrin2DX : public DeviceFunctionsAbstract
{
public:
    static constexpr int kModeCount = 11;
    static constexpr int kFilterCount = 9;
    using FilterTable = std::array<std::array<qint32, kFilterCount>, kModeCount>;

    // Receive filter edges in Hz relative to the tuned frequency, [mode][filter index].
    static const FilterTable FilterFreqLow;
    static const FilterTable FilterFreqHigh;

    FunctionsZavrin2DX();

    /// Fills the lists: rates, microphones, AGC and preamp names, modes, the general band
    /// and the amateur bands that the band plan offers (never 0.7 m). Called once; the
    /// amateur list keeps the band plan's options of that moment.
    void fill(const AmateurRegion& bandPlan);

    int getPreampIndex(bool attenuator, bool amplifier) override;
    void getAttAmpFromIndex(int index, bool* attenuator, bool* amplifier) override;
    int maxPowerAmp() override;
    QList<double> sampleRates() override;
    QStringList preamps() override;
    double getCurrentSampleRateRX() override;
    double getCurrentSampleRateTX() override;
    double getCurrentPanSampleRateRX() override;
    double getCurrentPanSampleRateTX() override;
    bool enabledBandScope() override;
    QList<GlobalBand> listBands() override;
    QList<AmatureBand> listAmatureBands() override;
    int getBandFromFreq(double frequency) override;
    QList<ModeItem> listModes() override;
    Mode defaultMode(unsigned int band) override;
    int rxMaxChannel() override;
    int txMaxChannel() override;
    QList<MIC> listMicrophones() override;
    bool isMicVisible(Mode mode) override;
    int defaultAgcMode(unsigned int mode) override;
    QStringList listAgc() override;
    int defaultFilterId(Mode mode) override;
    int maxFilterNum() override;
    bool isFilterVisible(Mode mode) override;
    bool isEnableVaribleFilter(Mode mode) override;
    int filterNum(Mode mode) override;
    QString filterName(Mode mode, unsigned int index) override;
    QPair<double, double> listFilterNum(Mode mode, unsigned int index) override;
    bool isSimmetricFilter(Mode mode) override;
    bool isLockFilter(Mode mode) override;
    bool isFilterEnable(Mode mode) override;
    QPair<double, double> filterLimits(Mode mode) override;
    bool Vox() override;
    bool Fan() override;
    bool Temperature() override;
    bool Upit() override;
    int defaultPreamp() override;
    bool savePreampInBand() override;
    bool useLpf() override;
    double samleRateLineOut() override;
    int rxAntSwCount() override;
    int txAntSwCount() override;
    int rxVhfAntSwCount() override;
    int txVhfAntSwCount() override;
    int extCtrlBits() override;
    QStringList antRxHf() override;
    QStringList antTxHf() override;
    QStringList antRxVHf() override;
    QStringList antTxVHf() override;
    bool enableAdcIn() override;
    bool enableDacOut() override;

    // Public: the root rewrites the current rates and the LPF flag as the user changes them.
    QList<double> m_sampleRates;
    QList<MIC> m_microphones;
    QList<ModeItem> m_modes;
    QList<AmatureBand> m_amatureBands;
    QList<GlobalBand> m_bands;
    QStringList m_preamps;
    QStringList m_agc;
    qint32 m_txChannels = 1;
    qint32 m_rxChannels = 2;
    double m_currentSampleRateRX = 39062.5;
    double m_currentSampleRateTX = 39062.5;
    double m_currentPanSampleRateRX = 36000.0;
    double m_currentPanSampleRateTX = 36000.0;
    bool m_savePreampInBand = true;
    bool m_useLpf = true;
    qint32 m_rxAntSwCount = 3;
    qint32 m_txAntSwCount = 3;
};
