// A transmitter left keyed is the worst fault the plug-in can have: every way out of a
// transmission must end in receive on all four sides (hub, device control, host, keyer), once,
// and leave the source able to key again.
#include <QtTest>

#include <random>

#include "TrxFixture.h"
#include "support/MessageCapture.h"

using namespace trxtest;


namespace
{
constexpr int kDelayMs = 20;

// The values run through the data table as plain int, counted from 0 up to ExitCount, and index
// the ten names in exitName. A new exit goes before ExitCount, needs its name at the same
// position, and needs its own case in waysOut unless an ordinary release is meant.
enum Exit {
    ReleaseNoDelay,
    ReleaseDelay,
    GuardPermission,
    GuardMode,
    GuardVox,
    StopFalse,
    StartTrue,
    ForceToRx,
    DropChannel,
    PaTrip,
    ExitCount
};

const char* exitName(Exit e)
{
    static const char* const names[] = { "release", "release after delay", "release, permission withdrawn",
        "release, mode changed", "release, VOX disabled", "setStart(false)", "setStart(true)", "forceToRx",
        "channel dropped", "PA trip" };
    return names[e];
}

// The channel a source keys.
unsigned channelOf(Source s, unsigned ch)
{
    switch (s) {
    case Source::PB:
    case Source::MH31:
    case Source::CWKey:
    case Source::VOX:
    case Source::Serial1:
        return 0;
    default:
        return ch;
    }
}

// A user's fresh press through the host, or TUNE: not refused while the PA reports a trip.
bool userPress(Source s)
{
    return s == Source::Tune || hostSources().contains(s);
}

bool transmitting(TrxRig& rig, Source s, unsigned c)
{
    return s == Source::Tune ? rig.trx.isTone(c) : rig.trx.isTX(c);
}

// A mode that takes the source's own guard away: the CW key needs a CW-capable mode, VOX a
// voice mode; the others are moved to DIGU.
Mode guardBreakingMode(Source s)
{
    if (s == Source::CWKey)
        return DeviceFunctionsAbstract::AM;
    if (s == Source::VOX)
        return DeviceFunctionsAbstract::CW;
    return DeviceFunctionsAbstract::DIGU;
}

// Waits long enough for every timer a release may have started (delay, VOX hang) to fire.
void drainTimers(int delayMs = kDelayMs)
{
    // Adding the delay and the hang covers the case where one starts after the other has ended;
    // the last 20 ms are slack.
    TrxRig::settle(delayMs + kShortHangMs + 20);
}

// The return may come from a timer, so the state is polled instead of read once.
bool receiving(TrxRig& rig)
{
    return TrxRig::waitFor([&] { return !rig.trx.isMox() && !rig.trx.isTone(); });
}

// The end state of a way out, on every side; tune says whether the transmission was TUNE.
QString checkReceive(TrxRig& rig, unsigned c, bool tune)
{
    // Faults are collected instead of stopping at the first, so a failing row names every side
    // that is wrong; an empty result is a pass. The caller must clear the logs after the key-down,
    // since they are read here as the record of one return.
    QStringList faults;
    for (unsigned i = 0; i < 2; ++i) {
        if (rig.trx.isTX(i) || rig.trx.isTone(i))
            faults << QStringLiteral("channel %1 still transmitting").arg(i);
    }
    if (rig.trx.isMox() || rig.trx.isTone())
        faults << "a transmitting channel is left";
    // Only the end of the switching counts, but in order: a return from TUNE must switch the tone
    // mode off before it goes to receive.
    const QStringList switching
        = rig.log.only({ "hub.setActiveTransmitter", "hub.setRxTxMode", "hub.setTxToneMode" });
    const QStringList tail = tune ? QStringList { "hub.setTxToneMode(0)", "hub.setRxTxMode(0,0)" }
                                  : QStringList { "hub.setRxTxMode(0,0)" };
    // With fewer calls than the tail needs, the position is negative and mid gives the whole list,
    // which is shorter than the tail and so counts as a fault.
    if (switching.mid(switching.size() - tail.size()) != tail)
        faults << "hub switching ends " + switching.join(' ');
    // last gives an empty string when nothing matches, so a return that leaves this call out fails
    // just like one that ends with 1.
    if (rig.log.last("hub.setVacPtt") != "hub.setVacPtt(0)")
        faults << "VAC PTT " + rig.log.last("hub.setVacPtt");
    if (rig.log.last("hub.setTxCwInSsb") != "hub.setTxCwInSsb(0)")
        faults << "CW in SSB " + rig.log.last("hub.setTxCwInSsb");
    if (rig.log.last(QStringLiteral("moxEnable(%1,").arg(c)) != QStringLiteral("moxEnable(%1,1)").arg(c))
        faults << "host MOX control " + rig.log.last(QStringLiteral("moxEnable(%1,").arg(c));
    // Both channels need an explicit unlock after the logs were cleared, the one that transmitted
    // included.
    for (unsigned i = 0; i < 2; ++i) {
        const QString lock = rig.log.last(QStringLiteral("trxLock(%1,").arg(i));
        if (lock != QStringLiteral("trxLock(%1,0)").arg(i))
            faults << "host lock " + (lock.isEmpty() ? QStringLiteral("of %1 not released").arg(i) : lock);
    }
    const QString checked = tune ? QStringLiteral("toneChacked(%1,").arg(c) : QStringLiteral("moxChacked(%1,").arg(c);
    if (!rig.log.last(checked).endsWith(",0)"))
        faults << "host shows " + rig.log.last(checked);
    const QString off = tune ? "tone(0)" : "mox(0)";
    if (rig.log.count(off) != 1)
        faults << QStringLiteral("%1 emitted %2 times").arg(off).arg(rig.log.count(off));
    if (rig.log.contains("mox(1)") || rig.log.contains("tone(1)"))
        faults << "device control switched to transmit again";
    // The key-up and then the paddle release must be the last two calls; earlier ones are not
    // judged. The size test comes first because at() needs two entries to look back on.
    const auto calls = rig.keyer.calls();
    if (calls.size() < 2 || calls.at(calls.size() - 2).text != "key(0)" || calls.last().text != "paddle(0,0)")
        faults << "keyer not released last";
    return faults.join("; ");
}
} // namespace

// waysOut takes one source and one exit at a time and checks the return call by call.
// randomSequences mixes them and checks only what must hold after each step and at the end. Every
// row builds its own rig, so no state carries over.
class TestTrxFailsafe : public QObject
{
    Q_OBJECT
private slots:
    void waysOut_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<unsigned>("ch");
        QTest::addColumn<int>("exit");
        QList<QPair<Source, unsigned>> rows;
        for (Source s : hostSources()) {
            rows << qMakePair(s, 0u);
            rows << qMakePair(s, 1u);
        }
        for (Source s : { Source::PB, Source::MH31, Source::CWKey, Source::VOX, Source::Serial1 })
            rows << qMakePair(s, 0u);
        rows << qMakePair(Source::Serial2, 1u) << qMakePair(Source::Tune, 0u) << qMakePair(Source::Tune, 1u);
        for (const auto& r : rows) {
            for (int e = 0; e < ExitCount; ++e) {
                QTest::addRow("%s on %u: %s", qPrintable(sourceName(r.first)), r.second, exitName(Exit(e)))
                    << r.first << r.second << e;
            }
        }
    }
    void waysOut()
    {
        QFETCH(Source, source);
        QFETCH(unsigned, ch);
        QFETCH(int, exit);
        // Presses take ch, the channel the source is told; settings and checks take c, the channel
        // it really keys.
        const unsigned c = channelOf(source, ch);
        const bool tune = source == Source::Tune;
        TrxRig rig;
        prepareFor(rig, source, c);
        rig.trx.setTimeoutTxToRx(exit == ReleaseNoDelay ? 0 : kDelayMs);
        press(rig, source, ch, true);
        QVERIFY(transmitting(rig, source, c));
        // Cleared after the key-down, so that the log holds the way out alone. The mox(1) or
        // tone(1) of the press would otherwise look to checkReceive like a switch back to
        // transmit.
        rig.log.clear();
        rig.keyer.clear();

        switch (exit) {
        case GuardPermission:
            // Permission goes while the source is still down, and the check proves that it is
            // gone. The release that follows must still get through.
            rig.setFreq(c, 7100000.0);
            QVERIFY(!rig.enable.isTxEnabled(c));
            press(rig, source, ch, false);
            break;
        case GuardMode:
            rig.setMode(c, guardBreakingMode(source));
            press(rig, source, ch, false);
            break;
        case GuardVox:
            rig.trx.setVoxAvalible(false);
            press(rig, source, ch, false);
            break;
        case StopFalse:
            // From here to PaTrip no release is sent: the source is still held, and the call
            // itself has to end the transmission.
            rig.trx.setStart(false);
            break;
        case StartTrue:
            rig.trx.setStart(true);
            break;
        case ForceToRx:
            rig.trx.forceToRx();
            break;
        case DropChannel:
            // The count becomes the channel's own number, which leaves that channel just outside:
            // 1 keeps only channel 0, and 0 keeps none.
            rig.trx.setReceivers(c);
            break;
        case PaTrip:
            // "SWR exceeds allowed value!"
            rig.enable.setPaStatus(PaStatus(3));
            break;
        default:
            press(rig, source, ch, false);
            break;
        }
        QVERIFY(receiving(rig));
        // No timer left behind brings the channel back.
        drainTimers();
        // Restored after the timers have run but before the check, so a channel that came back
        // still transmitting would be found, and the press further down has a channel to key.
        if (exit == DropChannel)
            rig.trx.setReceivers(2);
        const QString faults = checkReceive(rig, c, tune);
        QVERIFY2(faults.isEmpty(), qPrintable(faults + " | " + rig.log.all().join(' ')));

        // The source can key again at once: its flag did not stay behind.
        if (exit == GuardPermission)
            rig.setFreq(c, kInBand);
        if (exit == GuardMode)
            rig.setMode(c, DeviceFunctionsAbstract::USB);
        if (exit == GuardVox)
            rig.trx.setVoxAvalible(c, true);
        // Status 3 is still set here. Sources outside userPress are shown to be refused, then let
        // go, and only then does the status return to 0. The host sources and TUNE go straight to
        // the press below with the trip still reported.
        if (exit == PaTrip && !userPress(source)) {
            // A held or automatic input waits for the trip to end; the user's press does not.
            press(rig, source, ch, true);
            QVERIFY2(!transmitting(rig, source, c), "an input keyed again through the PA trip");
            press(rig, source, ch, false);
            drainTimers();
            rig.enable.setPaStatus(PaStatus(0));
        }
        // After the exits that sent no release, this is a second press with none in between, so it
        // keys only if the way out made the source forget the first.
        press(rig, source, ch, true);
        QVERIFY2(transmitting(rig, source, c), "a new press does not key again");
        if (exit == PaTrip) {
            // The transceiver repeats its status word: a trip reported again is no new trip.
            rig.enable.setPaStatus(userPress(source) ? PaStatus(3) : PaStatus(0));
            QVERIFY2(transmitting(rig, source, c), "the repeated status ended the new transmission");
        }
        // Timers still pending from before find a holder and leave the channel transmitting.
        drainTimers();
        QVERIFY(transmitting(rig, source, c));
        rig.log.clear();
        rig.keyer.clear();
        press(rig, source, ch, false);
        QVERIFY(receiving(rig));
        drainTimers();
        const QString again = checkReceive(rig, c, tune);
        QVERIFY2(again.isEmpty(), qPrintable(again + " | " + rig.log.all().join(' ')));
    }

    // Any mix of presses, releases, mode and permission changes, starts, stops and channel
    // counts, in seeded random order: never two transmissions at once, and once every source
    // has let go and the timers have run, receive on every side.
    void randomSequences_data()
    {
        QTest::addColumn<unsigned>("seed");
        for (unsigned seed = 1; seed <= 150; ++seed)
            QTest::addRow("seed %u", seed) << seed;
    }
    void randomSequences()
    {
        QFETCH(unsigned, seed);
        zvtest::MessageCapture quiet;
        // The standard fixes the output of mt19937 for a given seed, and the plain modulo in pick
        // keeps the draws the same with every library, so a failing seed can be run again by its
        // row name.
        std::mt19937 rng(seed);
        const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        TrxRig rig;
        rig.trx.setVoxTimeout(5);
        const QList<Mode> modes { DeviceFunctionsAbstract::USB, DeviceFunctionsAbstract::LSB,
            DeviceFunctionsAbstract::CW, DeviceFunctionsAbstract::AM, DeviceFunctionsAbstract::DIGU,
            DeviceFunctionsAbstract::WFM };
        QStringList trace;
        for (int step = 0; step < 80; ++step) {
            // Values 0 to 9 are a press or release, so half of the steps move a source; each other
            // action has one value in twenty. Adding, dropping or reordering a draw changes the
            // whole sequence that follows for every seed.
            const int op = pick(20);
            const unsigned ch = unsigned(pick(2));
            if (op < 10) {
                // The draw covers 0 up to and including Tune. A source placed after Tune in the
                // enumeration would be left out here and in the final releases.
                const Source s = Source(pick(int(Source::Tune) + 1));
                const bool on = pick(2) == 0;
                press(rig, s, ch, on);
                trace << QStringLiteral("%1 %2 %3").arg(sourceName(s)).arg(ch).arg(on);
            } else if (op == 10) {
                const Mode m = modes.at(pick(modes.size()));
                rig.setMode(ch, m);
                trace << QStringLiteral("mode %1 %2").arg(ch).arg(int(m));
            } else if (op == 11) {
                const bool in = pick(2) == 0;
                rig.setFreq(ch, in ? kInBand : 7100000.0);
                trace << QStringLiteral("freq %1 %2").arg(ch).arg(in);
            } else if (op == 12) {
                const bool on = pick(3) != 0;
                rig.trx.setVoxAvalible(on);
                trace << QStringLiteral("vox %1").arg(on);
            } else if (op == 13) {
                rig.setBreakIn(pick(2) == 0);
                trace << "break-in";
            } else if (op == 14) {
                const unsigned n = unsigned(1 + pick(2));
                rig.trx.setReceivers(n);
                trace << QStringLiteral("receivers %1").arg(n);
            } else if (op == 15) {
                const bool on = pick(2) == 0;
                rig.trx.setStart(on);
                trace << QStringLiteral("start %1").arg(on);
            } else if (op == 16) {
                rig.trx.forceToRx();
                trace << "forceToRx";
            } else if (op == 17) {
                // The delay is 0, 5 or 10 ms and a wait step lasts 0 to 11 ms, so the next action
                // may come before or after a pending time-out.
                const int d = pick(3) * 5;
                rig.trx.setTimeoutTxToRx(d);
                trace << QStringLiteral("delay %1").arg(d);
            } else if (op == 18) {
                const bool key = pick(2) == 0;
                rig.trx.setKeyer_SecondaryKey(0, key);
                rig.trx.setKeyer_CAT(ch, !key);
                trace << "keyers";
            } else {
                TrxRig::settle(pick(12));
                trace << "wait";
            }
            const bool both = (rig.trx.isTX(0) || rig.trx.isTone(0)) && (rig.trx.isTX(1) || rig.trx.isTone(1));
            QVERIFY2(!both, qPrintable("two transmissions at once after: " + trace.join(", ")));
            QVERIFY2(!(rig.trx.isMox() && rig.trx.isTone()), qPrintable("MOX and TUNE after: " + trace.join(", ")));
        }
        // Every source lets go, on both channels.
        rig.trx.setReceivers(2);
        // Sources that are not held are released too, which must do no harm. Mode, frequency and
        // VOX stay as the last steps left them, so these releases also have to work with the
        // guards closed.
        for (unsigned ch = 0; ch < 2; ++ch) {
            for (int s = 0; s <= int(Source::Tune); ++s)
                press(rig, Source(s), ch, false);
        }
        TrxRig::settle(30);
        QVERIFY2(!rig.trx.isMox() && !rig.trx.isTone(), qPrintable("still transmitting after: " + trace.join(", ")));
        // An empty answer is allowed from here on, because a sequence may not have transmitted at
        // all; what was logged must end in receive.
        const QString lastMox = rig.log.last("mox(");
        const QString lastTone = rig.log.last("tone(");
        QVERIFY2(lastMox.isEmpty() || lastMox == "mox(0)", qPrintable(trace.join(", ")));
        QVERIFY2(lastTone.isEmpty() || lastTone == "tone(0)", qPrintable(trace.join(", ")));
        const QString rxTx = rig.log.last("hub.setRxTxMode");
        QVERIFY2(rxTx.isEmpty() || rxTx == "hub.setRxTxMode(0,0)", qPrintable(trace.join(", ")));
        const QString toneMode = rig.log.last("hub.setTxToneMode");
        QVERIFY2(toneMode.isEmpty() || toneMode == "hub.setTxToneMode(0)", qPrintable(trace.join(", ")));
        for (unsigned ch = 0; ch < 2; ++ch) {
            const QString shown = rig.log.last(QStringLiteral("moxChacked(%1,").arg(ch));
            QVERIFY2(shown.isEmpty() || shown.endsWith(",0)"), qPrintable(trace.join(", ")));
            const QString lock = rig.log.last(QStringLiteral("trxLock(%1,").arg(ch));
            QVERIFY2(lock.isEmpty() || lock.endsWith(",0)"), qPrintable(trace.join(", ")));
            const QString enabled = rig.log.last(QStringLiteral("moxEnable(%1,").arg(ch));
            QVERIFY2(enabled.isEmpty() || enabled.endsWith(",1)"), qPrintable(trace.join(", ")));
        }
    }
};

QTEST_MAIN(TestTrxFailsafe)
#include "test_trx_failsafe.moc"
