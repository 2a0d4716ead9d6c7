// Automatic filter selection: one table of settings and receiver frequencies with the wide
// filter request that follows, then what counts as a change and what is refused.
#include <QSignalSpy>
#include <QtTest>

#include "AmateurRegion.h"
#include "Control/device/DeviceFilterControl.h"
#include "FunctionsZavrin2DX.h"
#include "support/MessageCapture.h"

namespace
{

// The capability object of a Region 2 plan without 60 m, counting the band look-ups.
class CountingFunctions : public FunctionsZavrin2DX
{
public:
    // Goes up with every look-up, including those a test makes itself, so the tests compare a
    // value saved beforehand with the one after. An unchanged count shows that the control object
    // did not even look up the bands again.
    int lookups = 0;
    int getBandFromFreq(double frequency) override
    {
        ++lookups;
        return FunctionsZavrin2DX::getBandFromFreq(frequency);
    }
};

// Member order matters: the filter takes the address of functions and the spy connects to the
// filter, so each must be built after the one it uses. Destruction then runs in reverse.
struct Rig {
    CountingFunctions functions;
    DeviceFilterControl filter { &functions };
    QSignalSpy spy { &filter, &DeviceFilterControl::lpfEnabled };

    // The body runs after all three members exist, so the filter is constructed while the band
    // plan is still unfilled. The plan has to be in place before a test sets its first frequency.
    Rig()
    {
        AmateurRegion plan;
        plan.setCountry(QLocale::AnyCountry);
        plan.setCurrent(AmateurRegion::Region2);
        functions.fill(plan);
    }
    // The request as the control object last heard it (false before any).
    bool heard() const { return spy.isEmpty() ? false : spy.last().at(0).toBool(); }
};

} // namespace

class TestDeviceFilter : public QObject
{
    Q_OBJECT

private slots:
    // A skip or failure here keeps the whole class from running, so no row is judged against a
    // band plan that does not fit it.
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
            QSKIP("needs a private XDG_CONFIG_HOME; run it through ctest");
        Rig r;
        // Both must give -1, the same value, because the row with both receivers outside expects
        // them to count as one band and ask for no wide filter.
        QVERIFY2(r.functions.getBandFromFreq(5.0e6) == -1 && r.functions.getBandFromFreq(9.5e6) == -1,
            "the rows need 5.0 and 9.5 MHz outside every band");
        QVERIFY2(r.functions.getBandFromFreq(14.0e6) == r.functions.getBandFromFreq(14.3e6),
            "the rows need 14.0 and 14.3 MHz in one band");
    }

    // The values of a row are matched to the columns by position and type, hence the 1u and 2u for
    // the uint column. request() fetches them by these names.
    void request_data()
    {
        QTest::addColumn<bool>("autoMode");
        QTest::addColumn<bool>("lpf");
        QTest::addColumn<bool>("bandScope");
        QTest::addColumn<uint>("receivers");
        QTest::addColumn<double>("rx0");
        QTest::addColumn<double>("rx1");
        QTest::addColumn<double>("offset1");
        QTest::addColumn<bool>("wide");

        QTest::newRow("manual, lpf on") << false << true << false << 1u << 7.1e6 << 7.1e6 << 0.0 << true;
        QTest::newRow("manual, lpf on, two bands, scope")
            << false << true << true << 2u << 7.1e6 << 14.2e6 << 0.0 << true;
        QTest::newRow("manual, lpf off, two bands, scope")
            << false << false << true << 2u << 7.1e6 << 14.2e6 << 0.0 << false;
        QTest::newRow("auto, band scope, one receiver")
            << true << false << true << 1u << 7.1e6 << 7.1e6 << 0.0 << true;
        // Receiver 1 sits in another band and lpf is on, yet neither counts: one receiver cannot
        // differ from itself, and automatic mode ignores the manual switch.
        QTest::newRow("auto, one receiver, lpf on")
            << true << true << false << 1u << 7.1e6 << 14.2e6 << 0.0 << false;
        QTest::newRow("auto, 7.1 and 14.2 MHz")
            << true << false << false << 2u << 7.1e6 << 14.2e6 << 0.0 << true;
        QTest::newRow("auto, 14.0 and 14.3 MHz")
            << true << true << false << 2u << 14.0e6 << 14.3e6 << 0.0 << false;
        QTest::newRow("auto, 5.0 and 9.5 MHz, both outside")
            << true << false << false << 2u << 5.0e6 << 9.5e6 << 0.0 << false;
        // Outside gives -1, which differs from the number of any band, so the pair counts as two
        // bands. The next row swaps the receivers to show that the order is irrelevant.
        QTest::newRow("auto, 7.1 inside, 9.5 outside")
            << true << false << false << 2u << 7.1e6 << 9.5e6 << 0.0 << true;
        QTest::newRow("auto, 9.5 outside, 7.1 inside")
            << true << false << false << 2u << 9.5e6 << 7.1e6 << 0.0 << true;
        // The offset is added to the receiver's frequency before the look-up: 7.0 + 7.1 = 14.1
        // MHz, against 7.1 MHz for receiver 0.
        QTest::newRow("auto, offset moves receiver 1 to 20 m")
            << true << false << false << 2u << 7.1e6 << 7.0e6 << 7.1e6 << true;
        QTest::newRow("auto, offset keeps receiver 1 in 40 m")
            << true << false << false << 2u << 7.1e6 << 7.0e6 << 0.1e6 << false;
        // 7.0 - 0.1 = 6.9 MHz lies below the band, so receiver 1 gives -1 while receiver 0 stays
        // in 40 m.
        QTest::newRow("auto, offset moves receiver 1 out of 40 m")
            << true << false << false << 2u << 7.1e6 << 7.0e6 << -0.1e6 << true;
    }

    void request()
    {
        QFETCH(bool, autoMode);
        QFETCH(bool, lpf);
        QFETCH(bool, bandScope);
        QFETCH(uint, receivers);
        QFETCH(double, rx0);
        QFETCH(double, rx1);
        QFETCH(double, offset1);
        QFETCH(bool, wide);

        // Inputs in two orders: the request depends on the inputs, not on their sequence.
        for (int order = 0; order < 2; ++order) {
            // A new rig for each order, so that neither the settings nor the signals of the first
            // pass can help the second.
            Rig r;
            DeviceFilterControl& f = r.filter;
            if (order == 0) {
                f.setRxFreq(0, 0, rx0);
                f.setRxFreq(1, 0, rx1);
                f.setDownConverter(1, 0, offset1);
                f.setReceivers(receivers);
                f.setLpf(lpf);
                f.setBandScopeEnable(bandScope);
                f.setAutoMode(autoMode);
            } else {
                f.setAutoMode(autoMode);
                f.setBandScopeEnable(bandScope);
                f.setLpf(lpf);
                f.setReceivers(receivers);
                f.setDownConverter(1, 0, offset1);
                f.setRxFreq(1, 0, rx1);
                f.setRxFreq(0, 0, rx0);
            }
            QCOMPARE(r.heard(), wide);
            QCOMPARE(f.request(), wide);
            // Each emission told something new.
            for (int i = 1; i < r.spy.size(); ++i)
                QVERIFY(r.spy.at(i).at(0) != r.spy.at(i - 1).at(0));
            // A forced update emits even when nothing changed, so the spy holds at least one entry
            // here, also for rows whose request never left false.
            f.update(true);
            QCOMPARE(r.spy.last().at(0).toBool(), wide);
        }
    }

    void unchangedInputsDoNothing()
    {
        Rig r;
        DeviceFilterControl& f = r.filter;
        f.setAutoMode(true);
        f.setReceivers(2);
        f.setRxFreq(0, 0, 7.1e6);
        f.setRxFreq(1, 0, 14.2e6);
        QCOMPARE(r.heard(), true);
        const int emitted = r.spy.size();
        const int lookups = r.functions.lookups;

        f.setAutoMode(true);
        f.setReceivers(2);
        f.setRxFreq(0, 0, 7.1e6);
        f.setRxFreq(1, 0, 14.2e6);
        // This offset and the two switches below were not set earlier in the test; they count as
        // unchanged because they equal the starting values 0.0, false and false.
        f.setDownConverter(0, 0, 0.0);
        f.setLpf(false);
        f.setBandScopeEnable(false);
        QCOMPARE(r.functions.lookups, lookups);
        QCOMPARE(r.spy.size(), emitted);

        // A recomputation with the same outcome stays quiet; a forced one always speaks.
        f.setRxFreq(0, 0, 7.2e6);
        QVERIFY(r.functions.lookups > lookups);
        QCOMPARE(r.spy.size(), emitted);
        f.update(true);
        f.update(true);
        QCOMPARE(r.spy.size(), emitted + 2);
        f.update();
        QCOMPARE(r.spy.size(), emitted + 2);
    }

    void foreignReceiversAndChannels()
    {
        Rig r;
        DeviceFilterControl& f = r.filter;
        f.setAutoMode(true);
        f.setReceivers(2);
        f.setRxFreq(0, 0, 7.1e6);
        f.setRxFreq(1, 0, 7.1e6);
        const int lookups = r.functions.lookups;
        // Each value from here on would put the receivers in different bands if it were taken by
        // mistake, for example 7.1 + 7.0 = 14.1 MHz for the offsets.
        f.setRxFreq(2, 0, 14.2e6);
        f.setRxFreq(0, 1, 14.2e6);
        f.setRxFreq(1, 1, 14.2e6);
        f.setDownConverter(2, 0, 7.0e6);
        f.setDownConverter(1, 1, 7.0e6);
        QCOMPARE(r.functions.lookups, lookups);
        QCOMPARE(r.heard(), false);
        QCOMPARE(f.request(), false);
    }

    void receiverCounts()
    {
        Rig r;
        DeviceFilterControl& f = r.filter;
        f.setAutoMode(true);
        f.setReceivers(2);
        // Receiver 0 is left at its starting 1.9 MHz, so 14.2 MHz on receiver 1 is enough for two
        // bands.
        f.setRxFreq(1, 0, 14.2e6);
        QCOMPARE(r.heard(), true);

        // No receiver is taken as one.
        f.setReceivers(0);
        QCOMPARE(r.heard(), false);
        const int emitted = r.spy.size();
        f.setReceivers(1);
        QCOMPARE(r.spy.size(), emitted);

        // More than two receivers cannot be served: refused, logged, nothing changes.
        f.setReceivers(2);
        QCOMPARE(r.heard(), true);
        zvtest::MessageCapture capture;
        const int lookups = r.functions.lookups;
        f.setReceivers(3);
        // The largest 32-bit count, which would read as -1 if it were compared as a signed number.
        f.setReceivers(0xFFFFFFFFu);
        QCOMPARE(capture.count("DeviceFilterControl::setReceivers()"), 2);
        QCOMPARE(r.functions.lookups, lookups);
        QCOMPARE(r.heard(), true);
        // Still two receivers: both in 160 m now.
        f.setRxFreq(1, 0, 1.85e6);
        QCOMPARE(r.heard(), false);
    }

    void startsAt190MHzWithNothingHeard()
    {
        Rig r;
        DeviceFilterControl& f = r.filter;
        f.setAutoMode(true);
        f.setReceivers(2);
        QCOMPARE(r.spy.size(), 0);
        f.update(true);
        QCOMPARE(r.heard(), false);
        // Both receivers start at 1.9 MHz, in 160 m.
        f.setRxFreq(0, 0, 1.85e6);
        QCOMPARE(r.heard(), false);
        // Receiver 1 has not been set in this test, so the change to true also shows that it
        // started outside the band of 3.6 MHz.
        f.setRxFreq(0, 0, 3.6e6);
        QCOMPARE(r.heard(), true);
    }

    void withoutCapabilityObject()
    {
        // The capture must exist before the control object, whose constructor logs the message
        // checked below.
        zvtest::MessageCapture capture;
        DeviceFilterControl f(nullptr);
        QVERIFY(capture.contains("DeviceFilterControl"));
        QSignalSpy spy(&f, &DeviceFilterControl::lpfEnabled);
        f.setAutoMode(true);
        f.setReceivers(2);
        // With a band plan this would be two bands, 1.9 and 14.2 MHz; without one the request
        // stays false. The forced update then gives the spy an entry to read.
        f.setRxFreq(1, 0, 14.2e6);
        f.update(true);
        QCOMPARE(spy.last().at(0).toBool(), false);
    }
};

QTEST_MAIN(TestDeviceFilter)
#include "test_device_filter.moc"
