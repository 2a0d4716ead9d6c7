/*
 * Checks AmateurRegion, the band plan that turns a country, a region and the 11 m and 60 m options
 * into band edges, against fixed tables of frequencies in Hz. The class reads its choices from
 * "itu.ini" as it is constructed, so a typical test writes that file first, builds a plan, may
 * override the region, and then compares records, offered bands or the file as rewritten. The file
 * on disk is the state the tests share, and the settings folder is wiped before each test and data
 * row so that none inherits another's choices. The expected fallbacks assume a German system
 * locale and a private configuration folder.
 */
#include <QtTest>

#include "AmateurRegion.h"
#include "Common.h"
#include "support/MessageCapture.h"
#include "support/SettingsWarnings.h"

#include <map>
#include <memory>
#include <vector>

namespace
{

using Band = AmateurRegion::Band;
using Region = AmateurRegion::Region;

// The path is worked out on each call, so it follows Common::settingsPath() and the
// XDG_CONFIG_HOME the test was started with.
QString ituFile()
{
    return Common::settingsPath() + QStringLiteral("/itu.ini");
}

// Stands for a user's "itu.ini" left from an earlier run.
void writeItu(int country, bool band11M, bool band60M)
{
    // The QSettings object is local on purpose: its destructor writes pending changes to disk, so
    // the file is complete when this function returns and a plan is built from it.
    QSettings settings(ituFile(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("ITU"));
    settings.setValue(QStringLiteral("Band11M"), band11M);
    settings.setValue(QStringLiteral("Band60M"), band60M);
    settings.setValue(QStringLiteral("Country"), country);
}

// Opens the file afresh to see what was stored and not what a plan holds in memory. A missing key
// gives an invalid QVariant, whose toBool() is false and toInt() is 0, so tests that must tell
// "missing" from "false" check isValid() or compare the text.
QVariant storedValue(const QString& key)
{
    QSettings settings(ituFile(), QSettings::IniFormat);
    return settings.value(QStringLiteral("ITU/") + key);
}

// The file must be written before the plan is constructed, because the constructor is what reads
// it. Both options are off unless a test asks for them.
std::unique_ptr<AmateurRegion> planFor(int country, bool band11M = false, bool band60M = false)
{
    writeItu(country, band11M, band60M);
    return std::make_unique<AmateurRegion>();
}

// Keeps the order of the given list, so a comparison of the result also checks the order in which
// bands are offered.
QStringList names(const AmateurRegion& plan, const QList<Band>& bands)
{
    QStringList result;
    for (Band b : bands)
        result << plan.getInfo(b).name;
    return result;
}

// Marks a data row that leaves the region the country gave at construction. It is compared with,
// and never handed to setCurrent().
constexpr int kNoRegion = -1;
// Country codes are the numbers of QLocale::Country in Qt 5, the same numbers "itu.ini" stores.
// countriesUseQt5Numbering() ties these four to Qt's own enumerators, so a different numbering
// shows up there first.
constexpr int kGermany = 82;
constexpr int kUnitedStates = 225;
constexpr int kJapan = 108;
constexpr int kThailand = 211;
constexpr int kAnyCountry = 0; // Region 2, no 60 m allocation
constexpr int kAlbania = 2; // Region 1, no 60 m allocation

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row; initTestCase() runs once at the start and
// init() before every row.
class TestBandPlan : public QObject
{
    Q_OBJECT
private slots:
    // A skip at this point ends the whole run before init() is called even once, so no folder is
    // deleted when the variable is missing.
    void initTestCase()
    {
        // init() wipes the settings folder: never let that be the user's real one.
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
            QSKIP("needs a private XDG_CONFIG_HOME; run it through ctest");
    }

    // Every test function and every data row starts with no settings folder. Tests that need a
    // stored choice must therefore write it themselves.
    void init() { QDir(Common::settingsPath()).removeRecursively(); }

    void settingsFolderFollowsTheConfigLocation()
    {
        const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Tamrel/Orvex2");
        QCOMPARE(Common::settingsPath(), expected);
        // This check means something only because init() has just removed the folder; a folder
        // left from an earlier test would make it fail.
        QVERIFY2(!QFileInfo::exists(expected), "asking for the folder must not create it");
    }

    // With no file present, the constructor alone must create one holding both options off and the
    // system's country.
    void firstRunCreatesTheFile()
    {
        QVERIFY(!QFile::exists(ituFile()));
        AmateurRegion plan;
        QVERIFY(QFile::exists(ituFile()));
        QCOMPARE(storedValue("Band11M").toBool(), false);
        QCOMPARE(storedValue("Band60M").toBool(), false);
        // Checked before the number is compared, since toInt() on a missing key gives 0, which is
        // itself a valid country code.
        QVERIFY(storedValue("Country").isValid());
        QCOMPARE(storedValue("Country").toInt(), int(QLocale::system().country()));
        // Without an override the current region is the default region of the stored country.
        QCOMPARE(plan.current(), plan.defaultRegion(QLocale::system().country()));
    }

    // Numbers outside 0..261 move to the nearer end: 300 becomes 261 and -5 becomes 0. Text that
    // is no number is not clamped but replaced by the system's country, 82 in the German locale.
    void storedCountryIsClampedAndWrittenBack_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("above the last code") << QVariant(300) << 261;
        QTest::newRow("negative") << QVariant(-5) << 0;
        // The tests run in a German locale (CMakeLists.txt): a country that is no number
        // falls back to the system's, as a missing one does.
        QTest::newRow("not a number") << QVariant(QStringLiteral("Germany")) << kGermany;
        QTest::newRow("in range") << QVariant(kGermany) << kGermany;
    }
    void storedCountryIsClampedAndWrittenBack()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        {
            // The inner block closes the settings object, so the value is on disk before the plan
            // reads it. Only Country is written, which leaves both option keys missing for the
            // last check of this test.
            QSettings settings(ituFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("ITU/Country"), stored);
        }
        AmateurRegion plan;
        QCOMPARE(storedValue("Country").toInt(), expected);
        QVERIFY2(plan.info().startsWith("Location: " + QLocale::countryToString(QLocale::Country(expected))),
            qPrintable(plan.info()));
        // Keys missing from the file are written back with their defaults.
        QCOMPARE(storedValue("Band11M").toString(), QStringLiteral("false"));
    }

    // Each row gives the stored choices, an optional region override and the record expected for
    // one band. An invalid record may still carry edges, so validity and edges are separate
    // columns.
    void getInfo_data()
    {
        QTest::addColumn<int>("country");
        QTest::addColumn<bool>("band11M");
        QTest::addColumn<bool>("band60M");
        QTest::addColumn<int>("region");
        QTest::addColumn<int>("band");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("low");
        QTest::addColumn<quint64>("high");

        // The parameters do the type conversion: a plain 5351500 is an int, while the low and high
        // columns are quint64, and Qt Test insists that streamed values match the declared column
        // types.
        auto row = [](const char* name, int country, bool b11, bool b60, int region, Band band, bool valid,
                       quint64 low, quint64 high) {
            QTest::newRow(name) << country << b11 << b60 << region << int(band) << valid << low << high;
        };
        // A country with its own 60 m allocation has the band even with the option off. The next
        // row turns the option on and expects the same 5351500 to 5366500, not the wider range of
        // the option.
        row("Germany 60M allocation", kGermany, false, false, kNoRegion, AmateurRegion::Band60M, true,
            5351500, 5366500);
        row("Germany 60M allocation ignores the option", kGermany, false, true, kNoRegion,
            AmateurRegion::Band60M, true, 5351500, 5366500);
        row("Germany 160M region 1", kGermany, false, false, kNoRegion, AmateurRegion::Band160M, true,
            1810000, 2000000);
        row("Germany 80M region 1", kGermany, false, false, kNoRegion, AmateurRegion::Band80M, true, 3500000,
            3800000);
        // Turning 11 m off makes the record invalid but keeps its edges, so a reader has to look
        // at valid and cannot go by a zero edge.
        row("Germany 11M option off", kGermany, false, false, kNoRegion, AmateurRegion::Band11M, false,
            26965000, 28000000);
        row("Germany 11M option on", kGermany, true, false, kNoRegion, AmateurRegion::Band11M, true, 26965000,
            28000000);
        row("Germany 2M region 1", kGermany, false, false, kNoRegion, AmateurRegion::Band2M, true, 144000000,
            146000000);
        row("Germany 70cm region 1", kGermany, false, false, kNoRegion, AmateurRegion::Band07M, true,
            430000000, 440000000);
        row("USA 80M region 2", kUnitedStates, false, false, kNoRegion, AmateurRegion::Band80M, true, 3500000,
            4000000);
        row("USA 60M allocation", kUnitedStates, false, false, kNoRegion, AmateurRegion::Band60M, true,
            5330500, 5403500);
        row("USA 70cm region 2", kUnitedStates, false, false, kNoRegion, AmateurRegion::Band07M, true,
            420000000, 450000000);
        // The stored option is on here, yet Japan's 11 m record stays invalid: the country rule
        // wins over the option.
        row("Japan 11M never", kJapan, true, false, kNoRegion, AmateurRegion::Band11M, false, 26965000,
            28000000);
        row("Japan 160M", kJapan, false, false, kNoRegion, AmateurRegion::Band160M, true, 1800000, 1923500);
        row("Japan 80M", kJapan, false, false, kNoRegion, AmateurRegion::Band80M, true, 3500000, 3805000);
        // Region 7 does not exist, and other countries lose their 80 m band there. Japan's limits
        // do not depend on the region, so 3500000 to 3805000 still applies.
        row("Japan rules in any region", kJapan, false, false, 7, AmateurRegion::Band80M, true, 3500000,
            3805000);
        row("Thailand 80M", kThailand, false, false, kNoRegion, AmateurRegion::Band80M, true, 3500000,
            3600000);
        row("Thailand 40M", kThailand, false, false, kNoRegion, AmateurRegion::Band40M, false, 7000000,
            7200000);
        row("Thailand 30M", kThailand, false, false, kNoRegion, AmateurRegion::Band30M, false, 10100000,
            10150000);
        row("Thailand 6M", kThailand, false, false, kNoRegion, AmateurRegion::Band6M, false, 50000000,
            54000000);
        row("Thailand 2M", kThailand, false, false, kNoRegion, AmateurRegion::Band2M, true, 144100000,
            147000000);
        // Thailand's 2 m limits hold in region 1 too, whereas its 80 m limit does not: the next
        // row gets region 1's upper edge of 3800000 instead of 3600000.
        row("Thailand 2M in region 1", kThailand, false, false, AmateurRegion::Region1, AmateurRegion::Band2M,
            true, 144100000, 147000000);
        row("Thailand 80M in region 1", kThailand, false, false, AmateurRegion::Region1,
            AmateurRegion::Band80M, true, 3500000, 3800000);
        row("Thailand 160M region 3", kThailand, false, false, kNoRegion, AmateurRegion::Band160M, true,
            1800000, 2000000);
        row("region 3 30M", 1, false, false, kNoRegion, AmateurRegion::Band30M, true, 10100000, 10157300);
        // Unlike 11 m with its option off, a 60 m band that is neither allocated nor switched on
        // has both edges at zero.
        row("no allocation, option off", kAnyCountry, false, false, kNoRegion, AmateurRegion::Band60M, false,
            0, 0);
        // Where the country has no allocation, the option supplies a range that depends on the
        // region: 5100000 to 5500000 in region 2, but 5275000 to 5450000 in region 1.
        row("no allocation, option on, region 2", kAnyCountry, false, true, kNoRegion, AmateurRegion::Band60M,
            true, 5100000, 5500000);
        row("no allocation, option on, region 1", kAlbania, false, true, kNoRegion, AmateurRegion::Band60M,
            true, 5275000, 5450000);
        // An unknown region yields no edges for an ordinary band. The two rows after it show that
        // 60 m is the exception: a country's allocation survives, and the option falls back to the
        // wide 5100000 to 5500000.
        row("unknown region", kGermany, false, false, 7, AmateurRegion::Band80M, false, 0, 0);
        row("unknown region keeps the 60M allocation", kGermany, false, false, 7, AmateurRegion::Band60M,
            true, 5351500, 5366500);
        row("unknown region, 60M option", kAnyCountry, false, true, 7, AmateurRegion::Band60M, true, 5100000,
            5500000);
    }
    void getInfo()
    {
        QFETCH(int, country);
        QFETCH(bool, band11M);
        QFETCH(bool, band60M);
        QFETCH(int, region);
        QFETCH(int, band);
        QFETCH(bool, valid);
        QFETCH(quint64, low);
        QFETCH(quint64, high);

        // Country and options go in through the file, the region through a setter afterwards,
        // because construction picks the region from the country and would replace any earlier
        // choice.
        auto plan = planFor(country, band11M, band60M);
        if (region != kNoRegion)
            plan->setCurrent(Region(region));
        const AmateurRegion::BandInfo info = plan->getInfo(Band(band));
        QCOMPARE(info.valid, valid);
        QCOMPARE(info.low, low);
        QCOMPARE(info.high, high);
        // Every band in these rows has a name even when its record is invalid. Only band numbers
        // outside the enumeration are nameless, which outOfRangeBandIsInvalidAndNameless() checks.
        QVERIFY(!info.name.isEmpty());
    }

    // Every band's edges in every region and under the two country rules; they decide
    // where the transceiver may transmit.
    void everyBandEdge_data()
    {
        QTest::addColumn<int>("country");
        QTest::addColumn<int>("region");
        QTest::addColumn<bool>("band11M");
        QTest::addColumn<int>("band");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("low");
        QTest::addColumn<quint64>("high");

        // One band's expected record within a column. The band is kept as the enumerator here and
        // turned into an int when the row is added, to match the column type.
        struct Edge
        {
            Band band;
            bool valid;
            quint64 low;
            quint64 high;
        };
        // One set of choices together with all the edges expected under it, so that the settings
        // are written once and not repeated for each band.
        struct Column
        {
            const char* name;
            int country;
            int region;
            bool band11M;
            std::vector<Edge> edges;
        };
        using B = AmateurRegion;
        // The region columns use a country without rules of its own and force the region, so they
        // show the bare regional limits. The columns without 11 m list just the band the option
        // changes. 60 m does not appear, since its limits hang on the country;
        // every60MAllocation() and getInfo_data() cover it.
        const std::vector<Column> columns {
            { "Region 1", kAnyCountry, AmateurRegion::Region1, true,
                { { B::Band160M, true, 1810000, 2000000 }, { B::Band80M, true, 3500000, 3800000 },
                    { B::Band40M, true, 7000000, 7200000 }, { B::Band30M, true, 10100000, 10150000 },
                    { B::Band20M, true, 14000000, 14350000 }, { B::Band17M, true, 18068000, 18168000 },
                    { B::Band15M, true, 21000000, 21450000 }, { B::Band12M, true, 24890000, 24990000 },
                    { B::Band11M, true, 26965000, 28000000 }, { B::Band10M, true, 28000000, 29700000 },
                    { B::Band6M, true, 50000000, 54000000 }, { B::Band2M, true, 144000000, 146000000 },
                    { B::Band07M, true, 430000000, 440000000 } } },
            { "Region 2", kAnyCountry, AmateurRegion::Region2, true,
                { { B::Band160M, true, 1800000, 2000000 }, { B::Band80M, true, 3500000, 4000000 },
                    { B::Band40M, true, 7000000, 7300000 }, { B::Band30M, true, 10100000, 10150000 },
                    { B::Band20M, true, 14000000, 14350000 }, { B::Band17M, true, 18068000, 18168000 },
                    { B::Band15M, true, 21000000, 21450000 }, { B::Band12M, true, 24890000, 24990000 },
                    { B::Band11M, true, 26965000, 28000000 }, { B::Band10M, true, 28000000, 29700000 },
                    { B::Band6M, true, 50000000, 54000000 }, { B::Band2M, true, 144000000, 148000000 },
                    { B::Band07M, true, 420000000, 450000000 } } },
            { "Region 3", kAnyCountry, AmateurRegion::Region3, true,
                { { B::Band160M, true, 1800000, 2000000 }, { B::Band80M, true, 3500000, 3900000 },
                    { B::Band40M, true, 7000000, 7300000 }, { B::Band30M, true, 10100000, 10157300 },
                    { B::Band20M, true, 14000000, 14350000 }, { B::Band17M, true, 18068000, 18168000 },
                    { B::Band15M, true, 21000000, 21450000 }, { B::Band12M, true, 24890000, 24990000 },
                    { B::Band11M, true, 26965000, 28000000 }, { B::Band10M, true, 28000000, 29700000 },
                    { B::Band6M, true, 50000000, 54000000 }, { B::Band2M, true, 144000000, 148000000 },
                    { B::Band07M, true, 430000000, 450000000 } } },
            { "Region 1 without 11M", kAnyCountry, AmateurRegion::Region1, false,
                { { B::Band11M, false, 26965000, 28000000 } } },
            { "Region 2 without 11M", kAnyCountry, AmateurRegion::Region2, false,
                { { B::Band11M, false, 26965000, 28000000 } } },
            { "Region 3 without 11M", kAnyCountry, AmateurRegion::Region3, false,
                { { B::Band11M, false, 26965000, 28000000 } } },
            { "Japan", kJapan, kNoRegion, true,
                { { B::Band160M, true, 1800000, 1923500 }, { B::Band80M, true, 3500000, 3805000 },
                    { B::Band40M, true, 7000000, 7200000 }, { B::Band30M, true, 10100000, 10150000 },
                    { B::Band20M, true, 14000000, 14350000 }, { B::Band17M, true, 18068000, 18168000 },
                    { B::Band15M, true, 21000000, 21450000 }, { B::Band12M, true, 24890000, 24990000 },
                    { B::Band11M, false, 26965000, 28000000 }, { B::Band10M, true, 28000000, 29700000 },
                    { B::Band6M, true, 50000000, 54000000 }, { B::Band2M, true, 144000000, 146000000 },
                    { B::Band07M, true, 430000000, 440000000 } } },
            { "Thailand", kThailand, kNoRegion, true,
                { { B::Band160M, true, 1800000, 2000000 }, { B::Band80M, true, 3500000, 3600000 },
                    { B::Band40M, false, 7000000, 7200000 }, { B::Band30M, false, 10100000, 10150000 },
                    { B::Band20M, true, 14000000, 14350000 }, { B::Band17M, true, 18068000, 18168000 },
                    { B::Band15M, true, 21000000, 21450000 }, { B::Band12M, true, 24890000, 24990000 },
                    { B::Band11M, true, 26965000, 28000000 }, { B::Band10M, true, 28000000, 29700000 },
                    { B::Band6M, false, 50000000, 54000000 }, { B::Band2M, true, 144100000, 147000000 },
                    { B::Band07M, true, 430000000, 450000000 } } },
        };
        // Indexed by the value of Band, so the order must match the enumeration. "60M" has to keep
        // its place although no row here uses it; without it every later label would shift by one.
        // Inside this function the array hides the helper names().
        const char* names[] = { "160M", "80M", "60M", "40M", "30M", "20M", "17M", "15M", "12M", "11M", "10M", "6M",
            "2M", "0.7M" };
        // Row names are put together from column and band, such as "Region 1 160M", so a failure
        // tells at once which entry of the table is concerned.
        for (const Column& c : columns)
            for (const Edge& e : c.edges)
                QTest::addRow("%s %s", c.name, names[e.band])
                    << c.country << c.region << c.band11M << int(e.band) << e.valid << e.low << e.high;
    }
    void everyBandEdge()
    {
        QFETCH(int, country);
        QFETCH(int, region);
        QFETCH(bool, band11M);
        QFETCH(int, band);
        QFETCH(bool, valid);
        QFETCH(quint64, low);
        QFETCH(quint64, high);
        // The 60 m option is left at its default of off, which no row here depends on.
        auto plan = planFor(country, band11M);
        if (region != kNoRegion)
            plan->setCurrent(Region(region));
        const AmateurRegion::BandInfo info = plan->getInfo(Band(band));
        QCOMPARE(info.valid, valid);
        QCOMPARE(info.low, low);
        QCOMPARE(info.high, high);
    }

    // Each country's 60 m allocation, row by row; every code not listed has none.
    void every60MAllocation()
    {
        // Groups the countries that share one pair of limits, in Hz. A country may stand in one
        // group only, because the map built below keeps a single entry per code.
        struct Allocation
        {
            quint64 low;
            quint64 high;
            std::vector<int> countries;
        };
        const std::vector<Allocation> table {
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
        // Turns the table round, from limits with countries to country with limits, so that each
        // code can be looked up and an absent one means "no allocation".
        std::map<int, std::pair<quint64, quint64>> allocated;
        for (const Allocation& a : table)
            for (int code : a.countries)
                allocated[code] = { a.low, a.high };

        // One plan serves all codes, since limits60M() takes the country as an argument and does
        // not depend on the one stored.
        AmateurRegion plan;
        // The loop runs over every code, listed or not, so an allocation given to a country by
        // mistake fails just as a missing one does.
        for (int code = 0; code <= 261; ++code) {
            const AmateurRegion::Limits60M limits = plan.limits60M(QLocale::Country(code));
            const auto it = allocated.find(code);
            const QString where = QString("country %1").arg(code);
            QVERIFY2(limits.available == (it != allocated.end()), qPrintable(where));
            // The limits are doubles, and comparing them exactly is sound: whole numbers of this
            // size have an exact double representation.
            QVERIFY2(limits.low == (it == allocated.end() ? 0.0 : double(it->second.first)), qPrintable(where));
            QVERIFY2(limits.high == (it == allocated.end() ? 0.0 : double(it->second.second)), qPrintable(where));
        }
        // The record a country's band plan gives, whatever the 60 m option says.
        for (const auto& a : allocated) {
            // Writes the settings file anew for each country and builds a fresh plan, with the 60
            // m option off. The allocation alone must make the record valid and put the band on
            // offer.
            auto own = planFor(a.first, false, false);
            const AmateurRegion::BandInfo info = own->getInfo(AmateurRegion::Band60M);
            const QString where = QString("country %1").arg(a.first);
            QVERIFY2(info.valid, qPrintable(where));
            QVERIFY2(info.low == a.second.first && info.high == a.second.second, qPrintable(where));
            QVERIFY2(own->bands().contains(AmateurRegion::Band60M), qPrintable(where));
        }
    }

    // The default region of every country code.
    void everyCountrysRegion()
    {
        // The three lists together hold 254 codes: 111, 108 and 35. Moving a country means taking
        // it out of one list and adding it to another, and changing the totals in
        // regionTableCoversEveryCountryCode().
        const std::vector<int> region1 { 2, 3, 5, 6, 11, 14, 15, 17, 20, 21, 23, 27, 28, 33, 34, 35, 37, 39, 41, 42, 48,
            49, 54, 56, 57, 58, 59, 64, 66, 67, 68, 69, 73, 74, 79, 80, 81, 82, 83, 85, 91, 98, 99, 103, 104, 105, 106,
            109, 110, 111, 115, 118, 119, 120, 121, 122, 123, 124, 125, 128, 129, 132, 133, 136, 137, 141, 142, 145, 146,
            148, 151, 156, 157, 161, 162, 165, 172, 173, 175, 177, 178, 179, 184, 185, 186, 187, 188, 189, 191, 192,
            195, 197, 201, 205, 206, 207, 210, 212, 216, 217, 221, 222, 223, 224, 230, 237, 239, 240, 242, 243, 254 };
        const std::vector<int> region2 { 4, 7, 8, 9, 10, 12, 16, 19, 22, 24, 26, 29, 30, 31, 38, 40, 43, 45, 46, 47, 50,
            51, 52, 53, 55, 60, 61, 62, 63, 65, 70, 71, 75, 76, 77, 78, 84, 86, 87, 88, 89, 90, 92, 93, 94, 95, 96, 97,
            107, 116, 117, 126, 127, 135, 138, 139, 143, 144, 152, 153, 155, 158, 159, 160, 164, 166, 168, 169, 171, 174,
            176, 180, 181, 182, 194, 196, 199, 200, 202, 203, 204, 208, 209, 213, 215, 218, 219, 225, 226, 227, 228,
            231, 233, 234, 235, 236, 238, 241, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253 };
        const std::vector<int> region3 { 1, 13, 18, 25, 32, 36, 44, 72, 100, 101, 102, 108, 112, 113, 114, 130, 131, 134,
            140, 147, 149, 150, 154, 163, 167, 170, 183, 190, 193, 198, 211, 214, 220, 229, 232 };
        std::map<int, Region> expected;
        for (int c : region1)
            expected[c] = AmateurRegion::Region1;
        for (int c : region2)
            expected[c] = AmateurRegion::Region2;
        for (int c : region3)
            expected[c] = AmateurRegion::Region3;
        // A later list overwrites an earlier one in the map, so a code entered twice in place of
        // another would go unnoticed; the map would then hold 253 entries and fail here.
        QCOMPARE(int(expected.size()), 254);
        AmateurRegion plan;
        for (int code = 0; code <= 261; ++code) {
            const auto it = expected.find(code);
            // Code 0 and the codes 255 to 261 are in no list and must come out as region 2.
            const Region r = it == expected.end() ? AmateurRegion::Region2 : it->second;
            QVERIFY2(plan.defaultRegion(QLocale::Country(code)) == r, qPrintable(QString("country %1").arg(code)));
        }
    }

    void bandsOnOffer_data()
    {
        QTest::addColumn<int>("country");
        QTest::addColumn<bool>("band11M");
        QTest::addColumn<bool>("band60M");
        QTest::addColumn<QStringList>("expected");

        // The order counts, as the lists are compared element by element. It is also the order in
        // which band() numbers its results.
        const QStringList withBoth { "160M", "80M", "60M", "40M", "30M", "20M", "17M", "15M", "12M", "11M",
            "10M", "6M", "2M", "0.7M" };
        QStringList without11 = withBoth;
        without11.removeAll("11M");
        // Built from the list that already lacks 11 m, so this one holds neither 11 m nor 60 m.
        QStringList without60 = without11;
        without60.removeAll("60M");

        QTest::newRow("Germany") << kGermany << false << false << without11;
        QTest::newRow("Germany with 11M") << kGermany << true << false << withBoth;
        QTest::newRow("no allocation") << kAnyCountry << false << false << without60;
        // Switching the option on for a country without an allocation offers the same bands as
        // Germany gets with the option off.
        QTest::newRow("no allocation, 60M option") << kAnyCountry << false << true << without11;
        // Japan's 11 m record is invalid, yet the band is on offer: readers check validity.
        QStringList japan = without60;
        // Inserting before "10M" puts 11 m back in its usual place, between 12 m and 10 m. 60 m
        // stays absent, as Japan has no allocation and the option is off.
        japan.insert(japan.indexOf("10M"), "11M");
        QTest::newRow("Japan with 11M") << kJapan << true << false << japan;
    }
    void bandsOnOffer()
    {
        QFETCH(int, country);
        QFETCH(bool, band11M);
        QFETCH(bool, band60M);
        QFETCH(QStringList, expected);

        auto plan = planFor(country, band11M, band60M);
        QCOMPARE(names(*plan, plan->bands()), expected);
    }

    // The region text begins with its own line break. For an unknown region it is empty, so info()
    // must end after the country and leave no trailing line.
    void infoText_data()
    {
        QTest::addColumn<int>("country");
        QTest::addColumn<int>("region");
        QTest::addColumn<QString>("regionText");
        QTest::newRow("Germany") << kGermany << kNoRegion << "\nITU: Region 1";
        QTest::newRow("USA") << kUnitedStates << kNoRegion << "\nITU: Region 2";
        QTest::newRow("Thailand") << kThailand << kNoRegion << "\nITU: Region 3";
        QTest::newRow("unknown region") << kGermany << 7 << "";
    }
    void infoText()
    {
        QFETCH(int, country);
        QFETCH(int, region);
        QFETCH(QString, regionText);
        auto plan = planFor(country);
        if (region != kNoRegion)
            plan->setCurrent(Region(region));
        QCOMPARE(
            plan->info(), "Location: " + QLocale::countryToString(QLocale::Country(country)) + regionText);
    }

    void outOfRangeBandIsInvalidAndNameless()
    {
        // Both options are on, so a switched-off band cannot be the reason for an invalid record.
        auto plan = planFor(kGermany, true, true);
        // Bands are numbered 0 to 13, which makes 14 the first number past the end and -1 the
        // first before the start.
        for (int band : { 14, 15, 1000, -1 }) {
            const AmateurRegion::BandInfo info = plan->getInfo(Band(band));
            QVERIFY(!info.valid);
            QCOMPARE(info.low, quint64(0));
            QCOMPARE(info.high, quint64(0));
            QVERIFY(info.name.isEmpty());
        }
    }

    void regionTableCoversEveryCountryCode()
    {
        AmateurRegion plan;
        // Indexed by the value of Region, which relies on the three regions being numbered 0 to 2.
        // The range check in the loop comes before the count so that a wrong region cannot write
        // outside the array.
        int counts[3] = { 0, 0, 0 };
        for (int code = 1; code <= 254; ++code) {
            const Region r = plan.defaultRegion(QLocale::Country(code));
            QVERIFY(r >= AmateurRegion::Region1 && r <= AmateurRegion::Region3);
            ++counts[r];
        }
        QCOMPARE(counts[AmateurRegion::Region1], 111);
        QCOMPARE(counts[AmateurRegion::Region2], 108);
        QCOMPARE(counts[AmateurRegion::Region3], 35);
        for (int code : { 0, 255, 261 })
            QCOMPARE(plan.defaultRegion(QLocale::Country(code)), AmateurRegion::Region2);
    }

    // Checks the 60 m functions against each other, where every60MAllocation() checks them against
    // the table. A new allocation changes the total of 74 here as well.
    void allocations60M()
    {
        AmateurRegion plan;
        int available = 0;
        for (int code = 0; code <= 261; ++code) {
            const AmateurRegion::Limits60M limits = plan.limits60M(QLocale::Country(code));
            QCOMPARE(plan.avalible60M(QLocale::Country(code)), limits.available);
            if (limits.available) {
                ++available;
                // These are the outermost edges in the allocation table: no country starts below
                // 5250000 or ends above 5450000.
                QVERIFY2(limits.low >= 5250000 && limits.low < limits.high && limits.high <= 5450000,
                    qPrintable(QString::number(code)));
            } else {
                // Without an allocation both limits must be zero, so no caller finds leftover
                // edges next to available being false.
                QCOMPARE(limits.low, 0.0);
                QCOMPARE(limits.high, 0.0);
            }
        }
        QCOMPARE(available, 74);
        // These regional ranges are what the 60 m option gives a country without an allocation, as
        // in the rows for region 1 in getInfo_data().
        QCOMPARE(plan.band60M(AmateurRegion::Region1), qMakePair(5275000.0, 5450000.0));
        QCOMPARE(plan.band60M(AmateurRegion::Region3), qMakePair(5100000.0, 5500000.0));
    }

    void countriesUseQt5Numbering()
    {
        const QStringList all = AmateurRegion::countries();
        // 262 entries for the codes 0 to 261: the position in the list is the country code, so a
        // gap or a sorted list would attach names to the wrong countries.
        QCOMPARE(all.size(), 262);
        QCOMPARE(all.at(kGermany), QLocale::countryToString(QLocale::Germany));
        QCOMPARE(all.at(kJapan), QLocale::countryToString(QLocale::Japan));
        QCOMPARE(all.at(kThailand), QLocale::countryToString(QLocale::Thailand));
        QCOMPARE(all.at(kUnitedStates), QLocale::countryToString(QLocale::UnitedStates));
    }

    void setterSavesOnlyOnChange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("11M option") << "Band11M" << QVariant(true);
        QTest::newRow("country") << "Country" << QVariant(kJapan);
    }
    void setterSavesOnlyOnChange()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        auto plan = planFor(kGermany);

        // With the file gone, its reappearance is the sign that a setter has saved.
        QFile::remove(ituFile());
        plan->setEnable11M(false);
        plan->setCurrent(AmateurRegion::Region1);
        // True counts as unchanged for 60 m although planFor() stored false: Germany has its own
        // allocation, and enable60M() is expected to be true for it.
        plan->setEnable60M(true);
        QVERIFY2(!QFile::exists(ituFile()), "unchanged values must not be saved");

        // The row's key chooses which setter makes the one real change; the file must then exist
        // again and hold the new value.
        if (key == "Band11M") {
            plan->setEnable11M(true);
            QVERIFY(plan->enable11M());
            QVERIFY(plan->avalible11M(QLocale::AnyCountry));
        } else {
            plan->setCountry(QLocale::Japan);
        }
        // Values read from an INI file come back as text, so both sides are compared as strings,
        // for example "108" with the int 108 turned into "108".
        QCOMPARE(storedValue(key).toString(), expected.toString());

        // The region and availability stay as construction found them.
        QCOMPARE(plan->current(), AmateurRegion::Region1);
        QVERIFY(plan->enable60M());
    }

    // Unlike the option and region setters, setCountry() writes the file even when the country is
    // the one already set.
    void setCountryAlwaysSaves()
    {
        auto plan = planFor(kGermany);
        QFile::remove(ituFile());
        plan->setCountry(QLocale::Germany);
        QCOMPARE(storedValue("Country").toInt(), kGermany);
    }

    void bandLookupNeedsInit()
    {
        auto plan = planFor(kGermany);
        // 3600000 lies inside Germany's 80 m band, so -1 here shows that the lookup finds nothing
        // until the plan's own init() has run.
        QCOMPARE(plan->band(3600000), -1);
        plan->init();
        // Position in the offered list: 160M, 80M, 60M, ...
        QCOMPARE(plan->band(1810000), 0);
        // Both edges belong to the band: 1810000 is the lowest frequency of 160 m and 3800000 the
        // highest of 80 m, while 1809999, one hertz lower, belongs to none.
        QCOMPARE(plan->band(3800000), 1);
        QCOMPARE(plan->band(5351500), 2);
        QCOMPARE(plan->band(1809999), -1);
        // 4000000 would be in the 80 m band of region 2, but Germany's ends at 3800000.
        QCOMPARE(plan->band(4000000), -1);
    }

    void singleInstanceBelongsToTheApplication()
    {
        AmateurRegion* plan = AmateurRegion::instance();
        QVERIFY(plan);
        QCOMPARE(AmateurRegion::instance(), plan);
        QCOMPARE(AmateurRegion::INSTANCE, plan);
        QCOMPARE(plan->parent(), QCoreApplication::instance());
        // By the time an instance exists the enumeration must be registered with Qt's meta-type
        // system under this exact name.
        QVERIFY(QMetaType::type("AmateurRegion::Band") != QMetaType::UnknownType);
        // Deleting the plan takes it off its parent's list of children, so the application will
        // not delete it a second time. INSTANCE has to be cleared along with it, or it would be
        // left pointing at freed memory.
        delete plan;
        QCOMPARE(AmateurRegion::INSTANCE, nullptr);
    }

    // A damaged "itu.ini" is read as far as it is sound, the rest falls back to the documented
    // defaults (false, false, the system's country), and one warning names the file and what
    // is wrong. The band plan then writes the file anew with what it uses, as it does at
    // every start.
    void badFile_data()
    {
        // The file's raw bytes come first, then the values expected in use, then the text of the
        // expected problem. An empty problem marks a sound file.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("band11M");
        QTest::addColumn<bool>("band60M");
        QTest::addColumn<int>("country");
        QTest::addColumn<QString>("problem");

        QTest::newRow("sound file") << QByteArray("[ITU]\nBand11M=true\nBand60M=false\nCountry=225\n") << true
                                    << false << kUnitedStates << QString();
        // 1 and 0 are accepted when read, but the rewritten file spells them "true" and "false".
        QTest::newRow("1 and 0 are booleans") << QByteArray("[ITU]\nBand11M=1\nBand60M=0\nCountry=108\n")
                                              << true << false << kJapan << QString();
        QTest::newRow("empty") << QByteArray() << false << false << kGermany << "the file is empty";
        // The length is given because the bytes include zeros, and a QByteArray made from the bare
        // literal would end at the first one.
        QTest::newRow("binary garbage") << QByteArray("\x7f\x01\xfe\xff\x00\x10\x80zz\x00\x01", 12) << false
                                        << false << kGermany << "the file has no group [ITU]";
        QTest::newRow("cut inside the group name") << QByteArray("[IT") << false << false << kGermany
                                                   << "the file holds lines that are no INI settings";
        // What could be read is kept: Band11M stays true, while the cut-off 60 m value becomes
        // false and the missing country becomes 82.
        QTest::newRow("cut inside a value")
            << QByteArray("[ITU]\nBand11M=true\nBand60M=tr") << true << false << kGermany
            << R"(ITU/Band60M = "tr" is not true or false, read as false)";
        QTest::newRow("cut before the country") << QByteArray("[ITU]\nBand11M=false\nBand60M=true\n") << false
                                                << true << kGermany << "ITU/Country is missing, read as 82";
        QTest::newRow("11 m option a word")
            << QByteArray("[ITU]\nBand11M=banana\nBand60M=false\nCountry=82\n") << false << false << kGermany
            << R"(ITU/Band11M = "banana" is not true or false, read as false)";
        // Of the numbers only 1 and 0 pass as booleans; a 2 is reported and read as false, not
        // taken as true for being non-zero.
        QTest::newRow("60 m option a number")
            << QByteArray("[ITU]\nBand11M=false\nBand60M=2\nCountry=82\n") << false << false << kGermany
            << R"(ITU/Band60M = "2" is not true or false, read as false)";
        // QSettings splits a value at commas into a list. The whole value is refused and not cut
        // down to its first number, so the country is 82 and not 108.
        QTest::newRow("country a list")
            << QByteArray("[ITU]\nBand11M=false\nBand60M=false\nCountry=108, 211\n") << false << false
            << kGermany << R"(ITU/Country = "108, 211" is not a whole number, read as 82)";
        QTest::newRow("country a fraction")
            << QByteArray("[ITU]\nBand11M=false\nBand60M=false\nCountry=108.5\n") << false << false
            << kGermany << R"(ITU/Country = "108.5" is not a whole number, read as 82)";
        // A whole number outside the range is clamped and reported, while a value that is no whole
        // number gets the system's country. The row beyond 64 bits falls in the second group, so
        // it gives 82 and not 261.
        QTest::newRow("country above the last code")
            << QByteArray("[ITU]\nBand11M=false\nBand60M=false\nCountry=300\n") << false << false << 261
            << "ITU/Country = 300 is outside 0..261, read as 261";
        QTest::newRow("country negative")
            << QByteArray("[ITU]\nBand11M=false\nBand60M=false\nCountry=-5\n") << false << false << 0
            << "ITU/Country = -5 is outside 0..261, read as 0";
        QTest::newRow("country beyond 64 bits")
            << QByteArray("[ITU]\nBand11M=false\nBand60M=false\nCountry=99999999999999999999\n") << false
            << false << kGermany
            << R"(ITU/Country = "99999999999999999999" is not a whole number, read as 82)";
        // Qt's reader would rebuild it as it opens the file (a pixmap, without a GUI, ends the
        // process): the file is not read, and is replaced.
        QTest::newRow("serialized value")
            << QByteArray("[ITU]\nBand11M=true\nBand60M=@Variant(\\0\\0\\0\\x41\\0)\nCountry=108\n") << false
            << false << kGermany << "line 3 holds a serialized value";
    }
    // Writes the raw content, builds a plan and checks the warning, the rewritten file and the
    // values in use. In the row with a serialized value even the readable Band11M=true and
    // Country=108 must be dropped, since that file is not read at all.
    void badFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, band11M);
        QFETCH(bool, band60M);
        QFETCH(int, country);
        QFETCH(QString, problem);
        QVERIFY(zvtest::writeBytes(ituFile(), content));
        // The capture has to exist before the plan, because the constructor reads the file and
        // gives the warning.
        zvtest::MessageCapture capture;
        AmateurRegion plan;
        // An empty result means the warnings are as expected; otherwise the text describes the
        // mismatch and becomes the failure message.
        const QString said = zvtest::settingsWarningProblem(capture.warnings(), "void AmateurRegion::restoreSettings()", ituFile(), problem);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        // Rewritten whole with what is in use.
        QCOMPARE(storedValue("Band11M").toString(), QString(band11M ? "true" : "false"));
        QCOMPARE(storedValue("Band60M").toString(), QString(band60M ? "true" : "false"));
        QCOMPARE(storedValue("Country").toString(), QString::number(country));
        QCOMPARE(plan.enable11M(), band11M);
        QVERIFY2(plan.info().startsWith("Location: " + QLocale::countryToString(QLocale::Country(country))),
            qPrintable(plan.info()));
        // The 60 m option shows where the country has no allocation of its own.
        plan.setCountry(QLocale::Country(kAlbania));
        QCOMPARE(plan.getInfo(AmateurRegion::Band60M).valid, band60M);
    }

    void unwritableFileIsReportedAndOptionsKept()
    {
        // A folder where the file should be makes every write fail.
        QVERIFY(QDir().mkpath(ituFile()));
        // Started before the plan is built, so that warnings from the constructor are recorded as
        // well as those from the setter.
        zvtest::MessageCapture capture;
        AmateurRegion plan;
        // A real change from the default of off, so the setter tries to save. The save fails, but
        // the option must still hold in memory for the rest of the session.
        plan.setEnable11M(true);
        QVERIFY(plan.enable11M());
        QVERIFY2(
            capture.contains("AmateurRegion::saveSettings()"), qPrintable(capture.messages().join('\n')));
    }
};

// Supplies a main() with a QCoreApplication and no GUI, which
// singleInstanceBelongsToTheApplication() needs as the parent of the plan. The include after it
// brings in moc's output, required because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestBandPlan)
#include "test_band_plan.moc"
