/*
 * Checks how MonControl turns its inputs into two outputs, the hub's monitor state and the
 * device's monChanged signal. Tests that run in this process build a MonRig, set inputs through
 * the setters or the hub double's voice signal, and read the results from the event log and the
 * signal spy. The two outputs can differ, as in NFM, and the decision that start() repeats can
 * differ from both during TUNE. Conditions that end the program run in a child process and are
 * judged by its error text.
 */
#include <QtTest>

#include "TrxFixture.h"
#include "support/DeathTest.h"
#include "support/MessageCapture.h"

using namespace trxtest;

namespace
{
// Declaration order matters: dsp keeps a reference to log, mon is given dsp's address and the spy
// connects to mon, so each must find the ones above it already built. The spy attaches after mon
// is constructed, so a push made inside the constructor would show only in the log.
struct MonRig {
    EventLog log;
    RecordingTrxDsp dsp { log };
    MonControl mon { &dsp };
    QSignalSpy monChanged { &mon, &MonControl::monChanged };

    // The hub's and the device's last monitor state, "-" when never pushed.
    QString hub() const
    {
        const QString e = log.last(QStringLiteral("hub.setMonitorEnable"));
        // The state is the character after the opening parenthesis: "hub.setMonitorEnable(1)"
        // gives "1".
        return e.isEmpty() ? QStringLiteral("-") : e.mid(int(strlen("hub.setMonitorEnable(")), 1);
    }
    QString device() const
    {
        // last() must not be called on an empty spy, so emptiness is tested first.
        return monChanged.isEmpty() ? QStringLiteral("-") : b(monChanged.last().at(0).toBool());
    }
};

// A hub whose object has no voice-playing signal.
class SilentHub : public RecordingTrxDsp
{
public:
    using RecordingTrxDsp::RecordingTrxDsp;
    // The class still inherits sTxVoicePlaying, so the signal can only be hidden by handing out a
    // different object: MonControl looks for it on what object() returns.
    QObject* object() override { return &plain; }
    QObject plain;
};
} // namespace

// Qt Test runs the private slots as tests and calls a slot that has an X_data partner once per
// row. The class holds no members, so no monitor state passes from one test to the next.
class TestMonControl : public QObject
{
    Q_OBJECT
private slots:
    void constructionPushesNothing()
    {
        MonRig rig;
        QVERIFY(rig.log.all().isEmpty());
        QCOMPARE(rig.monChanged.count(), 0);
    }

    // The decision for the hub's software monitor and for the device, from every input.
    void decision_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("monSwitch");
        QTest::addColumn<bool>("vacOption");
        QTest::addColumn<bool>("vacTx");
        QTest::addColumn<bool>("voiceOption");
        QTest::addColumn<bool>("voicePlaying");
        QTest::addColumn<bool>("tune");
        QTest::addColumn<QString>("hub");
        QTest::addColumn<QString>("device");
        using M = DeviceFunctionsAbstract;
        // clang-format off
        QTest::newRow("USB, switch on")               << int(M::USB) << true  << false << false << false << false << false << "1" << "1";
        QTest::newRow("USB, switch off")              << int(M::USB) << false << false << false << false << false << false << "0" << "0";
        QTest::newRow("AM, switch on")                << int(M::AM)  << true  << false << false << false << false << false << "1" << "1";
        // NFM is where the outputs part: the switch turns on the hub's monitor but not the
        // device's.
        QTest::newRow("NFM, switch on")               << int(M::NFM) << true  << false << false << false << false << false << "1" << "0";
        QTest::newRow("WFM, switch on")               << int(M::WFM) << true  << false << false << false << false << false << "0" << "0";
        QTest::newRow("DRM, switch on")               << int(M::DRM) << true  << false << false << false << false << false << "0" << "0";
        // The VAC option and VAC transmission must both be on. Together they override mode and
        // switch, as this row shows for WFM and a later one for NFM with the switch off.
        QTest::newRow("WFM, VAC transmitting, option")<< int(M::WFM) << true  << true  << true  << false << false << false << "1" << "1";
        QTest::newRow("WFM, VAC option, no VAC")      << int(M::WFM) << true  << true  << false << false << false << false << "0" << "0";
        QTest::newRow("WFM, VAC without option")      << int(M::WFM) << true  << false << true  << false << false << false << "0" << "0";
        QTest::newRow("NFM, switch off, VAC option")  << int(M::NFM) << false << true  << true  << false << false << false << "1" << "1";
        QTest::newRow("voice option, USB, switch off")<< int(M::USB) << false << false << false << true  << true  << false << "1" << "1";
        // Unlike VAC, voice playback does not override the mode: the same inputs in USB give 1 and
        // 1.
        QTest::newRow("voice option, NFM, switch off")<< int(M::NFM) << false << false << false << true  << true  << false << "0" << "0";
        QTest::newRow("voice playing, no option")     << int(M::USB) << false << false << false << false << true  << false << "0" << "0";
        QTest::newRow("voice option, not playing")    << int(M::LSB) << false << false << false << true  << false << false << "0" << "0";
        // In TUNE the switch alone decides. Every other input here asks for the monitor and it
        // stays off; in the next two rows it is on even in WFM and NFM.
        QTest::newRow("TUNE, switch off, all else on")<< int(M::USB) << false << true  << true  << true  << true  << true  << "0" << "0";
        QTest::newRow("TUNE, switch on, WFM")         << int(M::WFM) << true  << false << false << false << false << true  << "1" << "1";
        QTest::newRow("TUNE, switch on, NFM")         << int(M::NFM) << true  << false << false << false << false << true  << "1" << "1";
        // clang-format on
    }
    void decision()
    {
        QFETCH(int, mode);
        QFETCH(bool, monSwitch);
        QFETCH(bool, vacOption);
        QFETCH(bool, vacTx);
        QFETCH(bool, voiceOption);
        QFETCH(bool, voicePlaying);
        QFETCH(bool, tune);
        QFETCH(QString, hub);
        QFETCH(QString, device);
        MonRig rig;
        // Setters may push on the way to the row's state. Only the last push is compared, so these
        // intermediate ones do not disturb the result.
        rig.mon.setMode(Mode(mode));
        rig.mon.setAlwaysEnabledMonSsbVac(vacOption);
        rig.mon.setVacTxEnable(vacTx);
        rig.mon.setAlwaysEnabledMonVoiceRecorder(voiceOption);
        // The playing state comes from the object behind the hub seam.
        emit rig.dsp.sTxVoicePlaying(voicePlaying);
        rig.mon.setToneMode(tune);
        // The switch last, so that something is always pushed.
        rig.mon.setMonEnable(!monSwitch);
        // A fresh switch is off. For a row with it on, the call before this one changes nothing
        // and this one pushes; for a row with it off, both push. Either way the last push is made
        // with all inputs in place.
        rig.mon.setMonEnable(monSwitch);
        QCOMPARE(rig.hub(), hub);
        QCOMPARE(rig.device(), device);
        // Each update pushes the hub and then emits, one of each.
        QCOMPARE(rig.log.only({ "hub.setMonitorEnable" }).size(), rig.monChanged.count());
    }

    // Ending TUNE recomputes from every input.
    void tuneOffRecomputes()
    {
        MonRig rig;
        rig.mon.setMode(DeviceFunctionsAbstract::NFM);
        rig.mon.setToneMode(true);
        rig.mon.setMonEnable(true);
        QCOMPARE(rig.device(), QStringLiteral("1"));
        // TUNE had lifted NFM's exclusion of the device. Without it the device falls back to 0
        // while the hub stays at 1, since the switch is still on.
        rig.mon.setToneMode(false);
        QCOMPARE(rig.hub(), QStringLiteral("1"));
        QCOMPARE(rig.device(), QStringLiteral("0"));
    }

    // Setting an input to the value it has pushes and emits nothing.
    void unchangedInputEmitsNothing_data()
    {
        QTest::addColumn<int>("input");
        // The row number selects the case in the set lambda; 7 reaches its default branch.
        for (int i = 0; i < 8; ++i)
            QTest::newRow(qPrintable(QString::number(i))) << i;
    }
    void unchangedInputEmitsNothing()
    {
        QFETCH(int, input);
        MonRig rig;
        // Here false has to stand for each input's fresh value, or the first check for no pushes
        // would fail. That is why the mode case maps false to AM and true to NFM.
        const auto set = [&](bool v) {
            switch (input) {
            case 0: rig.mon.setMonEnable(v); break;
            case 1: rig.mon.setAlwaysEnabledMonSsbVac(v); break;
            case 2: rig.mon.setAlwaysEnabledMonVoiceRecorder(v); break;
            case 3: rig.mon.setVacTxEnable(v); break;
            case 4: rig.mon.setToneMode(v); break;
            case 5: rig.mon.setTrxMode(v); break;
            case 6: emit rig.dsp.sTxVoicePlaying(v); break;
            default: rig.mon.setMode(v ? DeviceFunctionsAbstract::NFM : DeviceFunctionsAbstract::AM); break;
            }
        };
        set(false);
        QCOMPARE(rig.monChanged.count(), 0);
        QVERIFY(rig.log.all().isEmpty());
        set(true);
        QCOMPARE(rig.monChanged.count(), 1);
        set(true);
        QCOMPARE(rig.monChanged.count(), 1);
        // Two set(true) calls left one log entry, so the repeat did not reach the hub either.
        QCOMPARE(rig.log.all().size(), 1);
        set(false);
        QCOMPARE(rig.monChanged.count(), 2);
    }

    // Every update() emits, changed or not; the transmit state re-runs it without a say.
    void everyUpdateEmits()
    {
        MonRig rig;
        rig.mon.setMonEnable(true);
        rig.mon.update();
        rig.mon.update();
        // Switching on emits once and each update() once more, which makes 3. The two setTrxMode()
        // changes below bring it to 5 without altering the value.
        QCOMPARE(rig.monChanged.count(), 3);
        for (const auto& args : rig.monChanged)
            QCOMPARE(args.at(0).toBool(), true);
        rig.mon.setTrxMode(true);
        rig.mon.setTrxMode(false);
        QCOMPARE(rig.monChanged.count(), 5);
        QCOMPARE(rig.monChanged.last().at(0).toBool(), true);
        QCOMPARE(rig.log.only({ "hub.setMonitorEnable" }).size(), 5);
    }

    // start() repeats the stored decision to the hub and the device without recomputing it:
    // in NFM the hub had been told "on", the stored decision is "off".
    void startPushesTheStoredDecision()
    {
        MonRig rig;
        rig.mon.setMode(DeviceFunctionsAbstract::NFM);
        rig.mon.setMonEnable(true);
        QCOMPARE(rig.hub(), QStringLiteral("1"));
        // Both records are emptied so that what is compared next comes from start() alone.
        rig.monChanged.clear();
        rig.log.clear();
        rig.mon.start();
        QCOMPARE(rig.log.all(), (QStringList { "hub.setMonitorEnable(0)" }));
        QCOMPARE(rig.monChanged.count(), 1);
        QCOMPARE(rig.monChanged.last().at(0).toBool(), false);
    }

    // In TUNE the decision is not stored: start() pushes the one from before TUNE.
    void startAfterTuneKeepsTheLastDecision()
    {
        MonRig rig;
        rig.mon.setMode(DeviceFunctionsAbstract::USB);
        rig.mon.setMonEnable(true);
        rig.mon.setToneMode(true);
        // USB with the switch on had stored 1. Switching off during TUNE pushes 0 to both outputs
        // but leaves the stored 1, so start() brings the monitor back on although the switch is
        // off.
        rig.mon.setMonEnable(false);
        QCOMPARE(rig.hub(), QStringLiteral("0"));
        QCOMPARE(rig.device(), QStringLiteral("0"));
        rig.mon.start();
        QCOMPARE(rig.hub(), QStringLiteral("1"));
        QCOMPARE(rig.device(), QStringLiteral("1"));
        // A fresh object's stored decision is off.
        MonRig fresh;
        fresh.mon.start();
        QCOMPARE(fresh.hub(), QStringLiteral("0"));
        QCOMPARE(fresh.device(), QStringLiteral("0"));
    }

    void nullHubIsFatal()
    {
        // The failed assertion ends the process, so the constructor runs in a child. Compilers
        // space the function signature in the message differently, hence withoutBlanks on both
        // sides.
        const auto result = zvtest::runInChild([] { MonControl mon(nullptr); });
        QVERIFY(result.died);
        const QString text = zvtest::withoutBlanks(result.stderrText);
        QVERIFY2(text.contains(zvtest::withoutBlanks(
                     "ASSERT: \"dsp != nullptr\" in function MonControl::MonControl(TrxDspAbstract *, QObject *)")),
            qPrintable(result.stderrText));
        // The path stops before the extension, so it matches a header as well as a source file.
        QVERIFY2(text.contains(QStringLiteral("source/Control/trx/MonControl")), qPrintable(result.stderrText));
    }

    // A hub object without the voice-playing signal is a wiring error, not a silent monitor.
    void hubWithoutVoiceSignalIsFatal()
    {
        const auto result = zvtest::runInChild([] {
            EventLog log;
            SilentHub hub(log);
            // The pointer is valid, so construction passes the null check and gets as far as
            // connecting the signal.
            MonControl mon(&hub);
        });
        QVERIFY(result.died);
        QVERIFY2(result.stderrText.contains(QStringLiteral("CHECKED_CONNECT failed")), qPrintable(result.stderrText));
    }
};

// The moc file has to be included here because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestMonControl)
#include "test_mon_control.moc"
