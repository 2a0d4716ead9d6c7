// The simulator's chosen tone per receiver and its ordered capture of replies, read straight
// off the wire by a plain socket on the plug-in side's address.
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "sim/core/SimControl.h"
#include "support/IqAnalysis.h"

namespace {
const QHostAddress kHere(QStringLiteral("198.18.0.1"));
const QHostAddress kSim(QStringLiteral("198.18.0.2"));
constexpr quint16 kPort = 50002;
constexpr int kPairs = 200;

// Absolute size of the complex fit, so the tone's phase at the first pair does not matter. f is in
// cycles per sample: -1000 Hz at 39062.5 Hz is passed as -0.0256.
double toneAmplitude(const zvtest::Iq& x, double f)
{
    return std::abs(zvtest::toneFit(x, f));
}
} // namespace

class TestSimStreamTone : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
    }

    void toneAndCapture_data()
    {
        QTest::addColumn<int>("rateIndex");
        QTest::addColumn<int>("receivers");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("noise");
        QTest::newRow("39 kS/s, one receiver") << 0 << 1 << -1000.0 << -20.0 << -400.0;
        QTest::newRow("156 kS/s, two receivers, noise") << 2 << 2 << 25000.0 << -30.0 << -50.0;
    }

    void toneAndCapture()
    {
        QFETCH(int, rateIndex);
        QFETCH(int, receivers);
        QFETCH(double, offset);
        QFETCH(double, level);
        QFETCH(double, noise);
        // Each index step doubles the rate: index 2 gives 39062.5 * 4 = 156250 Hz.
        const double rate = 39062.5 * (1 << rateIndex);
        // Tone and capture are set while the stream is stopped and before it starts, so the first
        // packet already carries the tone and the first reply is already captured. The stop also
        // ends a stream left running by a row that failed halfway.
        QVERIFY(m_sim->streamStop());
        QVERIFY(m_sim->streamReset());
        QVERIFY(m_sim->streamTone(0, offset, level, noise));
        QVERIFY(m_sim->streamToneOff(1));
        // Refused in turn: receiver index 2, an offset of 200000 and a level above 0. They follow
        // the accepted tone, so the amplitude check below would also notice if a refused call had
        // replaced it.
        QVERIFY(!m_sim->streamTone(2, 0.0, -20.0));
        QVERIFY(!m_sim->streamTone(0, 200000.0, -20.0));
        QVERIFY(!m_sim->streamTone(0, 100.0, 3.0));
        QVERIFY(m_sim->streamCapture(30));

        QUdpSocket socket;
        // Bound before the start, so that the first packets find an open port.
        QVERIFY(socket.bind(kHere, kPort));
        QVERIFY(m_sim->streamStart(kHere.toString().toStdString(), kPort, rateIndex, receivers, false, 2));
        std::vector<std::complex<double>> iq0;
        std::vector<std::complex<double>> iq1;
        std::vector<quint16> sent;
        QElapsedTimer t;
        t.start();
        // Forty blocks of receiver 0, 8000 pairs, or 5 s, whichever comes first; the count is
        // checked after the stop.
        while (int(iq0.size()) < 40 * kPairs && t.elapsed() < 5000) {
            if (!socket.waitForReadyRead(100))
                continue;
            while (socket.hasPendingDatagrams()) {
                const QByteArray d = socket.receiveDatagram().data();
                const auto* p = reinterpret_cast<const uchar*>(d.constData());
                // A receive packet is a 10-byte header and 200 pairs of 6 bytes, 1210 in all, with
                // 0xFFFE stored low byte first.
                if (d.size() != 10 + 6 * kPairs || p[2] != 0xFE || p[3] != 0xFF)
                    continue;
                QCOMPARE(int(p[8]), receivers);
                auto& iq = p[9] == 0 ? iq0 : iq1;
                const zvtest::Iq block = zvsim::SimControl::pairs(zvsim::Bytes(p, p + d.size()));
                iq.insert(iq.end(), block.begin(), block.end());
                // Sequence numbers of both receivers go into one list, in the order they are
                // answered, to be matched with the captured replies.
                sent.push_back(quint16(p[6] | (p[7] << 8)));
                // Answered with the bare header, as a stream without audio does.
                socket.writeDatagram(d.left(10), kSim, kPort);
            }
        }
        QVERIFY(m_sim->streamStop());
        QVERIFY(int(iq0.size()) >= 40 * kPairs);
        // Decibels to amplitude relative to full scale: -20 gives 0.1, -30 about 0.0316.
        const double want = std::pow(10.0, level / 20.0);
        const double got = toneAmplitude(iq0, offset / rate);
        QVERIFY2(std::fabs(got / want - 1.0) < 0.01, qPrintable(QString("amplitude %1, want %2").arg(got).arg(want)));
        // The tone and nothing else: what is left after it is the noise asked for.
        const double noiseDb = zvtest::residualDb(iq0, offset / rate);
        // A noise level of -300 or lower counts as no noise. The residual then only has to stay
        // below -90; floorDb appears in the failure message alone.
        const double floorDb = noise > -300.0 ? noise : -120.0;
        QVERIFY2(noise > -300.0 ? std::fabs(noiseDb - noise) < 1.5 : noiseDb < -90.0,
            qPrintable(QString("residual %1 dBFS, floor %2").arg(noiseDb).arg(floorDb)));
        if (receivers == 2) {
            QVERIFY(iq1.size() >= 20 * kPairs);
            QVERIFY2(toneAmplitude(iq1, offset / rate) < want / 10.0, "receiver 1 keeps the synthetic band");
        }

        // The first 30 replies, in the order they came, from the stream's start on.
        QTest::qWait(100);
        // The wait lets the last replies arrive. Asking for 1000 must still give 30, the limit set
        // by streamCapture, and at least 40 packets were recorded, so sent[i] stays in range.
        const auto kept = m_sim->streamCaptured(0, 1000);
        QCOMPARE(int(kept.size()), 30);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            QCOMPARE(int(kept[i].size()), 10);
            QCOMPARE(quint16(kept[i][6] | (kept[i][7] << 8)), sent[i]);
        }
        // From index 25 only five of the 30 are left, so a count of 10 is cut short.
        QCOMPARE(int(m_sim->streamCaptured(25, 10).size()), 5);
    }

private:
    std::unique_ptr<zvsim::SimControl> m_sim;
};

QTEST_MAIN(TestSimStreamTone)
#include "test_sim_stream_tone.moc"
