// What the transceiver transmits when the host keys the built plug-in: the host's microphone in
// USB (a tone, a spoken phrase) as the IQ of the transmit replies, the return to receive after
// the release, the keyed CW and the tune carrier, all measured at the simulated transceiver.
// Each switch to transmit and back leaves the GUI thread free: the host's MOX and TUNE calls
// within 20 ms, no stall over 50 ms while the device runs (the rig's watch, support/GuiWatch.h).
// A test function that fails leaves nothing of its own behind for the next.
#include <QApplication>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <memory>

#include "RadioRig.h"
#include "interfaces/DeviceAbstract.h"
#include "interfaces/DeviceFunctionsAbstract.h"
#include "support/IqAnalysis.h"
#include "support/TimeFactor.h"

using namespace roadtest;

namespace
{
constexpr double kDialHz = 14200000.0;
constexpr double kTransmitRate = 39062.5; // transmit IQ runs at the base rate whatever the receive rate
constexpr int kPairs = 200;
constexpr double kToneHz = 1000.0;
constexpr float kToneAmplitude = 0.3f;
// The transmit path's soft start (50 ms), the AGCs' attack and the gain glide settle within
// this much of the first request; the analysis starts after it.
constexpr int kSettleReplies = 60; // 307 ms
// The tune carrier's shift in the hub and the raise of the transmit frequency that puts it back
// on the dial.
constexpr double kTuneShiftHz = 700.0;
constexpr int kReturnDelayMs = 150;
constexpr quint16 kTxFreq = 0x0009;
constexpr quint16 kKeyer = 0x0023;
constexpr quint32 kKeyDown = 1u << 3;

QString db(double v)
{
    return QString::number(v, 'f', 1) + QStringLiteral(" dB");
}

// Power spectrum of x by Welch's method (Hann, 1024 points, half overlap): per bin centre
// frequency (Hz, -rate/2..rate/2) the mean power.
std::vector<std::pair<double, double>> welch(const std::vector<std::complex<double>>& x, double rate)
{
    const zvtest::GuiWatch::OwnWork own;
    constexpr int n = 1024;
    std::vector<double> window(n);
    for (int k = 0; k < n; ++k)
        window[std::size_t(k)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * k / n);
    std::vector<std::complex<double>> twiddle(n);
    for (int k = 0; k < n; ++k)
        twiddle[std::size_t(k)] = std::polar(1.0, -2.0 * M_PI * k / n);
    std::vector<double> power(n, 0.0);
    std::vector<std::complex<double>> seg(n);
    for (std::size_t start = 0; start + n <= x.size(); start += n / 2) {
        for (int k = 0; k < n; ++k)
            seg[std::size_t(k)] = x[start + std::size_t(k)] * window[std::size_t(k)];
        for (int b = 0; b < n; ++b) {
            std::complex<double> sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += seg[std::size_t(k)] * twiddle[std::size_t((b * k) % n)];
            power[std::size_t(b)] += std::norm(sum);
        }
    }
    std::vector<std::pair<double, double>> out;
    for (int b = 0; b < n; ++b) {
        const int signedBin = b < n / 2 ? b : b - n;
        out.emplace_back(signedBin * rate / n, power[std::size_t(b)]);
    }
    return out;
}
} // namespace

class TestRoadTransmit : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;
    std::unique_ptr<RadioRig> m_rig;
    std::size_t m_consumed = 0; // transmit replies already read from the capture
    int m_txLow = 0;
    int m_txHigh = 0;
    std::vector<float> m_phrase;
    QString m_phraseWhy;

    // Transmit replies captured since the last call, at most count of them.
    std::vector<zvsim::Bytes> newTransmitReplies(int count = 100000)
    {
        std::vector<zvsim::Bytes> replies = m_sim->streamCaptured(int(m_consumed), count);
        m_consumed += replies.size();
        return replies;
    }

    // Keys the host's PTT for ms; true when the transceiver was told to transmit and back.
    // keyed: how many transmit replies the transceiver had heard when the host let go, the key
    // held on past ms until there are atLeast (the plug-in answers late on a busy machine and
    // catches up). The replies after them carry the release's fade and then silence for the
    // return's delay, which a busy machine stretches too.
    bool pttRound(int ms, quint64* keyed = nullptr, quint64 atLeast = 0)
    {
        if (!m_sim->clearLog())
            return false;
        newTransmitReplies();
        zvsim::StreamCounters start;
        if (keyed != nullptr && !m_sim->streamStats(start))
            return false;
        DeviceAbstract& d = m_rig->device();
        ZV_NO_WAIT(d.setTrxMode(0, 0, true));
        RadioRig::run(ms);
        if (keyed != nullptr) {
            QElapsedTimer longer;
            longer.start();
            for (;;) {
                zvsim::StreamCounters held;
                if (!m_sim->streamStats(held))
                    return false;
                *keyed = held.txReplies - start.txReplies;
                if (*keyed >= atLeast || longer.elapsed() > zvtest::scaledMs(5000))
                    break;
                RadioRig::run(20);
            }
        }
        ZV_NO_WAIT(d.setTrxMode(0, 0, false));
        return RadioRig::waitFor(
            [&] {
                const auto trx = commands(*m_sim, kTrxMode);
                return trx.size() >= 2 && trx.back().word() == 0;
            },
            3000);
    }

private slots:
    void initTestCase()
    {
        // Made before the device runs: the programs that speak it are forked, and after a fork
        // the first write to each page of the process faults. Made just before a round, the
        // switch to transmit, the first to write the transmitter's pages again, paid for them
        // (40 to 80 ms), which is the test's doing.
        m_phrase = spokenPhrase(QStringLiteral("CQ CQ this is a test of the speech chain"), m_phraseWhy);
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
        QVERIFY(m_sim->resetFaults() && m_sim->resetDevice() && m_sim->setVersions(72, 8) && m_sim->clearLog());
        // The transceiver's own microphone stays silent: every sound comes from the host's.
        QVERIFY(m_sim->streamMicSilence());
        QVERIFY(m_sim->streamReset() && m_sim->streamCapture(100000, zvsim::SimControl::Replies::Transmit));
        m_rig = std::make_unique<RadioRig>(*m_sim);
        QString why;
        QVERIFY2(m_rig->load(0, why), qPrintable(why));
        DeviceAbstract& d = m_rig->device();
        connect(&d, &DeviceAbstract::sTxBandFilter, this, [this](uint transceiver, int low, int high) {
            if (transceiver != 0)
                return;
            m_txLow = low;
            m_txHigh = high;
        });
        QVERIFY(m_rig->start());
        QVERIFY(d.setRxFreq(0, kDialHz));
        d.setDspMode(0, 0, DeviceFunctionsAbstract::USB);
        QVERIFY(d.setMicId(0, 2));
        auto* back = m_rig->panel().findChild<QSpinBox*>(QStringLiteral("sbTxTimeDelayTxToRx"));
        QVERIFY(back);
        back->setValue(kReturnDelayMs);
        QVERIFY2(m_txHigh > m_txLow, "the plug-in announced its transmit filter");
    }

    void cleanupTestCase()
    {
        m_rig.reset();
    }

    // A 1 kHz tone at the host's microphone, transmitted in USB: the IQ carries it at +1 kHz,
    // with the opposite sideband and the carrier far down, and every request was answered
    // with its 200 pairs.
    void usbToneFromTheHostMicrophone()
    {
        const auto tone = m_rig->microphoneOn([](long n) {
            return kToneAmplitude * float(std::sin(2.0 * M_PI * kToneHz * double(n) / kCardRate));
        });
        zvsim::StreamCounters before;
        QVERIFY(m_sim->streamStats(before));
        quint64 keyed = 0;
        QVERIFY(pttRound(1300, &keyed, kSettleReplies + 160));
        // The replies to the last requests can still be on their way once the stream turned
        // back (a busy machine holds the plug-in's socket thread now and then): the counters
        // are read once a tenth of a second passed without a change, within two seconds.
        zvsim::StreamCounters after;
        QVERIFY(m_sim->streamStats(after));
        for (int tenth = 0; tenth < 20; ++tenth) {
            RadioRig::run(100);
            zvsim::StreamCounters now;
            QVERIFY(m_sim->streamStats(now));
            const bool still = now.txReplies == after.txReplies && now.txSent == after.txSent;
            after = now;
            if (still)
                break;
        }
        // The replies the counters had heard: a late one that comes after them waits for the
        // next round's read.
        const quint64 heard = after.txReplies - before.txReplies;
        const std::vector<zvsim::Bytes> replies = newTransmitReplies(int(heard));

        const quint64 requests = after.txSent - before.txSent;
        QVERIFY2(requests > 200, qPrintable(QString::number(requests)));
        QCOMPARE(quint64(replies.size()), heard);
        // Only a request in flight when the stream turned back may go unanswered; under
        // ThreadSanitizer the simulator answers several times slower and more are in flight.
        if (!zvtest::kThreadSanitizer)
            QVERIFY2(replies.size() + 1 >= requests, qPrintable(QString("%1 of %2 answered").arg(replies.size()).arg(requests)));
        for (std::size_t i = 0; i < replies.size(); ++i)
            QVERIFY2(replies[i].size() == 10 + 6 * kPairs, qPrintable(QString("reply %1: %2 bytes").arg(i).arg(replies[i].size())));

        // The tone as sent while the key was held, past the transmitter's settling. The tone is
        // fitted over the whole stretch, so silence in it (a block the microphone came short
        // for, an early fade) counts against it, and so does audio lost or late: its phase
        // must run on.
        const std::size_t held = std::min<std::size_t>(keyed, replies.size());
        QVERIFY2(held > std::size_t(kSettleReplies + 100), qPrintable(QString::number(held)));
        const std::vector<zvsim::Bytes> steady(
            replies.begin() + kSettleReplies, replies.begin() + std::ptrdiff_t(held));
        ZV_SKIP_UNDER_TSAN(zvtest::kTooSlowToSpeak);
        const zvtest::Iq iq = transmitIq(steady);
        const double wanted = zvtest::toneDb(iq, kToneHz / kTransmitRate);
        const double image = zvtest::toneDb(iq, -kToneHz / kTransmitRate);
        const double carrier = zvtest::toneDb(iq, 0.0);
        qInfo("USB tone: +1 kHz at %s, opposite sideband %s down, carrier %s down", qPrintable(db(wanted)),
            qPrintable(db(wanted - image)), qPrintable(db(wanted - carrier)));
        QVERIFY2(wanted > -20.0, qPrintable(db(wanted)));
        QVERIFY2(wanted - image >= 40.0, qPrintable(db(wanted - image)));
        QVERIFY2(wanted - carrier >= 40.0, qPrintable(db(wanted - carrier)));
    }

    // A spoken phrase through the speech chain keeps its power inside the transmit filter the
    // plug-in announced, and its envelope within the CESSB clipper's full scale.
    void spokenPhraseStaysInTheFilter()
    {
        const std::vector<float>& phrase = m_phrase;
        QVERIFY2(!phrase.empty(), qPrintable(m_phraseWhy));
        const auto speech = m_rig->microphoneOn(
            [&phrase](long n) { return std::size_t(n) < phrase.size() ? phrase[std::size_t(n)] : 0.0f; });
        const int ms = int(1000.0 * double(phrase.size()) / kCardRate) + 200;
        QVERIFY(pttRound(ms));
        const std::vector<zvsim::Bytes> replies = newTransmitReplies();
        QVERIFY(int(replies.size()) > kSettleReplies);
        const zvtest::Iq iq = transmitIq(replies);

        double peak = 0.0;
        for (const auto& v : iq)
            peak = std::max(peak, std::abs(v));
        // Welch bins are 38 Hz wide and Hann leaks into the next one: a bin counts as inside
        // when its centre lies within one bin of the filter's edges.
        const double bin = kTransmitRate / 1024.0;
        double inside = 0.0;
        double all = 0.0;
        for (const auto& [hz, p] : welch(iq, kTransmitRate)) {
            all += p;
            if (hz >= m_txLow - bin && hz <= m_txHigh + bin)
                inside += p;
        }
        const double share = inside / all;
        qInfo("spoken phrase: %.3f %% of the power within %d..%d Hz, envelope peak %.4f of full scale", 100.0 * share,
            m_txLow, m_txHigh, peak);
        QVERIFY2(share >= 0.99, qPrintable(QString::number(100.0 * share, 'f', 3)));
        QVERIFY2(peak > 0.1, "the phrase was transmitted");
        QVERIFY2(peak <= 1.0 + 1e-3, qPrintable(QString::number(peak, 'f', 5)));
    }

    // The release returns to receive after the transmit-to-receive delay: the command comes
    // no earlier than the delay and soon after it, and the receive replies carry audio again.
    void releaseReturnsToReceive()
    {
        QVERIFY(m_sim->clearLog());
        DeviceAbstract& d = m_rig->device();
        ZV_NO_WAIT(d.setTrxMode(0, 0, true));
        RadioRig::run(300);
        const std::int64_t released = steadyNs();
        ZV_NO_WAIT(d.setTrxMode(0, 0, false));
        QVERIFY(RadioRig::waitFor([&] { return commands(*m_sim, kTrxMode).size() >= 2; }, 3000));
        const auto trx = commands(*m_sim, kTrxMode);
        QCOMPARE(trx.front().word(), 1u);
        QCOMPARE(trx.back().word(), 0u);
        const double afterMs = double(trx.back().ns - released) / 1e6;
        qInfo("return to receive %.1f ms after the release (delay %d ms)", afterMs, kReturnDelayMs);
        QVERIFY2(afterMs >= kReturnDelayMs, qPrintable(QString::number(afterMs)));
        // How soon after the delay is a real-time bound: ThreadSanitizer's slowdown of the
        // plug-in's threads is a multiple of it.
        if (!zvtest::kThreadSanitizer)
            QVERIFY2(afterMs <= kReturnDelayMs + 100.0, qPrintable(QString::number(afterMs)));

        // The simulator keeps the last 64 replies (about 330 ms): transmit replies, then
        // receive replies that carry audio again after the silence the stream puts in its
        // ring. They are read until the first sounding one is among them.
        std::vector<zvsim::Bytes> last;
        std::size_t firstRx = 0;
        std::size_t sounding = 0;
        const auto resumed = [&] {
            last = m_sim->streamReplies();
            firstRx = sounding = last.size();
            for (std::size_t i = last.size(); i-- > 0;)
                if (zvsim::getLe16(last[i], 2) == 0xFFFD) {
                    firstRx = i + 1;
                    break;
                }
            for (std::size_t i = firstRx; i < last.size() && sounding == last.size(); ++i)
                for (const auto& v : zvsim::SimControl::pairs(last[i]))
                    if (v != std::complex<double>(0.0, 0.0)) {
                        sounding = i;
                        break;
                    }
            return sounding < last.size();
        };
        QVERIFY2(RadioRig::waitFor(resumed, 3000),
            firstRx < last.size() ? "receive audio resumed" : "receive replies followed the transmit replies");
        const double resumeMs = double(sounding - firstRx) * kPairs / kDspRate * 1000.0;
        std::size_t bare = 0;
        for (std::size_t i = firstRx; i < last.size(); ++i)
            bare += last[i].size() == 10;
        qInfo("receive audio resumed %.1f ms after the first receive packet (%zu bare replies)", resumeMs, bare);
        // The ring's silence (two blocks), then the receivers' first blocks from the rings the
        // return cleared; the sanitizers and a loaded machine stretch the threads' wake-ups,
        // ThreadSanitizer by its factor.
        QVERIFY2(resumeMs <= zvtest::scaledMs(150), qPrintable(QString::number(resumeMs)));
    }

    // CW keying from the host's CAT source keys the transceiver's own keyer: a key-down and a
    // key-up command for each element, timed as the host keyed; the host sends no IQ of its own.
    void cwKeyingKeysTheTransceiver()
    {
        DeviceAbstract& d = m_rig->device();
        d.setDspMode(0, 0, DeviceFunctionsAbstract::CW);
        const auto backToUsb = qScopeGuard([&d] { d.setDspMode(0, 0, DeviceFunctionsAbstract::USB); });
        QVERIFY(m_sim->clearLog());
        newTransmitReplies();
        const std::vector<int> elementsMs = { 60, 180, 60 };
        // What the host held each element for: a loaded machine may return to this thread
        // late, and the transceiver must see the host's keying, not the intended one.
        std::vector<double> hostHeldMs;
        for (int ms : elementsMs) {
            const std::int64_t down = steadyNs();
            d.setKeyer(0u, 2u, true);
            RadioRig::run(ms);
            hostHeldMs.push_back(double(steadyNs() - down) / 1e6);
            d.setKeyer(0u, 2u, false);
            RadioRig::run(60);
        }
        RadioRig::run(100);
        std::vector<Command> keys = commands(*m_sim, kKeyer);
        QVERIFY2(keys.size() == 2 * elementsMs.size(), qPrintable(QString::number(keys.size())));
        for (std::size_t e = 0; e < elementsMs.size(); ++e) {
            const Command& down = keys[2 * e];
            const Command& up = keys[2 * e + 1];
            QCOMPARE(down.word(), kKeyDown);
            QCOMPARE(up.word(), 0u);
            const double heldMs = double(up.ns - down.ns) / 1e6;
            QVERIFY2(std::abs(heldMs - hostHeldMs[e]) <= 30.0,
                qPrintable(QString("element %1 held %2 ms, the host %3 ms").arg(e).arg(heldMs).arg(hostHeldMs[e])));
        }
        for (const auto& v : transmitIq(newTransmitReplies()))
            QVERIFY2(v == std::complex<double>(0.0, 0.0), "in CW the transceiver makes the carrier itself");
    }

    // Tune: the hub sends a full-scale carrier 700 Hz below the centre and the transmit
    // frequency is raised by 700 Hz, so the carrier lies on the dial.
    void tuneSendsTheCarrierOnTheDial()
    {
        DeviceAbstract& d = m_rig->device();
        QVERIFY(m_sim->clearLog());
        newTransmitReplies();
        ZV_NO_WAIT(d.setTonMode(0, 0, true));
        RadioRig::run(600);
        const std::vector<Command> freq = commands(*m_sim, kTxFreq);
        ZV_NO_WAIT(d.setTonMode(0, 0, false));
        QVERIFY(RadioRig::waitFor(
            [&] {
                return !commands(*m_sim, kTrxMode).empty() && commands(*m_sim, kTrxMode).back().word() == 0;
            },
            3000));
        const std::vector<zvsim::Bytes> replies = newTransmitReplies();
        QVERIFY(int(replies.size()) > kSettleReplies);
        QVERIFY2(!freq.empty(), "the transmit frequency was sent");
        QCOMPARE(quint64(freq.back().word()), quint64(std::llround((kDialHz + kTuneShiftHz) * 10.0)));
        // The carrier's run: from the first reply that carries it to the last, less the gain
        // glide's first and the fade's last replies (the requests before it are answered with silence, those after
        // it with the faded output).
        const auto silent = [](const zvsim::Bytes& r) {
            const auto pairs = zvsim::SimControl::pairs(r);
            return zvtest::powerDb(zvtest::Iq(pairs.begin(), pairs.end())) < -20.0;
        };
        auto first = std::find_if_not(replies.begin(), replies.end(), silent);
        auto last = std::find_if_not(replies.rbegin(), replies.rend(), silent).base();
        QVERIFY2(last - first > 50, qPrintable(QString::number(last - first)));
        const zvtest::Iq iq = transmitIq(std::vector<zvsim::Bytes>(first + 2, last - 2));
        const double carrier = zvtest::toneDb(iq, -kTuneShiftHz / kTransmitRate);
        const double rest = zvtest::residualDb(iq, -kTuneShiftHz / kTransmitRate);
        qInfo("tune: carrier at -700 Hz %s, the rest %s", qPrintable(db(carrier)), qPrintable(db(rest)));
        QVERIFY2(std::abs(carrier) <= 0.1, qPrintable(db(carrier)));
        QVERIFY2(carrier - rest >= 60.0, qPrintable(db(carrier - rest)));
    }

    // A test function whose round fails leaves no microphone behind: the sound card's thread,
    // which asks the microphone for every sample it plays, asks the failed round's source no
    // more once the function has returned, and never reads what it captured from that frame.
    void aFailedRoundLeavesNoMicrophone()
    {
        const auto asked = std::make_shared<std::atomic<long>>(0);
        roundThatFails(asked);
        const long atTheReturn = asked->load();
        QVERIFY2(atTheReturn > 0, "the round's microphone was asked for its samples");
        RadioRig::run(300);
        QVERIFY2(asked->load() == atTheReturn,
            qPrintable(
                QString("the sound card asked the failed round's microphone for %1 samples after its return")
                    .arg(asked->load() - atTheReturn)));
    }

private:
    // A round with a microphone that plays samples of this frame's own, made to fail after it
    // as a failing pttRound fails a test function: its failed check returns from here (the
    // failure expected, so that the test goes on to judge what the return left behind).
    void roundThatFails(const std::shared_ptr<std::atomic<long>>& asked)
    {
        std::array<float, 48> period {}; // 1 kHz at the card's rate
        for (std::size_t k = 0; k < period.size(); ++k)
            period[k] = kToneAmplitude * float(std::sin(2.0 * M_PI * double(k) / double(period.size())));
        const auto tone = m_rig->microphoneOn([&period, asked](long n) {
            ++*asked;
            return period[std::size_t(n) % period.size()];
        });
        QVERIFY(pttRound(300));
        QEXPECT_FAIL("", "the round is made to fail", Abort);
        QVERIFY2(false, "a round that failed");
    }
};

QTEST_MAIN(TestRoadTransmit)
#include "test_road_transmit.moc"
