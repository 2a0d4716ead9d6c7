/*
 * Checks what transmit/receive control passes on while it is keyed: the CW state and transmit
 * frequency for the transceiver, the VAC switch for the hub, and the keyer inputs for the device
 * and the host. The tests set up a TrxRig, drive rig.trx as the host or device would, and compare
 * the rig's log with exact call strings, so a change in how the log writes a call breaks them. The
 * log is cleared after the preparation wherever a test compares all that follows. The last test
 * also checks on which thread a key arrives.
 */
#include <QtTest>

#include <thread>

#include "TrxFixture.h"

using namespace trxtest;

namespace
{
// Stands in for the serial keyer: its key signals reach transmit/receive control directly,
// on the thread that emits them.
class SerialKeyer : public QObject
{
    Q_OBJECT
signals:
    // The two signals differ only in their parameters, so a connect has to choose one with
    // qOverload.
    void keyer(uint trx, bool key);
    void keyer(uint trx, bool dash, bool dot);
};

constexpr double kXit = 300.0;
// With kInBand at 14100000 this is 14100300 Hz. The expected frequencies below are built from it,
// so the XIT shift is part of each one that starts from kTx.
constexpr double kTx = kInBand + kXit; // the transmit frequency of channel 0 below
constexpr double kTune = kInBand;      // its tune-carrier frequency: no XIT

// Stored in the table as int. CwKey has no case of its own in the test and is handled by the
// default branch.
enum Action { Receive, ComMox, Tune, CwKey };

// The frequency last handed to device control, NaN when none.
double lastTxFreq(const EventLog& log)
{
    // The number is cut out of the logged call: \"txFreq(14100300.0)\" has 18 characters, so
    // mid(7, 10) drops the seven of the prefix and the closing bracket.
    const QString e = log.last(QStringLiteral("txFreq("));
    // NaN equals nothing, so a polling comparison goes on until a frequency has really been
    // logged.
    if (e.isEmpty())
        return qQNaN();
    return e.mid(7, e.size() - 8).toDouble();
}
} // namespace

class TestTrxKeying : public QObject
{
    Q_OBJECT
private slots:
    // The CW state sent to the transceiver (CW enable, break-in) and the transmit frequency it
    // is handed, in receive, MOX and TUNE.
    void cwStateAndFrequency_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("breakIn");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<int>("digL");
        QTest::addColumn<int>("digU");
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<int>("action");
        // The two digits are CW enable and break-in, in the order in which the log writes them.
        QTest::addColumn<QString>("cwState");
        QTest::addColumn<double>("published"); // NaN: nothing
        QTest::addColumn<bool>("cwInSsb");
        using M = DeviceFunctionsAbstract;
        const double none = qQNaN();
        // clang-format off
        QTest::newRow("receive, USB, break-in, permitted") << int(M::USB) << true << 700 << 0 << 0 << true << int(Receive) << "1,1" << kTx + 700 << false;
        // In receive with break-in, the frequency is already the one the CW key would send on: the
        // pitch is added in USB and taken off in LSB, here 14100300 - 700 = 14099600.
        QTest::newRow("receive, LSB, break-in") << int(M::LSB) << true << 700 << 0 << 0 << true << int(Receive) << "1,1" << kTx - 700 << false;
        // In CW mode the pitch does not enter the frequency.
        QTest::newRow("receive, CW, break-in") << int(M::CW) << true << 700 << 0 << 0 << true << int(Receive) << "1,1" << kTx << false;
        // AM allows no CW, so both flags drop although the host asks for break-in, and no
        // frequency is handed over.
        QTest::newRow("receive, AM, break-in") << int(M::AM) << true << 700 << 0 << 0 << true << int(Receive) << "0,0" << none << false;
        QTest::newRow("receive, USB, pitch 550") << int(M::USB) << true << 550 << 0 << 0 << true << int(Receive) << "1,1" << kTx + 550 << false;
        // Without permission only break-in drops. CW enable follows the mode, and the frequency is
        // still handed over: 7100000 + 300 + 700 = 7101000.
        QTest::newRow("receive, USB, not permitted") << int(M::USB) << true << 700 << 0 << 0 << false << int(Receive) << "1,0" << 7100000.0 + kXit + 700 << false;
        // Without break-in the receive state publishes no frequency, though CW enable stays on.
        QTest::newRow("receive, USB, no break-in") << int(M::USB) << false << 700 << 0 << 0 << true << int(Receive) << "1,0" << none << false;
        QTest::newRow("receive, CW, no break-in") << int(M::CW) << false << 700 << 0 << 0 << true << int(Receive) << "1,0" << none << false;
        // MOX from a source other than the CW key takes break-in away even when the host has it
        // set; the frequency goes out with or without it.
        QTest::newRow("MOX by COM, CW") << int(M::CW) << true << 700 << 0 << 0 << true << int(ComMox) << "1,0" << kTx << false;
        QTest::newRow("MOX by COM, CW, no break-in") << int(M::CW) << false << 700 << 0 << 0 << true << int(ComMox) << "1,0" << kTx << false;
        // Under voice MOX the CW flags are off and the pitch no longer counts, so the frequency is
        // plain kTx.
        QTest::newRow("MOX by COM, USB") << int(M::USB) << true << 700 << 0 << 0 << true << int(ComMox) << "0,0" << kTx << false;
        QTest::newRow("MOX by COM, AM") << int(M::AM) << false << 700 << 0 << 0 << true << int(ComMox) << "0,0" << kTx << false;
        // The CW key keeps both flags on and the pitch in the frequency. In USB and LSB the hub is
        // also told to send CW in SSB, which the CW row below does not need.
        QTest::newRow("CW key alone, USB") << int(M::USB) << true << 700 << 0 << 0 << true << int(CwKey) << "1,1" << kTx + 700 << true;
        QTest::newRow("CW key alone, LSB") << int(M::LSB) << true << 700 << 0 << 0 << true << int(CwKey) << "1,1" << kTx - 700 << true;
        QTest::newRow("CW key alone, CW") << int(M::CW) << true << 700 << 0 << 0 << true << int(CwKey) << "1,1" << kTx << false;
        // TUNE leaves both XIT and pitch out, so the carrier is at kInBand itself.
        QTest::newRow("TUNE, USB, break-in") << int(M::USB) << true << 700 << 0 << 0 << true << int(Tune) << "0,0" << kTune << false;
        QTest::newRow("TUNE, CW") << int(M::CW) << false << 700 << 0 << 0 << true << int(Tune) << "0,0" << kTune << false;
        // Each DIG mode uses its own offset, and the signs differ: DIGU takes its 1500 off
        // (14098800), DIGL adds its 2200 (14102500). Both offsets are set in both rows, so mixing
        // them up would show.
        QTest::newRow("DIGU MOX, offset 1500") << int(M::DIGU) << false << 700 << 2200 << 1500 << true << int(ComMox) << "0,0" << kTx - 1500 << false;
        QTest::newRow("DIGL MOX, offset 2200") << int(M::DIGL) << false << 700 << 2200 << 1500 << true << int(ComMox) << "0,0" << kTx + 2200 << false;
        // clang-format on
    }
    void cwStateAndFrequency()
    {
        QFETCH(int, mode);
        QFETCH(bool, breakIn);
        QFETCH(int, pitch);
        QFETCH(int, digL);
        QFETCH(int, digU);
        QFETCH(bool, permitted);
        QFETCH(int, action);
        QFETCH(QString, cwState);
        QFETCH(double, published);
        QFETCH(bool, cwInSsb);
        TrxRig rig;
        rig.setMode(0, Mode(mode));
        if (!permitted)
            rig.setFreq(0, 7100000.0);
        rig.enable.setXit(0, kXit);
        SDR::CwParam p;
        p.breakIn = breakIn;
        p.pitch = quint16(pitch);
        rig.trx.setCw(p);
        rig.trx.setDigLOffset(digL);
        rig.trx.setDigUOffset(digU);
        // The rig is fully set up before this point, so the start or the key-down below works with
        // the row's settings.
        switch (action) {
        case Receive:
            rig.trx.setStart(true);
            break;
        case ComMox:
            rig.trx.setPtt_COM(0, true);
            QVERIFY(rig.trx.isTX(0));
            break;
        case Tune:
            rig.trx.setTone_GUI(0, true);
            QVERIFY(rig.trx.isTone(0));
            break;
        default:
            rig.trx.setPtt_CW(true);
            QVERIFY(rig.trx.isTX(0));
            break;
        }
        // Only the last call is compared, because the preparation may have sent states of its own.
        QCOMPARE(rig.log.last("cwState"), QStringLiteral("cwState(%1)").arg(cwState));
        QCOMPARE(rig.log.last("hub.setTxCwInSsb"), QStringLiteral("hub.setTxCwInSsb(%1)").arg(b(cwInSsb)));
        // Nothing to wait for here, so the test lets two coalescing periods pass: a frequency that
        // was only held back would be in the log by then.
        if (qIsNaN(published)) {
            TrxRig::settle(2 * FreqTimeout::kCoalesceMs);
            QVERIFY2(rig.log.only({ "txFreq" }).isEmpty(), qPrintable(rig.log.only({ "txFreq" }).join(' ')));
            QCOMPARE(rig.trx.currentTxFreq(), 0.0);
        } else {
            // The frequency may be held back for a while before it is sent, so it is polled.
            QTRY_COMPARE_WITH_TIMEOUT(lastTxFreq(rig.log), published, 2000);
            QCOMPARE(rig.trx.currentTxFreq(), published);
        }
    }

    // The CW state carries the host's record unchanged but for the two flags, at every update.
    void cwStateCopiesTheRecord()
    {
        TrxRig rig;
        // The log shows only the two flags of a state, so the whole record is caught from the
        // signal itself.
        QSignalSpy spy(&rig.trx, &TrxControl::cwState);
        SDR::CwParam p;
        // All values differ, so two swapped fields would be noticed; 640 stands in the place of
        // the pitch.
        const quint16 values[] = { 11, 12, 13, 14, 15, 640, 17, 18, 19, 20, 21 };
        quint16* fields[] = { &p.param1, &p.param2, &p.param3, &p.param4, &p.param5, &p.pitch, &p.param7,
            &p.param8, &p.param9, &p.param10, &p.param11 };
        for (int i = 0; i < 11; ++i)
            *fields[i] = values[i];
        p.enable = true;
        p.breakIn = false;
        p.flag1 = 0;
        p.flag2 = 1;
        p.flag3 = 1;
        rig.trx.setCw(p);
        rig.trx.updateCwState();
        rig.trx.updateCwState();
        // One state from setCw and one from each updateCwState.
        QCOMPARE(spy.count(), 3);
        for (const auto& args : spy) {
            const auto sent = args.at(0).value<SDR::CwParam>();
            // The eleven 16-bit fields fill the first 22 bytes. The two flags that control sets
            // itself come next and are left out of both comparisons; flag1 to flag3 follow from
            // byte 24.
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(&sent), 22),
                QByteArray(reinterpret_cast<const char*>(&p), 22));
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(&sent) + 24, 3),
                QByteArray(reinterpret_cast<const char*>(&p) + 24, 3));
            // USB without break-in, in receive: CW enable from the mode, no break-in.
            QCOMPARE(int(sent.enable), 1);
            QCOMPARE(int(sent.breakIn), 0);
        }
    }

    // A record differing only in its CW-enable byte is no change of the keyer settings.
    void cwEnableByteAloneChangesNothing()
    {
        TrxRig rig;
        SDR::CwParam p;
        p.breakIn = true;
        p.pitch = 600;
        rig.trx.setCw(p);
        // Lets a frequency held back from the first setCw come out before the log is cleared;
        // otherwise it would look like an effect of the second call.
        TrxRig::settle(2 * FreqTimeout::kCoalesceMs);
        rig.log.clear();
        p.enable = !p.enable;
        rig.trx.setCw(p);
        TrxRig::settle(2 * FreqTimeout::kCoalesceMs);
        QVERIFY2(rig.log.all().isEmpty(), qPrintable(rig.log.all().join(' ')));
        // Any other byte is a change.
        p.flag3 = 1;
        rig.trx.setCw(p);
        QCOMPARE(rig.log.count("cwState(1,1)"), 1);
    }

    // The DIG offsets act on a change only.
    void digOffsetsOnChange()
    {
        TrxRig rig;
        rig.setMode(0, DeviceFunctionsAbstract::DIGU);
        rig.trx.setPtt_COM(0, true);
        rig.log.clear();
        rig.trx.setDigUOffset(1000);
        // DIGU takes the offset off, and no XIT is set in this rig: 14100000 - 1000 = 14099000.
        // Both calls are expected at once, without a wait.
        QCOMPARE(rig.log.only({ "cwState", "txFreq" }), (QStringList { "cwState(0,0)", "txFreq(14099000.0)" }));
        rig.log.clear();
        // 1000 was set just before, and the DIGL offset still has its initial 0, so neither call
        // is a change.
        rig.trx.setDigUOffset(1000);
        rig.trx.setDigLOffset(0);
        QVERIFY(rig.log.all().isEmpty());
        // A change of the DIGL offset sends a new state even while the channel is in DIGU, and a
        // negative value is accepted.
        rig.trx.setDigLOffset(-300);
        QCOMPARE(rig.log.only({ "cwState" }).size(), 1);
    }

    // VAC audio only for the host's COM and COM2 and the serial keyer's PTTs; left alone in CW,
    // WFM and DRM; cleared in receive. The monitor's VAC input follows (its option on, switch
    // off: its decision shows the input).
    void vacRule_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("vac"); // "1", "0", or "-" for no call
        using M = DeviceFunctionsAbstract;
        QTest::newRow("COM, USB") << Source::COM << int(M::USB) << "1";
        QTest::newRow("COM2, LSB") << Source::COM2 << int(M::LSB) << "1";
        QTest::newRow("serial PTT 1, AM") << Source::Serial1 << int(M::AM) << "1";
        QTest::newRow("serial PTT 2, USB") << Source::Serial2 << int(M::USB) << "1";
        QTest::newRow("COM, SAM") << Source::COM << int(M::SAM) << "1";
        QTest::newRow("COM, DSB") << Source::COM << int(M::DSB) << "1";
        QTest::newRow("COM, NFM") << Source::COM << int(M::NFM) << "1";
        QTest::newRow("COM, DIGL") << Source::COM << int(M::DIGL) << "1";
        QTest::newRow("COM2, DIGU") << Source::COM2 << int(M::DIGU) << "1";
        // For these sources an explicit 0 is expected, not silence: the hub has to hear that the
        // audio does not come from VAC.
        QTest::newRow("GUI, USB") << Source::GUI << int(M::USB) << "0";
        QTest::newRow("ECoder, USB") << Source::ECoder << int(M::USB) << "0";
        QTest::newRow("FootSw, NFM") << Source::FootSw << int(M::NFM) << "0";
        QTest::newRow("PB, USB") << Source::PB << int(M::USB) << "0";
        QTest::newRow("MH31, AM") << Source::MH31 << int(M::AM) << "0";
        QTest::newRow("VOX, USB") << Source::VOX << int(M::USB) << "0";
        // COM would get VAC in a voice mode, so these rows show that the mode alone suppresses the
        // call.
        QTest::newRow("COM, CW") << Source::COM << int(M::CW) << "-";
        QTest::newRow("COM, WFM") << Source::COM << int(M::WFM) << "-";
        QTest::newRow("COM, DRM") << Source::COM << int(M::DRM) << "-";
    }
    void vacRule()
    {
        QFETCH(Source, source);
        QFETCH(int, mode);
        QFETCH(QString, vac);
        TrxRig rig;
        prepareFor(rig, source, 0);
        // Set after prepareFor, so that the row's mode is the one in force when the source keys.
        rig.setMode(0, Mode(mode));
        rig.log.clear();
        rig.mon.setAlwaysEnabledMonSsbVac(true);
        press(rig, source, 0, true);
        QVERIFY(rig.trx.isTX(0));
        const QStringList calls = rig.log.only({ "hub.setVacPtt" });
        if (vac == "-") {
            QVERIFY(calls.isEmpty());
            QCOMPARE(rig.log.last("monChanged"), QStringLiteral("monChanged(0)"));
        } else {
            // The whole list is compared, so a second call with the same value would fail too.
            QCOMPARE(calls, (QStringList { QStringLiteral("hub.setVacPtt(%1)").arg(vac) }));
            QCOMPARE(rig.log.last("monChanged"), QStringLiteral("monChanged(%1)").arg(vac));
        }
        press(rig, source, 0, false);
        // The release of some sources, VOX for one, ends through a timer, so the return is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.trx.isMox(), 5000);
        // The log was cleared before the press, so the rows with \"-\" also need this explicit 0
        // from the return.
        QCOMPARE(rig.log.last("hub.setVacPtt"), QStringLiteral("hub.setVacPtt(0)"));
        QCOMPARE(rig.log.last("monChanged"), QStringLiteral("monChanged(0)"));
    }

    // A COM transmission that moves to CW, WFM or DRM keeps its VAC decision until receive.
    void vacKeptWhenTheModeLeavesVoice()
    {
        using M = DeviceFunctionsAbstract;
        for (M::Mode m : { M::CW, M::WFM, M::DRM }) {
            TrxRig rig;
            rig.trx.setPtt_COM(0, true);
            QCOMPARE(rig.log.last("hub.setVacPtt"), QStringLiteral("hub.setVacPtt(1)"));
            rig.log.clear();
            rig.setMode(0, m);
            QVERIFY(rig.log.only({ "hub.setVacPtt" }).isEmpty());
            // Back in a voice mode the decision is made again: COM still holds the channel, so 1
            // is sent once more.
            rig.setMode(0, M::USB);
            QCOMPARE(rig.log.only({ "hub.setVacPtt" }), (QStringList { "hub.setVacPtt(1)" }));
            rig.trx.setPtt_COM(0, false);
            QCOMPARE(rig.log.last("hub.setVacPtt"), QStringLiteral("hub.setVacPtt(0)"));
        }
    }

    // Which keyer input keys the device and which only reports it to the host, by state:
    // KR keyed and reported, R reported only, - nothing. The first serial port acts on channel
    // 0 whatever transceiver it names.
    void keyers_data()
    {
        // An even input number is a straight key and the odd one after it the paddle of the same
        // source; keyers() relies on that pairing.
        QTest::addColumn<int>("input");
        QTest::addColumn<uint>("trx");
        QTest::addColumn<uint>("reportedTrx");
        QTest::addColumn<QStringList>("outcome"); // idle, MOX on 0, MOX on 1, TUNE on 0
        // The outcome is split at its blanks into four entries, one for each state in the loop of
        // keyers(), so the order of the words matters.
        const auto row = [](const char* name, int input, uint trx, uint reported, const char* outcome) {
            QTest::newRow(name) << input << trx << reported << QString::fromLatin1(outcome).split(' ');
        };
        // clang-format off
        row("serial key 0",       0, 0, 0, "KR KR - -");
        row("serial key 1",       0, 1, 0, "KR KR - -");
        row("serial paddle 0",    1, 0, 0, "KR KR - -");
        row("serial paddle 1",    1, 1, 0, "KR KR - -");
        row("serial 2 key 0",     2, 0, 0, "KR KR R -");
        // An input for channel 1 is dropped while idle, only reported while channel 0 transmits,
        // and keys the device once channel 1 itself is in MOX.
        row("serial 2 key 1",     2, 1, 1, "- R KR -");
        row("serial 2 paddle 0",  3, 0, 0, "KR KR R -");
        row("serial 2 paddle 1",  3, 1, 1, "- R KR -");
        row("CAT key 0",          4, 0, 0, "KR KR R -");
        row("CAT key 1",          4, 1, 1, "- R KR -");
        row("CAT paddle 0",       5, 0, 0, "KR KR R -");
        row("CAT paddle 1",       5, 1, 1, "- R KR -");
        row("encoder key 0",      6, 0, 0, "KR KR R -");
        // Unlike CAT, the encoder is reported for channel 1 even when nothing transmits.
        row("encoder key 1",      6, 1, 1, "R R KR -");
        row("encoder paddle 0",   7, 0, 0, "KR KR R -");
        row("encoder paddle 1",   7, 1, 1, "R R KR -");
        // clang-format on
    }
    void keyers()
    {
        QFETCH(int, input);
        QFETCH(uint, trx);
        QFETCH(uint, reportedTrx);
        QFETCH(QStringList, outcome);
        const bool paddle = input % 2 == 1;
        for (int state = 0; state < 4; ++state) {
            TrxRig rig;
            if (state == 1)
                rig.trx.setPtt_COM(0, true);
            else if (state == 2)
                rig.trx.setPtt_COM(1, true);
            else if (state == 3)
                rig.trx.setTone_GUI(0, true);
            // Cleared after the switching, so that what remains is the answer to the keyer input
            // alone.
            rig.log.clear();
            rig.keyer.clear();
            TrxControl& t = rig.trx;
            switch (input) {
            case 0: t.setKeyer_SecondaryKey(trx, true); break;
            case 1: t.setKeyer_SecondaryKey(trx, true, false); break;
            case 2: t.setKeyer_SecondaryKey2(trx, true); break;
            case 3: t.setKeyer_SecondaryKey2(trx, true, false); break;
            case 4: t.setKeyer_CAT(trx, true); break;
            case 5: t.setKeyer_CAT(trx, true, false); break;
            case 6: t.setKeyer_ECoder(trx, true); break;
            default: t.setKeyer_ECoder(trx, true, false); break;
            }
            const QString o = outcome.at(state);
            // The device is keyed before the host hears of it, and the lists are compared in that
            // order. As the whole log has to match, any extra call fails the row.
            QStringList expected;
            if (o == "KR")
                expected << (paddle ? QStringLiteral("paddle(1,0)") : QStringLiteral("key(1)"));
            if (o != "-") {
                expected << (paddle ? QStringLiteral("keyerProg(%1,1,0)").arg(reportedTrx)
                                    : QStringLiteral("keyerProg(%1,1)").arg(reportedTrx));
            }
            QVERIFY2(rig.log.all() == expected,
                qPrintable(QStringLiteral("state %1: %2").arg(state).arg(rig.log.all().join(' '))));
            // No keyer input switches a channel.
            QCOMPARE(rig.trx.isMox(), state == 1 || state == 2);
        }
    }

    // The device's own paddle is reported on a change, for the transmitting channel or
    // channel 0; during TUNE it is dropped and not stored.
    void devicePaddle()
    {
        TrxRig rig;
        rig.trx.setDash(true);
        // The repeated dash is no change, which is why two reports are expected for three calls.
        rig.trx.setDash(true);
        rig.trx.setDot(true);
        QCOMPARE(rig.log.all(), (QStringList { "keyerProg(0,1,0)", "keyerProg(0,1,1)" }));
        rig.trx.setPtt_COM(1, true);
        rig.log.clear();
        // The report carries the whole paddle, so the dash that is still held appears as 1 beside
        // the released dot.
        rig.trx.setDot(false);
        QCOMPARE(rig.log.all(), (QStringList { "keyerProg(1,1,0)" }));
        rig.trx.setPtt_COM(1, false);
        rig.trx.setTone_GUI(0, true);
        rig.log.clear();
        // TUNE swallows both calls: dash stays stored as 1 and dot as 0, which the calls after
        // TUNE then prove.
        rig.trx.setDash(false);
        rig.trx.setDot(true);
        QVERIFY(rig.log.all().isEmpty());
        rig.trx.setTone_GUI(0, false);
        rig.log.clear();
        // The dash stayed stored as pressed: pressed again is no change.
        rig.trx.setDash(true);
        rig.trx.setDot(false);
        QVERIFY(rig.log.all().isEmpty());
        rig.trx.setDash(false);
        QCOMPARE(rig.log.all(), (QStringList { "keyerProg(0,0,0)" }));
        // Reported only: the device heard nothing but the key-ups of the returns.
        for (const auto& call : rig.keyer.calls())
            QVERIFY2(call.text == "key(0)" || call.text == "paddle(0,0)", qPrintable(call.text));
    }

    // A stop reports the key up to the host for channel 0; a start does not.
    void stopReportsKeyUp()
    {
        TrxRig rig;
        rig.trx.setStart(true);
        QVERIFY(rig.log.only({ "keyerProg" }).isEmpty());
        rig.trx.setStart(false);
        // The key-up is reported in both forms, the straight key first and then the paddle, though
        // no key was pressed.
        QCOMPARE(rig.log.only({ "keyerProg" }), (QStringList { "keyerProg(0,0)", "keyerProg(0,0,0)" }));
    }

    // The serial keyer keys the device on its own thread while channel 0 transmits by COM.
    void serialKeyOnTheKeyerThread()
    {
        TrxRig rig;
        SerialKeyer serial;
        // The direct connection makes the slot run on the thread that emits. The default one would
        // queue the call for the thread rig.trx belongs to, and the test would see the wrong
        // thread.
        connect(&serial, qOverload<uint, bool>(&SerialKeyer::keyer), &rig.trx,
            qOverload<unsigned int, bool>(&TrxControl::setKeyer_SecondaryKey), Qt::DirectConnection);
        QThread* progThread = nullptr;
        connect(&rig.trx, qOverload<uint, bool>(&TrxControl::keyerProg), &rig.trx,
            [&](uint, bool) { progThread = QThread::currentThread(); }, Qt::DirectConnection);
        rig.trx.setPtt_COM(0, true);
        rig.keyer.clear();
        rig.log.clear();
        QThread* keyerThread = nullptr;
        // A plain std::thread is enough, since QThread::currentThread also answers for threads Qt
        // did not start. Its pointer is later only compared, not used.
        std::thread t([&] {
            keyerThread = QThread::currentThread();
            emit serial.keyer(0, true);
        });
        // The join has to come before the variables and logs are read: it orders the other
        // thread's writes before the checks, so the two plain pointers need no lock.
        t.join();
        const auto calls = rig.keyer.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).text, QStringLiteral("key(1)"));
        QCOMPARE(calls.at(0).thread, keyerThread);
        QCOMPARE(progThread, keyerThread);
        QVERIFY(keyerThread != QThread::currentThread());
        QCOMPARE(rig.log.all(), (QStringList { "key(1)", "keyerProg(0,1)" }));
    }
};

QTEST_MAIN(TestTrxKeying)
#include "test_trx_keying.moc"
