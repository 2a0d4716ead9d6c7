// The transmit road through the hub, block by block on the test's thread: the choice of the
// audio source and its audio, the tune carrier, CW silence and CW in SSB, the test tone, the
// DIG copy, the analysis for the host's signal analyser, the monitor, and every request
// answered whatever the state.
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <thread>

#include "Control/audio/MicrophoneZavrin2.h"
#include "TxRoad.h"
#include "host/fake/FakeServers.h"

using namespace txroad;
// QTest::addColumn and QFETCH carry values through QVariant, so the enum needs this declaration
// before sourceChoice and cwLeavesTheSourceAlone can use it as a column type.
Q_DECLARE_METATYPE(TxAudioInput)

namespace
{
// Amplitude factors, so the exponent is dB / 20: 0.53 is 10.6 dB, about 3.388, and 0.75 is 15 dB,
// about 5.623. The tests compare against them to 1e-15, so an equivalent but rounded constant here
// would make them fail.
const double kRadioMicGain = std::pow(10.0, 0.53);
const double kVacGain = std::pow(10.0, 0.75);

// The microphone of the computer with exactly what the test wrote through its converter:
// host blocks are fed until at least `least` samples wait, then the count is read.
unsigned feedPcMicrophone(unsigned least)
{
    // pcMicrophone fetches the microphone by its own call to instance() and relies on getting the
    // same object that is fed here.
    MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
    std::vector<Cplx> host(480, Cplx { 0.25, 0.05 });
    QElapsedTimer t;
    t.start();
    // The five-second limit ends the loop even when nothing comes through, so the result may be
    // less than `least`; callers have to check the returned count themselves.
    while (mic->readAvalible() < least && t.elapsed() < 5000) {
        mic->write(host);
        QThread::msleep(12);
    }
    // The converter works on its own thread: wait until it has passed on what it took.
    unsigned before = 0;
    // Two counts 30 ms apart must agree before the count is trusted. pcMicrophone later compares
    // the fill with exact numbers such as many - 200, and a late delivery from the converter
    // between the feed and that comparison would break it.
    do {
        before = mic->readAvalible();
        QThread::msleep(30);
    } while (mic->readAvalible() != before);
    return mic->readAvalible();
}

// Called by cleanup after each test function and data row. The microphone outlives the Rig of a
// single test, so samples left in it would be counted by the next test that reads the fill.
void emptyPcMicrophone()
{
    MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
    mic->setStart(false);
    std::vector<Cplx> rest;
    mic->read(rest, 0);
}

// Multiplies by a rotating phasor, which moves the spectrum up by hz, or down when hz is negative.
// The phase starts at zero with element 0, so a signal made of several blocks has to be passed in
// one piece: calling this per block would restart the phase at every block edge.
std::vector<Cplx> shifted(const std::vector<Cplx>& x, double hz)
{
    std::vector<Cplx> y(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        const std::complex<double> r
            = std::complex<double>(x[k].re, x[k].im) * std::polar(1.0, 2 * M_PI * hz * double(k) / kRate);
        y[k] = { r.real(), r.imag() };
    }
    return y;
}

// Vectors of different length give 1e300, which fails every tolerance used here, instead of an
// element-by-element comparison that would run past the shorter one.
double maxDiff(const std::vector<Cplx>& a, const std::vector<Cplx>& b)
{
    return a.size() == b.size() ? zvtest::maxAbsDiff(a, b) : 1e300;
}

// What the road must make of an analysis block: one peak per whole group of 40 re values,
// the one of larger magnitude of the running minimum and maximum, both from 0, the
// maximum on a tie; im 0.
std::vector<Cplx> peaksOf(const std::vector<Cplx>& x)
{
    std::vector<Cplx> peaks;
    // The condition g + 40 <= size drops an incomplete last group: 200 samples give five peaks,
    // 130 samples give three and the last ten are not looked at.
    for (std::size_t g = 0; g + 40 <= x.size(); g += 40) {
        double lo = 0.0;
        double hi = 0.0;
        for (std::size_t k = g; k < g + 40; ++k) {
            lo = std::min(lo, x[k].re);
            hi = std::max(hi, x[k].re);
        }
        // The sign of the winner is kept: lo = -0.6 with hi = 0.5 gives -0.6. The strict
        // comparison is what hands a tie such as -0.4 and 0.4 to the maximum.
        peaks.push_back({ std::fabs(lo) > std::fabs(hi) ? lo : hi, 0.0 });
    }
    return peaks;
}
} // namespace

// The tests work at two levels. Some send whole blocks through processTx, others call one step
// directly, such as extractTxAudio or dspTxMonProcess, to pin its numbers without the rest of the
// road. Each test builds its own Rig, so hub state does not pass from one to the next; the
// microphone and the voice directory are shared by all. processTx takes the audio in `in`, returns
// the transmitted block in `out` and leaves the monitor's audio in `in`.
class TestHubTxRoad : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs none of the test functions when initTestCase fails, so nothing plays or records
    // a voice file without the directory set here.
    void initTestCase() { QVERIFY(voicetest::setVoiceDir(true)); }
    // Qt Test calls this after every data row too, and also when the row failed half way.
    void cleanup() { emptyPcMicrophone(); }

    // processTx answers every request, whatever the switch, the mode and the source.
    void everyRequestAnswered_data()
    {
        // Eight extras times receive and transmit make 16 rows. The modes are no column: each row
        // walks through all of them on one hub, so a state left behind by one mode meets the next.
        QTest::addColumn<bool>("transmit");
        QTest::addColumn<QString>("extra");
        for (const char* extra : { "", "tune", "tone", "vac empty", "audio server silent", "pc mic empty",
                 "voice player gone", "cw in ssb" }) {
            QTest::addRow("receive, every mode %s", extra) << false << extra;
            QTest::addRow("transmit, every mode %s", extra) << true << extra;
        }
    }
    void everyRequestAnswered()
    {
        QFETCH(bool, transmit);
        QFETCH(QString, extra);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // The fakes stand after rig and are therefore destroyed before the hub. That is why their
        // pointers are taken out of the hub again at the end of the test.
        fakehost::FakeIqServer iq;
        fakehost::FakeAudioServer server;
        if (extra == "tune")
            hub.setTxToneMode(true);
        if (extra == "tone")
            hub.setToneEnable(true);
        if (extra == "vac empty") {
            // The VAC is open and keyed but nothing is written to its ring, so every request meets
            // fewer than the 200 samples it needs.
            hub.receiver(0).get_for_write()->vacOpen();
            hub.setVacPtt(true);
        }
        if (extra == "audio server silent") {
            // Mode 3 of an active IQ server selects the audio server as the source. The fake has
            // no transmit level set, and audioServer() shows that such a fake yields silence.
            iq.setActive(true);
            iq.setMode(3);
            hub.setIqServer(&iq);
            hub.setAudioServer(&server);
        }
        if (extra == "pc mic empty")
            hub.setMicID(2);
        if (extra == "voice player gone") {
            // The player is first confirmed as the chosen source, then removed. The local recorder
            // pointer also ends with this block, so the blocks that follow must be answered
            // without the player that was chosen a moment ago.
            auto recorder = playing(0, ramp(1000));
            QVERIFY(recorder);
            hub.setVoices({ recorder });
            QCOMPARE(hub.detectTxAudioSource(), TxAudioInput::VoicePlayer);
            hub.setVoices({});
        }
        if (extra == "cw in ssb")
            hub.setTxCwInSsb(true);
        std::vector<Cplx> out(200);
        // Eleven modes with five blocks each, 55 requests per row. The mode, the active
        // transmitter and the switch are set anew for every mode, while the extra condition from
        // above stays in force.
        for (int mode = 0; mode <= 10; ++mode) {
            A::setReceiverMode(hub, 0, Mode(mode));
            hub.setActiveTransmitter(0, true);
            hub.setRxTxMode(transmit, true);
            for (int b = 0; b < 5; ++b) {
                std::vector<Cplx> in = zvtest::complexTone(1000.0 / kRate, 200, 0.3, b * 0.3);
                QVERIFY(hub.processTx(in, out));
                QCOMPARE(out.size(), std::size_t(200));
                // The input vector is checked too because processTx writes the monitor's audio
                // back into it; its size must survive that as well.
                QCOMPARE(in.size(), std::size_t(200));
                for (const Cplx& v : out)
                    QVERIFY2(
                        std::isfinite(v.re) && std::isfinite(v.im), qPrintable(QString("mode %1").arg(mode)));
            }
        }
        hub.receiver(0).get_for_write()->vacClose();
        // Both servers are local to this test, so the hub must let go of them before they go out
        // of scope.
        hub.setIqServer(nullptr);
        hub.setAudioServer(nullptr);
    }

    // One table over detectTxAudioSource; the receiver conditions sit on the active
    // transmitter a, or with "other" on the receiver that is not a (the VAC's with "vacOther").
    void sourceChoice_data()
    {
        // Read together, the rows fix this order: only-mic on the active transmitter; then the
        // audio server, for IQ mode 3 or for IQ mode 0 with the audio server active; then an open
        // VAC, provided VAC PTT is set or the IQ server is active; then the voice player; and last
        // the microphone chosen by micId, where 2 is the computer's and 0 and 1 are the radio's.
        QTest::addColumn<int>("a");
        QTest::addColumn<bool>("other");
        QTest::addColumn<bool>("vacOther");
        QTest::addColumn<int>("micId");
        QTest::addColumn<bool>("onlyMic");
        QTest::addColumn<bool>("vacPtt");
        QTest::addColumn<bool>("vacOpen");
        QTest::addColumn<bool>("iqActive");
        QTest::addColumn<int>("iqMode");
        QTest::addColumn<bool>("serverActive");
        QTest::addColumn<bool>("player");
        QTest::addColumn<TxAudioInput>("expected");
        using T = TxAudioInput;
        QTest::newRow("default: radio mic") << 0 << false << false << 0 << false << false << false << false
                                            << 0 << false << false << T::RadioMic;
        QTest::newRow("default: mic 1 is the radio's") << 0 << false << false << 1 << false << false << false
                                                       << false << 0 << false << false << T::RadioMic;
        QTest::newRow("default: pc mic") << 0 << false << false << 2 << false << false << false << false << 0
                                         << false << false << T::PcMic;
        QTest::newRow("only mic beats VAC PTT and open VAC")
            << 0 << false << false << 0 << true << true << true << false << 0 << false << false
            << T::RadioMic;
        QTest::newRow("only mic beats the player")
            << 1 << false << false << 2 << true << false << false << false << 0 << false << true << T::PcMic;
        QTest::newRow("only mic beats the IQ server") << 0 << false << false << 0 << true << false << false
                                                      << true << 3 << true << false << T::RadioMic;
        // The audio server itself is not active in this row: mode 3 decides alone, without asking
        // it.
        QTest::newRow("IQ server mode 3") << 0 << false << false << 0 << false << false << false << true << 3
                                          << false << false << T::AudioServer;
        QTest::newRow("IQ server mode 3 beats VAC and player")
            << 1 << false << false << 0 << false << true << true << true << 3 << false << true
            << T::AudioServer;
        // The VAC is open here as well, so the row also shows that an active audio server goes
        // before it in mode 0.
        QTest::newRow("IQ mode 0, audio server active") << 1 << false << false << 0 << false << false << true
                                                        << true << 0 << true << false << T::AudioServer;
        QTest::newRow("IQ mode 0, server not active, VAC open")
            << 0 << false << false << 0 << false << false << true << true << 0 << false << false << T::Vac;
        // With neither server nor VAC to take, the choice falls through to the microphone. micId
        // is 2 so that the result differs from the plain radio default.
        QTest::newRow("IQ mode 0, server not active, no VAC")
            << 0 << false << false << 2 << false << false << false << true << 0 << false << false << T::PcMic;
        // The audio server is active but mode 2 does not use it; the active IQ server stands in
        // for the missing PTT and opens the way to the VAC.
        QTest::newRow("IQ mode 2, VAC open, no PTT")
            << 0 << false << false << 0 << false << false << true << true << 2 << true << false << T::Vac;
        // The player is playing too, so this row covers both the missing PTT and the VAC's place
        // before the player.
        QTest::newRow("IQ mode 1, VAC open, no PTT")
            << 0 << false << false << 0 << false << false << true << true << 1 << false << true << T::Vac;
        // The counterpart of the mode rows: mode 3, an active audio server and an open VAC all
        // count for nothing while the IQ server is not active and PTT is off.
        QTest::newRow("IQ server not active: mode ignored")
            << 0 << false << false << 0 << false << false << true << false << 3 << true << false
            << T::RadioMic;
        QTest::newRow("VAC open with PTT")
            << 0 << false << false << 0 << false << true << true << false << 0 << false << false << T::Vac;
        QTest::newRow("VAC open without PTT") << 0 << false << false << 0 << false << false << true << false
                                              << 0 << false << false << T::RadioMic;
        QTest::newRow("VAC PTT, VAC closed")
            << 0 << false << false << 2 << false << true << false << false << 0 << false << false << T::PcMic;
        QTest::newRow("VAC beats the player")
            << 0 << false << false << 0 << false << true << true << false << 0 << false << true << T::Vac;
        QTest::newRow("player") << 0 << false << false << 0 << false << false << false << false << 0 << false
                                << true << T::VoicePlayer;
        QTest::newRow("player beats the pc mic") << 1 << false << false << 2 << false << false << false
                                                 << false << 0 << false << true << T::VoicePlayer;
        // PTT is a setting of the hub but the open VAC belongs to a receiver. Transmitter 1 is
        // active and the open VAC is receiver 0's, so PTT finds nothing to take.
        QTest::newRow("another receiver's VAC and PTT") << 1 << false << true << 0 << false << true << true
                                                        << false << 0 << false << false << T::RadioMic;
        QTest::newRow("another receiver's player") << 0 << true << false << 0 << false << false << false
                                                   << false << 0 << false << true << T::RadioMic;
        // Only-mic sits on receiver 1 while the keyed and open VAC is on transmitter 0, so it must
        // not hold the VAC back.
        QTest::newRow("another receiver's only mic")
            << 0 << true << false << 0 << true << true << true << false << 0 << false << false << T::Vac;
    }
    void sourceChoice()
    {
        QFETCH(int, a);
        QFETCH(bool, other);
        QFETCH(bool, vacOther);
        QFETCH(int, micId);
        QFETCH(bool, onlyMic);
        QFETCH(bool, vacPtt);
        QFETCH(bool, vacOpen);
        QFETCH(bool, iqActive);
        QFETCH(int, iqMode);
        QFETCH(bool, serverActive);
        QFETCH(bool, player);
        QFETCH(TxAudioInput, expected);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        fakehost::FakeIqServer iq;
        fakehost::FakeAudioServer server;
        hub.setActiveTransmitter(unsigned(a), true);
        hub.setMicID(uint(micId));
        // There are two receivers, 0 and 1, so 1 - a is the one that is not transmitting. The VAC
        // has its own switch because a row may need it on the other receiver while only-mic stays
        // on a, or the reverse.
        const unsigned at = other ? unsigned(1 - a) : unsigned(a);
        const unsigned vacAt = vacOther ? unsigned(1 - a) : unsigned(a);
        hub.setTxOnliMic(at, onlyMic);
        hub.setVacPtt(vacPtt);
        if (vacOpen)
            hub.receiver(vacAt).get_for_write()->vacOpen();
        iq.setActive(iqActive);
        iq.setMode(iqMode);
        server.setActive(serverActive);
        hub.setIqServer(&iq);
        hub.setAudioServer(&server);
        // The slot in this vector is the receiver number. Both slots exist in every row, and an
        // empty one means that the receiver has no recorder.
        std::vector<std::shared_ptr<voiceRecorder>> voices { nullptr, nullptr };
        if (player) {
            voices[at] = playing(at, ramp(4000));
            QVERIFY(voices[at]);
        }
        hub.setVoices(voices);

        QCOMPARE(hub.detectTxAudioSource(), expected);
        // In IQ mode 0 the hub has to ask the audio server whether it is active, and must ask for
        // the active transmitter's number. The check leaves out only-mic rows, since that choice
        // is made before the servers matter.
        if (iqActive && iqMode == 0 && !onlyMic)
            QCOMPARE(server.calls().last("isActive").args.value(0).toUInt(), uint(a));
        // Runs in every row, including those that did not open the VAC.
        hub.receiver(vacAt).get_for_write()->vacClose();
        hub.setIqServer(nullptr);
        hub.setAudioServer(nullptr);
    }

    // The radio's audio already sits in the block handed to processTx, so this source works in
    // place: it scales re and im by the same gain and fetches nothing. The other sources replace
    // the contents of the block.
    void radioMicrophone()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        transmitIn(hub, DeviceFunctionsAbstract::USB);
        const auto x = ramp(200);
        std::vector<Cplx> block = x;
        hub.extractTxAudio(TxAudioInput::RadioMic, block);
        for (std::size_t k = 0; k < x.size(); ++k) {
            QVERIFY(std::fabs(block[k].re - x[k].re * kRadioMicGain) < 1e-15);
            QVERIFY(std::fabs(block[k].im - x[k].im * kRadioMicGain) < 1e-15);
        }
    }

    // Exactly 200 samples of receiver a's VAC ring, +15 dB; fewer: silence, the ring keeps
    // them.
    void vacRing_data()
    {
        // The rows lie on both sides of the 200-sample limit: 450 leaves 250 behind, exactly 200
        // leaves none, and 199 is one too few, so all 199 stay.
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("stored");
        QTest::newRow("receiver 0, 450 stored") << 0 << 450;
        QTest::newRow("receiver 1, exactly 200") << 1 << 200;
        QTest::newRow("receiver 0, 199 stored") << 0 << 199;
        QTest::newRow("receiver 1, empty") << 1 << 0;
    }
    void vacRing()
    {
        QFETCH(int, a);
        QFETCH(int, stored);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        transmitIn(hub, DeviceFunctionsAbstract::DIGU, unsigned(a));
        // The ring is filled without opening the VAC. extractTxAudio gets its source as an
        // argument, so the conditions of detectTxAudioSource play no part here.
        auto ring = hub.receiver(unsigned(a)).get_for_write()->vacTxBuffer();
        const auto x = ramp(std::size_t(stored), 0.01, 0.0001);
        if (stored > 0)
            ring->write(x.data(), stored);
        // The block starts with non-zero values, so a shortage passes only if silence is really
        // written over them.
        std::vector<Cplx> block = ramp(200, 0.9);
        hub.extractTxAudio(TxAudioInput::Vac, block);
        if (stored < 200) {
            QVERIFY(allZero(block));
            QCOMPARE(int(ring->readAvailable()), stored);
            return;
        }
        // The check from sample 0 on also shows that the oldest samples are taken first and the
        // later ones remain for the next block.
        QCOMPARE(int(ring->readAvailable()), stored - 200);
        for (std::size_t k = 0; k < 200; ++k) {
            QVERIFY(std::fabs(block[k].re - x[k].re * kVacGain) < 1e-15);
            QVERIFY(std::fabs(block[k].im - x[k].im * kVacGain) < 1e-15);
        }
    }

    // The computer's microphone: 200 samples, each (x, x) with x the mean of re and im;
    // fewer than 200 ready give silence and stay for the next block.
    void pcMicrophone()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setMicID(2);
        transmitIn(hub, DeviceFunctionsAbstract::USB);
        MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
        // The microphone is started before anything is fed, and stopped at the end of the test and
        // once more by cleanup.
        mic->setStart(true);
        // One sample is asked for in the hope of a small count. How much the converter passes on
        // at once is not fixed, so the shortage part below runs only when fewer than 200 have
        // arrived.
        const unsigned few = feedPcMicrophone(1);
        QVERIFY2(few > 0, "the converter passed something on");
        if (few < 200) {
            std::vector<Cplx> block = ramp(200, 0.5);
            hub.extractTxAudio(TxAudioInput::PcMic, block);
            QVERIFY(allZero(block));
            QCOMPARE(mic->readAvalible(), few);
        }
        // The first `few` samples are still waiting, because the short read took none. Asking for
        // few + 200 therefore makes the helper feed at least one more host block.
        const unsigned many = feedPcMicrophone(few + 200);
        QVERIFY(many >= 200);
        std::vector<Cplx> block = ramp(200, 0.5);
        hub.extractTxAudio(TxAudioInput::PcMic, block);
        QCOMPARE(mic->readAvalible(), many - 200);
        QCOMPARE(block.size(), std::size_t(200));
        // The converter turns the constant (0.25, 0.05) into the same constant once settled.
        for (std::size_t k = 100; k < 200; ++k) {
            // The source carries one channel on both re and im: the mean of 0.25 and 0.05 is 0.15.
            // The first 100 samples are left out because the converter is still settling there.
            QCOMPARE(block[k].re, block[k].im);
            QVERIFY2(std::fabs(block[k].re - 0.15) < 1e-3, qPrintable(QString::number(block[k].re)));
        }
        mic->setStart(false);
    }

    // The voice player: the message normalised by its peak (at least 0.0001) times the
    // volume of sbVoiceVolumeInTx.
    void voicePlayer_data()
    {
        QTest::addColumn<double>("peak");
        QTest::addColumn<int>("volumeDb");
        QTest::addColumn<double>("volume");
        // The resulting gains: 1 / 0.5 times 1 is 2; 1 / 0.25 times about 0.501 is about 2.005;
        // and a peak of 0.00001 is raised to 0.0001, so the third row stops at 10000 times about
        // 3.162 instead of ten times that.
        QTest::newRow("peak 0.5, 0 dB") << 0.5 << 0 << 1.0;
        QTest::newRow("peak 0.25, -6 dB") << 0.25 << -6 << std::pow(10.0, -0.3);
        QTest::newRow("peak below the floor, +10 dB") << 0.00001 << 10 << std::pow(10.0, 0.5);
    }
    void voicePlayer()
    {
        QFETCH(double, peak);
        QFETCH(int, volumeDb);
        QFETCH(double, volume);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        transmitIn(hub, DeviceFunctionsAbstract::USB);
        // The slot is called by its name at run time, so a renamed slot or changed argument shows
        // up as a failed QVERIFY and not as a compile error.
        QVERIFY(QMetaObject::invokeMethod(&hub, "changedTxVoiceVolume", Q_ARG(int, volumeDb)));
        QCOMPARE(A::txVoiceVolume(hub), volume);
        const auto message = ramp(600, 0.01, 0.0001);
        auto recorder = playing(0, message);
        QVERIFY(recorder);
        // The recorder's own peak is overwritten after the message has been set up, so the row
        // decides the normalisation and the real peak of the ramp does not matter.
        recorder->peakAmplitude.store(float(peak));
        hub.setVoices({ recorder });
        std::vector<Cplx> block(200);
        hub.extractTxAudio(TxAudioInput::VoicePlayer, block);
        // The division is done in float and widened afterwards. Done in double, it could differ by
        // some 1e-8 relative, more than the 1e-9 allowed below.
        const double g = double(1.0f / std::max(float(peak), 0.0001f)) * volume;
        // The player fades the message in: its own gain after k + 1 samples is 1 - 0.99^(k+1).
        for (std::size_t k = 0; k < 200; k += 13) {
            // The first sample is at 0.01 of its level and the one at k = 195 at about 0.86, so
            // the whole block lies within the fade and no sample can be compared without it.
            const double fade = 1.0 - std::pow(0.99, double(k + 1));
            const double re = message[k].re * fade * g;
            QVERIFY2(std::fabs(block[k].re - re) < 1e-9 * std::fabs(re),
                qPrintable(QString("%1: %2, want %3").arg(k).arg(block[k].re).arg(re)));
            QVERIFY(std::fabs(block[k].im - message[k].im * fade * g) < 1e-9 * std::fabs(re));
        }
    }

    // The audio server fills the block for transmitter a; absent or answering false: silence.
    void audioServer()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        transmitIn(hub, DeviceFunctionsAbstract::DIGU, 1);
        // First case: no server is set at all. The ramp gives the block contents that have to be
        // cleared, and it is refilled below before the case of a server that answers false.
        std::vector<Cplx> block = ramp(200);
        hub.extractTxAudio(TxAudioInput::AudioServer, block);
        QVERIFY(allZero(block));
        fakehost::FakeAudioServer server;
        hub.setAudioServer(&server);
        block = ramp(200);
        hub.extractTxAudio(TxAudioInput::AudioServer, block);
        QVERIFY(allZero(block));
        // 0.125 is exact in binary, so the samples can be compared with == and any gain applied to
        // this source would show.
        server.setTxLevel(0.125);
        hub.extractTxAudio(TxAudioInput::AudioServer, block);
        for (const Cplx& v : block)
            QVERIFY(v.re == 0.125 && v.im == 0.125);
        const auto call = server.calls().last("readTx");
        // The server has to be asked for the active transmitter, here 1, and for the full block of
        // 200.
        QCOMPARE(call.args.value(0).toUInt(), 1u);
        QCOMPARE(call.args.value(1).toULongLong(), 200ull);
        hub.setAudioServer(nullptr);
    }

    // In CW the block stays as it came, whatever the source.
    void cwLeavesTheSourceAlone_data()
    {
        QTest::addColumn<TxAudioInput>("source");
        QTest::newRow("radio mic") << TxAudioInput::RadioMic;
        QTest::newRow("pc mic") << TxAudioInput::PcMic;
        QTest::newRow("vac") << TxAudioInput::Vac;
        QTest::newRow("audio server") << TxAudioInput::AudioServer;
        QTest::newRow("voice player") << TxAudioInput::VoicePlayer;
    }
    void cwLeavesTheSourceAlone()
    {
        QFETCH(TxAudioInput, source);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        transmitIn(hub, DeviceFunctionsAbstract::CW);
        // None of the sources has been given audio, so outside CW the fetched ones would leave
        // silence and the radio microphone a scaled block. An untouched block shows that both the
        // fetch and the gain are skipped.
        const auto x = ramp(200);
        std::vector<Cplx> block = x;
        hub.extractTxAudio(source, block);
        QVERIFY(zvtest::bitIdentical(block, x));
    }

    // Tune: a -700 Hz carrier of magnitude 1 goes out and to the monitor, the transmit
    // spectrum of the tuning transceiver gets the unshifted (1, 0), the microphone meter reads
    // 0 dB; CW alike. The transceiver's own CW in SSB does not silence the carrier.
    void tune_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<unsigned>("transceiver");
        QTest::addColumn<bool>("cwInSsb");
        QTest::newRow("USB") << int(DeviceFunctionsAbstract::USB) << 0u << false;
        QTest::newRow("CW") << int(DeviceFunctionsAbstract::CW) << 0u << false;
        QTest::newRow("USB, transceiver 1") << int(DeviceFunctionsAbstract::USB) << 1u << false;
        // CW in SSB silences the output when it stands alone, as cwInSsb() shows. These last two
        // rows set it together with tune, which has to win.
        QTest::newRow("USB, CW in SSB set") << int(DeviceFunctionsAbstract::USB) << 0u << true;
        QTest::newRow("LSB, CW in SSB set, transceiver 1") << int(DeviceFunctionsAbstract::LSB) << 1u << true;
    }
    void tune()
    {
        QFETCH(int, mode);
        QFETCH(unsigned, transceiver);
        QFETCH(bool, cwInSsb);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QSignalSpy meter(&hub, &DspZavrin2DX::micMeter);
        QSignalSpy lines(&hub, &DspZavrin2DX::txSpectrum);
        // At level 100 the monitor's gain is 1 squared times one half, so the carrier is expected
        // back at 0.5.
        hub.setMonitorEnable(true);
        hub.setMonitorValue(100.0);
        transmitIn(hub, Mode(mode), transceiver);
        hub.setTxCwInSsb(cwInSsb);
        hub.setTxToneMode(true);
        std::vector<Cplx> carrier;
        std::vector<Cplx> monitor;
        for (int b = 0; b < 30; ++b) {
            // The input is a ramp and not silence, so microphone audio leaking into the carrier
            // would show in the comparisons below.
            std::vector<Cplx> in = ramp(200);
            std::vector<Cplx> out(200);
            QVERIFY(hub.processTx(in, out));
            // After the call `out` holds what is transmitted and `in` holds the monitor's audio.
            // Both are joined over 30 blocks, 6000 samples, so that one continuous tone can be
            // compared and a phase jump at a block edge fails.
            carrier.insert(carrier.end(), out.begin(), out.end());
            monitor.insert(monitor.end(), in.begin(), in.end());
            QVERIFY(zvtest::bitIdentical(A::txSpectrumBlock(hub), constant(200, 1.0, 0.0)));
            QThread::msleep(2);
        }
        // The transmit spectrum shows the carrier on the dial: its strongest bin is DC.
        QVERIFY(waitUntil([&] { return !lines.isEmpty(); }));
        for (const QList<QVariant>& l : lines)
            QCOMPARE(l.value(0).toUInt(), transceiver);
        std::vector<float> line;
        std::vector<float> waterfall;
        hub.readTxSpectrum(transceiver, line, waterfall);
        QCOMPARE(line.size(), std::size_t(4096));
        // The line has 4096 bins with DC in the middle, at 2048. The spectrum is fed with the
        // constant (1, 0), so the peak belongs there and not at -700 Hz.
        QCOMPARE(std::size_t(std::max_element(waterfall.begin(), waterfall.end()) - waterfall.begin()),
            std::size_t(2048));
        const auto want = zvtest::complexTone(-700.0 / kRate, int(carrier.size()));
        QVERIFY2(maxDiff(carrier, want) < 1e-9, qPrintable(QString::number(maxDiff(carrier, want))));
        // The monitor: the same carrier, times the level's square and one half.
        std::vector<Cplx> half(want.size());
        for (std::size_t k = 0; k < want.size(); ++k)
            half[k] = { want[k].re * 0.5, want[k].im * 0.5 };
        QVERIFY(maxDiff(monitor, half) < 1e-9);
        // A carrier of magnitude 1 is 20 * log10(1) = 0 dB, which holds only if the meter measures
        // the tune signal and not the ramp given as input.
        orvxTransmitterProbe probe { transmitterOf(hub) };
        QVERIFY2(std::fabs(probe.micMeterLevel()) < 0.01, qPrintable(QString::number(probe.micMeterLevel())));
        // wait() returns true only for a signal that arrives during the wait. A reading that came
        // while the spectrum was awaited is caught by the second condition.
        QVERIFY(meter.wait(2000) || !meter.isEmpty());
        QVERIFY(std::fabs(meter.last().value(0).toDouble()) < 0.01);
    }

    // The microphone meter of the socket thread's blocks reaches the GUI thread. Its timer
    // runs from the switch to transmit to the first quiet tick after the return.
    void micMeterOnTheGuiThread()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QVERIFY2(!A::micMeterTicking(hub), "the meter sleeps before the first transmission");
        transmitIn(hub, DeviceFunctionsAbstract::USB);
        QVERIFY(A::micMeterTicking(hub));
        QList<QThread*> threads;
        QList<double> levels;
        // With `this` as context the lambda runs in the thread this object lives in, so the two
        // lists are filled and read in one thread and need no lock.
        connect(&hub, &DspZavrin2DX::micMeter, this, [&](double dB) {
            threads << QThread::currentThread();
            levels << dB;
        });
        std::atomic<bool> done { false };
        std::thread socket([&] {
            std::vector<Cplx> out(200);
            // Forty blocks with at least 5 ms between them last 200 ms or more, long enough for
            // the meter's timer to tick several times while the blocks run.
            for (int b = 0; b < 40; ++b) {
                std::vector<Cplx> in = zvtest::complexTone(1000.0 / kRate, 200, 0.2, b * 0.3);
                hub.processTx(in, out);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            done = true;
        });
        QVERIFY(waitUntil([&] { return done.load(); }));
        socket.join();
        // Lets the event loop run on after the last block, so the timer can show the final reading
        // before it is compared with the transmitter's level.
        QTest::qWait(150);
        QVERIFY2(levels.size() >= 2, qPrintable(QString::number(levels.size())));
        for (QThread* t : threads)
            QCOMPARE(t, QThread::currentThread());
        orvxTransmitterProbe probe { transmitterOf(hub) };
        QCOMPARE(levels.last(), probe.micMeterLevel());
        // Fewer readings than blocks: the meter is paced by its timer and does not send one signal
        // per block.
        QVERIFY(levels.size() < 40);

        QVERIFY2(A::micMeterTicking(hub), "still transmitting");
        hub.setRxTxMode(false, false);
        // The timer does not stop with the switch itself but at a later tick that finds nothing
        // new, so the test has to wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(!A::micMeterTicking(hub), 2000);
        // A reading the socket thread stores after the return is shown at the next
        // transmission's first tick.
        std::vector<Cplx> in = zvtest::complexTone(1000.0 / kRate, 200, 0.01);
        std::vector<Cplx> out(200);
        hub.processTx(in, out);
        // The timer sleeps now, so the block just processed adds no reading and the count holds
        // still until the next switch to transmit. Its amplitude of 0.01 differs from the 0.2 used
        // before, which keeps a repeated old level from passing as the new one.
        const int shown = levels.size();
        hub.setRxTxMode(true, false);
        QTRY_COMPARE_WITH_TIMEOUT(levels.size(), shown + 1, 2000);
        QCOMPARE(levels.last(), probe.micMeterLevel());
    }

    // CW without tune: out and the monitor are silent, nothing reaches an output, and the
    // transmit spectrum still gets the transmitter's block.
    void cwIsSilent()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // The monitor is on at full level, and the sound card and line-out are open, so the
        // silence found below comes from the CW path and not from a closed output.
        hub.setMonitorEnable(true);
        hub.setMonitorValue(100.0);
        hub.soundCardOpen();
        hub.receiver(0).get_for_write()->lineoutOpen();
        transmitIn(hub, DeviceFunctionsAbstract::CW);
        QSignalSpy lines(&hub, &DspZavrin2DX::txSpectrum);
        const auto x = ramp(200);
        for (int b = 0; b < 30; ++b) {
            std::vector<Cplx> in = x;
            // The output block starts with non-zero values: processTx must write the zeros, not
            // merely leave the block alone.
            std::vector<Cplx> out = ramp(200, 0.7);
            QVERIFY(hub.processTx(in, out));
            QVERIFY(allZero(out));
            QVERIFY(allZero(in));
            // The transmitter passes CW audio on as it came.
            QVERIFY(zvtest::bitIdentical(A::txSpectrumBlock(hub), x));
            QThread::msleep(2);
        }
        QVERIFY2(waitUntil([&] { return !lines.isEmpty(); }), "the transmit spectrum was fed");
        // The resamplers work on threads of their own. The pause gives anything handed to them
        // time to reach their buffers, so a count of zero means that nothing was handed over.
        QThread::msleep(100);
        QCOMPARE(A::soundCardResampler(hub).buffer()->readAvailable(), 0u);
        QCOMPARE(hub.receiver(0).get_for_write()->lineoutTxResampler()->buffer()->readAvailable(), 0u);
        hub.receiver(0).get_for_write()->lineoutClose();
        hub.soundCardClose();
    }

    // CW keyed by the transceiver in SSB: the spectrum shows the source audio at 0.145 moved
    // 700 Hz into the sideband; out and the monitor are silent.
    void cwInSsb_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("shift");
        QTest::newRow("USB") << int(DeviceFunctionsAbstract::USB) << 700.0;
        QTest::newRow("LSB") << int(DeviceFunctionsAbstract::LSB) << -700.0;
    }
    void cwInSsb()
    {
        QFETCH(int, mode);
        QFETCH(double, shift);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setMonitorEnable(true);
        hub.setMonitorValue(100.0);
        transmitIn(hub, Mode(mode));
        hub.setTxCwInSsb(true);
        QVERIFY(hub.isTxCwInSsb());
        std::vector<Cplx> spectrum;
        std::vector<Cplx> source;
        for (int b = 0; b < 4; ++b) {
            // The start value changes with every block, from 0.001 to 0.004, so a repeated or
            // exchanged block cannot match.
            std::vector<Cplx> in = ramp(200, 0.001 * (b + 1));
            // The expected source is built before processTx overwrites `in`. Its factor is the
            // radio microphone's gain times 0.145, about 0.491.
            for (const Cplx& v : in)
                source.push_back({ v.re * kRadioMicGain * 0.145, v.im * kRadioMicGain * 0.145 });
            std::vector<Cplx> out(200);
            QVERIFY(hub.processTx(in, out));
            QVERIFY(allZero(out));
            QVERIFY(allZero(in));
            spectrum.insert(spectrum.end(), A::txSpectrumBlock(hub).begin(), A::txSpectrumBlock(hub).end());
        }
        // The four blocks are compared as one run of 800 samples, so the hub's 700 Hz oscillator
        // has to keep its phase from block to block.
        QVERIFY2(maxDiff(spectrum, shifted(source, shift)) < 1e-12,
            qPrintable(QString::number(maxDiff(spectrum, shifted(source, shift)))));
        hub.setTxCwInSsb(false);
        QVERIFY(!hub.isTxCwInSsb());
    }

    // The test tone replaces the audio (LSB: re and im exchanged) and goes out as it is;
    // neither the transmitter's chain nor the analysis runs.
    void testTone_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("exchanged");
        QTest::newRow("USB") << int(DeviceFunctionsAbstract::USB) << false;
        QTest::newRow("LSB") << int(DeviceFunctionsAbstract::LSB) << true;
        QTest::newRow("AM") << int(DeviceFunctionsAbstract::AM) << false;
    }
    void testTone()
    {
        QFETCH(int, mode);
        QFETCH(bool, exchanged);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        transmitIn(hub, Mode(mode));
        hub.setToneEnable(true);
        hub.setTone1Freq(900);
        hub.setTone2Freq(1500);
        // A second generator with the same settings, advanced by the same 200 samples per block.
        // Its phase keeps step with the hub's, which is what allows a bit-exact comparison over
        // five blocks.
        tq::Zavrin2::orvxTone reference;
        reference.setEnable(true);
        reference.setFreq1(900.0);
        reference.setFreq2(1500.0);
        fakehost::FakeSignalAnalyzer& analyzer = rig.bridge.fakeSignalAnalyzer();
        // Calls made while the rig was being set up are discarded, so the counts below belong to
        // the blocks of this test.
        analyzer.calls().clear();
        for (int b = 0; b < 5; ++b) {
            std::vector<Cplx> want = ramp(200);
            reference.process(want.data(), 200);
            if (exchanged)
                for (Cplx& v : want)
                    std::swap(v.re, v.im);
            std::vector<Cplx> in = ramp(200);
            std::vector<Cplx> out(200);
            QVERIFY(hub.processTx(in, out));
            QVERIFY(zvtest::bitIdentical(out, want));
            QVERIFY(zvtest::bitIdentical(A::txSpectrumBlock(hub), want));
        }
        QCOMPARE(analyzer.calls().count("setTxSignal"), 0);
        // With the tone on, the analyser is not even asked which source it wants: the whole
        // analysis step is skipped.
        QCOMPARE(analyzer.calls().count("source"), 0);
        orvxTransmitterProbe probe { transmitterOf(hub) };
        // The transmitter's ramp still stands at zero, which it would have left had any of the
        // five blocks gone through its chain.
        QCOMPARE(probe.rampGain(), 0.0);
        // Switching the tone off brings the normal road back with the very next block, seen in the
        // first setTxSignal call.
        hub.setToneEnable(false);
        std::vector<Cplx> in = ramp(200);
        std::vector<Cplx> out(200);
        QVERIFY(hub.processTx(in, out));
        QCOMPARE(analyzer.calls().count("setTxSignal"), 1);
    }

    // DIGU and DIGL from a VAC or the audio server: the spectrum copy is out as the
    // transmitter made it, not shifted again.
    void digitalCopyIsTheOutput_data()
    {
        // The VAC rows reach their source through open and PTT, the last row through IQ mode 3, so
        // both ways of feeding a digital mode are covered.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("vac");
        QTest::newRow("DIGU, VAC") << int(DeviceFunctionsAbstract::DIGU) << true;
        QTest::newRow("DIGL, VAC") << int(DeviceFunctionsAbstract::DIGL) << true;
        QTest::newRow("DIGU, audio server") << int(DeviceFunctionsAbstract::DIGU) << false;
    }
    void digitalCopyIsTheOutput()
    {
        QFETCH(int, mode);
        QFETCH(bool, vac);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        fakehost::FakeIqServer iq;
        fakehost::FakeAudioServer server;
        transmitIn(hub, Mode(mode));
        auto ring = hub.receiver(0).get_for_write()->vacTxBuffer();
        if (vac) {
            hub.receiver(0).get_for_write()->vacOpen();
            hub.setVacPtt(true);
        } else {
            iq.setActive(true);
            iq.setMode(3);
            server.setTxLevel(0.05);
            hub.setIqServer(&iq);
            hub.setAudioServer(&server);
        }
        const auto tone = zvtest::complexTone(1000.0 / kRate, 200 * 20, 0.1);
        double level = 0.0;
        for (int b = 0; b < 20; ++b) {
            std::vector<Cplx> block(tone.begin() + b * 200, tone.begin() + (b + 1) * 200);
            for (Cplx& v : block)
                v.im = v.re;
            // One block goes into the ring before each request, because each request takes exactly
            // 200 samples; without it the source would fall silent.
            if (vac)
                ring->write(block.data(), 200);
            std::vector<Cplx> in(200);
            std::vector<Cplx> out(200);
            QVERIFY(hub.processTx(in, out));
            QVERIFY(zvtest::bitIdentical(A::txSpectrumBlock(hub), out));
            for (const Cplx& v : out)
                level = std::max(level, std::hypot(v.re, v.im));
        }
        // Two silent blocks would also be bit-identical. The level shows that the comparisons
        // above were made on a real signal.
        QVERIFY2(level > 1e-3, "the source reached the output");
        hub.receiver(0).get_for_write()->vacClose();
        hub.setIqServer(nullptr);
        hub.setAudioServer(nullptr);
    }

    // The analysis block: before the modulator for source 0, after it otherwise, with im
    // set to re; five peaks per block to the analyser; the analysis spectrum fed.
    void analysis_data()
    {
        // The value 7 stands for no particular source; it has to be treated like 1, since anything
        // but 0 means after the modulator.
        QTest::addColumn<int>("source");
        QTest::newRow("before the modulator") << 0;
        QTest::newRow("after the modulator") << 1;
        QTest::newRow("any other value") << 7;
    }
    void analysis()
    {
        QFETCH(int, source);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        fakehost::FakeSignalAnalyzer& analyzer = rig.bridge.fakeSignalAnalyzer();
        analyzer.setSource(SignalAnalyzerAbstract::SpectrumSource(source));
        transmitIn(hub, DeviceFunctionsAbstract::USB);
        analyzer.calls().clear();
        const int blocks = 40;
        for (int b = 0; b < blocks; ++b) {
            std::vector<Cplx> in = zvtest::complexTone(700.0 / kRate, 200, 0.3, b * 0.4);
            std::vector<Cplx> out(200);
            QVERIFY(hub.processTx(in, out));
            std::vector<Cplx> want;
            {
                // Read after processTx and before the next block, while the transmitter still
                // holds the signals of the block being checked. The inner scope gives the access
                // to the transmitter back before the hub's own copies are compared.
                auto tx = A::transmitter(hub).get_for_write();
                if (source == 0)
                    tx->readSignalBeforeModulator(want);
                else
                    tx->readSignalAfterModulator(want);
            }
            for (Cplx& v : want)
                v.im = v.re;
            QVERIFY(zvtest::bitIdentical(A::txAnalysisBlock(hub), want));
            QVERIFY(zvtest::bitIdentical(A::txAnalysisPeaks(hub), peaksOf(want)));
            QCOMPARE(analyzer.calls().count("setTxSignal"), b + 1);
            // Five is the number of peaks handed over: 200 samples in groups of 40.
            QCOMPARE(analyzer.calls().last("setTxSignal").args.value(0).toULongLong(), 5ull);
            // Forty blocks 8 ms apart spread the feed over at least 320 ms, so several of the
            // analysis spectrum's 30 ms passes find data.
            QThread::msleep(8);
        }
        // The source is asked for once per block and not remembered from the start.
        QCOMPARE(analyzer.calls().count("source"), blocks);
        // The analysis spectrum passes on the pool every 30 ms and hands its line over.
        QVERIFY(analyzer.calls().waitFor("setTxSpectrum", 1, 3000));
    }

    // The peak steps on their own: ties give the maximum, a larger minimum wins, a group
    // cut short is left out; findMinMax keeps whole samples.
    void peakSteps()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        std::vector<Cplx> x(130, Cplx { 0.0, 0.0 });
        x[3] = { 0.4, 1.0 };
        x[17] = { -0.4, 2.0 }; // group 0: a tie
        x[45] = { -0.6, 3.0 };
        x[60] = { 0.5, 4.0 }; // group 1: the minimum
        x[90] = { 0.2, 5.0 }; // group 2: only positive
        x[125] = { 9.0, 6.0 }; // the cut group
        std::vector<Cplx> peaks;
        hub.extractTimeSeries(x, peaks);
        QCOMPARE(peaks.size(), std::size_t(3));
        QVERIFY(zvtest::bitIdentical(peaks, { { 0.4, 0.0 }, { -0.6, 0.0 }, { 0.2, 0.0 } }));
        // Group 2 becomes a slope from -0.001 at k = 80 to -0.040 at k = 119, which also
        // overwrites the 0.2 at 90. Its extreme is the very last sample, so a group that ends one
        // sample early would give -0.039.
        for (std::size_t k = 80; k < 120; ++k)
            x[k] = { -1e-3 * double(k - 79), 1.0 };
        // `peaks` still holds the three values of the first call. Index 2 can change to the new
        // minimum only if the call replaces the contents and does not append to them.
        hub.extractTimeSeries(x, peaks);
        QCOMPARE(peaks[2].re, -0.04);
        Cplx lo { 0.0, 0.0 };
        Cplx hi { 0.0, 0.0 };
        // Here the whole block counts, without groups, so x[125] is included. The im values 3 and
        // 6 come along from the samples that hold the extremes and show that re and im are not
        // searched separately.
        hub.findMinMax(x, lo, hi);
        QVERIFY(lo.re == -0.6 && lo.im == 3.0);
        QVERIFY(hi.re == 9.0 && hi.im == 6.0);
        std::vector<Cplx> block = ramp(7);
        hub.dspTuneProcess(block);
        QVERIFY(zvtest::bitIdentical(block, constant(7, 1.0, 0.0)));
    }

    // The monitor: recorded at 1/0.9 while the active recorder records, the line-out
    // copy whatever the switches, then (level / 100)^2, silence with both switches off,
    // one half, into the open host resamplers.
    void monitor_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("gain");
        QTest::addColumn<bool>("record");
        // The gain column is (level / 100) squared times one half: level 50 gives 0.25 * 0.5 =
        // 0.125, level 10 gives 0.01 * 0.5 = 0.005. With both switches off it is 0 whatever the
        // level.
        QTest::newRow("on, level 50") << true << 50.0 << 0.125 << false;
        QTest::newRow("on, level 50, recording") << true << 50.0 << 0.125 << true;
        QTest::newRow("on, level 100, recording") << true << 100.0 << 0.5 << true;
        QTest::newRow("on, level 10") << true << 10.0 << 0.005 << false;
        QTest::newRow("off, level 100, recording") << false << 100.0 << 0.0 << true;
        QTest::newRow("off, level 100") << false << 100.0 << 0.0 << false;
    }
    void monitor()
    {
        QFETCH(bool, enable);
        QFETCH(double, level);
        QFETCH(double, gain);
        QFETCH(bool, record);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setActiveTransmitter(1, true);
        hub.setMonitorEnable(enable);
        hub.setMonitorValue(level);
        QCOMPARE(A::monitorValue(hub), level);
        hub.soundCardOpen();
        A::pcStreamResampler(hub).open();
        hub.receiver(1).get_for_write()->lineoutOpen();
        const Cplx m { 0.4, -0.2 };
        auto recorder = std::make_shared<voiceRecorder>(1);
        QVERIFY(recorder->open());
        if (record)
            QVERIFY(recorder->onRec(true));
        // The recorder takes slot 1 to match the active transmitter set above; the monitor looks
        // at that transmitter's recorder.
        hub.setVoices({ nullptr, recorder });
        // The recorder keeps the block it records mono (im = re).
        const Cplx heard = record ? Cplx { m.re, m.re } : m;

        std::vector<Cplx> block;
        for (int b = 0; b < 40; ++b) {
            // dspTxMonProcess changes the block in place, so it is filled anew each time;
            // otherwise the gain would be applied again to the previous result.
            block = constant(200, m.re, m.im);
            hub.dspTxMonProcess(block);
            QThread::msleep(2);
        }
        for (const Cplx& v : block) {
            QVERIFY2(std::fabs(v.re - heard.re * gain) < 1e-15, qPrintable(QString::number(v.re)));
            QVERIFY2(std::fabs(v.im - heard.im * gain) < 1e-15, qPrintable(QString::number(v.im)));
        }
        if (record) {
            // Recording is ended before the file is read, so the count below can expect all 40
            // blocks.
            QVERIFY(recorder->onRec(false));
            const QByteArray file = voicetest::readFile(voicetest::voicePath(1));
            // 72 bytes come before the samples and each sample takes 16 bytes; 40 blocks of 200
            // make 8000 samples.
            QCOMPARE((file.size() - 72) / 16, 40 * 200);
            const double recorded = m.re / 0.9;
            // The first sample, the last of the first block, one inside a later block and the last
            // of all. Each should hold 0.4 / 0.9, about 0.444, in both re and im, whatever the
            // monitor's level and switches.
            for (int k : { 0, 199, 4321, 7999 }) {
                const Cplx s = voicetest::sampleAt(file, k);
                QVERIFY2(std::fabs(s.re - recorded) < 1e-12 && std::fabs(s.im - recorded) < 1e-12,
                    qPrintable(QString("%1: %2 %3").arg(k).arg(s.re).arg(s.im)));
            }
        }

        // The resamplers carry the constant on at their own rates once settled.
        auto settled = [](orvxResamplerThread& r, Cplx want) {
            // Reads out everything waiting and judges the last sample, where the filter's start
            // has died away. A call empties the buffer, so each resampler is checked once, after
            // more than 2000 samples have gathered.
            std::vector<Cplx> out(r.buffer()->readAvailable());
            if (out.size() < 1000 || !r.buffer()->read(out.data(), int(out.size())))
                return false;
            const Cplx last = out.back();
            return std::fabs(last.re - want.re) < 1e-3 && std::fabs(last.im - want.im) < 1e-3;
        };
        const Cplx monitorWant { heard.re * gain, heard.im * gain };
        // Also awaited with the monitor switched off: the resamplers are then still fed, with
        // zeros, so the host's stream goes on and the wait ends.
        QVERIFY(waitUntil([&] { return A::soundCardResampler(hub).buffer()->readAvailable() > 2000; }));
        QVERIFY(settled(A::soundCardResampler(hub), monitorWant));
        QVERIFY(waitUntil([&] { return A::pcStreamResampler(hub).buffer()->readAvailable() > 2000; }));
        QVERIFY(settled(A::pcStreamResampler(hub), monitorWant));
        // The line-out copy: the recorded block back at its level, before the monitor's gain.
        auto lineOut = hub.receiver(1).get_for_write()->lineoutTxResampler();
        // This copy is compared with `heard`, without the gain, so it keeps its full level even in
        // the rows where the monitor is off.
        QVERIFY(waitUntil([&] { return lineOut->buffer()->readAvailable() > 2000; }));
        QVERIFY(settled(*lineOut, heard));
        QCOMPARE(hub.receiver(0).get_for_write()->lineoutTxResampler()->buffer()->readAvailable(), 0u);
        hub.receiver(1).get_for_write()->lineoutClose();
        A::pcStreamResampler(hub).close();
        hub.soundCardClose();
    }

    // The road in its documented order against the same steps called one by one on a twin
    // hub, with the delay's ramp and the output glide written out here.
    void roadInItsOrder()
    {
        Rig rig;
        // The twin gets the same settings and the same input. The steps carry state from block to
        // block, so both hubs must start alike and see every block in the same order for the
        // bit-exact comparisons to hold.
        Rig twin;
        DspZavrin2DX& hub = *rig.hub;
        DspZavrin2DX& ref = *twin.hub;
        fakehost::FakeAudioServer server;
        fakehost::FakeAudioServer twinServer;
        for (DspZavrin2DX* h : { &hub, &ref }) {
            h->setMonitorEnable(true);
            h->setMonitorValue(80.0);
            h->setRxToTxDelay(2);
            transmitIn(*h, DeviceFunctionsAbstract::USB, 1);
        }
        hub.setAudioServer(&server);
        ref.setAudioServer(&twinServer);
        const auto speech = txtest::speechLike(200 * 30, 5);
        // This local variable hides the ramp() helper within the method. `ramp`, `m` and `count`
        // live outside the block loop because the fade and the glide run on across block edges.
        double ramp = 0.0;
        double m = 1.0;
        quint64 count = 0;
        // A delay setting of 2 gives 78.125 samples, rounded to 78.
        const quint64 delay = quint64(std::floor(2 * 39.0625 + 0.5));
        for (int b = 0; b < 30; ++b) {
            // The mute is set between blocks, so the glide starts exactly at the first sample of
            // block 20.
            if (b == 20) {
                hub.setTxMute();
                ref.setTxMute();
            }
            std::vector<Cplx> in(speech.begin() + b * 200, speech.begin() + (b + 1) * 200);
            std::vector<Cplx> out(200);
            std::vector<Cplx> refIn = in;
            std::vector<Cplx> refOut(200);
            QVERIFY(hub.processTx(in, out));

            const TxAudioInput source = ref.detectTxAudioSource();
            QCOMPARE(source, TxAudioInput::RadioMic);
            ref.extractTxAudio(source, refIn);
            ref.dspTxModulationProcess(refIn, refOut, source);
            // The transmit spectrum gets the modulated block before the delay and the glide are
            // applied; this comparison has to come before the loops below change refOut.
            QVERIFY(zvtest::bitIdentical(A::txSpectrumBlock(hub), refOut));
            for (Cplx& v : refOut) {
                // The first 78 samples are zero. The fade then begins at a gain of 0 and goes on
                // with 0.02 and 0.0396, closing 2 % of the gap per sample. After about 570 samples
                // it passes 0.99999, and from there samples go through unmultiplied.
                if (count < delay) {
                    v = { 0.0, 0.0 };
                    ++count;
                } else if (ramp < 0.99999) {
                    v = { v.re * ramp, v.im * ramp };
                    ramp = ramp * 0.98 + 0.02;
                }
            }
            // The glide closes the gap to its target by the factor c per sample: the first muted
            // sample is at about 0.975, and after one block of 200 the gain is near 0.006. The
            // gain is updated before it is applied, and since results are compared bit for bit,
            // the form of the expression matters too.
            const double c = 0.9747249016017939;
            const double t = b >= 20 ? 1e-8 : 1.0;
            for (Cplx& v : refOut) {
                m = m * c + (1.0 - c) * t;
                v = { v.re * m, v.im * m };
            }
            // The monitor is made from refIn, not from refOut, so it carries neither the delay's
            // silence nor the fade nor the mute.
            ref.dspTxMonProcess(refIn);
            QVERIFY2(zvtest::bitIdentical(out, refOut), qPrintable(QString("block %1").arg(b)));
            QVERIFY2(zvtest::bitIdentical(in, refIn), qPrintable(QString("monitor of block %1").arg(b)));
        }
        // The server is told about every block exactly once, although the radio microphone and not
        // the server is the source. The twin has a server of its own, so its steps cannot add to
        // this count.
        QCOMPARE(server.calls().count("txBlock"), 30);
        const auto call = server.calls().last("txBlock");
        QCOMPARE(call.args.value(0).toUInt(), 1u);
        QCOMPARE(call.args.value(1).toFloat(), 5.0f);
        hub.setAudioServer(nullptr);
        ref.setAudioServer(nullptr);
    }
};

// Supplies the application object with its event loop, which the hub's meter timer and the signals
// from other threads depend on. The generated moc file is included after it because the class is
// declared in this source file and not in a header.
QTEST_MAIN(TestHubTxRoad)
#include "test_hub_txroad.moc"
