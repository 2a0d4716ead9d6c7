/*
 * Checks when TrxEnableControl lets a transceiver transmit and what it announces. The tests feed
 * in frequencies, split, XIT, general coverage and PA status, while a capability double supplies
 * the band list. An update compares the transmitting channel's frequency with the bands, keeps the
 * answer for isTxEnabled() and emits trxEnable; the frequency setters, XIT and split then emit
 * changedTxFreq as well. The kept answer and the announced one can differ, because the PA status
 * affects only the announcement. The kept answer goes stale until the next update, so a test that
 * changes the bands must trigger one.
 */
#include <QtTest>

#include "TrxFixture.h"
#include "support/DeathTest.h"
#include "support/MessageCapture.h"

using namespace trxtest;

namespace
{
// The spies count each signal separately but cannot show how the two interleave, so the sequence
// is kept in order. functions comes before enable, which is given its address.
struct EnableRig {
    TestFunctions functions;
    TrxEnableControl enable { &functions };
    QSignalSpy trxEnable { &enable, &TrxEnableControl::trxEnable };
    QSignalSpy changedTxFreq { &enable, &TrxEnableControl::changedTxFreq };
    // Every emission in order, "e(t,allowed)" or "f".
    QStringList order;

    EnableRig()
    {
        // The bands arrive after enable is built. That works because the constructor does not ask
        // for them; freshObject() expects zero list calls.
        functions.bands = regionOneBands();
        // The lambdas capture this, so a rig has to stay where it was built. They run directly at
        // each emission, which keeps the entries in true sequence.
        QObject::connect(&enable, &TrxEnableControl::trxEnable,
            [this](uint t, bool on) { order << QStringLiteral("e(%1,%2)").arg(t).arg(b(on)); });
        QObject::connect(&enable, &TrxEnableControl::changedTxFreq, [this] { order << QStringLiteral("f"); });
    }
    // Discards what was announced while a test set up its starting state; the state of enable
    // itself stays.
    void clear()
    {
        trxEnable.clear();
        changedTxFreq.clear();
        order.clear();
    }
    // Sets both channels, so with equal offsets and no XIT the result does not depend on split.
    // Each call announces on its own, so one tune() yields two pairs of permission and frequency
    // change.
    void tune(uint t, double hz)
    {
        enable.setDdsFreq(t, 0, hz);
        enable.setDdsFreq(t, 1, hz);
    }
};
} // namespace

class TestTrxEnable : public QObject
{
    Q_OBJECT
private slots:
    // Before any frequency is set both transceivers may transmit at 1.8 MHz, and nothing has
    // been announced or asked of the band plan.
    void freshObject()
    {
        EnableRig rig;
        QVERIFY(rig.enable.isTxEnabled(0));
        QVERIFY(rig.enable.isTxEnabled(1));
        QCOMPARE(rig.enable.getTxFreq(0), 1800000.0);
        QCOMPARE(rig.enable.getToneFreq(0), 1800000.0);
        QCOMPARE(rig.enable.getTxFreq(1), 1800000.0);
        QCOMPARE(rig.trxEnable.count(), 0);
        QCOMPARE(rig.changedTxFreq.count(), 0);
        // The getters above were answered without a request for the band list.
        QCOMPARE(rig.functions.listCalls, 0);
        // 1.8 MHz lies below Region 1's 160 m band: the first update finds it out of band.
        rig.enable.update(0);
        QVERIFY(!rig.enable.isTxEnabled(0));
        // update(0) judges transceiver 0 only. Transceiver 1 sits at the same 1.8 MHz and keeps
        // its initial permission.
        QVERIFY(rig.enable.isTxEnabled(1));
    }

    // Both edges of a band are inside it; 1 Hz beyond either is outside. The band test adds
    // the down-converter offset to the DDS frequency.
    void bandEdges_data()
    {
        QTest::addColumn<uint>("trx");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<bool>("allowed");
        // The frequencies in the rows are the resulting transmit frequencies; the test sets the
        // DDS 25 kHz lower.
        QTest::newRow("160m low edge") << 0u << 1810000.0 << true;
        QTest::newRow("160m high edge") << 1u << 2000000.0 << true;
        QTest::newRow("1 Hz below 160m") << 0u << 1809999.0 << false;
        QTest::newRow("1 Hz above 160m") << 1u << 2000001.0 << false;
        QTest::newRow("20m low edge") << 1u << 14000000.0 << true;
        QTest::newRow("20m high edge") << 0u << 14350000.0 << true;
        QTest::newRow("1 Hz below 20m") << 1u << 13999999.0 << false;
        QTest::newRow("1 Hz above 20m") << 0u << 14350001.0 << false;
        // The rig's list holds only the 160, 80 and 20 m bands, so 7.1 MHz falls in the gap
        // between the last two.
        QTest::newRow("between bands") << 0u << 7100000.0 << false;
    }
    void bandEdges()
    {
        QFETCH(uint, trx);
        QFETCH(double, frequency);
        QFETCH(bool, allowed);
        EnableRig rig;
        // Set before clear(), so that the announcements of this call do not end up in the compared
        // sequence.
        rig.enable.setIfFreq(trx, 0, 25000.0);
        rig.clear();
        // For the 160 m low edge this sets 1785000, and 1785000 + 25000 = 1810000 is just inside.
        // The DDS frequency alone would be out of band, so the row fails if the offset is left
        // out.
        rig.enable.setDdsFreq(trx, 0, frequency - 25000.0);
        QCOMPARE(rig.order, (QStringList { QStringLiteral("e(%1,%2)").arg(trx).arg(b(allowed)), "f" }));
        QCOMPARE(rig.enable.isTxEnabled(trx), allowed);
        QCOMPARE(rig.enable.getTxFreq(trx), frequency);
        // The other transceiver is untouched.
        QVERIFY(rig.enable.isTxEnabled(1 - trx));
    }

    void emptyBandListAllowsOnlyGeneralCoverage()
    {
        EnableRig rig;
        rig.tune(0, 14100000.0);
        QVERIFY(rig.enable.isTxEnabled(0));
        rig.functions.bands.clear();
        rig.clear();
        // Emptying the list alone changes nothing; emitStates() judges both transceivers anew.
        // Transceiver 1 was never tuned and loses its initial permission here.
        rig.enable.emitStates();
        QCOMPARE(rig.order, (QStringList { "e(0,0)", "e(1,0)" }));
        QVERIFY(!rig.enable.isTxEnabled(0));
        QVERIFY(!rig.enable.isTxEnabled(1));
        rig.clear();
        rig.enable.setGenTX(true);
        QCOMPARE(rig.order, (QStringList { "e(0,1)", "e(1,1)" }));
        QVERIFY(rig.enable.isTxEnabled(0));
        QVERIFY(rig.enable.isTxEnabled(1));
    }

    // The band test and the frequencies follow the transmitting channel: the main one, or the
    // second one with split on.
    void splitSelectsTheTransmittingChannel()
    {
        EnableRig rig;
        rig.enable.setDdsFreq(1, 0, 14100000.0);
        rig.enable.setDdsFreq(1, 1, 14100000.0);
        rig.enable.setIfFreq(1, 0, 10000.0);
        rig.enable.setIfFreq(1, 1, 300000.0); // 14.4 MHz: out of band
        // The second channel is already out of band at 14.4 MHz, but with split off only the main
        // channel's 14.11 MHz counts.
        QVERIFY(rig.enable.isTxEnabled(1));
        QCOMPARE(rig.enable.getTxFreq(1), 14110000.0);
        rig.clear();
        // The transmit frequency becomes 14100000 + 300000 = 14400000, above the 14350000 edge, so
        // permission is withdrawn although no frequency was set.
        rig.enable.setTxSplit(1, true);
        QCOMPARE(rig.order, (QStringList { "e(1,0)", "f" }));
        QVERIFY(!rig.enable.isTxEnabled(1));
        QCOMPARE(rig.enable.getTxFreq(1), 14400000.0);
        QCOMPARE(rig.enable.getToneFreq(1), 14400000.0);
        rig.clear();
        rig.enable.setTxSplit(1, false);
        QCOMPARE(rig.order, (QStringList { "e(1,1)", "f" }));
        QCOMPARE(rig.enable.getTxFreq(1), 14110000.0);
    }

    // XIT moves the transmit frequency of the main channel only; neither the tune carrier nor
    // the band test sees it.
    void xitMovesOnlyTheTransmitFrequency()
    {
        EnableRig rig;
        rig.tune(0, 14349800.0);
        rig.enable.setIfFreq(0, 0, 100.0);
        rig.enable.setIfFreq(0, 1, -800.0);
        rig.clear();
        // The main channel is at 14349800 + 100 = 14349900. XIT raises the transmit frequency to
        // 14350400, 400 Hz past the edge, while the band test and the tune carrier stay at
        // 14349900.
        rig.enable.setXit(0, 500.0);
        QCOMPARE(rig.order, (QStringList { "e(0,1)", "f" }));
        QCOMPARE(rig.enable.getTxFreq(0), 14350400.0); // beyond the band edge, still allowed
        QCOMPARE(rig.enable.getToneFreq(0), 14349900.0);
        QVERIFY(rig.enable.isTxEnabled(0));
        // The second channel gives 14349800 - 800 = 14349000. The XIT of 500 is still set but is
        // not added, so transmit and tune frequency agree.
        rig.enable.setTxSplit(0, true);
        QCOMPARE(rig.enable.getTxFreq(0), 14349000.0);
        QCOMPARE(rig.enable.getToneFreq(0), 14349000.0);
        QCOMPARE(rig.enable.getTxFreq(1), 1800000.0);
    }

    // The PA status gates what the host is told, for both transceivers, but not the question
    // the PTT paths ask.
    void paStatus_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2 power") << 2 << false;
        QTest::newRow("8") << 8 << false;
        QTest::newRow("255") << 255 << false;
    }
    void paStatus()
    {
        QFETCH(int, code);
        QFETCH(bool, allowed);
        EnableRig rig;
        // Both transceivers are put in band, so a refusal announced below can only come from the
        // PA status.
        rig.tune(0, 14100000.0);
        rig.tune(1, 3600000.0);
        rig.clear();
        rig.enable.setPaStatus(PaStatus(code));
        QCOMPARE(rig.order, (QStringList { QStringLiteral("e(0,%1)").arg(b(allowed)), QStringLiteral("e(1,%1)").arg(b(allowed)) }));
        QVERIFY(rig.enable.isTxEnabled(0));
        QVERIFY(rig.enable.isTxEnabled(1));
        // General coverage does not lift a PA trip.
        rig.clear();
        // Where the code refuses, the announcement stays at 0: coverage replaces the band test
        // only, and the PA status is applied on top of it.
        rig.enable.setGenTX(true);
        QCOMPARE(rig.order, (QStringList { QStringLiteral("e(0,%1)").arg(b(allowed)), QStringLiteral("e(1,%1)").arg(b(allowed)) }));
        // Back to an allowing code: both announced allowed again.
        rig.clear();
        rig.enable.setPaStatus(PaStatus(1));
        QCOMPARE(rig.order, (QStringList { "e(0,1)", "e(1,1)" }));
    }

    void generalCoverageAllowsEveryFrequency()
    {
        EnableRig rig;
        // Neither 7.1 MHz nor 50 MHz is in the band list, so it takes general coverage to permit
        // them.
        rig.tune(0, 7100000.0);
        rig.tune(1, 50.0e6);
        QVERIFY(!rig.enable.isTxEnabled(0));
        QVERIFY(!rig.enable.isTxEnabled(1));
        rig.clear();
        rig.enable.setGenTX(true);
        QCOMPARE(rig.order, (QStringList { "e(0,1)", "e(1,1)" }));
        QVERIFY(rig.enable.isTxEnabled(0));
        QVERIFY(rig.enable.isTxEnabled(1));
        rig.clear();
        // The announcement drops to 0 while isTxEnabled() stays true, since coverage still permits
        // the frequency.
        rig.enable.setPaStatus(PaStatus(3));
        QCOMPARE(rig.order, (QStringList { "e(0,0)", "e(1,0)" }));
        QVERIFY(rig.enable.isTxEnabled(0));
        rig.clear();
        // The announcements look the same as before, but now the kept permission is gone too: the
        // band test applies again and 7.1 MHz fails it.
        rig.enable.setGenTX(false);
        QCOMPARE(rig.order, (QStringList { "e(0,0)", "e(1,0)" }));
        QVERIFY(!rig.enable.isTxEnabled(0));
    }

    // What each operation announces, in order: the frequency setters one permission and one
    // frequency change, the state setters both permissions (also unchanged) and no frequency.
    void emissions_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("host frequency (both channels)") << 0 << QStringList { "e(1,1)", "f", "e(1,1)", "f" };
        QTest::newRow("down-converter") << 1 << QStringList { "e(1,1)", "f" };
        QTest::newRow("xit") << 2 << QStringList { "e(1,1)", "f" };
        QTest::newRow("split") << 3 << QStringList { "e(1,1)", "f" };
        QTest::newRow("general coverage") << 4 << QStringList { "e(0,1)", "e(1,1)" };
        QTest::newRow("pa status") << 5 << QStringList { "e(0,1)", "e(1,1)" };
        QTest::newRow("emitStates") << 6 << QStringList { "e(0,1)", "e(1,1)" };
        QTest::newRow("emitStates again") << 7 << QStringList { "e(0,1)", "e(1,1)", "e(0,1)", "e(1,1)" };
    }
    void emissions()
    {
        QFETCH(int, op);
        QFETCH(QStringList, expected);
        EnableRig rig;
        rig.tune(0, 14100000.0);
        rig.tune(1, 14200000.0);
        rig.clear();
        switch (op) {
        case 0:
            rig.tune(1, 14250000.0);
            break;
        case 1:
            // Split is off, so channel 1 is not transmitting. The setter announces all the same;
            // it does not depend on its channel being the one in use.
            rig.enable.setIfFreq(1, 1, 1000.0);
            break;
        case 2:
            rig.enable.setXit(1, 50.0);
            break;
        case 3:
            // Split is already off, so this pair is announced for an unchanged value.
            rig.enable.setTxSplit(1, false);
            break;
        case 4:
            rig.enable.setGenTX(false);
            break;
        case 5:
            rig.enable.setPaStatus(PaStatus(0));
            break;
        case 6:
            rig.enable.emitStates();
            break;
        default:
            rig.enable.emitStates();
            rig.enable.emitStates();
            break;
        }
        QCOMPARE(rig.order, expected);
    }

    // No band list is kept: a change of region shows at the next update.
    void bandListIsAskedAtEveryUpdate()
    {
        EnableRig rig;
        rig.tune(0, 1850000.0);
        QVERIFY(rig.enable.isTxEnabled(0));
        // tune() has already caused requests, so the check below counts from here and not from
        // zero.
        const int calls = rig.functions.listCalls;
        // Another region, whose 160 m band stops at 1.84 MHz.
        rig.functions.bands = { { 1800000, 1840000, QStringLiteral("160m") } };
        QVERIFY(rig.enable.isTxEnabled(0)); // nothing asked yet
        rig.enable.update(0);
        QCOMPARE(rig.functions.listCalls, calls + 1);
        QVERIFY(!rig.enable.isTxEnabled(0));
        rig.functions.bands = { { 1800000, 1850000, QStringLiteral("160m") } };
        rig.clear();
        // XIT is already 0; the call only serves to trigger an update. The band now ends exactly
        // at the tuned 1.85 MHz, and an edge counts as inside.
        rig.enable.setXit(0, 0.0);
        QCOMPARE(rig.order, (QStringList { "e(0,1)", "f" }));
        QVERIFY(rig.enable.isTxEnabled(0));
    }

    void indicesAboveOne()
    {
        EnableRig rig;
        rig.tune(0, 14100000.0);
        rig.tune(1, 3600000.0);
        rig.clear();
        // Either index can be out of range, the transceiver or the channel. Such calls must
        // neither announce nor store anything.
        rig.enable.setDdsFreq(2, 0, 7000000.0);
        rig.enable.setDdsFreq(0, 2, 7000000.0);
        rig.enable.setIfFreq(2, 0, 1.0);
        rig.enable.setIfFreq(1, 2, 1.0);
        rig.enable.setXit(2, 500.0);
        rig.enable.setTxSplit(2, true);
        rig.enable.update(2);
        QVERIFY(rig.order.isEmpty());
        QVERIFY(!rig.enable.isTxEnabled(2));
        QCOMPARE(rig.enable.getTxFreq(2), 0.0);
        QCOMPARE(rig.enable.getToneFreq(2), 0.0);
        // uint(-1) wraps round to the largest unsigned value, so the range check is tried at its
        // far end as well as just past it.
        QVERIFY(!rig.enable.isTxEnabled(uint(-1)));
        // The rejected setters left the valid transceivers alone: the 7 MHz meant for channel 2 of
        // transceiver 0 did not reach its main channel.
        QCOMPARE(rig.enable.getTxFreq(0), 14100000.0);
        QCOMPARE(rig.enable.getTxFreq(1), 3600000.0);
    }

    void nullCapabilityObjectIsFatal()
    {
        // Runs in a child process because the failed assertion ends the program. The message is
        // compared through withoutBlanks, as the spacing of the signature depends on the compiler.
        const auto result = zvtest::runInChild([] { TrxEnableControl enable(nullptr); });
        QVERIFY(result.died);
        QVERIFY2(zvtest::withoutBlanks(result.stderrText)
                     .contains(zvtest::withoutBlanks("ASSERT: \"functions != nullptr\" in function "
                                                     "TrxEnableControl::TrxEnableControl(FunctionsZavrin2DX *, QObject *)")),
            qPrintable(result.stderrText));
    }
};

QTEST_MAIN(TestTrxEnable)
#include "test_trx_enable.moc"
