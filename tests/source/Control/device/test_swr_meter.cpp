// The SWR meter correction: which coefficient slot the transmit frequency selects under the
// band plan of the moment (edges taken from the plan, never typed here), when the host is
// told, and how ids address slots.
#include <QSignalSpy>
#include <QtTest>

#include "AmateurRegion.h"
#include "Common.h"
#include "Control/device/SwrMeterControl.h"
#include "support/MessageCapture.h"

namespace
{

using Band = AmateurRegion::Band;

// Slot s holds s + 1.25, so that every slot, and "no group" (0.0), reads apart.
float slotValue(int slot)
{
    // Slot 0 gives 1.25 and slot 6 gives 7.25. A float holds each of them exactly, so a wrong slot
    // is off by at least a whole unit and cannot pass as rounding.
    return float(slot) + 1.25f;
}

// Loads the seven slots that the band groups select: ids 12 to 18 receive 1.25 to 7.25. Ids 19 to
// 21 are valid too, as idsAddressSlots() shows, but are left alone.
void fillSlots(SwrMeterControl& m)
{
    for (int s = 0; s < 7; ++s)
        m.setCoeff(SWR_BAND_ID(12 + s), slotValue(s));
}

// The plan the rows need: a country, its region and the user's 60 m option.
void usePlan(QLocale::Country country, AmateurRegion::Region region, bool option60M)
{
    // The plan is one object shared by the whole program, so what is set here stays in force for
    // later tests until usePlan() runs again.
    AmateurRegion* plan = AmateurRegion::instance();
    plan->setCountry(country);
    plan->setCurrent(region);
    {
        // The braces end the QSettings object before restoreSettings() runs; its destructor writes
        // the pending option out to itu.ini, where the plan then finds it.
        QSettings ini(Common::settingsPath() + QStringLiteral("/itu.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("ITU/Band60M"), option60M);
    }
    plan->restoreSettings();
    // Set a second time so that the row's region holds whatever restoreSettings() has loaded.
    plan->setCurrent(region);
}

// Tells how a row's hz is read: Literal takes it as the frequency itself, Low and High as an
// offset in hertz from that edge of the row's band.
enum Edge { Literal, Low, High };

} // namespace

// QTest passes column values through QVariant, which needs these types declared. The macro has to
// stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(QLocale::Country)
Q_DECLARE_METATYPE(AmateurRegion::Region)
Q_DECLARE_METATYPE(Edge)

class TestSwrMeter : public QObject
{
    Q_OBJECT

private slots:
    // A skip here leaves out every test of the class. That matters because init() calls usePlan(),
    // which writes a settings file.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
            QSKIP("needs a private XDG_CONFIG_HOME; run it through ctest");
    }

    // Runs before each test function and each data row, so a plan left behind by an Albanian or
    // British row does not reach the next one.
    void init() { usePlan(QLocale::UnitedStates, AmateurRegion::Region2, false); }

    void announcesTheGroupsValue()
    {
        SwrMeterControl m;
        QSignalSpy spy(&m, &SwrMeterControl::coeffChanged);
        m.setCoeff(SWR_BAND_ID(14), 1.5f);
        m.setCoeff(SWR_BAND_ID(13), -0.5f);
        // No frequency has been set yet, so no group is in force and filling slots is silent.
        QCOMPARE(spy.count(), 0);
        // 14.1 MHz belongs to id 14, slot 2. The -0.5 in the neighbouring slot 1 would show up
        // here if the choice were off by one.
        m.setFreq(14100000.0);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toFloat(), 1.5f);
        QCOMPARE(m.currentCoeff(), 1.5f);
    }

    // Literal rows carry band -1, which is not used. A slot of -1 means that no group covers the
    // frequency and 0.0 is expected.
    void groups_data()
    {
        QTest::addColumn<QLocale::Country>("country");
        QTest::addColumn<AmateurRegion::Region>("region");
        QTest::addColumn<bool>("option60M");
        QTest::addColumn<int>("band");
        QTest::addColumn<Edge>("edge");
        QTest::addColumn<double>("hz");
        QTest::addColumn<int>("slot");

        const auto us = QLocale::UnitedStates;
        const auto uk = QLocale::UnitedKingdom;
        const auto albania = QLocale::Albania;
        const auto r1 = AmateurRegion::Region1;
        const auto r2 = AmateurRegion::Region2;

        QTest::newRow("10.12 MHz") << us << r2 << false << -1 << Literal << 10.12e6 << 1;
        QTest::newRow("1.85 MHz") << us << r2 << false << -1 << Literal << 1.85e6 << 0;
        QTest::newRow("14.1 MHz") << us << r2 << false << -1 << Literal << 14.1e6 << 2;
        QTest::newRow("18.1 MHz") << us << r2 << false << -1 << Literal << 18.1e6 << 3;
        QTest::newRow("28.5 MHz") << us << r2 << false << -1 << Literal << 28.5e6 << 4;
        // This lies between the 12 m and 10 m bands. A group reaches from the low edge of its
        // first band to the top of its last, gaps included, so slot 4 still applies.
        QTest::newRow("26.0 MHz, below 12 m") << us << r2 << false << -1 << Literal << 26.0e6 << 4;
        QTest::newRow("50.1 MHz") << us << r2 << false << -1 << Literal << 50.1e6 << 5;
        QTest::newRow("145 MHz") << us << r2 << false << -1 << Literal << 145e6 << 6;
        QTest::newRow("433 MHz") << us << r2 << false << -1 << Literal << 433e6 << -1;
        QTest::newRow("0 Hz") << us << r2 << false << -1 << Literal << 0.0 << -1;

        // Edges belong to their group: an offset of 0.0 lands on the edge and selects the slot,
        // while one hertz outside, as in the next row, selects nothing.
        QTest::newRow("160 m low edge")
            << us << r2 << false << int(AmateurRegion::Band160M) << Low << 0.0 << 0;
        QTest::newRow("below 160 m") << us << r2 << false << int(AmateurRegion::Band160M) << Low << -1.0
                                     << -1;
        QTest::newRow("30 m high edge")
            << us << r2 << false << int(AmateurRegion::Band30M) << High << 0.0 << 1;
        QTest::newRow("above 30 m") << us << r2 << false << int(AmateurRegion::Band30M) << High << 1.0 << -1;
        QTest::newRow("20 m low edge") << us << r2 << false << int(AmateurRegion::Band20M) << Low << 0.0 << 2;
        QTest::newRow("17 m low edge") << us << r2 << false << int(AmateurRegion::Band17M) << Low << 0.0 << 3;
        QTest::newRow("15 m high edge")
            << us << r2 << false << int(AmateurRegion::Band15M) << High << 0.0 << 3;
        QTest::newRow("12 m low edge") << us << r2 << false << int(AmateurRegion::Band12M) << Low << 0.0 << 4;
        QTest::newRow("above 10 m") << us << r2 << false << int(AmateurRegion::Band10M) << High << 1.0 << -1;
        QTest::newRow("6 m high edge") << us << r2 << false << int(AmateurRegion::Band6M) << High << 0.0 << 5;
        QTest::newRow("2 m high edge") << us << r2 << false << int(AmateurRegion::Band2M) << High << 0.0 << 6;
        QTest::newRow("above 2 m") << us << r2 << false << int(AmateurRegion::Band2M) << High << 1.0 << -1;
        // 60 m closes the first group here, so slot 0 holds up to its top edge and one hertz more
        // leaves it.
        QTest::newRow("60 m top, US") << us << r2 << false << int(AmateurRegion::Band60M) << High << 0.0 << 0;
        QTest::newRow("above 60 m, US")
            << us << r2 << false << int(AmateurRegion::Band60M) << High << 1.0 << -1;

        // The gap above 80 m belongs to the group while 60 m has edges.
        QTest::newRow("3.9 MHz, UK") << uk << r1 << false << -1 << Literal << 3.9e6 << 0;
        QTest::newRow("above 80 m, UK")
            << uk << r1 << false << int(AmateurRegion::Band80M) << High << 1.0 << 0;
        // Without a 60 m allocation the group still holds 160 m and 80 m, up to 80 m's top.
        QTest::newRow("1.85 MHz, Albania") << albania << r1 << false << -1 << Literal << 1.85e6 << 0;
        QTest::newRow("3.6 MHz, Albania") << albania << r1 << false << -1 << Literal << 3.6e6 << 0;
        QTest::newRow("80 m top, Albania")
            << albania << r1 << false << int(AmateurRegion::Band80M) << High << 0.0 << 0;
        QTest::newRow("above 80 m, Albania")
            << albania << r1 << false << int(AmateurRegion::Band80M) << High << 1.0 << -1;
        QTest::newRow("3.9 MHz, Albania") << albania << r1 << false << -1 << Literal << 3.9e6 << -1;
        // The user's 60 m option gives 60 m its region's edges again.
        QTest::newRow("3.9 MHz, Albania, 60 m option")
            << albania << r1 << true << -1 << Literal << 3.9e6 << 0;
        QTest::newRow("60 m top, Albania, 60 m option")
            << albania << r1 << true << int(AmateurRegion::Band60M) << High << 0.0 << 0;
    }

    void groups()
    {
        QFETCH(QLocale::Country, country);
        QFETCH(AmateurRegion::Region, region);
        QFETCH(bool, option60M);
        QFETCH(int, band);
        QFETCH(Edge, edge);
        QFETCH(double, hz);
        QFETCH(int, slot);

        usePlan(country, region, option60M);
        double frequency = hz;
        if (edge != Literal) {
            // The offset is added to the plan's edge: Low with -1.0 gives the frequency one hertz
            // below the band.
            const AmateurRegion::BandInfo info = AmateurRegion::instance()->getInfo(Band(band));
            // A band the plan does not allocate has 0 for both edges. High with 1.0 would then
            // mean 1 Hz, which is in no group, and a row expecting -1 would pass without testing
            // its edge.
            QVERIFY2(info.low != 0 && info.high != 0, "the row needs a band with edges");
            frequency = double(edge == Low ? info.low : info.high) + hz;
        }
        // These rows rest on 60 m being absent. The check makes a plan that does allocate it fail
        // here with a clear message, not later as a puzzling coefficient.
        if (QByteArray(QTest::currentDataTag()).contains("Albania") && !option60M) {
            const AmateurRegion::BandInfo info = AmateurRegion::instance()->getInfo(AmateurRegion::Band60M);
            QVERIFY2(info.low == 0 && info.high == 0, "the row needs a plan without 60 m");
        }

        SwrMeterControl m;
        fillSlots(m);
        // 1 Hz lies in no group, which fixes the starting point at 0.0 before the row's own
        // frequency is set.
        m.setFreq(1.0);
        QCOMPARE(m.currentCoeff(), 0.0f);
        m.setFreq(frequency);
        // For example, slot 2 expects 3.25 and slot -1 expects 0.0.
        QCOMPARE(m.currentCoeff(), slot < 0 ? 0.0f : slotValue(slot));
    }

    // The plan is asked at every evaluation: a change of country moves the edges.
    void followsThePlanOfTheMoment()
    {
        usePlan(QLocale::UnitedStates, AmateurRegion::Region2, false);
        SwrMeterControl m;
        fillSlots(m);
        // 3.9 MHz is in the first group under the United States plan and outside it under
        // Albania's without 60 m, so only the plan decides the result.
        m.setFreq(3.9e6);
        QCOMPARE(m.currentCoeff(), slotValue(0));
        usePlan(QLocale::Albania, AmateurRegion::Region1, false);
        // The frequency stays the same, so update() is what makes the meter look at the new edges.
        m.update();
        QCOMPARE(m.currentCoeff(), 0.0f);
    }

    void emitsOnlyOnChange()
    {
        SwrMeterControl m;
        QSignalSpy spy(&m, &SwrMeterControl::coeffChanged);
        // 17 m and 20 m get equal values on purpose, for the silent change of group further down.
        m.setCoeff(SWR_BAND_17M, 2.0f);
        m.setCoeff(SWR_BAND_20M, 2.0f);
        m.setCoeff(SWR_BAND_40M, 0.7f);
        QCOMPARE(spy.count(), 0);

        m.setFreq(7.1e6);
        m.setFreq(7.2e6);
        m.setFreq(10.12e6);
        // 7.1, 7.2 and 10.12 MHz share slot 1, so only the first step, from 0.0 to 0.7, is told.
        QCOMPARE(spy.count(), 1);
        // Another group with an equal value: nothing to tell.
        m.setFreq(14.1e6);
        // Entering 20 m changes 0.7 to 2.0 and is told; the move on to 17 m keeps 2.0 and is not.
        QCOMPARE(spy.count(), 2);
        m.setFreq(18.1e6);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.last().at(0).toFloat(), 2.0f);

        // A slot set while transmitting in its group is told at once; another slot is not.
        m.setCoeff(SWR_BAND_17M, 2.5f);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.last().at(0).toFloat(), 2.5f);
        m.setCoeff(SWR_BAND_40M, 9.0f);
        QCOMPARE(spy.count(), 3);
    }

    void fuzzyComparisons()
    {
        SwrMeterControl m;
        QSignalSpy spy(&m, &SwrMeterControl::coeffChanged);
        m.setCoeff(SWR_BAND_20M, 1.5f);
        m.setFreq(14.1e6);
        QCOMPARE(spy.count(), 1);
        // Single precision: a millionth is the same value, a ten-thousandth is not.
        m.setCoeff(SWR_BAND_20M, 1.5f + 1e-6f);
        QCOMPARE(spy.count(), 1);
        // The difference of 0.0001 is about 7 parts in 100000 of 1.5, against less than one part
        // in a million for the step before.
        m.setCoeff(SWR_BAND_20M, 1.5001f);
        QCOMPARE(spy.count(), 2);

        // Double precision for the frequency: a micro-hertz is the same frequency.
        m.setFreq(14.1e6 + 1e-6);
        QCOMPARE(m.frequency(), 14.1e6);
        // One hertz is about 7 parts in 100 million of 14.1 MHz. A tolerance fit for single
        // precision would swallow it, so the frequency needs the finer one.
        m.setFreq(14.1e6 + 1.0);
        QCOMPARE(m.frequency(), 14.1e6 + 1.0);

        // 0.0 after 0.0 is never told; 0.0 after a value is.
        m.setFreq(433e6);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.last().at(0).toFloat(), 0.0f);
        // 146 MHz selects the 2 m slot, which was not filled and holds 0.0; 500 MHz has no group.
        // Both give the 0.0 already in force.
        m.setFreq(146e6);
        m.setFreq(500e6);
        QCOMPARE(spy.count(), 3);
    }

    void zeroAtStartIsNeverTold()
    {
        SwrMeterControl m;
        QSignalSpy spy(&m, &SwrMeterControl::coeffChanged);
        m.setFreq(433e6);
        // Here a group is found, but its slot is still 0.0, so the value does not change.
        m.setFreq(14.1e6);
        m.update();
        m.setCurrentCoeff(0.0f);
        QCOMPARE(spy.count(), 0);
        // Sets the value in force directly, without a slot or a frequency; it is told like any
        // other change.
        m.setCurrentCoeff(0.25f);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m.currentCoeff(), 0.25f);
    }

    void idsAddressSlots()
    {
        SwrMeterControl m;
        m.setCoeff(SWR_BAND_ID(14), 2.5f);
        QCOMPARE(m.coeff(SWR_BAND_ID(14)), 2.5f);
        // The slots on both sides stay at 0.0, so the id reaches exactly one slot.
        QCOMPARE(m.coeff(SWR_BAND_ID(13)), 0.0f);
        QCOMPARE(m.coeff(SWR_BAND_ID(15)), 0.0f);
        m.setFreq(14.1e6);
        QCOMPARE(m.currentCoeff(), 2.5f);
        // 21 is the highest id accepted. No frequency in this test selects its slot, so the value
        // in force remains that of id 14.
        m.setCoeff(SWR_BAND_ID(21), 4.0f);
        QCOMPARE(m.coeff(SWR_BAND_ID(21)), 4.0f);
        QCOMPARE(m.currentCoeff(), 2.5f);

        // Has to exist before the calls with bad ids, whose messages it counts.
        zvtest::MessageCapture capture;
        m.setCoeff(SWR_BAND_ID(11), 7.0f);
        m.setCoeff(SWR_BAND_ID(22), 7.0f);
        QCOMPARE(m.coeff(SWR_BAND_ID(11)), 0.0f);
        QCOMPARE(m.coeff(SWR_BAND_ID(0xFFFFFFFFu)), 0.0f);
        // Two writes and two reads used an id outside 12 to 21, and each leaves one message. The
        // reads return 0.0.
        QCOMPARE(capture.count("SwrMeterControl::"), 4);
        QCOMPARE(m.currentCoeff(), 2.5f);
    }
};

// A Q_OBJECT class declared in a .cpp file needs its moc output included in that same file, or the
// meta-object code is missing at link time.
QTEST_MAIN(TestSwrMeter)
#include "test_swr_meter.moc"
