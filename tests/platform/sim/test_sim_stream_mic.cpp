// The simulator's chosen microphone in its transmit requests (one tone, two tones, silence,
// the scene) and a capture that keeps only the transmit replies, read straight off the wire
// by a plain socket on the plug-in side's address.
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

#include "sim/core/SimControl.h"

namespace
{
const QHostAddress kHere(QStringLiteral("198.18.0.1"));
const QHostAddress kSim(QStringLiteral("198.18.0.2"));
constexpr quint16 kPort = 50002;
constexpr int kPairs = 200;
constexpr double kRate = 39062.5;

double sample24(const uchar* b)
{
    // The bytes come lowest first. They are joined unsigned, so a negative value needs its sign
    // restored below: FF FF FF gives 16777215, and less 16777216 that is -1.
    std::int32_t v = std::int32_t(b[0]) | (std::int32_t(b[1]) << 8) | (std::int32_t(b[2]) << 16);
    if (v & 0x800000)
        v -= 0x1000000;
    return double(v) / 8388607.0;
}

// Least-squares amplitude of a cos + b sin at f in x.
double realAmplitude(const std::vector<double>& x, double f)
{
    // Sums for the two normal equations. The cross term cs cannot be dropped, because the samples
    // need not span whole periods: 8000 samples at 1000 Hz are 204.8 of them.
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double c = std::cos(2 * M_PI * f * double(k));
        const double s = std::sin(2 * M_PI * f * double(k));
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += x[k] * c;
        ys += x[k] * s;
    }
    // The frequency f is in cycles per sample and must not be 0 or 0.5: the sine is then zero at
    // every sample, and so is this determinant.
    const double det = cc * ss - cs * cs;
    return std::hypot((yc * ss - ys * cs) / det, (ys * cc - yc * cs) / det);
}
} // namespace

// All tests talk to one running simulator, whose settings outlast a test. Each therefore switches
// its capture off again, and the microphone test also goes back to the scene.
class TestSimStreamMic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Outside the runner this is null. A failure in initTestCase makes QtTest skip the other
        // tests, which is why they use m_sim without checking it.
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
    }

    void refusesBadRequests()
    {
        // Covers missing words, frequencies that are negative or above half of kRate, a level over
        // full scale, tones with just one frequency, unknown words, a value that is no number and
        // a word too many.
        for (const char* bad :
            { "stream mic", "stream mic tone 1000", "stream mic tone 30000 -20", "stream mic tone -5 -20",
                "stream mic tone 1000 3", "stream mic tones 1000 -20", "stream mic noise",
                "stream mic tone x -20", "stream capture 10 both", "stream capture 10 transmit extra" })
            QVERIFY2(!m_sim->request(bad), bad);
        // A well-formed capture request is accepted, so the ones above were refused for their
        // words and not because capturing is unavailable.
        QVERIFY(m_sim->request("stream capture 10 receive"));
        QVERIFY(m_sim->streamCapture(0));
    }

    void microphoneAndTransmitCapture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("f1");
        QTest::addColumn<double>("f2");
        QTest::addColumn<double>("level");
        QTest::newRow("one tone") << "tone" << 1000.0 << 0.0 << -20.0;
        QTest::newRow("two tones") << "tones" << 700.0 << 1900.0 << -12.0;
        QTest::newRow("silence") << "silence" << 0.0 << 0.0 << 0.0;
        QTest::newRow("scene") << "scene" << 0.0 << 0.0 << 0.0;
    }
    void microphoneAndTransmitCapture()
    {
        QFETCH(QString, kind);
        QFETCH(double, f1);
        QFETCH(double, f2);
        QFETCH(double, level);
        // Stop and reset come before the new start, because the count of replies near the end is
        // compared with what this row alone has written.
        QVERIFY(m_sim->streamStop());
        QVERIFY(m_sim->streamReset());
        if (kind == "tone")
            QVERIFY(m_sim->streamMicTone(f1, level));
        else if (kind == "tones")
            QVERIFY(m_sim->streamMicTones(f1, f2, level));
        else if (kind == "silence")
            QVERIFY(m_sim->streamMicSilence());
        else
            QVERIFY(m_sim->streamMicScene());
        QVERIFY(m_sim->streamCapture(20, zvsim::SimControl::Replies::Transmit));

        QUdpSocket socket;
        QVERIFY(socket.bind(kHere, kPort));
        // The requests of the row before may still be on their way: only this start's count.
        zvsim::SimControl::StreamSequences from;
        // Has to be read after the stop and before the start, as it marks the point from which
        // sequence numbers belong to this row.
        QVERIFY(m_sim->streamSequences(from));
        QVERIFY(m_sim->streamStart(kHere.toString().toStdString(), kPort, 0, 1, true, 2));
        std::vector<double> re;
        std::vector<double> im;
        std::vector<QByteArray> answers;
        quint64 written = 0;
        QElapsedTimer t;
        t.start();
        // 40 requests hold 8000 samples, about 0.2 s of signal; the 5 s only bound a run in which
        // nothing arrives.
        while (int(re.size()) < 40 * kPairs && t.elapsed() < 5000) {
            if (!socket.waitForReadyRead(100))
                continue;
            while (socket.hasPendingDatagrams()) {
                QByteArray d = socket.receiveDatagram().data();
                const auto* p = reinterpret_cast<const uchar*>(d.constData());
                // This check also guards the fixed offsets read below, which reach up to byte
                // 1209.
                if (d.size() != 10 + 6 * kPairs)
                    continue;
                // A receive frame is answered with its bare header. These replies count in written
                // but must not turn up in the capture, which is what the filter is tested against.
                if (p[2] == 0xFE && p[3] == 0xFF) {
                    socket.writeDatagram(d.left(10), kSim, kPort);
                    ++written;
                    continue;
                }
                if (p[2] != 0xFD || p[3] != 0xFF
                    || !zvsim::SimControl::sequenceFrom(qFromLittleEndian<quint16>(p + 6), from.transmit))
                    continue;
                for (int k = 0; k < kPairs; ++k) {
                    re.push_back(sample24(p + 10 + 6 * k));
                    im.push_back(sample24(p + 13 + 6 * k));
                }
                // The reply carries IQ of its own: a marker in the first pair.
                d[10] = char(answers.size());
                // Stored after the marker is set, so that the comparison with the capture sees the
                // bytes that were really sent.
                answers.push_back(d);
                socket.writeDatagram(d, kSim, kPort);
                ++written;
            }
        }
        QVERIFY(m_sim->streamStop());
        QVERIFY(int(re.size()) >= 40 * kPairs);
        QVERIFY(re == im);
        double peak = 0.0;
        for (double v : re)
            peak = std::max(peak, std::fabs(v));
        // The level applies to each tone, not to their sum: -20 gives 0.1, and -12 gives about
        // 0.251 for each of the two.
        const double a = std::pow(10.0, level / 20.0);
        if (kind == "silence")
            QCOMPARE(peak, 0.0);
        if (kind == "scene")
            QVERIFY(peak > 1e-3);
        if (kind == "tone" || kind == "tones") {
            for (double f : { f1, f2 }) {
                if (f <= 0.0)
                    continue;
                const double got = realAmplitude(re, f / kRate);
                QVERIFY2(std::fabs(got / a - 1.0) < 0.01,
                    qPrintable(QString("%1 Hz: %2, want %3").arg(f).arg(got).arg(a)));
            }
            // Two tones can peak together at twice the amplitude of one. The small allowance
            // covers rounding to 24 bits, where one step is about 1.2e-7.
            QVERIFY(peak <= (kind == "tones" ? 2 : 1) * a + 1e-6);
            // 1300 Hz is in none of the rows, so a fit there must find less than a hundredth of
            // the tone, 40 dB down.
            QVERIFY(realAmplitude(re, 1300.0 / kRate) < a / 100);
        }

        // Only the transmit replies were kept, as sent, in their order.
        // Every reply has reached the simulator before the next row's start: none goes to its
        // capture.
        const auto heard = [this] {
            zvsim::StreamCounters c;
            return quint64(m_sim->streamStats(c) ? c.rxReplies + c.txReplies : 0);
        };
        // Datagrams are still in flight after the last write, so the count is polled. If the
        // statistics cannot be read, heard() gives 0 and the polling goes on.
        QTRY_COMPARE_WITH_TIMEOUT(heard(), written, 3000);
        // Asks for far more than 20, so that a capture running past its limit would show.
        const auto kept = m_sim->streamCaptured(0, 1000);
        QCOMPARE(int(kept.size()), 20);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // The sizes must agree first, because std::equal takes its length from the kept
            // datagram alone and would read past a shorter answer.
            QCOMPARE(int(kept[i].size()), answers[i].size());
            QVERIFY(std::equal(
                kept[i].begin(), kept[i].end(), reinterpret_cast<const uchar*>(answers[i].constData())));
        }
        QVERIFY(m_sim->streamMicScene());
        QVERIFY(m_sim->streamCapture(0));
    }

private:
    std::unique_ptr<zvsim::SimControl> m_sim;
};

QTEST_MAIN(TestSimStreamMic)
#include "test_sim_stream_mic.moc"
