/*
 * Works out which amateur bands, with which edges in Hz, apply to the user's country, ITU region
 * and options, and keeps the options in itu.ini. The constructor loads the file, then derives the
 * region and the 60 m availability from the country. bands() filters the band list and getInfo()
 * looks up a band's edges, trying country rules before the regional ones. init() stores those
 * results in m_bands, which band() searches, so init() has to run before band() can find anything.
 */
#include "AmateurRegion.h"

#include "Common.h"
#include "utils/SettingsCheck.h"
#include "utils/SettingsLock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSettings>

#include <algorithm>
#include <array>
#include <initializer_list>

// Stored countries are Qt 5 codes; Qt 6 renumbered them, so the tables below would silently
// point at other countries there.
static_assert(
    QLocale::LastCountry == 261, "the band plan's country tables use Qt 5's QLocale::Country numbering");

namespace
{

constexpr int kLastCountry = 261;
constexpr int kLastRegionTableCountry = 254;

const char* const kBandNames[]
    = { "160M", "80M", "60M", "40M", "30M", "20M", "17M", "15M", "12M", "11M", "10M", "6M", "2M", "0.7M" };
// The names fix the count. Their order must follow AmateurRegion::Band, since getInfo() indexes
// both this table and kBandEdges by band. A name added without a row of edges leaves that row
// zero-filled, with no compile error.
constexpr int kBandCount = int(sizeof(kBandNames) / sizeof(kBandNames[0]));

// Codes 1..254 not listed here are Region 2, as is every code outside 1..254.
constexpr std::array<int, 111> kRegion1Countries { 2, 3, 5, 6, 11, 14, 15, 17, 20, 21, 23, 27, 28, 33, 34, 35,
    37, 39, 41, 42, 48, 49, 54, 56, 57, 58, 59, 64, 66, 67, 68, 69, 73, 74, 79, 80, 81, 82, 83, 85, 91, 98,
    99, 103, 104, 105, 106, 109, 110, 111, 115, 118, 119, 120, 121, 122, 123, 124, 125, 128, 129, 132, 133,
    136, 137, 141, 142, 145, 146, 148, 151, 156, 157, 161, 162, 165, 172, 173, 175, 177, 178, 179, 184, 185,
    186, 187, 188, 189, 191, 192, 195, 197, 201, 205, 206, 207, 210, 212, 216, 217, 221, 222, 223, 224, 230,
    237, 239, 240, 242, 243, 254 };
// The order of the codes does not matter to contains(), but the array size does: one larger than
// the list pads it with zeros, and one too small fails to compile.
constexpr std::array<int, 35> kRegion3Countries { 1, 13, 18, 25, 32, 36, 44, 72, 100, 101, 102, 108, 112, 113,
    114, 130, 131, 134, 140, 147, 149, 150, 154, 163, 167, 170, 183, 190, 193, 198, 211, 214, 220, 229, 232 };

// One 60 m range in Hz and the QLocale codes it applies to. An initializer_list does not own its
// elements, so rows belong in a static table such as the one below, not in copies that outlive it.
struct Allocation60M {
    double low;
    double high;
    std::initializer_list<int> countries;
};

// limits60M() takes the first row that lists the country, so a code belongs in one row. Code 18,
// for example, gives 5250000 to 5310000.
const Allocation60M kAllocations60M[] = {
    { 5250000, 5310000, { 18 } },
    { 5250000, 5400000, { 19, 33, 215 } },
    { 5250000, 5450000, { 58, 71, 86, 87, 127, 183, 224 } },
    { 5258500, 5403500, { 60 } },
    { 5260000, 5410000, { 161 } },
    { 5275000, 5450000, { 111 } },
    { 5290000, 5450000, { 195 } },
    { 5298500, 5403500, { 105 } },
    { 5319000, 5349000, { 162 } },
    { 5330500, 5403500, { 225 } },
    { 5332000, 5405000, { 38, 96 } },
    { 5351500, 5366500,
        { 5, 10, 20, 21, 22, 27, 30, 44, 54, 56, 57, 63, 73, 74, 82, 85, 97, 98, 99, 100, 101, 106, 107, 110,
            115, 118, 123, 124, 125, 133, 139, 148, 151, 156, 166, 168, 170, 172, 191, 192, 197, 205, 206,
            217, 223, 227, 242 } },
    { 5351500, 5403500, { 173 } },
    { 5351500, 5405000, { 104 } },
    { 5353000, 5366000, { 154 } },
    { 5357500, 5363500, { 17 } },
    { 5363500, 5366500, { 177 } },
    { 5370000, 5450000, { 68 } },
    { 5418000, 5430000, { 55 } },
};

// Both edges are in Hz and belong to the band: band() compares with <= at each end.
struct Edges {
    quint64 low;
    quint64 high;
};

// region is indexed directly by the Region value; japan replaces all three for that country.
struct BandEdges {
    Edges region[3];
    Edges japan;
};

// Indexed by AmateurRegion::Band; the 60 m row is decided by the 60 m table instead.
const BandEdges kBandEdges[kBandCount] = {
    { { { 1810000, 2000000 }, { 1800000, 2000000 }, { 1800000, 2000000 } }, { 1800000, 1923500 } },
    { { { 3500000, 3800000 }, { 3500000, 4000000 }, { 3500000, 3900000 } }, { 3500000, 3805000 } },
    { { { 0, 0 }, { 0, 0 }, { 0, 0 } }, { 0, 0 } },
    { { { 7000000, 7200000 }, { 7000000, 7300000 }, { 7000000, 7300000 } }, { 7000000, 7200000 } },
    { { { 10100000, 10150000 }, { 10100000, 10150000 }, { 10100000, 10157300 } }, { 10100000, 10150000 } },
    { { { 14000000, 14350000 }, { 14000000, 14350000 }, { 14000000, 14350000 } }, { 14000000, 14350000 } },
    { { { 18068000, 18168000 }, { 18068000, 18168000 }, { 18068000, 18168000 } }, { 18068000, 18168000 } },
    { { { 21000000, 21450000 }, { 21000000, 21450000 }, { 21000000, 21450000 } }, { 21000000, 21450000 } },
    { { { 24890000, 24990000 }, { 24890000, 24990000 }, { 24890000, 24990000 } }, { 24890000, 24990000 } },
    { { { 26965000, 28000000 }, { 26965000, 28000000 }, { 26965000, 28000000 } }, { 26965000, 28000000 } },
    { { { 28000000, 29700000 }, { 28000000, 29700000 }, { 28000000, 29700000 } }, { 28000000, 29700000 } },
    { { { 50000000, 54000000 }, { 50000000, 54000000 }, { 50000000, 54000000 } }, { 50000000, 54000000 } },
    { { { 144000000, 146000000 }, { 144000000, 148000000 }, { 144000000, 148000000 } },
        { 144000000, 146000000 } },
    { { { 430000000, 440000000 }, { 420000000, 450000000 }, { 430000000, 450000000 } },
        { 430000000, 440000000 } },
};

// An override for one band. With valid false the edges are still filled in, and the flag alone
// tells the caller.
struct CountryRule {
    AmateurRegion::Band band;
    Edges edges;
    bool valid;
};

// Thailand inside Region 3; its 2 m rule holds in every region.
const CountryRule kThailandRegion3[] = {
    { AmateurRegion::Band80M, { 3500000, 3600000 }, true },
    { AmateurRegion::Band40M, { 7000000, 7200000 }, false },
    { AmateurRegion::Band30M, { 10100000, 10150000 }, false },
    { AmateurRegion::Band6M, { 50000000, 54000000 }, false },
};
const Edges kThailand2M { 144100000, 147000000 };

void setEdges(AmateurRegion::BandInfo& info, const Edges& edges, bool valid)
{
    info.low = edges.low;
    info.high = edges.high;
    info.valid = valid;
}

template <std::size_t N> bool contains(const std::array<int, N>& codes, int code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

} // namespace

AmateurRegion* AmateurRegion::INSTANCE = nullptr;

// Created on first use. The application object becomes the parent and deletes the instance along
// with itself, so it should exist before the first call.
AmateurRegion* AmateurRegion::instance()
{
    if (!INSTANCE)
        INSTANCE = new AmateurRegion(QCoreApplication::instance());
    return INSTANCE;
}

AmateurRegion::AmateurRegion(QObject* parent)
    : QObject(parent)
{
    // The system country is set first because it is what gets written when there is no file yet,
    // and it is the default handed to the read of the Country key.
    m_country = QLocale::system().country();
    const bool existed = QFile::exists(fileName());
    if (!existed)
        saveSettings();
    qRegisterMetaType<AmateurRegion::Band>("AmateurRegion::Band");
    restoreSettings();
    // The availability and the region follow from the country, so they must be set after
    // restoreSettings(), which may replace it.
    m_available60M = limits60M(m_country).available;
    m_region = defaultRegion(m_country);
    // Writes back a clamped country and any key that was missing.
    if (existed)
        saveSettings();
}

AmateurRegion::~AmateurRegion()
{
    // Lets a later instance() build a new object instead of returning a dangling pointer.
    if (INSTANCE == this)
        INSTANCE = nullptr;
}

QString AmateurRegion::fileName()
{
    return Common::settingsPath() + QStringLiteral("/itu.ini");
}

QList<AmateurRegion::Band> AmateurRegion::bands() const
{
    QList<Band> result;
    for (int b = Band160M; b < kBandCount; ++b) {
        // One of the two 60 m flags is enough to list the band; 11 m depends on its option alone.
        if (b == Band60M && !(m_available60M || m_enable60M))
            continue;
        if (b == Band11M && !m_enable11M)
            continue;
        result.append(Band(b));
    }
    return result;
}

AmateurRegion::BandInfo AmateurRegion::getInfo(Band band) const
{
    BandInfo info;
    if (band < 0 || band >= kBandCount)
        return info;
    info.name = QString::fromLatin1(kBandNames[band]);

    // The country's own allocation wins. Without one, the 60 m option opens the regional range;
    // with neither, only the name is filled in.
    if (band == Band60M) {
        const Limits60M limits = limits60M(m_country);
        if (limits.available) {
            setEdges(info, { quint64(limits.low), quint64(limits.high) }, true);
        } else if (m_enable60M) {
            const QPair<double, double> edges = band60M(m_region);
            setEdges(info, { quint64(edges.first), quint64(edges.second) }, true);
        }
        return info;
    }

    const BandEdges& row = kBandEdges[band];
    if (m_country == QLocale::Thailand && band == Band2M) {
        setEdges(info, kThailand2M, true);
        return info;
    }
    // Japan's column applies whatever region is set, and 11 m stays invalid there even with the 11
    // m option on.
    if (m_country == QLocale::Japan) {
        setEdges(info, row.japan, band != Band11M);
        return info;
    }
    // Bands without a rule here fall through to the regional row. So 80 m ends at 3600000 instead
    // of Region 3's 3900000, while 20 m keeps 14000000 to 14350000.
    if (m_country == QLocale::Thailand && m_region == Region3) {
        for (const CountryRule& rule : kThailandRegion3) {
            if (rule.band == band) {
                setEdges(info, rule.edges, rule.valid);
                return info;
            }
        }
    }
    // m_region becomes an array index in the next step, so a value outside the three regions has
    // to stop here.
    if (m_region < Region1 || m_region > Region3)
        return info;
    setEdges(info, row.region[m_region], band != Band11M || m_enable11M);
    return info;
}

// A country without a row gets a default Limits60M, so look at available before using the edges.
AmateurRegion::Limits60M AmateurRegion::limits60M(QLocale::Country country) const
{
    for (const Allocation60M& row : kAllocations60M) {
        for (int code : row.countries) {
            if (code == int(country))
                return { row.low, row.high, true };
        }
    }
    return {};
}

AmateurRegion::Region AmateurRegion::defaultRegion(QLocale::Country country) const
{
    const int code = int(country);
    if (code < 1 || code > kLastRegionTableCountry)
        return Region2;
    if (contains(kRegion1Countries, code))
        return Region1;
    if (contains(kRegion3Countries, code))
        return Region3;
    return Region2;
}

// The fallback for countries with no row in kAllocations60M; Regions 2 and 3 share the second
// range.
QPair<double, double> AmateurRegion::band60M(Region region) const
{
    if (region == Region1)
        return { 5275000.0, 5450000.0 };
    return { 5100000.0, 5500000.0 };
}

QString AmateurRegion::info() const
{
    QString text = QStringLiteral("Location: ") + QLocale::countryToString(m_country);
    switch (m_region) {
    case Region1:
        text += QStringLiteral("\nITU: Region 1");
        break;
    case Region2:
        text += QStringLiteral("\nITU: Region 2");
        break;
    case Region3:
        text += QStringLiteral("\nITU: Region 3");
        break;
    }
    return text;
}

// The position in the list is the country code, 0 to 261, so a chosen row converts straight back
// to a QLocale::Country. Sorting or filtering the list would break that.
QStringList AmateurRegion::countries()
{
    QStringList names;
    names.reserve(kLastCountry + 1);
    for (int code = 0; code <= kLastCountry; ++code)
        names.append(QLocale::countryToString(QLocale::Country(code)));
    return names;
}

AmateurRegion::Region AmateurRegion::current() const
{
    return m_region;
}

void AmateurRegion::setCurrent(Region region)
{
    // An unchanged value skips the file write.
    if (m_region == region)
        return;
    m_region = region;
    saveSettings();
}

bool AmateurRegion::enable11M() const
{
    return m_enable11M;
}

void AmateurRegion::setEnable11M(bool enable)
{
    if (m_enable11M == enable)
        return;
    m_enable11M = enable;
    saveSettings();
}

bool AmateurRegion::enable60M() const
{
    return m_available60M;
}

void AmateurRegion::setEnable60M(bool enable)
{
    if (m_available60M == enable)
        return;
    m_available60M = enable;
    saveSettings();
}

void AmateurRegion::setCountry(QLocale::Country country)
{
    m_country = country;
    saveSettings();
}

// The country is ignored: 11 m is purely the user's option.
bool AmateurRegion::avalible11M(QLocale::Country) const
{
    return m_enable11M;
}

// Asks the table about the given country, regardless of the stored country and the 60 m option.
bool AmateurRegion::avalible60M(QLocale::Country country) const
{
    return limits60M(country).available;
}

// Call it once, after the options are loaded: it appends to m_bands, so a second call would list
// the bands twice.
void AmateurRegion::init()
{
    for (Band b : bands())
        m_bands.append(getInfo(b));
}

// Returns a position in m_bands, not a Band value, or -1 when no band matches. The two differ once
// a band is left out: with 60 m and 11 m hidden, 10 m is at position 8 instead of 10. The first
// match wins, so 28000000, an edge of both 11 m and 10 m, counts as 11 m when that band is listed.
int AmateurRegion::band(unsigned long long frequency) const
{
    for (int i = 0; i < m_bands.size(); ++i) {
        if (m_bands[i].low <= frequency && frequency <= m_bands[i].high)
            return i;
    }
    return -1;
}

void AmateurRegion::saveSettings()
{
    // QSettings reads the old file to merge the new values into it.
    if (m_fileRefused) {
        // A failed removal matters only while the file is still there; one that has already gone
        // does not prevent saving.
        if (!QFile::remove(fileName()) && QFile::exists(fileName())) {
            qWarning().noquote() << QStringLiteral("%1: %2: the refused file cannot be removed; the options are not saved")
                                        .arg(QLatin1String(__PRETTY_FUNCTION__), fileName());
            return;
        }
        // Cleared so that the next save merges into the new file instead of deleting it.
        m_fileRefused = false;
    }
    tq::utils::clearDeadSettingsLock(fileName());
    QSettings settings(fileName(), QSettings::IniFormat);
    // The file goes to disk under a temporary name and replaces the old one in one rename,
    // so a crash in the middle leaves the previous options, never half a file.
    settings.setAtomicSyncRequired(true);
    settings.beginGroup(QStringLiteral("ITU"));
    settings.setValue(QStringLiteral("Band11M"), m_enable11M);
    settings.setValue(QStringLiteral("Band60M"), m_enable60M);
    settings.setValue(QStringLiteral("Country"), int(m_country));
    settings.endGroup();
    // Forces the write now, so that status() below can report its failure.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning() << "AmateurRegion::saveSettings(): cannot write" << settings.fileName();
}

void AmateurRegion::restoreSettings()
{
    // Refused before QSettings opens it: its reader would rebuild such a value as it opens.
    // The options stay as they are, at construction the defaults.
    m_fileRefused = !tq::utils::iniValuesArePlain(fileName(), __PRETTY_FUNCTION__);
    // The early return keeps the country the constructor took from the system; the constructor's
    // closing saveSettings() then replaces the refused file.
    if (m_fileRefused)
        return;
    QSettings settings(fileName(), QSettings::IniFormat);
    tq::utils::SettingsCheck check(settings, __PRETTY_FUNCTION__);
    check.checkFile();
    check.expectGroup(QStringLiteral("ITU"));
    settings.beginGroup(QStringLiteral("ITU"));
    using Presence = tq::utils::SettingsCheck::Presence;
    m_enable11M = check.boolean(QStringLiteral("Band11M"), false, Presence::Expected);
    m_enable60M = check.boolean(QStringLiteral("Band60M"), false, Presence::Expected);
    // Read as 64 bits and clamped before the cast to int, so a huge number cannot wrap round into
    // a valid code. A stored 300 becomes 261 and is reported, as is a negative number, which
    // becomes 0.
    const qlonglong stored = check.integer(QStringLiteral("Country"), int(m_country), Presence::Expected);
    const int country = int(std::clamp<qlonglong>(stored, 0, kLastCountry));
    if (country != stored)
        check.outOfRange(
            QStringLiteral("Country"), stored, 0, kLastCountry, QStringLiteral("read as %1").arg(country));
    m_country = QLocale::Country(country);
    settings.endGroup();
}
