// The front end and transmit commands on the wire: frequencies, preamp, antennas, filters,
// reference, sample rate, band scope, outputs, audio, ADC mode, drive, keyer and CW, each as
// the simulated transceiver received it.
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

#include "Control/device/ControlPayloads.h"
#include "ControlWire.h"
#include "support/MessageCapture.h"

using namespace controltest;

// Drives the front end and transmit commands of the control object and compares what the simulated
// transceiver logged, message by message, with the expected codes and payloads. A test builds a
// rig, opens the channel through open(), issues calls or moves the form's widgets, and then
// collects the traffic with take(), which also empties the log for the next step. Expected traffic
// is written as hex codes in sending order, so a missing, extra or reordered message fails the
// comparison. Repeats, out-of-range values and calls on a closed channel are checked by the
// absence of messages. The simulator handle is shared by the tests and renewed before each of
// them, while the rig is local to one test.
class TestControlFrontEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void receiveFrequency();
    void receiveFrequencyClosed();
    void transmitFrequencyInTune();
    void preamp();
    void antennaCodes_data();
    void antennaCodes();
    void antennaTransmitPath();
    void antennaSelectorsFromManager();
    void filtersAndReference();
    void useLpf_data();
    void useLpf();
    void pll();
    void sampleRate();
    void bandScope();
    void outputsAudioAdc();
    void adcRead_data();
    void adcRead();
    void drive();
    void keyerAndCw();
    void micVoxDelaysVoice();
    void voxByChannel_data();
    void voxByChannel();

private:
    // Opens the channel with the simulator's log cleared afterwards.
    void open(ControlRig& rig)
    {
        rig.c().Open(true);
        QVERIFY(rig.c().isOpened());
        // Opening may produce traffic of its own; clearing here makes the first take() of a test
        // hold just what the test caused.
        QVERIFY(m_sim->clearLog());
    }
    // Returns the messages received since the log was last cleared and then clears it. Consecutive
    // calls therefore split the traffic into steps, and a take() whose result is ignored serves to
    // drop the messages of a preparation step.
    std::vector<Received> take()
    {
        std::vector<Received> got = received(*m_sim);
        m_sim->clearLog();
        return got;
    }
    // Null until init() has run. Replaced for each test function and each data row, so no log or
    // simulator setting carries over from one to the next.
    std::unique_ptr<zvsim::SimControl> m_sim;
};

// A failure here makes Qt Test skip all the test functions, so none of them runs against an
// environment without the simulator.
void TestControlFrontEnd::initTestCase()
{
    QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner");
}

// Qt Test calls this before each test function and each data row. If the check fails, the test
// body is not run, so the bodies may use m_sim without testing it for null.
void TestControlFrontEnd::init()
{
    m_sim = freshSimulator();
    QVERIFY2(m_sim, "the simulator did not take the fresh state");
}

// Walks receiver 0 across the VHF border and receiver 1 beside it. The order matters: each step
// starts from the frequency the one before it left, and that decides whether the antenna messages
// appear in addition to the frequency.
void TestControlFrontEnd::receiveFrequency()
{
    ControlRig rig;
    // The LNA and the VHF receive selector are set before opening, so that their effect shows up
    // in the messages of the later jump to 144 MHz and not as traffic of their own.
    rig.ui().cbVhfLna->setChecked(true);
    rig.ui().cbRxVhfAntSw->setCurrentIndex(1);
    open(rig);
    // Puts receiver 0 in HF first, so the next call is a real change of zone.
    ZV_NO_WAIT(rig.c().setRxDdsFreq(0, 7000000, false));
    take();

    ZV_NO_WAIT(rig.c().setRxDdsFreq(0, 144000000, false));
    QVERIFY(A::vhfZone(rig.c()));
    std::vector<Received> got = take();
    // Entering VHF sends the antenna path and antenna code ahead of the frequency, and the preamp
    // word after it, since the LNA bit depends on the new frequency.
    QCOMPARE(codes(got), QStringLiteral("1e 15 8 5"));
    QCOMPARE(word(got[0]), 1u); // the VHF receive path
    QCOMPARE(got[2].argument, 0u);
    // The frequency travels in tenths of a hertz: 144000000 Hz becomes 1440000000, which still
    // fits the 32-bit word.
    QCOMPARE(le32(got[2].payload, 0), 1440000000u);
    QCOMPARE(le32(got[2].payload, 4), 0u);
    // Preamp 0 with the LNA bit 0x80 set, because the LNA box is ticked and receiver 0 is above 80
    // MHz.
    QCOMPARE(word(got[3]), 0x80u);

    // Back below the border, so that the step to 80 MHz stays in the same zone: the antenna
    // messages 1e and 15 must then be missing.
    ZV_NO_WAIT(rig.c().setRxDdsFreq(0, 70000000, false));
    take();
    ZV_NO_WAIT(rig.c().setRxDdsFreq(0, 80000000, false));
    got = take();
    QCOMPARE(codes(got), QStringLiteral("8 5"));
    QCOMPARE(word(got[1]), 0u); // 80 MHz is not above 80 MHz

    ZV_NO_WAIT(rig.c().setRxDdsFreq(1, 100000000, false));
    got = take();
    // Receiver 1 at 100 MHz sends its frequency alone: the preamp word follows receiver 0. The
    // message's argument carries the receiver's index.
    QCOMPARE(codes(got), QStringLiteral("8"));
    QCOMPARE(got[0].argument, 1u);

    ZV_NO_WAIT(rig.c().setRxDdsFreq(1, 100000000, false));
    // Receiver 2 does not exist here. Even a forced call is refused, and reading its frequency
    // back gives 0.0.
    ZV_NO_WAIT(rig.c().setRxDdsFreq(2, 3500000, true));
    QCOMPARE(codes(take()), QString());
    QCOMPARE(rig.c().rxDdsFreq(2), 0.0);
    QCOMPARE(rig.c().rxDdsFreq(1), 100000000.0);

    // Forced: sent again although equal.
    ZV_NO_WAIT(rig.c().setRxDdsFreq(1, 100000000, true));
    QCOMPARE(codes(take()), QStringLiteral("8"));
    rig.c().Open(false);
}

// A frequency set while closed is stored but neither sent nor used to switch the zone. The zone
// changes when the start sends the stored value.
void TestControlFrontEnd::receiveFrequencyClosed()
{
    ControlRig rig;
    ZV_NO_WAIT(rig.c().setRxDdsFreq(0, 144000000, false));
    QCOMPARE(rig.c().rxDdsFreq(0), 144000000.0);
    QVERIFY(!A::vhfZone(rig.c()));
    QVERIFY(received(*m_sim).empty());
    // The start sends what was kept.
    Boxes boxes;
    QVERIFY(openAndStart(rig, *m_sim));
    const std::vector<Received> freqs = ofCode(received(*m_sim), 0x08);
    QVERIFY(!freqs.empty());
    // The first 0x08 of the start belongs to receiver 0 and holds the stored 144 MHz in tenths of
    // a hertz.
    QCOMPARE(le32(freqs.front().payload, 0), 1440000000u);
    QVERIFY(A::vhfZone(rig.c()));
    rig.c().Start(false);
    rig.c().Open(false);
}

// The transmit frequency has two consumers: the SWR meter, which takes it open or closed, and the
// wire, where TUNE shifts it.
void TestControlFrontEnd::transmitFrequencyInTune()
{
    ControlRig rig;
    // The SWR correction takes the frequency while closed too.
    ZV_NO_WAIT(QMetaObject::invokeMethod(&rig.c(), "setTxFreq", Q_ARG(double, 21000000.0)));
    QCOMPARE(A::swrMeter(rig.c()).frequency(), 21000000.0);
    QVERIFY(received(*m_sim).empty());
    open(rig);
    ZV_NO_WAIT(rig.c().setTone(0u, true));
    take();
    ZV_NO_WAIT(QMetaObject::invokeMethod(&rig.c(), "setTxFreq", Q_ARG(double, 14000000.0)));
    const std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("9"));
    // In TUNE the carrier is sent 700 Hz above the set frequency: (14000000 + 700) * 10 =
    // 140007000 tenths of a hertz, in a 64-bit field.
    QCOMPARE(le64(got[0].payload, 0), quint64(140007000));
    ZV_NO_WAIT(rig.c().setTone(0u, false));
    rig.c().Open(false);
}

// The preamp word combines the preamp step in the low bits with the LNA bit 0x80. This test covers
// the range of the step, the suppression of repeats and the conditions for the bit.
void TestControlFrontEnd::preamp()
{
    ControlRig rig;
    {
        zvtest::MessageCapture messages;
        ZV_NO_WAIT(rig.c().setPreamp(1, false));
        QVERIFY(messages.contains(QStringLiteral("Zavrin2::setPreamp(): device isn't opened!")));
    }
    open(rig);
    ZV_NO_WAIT(rig.c().setPreamp(3, false));
    ZV_NO_WAIT(rig.c().setPreamp(3, false));
    // Three calls, one message: the second repeats the stored step, and step 4 is out of range,
    // which forcing does not override.
    ZV_NO_WAIT(rig.c().setPreamp(4, true));
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("5"));
    QCOMPARE(word(got[0]), 3u);

    // The LNA bit needs the LNA and receiver 0 above 80 MHz.
    rig.ui().cbVhfLna->setChecked(true);
    got = take();
    QCOMPARE(codes(got), QStringLiteral("5"));
    // Ticking the LNA resends the word, but receiver 0 is not above 80 MHz yet, so it is still 3
    // without the LNA bit.
    QCOMPARE(word(got[0]), 3u);
    QCOMPARE(rig.manager.calls().last("setVhfLna").args.value(0).toBool(), true);
    ZV_NO_WAIT(rig.c().setRxDdsFreq(0, 145000000, false));
    ZV_NO_WAIT(rig.c().setPreamp(2, false));
    got = ofCode(take(), 0x05);
    // 0x82 is the LNA bit 0x80 plus step 2. The last 0x05 is taken because the frequency change
    // sends a preamp word too.
    QCOMPARE(word(got.back()), 0x82u);

    // The manager's LNA ticks the box only when it differs: one resend for two calls.
    QMetaObject::invokeMethod(&rig.c(), "setVhfLnaFromManager", Q_ARG(bool, false));
    QMetaObject::invokeMethod(&rig.c(), "setVhfLnaFromManager", Q_ARG(bool, false));
    QVERIFY(!rig.ui().cbVhfLna->isChecked());
    got = take();
    QCOMPARE(codes(got), QStringLiteral("5"));
    QCOMPARE(word(got[0]), 2u);
    rig.c().Open(false);
}

// Each row gives the HF receive selector's index, the switcher's answer for receiver 0, the
// receive bit expected in 0x1E and the code expected in 0x15. The yes/no names tell whether the
// selector and the switcher's answer are nonzero. Index 2 gives the same code as index 1 but also
// sets the receive path bit.
void TestControlFrontEnd::antennaCodes_data()
{
    QTest::addColumn<int>("hfRx");
    QTest::addColumn<int>("switcher");
    QTest::addColumn<quint32>("paths");
    QTest::addColumn<quint32>("code");
    QTest::newRow("no, no") << 0 << 0 << 0u << 1u;
    QTest::newRow("yes, no") << 1 << 0 << 0u << 3u;
    QTest::newRow("no, yes") << 0 << 1 << 0u << 2u;
    QTest::newRow("yes, yes") << 1 << 1 << 0u << 0u;
    QTest::newRow("HF receive path from index 2") << 2 << 0 << 1u << 3u;
}

void TestControlFrontEnd::antennaCodes()
{
    QFETCH(int, hfRx);
    QFETCH(int, switcher);
    QFETCH(quint32, paths);
    QFETCH(quint32, code);
    ControlRig rig;
    rig.manager.fakeAntennaSwitcher().setState(0, switcher);
    open(rig);
    rig.ui().cbRxHfAntSw->setCurrentIndex(hfRx);
    // Index 2 sets the transmit bit in every row, so a row's path word is its receive bit plus 2:
    // for the last row 1 | 2 = 3.
    rig.ui().cbTxHfAntSw->setCurrentIndex(2);
    QVERIFY(m_sim->clearLog());
    ZV_NO_WAIT(rig.c().setRxAnt(0));
    const std::vector<Received> got = take();
    QVERIFY(got.size() >= 2);
    // The path and the code are the last two messages, so they are addressed from the end and
    // anything sent ahead of them does not disturb the check.
    const Received& path = got[got.size() - 2];
    QCOMPARE(int(path.code), 0x1E);
    // In HF the transmit bit follows the transmit selector beyond index 1.
    QCOMPARE(word(path), paths | 2u);
    QCOMPARE(int(got.back().code), 0x15);
    QCOMPARE(word(got.back()), code);
    rig.c().Open(false);
}

// Transmit routing for receiver 1: in HF the switcher's answer decides, in VHF the form's VHF
// selector does, and without a manager or an open channel nothing is sent.
void TestControlFrontEnd::antennaTransmitPath()
{
    ControlRig rig;
    auto& switcher = rig.manager.fakeAntennaSwitcher();
    switcher.setState(1, 2);
    open(rig);
    ZV_NO_WAIT(rig.c().setRxDdsFreq(1, 7000000, false));
    take();
    // Counted just before the call, since earlier steps may have asked the switcher as well. The
    // call itself must add exactly two questions, the last of them about receiver 1.
    const int asked = switcher.calls().count("switchState");
    ZV_NO_WAIT(rig.c().setTxAnt(1));
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("1e 15"));
    QCOMPARE(word(got[0]), 2u); // the switcher's answer above 1 names the transmit path
    QCOMPARE(word(got[1]), 2u);
    QCOMPARE(switcher.calls().count("switchState"), asked + 2);
    QCOMPARE(switcher.calls().last("switchState").args.value(0).toUInt(), 1u);

    // Receiver 1 in VHF: the VHF boxes decide.
    rig.ui().cbTxVhfAntSw->setCurrentIndex(1);
    take();
    ZV_NO_WAIT(rig.c().setRxDdsFreq(1, 145000000, false));
    take();
    ZV_NO_WAIT(rig.c().setTxAnt(1));
    got = take();
    // The transmit bit now comes from index 1 of the VHF transmit selector, chosen above.
    QCOMPARE(word(got[0]), 2u);

    // Without a manager, or closed: nothing.
    rig.c().Open(false);
    ZV_NO_WAIT(rig.c().setTxAnt(1));
    QVERIFY(received(*m_sim).empty());
    // This rig has no manager, so there is no switcher to ask and routing stops before anything is
    // sent.
    ControlRig bare(false);
    bare.c().Open(true);
    m_sim->clearLog();
    bare.c().setRxAnt(0);
    QCOMPARE(codes(take()), QString());
    bare.c().Open(false);
}

// The manager passes selector choices as unsigned numbers, while a combo box takes an int. The
// conversion must not let a large number through as a negative index.
void TestControlFrontEnd::antennaSelectorsFromManager()
{
    ControlRig rig;
    const int items = rig.ui().cbRxHfAntSw->count();
    QMetaObject::invokeMethod(&rig.c(), "setRxAntSwFromManager", Q_ARG(uint, uint(items - 1)));
    QCOMPARE(rig.ui().cbRxHfAntSw->currentIndex(), items - 1);
    // Beyond the items, also where an index turns negative as an int: the box keeps its choice.
    for (uint beyond : { uint(items), 0x80000000u, 0xFFFFFFFFu }) {
        // As an int, 0xFFFFFFFF is -1, which a QComboBox takes as "no item" and would clear the
        // selection. The receive box must stay on its last item and the transmit box on its first.
        QMetaObject::invokeMethod(&rig.c(), "setRxAntSwFromManager", Q_ARG(uint, beyond));
        QCOMPARE(rig.ui().cbRxHfAntSw->currentIndex(), items - 1);
        QMetaObject::invokeMethod(&rig.c(), "setTxAntSwFromManager", Q_ARG(uint, beyond));
        QCOMPARE(rig.ui().cbTxHfAntSw->currentIndex(), 0);
    }
    QMetaObject::invokeMethod(&rig.c(), "setTxAntSwFromManager", Q_ARG(uint, 1u));
    QCOMPARE(rig.ui().cbTxHfAntSw->currentIndex(), 1);
    rig.manager.fakeAntennaSwitcher().changeRxVhf(1);
    rig.manager.fakeAntennaSwitcher().changeTxVhf(1);
    QCOMPARE(rig.ui().cbRxVhfAntSw->currentIndex(), 1);
    QCOMPARE(rig.ui().cbTxVhfAntSw->currentIndex(), 1);
    // A selector change routes the antennas.
    open(rig);
    // The box stands on its last item from the steps above, so index 0 is a change and the signal
    // fires.
    rig.ui().cbRxHfAntSw->setCurrentIndex(0);
    QCOMPARE(codes(take()), QStringLiteral("1e 15"));
    rig.c().Open(false);
}

// Checks both directions between the form and the manager: a tick by the user is reported to the
// manager, and a value from the manager moves the box.
void TestControlFrontEnd::filtersAndReference()
{
    ControlRig rig;
    const int wideBefore = rig.manager.calls().count("setWideFilter");
    rig.ui().chbLpf->setChecked(!rig.ui().chbLpf->isChecked());
    QCOMPARE(rig.manager.calls().count("setWideFilter"), wideBefore + 1);
    rig.ui().chbAuto->setChecked(true);
    QCOMPARE(rig.manager.calls().last("setWideFilterAuto").args.value(0).toBool(), true);
    const int autoCalls = rig.manager.calls().count("setWideFilterAuto");
    // The box is already ticked, so setting it again emits no signal and the manager is not called
    // back. This is what keeps the two from echoing each other.
    QMetaObject::invokeMethod(&rig.c(), "setWideFilterAutoFromManager", Q_ARG(bool, true));
    QCOMPARE(rig.manager.calls().count("setWideFilterAuto"), autoCalls);
    QMetaObject::invokeMethod(&rig.c(), "setWideFilterAutoFromManager", Q_ARG(bool, false));
    QVERIFY(!rig.ui().chbAuto->isChecked());
    const bool lpf = rig.ui().chbLpf->isChecked();
    QMetaObject::invokeMethod(&rig.c(), "setWideFilterFromManager", Q_ARG(bool, !lpf));
    QCOMPARE(rig.ui().chbLpf->isChecked(), !lpf);
    // The reference from the manager ticks the box, which is the form's own switch.
    QMetaObject::invokeMethod(&rig.c(), "setExternalReference", Q_ARG(bool, true));
    QVERIFY(rig.ui().chbPll->isChecked());
    // The channel was never opened, so the filter and reference switches must have left no
    // message.
    QVERIFY(received(*m_sim).empty());
}

// The filter is wanted when the band scope is on or when two enabled receivers stand in different
// bands. With one receiver the second frequency is ignored, as 7.1 and 14.1 MHz show. Two
// frequencies outside the known bands share one id and so count as the same band, as with 5.0 and
// 9.0 MHz.
void TestControlFrontEnd::useLpf_data()
{
    QTest::addColumn<int>("receivers");
    QTest::addColumn<bool>("bandScope");
    QTest::addColumn<double>("f0");
    QTest::addColumn<double>("f1");
    QTest::addColumn<bool>("use");
    QTest::newRow("one receiver, no band scope") << 1 << false << 7.1e6 << 14.1e6 << false;
    QTest::newRow("one receiver, band scope") << 1 << true << 7.1e6 << 7.1e6 << true;
    QTest::newRow("two, same band") << 2 << false << 7.05e6 << 7.15e6 << false;
    QTest::newRow("two, 40 m and 20 m") << 2 << false << 7.1e6 << 14.1e6 << true;
    QTest::newRow("two, band scope") << 2 << true << 7.1e6 << 7.15e6 << true;
    QTest::newRow("two, 15 m and 12 m count as one") << 2 << false << 21.1e6 << 24.93e6 << false;
    QTest::newRow("two, 10 m and 6 m count as one") << 2 << false << 28.5e6 << 50.1e6 << false;
    QTest::newRow("two, 12 m and 10 m") << 2 << false << 24.93e6 << 28.5e6 << true;
    QTest::newRow("two, both outside") << 2 << false << 5.0e6 << 9.0e6 << false;
}

void TestControlFrontEnd::useLpf()
{
    QFETCH(int, receivers);
    QFETCH(bool, bandScope);
    QFETCH(double, f0);
    QFETCH(double, f1);
    QFETCH(bool, use);
    ControlRig rig;
    if (receivers == 2)
        rig.c().receiverEnabled(1, true);
    // Set while closed, the frequencies are merely stored, which is enough for the band
    // comparison.
    ZV_NO_WAIT(rig.c().setRxDdsFreq(0, f0, false));
    ZV_NO_WAIT(rig.c().setRxDdsFreq(1, f1, false));
    open(rig);
    // The band scope counts as it was last sent.
    ZV_NO_WAIT(rig.c().setBandScope(bandScope, 7100000, 1, true));
    QCOMPARE(rig.c().isUseLpf(), use);
    // 1 Hz lies in no band: 0xFFFFFFFF is the id for that. The next line shows that a band's lower
    // edge, 7.0 MHz, belongs to the band.
    QCOMPARE(rig.c().getBandId(1.0), 0xFFFFFFFFu);
    QCOMPARE(rig.c().getBandId(7.1e6), rig.c().getBandId(7.0e6));
    rig.c().Open(false);
}

// The reference switch has three cases: closed it sends nothing, open but stopped it sends 0x1D
// alone, and running it stops the device, sends 0x1D and starts again.
void TestControlFrontEnd::pll()
{
    ControlRig rig;
    Boxes boxes;
    rig.ui().chbPll->setChecked(true); // closed: nothing
    QVERIFY(received(*m_sim).empty());
    rig.ui().chbPll->setChecked(false);
    open(rig);
    rig.ui().chbPll->setChecked(true);
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("1d"));
    QCOMPARE(word(got[0]), 1u);
    QVERIFY(!rig.c().isStarted());
    QCOMPARE(rig.manager.calls().last("setExternalReference").args.value(0).toBool(), true);

    QVERIFY(openAndStart(rig, *m_sim));
    take();
    // Watches for a forced close during the restart, which would show that the device did not
    // survive the change.
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    {
        // A new reference restarts the device: a start, judged as one.
        const zvtest::GuiWatch::Starting restart;
        rig.ui().chbPll->setChecked(false);
    }
    got = take();
    const QString all = codes(got);
    // The order is the point: outputs off and stop (7 2) come before the new reference, and the
    // start (1) comes after it. The closing 7 restores the external outputs once the transmit
    // frequency (9) is out.
    QVERIFY2(all.startsWith(QStringLiteral("7 2 1d ")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral(" 1 ")) && all.endsWith(QStringLiteral(" 9 7")), qPrintable(all));
    QCOMPARE(word(got[2]), 0u);
    QVERIFY(rig.c().isStarted());
    // Lets the event loop run for 100 ms, so that a delayed stop or forced close has the chance to
    // appear before the state is checked again.
    QTest::qWait(100);
    QVERIFY(rig.c().isStarted());
    QCOMPARE(closed.count(), 0);
    rig.c().Start(false);
    rig.c().Open(false);
}

// A new rate takes effect through a start. While stopped, changing the box sends nothing and does
// not tell the manager; while running, it restarts the device with the new index.
void TestControlFrontEnd::sampleRate()
{
    ControlRig rig;
    Boxes boxes;
    open(rig);
    const int told = rig.manager.calls().count("setSampleRateIndex");
    rig.ui().cbSampleRate->setCurrentIndex(1);
    QCOMPARE(codes(take()), QString());
    QCOMPARE(rig.manager.calls().count("setSampleRateIndex"), told);
    QVERIFY(openAndStart(rig, *m_sim));
    take();
    {
        // A new rate restarts the device: a start, judged as one.
        const zvtest::GuiWatch::Starting restart;
        rig.ui().cbSampleRate->setCurrentIndex(2);
    }
    QCOMPARE(rig.manager.calls().last("setSampleRateIndex").args.value(0).toUInt(), 2u);
    const std::vector<Received> got = take();
    QVERIFY2(codes(got).startsWith(QStringLiteral("7 2 ")), qPrintable(codes(got)));
    const std::vector<Received> starts = ofCode(got, 0x01);
    // Exactly one start: a second one would mean that the change was handled twice.
    QCOMPARE(int(starts.size()), 1);
    QCOMPARE(starts.front().payload, controlpayload::start(2, 1));
    QVERIFY(rig.c().isStarted());
    // The manager's index sets the box when it differs.
    QMetaObject::invokeMethod(&rig.c(), "setSampleRateIndex", Q_ARG(uint, 2u));
    QCOMPARE(codes(take()), QString());
    rig.c().Start(false);
    // After the stop, so moving the box to index 0 causes no restart.
    QMetaObject::invokeMethod(&rig.c(), "setSampleRateIndex", Q_ARG(uint, 0u));
    QCOMPARE(rig.ui().cbSampleRate->currentIndex(), 0);
    rig.c().Open(false);
}

// Checks the layout of 0x22, the suppression of an equal request, and updateBandScopeParam(),
// which sends the last request again even though nothing changed.
void TestControlFrontEnd::bandScope()
{
    ControlRig rig;
    open(rig);
    ZV_NO_WAIT(rig.c().setBandScope(true, 14100000, 3, false));
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("22"));
    // One byte for on, one for the third argument, two zero bytes and a 64-bit frequency in tenths
    // of a hertz: 1 + 1 + 2 + 8 = 12.
    QCOMPARE(got[0].payload.size(), 12);
    QCOMPARE(int(quint8(got[0].payload[0])), 1);
    QCOMPARE(int(quint8(got[0].payload[1])), 3);
    QCOMPARE(le16(got[0].payload, 2), quint16(0));
    QCOMPARE(le64(got[0].payload, 4), quint64(141000000));
    ZV_NO_WAIT(rig.c().setBandScope(true, 14100000, 3, false));
    QCOMPARE(codes(take()), QString());
    rig.c().updateBandScopeParam();
    got = take();
    QCOMPARE(codes(got), QStringLiteral("22"));
    QCOMPARE(le64(got[0].payload, 4), quint64(141000000));
    rig.c().Open(false);
}

void TestControlFrontEnd::outputsAudioAdc()
{
    ControlRig rig;
    open(rig);
    const QVector<quint8> state { 1, 2, 3, 4, 5 };
    QMetaObject::invokeMethod(&rig.c(), "setExtCtrl", Q_ARG(QVector<quint8>, state));
    QMetaObject::invokeMethod(&rig.c(), "offExtCtrl");
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("7 7"));
    QCOMPARE(got[0].payload, QByteArray("\x01\x02\x03\x04\x05", 5));
    // Switching the outputs off sends as many zeros as the state has bytes. The state itself is
    // kept, as the next line shows, so a later start can send it again.
    QCOMPARE(got[1].payload, zeros(5));
    QCOMPARE(A::extState(rig.c()), state);

    // The audio switch acts on a change only: the stream's flag, then 0x04.
    const bool before = rig.ui().chbSoundOut->isChecked();
    rig.ui().chbSoundOut->setChecked(!before);
    got = take();
    QCOMPARE(codes(got), QStringLiteral("4"));
    QCOMPARE(word(got[0]), quint32(!before));
    // A ticked box means that audio is disabled, and the stream's flag and the word on the wire
    // both carry that sense.
    QCOMPARE(A::stream(rig.c()).isAudioDisabled(), !before);
    QMetaObject::invokeMethod(&rig.c(), "changedDisableAudio", Q_ARG(bool, !before));
    QCOMPARE(codes(take()), QString());

    ControlZavrin2::AdcMode mode;
    mode.random = true;
    mode.bypass = true;
    QVERIFY(ZV_NO_WAIT(rig.c().setAdcMode(mode)));
    got = take();
    QCOMPARE(codes(got), QStringLiteral("1f"));
    // Random is bit 1 and bypass is bit 3: 2 + 8 = 0xA. On the wire the flags are packed bits,
    // unlike the bytes of the structure compared further down.
    QCOMPARE(word(got[0]), 0xAu);
    rig.c().Open(false);
    QVERIFY(!rig.c().setAdcMode(mode));
    QVERIFY(received(*m_sim).empty());

    // The form's word: one flag per byte.
    mode.dither = true;
    mode.pga = false;
    rig.c().setAdcModeToGUI(mode);
    QVERIFY(rig.ui().chbDITH->isChecked() && rig.ui().chbRand->isChecked() && !rig.ui().chbPga->isChecked()
        && rig.ui().chbBps->isChecked());
    const ControlZavrin2::AdcMode back = rig.c().getAdcModeFromGUI();
    quint32 word32 = 0;
    static_assert(sizeof(back) == 4, "the ADC mode is one 32-bit word");
    std::memcpy(&word32, &back, 4);
    // Read as a little-endian word, the bytes from the lowest up are dither 1, random 1, pga 0 and
    // bypass 1.
    QCOMPARE(word32, 0x01000101u);
}

// A reply is an 18-byte header and its payload. 22 bytes leave the 4-byte mode word; 26 bytes
// leave 8, which the reader refuses.
void TestControlFrontEnd::adcRead_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("ok");
    QTest::newRow("22 bytes") << 22 << true;
    QTest::newRow("26 bytes") << 26 << false;
}

void TestControlFrontEnd::adcRead()
{
    QFETCH(int, size);
    QFETCH(bool, ok);
    QVERIFY(m_sim->setAdcReplySize(size));
    ControlRig rig;
    open(rig);
    ControlZavrin2::AdcMode mode;
    mode.dither = true;
    mode.pga = true;
    QVERIFY(ZV_NO_WAIT(rig.c().setAdcMode(mode)));
    QTest::qWait(50);
    // Starts as the opposite of the expected result, so the check passes only if getAdcMode()
    // really writes the flag.
    bool readOk = !ok;
    const ControlZavrin2::AdcMode got = rig.c().getAdcMode(&readOk);
    QCOMPARE(readOk, ok);
    // A refused reply must give a mode with all flags off, not a partly read one.
    QCOMPARE(got.dither, ok);
    QCOMPARE(got.pga, ok);
    QVERIFY(!got.random && !got.bypass);
    rig.c().Open(false);
}

// Drive is given in percent and sent as 0 to 255. There are two stored values, one for normal
// transmission and one for TUNE, and just the one in force goes out.
void TestControlFrontEnd::drive()
{
    ControlRig rig;
    // Unticked first, so that the PA request in TUNE further down begins with the box off.
    rig.ui().chbEnablePaInTone->setChecked(false);
    open(rig);
    ZV_NO_WAIT(rig.c().setDrive(50, false));
    ZV_NO_WAIT(rig.c().setDrive(150, false));
    ZV_NO_WAIT(rig.c().setDrive(-10, false));
    ZV_NO_WAIT(rig.c().setDrive(-10, false));
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("17 17 17"));
    // 50 * 255 / 100 is 127.5, cut to 127. 150 is limited to 100 percent and gives 255; -10 is
    // limited to 0. The second -10 equals the stored value and sends nothing, hence three messages
    // for four calls.
    QCOMPARE(word(got[0]), 127u);
    QCOMPARE(word(got[1]), 255u);
    QCOMPARE(word(got[2]), 0u);

    // Outside TUNE the tune drive only stores; in TUNE the drive only stores.
    ZV_NO_WAIT(rig.c().setToneDrive(40, false));
    QCOMPARE(codes(take()), QString());
    QCOMPARE(A::toneDrive(rig.c()), 40);
    ZV_NO_WAIT(rig.c().setTone(0u, true));
    got = take();
    // Entering TUNE also sends other messages, so the drive is picked out by its code. It is the
    // stored tune drive: 40 * 255 / 100 = 102.
    QCOMPARE(codes(ofCode(got, 0x17)), QStringLiteral("17"));
    QCOMPARE(word(ofCode(got, 0x17).front()), 102u);
    ZV_NO_WAIT(rig.c().setDrive(80, false));
    QCOMPARE(codes(take()), QString());
    QCOMPARE(A::drive(rig.c()), 80);
    ZV_NO_WAIT(rig.c().setToneDrive(60, false));
    got = take();
    QCOMPARE(codes(got), QStringLiteral("17"));
    QCOMPARE(word(got[0]), 153u);
    // The PA in TUNE: 1 only with the box ticked.
    ZV_NO_WAIT(rig.c().setPA(true, false));
    got = take();
    QCOMPARE(codes(got), QStringLiteral("24"));
    QCOMPARE(word(got[0]), 0u);
    rig.ui().chbEnablePaInTone->setChecked(true);
    // The PA request made in TUNE is remembered: ticking the box sends it again, this time as 1.
    got = take();
    QCOMPARE(codes(got), QStringLiteral("24"));
    QCOMPARE(word(got[0]), 1u);
    ZV_NO_WAIT(rig.c().setTone(0u, false));
    rig.c().Open(false);
    // On a closed channel setTone() reports failure to its caller.
    QVERIFY(!rig.c().setTone(1u, true));
}

// setKeyer() has one form with and one without a channel number, so the literals' types (true, 1u)
// choose the overload. The second half checks how the CW record is laid out in the 13 words of
// 0x20.
void TestControlFrontEnd::keyerAndCw()
{
    ControlRig rig;
    open(rig);
    ZV_NO_WAIT(rig.c().setKeyer(true));
    ZV_NO_WAIT(rig.c().setKeyer(true, false));
    ZV_NO_WAIT(rig.c().setKeyer(false, true));
    ZV_NO_WAIT(rig.c().setKeyer(1u, true));
    ZV_NO_WAIT(rig.c().setKeyer(1u, true, false));
    std::vector<Received> got = take();
    // Three messages for five calls: the two for channel 1 send nothing. A single flag gives 8,
    // and the two-flag form gives 1 for the first flag and 2 for the second.
    QCOMPARE(codes(got), QStringLiteral("23 23 23"));
    QCOMPARE(word(got[0]), 8u);
    QCOMPARE(word(got[1]), 1u);
    QCOMPARE(word(got[2]), 2u);
    ZV_NO_WAIT(rig.c().setKeyer(0u, true));
    ZV_NO_WAIT(rig.c().setKeyer(0u, false, true));
    got = take();
    // For channel 0 a drive message comes first, so the keyer words stand at positions 1 and 2.
    QCOMPARE(codes(got), QStringLiteral("17 23 23"));
    QCOMPARE(word(got[1]), 8u);
    QCOMPARE(word(got[2]), 2u);

    ZV_NO_WAIT(rig.c().setCwBreakInDisable(true));
    got = take();
    QCOMPARE(codes(got), QStringLiteral("17 20"));
    const QList<quint32> expected { 0, 1, 0, 0, 700, 10, 0, 300, 500, 10, 100, 300, 100 };
    QCOMPARE(got[1].payload.size(), 52);
    for (int k = 0; k < expected.size(); ++k)
        QCOMPARE(le32(got[1].payload, 4 * k), expected.at(k));
    ZV_NO_WAIT(rig.c().setCwBreakInDisable(false));
    // Byte 12 is the fourth word, the break-in flag: 0 in the list above with break-in disabled, 1
    // once it is allowed again. Position 1 is used because the drive message leads here too.
    QCOMPARE(le32(take()[1].payload, 12), 1u);

    // 0x20 from a record with a distinct value in every field.
    SDR::CwParam param;
    auto* bytes = reinterpret_cast<uchar*>(&param);
    // Byte k holds k + 1, so a value found on the wire tells which offset of the record it came
    // from.
    for (int k = 0; k < int(sizeof param); ++k)
        bytes[k] = uchar(k + 1);
    // The two flags are bools: the one place where the values cannot be a byte's own number.
    param.enable = true;
    param.breakIn = false;
    QMetaObject::invokeMethod(&rig.c(), "setCw", Q_ARG(SDR::CwParam, param));
    got = take();
    QCOMPARE(codes(got), QStringLiteral("20"));
    // The value a little-endian 16-bit field at this offset has under the fill pattern: at offset
    // 4 the bytes are 5 and 6, giving 0x0605.
    const auto w16 = [](int at) { return quint32((at + 1) | ((at + 2) << 8)); };
    // In wire order, which differs from the order in the record: the second word comes from byte
    // 24 (value 25), and the field at offset 0 goes out eighth. The 1 and the 0 are the two flags.
    const QList<quint32> mapped { 1, 25, 26, 0, w16(4), w16(6), 27, w16(0), w16(10), w16(20), w16(12),
        w16(14), w16(16) };
    for (int k = 0; k < mapped.size(); ++k)
        QCOMPARE(le32(got[0].payload, 4 * k), mapped.at(k));
    // The 16-bit fields at these offsets are not part of the message, so their values must not
    // turn up in any of the 13 words.
    for (int skipped : { 2, 8, 18 })
        for (int k = 0; k < 13; ++k)
            QVERIFY(le32(got[0].payload, 4 * k) != w16(skipped));
    rig.c().Open(false);
    ZV_NO_WAIT(rig.c().setKeyer(true));
    QVERIFY(received(*m_sim).empty());
}

void TestControlFrontEnd::micVoxDelaysVoice()
{
    ControlRig rig;
    open(rig);
    ZV_NO_WAIT(rig.c().setMicId(2, false));
    QCOMPARE(codes(take()), QString());
    ZV_NO_WAIT(rig.c().setMicId(1, false));
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("21"));
    QCOMPARE(word(got[0]), 1u);
    rig.monControl.setTrxMode(false);
    QMetaObject::invokeMethod(&rig.c(), "changeMonEnable", Q_ARG(bool, true));
    got = take();
    QCOMPARE(codes(got), QStringLiteral("18"));
    QCOMPARE(word(got[0]), 1u);

    // VOX from the box sets transmit/receive control's permission first; from elsewhere only 0x26.
    rig.ui().chbVoxEnable->setChecked(true);
    QVERIFY(rig.trxControl.voxAvalible(0));
    got = take();
    QCOMPARE(codes(got), QStringLiteral("26"));
    QCOMPARE(word(got[0]), 1u);
    // The slot without a channel sends 0x26 but leaves the permission alone, which is why channel
    // 0 is still allowed afterwards.
    QMetaObject::invokeMethod(&rig.c(), "setVoxEnable", Q_ARG(bool, false));
    QCOMPARE(codes(take()), QStringLiteral("26"));
    QVERIFY(rig.trxControl.voxAvalible(0));
    rig.ui().chbVoxEnable->setChecked(false);
    take();
    ZV_NO_WAIT(rig.c().setVoxEnable(1u, true));
    QVERIFY(rig.trxControl.voxAvalible(1));
    QCOMPARE(rig.ui().chbVoxEnable->isChecked(), rig.trxControl.voxAvalible());
    got = ofCode(take(), 0x26);
    QVERIFY(!got.empty());
    // Whether channel 1 counts depends on the receivers in use, so the word is compared with the
    // combined permission and not with a fixed 1.
    QCOMPARE(word(got.front()), quint32(rig.trxControl.voxAvalible()));

    // The voice player's state reaches the hub on a change only, for receivers 0 and 1.
    QSignalSpy voice(rig.hub.get(), &DspZavrin2DX::sTxVoicePlaying);
    ZV_NO_WAIT(rig.c().setVoicePlaying(2, true));
    ZV_NO_WAIT(rig.c().setVoicePlaying(0, true));
    ZV_NO_WAIT(rig.c().setVoicePlaying(0, true));
    ZV_NO_WAIT(rig.c().setVoicePlaying(1, true));
    ZV_NO_WAIT(rig.c().setVoicePlaying(0, false));
    ZV_NO_WAIT(rig.c().setVoicePlaying(1, false));
    QList<bool> states;
    for (const QList<QVariant>& s : voice)
        states << s.at(0).toBool();
    // The signal carries whether either receiver is playing. Receiver 2 and the repeated call emit
    // nothing. Stopping receiver 0 still reports true because receiver 1 plays on; stopping
    // receiver 1 finally gives false.
    QCOMPARE(states, QList<bool>({ true, true, true, false }));

    // The stream's transmit mode follows transmit/receive control's report.
    QMetaObject::invokeMethod(&rig.c(), "onMoxChacked", Q_ARG(uint, 0u), Q_ARG(bool, true));
    QVERIFY(A::stream(rig.c()).isTransmitting());
    QMetaObject::invokeMethod(&rig.c(), "onMoxChacked", Q_ARG(uint, 0u), Q_ARG(bool, false));
    QVERIFY(!A::stream(rig.c()).isTransmitting());
    rig.c().Open(false);
}

// A switch is coded as channel * 2 + on: 3 turns channel 1 on, 2 turns it off, 1 and 0 do the same
// for channel 0. The word sent is 1 while any channel in use is allowed. In the last row channel 1
// is not in use, so 0 is sent although its own flag is kept.
void TestControlFrontEnd::voxByChannel_data()
{
    QTest::addColumn<unsigned int>("channels");
    QTest::addColumn<QList<int>>("switches"); // channel * 2 + on, in turn
    QTest::addColumn<QList<quint32>>("sent"); // 0x26 after each switch
    QTest::addColumn<QString>("flags"); // channel 0 and 1 at the end
    QTest::newRow("channel 1 of two on") << 2u << QList<int> { 3 } << QList<quint32> { 1 } << "01";
    QTest::newRow("channel 1 on and off") << 2u << QList<int> { 3, 2 } << QList<quint32> { 1, 0 } << "00";
    QTest::newRow("both on, channel 0 off")
        << 2u << QList<int> { 1, 3, 0 } << QList<quint32> { 1, 1, 1 } << "01";
    QTest::newRow("channel 1 of one in use") << 1u << QList<int> { 3 } << QList<quint32> { 0 } << "01";
}

void TestControlFrontEnd::voxByChannel()
{
    QFETCH(unsigned int, channels);
    QFETCH(QList<int>, switches);
    QFETCH(QList<quint32>, sent);
    QFETCH(QString, flags);
    ControlRig rig;
    // Sets how many channels count before any switch is made, since the combined permission covers
    // the channels in use alone.
    ZV_NO_WAIT(rig.trxControl.setReceivers(channels));
    rig.ui().chbVoxEnable->setChecked(false);
    open(rig);
    for (int k = 0; k < switches.size(); ++k) {
        ZV_NO_WAIT(rig.c().setVoxEnable(unsigned(switches.at(k) / 2), switches.at(k) % 2 == 1));
        const std::vector<Received> got = take();
        QCOMPARE(codes(got), QStringLiteral("26"));
        QCOMPARE(word(got[0]), sent.at(k));
        // The box shows whether any channel in use may key by VOX.
        QCOMPARE(rig.ui().chbVoxEnable->isChecked(), sent.at(k) == 1);
    }
    // Reads the permission of each channel by itself, where the loop saw the combined one: "01"
    // means channel 0 off and channel 1 on.
    const QString got = QString::number(int(rig.trxControl.voxAvalible(0u)))
        + QString::number(int(rig.trxControl.voxAvalible(1u)));
    QCOMPARE(got, flags);
    rig.c().Open(false);
}

QTEST_MAIN(TestControlFrontEnd)
#include "test_control_frontend.moc"
