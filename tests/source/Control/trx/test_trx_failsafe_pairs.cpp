// Two sources holding one channel: whichever lets go first, the other keeps the transmission,
// and the last release ends it on every side.
#include <QtTest>

#include "TrxFixture.h"
#include "support/MessageCapture.h"

using namespace trxtest;

class TestTrxFailsafePairs : public QObject
{
    Q_OBJECT
private slots:
    // Two sources on channel 0, in either release order and with or without a delay: a time-out
    // that finds a holder leaves the transmission on, and the last release ends it.
    void twoSources_data()
    {
        QTest::addColumn<Source>("first");
        QTest::addColumn<Source>("second");
        QTest::addColumn<bool>("firstReleasedFirst");
        QTest::addColumn<int>("delay");
        const QList<Source> sources { Source::GUI, Source::ECoder, Source::COM, Source::COM2, Source::FootSw,
            Source::ANY, Source::PB, Source::MH31, Source::CWKey, Source::VOX, Source::Serial1, Source::Serial2 };
        for (Source a : sources) {
            for (Source b : sources) {
                if (a == b)
                    continue;
                for (bool order : { true, false }) {
                    for (int delay : { 0, 15 }) {
                        QTest::addRow("%s + %s, %s first, %d ms", qPrintable(sourceName(a)), qPrintable(sourceName(b)),
                            order ? "first" : "second", delay)
                            << a << b << order << delay;
                    }
                }
            }
        }
    }
    void twoSources()
    {
        QFETCH(Source, first);
        QFETCH(Source, second);
        QFETCH(bool, firstReleasedFirst);
        QFETCH(int, delay);
        zvtest::MessageCapture quiet; // the CW key beside the host's button warns
        TrxRig rig;
        prepareFor(rig, Source::CWKey, 0);
        prepareFor(rig, Source::VOX, 0);
        rig.trx.setTimeoutTxToRx(delay);
        press(rig, first, 0, true);
        press(rig, second, 0, true);
        const bool keyed = rig.trx.isMox();
        // The return step always ends with the key-up: wait for the one this release starts,
        // if it starts one.
        const int keyUps = rig.log.count("key(0)");
        press(rig, firstReleasedFirst ? first : second, 0, false);
        TrxRig::waitFor([&] { return rig.log.count("key(0)") > keyUps; }, delay + kShortHangMs + 30);
        // Released by one, the transmission is still held by the other, unless that one only
        // blocks (ANY), is the same flag (the second serial port's PTT is COM of its
        // transceiver), or was refused (the second serial port holds the straight key down,
        // which keeps the device's CW key out).
        const auto pair = [&](Source a, Source b) {
            return (first == a && second == b) || (first == b && second == a);
        };
        const bool sameFlag = pair(Source::COM, Source::Serial2);
        const bool refused = first == Source::Serial2 && second == Source::CWKey;
        if (keyed && first != Source::ANY && second != Source::ANY && !sameFlag && !refused)
            QVERIFY2(rig.trx.isTX(0), "the remaining holder lost the channel");
        press(rig, firstReleasedFirst ? second : first, 0, false);
        QVERIFY(TrxRig::waitFor([&] { return !rig.trx.isMox(); }));
        QVERIFY(!rig.trx.isMox());
        if (!rig.log.only({ "mox(", "moxChacked(0,", "hub.setRxTxMode" }).isEmpty()) {
            const QString lastMox = rig.log.last("mox(");
            QVERIFY2(lastMox.isEmpty() || lastMox == "mox(0)", qPrintable(rig.log.all().join(' ')));
            QCOMPARE(rig.log.last("hub.setRxTxMode"), QStringLiteral("hub.setRxTxMode(0,0)"));
            const QString shown = rig.log.last("moxChacked(0,");
            QVERIFY2(shown.isEmpty() || shown == "moxChacked(0,0)", qPrintable(rig.log.all().join(' ')));
            QCOMPARE(rig.log.last("moxEnable(0,"), QStringLiteral("moxEnable(0,1)"));
            QCOMPARE(rig.log.last("trxLock(1,"), QStringLiteral("trxLock(1,0)"));
            QCOMPARE(rig.log.last("hub.setVacPtt"), QStringLiteral("hub.setVacPtt(0)"));
        }
        // Both can key again.
        press(rig, first, 0, true);
        if (first != Source::ANY)
            QVERIFY(rig.trx.isTX(0));
    }
};

QTEST_MAIN(TestTrxFailsafePairs)
#include "test_trx_failsafe_pairs.moc"
