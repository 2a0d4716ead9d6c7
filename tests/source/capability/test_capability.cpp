/*
 * Checks with Qt Test what FunctionsZavrin2DX reports about its transceiver: sample rates, modes,
 * bands, antennas, preamp steps and filters. Many answers come from a bare object, but the sample
 * rate, mode and amateur band lists stay empty until fill() has been given an AmateurRegion.
 * bandPlan() supplies that region by writing settings to disk and constructing it afterwards, so
 * the tests that use it share one settings directory, rebuilt on every call. Limits pairs carry a
 * filter's lower and upper edge, and the small text helpers turn lists, variants and filter names
 * into values that can be compared.
 */
#include <QtTest>

#include "AmateurRegion.h"
#include "Common.h"
#include "FunctionsZavrin2DX.h"
#include "Zavrin2Tables.h"
#include "support/MessageCapture.h"

#include <memory>
#include <tuple>

using Mode = DeviceFunctionsAbstract::Mode;
using Limits = QPair<double, double>;

namespace
{

// The band plan as a user left it in "itu.ini".
std::unique_ptr<AmateurRegion> bandPlan(int country, bool band11M, bool band60M)
{
    // Wiping the whole directory keeps options of an earlier test or data row from leaking into
    // this one. It also means that whatever else lives under the settings path is lost, which is
    // why initTestCase() insists on a configured location.
    QDir(Common::settingsPath()).removeRecursively();
    {
        // The inner block matters: the QSettings destructor writes pending values to disk at the
        // closing brace, before the region is constructed. Without it the region could be built
        // while the file is still missing.
        QSettings settings(Common::settingsPath() + "/itu.ini", QSettings::IniFormat);
        settings.beginGroup("ITU");
        settings.setValue("Band11M", band11M);
        settings.setValue("Band60M", band60M);
        settings.setValue("Country", country);
    }
    // The constructor takes no arguments, so the country and the two options reach the region
    // through the file alone.
    return std::make_unique<AmateurRegion>();
}

// Keeps the order of the bands, so a comparison of names also checks their sequence, and an index
// found in the result is valid for the band list too.
QStringList bandNames(const QList<DeviceFunctionsAbstract::AmatureBand>& bands)
{
    QStringList names;
    for (const auto& b : bands)
        names << b.name;
    return names;
}

// Renders a variant as QDebug prints it, type included, so that a failure caused by a type
// mismatch alone is still readable. The QDebug object is a temporary that ends with its statement,
// so the text is complete when it is returned.
QString shown(const QVariant& v)
{
    QString text;
    QDebug(&text) << v;
    return text;
}

// "3.5K" -> 3500, "650" -> 650
double widthOfName(const QString& name)
{
    // The suffix must be a capital K. "1.8K" loses its last character and becomes 1.8 * 1000 =
    // 1800, while a name without the suffix, such as "50", is taken as it is. Text that is not a
    // number gives 0.
    if (name.endsWith('K'))
        return name.chopped(1).toDouble() * 1000.0;
    return name.toDouble();
}

} // namespace

// Qt Test finds the private slots through the meta-object, runs initTestCase() first and then the
// others in declaration order. A slot ending in _data is not a test itself: it fills the table for
// the slot of the same name, which runs once per row.
class TestCapability : public QObject
{
    Q_OBJECT
private slots:
    // A skip in initTestCase() skips all the tests of the class, so bandPlan() never gets to
    // delete a settings directory when the variable is unset. Only emptiness is checked here; that
    // the directory is a private one is up to whoever sets it.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
            QSKIP("needs a private XDG_CONFIG_HOME; run it through ctest");
    }

    // Fixes what holds before fill(): rates, channel counts and switches already have their
    // values, while the three lists are still empty.
    void constructedState()
    {
        FunctionsZavrin2DX f;
        QCOMPARE(f.getCurrentSampleRateRX(), 39062.5);
        QCOMPARE(f.getCurrentSampleRateTX(), 39062.5);
        QCOMPARE(f.getCurrentPanSampleRateRX(), 36000.0);
        QCOMPARE(f.getCurrentPanSampleRateTX(), 36000.0);
        QCOMPARE(f.rxMaxChannel(), 2);
        QCOMPARE(f.txMaxChannel(), 1);
        QVERIFY(f.savePreampInBand());
        QVERIFY(f.useLpf());
        QCOMPARE(f.rxAntSwCount(), 3);
        QCOMPARE(f.txAntSwCount(), 3);
        QVERIFY(f.sampleRates().isEmpty());
        QVERIFY(f.listModes().isEmpty());
        QVERIFY(f.listAmatureBands().isEmpty());
    }

    void filledLists()
    {
        auto plan = bandPlan(82, false, false);
        FunctionsZavrin2DX f;
        f.fill(*plan);
        // Calls go through a base class reference, so they resolve as they do for code that knows
        // only DeviceFunctionsAbstract. A method that merely hides a base method instead of
        // overriding it would give the base answer here.
        DeviceFunctionsAbstract& host = f;

        QCOMPARE(host.sampleRates(), (QList<double>{ 39062.5, 78125.0, 156250.0, 312500.0 }));

        const auto mics = host.listMicrophones();
        QCOMPARE(mics.size(), 3);
        const char* micNames[] = { "Mic 1", "Mic 2", "Mic PC" };
        // A microphone's id equals its position in the list, so the two can be used
        // interchangeably.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(mics.at(i).id, i);
            QCOMPARE(mics.at(i).name, QString(micNames[i]));
        }

        QCOMPARE(host.listAgc(), QStringList({ "Off", "Long", "Slow", "Med", "Fast", "User" }));
        QCOMPARE(host.preamps(), QStringList({ "-20dB", "-10dB", "0dB", "+10dB" }));
        // defaultPreamp() is a position in preamps(), not a level: 2 selects the third entry,
        // "0dB". Reordering the list means changing the default with it.
        QCOMPARE(host.preamps().at(host.defaultPreamp()), QStringLiteral("0dB"));

        const QList<QPair<Mode, QString>> modes { { DeviceFunctionsAbstract::AM, "AM" },
            { DeviceFunctionsAbstract::SAM, "SAM" }, { DeviceFunctionsAbstract::DSB, "DSB" },
            { DeviceFunctionsAbstract::LSB, "LSB" }, { DeviceFunctionsAbstract::USB, "USB" },
            { DeviceFunctionsAbstract::CW, "CW" }, { DeviceFunctionsAbstract::NFM, "NFM" },
            { DeviceFunctionsAbstract::WFM, "WFM" }, { DeviceFunctionsAbstract::DIGL, "DIGL" },
            { DeviceFunctionsAbstract::DIGU, "DIGU" }, { DeviceFunctionsAbstract::DRM, "DRM" } };
        // Position in this list is not the mode number. WFM is listed at position 7 but has the
        // value 9, because DIGL and DIGU hold 7 and 8. Code that picks a mode from the list must
        // therefore read its mode field.
        const auto listed = host.listModes();
        QCOMPARE(listed.size(), modes.size());
        for (int i = 0; i < modes.size(); ++i) {
            QCOMPARE(int(listed.at(i).mode), int(modes.at(i).first));
            QCOMPARE(listed.at(i).name, modes.at(i).second);
        }
        QCOMPARE(int(DeviceFunctionsAbstract::WFM), 9);
        QCOMPARE(int(DeviceFunctionsAbstract::DRM), 10);

        const auto general = host.listBands();
        QCOMPARE(general.size(), 1);
        QCOMPARE(general.first().low, quint64(0));
        QCOMPARE(general.first().high, quint64(160000000));
        QCOMPARE(general.first().name, QStringLiteral("RF"));

        // Values the host reads through its own declaration, overridden or not.
        QCOMPARE(host.maxPowerAmp(), 100);
        QVERIFY(host.showTxSpectrumInCwWithMoc());
        QCOMPARE(host.bandScopeMaxWide(), 80000000.0);
        QCOMPARE(host.minimumPreamp(), -30.0f);
        QCOMPARE(host.stepPreamp(), 0.5f);
        QVERIFY(!host.Ipit());
        QVERIFY(host.Upit());
        QVERIFY(host.avalibleSoundCard());
        QCOMPARE(host.samleRateLineOut(), 39062.5);
        QCOMPARE(host.antRxHf(), QStringList({ "A2", "A3", "ADC" }));
        QCOMPARE(host.antTxVHf(), QStringList({ "A1", "DAC" }));
        QVERIFY(host.antRxUHf().isEmpty());
    }

    // Every answer that is a constant of the transceiver, read through the host's view; the
    // base class's defaults that the transceiver keeps among them.
    void constantAnswers()
    {
        FunctionsZavrin2DX f;
        DeviceFunctionsAbstract& host = f;
        const QStringList none;
        // Each row holds a name for the failure text, the answer and the expected value. Literals
        // must have the exact return type, such as -30.0f for a float or 39062.5 for a double,
        // because the loop below compares types as well.
        const QList<std::tuple<const char*, QVariant, QVariant>> answers {
            { "maxPowerAmp", host.maxPowerAmp(), 100 },
            { "showTxSpectrumInCwWithMoc", host.showTxSpectrumInCwWithMoc(), true },
            { "recorderIQ", host.recorderIQ(), true },
            { "bandScopeMaxWide", host.bandScopeMaxWide(), 80000000.0 },
            { "variablePreamp", host.variablePreamp(), false },
            { "minimumPreamp", host.minimumPreamp(), -30.0f },
            { "maximumPreamp", host.maximumPreamp(), 0.0f },
            { "stepPreamp", host.stepPreamp(), 0.5f },
            { "enabledBandScope", host.enabledBandScope(), true },
            { "getBand", host.getBand(14074000u), 0 },
            { "rxMaxChannel", host.rxMaxChannel(), 2 },
            { "txMaxChannel", host.txMaxChannel(), 1 },
            { "maxFilterNum", host.maxFilterNum(), 9 },
            { "Vox", host.Vox(), true },
            { "Fan", host.Fan(), true },
            { "Temperature", host.Temperature(), true },
            { "Upit", host.Upit(), true },
            { "Ipit", host.Ipit(), false },
            { "defaultPreamp", host.defaultPreamp(), 2 },
            { "savePreampInBand", host.savePreampInBand(), true },
            { "useLpf", host.useLpf(), true },
            { "samleRateLineOut", host.samleRateLineOut(), 39062.5 },
            { "rxAntSwCount", host.rxAntSwCount(), 3 },
            { "txAntSwCount", host.txAntSwCount(), 3 },
            { "rxVhfAntSwCount", host.rxVhfAntSwCount(), 2 },
            { "txVhfAntSwCount", host.txVhfAntSwCount(), 2 },
            { "extCtrlBits", host.extCtrlBits(), 7 },
            { "duplex", host.duplex(), false },
            { "antRxHf", host.antRxHf(), QStringList { "A2", "A3", "ADC" } },
            { "antTxHf", host.antTxHf(), QStringList { "A2", "A3", "DAC" } },
            { "antRxVHf", host.antRxVHf(), QStringList { "A1", "ADC" } },
            { "antTxVHf", host.antTxVHf(), QStringList { "A1", "DAC" } },
            { "antRxUHf", host.antRxUHf(), none },
            { "antTxUHf", host.antTxUHf(), none },
            { "enableAdcIn", host.enableAdcIn(), true },
            { "enableDacOut", host.enableDacOut(), true },
            { "isRemote", host.isRemote(), false },
            { "atu", host.atu(), false },
            { "avalibleSoundCard", host.avalibleSoundCard(), true },
        };
        for (const auto& a : answers) {
            const QVariant& got = std::get<1>(a);
            const QVariant& expected = std::get<2>(a);
            // The type is compared separately because QVariant converts between numeric types when
            // testing equality: an int 100 would equal a double 100.0, and a changed return type
            // would go unnoticed.
            QVERIFY2(got.userType() == expected.userType() && got == expected,
                qPrintable(QString("%1: %2, expected %3").arg(std::get<0>(a), shown(got), shown(expected))));
        }
        for (int mode = 0; mode <= 10; ++mode) {
            QVERIFY(host.isFilterVisible(Mode(mode)));
            QVERIFY(host.isFilterEnable(Mode(mode)));
        }
    }

    void amateurBandsFollowTheBandPlan_data()
    {
        QTest::addColumn<int>("country");
        QTest::addColumn<bool>("band11M");
        QTest::addColumn<bool>("band60M");
        QTest::addColumn<QStringList>("expected");
        const QStringList all { "160M", "80M", "60M", "40M", "30M", "20M", "17M", "15M", "12M", "11M", "10M",
            "6M", "2M" };
        // Removes names from a copy of the full list and leaves the rest in order, so each row
        // states just the bands that must be absent.
        auto without = [&all](const QStringList& gone) {
            QStringList l = all;
            for (const QString& g : gone)
                l.removeAll(g);
            return l;
        };
        // Country 82 offers 60M although its option is off, so the option is not the only way to
        // get that band. The rows for country 0 show the other way: 60M appears there only when
        // the option is set.
        QTest::newRow("Germany") << 82 << false << false << without({ "11M" });
        QTest::newRow("Germany with 11M") << 82 << true << false << all;
        QTest::newRow("no 60M allocation") << 0 << false << false << without({ "11M", "60M" });
        QTest::newRow("60M option") << 0 << false << true << without({ "11M" });
        // The 11M option is on in this row and the band is still expected to be absent: the
        // country overrides the option.
        QTest::newRow("Japan never 11M") << 108 << true << false << without({ "11M", "60M" });
        QTest::newRow("Thailand drops invalid bands")
            << 211 << false << false << without({ "11M", "60M", "40M", "30M", "6M" });
    }
    void amateurBandsFollowTheBandPlan()
    {
        QFETCH(int, country);
        QFETCH(bool, band11M);
        QFETCH(bool, band60M);
        QFETCH(QStringList, expected);
        auto plan = bandPlan(country, band11M, band60M);
        FunctionsZavrin2DX f;
        f.fill(*plan);
        const auto bands = f.listAmatureBands();
        QCOMPARE(bandNames(bands), expected);
        // Edges are the band plan's own.
        for (AmateurRegion::Band band : plan->bands()) {
            const AmateurRegion::BandInfo info = plan->getInfo(band);
            // Bands are matched by name, since positions in the plan and in the filled list may
            // differ. A plan band that the list leaves out is skipped, as the name comparison
            // above has already settled which bands belong.
            const int at = bandNames(bands).indexOf(info.name);
            if (at < 0)
                continue;
            QCOMPARE(bands.at(at).low, info.low);
            QCOMPARE(bands.at(at).high, info.high);
        }
        // Options changed later do not reach a filled list.
        plan->setEnable11M(!band11M);
        // fill() takes a snapshot: flipping the 11M option on the same region leaves the names
        // unchanged, so a new setting needs another fill().
        QCOMPARE(bandNames(f.listAmatureBands()), expected);
    }

    void bandFromFrequency_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("position");
        // Positions count within the list for country 82, which has no 11M: 160M is 0, 40M is 3
        // and 2M is 11. With 11M enabled, 10M, 6M and 2M would each move up by one. Both edges of
        // a band belong to it, and -1 means no band.
        QTest::newRow("160M lower edge") << 1810000.0 << 0;
        QTest::newRow("160M upper edge") << 2000000.0 << 0;
        QTest::newRow("below 160M") << 1809999.9 << -1;
        QTest::newRow("between 160M and 80M") << 2500000.0 << -1;
        QTest::newRow("80M upper edge") << 3800000.0 << 1;
        // The fraction must survive the comparison: cut to a whole number, 3800000.5 would become
        // 3800000 and wrongly fall on the upper edge of 80M.
        QTest::newRow("just above 80M") << 3800000.5 << -1;
        QTest::newRow("60M") << 5360000.0 << 2;
        QTest::newRow("40M lower edge") << 7000000.0 << 3;
        QTest::newRow("2M upper edge") << 146000000.0 << 11;
        QTest::newRow("70cm is not offered") << 435000000.0 << -1;
        QTest::newRow("negative") << -1.0 << -1;
    }
    void bandFromFrequency()
    {
        QFETCH(double, frequency);
        QFETCH(int, position);
        auto plan = bandPlan(82, false, false);
        FunctionsZavrin2DX f;
        f.fill(*plan);
        QCOMPARE(f.getBandFromFreq(frequency), position);
    }

    // With no fill() the band list is empty, and the search must report -1 rather than position 0,
    // even for a frequency of zero.
    void bandFromFrequencyWithoutBands()
    {
        FunctionsZavrin2DX f;
        QCOMPARE(f.getBandFromFreq(7000000.0), -1);
        QCOMPARE(f.getBandFromFreq(0.0), -1);
    }

    void preampSteps_data()
    {
        QTest::addColumn<bool>("attenuator");
        QTest::addColumn<bool>("amplifier");
        QTest::addColumn<int>("step");
        // The two flags add up to the step: the attenuator alone gives -20dB, both together give
        // -20 + 10 = -10dB, and neither gives 0dB. The step number is the position of that name in
        // preamps().
        QTest::newRow("-20dB") << true << false << 0;
        QTest::newRow("-10dB") << true << true << 1;
        QTest::newRow("0dB") << false << false << 2;
        QTest::newRow("+10dB") << false << true << 3;
    }
    void preampSteps()
    {
        QFETCH(bool, attenuator);
        QFETCH(bool, amplifier);
        QFETCH(int, step);
        FunctionsZavrin2DX f;
        QCOMPARE(f.getPreampIndex(attenuator, amplifier), step);
        // Both flags start as the opposite of what is expected, so a call that left one of them
        // untouched would fail the comparison.
        bool att = !attenuator;
        bool amp = !amplifier;
        f.getAttAmpFromIndex(step, &att, &amp);
        QCOMPARE(att, attenuator);
        QCOMPARE(amp, amplifier);
    }

    void unknownPreampStepClearsBothFlags()
    {
        FunctionsZavrin2DX f;
        // Step 2 is a valid one whose flags are both off; 7, -1 and 4 lie outside 0 to 3 and must
        // give the same result. Flags start as true on each pass, so they have to be actively
        // cleared.
        for (int step : { 2, 7, -1, 4 }) {
            bool att = true;
            bool amp = true;
            f.getAttAmpFromIndex(step, &att, &amp);
            QVERIFY(!att);
            QVERIFY(!amp);
        }
        bool amp = false;
        // Either pointer may be null when the caller wants just one flag; the other must still be
        // written. The last call passes two nulls and has nothing to compare: it only has to
        // return.
        f.getAttAmpFromIndex(3, nullptr, &amp);
        QVERIFY(amp);
        bool att = false;
        f.getAttAmpFromIndex(0, &att, nullptr);
        QVERIFY(att);
        f.getAttAmpFromIndex(1, nullptr, nullptr);
    }

    void defaultModeByBand_data()
    {
        QTest::addColumn<uint>("band");
        QTest::addColumn<int>("mode");
        // Indexed by band number, with the mode numbers used in perMode_data(): bands 0 to 4 give
        // LSB (3), 5 to 8 USB (4), 9 to 12 NFM (6), and 13 and 14 AM (0). Larger numbers fall back
        // to AM, as the "huge" row shows.
        const int expected[] = { 3, 3, 3, 3, 3, 4, 4, 4, 4, 6, 6, 6, 6, 0, 0 };
        for (uint band = 0; band < 15; ++band)
            QTest::addRow("band %u", band) << band << expected[band];
        QTest::newRow("huge") << uint(0xFFFFFFFFu) << 0;
    }
    void defaultModeByBand()
    {
        QFETCH(uint, band);
        QFETCH(int, mode);
        FunctionsZavrin2DX f;
        QCOMPARE(int(f.defaultMode(band)), mode);
    }

    void perMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("agc");
        QTest::addColumn<int>("filterId");
        QTest::addColumn<bool>("symmetric");
        QTest::addColumn<Limits>("limits");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        QTest::newRow("AM") << 0 << 1 << 3 << true << Limits(-18000, 18000) << "3K"
                            << "16K";
        QTest::newRow("SAM") << 1 << 1 << 3 << true << Limits(-18000, 18000) << "3K"
                             << "16K";
        QTest::newRow("DSB") << 2 << 1 << 3 << true << Limits(-18000, 18000) << "3K"
                             << "16K";
        QTest::newRow("LSB") << 3 << 2 << 6 << false << Limits(-10000, 0) << "1.8K"
                             << "3.5K";
        QTest::newRow("USB") << 4 << 2 << 6 << false << Limits(0, 10000) << "1.8K"
                             << "3.5K";
        QTest::newRow("CW") << 5 << 4 << 1 << true << Limits(-10000, 10000) << "50"
                            << "1200";
        QTest::newRow("NFM") << 6 << 1 << 3 << true << Limits(-18000, 18000) << "3K"
                             << "16K";
        QTest::newRow("DIGL") << 7 << 2 << 6 << false << Limits(-15000, 0) << "1.8K"
                              << "3.5K";
        QTest::newRow("DIGU") << 8 << 2 << 6 << false << Limits(0, 15000) << "1.8K"
                              << "3.5K";
        QTest::newRow("WFM") << 9 << 1 << 0 << true << Limits(-156000, 156000) << "50K"
                             << "310K";
        QTest::newRow("DRM") << 10 << 1 << 0 << true << Limits(-5000, 5000) << "10K"
                             << "10K";
        // Modes 11, 31 and -1 have no table entry. They must yield fixed fallbacks, namely AGC 1,
        // filter 0, not symmetric, the widest limits and empty names, instead of reading past the
        // table.
        QTest::newRow("11") << 11 << 1 << 0 << false << Limits(-156000, 156000) << ""
                            << "";
        QTest::newRow("31") << 31 << 1 << 0 << false << Limits(-156000, 156000) << ""
                            << "";
        QTest::newRow("negative") << -1 << 1 << 0 << false << Limits(-156000, 156000) << ""
                                  << "";
    }
    void perMode()
    {
        QFETCH(int, mode);
        QFETCH(int, agc);
        QFETCH(int, filterId);
        QFETCH(bool, symmetric);
        // The Limits alias is needed in this macro: the comma in QPair<double, double> would be
        // taken as separating macro arguments.
        QFETCH(Limits, limits);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        FunctionsZavrin2DX f;
        const Mode m = Mode(mode);
        // This method takes an unsigned number while the others take a Mode, so the row with -1
        // arrives here as the largest uint value and must still get the fallback.
        QCOMPARE(f.defaultAgcMode(uint(mode)), agc);
        QCOMPARE(f.defaultFilterId(m), filterId);
        QCOMPARE(f.isSimmetricFilter(m), symmetric);
        QCOMPARE(f.filterLimits(m), limits);
        QCOMPARE(f.filterName(m, 0), firstName);
        QCOMPARE(f.filterName(m, 8), lastName);
        // Index 9 is one past the last filter, so names are empty there. DRM is the exception: it
        // has a single locked filter and answers "10K" whatever the index, here as for 0 and 8.
        QCOMPARE(
            f.filterName(m, 9), mode == DeviceFunctionsAbstract::DRM ? QStringLiteral("10K") : QString());
        QCOMPARE(f.isMicVisible(m), mode != DeviceFunctionsAbstract::CW);
        QCOMPARE(f.isLockFilter(m), mode == DeviceFunctionsAbstract::DRM);
        QCOMPARE(f.isEnableVaribleFilter(m), mode != DeviceFunctionsAbstract::DRM);
        QCOMPARE(f.filterNum(m), mode == DeviceFunctionsAbstract::DRM ? 1 : 9);
    }

    void filterEdges_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("index");
        QTest::addColumn<Limits>("edges");
        QTest::newRow("AM 0") << 0 << 0u << Limits(-1500, 1500);
        QTest::newRow("SAM 8") << 1 << 8u << Limits(-8000, 8000);
        // One-sided filters keep a gap of 70 next to the carrier and are named after their far
        // edge, so "1.8K" spans -1800 to -70. Symmetric ones are named after the full span: CW 2
        // runs from -125 to 125 and is 250 wide.
        QTest::newRow("LSB 0") << 3 << 0u << Limits(-1800, -70);
        QTest::newRow("USB 4") << 4 << 4u << Limits(70, 2700);
        QTest::newRow("CW 2") << 5 << 2u << Limits(-125, 125);
        QTest::newRow("NFM 5") << 6 << 5u << Limits(-4000, 4000);
        QTest::newRow("DIGL 7") << 7 << 7u << Limits(-3300, -70);
        QTest::newRow("DIGU 6") << 8 << 6u << Limits(70, 3000);
        QTest::newRow("WFM 6") << 9 << 6u << Limits(-120000, 120000);
        QTest::newRow("DRM 3") << 10 << 3u << Limits(-5000, 5000);
    }
    void filterEdges()
    {
        QFETCH(int, mode);
        QFETCH(uint, index);
        QFETCH(Limits, edges);
        FunctionsZavrin2DX f;
        QCOMPARE(f.listFilterNum(Mode(mode), index), edges);
    }

    // Each filter's name is its width, lies inside its mode's limits and is symmetric
    // exactly when the mode says so: three views of one table that must agree.
    void filterTableAgreesWithNamesAndLimits()
    {
        FunctionsZavrin2DX f;
        for (int mode = 0; mode < FunctionsZavrin2DX::kModeCount; ++mode) {
            const Mode m = Mode(mode);
            const Limits limits = f.filterLimits(m);
            for (uint i = 0; i < uint(FunctionsZavrin2DX::kFilterCount); ++i) {
                const Limits e = f.listFilterNum(m, i);
                const QString where = QString("mode %1 filter %2").arg(mode).arg(i);
                QVERIFY2(e.first < e.second, qPrintable(where));
                QVERIFY2(limits.first <= e.first && e.second <= limits.second, qPrintable(where));
                // This is an equality of two booleans, so it fails both when a symmetric mode has
                // uneven edges and when a one-sided mode has mirrored ones.
                QVERIFY2((e.first == -e.second) == f.isSimmetricFilter(m), qPrintable(where));
                double width = e.second - e.first;
                // A one-sided filter is measured by its far edge, not by its span. For LSB 0 the
                // larger of 1800 and 70 gives 1800, matching "1.8K", whereas the span would be
                // only 1730. The absolute values let the same line serve the lower and the upper
                // sideband.
                if (!f.isSimmetricFilter(m))
                    width = qMax(qAbs(e.first), qAbs(e.second));
                // Names such as "1.8K" go through a decimal fraction times 1000, which need not be
                // exact in binary, so the widths are compared with a tolerance.
                QVERIFY2(qFuzzyCompare(width, widthOfName(f.filterName(m, i))),
                    qPrintable(where + " named " + f.filterName(m, i)));
            }
        }
    }

    void filterOutsideTheTableIsEmpty_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("index");
        QTest::newRow("mode 11") << 11 << 0u;
        QTest::newRow("negative mode") << -1 << 0u;
        QTest::newRow("index 9") << 4 << 9u;
        // The largest uint would turn into -1 if it were converted to int, so a check against the
        // upper bound alone would let it through after such a conversion.
        QTest::newRow("huge index") << 0 << 0xFFFFFFFFu;
        // Unlike filterName(), which still answers "10K" here, listFilterNum() treats index 9 as
        // outside the table for DRM too.
        QTest::newRow("DRM index 9") << 10 << 9u;
    }
    void filterOutsideTheTableIsEmpty()
    {
        QFETCH(int, mode);
        QFETCH(uint, index);
        FunctionsZavrin2DX f;
        // The capture has to exist before the call whose message it is to record. An index or mode
        // outside the table must be reported as well as answered with an empty pair.
        zvtest::MessageCapture capture;
        QCOMPARE(f.listFilterNum(Mode(mode), index), Limits(0, 0));
        QVERIFY2(capture.contains("FunctionsZavrin2DX::listFilterNum()"),
            qPrintable(capture.messages().join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestCapability)
#include "test_capability.moc"
