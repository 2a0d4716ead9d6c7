/*
 * Answers a host's questions about a radio device from constant tables: which modes, filters,
 * preamp steps, rates, bands and antennas there are, and which defaults apply. The mode is the
 * shared key. It indexes the traits table and both filter edge tables, so their rows have to stand
 * in the same order, and the methods that look a mode up check its range first. fill() has to run
 * before the list getters, which return what it stored, while the table answers work without it.
 * The current rates and the LPF flag are plain fields that the getters read afresh at each call.
 */
#include "FunctionsZavrin2DX.h"

#include "AmateurRegion.h"
#include "Zavrin2Tables.h"

#include <QCoreApplication>
#include <QDebug>

namespace
{

using Row = std::array<qint32, FunctionsZavrin2DX::kFilterCount>;
using Mode = DeviceFunctionsAbstract::Mode;

// A low row and a high row belong together, index by index. Index 3 here runs from -2500 to 2500,
// a width of 5000 Hz, which kVoiceNames calls "5K", so a changed edge needs its name changed too.
constexpr Row kVoiceLow { -1500, -1750, -2000, -2500, -3000, -4000, -5000, -6000, -8000 };
constexpr Row kVoiceHigh { 1500, 1750, 2000, 2500, 3000, 4000, 5000, 6000, 8000 };
// Sideband filters stop 70 Hz short of the carrier.
constexpr Row kLowerSideLow { -1800, -2000, -2200, -2500, -2700, -2900, -3000, -3300, -3500 };
// With the row above, index 6 runs from -3000 to -70. That passes 2930 Hz, but the filter is
// called "3.0K".
constexpr Row kLowerSideHigh { -70, -70, -70, -70, -70, -70, -70, -70, -70 };
constexpr Row kUpperSideLow { 70, 70, 70, 70, 70, 70, 70, 70, 70 };
constexpr Row kUpperSideHigh { 1800, 2000, 2200, 2500, 2700, 2900, 3000, 3300, 3500 };
constexpr Row kCwLow { -25, -50, -125, -200, -250, -325, -400, -500, -600 };
constexpr Row kCwHigh { 25, 50, 125, 200, 250, 325, 400, 500, 600 };
constexpr Row kWfmLow { -25000, -40000, -55000, -60000, -75000, -90000, -120000, -140000, -155000 };
constexpr Row kWfmHigh { 25000, 40000, 55000, 60000, 75000, 90000, 120000, 140000, 155000 };
// One filter repeated nine times. The table keeps its full width, and an index from 0 to 8 yields
// the same edges.
constexpr Row kDrmLow { -5000, -5000, -5000, -5000, -5000, -5000, -5000, -5000, -5000 };
constexpr Row kDrmHigh { 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000 };

// Filter names are the filters' widths, the sideband offset left out.
const char* const kVoiceNames[] = { "3K", "3.5K", "4K", "5K", "6K", "8K", "10K", "12K", "16K" };
const char* const kSidebandNames[] = { "1.8K", "2K", "2.2K", "2.5K", "2.7K", "2.9K", "3.0K", "3.3K", "3.5K" };
// Whole widths in Hz, without the K of the other lists: index 4, from -250 to 250, is "500".
const char* const kCwNames[] = { "50", "100", "250", "400", "500", "650", "800", "1000", "1200" };
const char* const kWfmNames[] = { "50K", "80K", "110K", "120K", "150K", "180K", "240K", "280K", "310K" };

struct ModeTraits {
    const char* name;
    // A position in the AGC list that fill() builds: 1 is Long, 2 is Slow, 4 is Fast.
    int agc;
    // The default column of the filter tables: 3 gives the voice modes 5 kHz, 6 gives the
    // sidebands an outer edge at 3000 Hz, 1 gives CW 100 Hz.
    int filterId;
    // Limits in Hz relative to the carrier. A sideband mode has 0 as one of them, which keeps its
    // range on one side.
    double limitLow;
    double limitHigh;
    // Needs kFilterCount entries, because filterName() checks the index against that count alone.
    // It is null for DRM, which filterName() answers before it reads this pointer.
    const char* const* filterNames;
};

// Indexed by Mode. DRM's single filter is named apart, for every index.
const ModeTraits kModes[FunctionsZavrin2DX::kModeCount] = {
    { "AM", 1, 3, -18000, 18000, kVoiceNames },
    { "SAM", 1, 3, -18000, 18000, kVoiceNames },
    { "DSB", 1, 3, -18000, 18000, kVoiceNames },
    { "LSB", 2, 6, -10000, 0, kSidebandNames },
    { "USB", 2, 6, 0, 10000, kSidebandNames },
    { "CW", 4, 1, -10000, 10000, kCwNames },
    { "NFM", 1, 3, -18000, 18000, kVoiceNames },
    { "DIGL", 2, 6, -15000, 0, kSidebandNames },
    { "DIGU", 2, 6, 0, 15000, kSidebandNames },
    { "WFM", 1, 0, -156000, 156000, kWfmNames },
    { "DRM", 1, 0, -5000, 5000, nullptr },
};
constexpr int kDefaultAgc = 1;
// Equal to the limit of WFM, the widest row of kModes, so an unknown mode gets no tighter range
// than a known one.
constexpr double kUnknownModeLimit = 156000;
// Bits of the modes whose filters are symmetric around the carrier.
constexpr unsigned kSymmetricModes = 0x667;

// The order in which the host lists the modes.
constexpr Mode kModeOrder[] = { DeviceFunctionsAbstract::AM, DeviceFunctionsAbstract::SAM,
    DeviceFunctionsAbstract::DSB, DeviceFunctionsAbstract::LSB, DeviceFunctionsAbstract::USB,
    DeviceFunctionsAbstract::CW, DeviceFunctionsAbstract::NFM, DeviceFunctionsAbstract::WFM,
    DeviceFunctionsAbstract::DIGL, DeviceFunctionsAbstract::DIGU, DeviceFunctionsAbstract::DRM };

struct PreampStep {
    bool attenuator;
    bool amplifier;
};
// Indexed by preamp step: a 20 dB attenuator and a 10 dB amplifier.
constexpr PreampStep kPreampSteps[] = { { true, false }, { true, true }, { false, false }, { false, true } };
constexpr int kPreampStepCount = int(sizeof(kPreampSteps) / sizeof(kPreampSteps[0]));
// The step with neither part switched in. Steps 0 to 3 come to -20, -10, 0 and +10 dB.
constexpr int kPreampZeroDb = 2;

// Has to pass before a mode from outside is used as an index, since an enum variable can hold a
// number that names no mode.
bool knownMode(Mode mode)
{
    return mode >= 0 && mode < FunctionsZavrin2DX::kModeCount;
}

} // namespace

// One row for each mode, in the order of kModes. NFM reuses the voice row, and DIGL and DIGU reuse
// those of LSB and USB.
const FunctionsZavrin2DX::FilterTable FunctionsZavrin2DX::FilterFreqLow { kVoiceLow, kVoiceLow, kVoiceLow,
    kLowerSideLow, kUpperSideLow, kCwLow, kVoiceLow, kLowerSideLow, kUpperSideLow, kWfmLow, kDrmLow };
const FunctionsZavrin2DX::FilterTable FunctionsZavrin2DX::FilterFreqHigh { kVoiceHigh, kVoiceHigh, kVoiceHigh,
    kLowerSideHigh, kUpperSideHigh, kCwHigh, kVoiceHigh, kLowerSideHigh, kUpperSideHigh, kWfmHigh, kDrmHigh };

FunctionsZavrin2DX::FunctionsZavrin2DX() = default;

// Most lists are appended to, not replaced, so a second call would double the rates, microphones,
// modes and bands.
void FunctionsZavrin2DX::fill(const AmateurRegion& bandPlan)
{
    // sampleRateList needs at least one entry. Its first rate replaces the value the two fields
    // start with.
    m_currentSampleRateRX = sampleRateList.at(0);
    m_currentSampleRateTX = sampleRateList.at(0);
    for (double rate : sampleRateList)
        m_sampleRates.append(rate);
    m_txChannels = 1;
    m_rxChannels = 2;

    m_microphones.append({ 0, QCoreApplication::translate("Zavrin2DX", "Mic 1") });
    m_microphones.append({ 1, QCoreApplication::translate("Zavrin2DX", "Mic 2") });
    m_microphones.append({ 2, QCoreApplication::translate("Zavrin2DX", "Mic PC") });

    m_agc = QStringList { "Off", "Long", "Slow", "Med", "Fast", "User" };
    m_preamps = listPreamp;

    // A mode's place in this list is not its number: WFM is listed eighth but has index 9 in
    // kModes. Names are therefore looked up by mode.
    for (Mode mode : kModeOrder)
        m_modes.append({ mode, QString::fromLatin1(kModes[mode].name) });

    m_bands.append({ 0, 160000000, QCoreApplication::translate("Zavrin2DX", "RF") });

    for (AmateurRegion::Band band : bandPlan.bands()) {
        if (band == AmateurRegion::Band07M)
            continue;
        const AmateurRegion::BandInfo info = bandPlan.getInfo(band);
        // A band left out leaves no gap, so the next one takes its position, and that position is
        // what getBandFromFreq() returns.
        if (!info.valid)
            continue;
        m_amatureBands.append({ info.low, info.high, info.name });
    }
}

// The four steps cover every combination of the two flags, so the search finds a row: amplifier
// alone gives 3. The return after the loop matters only if a combination is taken out of the
// table.
int FunctionsZavrin2DX::getPreampIndex(bool attenuator, bool amplifier)
{
    for (int step = 0; step < kPreampStepCount; ++step) {
        if (kPreampSteps[step].attenuator == attenuator && kPreampSteps[step].amplifier == amplifier)
            return step;
    }
    return kPreampZeroDb;
}

// The reverse of getPreampIndex(). Either pointer may be null if the caller wants just one flag.
// An index outside 0 to 3 reports both parts as off, like step 2, and the table is not read for
// it.
void FunctionsZavrin2DX::getAttAmpFromIndex(int index, bool* attenuator, bool* amplifier)
{
    const bool known = index >= 0 && index < kPreampStepCount;
    if (attenuator)
        *attenuator = known && kPreampSteps[index].attenuator;
    if (amplifier)
        *amplifier = known && kPreampSteps[index].amplifier;
}

int FunctionsZavrin2DX::maxPowerAmp()
{
    return 100;
}

QList<double> FunctionsZavrin2DX::sampleRates()
{
    return m_sampleRates;
}

QStringList FunctionsZavrin2DX::preamps()
{
    return m_preamps;
}

double FunctionsZavrin2DX::getCurrentSampleRateRX()
{
    return m_currentSampleRateRX;
}

double FunctionsZavrin2DX::getCurrentSampleRateTX()
{
    return m_currentSampleRateTX;
}

double FunctionsZavrin2DX::getCurrentPanSampleRateRX()
{
    return m_currentPanSampleRateRX;
}

double FunctionsZavrin2DX::getCurrentPanSampleRateTX()
{
    return m_currentPanSampleRateTX;
}

bool FunctionsZavrin2DX::enabledBandScope()
{
    return true;
}

QList<DeviceFunctionsAbstract::GlobalBand> FunctionsZavrin2DX::listBands()
{
    return m_bands;
}

QList<DeviceFunctionsAbstract::AmatureBand> FunctionsZavrin2DX::listAmatureBands()
{
    return m_amatureBands;
}

// Returns a position in m_amatureBands, or -1 outside all of them. Both edges count as inside, and
// where two bands share an edge the earlier one wins.
int FunctionsZavrin2DX::getBandFromFreq(double frequency)
{
    for (int i = 0; i < m_amatureBands.size(); ++i) {
        const AmatureBand& band = m_amatureBands.at(i);
        if (double(band.low) <= frequency && frequency <= double(band.high))
            return i;
    }
    return -1;
}

QList<DeviceFunctionsAbstract::ModeItem> FunctionsZavrin2DX::listModes()
{
    return m_modes;
}

// Bands count from 0: up to 4 is LSB, 5 to 8 USB, 9 to 12 NFM. A -1 for "no band" turns into a
// huge unsigned number, fails all three tests and ends as AM.
DeviceFunctionsAbstract::Mode FunctionsZavrin2DX::defaultMode(unsigned int band)
{
    if (band <= 4)
        return LSB;
    if (band <= 8)
        return USB;
    if (band <= 12)
        return NFM;
    return AM;
}

int FunctionsZavrin2DX::rxMaxChannel()
{
    return m_rxChannels;
}

int FunctionsZavrin2DX::txMaxChannel()
{
    return m_txChannels;
}

QList<DeviceFunctionsAbstract::MIC> FunctionsZavrin2DX::listMicrophones()
{
    return m_microphones;
}

bool FunctionsZavrin2DX::isMicVisible(Mode mode)
{
    return mode != CW;
}

// The mode arrives as an unsigned number, so a single comparison also catches a negative value
// that was converted on the way.
int FunctionsZavrin2DX::defaultAgcMode(unsigned int mode)
{
    return mode < unsigned(kModeCount) ? kModes[mode].agc : kDefaultAgc;
}

QStringList FunctionsZavrin2DX::listAgc()
{
    return m_agc;
}

int FunctionsZavrin2DX::defaultFilterId(Mode mode)
{
    return knownMode(mode) ? kModes[mode].filterId : 0;
}

int FunctionsZavrin2DX::maxFilterNum()
{
    return kFilterCount;
}

bool FunctionsZavrin2DX::isFilterVisible(Mode)
{
    return true;
}

bool FunctionsZavrin2DX::isEnableVaribleFilter(Mode mode)
{
    return mode != DRM;
}

int FunctionsZavrin2DX::filterNum(Mode mode)
{
    return mode == DRM ? 1 : kFilterCount;
}

QString FunctionsZavrin2DX::filterName(Mode mode, unsigned int index)
{
    if (mode == DRM)
        return QStringLiteral("10K");
    // The result is then a null string, without the warning that listFilterNum() logs for the same
    // input.
    if (!knownMode(mode) || index >= unsigned(kFilterCount))
        return {};
    return QString::fromLatin1(kModes[mode].filterNames[index]);
}

// USB with index 6 gives 70 and 3000. An unknown mode or index gives two zeros, a width no table
// entry has.
QPair<double, double> FunctionsZavrin2DX::listFilterNum(Mode mode, unsigned int index)
{
    if (!knownMode(mode) || index >= unsigned(kFilterCount)) {
        qWarning() << "FunctionsZavrin2DX::listFilterNum(): no filter" << index << "in mode" << int(mode);
        return { 0.0, 0.0 };
    }
    return { double(FilterFreqLow[mode][index]), double(FilterFreqHigh[mode][index]) };
}

// Picks the mode's bit: for CW, 5, the mask shifted right is 0x33, whose lowest bit is set; for
// LSB, 3, it is 0xCC, so the answer is false. The range check goes first because shifting by the
// width of the type or more is undefined.
bool FunctionsZavrin2DX::isSimmetricFilter(Mode mode)
{
    return knownMode(mode) && ((kSymmetricModes >> unsigned(mode)) & 1u) != 0;
}

bool FunctionsZavrin2DX::isLockFilter(Mode mode)
{
    return mode == DRM;
}

bool FunctionsZavrin2DX::isFilterEnable(Mode)
{
    return true;
}

QPair<double, double> FunctionsZavrin2DX::filterLimits(Mode mode)
{
    if (!knownMode(mode))
        return { -kUnknownModeLimit, kUnknownModeLimit };
    return { kModes[mode].limitLow, kModes[mode].limitHigh };
}

bool FunctionsZavrin2DX::Vox()
{
    return true;
}

bool FunctionsZavrin2DX::Fan()
{
    return true;
}

bool FunctionsZavrin2DX::Temperature()
{
    return true;
}

bool FunctionsZavrin2DX::Upit()
{
    return true;
}

int FunctionsZavrin2DX::defaultPreamp()
{
    return kPreampZeroDb;
}

bool FunctionsZavrin2DX::savePreampInBand()
{
    return m_savePreampInBand;
}

bool FunctionsZavrin2DX::useLpf()
{
    return m_useLpf;
}

// The first rate of the list, whatever receive rate is current.
double FunctionsZavrin2DX::samleRateLineOut()
{
    return sampleRateList.at(0);
}

int FunctionsZavrin2DX::rxAntSwCount()
{
    return m_rxAntSwCount;
}

int FunctionsZavrin2DX::txAntSwCount()
{
    return m_txAntSwCount;
}

int FunctionsZavrin2DX::rxVhfAntSwCount()
{
    return 2;
}

int FunctionsZavrin2DX::txVhfAntSwCount()
{
    return 2;
}

int FunctionsZavrin2DX::extCtrlBits()
{
    return 7;
}

// As many names as m_rxAntSwCount starts with; a change to one needs the other. The same goes for
// the transmit and VHF lists and their counts.
QStringList FunctionsZavrin2DX::antRxHf()
{
    return { QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("ADC") };
}

QStringList FunctionsZavrin2DX::antTxHf()
{
    return { QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("DAC") };
}

QStringList FunctionsZavrin2DX::antRxVHf()
{
    return { QStringLiteral("A1"), QStringLiteral("ADC") };
}

QStringList FunctionsZavrin2DX::antTxVHf()
{
    return { QStringLiteral("A1"), QStringLiteral("DAC") };
}

bool FunctionsZavrin2DX::enableAdcIn()
{
    return true;
}

bool FunctionsZavrin2DX::enableDacOut()
{
    return true;
}
