// The simulator's receive scenes as they arrive on the wire, each proven by a textbook
// receiver written here (support/IqAnalysis): AM by its envelope, SSB by which side of the
// suppressed carrier the tone sits, CW by the keying times of its envelope, NFM and WFM by
// an FM discriminator and a stereo decoder that rebuilds the 38 kHz subcarrier from the
// pilot, impulses by their bursts; a sum of signals over noise at every rate on both
// receivers; stations on the dial that follow the receive frequency the command port sets;
// changes that reach a running stream; blank transmit requests and kept transmit replies.
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "sim/core/SimControl.h"
#include "support/IqAnalysis.h"
#include "support/TimingCheck.h"

using zvtest::Iq;

namespace
{
const QHostAddress kHere(QStringLiteral("198.18.0.1"));
const QHostAddress kSim(QStringLiteral("198.18.0.2"));
constexpr quint16 kCommandPort = 50001;
constexpr quint16 kStreamPort = 50002;
constexpr int kPairs = 200;
constexpr double kBaseRate = 39062.5;
// Every tone and offset below lies on a 3.125 Hz grid, so blocks of 0.32 s hold whole
// periods of all of them and the tone fits see each component alone.
constexpr double kBlockSeconds = 0.32;

double rateOf(int rateIndex)
{
    return kBaseRate * double(1 << rateIndex);
}

int blockPairs(int rateIndex, double seconds = kBlockSeconds)
{
    return int(std::lround(rateOf(rateIndex) * seconds));
}

double amplitude(double dbfs)
{
    return std::pow(10.0, dbfs / 20.0);
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

void put24(uchar* b, double v)
{
    const auto s = static_cast<qint32>(std::clamp(v, -1.0, 1.0) * 8388607.0);
    b[0] = uchar(s);
    b[1] = uchar(s >> 8);
    b[2] = uchar(s >> 16);
}

// The stream's packets as they come, on the plug-in side's stream port. The link may still
// hold packets of a stopped stream when the next one starts, or packets sent before a change:
// only those numbered from the mark on count.
class StreamTap
{
public:
    bool open()
    {
        if (!m_socket.bind(kHere, kStreamPort))
            return false;
        m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 << 20);
        return true;
    }

    // From now on, packets numbered before these left before the mark.
    void mark(const zvsim::SimControl::StreamSequences& next) { m_from = next; }

    // Whether d is a receive packet or a transmit request the simulator sent since the mark.
    bool current(const QByteArray& d) const
    {
        if (d.size() != 10 + 6 * kPairs)
            return false;
        const auto* p = reinterpret_cast<const uchar*>(d.constData());
        const quint16 type = qFromLittleEndian<quint16>(p + 2);
        const quint16 sequence = qFromLittleEndian<quint16>(p + 6);
        if (type == 0xFFFE)
            return zvsim::SimControl::sequenceFrom(sequence, m_from.receive);
        return type == 0xFFFD && zvsim::SimControl::sequenceFrom(sequence, m_from.transmit);
    }

    // The next `pairs` samples of every receiver of the frame, from packets in unbroken
    // sequence (a lost packet starts the collection again at the next frame); each packet
    // must name the frame's receiver count. Empty on time-out.
    std::array<Iq, 2> collect(int receivers, int pairs, int timeoutMs = 8000)
    {
        std::array<Iq, 2> iq;
        int expected = -1;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (!m_socket.waitForReadyRead(100))
                continue;
            while (m_socket.hasPendingDatagrams()) {
                const QByteArray d = m_socket.receiveDatagram().data();
                const auto* p = reinterpret_cast<const uchar*>(d.constData());
                if (!current(d) || qFromLittleEndian<quint16>(p + 2) != 0xFFFE)
                    continue;
                const int sequence = qFromLittleEndian<quint16>(p + 6);
                const int receiver = p[9];
                if (p[8] != receivers || receiver >= receivers)
                    return {};
                if (expected >= 0 && sequence != expected) {
                    iq = {};
                    expected = -1;
                }
                if (expected < 0 && receiver != 0)
                    continue;
                if (expected < 0)
                    m_firstSequence = sequence;
                expected = (sequence + 1) & 0xFFFF;
                const Iq block = zvsim::SimControl::pairs(zvsim::Bytes(p, p + d.size()));
                m_packetPairs = int(block.size());
                Iq& mine = iq[std::size_t(receiver)];
                mine.insert(mine.end(), block.begin(), block.end());
                if (int(iq[std::size_t(receivers - 1)].size()) >= pairs) {
                    for (Iq& x : iq)
                        if (int(x.size()) > pairs)
                            x.resize(std::size_t(pairs));
                    return iq;
                }
            }
        }
        return {};
    }

    QUdpSocket& socket() { return m_socket; }
    // Where the last collection began, in packets from the mark (a lost packet moves it on),
    // and the pairs a packet holds.
    int firstSequence() const { return std::uint16_t(m_firstSequence - m_from.receive); }
    int packetPairs() const { return m_packetPairs; }

private:
    QUdpSocket m_socket;
    int m_firstSequence = -1;
    int m_packetPairs = 0;
    zvsim::SimControl::StreamSequences m_from;
};

// The power left after taking out the fitted tone at each frequency.
double residualAfter(Iq x, const std::vector<double>& freqs)
{
    for (double f : freqs) {
        const std::complex<double> c = zvtest::toneFit(x, f);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] -= c * std::polar(1.0, 2 * M_PI * f * double(n));
    }
    return zvtest::powerDb(x);
}

// The raised-cosine edge 0.5 (1 - cos(pi t / T)) passes p at t = T acos(1 - 2p) / pi.
double edgeTime(double lengthMs, double from, double to)
{
    return lengthMs * (std::acos(1 - 2 * to) - std::acos(1 - 2 * from)) / M_PI;
}
} // namespace

class TestSimScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
        QVERIFY(m_tap.open());
        QVERIFY(m_command.bind(kHere, 0));
    }

    void init()
    {
        QVERIFY(m_sim->streamStop());
        QVERIFY(m_sim->streamReset());
        QVERIFY(m_sim->streamFaults(0));
        QVERIFY(m_sim->streamCapture(0));
        QVERIFY(m_sim->streamMicScene());
        QVERIFY(m_sim->impairOff(zvsim::SimControl::Link::Out));
        for (int r = 0; r < 2; ++r)
            QVERIFY(m_sim->sceneClear(r));
    }

    void cleanup() { QVERIFY(m_sim->streamStop()); }

    // Carrier and 1 kHz at 50 %: the envelope's mean is the carrier, its 1 kHz part half of it.
    void am_data()
    {
        addRows();
        QTest::newRow("39 kS/s, receiver 0 of 1") << 0 << 1 << 0 << -6000.0;
        QTest::newRow("312 kS/s, receiver 1 of 2") << 3 << 2 << 1 << 25000.0;
    }
    void am()
    {
        QFETCH(int, rateIndex);
        QFETCH(int, receivers);
        QFETCH(int, receiver);
        QFETCH(double, offset);
        const double rate = rateOf(rateIndex);
        QVERIFY(m_sim->sceneAdd(receiver, "am,f=" + std::to_string(int(offset)) + ",l=-30"));
        const Iq x = receive(rateIndex, receivers, receiver);
        QVERIFY(!x.empty());
        const std::vector<double> e = zvtest::envelope(x);
        double mean = 0;
        for (double v : e)
            mean += v;
        mean /= double(e.size());
        const double depth = std::abs(zvtest::realToneFit(e, 1000 / rate)) / mean;
        qInfo("carrier %.4f dBFS, depth %.4f", db(mean), depth);
        QVERIFY2(std::fabs(mean / amplitude(-30) - 1) < 1e-3, "the envelope's mean is the carrier");
        QVERIFY2(std::fabs(depth - 0.5) < 1e-3, "1 kHz at 50 %");
        QVERIFY(std::fabs(zvtest::toneDb(x, offset / rate) + 30) < 0.01);
        for (double side : { -1000.0, 1000.0 })
            QVERIFY(std::fabs(zvtest::toneDb(x, (offset + side) / rate) - (-30 + db(0.25))) < 0.01);
    }

    // The tone 1 kHz above the suppressed carrier for USB, below it for LSB; nothing on the
    // other side or at the carrier.
    void ssb_data()
    {
        addRows();
        QTest::addColumn<bool>("upper");
        QTest::newRow("USB, 78 kS/s, receiver 0 of 2") << 1 << 2 << 0 << 7500.0 << true;
        QTest::newRow("LSB, 156 kS/s, receiver 1 of 2") << 2 << 2 << 1 << -20000.0 << false;
    }
    void ssb()
    {
        QFETCH(int, rateIndex);
        QFETCH(int, receivers);
        QFETCH(int, receiver);
        QFETCH(double, offset);
        QFETCH(bool, upper);
        const double rate = rateOf(rateIndex);
        QVERIFY(m_sim->sceneAdd(receiver, std::string(upper ? "usb" : "lsb") + ",f=" + std::to_string(int(offset)) + ",l=-36"));
        const Iq x = receive(rateIndex, receivers, receiver);
        QVERIFY(!x.empty());
        const double side = upper ? 1000 : -1000;
        const double wanted = zvtest::toneDb(x, (offset + side) / rate);
        const double opposite = zvtest::toneDb(x, (offset - side) / rate);
        const double carrier = zvtest::toneDb(x, offset / rate);
        qInfo("wanted %.3f dBFS, opposite sideband %.1f dB down, carrier %.1f dB down", wanted, wanted - opposite,
            wanted - carrier);
        QVERIFY(std::fabs(wanted + 36) < 0.01);
        QVERIFY2(wanted - opposite > 80 && wanted - carrier > 80, "a single sideband, no carrier");
        QVERIFY2(residualAfter(x, { (offset + side) / rate }) < wanted - 90, "one tone alone");
    }

    // Key down at the start of every 120 ms, 50 ms down; raised-cosine edges of 4 and 8 ms.
    void cw_data()
    {
        addRows();
        QTest::newRow("39 kS/s, receiver 1 of 2") << 0 << 2 << 1 << 600.0;
        QTest::newRow("312 kS/s, receiver 0 of 1") << 3 << 1 << 0 << -700.0;
    }
    void cw()
    {
        QFETCH(int, rateIndex);
        QFETCH(int, receivers);
        QFETCH(int, receiver);
        QFETCH(double, offset);
        const double rate = rateOf(rateIndex);
        const double ms = rate / 1000;
        QVERIFY(m_sim->sceneAdd(
            receiver, "cw,f=" + std::to_string(int(offset)) + ",l=-20,on=50,off=70,rise=4,fall=8"));
        const Iq x = receive(rateIndex, receivers, receiver, 0.48);
        QVERIFY(!x.empty());
        std::vector<double> e = zvtest::envelope(x);
        for (double& v : e)
            v /= amplitude(-20);
        double top = 0;
        for (double v : e)
            top = std::max(top, v);
        QVERIFY(std::fabs(top - 1) < 1e-4);

        const double tolerance = 0.1; // samples
        double up = zvtest::crossing(e, 0, 0.5, true);
        QVERIFY(up >= 0);
        for (int period = 0; period < 3; ++period) {
            const double next = zvtest::crossing(e, std::size_t(up) + 2, 0.5, true);
            const double down = zvtest::crossing(e, std::size_t(up) + 1, 0.5, false);
            QVERIFY2(std::fabs(next - up - 120 * ms) < tolerance, qPrintable(QString("period %1 ms").arg((next - up) / ms)));
            QVERIFY2(std::fabs(down - up - 52 * ms) < tolerance, qPrintable(QString("key down %1 ms").arg((down - up) / ms)));
            const auto before = std::size_t(std::max(0.0, up - 3 * ms));
            const double r10 = zvtest::crossing(e, before, 0.1, true);
            const double r90 = zvtest::crossing(e, before, 0.9, true);
            const double f90 = zvtest::crossing(e, std::size_t(down - 5 * ms), 0.9, false);
            const double f10 = zvtest::crossing(e, std::size_t(down - 5 * ms), 0.1, false);
            if (period == 0)
                qInfo("rise 10-90 %% %.4f ms, fall 90-10 %% %.4f ms", (r90 - r10) / ms, (f10 - f90) / ms);
            QVERIFY(std::fabs((r90 - r10) - edgeTime(4, 0.1, 0.9) * ms) < tolerance);
            QVERIFY(std::fabs((f10 - f90) - edgeTime(8, 0.1, 0.9) * ms) < tolerance);
            // Silent between the marks.
            for (std::size_t n = std::size_t(down + 5 * ms); n < std::size_t(next - 3 * ms); ++n)
                QVERIFY(e[n] == 0.0);
            up = next;
        }
    }

    // 1 kHz at 2.5 kHz peak deviation, with and without a 100 Hz subaudible tone at 375 Hz.
    void nfm_data()
    {
        addRows();
        QTest::addColumn<double>("ctcss");
        QTest::newRow("39 kS/s, receiver 0 of 1, no CTCSS") << 0 << 1 << 0 << 5000.0 << 0.0;
        QTest::newRow("78 kS/s, receiver 1 of 2, CTCSS 100 Hz") << 1 << 2 << 1 << -12500.0 << 100.0;
    }
    void nfm()
    {
        QFETCH(int, rateIndex);
        QFETCH(int, receivers);
        QFETCH(int, receiver);
        QFETCH(double, offset);
        QFETCH(double, ctcss);
        const double rate = rateOf(rateIndex);
        std::string word = "nfm,f=" + std::to_string(int(offset)) + ",l=-30";
        if (ctcss > 0)
            word += ",ctcss=" + std::to_string(int(ctcss));
        QVERIFY(m_sim->sceneAdd(receiver, word));
        const Iq x = receive(rateIndex, receivers, receiver);
        QVERIFY(!x.empty());
        for (double v : zvtest::envelope(x))
            QVERIFY(std::fabs(v / amplitude(-30) - 1) < 1e-4);
        const std::vector<double> hz = zvtest::discriminator(x, rate);
        double mean = 0;
        for (double v : hz)
            mean += v;
        mean /= double(hz.size());
        const double deviation = std::abs(zvtest::realToneFit(hz, 1000 / rate));
        const double subaudible = std::abs(zvtest::realToneFit(hz, 100 / rate));
        qInfo("centre %.2f Hz, 1 kHz at %.2f Hz deviation, 100 Hz at %.2f Hz", mean, deviation, subaudible);
        QVERIFY(std::fabs(mean - offset) < 1);
        QVERIFY(std::fabs(deviation - 2500) < 2.5);
        if (ctcss > 0)
            QVERIFY(std::fabs(subaudible - 375) < 1);
        else
            QVERIFY(subaudible < 0.5);
    }

    // A stereo broadcast: left 1 kHz, right 2.5 kHz, each at 90 % of 75 kHz, the 19 kHz pilot
    // at 7.5 kHz, never beyond 75 kHz; the decoder separates the channels.
    void wfm_data()
    {
        addRows();
        QTest::newRow("312 kS/s, receiver 0 of 1") << 3 << 1 << 0 << 0.0;
        QTest::newRow("312 kS/s, receiver 1 of 2, 40 kHz off") << 3 << 2 << 1 << 40000.0;
    }
    void wfm()
    {
        QFETCH(int, rateIndex);
        QFETCH(int, receivers);
        QFETCH(int, receiver);
        QFETCH(double, offset);
        const double rate = rateOf(rateIndex);
        QVERIFY(m_sim->sceneAdd(receiver, "wfm,f=" + std::to_string(int(offset)) + ",l=-10"));
        const Iq x = receive(rateIndex, receivers, receiver);
        QVERIFY(!x.empty());
        std::vector<double> m = zvtest::discriminator(x, rate);
        double peak = 0;
        for (double& v : m) {
            v -= offset;
            peak = std::max(peak, std::fabs(v));
        }
        const double pilot = std::abs(zvtest::realToneFit(m, 19000 / rate));
        const zvtest::StereoAudio a = zvtest::decodeStereo(m, rate);
        const double left1k = std::abs(zvtest::realToneFit(a.left, 1000 / rate));
        const double right1k = std::abs(zvtest::realToneFit(a.right, 1000 / rate));
        const double left2k5 = std::abs(zvtest::realToneFit(a.left, 2500 / rate));
        const double right2k5 = std::abs(zvtest::realToneFit(a.right, 2500 / rate));
        qInfo("peak deviation %.1f Hz, pilot %.1f Hz, left 1 kHz %.1f Hz, right 2.5 kHz %.1f Hz, "
              "separation left %.1f dB, right %.1f dB",
            peak, pilot, left1k, right2k5, db(left1k / right1k), db(right2k5 / left2k5));
        QVERIFY2(peak <= 75000 + 1 && peak > 67500, "75 kHz deviation at full scale");
        QVERIFY(std::fabs(pilot - 7500) < 7.5);
        QVERIFY(std::fabs(left1k - 67500) < 67.5);
        QVERIFY(std::fabs(right2k5 - 67500) < 67.5);
        QVERIFY2(db(left1k / right1k) > 60 && db(right2k5 / left2k5) > 60, "the channels apart");
    }

    // Bursts at their rate, each as long as its width in whole samples (one at least), at the
    // level, with a phase of its own.
    void impulses_data()
    {
        addRows();
        QTest::addColumn<double>("burstRate");
        QTest::addColumn<double>("widthUs");
        QTest::addColumn<int>("widthSamples");
        QTest::newRow("39 kS/s, receiver 0 of 2, 50 a second of 10 us")
            << 0 << 2 << 0 << 0.0 << 50.0 << 10.0 << 1; // 0.39 samples
        QTest::newRow("312 kS/s, receiver 1 of 2, 200 a second of 20 us")
            << 3 << 2 << 1 << 0.0 << 200.0 << 20.0 << 6; // 6.25 samples
    }
    void impulses()
    {
        QFETCH(int, rateIndex);
        QFETCH(int, receivers);
        QFETCH(int, receiver);
        QFETCH(double, burstRate);
        QFETCH(double, widthUs);
        QFETCH(int, widthSamples);
        const double rate = rateOf(rateIndex);
        QVERIFY(m_sim->sceneAdd(receiver,
            "impulses,l=-6,rate=" + std::to_string(int(burstRate)) + ",width=" + std::to_string(int(widthUs))));
        const Iq x = receive(rateIndex, receivers, receiver);
        QVERIFY(!x.empty());
        const auto runs = zvtest::bursts(zvtest::envelope(x), amplitude(-6) / 2);
        QVERIFY(std::abs(int(runs.size()) - int(std::lround(burstRate * kBlockSeconds))) <= 1);
        const double period = rate / burstRate;
        std::vector<double> phases;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            if (k > 0) {
                const double spacing = double(runs[k].first - runs[k - 1].first);
                QVERIFY2(spacing == std::floor(period) || spacing == std::ceil(period), qPrintable(QString::number(spacing)));
            }
            // A burst cut by the block's end is shorter.
            if (runs[k].first + std::size_t(widthSamples) <= x.size())
                QCOMPARE(int(runs[k].second), widthSamples);
            const std::complex<double> v = x[runs[k].first];
            QVERIFY(std::fabs(std::abs(v) / amplitude(-6) - 1) < 1e-5);
            phases.push_back(std::arg(v));
        }
        std::sort(phases.begin(), phases.end());
        QVERIFY2(phases.back() - phases.front() > 1.0, "the bursts' phases differ");
        // Nothing between the bursts.
        const auto gapFrom = long(runs[0].first) + widthSamples;
        QVERIFY(residualAfter(Iq(x.begin() + gapFrom, x.begin() + long(runs[1].first)), {}) < -200);
    }

    // Both receivers at once, each with a scene of its own over noise of its own, at every
    // rate: each signal at its level and the noise at its level once they are taken out.
    void sumOverNoise_data()
    {
        QTest::addColumn<int>("rateIndex");
        for (int k = 0; k < 4; ++k)
            QTest::newRow(qPrintable(QString("%1 S/s").arg(rateOf(k)))) << k;
    }
    void sumOverNoise()
    {
        QFETCH(int, rateIndex);
        const double rate = rateOf(rateIndex);
        QVERIFY(m_sim->sceneAdd(0, zvscene::SceneSignal::tone(2500, -30)));
        QVERIFY(m_sim->sceneAdd(0, zvscene::SceneSignal::am(-5000, -40)));
        QVERIFY(m_sim->sceneNoise(0, -60));
        QVERIFY(m_sim->sceneAdd(1, "usb,f=7500,l=-35"));
        QVERIFY(m_sim->sceneNoise(1, -70));
        QVERIFY(m_sim->sceneSeed(1, 9));
        QVERIFY(start(rateIndex, 2, false, 10));
        const auto iq = m_tap.collect(2, blockPairs(rateIndex));
        QVERIFY(m_sim->streamStop());
        QVERIFY(!iq[0].empty() && !iq[1].empty());

        const Iq& a = iq[0];
        const std::vector<double> freqs0 = { 2500 / rate, -5000 / rate, -6000 / rate, -4000 / rate };
        const double tone = zvtest::toneDb(a, 2500 / rate);
        const double carrier = zvtest::toneDb(a, -5000 / rate);
        const double sideband = zvtest::toneDb(a, -6000 / rate);
        const double noise0 = residualAfter(a, freqs0);
        const Iq& b = iq[1];
        const double usb = zvtest::toneDb(b, 8500 / rate);
        const double noise1 = residualAfter(b, { 8500 / rate });
        qInfo("receiver 0: tone %.3f, AM carrier %.3f, sideband %.3f, noise %.3f dBFS; receiver 1: USB tone %.3f, "
              "noise %.3f dBFS",
            tone, carrier, sideband, noise0, usb, noise1);
        QVERIFY(std::fabs(tone + 30) < 0.05);
        QVERIFY(std::fabs(carrier + 40) < 0.05);
        QVERIFY(std::fabs(sideband - (-40 + db(0.25))) < 0.1);
        QVERIFY(std::fabs(noise0 + 60) < 0.3);
        QVERIFY(std::fabs(usb + 35) < 0.05);
        QVERIFY(std::fabs(noise1 + 70) < 0.3);
        QVERIFY2(zvtest::toneDb(b, 2500 / rate) < -80, "receiver 1 does not hear receiver 0's scene");
    }

    // The same seed gives the same stream from every start; another seed other noise.
    void reproducible()
    {
        QVERIFY(m_sim->sceneAdd(0, "nfm,f=1000,l=-20"));
        QVERIFY(m_sim->sceneAdd(0, "impulses,l=-10,rate=1000,width=30"));
        QVERIFY(m_sim->sceneNoise(0, -50));
        QVERIFY(m_sim->sceneSeed(0, 5));
        const Iq first = receive(0, 1, 0, 0.05);
        const int firstFrom = m_tap.firstSequence();
        const Iq second = receive(0, 1, 0, 0.05);
        const int secondFrom = m_tap.firstSequence();
        QVERIFY(!first.empty());
        QCOMPARE(second.size(), first.size());
        // A packet the collector lost (a loaded machine) starts its collection again at the
        // next packet: the two streams are compared where both hold the same packets, from
        // the start of each.
        const int apart = (secondFrom - firstFrom) * m_tap.packetPairs();
        const Iq& earlier = apart >= 0 ? first : second;
        const Iq& later = apart >= 0 ? second : first;
        const std::size_t skip = std::size_t(std::abs(apart));
        ZV_TIMING_VERIFY(skip <= first.size() / 2,
            qPrintable(QStringLiteral("the collections began %1 packets apart").arg(secondFrom - firstFrom)));
        const std::size_t overlap = first.size() - skip;
        QVERIFY2(std::equal(earlier.begin() + std::ptrdiff_t(skip), earlier.end(), later.begin(),
                     later.begin() + std::ptrdiff_t(overlap)),
            qPrintable(QStringLiteral("same seed, same stream (from packets %1 and %2)").arg(firstFrom).arg(secondFrom)));
        QVERIFY(m_sim->sceneSeed(0, 6));
        const Iq other = receive(0, 1, 0, 0.05);
        QCOMPARE(other.size(), first.size());
        QVERIFY2(other != first, "another seed");
    }

    // Stations on the dial: the receive frequency command (code 8, the receiver in the
    // argument, the frequency in tenths of a hertz) moves them in the IQ of a running stream;
    // one beyond half the rate is gone, and it comes back.
    void followsTheTuning()
    {
        const double rate = rateOf(0);
        QVERIFY(m_sim->sceneAdd(0, "am,at=7100000,l=-30"));
        QVERIFY(m_sim->sceneAdd(1, zvscene::SceneSignal::tone(0, -40).at(7100000)));
        QVERIFY(tune(0, 7095000.0));
        QVERIFY(tune(1, 7101250.0));
        QVERIFY(start(0, 2, false, 30));

        auto expectCarrier = [&](double offset) {
            const auto iq = m_tap.collect(2, blockPairs(0, 0.08));
            QVERIFY(!iq[0].empty());
            const double carrier = zvtest::toneDb(iq[0], offset / rate);
            qInfo("carrier at %+.0f Hz: %.3f dBFS", offset, carrier);
            QVERIFY(std::fabs(carrier + 30) < 0.01);
            QVERIFY(std::fabs(zvtest::toneDb(iq[0], (offset + 1000) / rate) - (-30 + db(0.25))) < 0.01);
            QVERIFY2(std::fabs(zvtest::toneDb(iq[1], -1250 / rate) + 40) < 0.01, "receiver 1 stays where it was");
        };
        expectCarrier(5000);
        QVERIFY(tune(0, 7102000.0));
        expectCarrier(-2000);
        QVERIFY(tune(0, 7000000.0));
        const auto gone = m_tap.collect(2, blockPairs(0, 0.08));
        QVERIFY(!gone[0].empty());
        QVERIFY2(zvtest::powerDb(gone[0]) < -140, "100 kHz off at 39 kS/s is out of the band");
        QVERIFY(tune(0, 7099999.9));
        expectCarrier(0.1);
    }

    // Levels, noise and new signals reach a running stream from its next packet on, as a
    // test that steps a level needs.
    void changesReachARunningStream()
    {
        const double rate = rateOf(0);
        QVERIFY(m_sim->sceneAdd(0, "tone,f=3000,l=-20"));
        QVERIFY(start(0, 1, false, 30));
        auto next = [&] {
            if (!mark())
                return Iq();
            return m_tap.collect(1, blockPairs(0, 0.08))[0];
        };
        QVERIFY(std::fabs(zvtest::toneDb(next(), 3000 / rate) + 20) < 0.01);
        QVERIFY(m_sim->sceneLevel(0, 0, -80));
        QVERIFY(std::fabs(zvtest::toneDb(next(), 3000 / rate) + 80) < 0.01);
        QVERIFY(m_sim->sceneNoise(0, -50));
        QVERIFY(m_sim->sceneAdd(0, "tone,f=-4000,l=-30"));
        const Iq x = next();
        QVERIFY(std::fabs(zvtest::toneDb(x, -4000 / rate) + 30) < 0.05);
        QVERIFY(std::fabs(residualAfter(x, { 3000 / rate, -4000 / rate }) + 50) < 0.5);
        QVERIFY(m_sim->sceneClear(0));
        const Iq band = next();
        QVERIFY2(zvtest::toneDb(band, -4000 / rate) < -100, "cleared: the synthetic band again");
    }

    // Silent transmit requests carry only their header's worth; every transmit reply is kept
    // whole, in order, and its IQ reads back as sent; receive replies stay out of a transmit
    // capture, and a receive capture keeps only them. The next start's requests carry the
    // scene's microphone, also while the silent ones of the stream before are still arriving.
    void transmitRepliesKept_data()
    {
        QTest::addColumn<int>("linkDelayMs");
        QTest::newRow("prompt link") << 0;
        QTest::newRow("the stopped stream's last packets still on the link") << 30;
    }
    void transmitRepliesKept()
    {
        QFETCH(int, linkDelayMs);
        zvsim::ImpairmentSettings link;
        link.delayMs = linkDelayMs;
        QVERIFY(m_sim->impair(zvsim::SimControl::Link::Out, link));
        QVERIFY(m_sim->streamMicSilence());
        QVERIFY(m_sim->streamCapture(400, zvsim::SimControl::Replies::Transmit));
        QVERIFY(start(0, 1, true, 10));
        std::vector<QByteArray> sent;
        quint64 written = 0;
        long k = 0;
        int blank = 0;
        QElapsedTimer t;
        t.start();
        QUdpSocket& s = m_tap.socket();
        while (sent.size() < 60 && t.elapsed() < 8000) {
            if (!s.waitForReadyRead(100))
                continue;
            while (s.hasPendingDatagrams()) {
                QByteArray d = s.receiveDatagram().data();
                const auto* p = reinterpret_cast<const uchar*>(d.constData());
                if (!m_tap.current(d))
                    continue;
                if (qFromLittleEndian<quint16>(p + 2) == 0xFFFE) {
                    s.writeDatagram(d.left(10), kSim, kStreamPort);
                    ++written;
                    continue;
                }
                bool zero = true;
                for (int i = 10; i < d.size(); ++i)
                    zero = zero && p[i] == 0;
                blank += zero ? 1 : 0;
                // A 1 kHz tone at -6 dBFS, continued from reply to reply.
                auto* q = reinterpret_cast<uchar*>(d.data());
                for (int i = 0; i < kPairs; ++i, ++k) {
                    const std::complex<double> v = std::polar(amplitude(-6), 2 * M_PI * 1000 / kBaseRate * double(k));
                    put24(q + 10 + 6 * i, v.real());
                    put24(q + 13 + 6 * i, v.imag());
                }
                s.writeDatagram(d, kSim, kStreamPort);
                ++written;
                sent.push_back(d);
            }
        }
        QVERIFY(m_sim->streamStop());
        QCOMPARE(blank, int(sent.size()));
        // Every reply has reached the simulator before the next start: none goes to its capture.
        QTRY_COMPARE_WITH_TIMEOUT(repliesHeard(), written, 3000);
        const auto kept = m_sim->streamCaptured(0, 1000);
        QCOMPARE(kept.size(), sent.size());
        Iq transmitted;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(kept[i].data()), int(kept[i].size())), sent[i]);
            const Iq block = zvsim::SimControl::pairs(kept[i]);
            transmitted.insert(transmitted.end(), block.begin(), block.end());
        }
        QVERIFY(std::fabs(zvtest::toneDb(transmitted, 1000 / kBaseRate) + 6) < 0.001);
        QVERIFY(residualAfter(transmitted, { 1000 / kBaseRate }) < -130);

        // The scene's microphone audio again; a receive capture keeps receive replies only.
        QVERIFY(m_sim->streamMicScene());
        QVERIFY(m_sim->streamCapture(20, zvsim::SimControl::Replies::Receive));
        QVERIFY(!m_sim->request("stream capture 20 sensors"));
        QVERIFY(start(0, 1, true, 10));
        // Replies go back a batch at a time: past 20 of both kinds, whatever arrived with them.
        int requests = 0;
        int received = 0;
        int silent = 0;
        t.restart();
        while ((requests < 20 || received < 20) && t.elapsed() < 8000) {
            if (!s.waitForReadyRead(100))
                continue;
            while (s.hasPendingDatagrams()) {
                const QByteArray d = s.receiveDatagram().data();
                if (!m_tap.current(d))
                    continue;
                const auto* p = reinterpret_cast<const uchar*>(d.constData());
                if (qFromLittleEndian<quint16>(p + 2) == 0xFFFD) {
                    ++requests;
                    silent += d.mid(10) == QByteArray(6 * kPairs, 0) ? 1 : 0;
                } else {
                    ++received;
                }
                s.writeDatagram(d.left(10), kSim, kStreamPort);
                ++written;
            }
        }
        QVERIFY(m_sim->streamStop());
        QVERIFY(requests >= 20 && received >= 20);
        QCOMPARE(silent, 0);
        QTRY_COMPARE_WITH_TIMEOUT(repliesHeard(), written, 3000);
        const auto rx = m_sim->streamCaptured(0, 1000);
        QCOMPARE(int(rx.size()), 20);
        for (const auto& r : rx)
            QCOMPARE(qFromLittleEndian<quint16>(r.data() + 2), quint16(0xFFFE));
    }

private:
    static void addRows()
    {
        QTest::addColumn<int>("rateIndex");
        QTest::addColumn<int>("receivers");
        QTest::addColumn<int>("receiver");
        QTest::addColumn<double>("offset");
    }

    // The receiver's IQ from the start of a stream of `receivers` at the rate, for `seconds`.
    Iq receive(int rateIndex, int receivers, int receiver, double seconds = kBlockSeconds)
    {
        if (!start(rateIndex, receivers, false, 10))
            return {};
        const auto iq = m_tap.collect(receivers, blockPairs(rateIndex, seconds));
        m_sim->streamStop();
        return iq[std::size_t(receiver)];
    }

    // Sets a receiver's frequency as the plug-in does and waits for the acknowledgement; the
    // stream's packets from then on come from the new tuning.
    bool tune(int receiver, double hz)
    {
        QByteArray request(18 + 8, '\0');
        auto* p = reinterpret_cast<uchar*>(request.data());
        qToLittleEndian<quint16>(0xFF32, p);
        qToLittleEndian<quint16>(0x0008, p + 2);
        qToLittleEndian<quint16>(8, p + 4);
        qToLittleEndian<quint32>(quint32(receiver), p + 6);
        qToLittleEndian<quint32>(1, p + 10);
        qToLittleEndian<quint32>(quint32(std::llround(hz * 10)), p + 18);
        m_command.writeDatagram(request, kSim, kCommandPort);
        if (!m_command.waitForReadyRead(2000))
            return false;
        const QByteArray reply = m_command.receiveDatagram().data();
        if (reply.size() < 18 || qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(reply.constData()) + 2) != 8)
            return false;
        return mark();
    }

    // The replies of both kinds the simulator has heard since the last "stream reset".
    quint64 repliesHeard()
    {
        zvsim::StreamCounters c;
        return m_sim->streamStats(c) ? c.rxReplies + c.txReplies : 0;
    }

    // The tap takes only what the simulator sends from now on.
    bool mark()
    {
        zvsim::SimControl::StreamSequences next;
        if (!m_sim->streamSequences(next))
            return false;
        m_tap.mark(next);
        return true;
    }

    bool start(int rateIndex, int receivers, bool transmit, int seconds)
    {
        return mark()
            && m_sim->streamStart(kHere.toString().toStdString(), kStreamPort, rateIndex, receivers, transmit, seconds);
    }

    std::unique_ptr<zvsim::SimControl> m_sim;
    StreamTap m_tap;
    QUdpSocket m_command;
};

QTEST_MAIN(TestSimScene)
#include "test_sim_scene.moc"
