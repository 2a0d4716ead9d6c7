// End to end in a network of its own: the simulated transceiver streams a tone per receiver,
// the real stream channel hands the frames to the real hub, and the hub's mixed audio comes
// back in the replies, which the simulator keeps in their order from the stream's start.
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

#include "Control/driver/Stream/StreamZavrin2.h"
#include "HubAccess.h"
#include "sim/core/SimControl.h"
#include "support/RxScene.h"

using namespace hubtest;

namespace {
constexpr quint16 kStreamPort = 50002;
const char* const kOwnAddress = "198.18.0.1";
QHostAddress simAddress()
{
    return QHostAddress(QStringLiteral("198.18.0.2"));
}

// The wire format of a receive reply: a 10-byte header (type at byte 2), then 200 stereo
// samples of 24 bits, least significant byte first, left before right.
constexpr std::uint16_t kReceiveType = 0xFFFE;
constexpr std::uint16_t kTransmitType = 0xFFFD;
constexpr int kHeader = 10;
constexpr int kPairs = 200;

double sample24(const zvsim::Bytes& b, std::size_t at)
{
    std::int32_t v = std::int32_t(b[at]) | (std::int32_t(b[at + 1]) << 8) | (std::int32_t(b[at + 2]) << 16);
    if (v & 0x800000)
        v -= 0x1000000;
    return double(v) / 8388608.0;
}

// The audio of every receive reply that carries some, in order.
std::vector<std::vector<Cplx>> audioBlocks(const std::vector<zvsim::Bytes>& replies, int* bare)
{
    std::vector<std::vector<Cplx>> blocks;
    *bare = 0;
    for (const zvsim::Bytes& r : replies) {
        if (r.size() < 4 || (r[2] | (r[3] << 8)) != kReceiveType)
            continue;
        if (r.size() == std::size_t(kHeader)) {
            if (blocks.empty())
                ++*bare;
            continue;
        }
        if (r.size() != std::size_t(kHeader + 6 * kPairs))
            continue;
        std::vector<Cplx> block(kPairs);
        for (int k = 0; k < kPairs; ++k)
            block[std::size_t(k)] = { sample24(r, std::size_t(kHeader + 6 * k)), sample24(r, std::size_t(kHeader + 6 * k + 3)) };
        blocks.push_back(std::move(block));
    }
    return blocks;
}

bool silent(const std::vector<Cplx>& block)
{
    for (const Cplx& v : block)
        if (v.re != 0.0 || v.im != 0.0)
            return false;
    return true;
}
} // namespace

class TestHubStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
    }

    void init()
    {
        QVERIFY(m_sim->streamStop());
        QVERIFY(m_sim->streamReset());
        QVERIFY(m_sim->streamFaults(0));
        QVERIFY(m_sim->streamToneOff(0));
        QVERIFY(m_sim->streamToneOff(1));
        QVERIFY(m_sim->streamMicScene());
        QVERIFY(m_sim->streamCapture(0));
    }

    void toneComesBackInTheReplies_data()
    {
        QTest::addColumn<int>("rateIndex");
        QTest::addColumn<int>("receivers");
        QTest::newRow("one receiver, 39 kS/s") << 0 << 1;
        QTest::newRow("two receivers, 312 kS/s") << 3 << 2;
    }

    void toneComesBackInTheReplies()
    {
        QFETCH(int, rateIndex);
        QFETCH(int, receivers);
        Rig rig(fakehost::FakeBridge::smallPool(), [rateIndex](Options& o) { o.ui.cbSampleRate->setCurrentIndex(rateIndex); });
        DspZavrin2DX& hub = *rig.hub;
        QCOMPARE(A::sampleRate(hub), 39062.5 * (1 << rateIndex));
        hub.Start(true);
        StreamZavrin2 stream(hub.streamDsp());
        QVERIFY(stream.open(kStreamPort, simAddress()));

        // Receiver 0 hears a tone 1 kHz below its centre, receiver 1 one 1.5 kHz below: in
        // LSB they are 1 kHz and 1.5 kHz tones.
        QVERIFY(m_sim->streamTone(0, -1000.0, -30.0, -90.0));
        QVERIFY(m_sim->streamTone(1, -1500.0, -30.0, -90.0));
        QVERIFY(m_sim->streamCapture(8000));
        QVERIFY(m_sim->streamSide(0, 0, 0));
        QVERIFY(m_sim->streamStart(kOwnAddress, kStreamPort, rateIndex, receivers, false, 2));
        QTest::qWait(2300);
        stream.close();
        hub.Start(false);

        const auto replies = m_sim->streamCaptured(0, 8000);
        int bare = 0;
        const auto blocks = audioBlocks(replies, &bare);
        const QString summary = QString("%1 replies, %2 bare first, %3 with audio").arg(replies.size()).arg(bare).arg(blocks.size());
        qInfo().noquote() << summary;
        QVERIFY2(blocks.size() > 100, qPrintable(summary));
        // The first 17 mixed blocks after the start are silence, the next one is not.
        int silentFirst = 0;
        while (silentFirst < int(blocks.size()) && silent(blocks[std::size_t(silentFirst)]))
            ++silentFirst;
        if (receivers == 1)
            QCOMPARE(silentFirst, 17);
        else
            QVERIFY2(silentFirst >= 17 && silentFirst <= 20, qPrintable(QString::number(silentFirst)));

        // Later on the tones of the receivers in the frame, both channels alike.
        std::vector<Cplx> audio;
        for (std::size_t b = blocks.size() - 60; b < blocks.size(); ++b)
            audio.insert(audio.end(), blocks[b].begin(), blocks[b].end());
        const int n = int(audio.size());
        const double at1000 = zvtest::realToneLevelDb(audio.data(), n, 1000.0 / kRate);
        const double at1500 = zvtest::realToneLevelDb(audio.data(), n, 1500.0 / kRate);
        const double right1000 = zvtest::realToneLevelDb(audio.data(), n, 1000.0 / kRate, true);
        const QString levels = QString("1000 Hz %1 dB (right %2), 1500 Hz %3 dB").arg(at1000).arg(right1000).arg(at1500);
        qInfo().noquote() << levels;
        QVERIFY2(at1000 > -40.0, qPrintable(levels));
        QVERIFY2(std::fabs(at1000 - right1000) < 1.0, qPrintable(levels));
        if (receivers == 2) {
            QVERIFY2(at1500 > -40.0 && std::fabs(at1500 - at1000) < 6.0, qPrintable(levels));
        } else {
            QVERIFY2(at1500 < at1000 - 40.0, qPrintable(levels));
            QVERIFY2(zvtest::toneSinadDb(audio.data(), n, 1000.0, kRate) > 30.0, qPrintable(levels));
        }
    }

    // A 1 kHz tone at the transceiver's microphone, transmitted in LSB (the mode the hub
    // starts in), comes back in the transmit replies as IQ 1 kHz below the carrier.
    void microphoneToneComesBackAsTransmitIq()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setActiveTransmitter(0, true);
        hub.setRxTxMode(true, false);
        StreamZavrin2 stream(hub.streamDsp());
        QVERIFY(stream.open(kStreamPort, simAddress()));
        QVERIFY(m_sim->streamMicTone(1000.0, -20.0));
        QVERIFY(m_sim->streamCapture(1000, zvsim::SimControl::Replies::Transmit));
        QVERIFY(m_sim->streamSide(0, 0, 0));
        QVERIFY(m_sim->streamStart(kOwnAddress, kStreamPort, 0, 1, true, 2));
        QTest::qWait(2300);
        stream.close();
        QVERIFY(m_sim->streamMicScene());
        hub.setRxTxMode(false, false);

        const auto replies = m_sim->streamCaptured(0, 1000);
        std::vector<Cplx> iq;
        int answered = 0;
        for (const zvsim::Bytes& r : replies) {
            QCOMPARE(int(r[2] | (r[3] << 8)), int(kTransmitType));
            if (r.size() != std::size_t(kHeader + 6 * kPairs))
                continue;
            // The first half second: the speech chain's soft start and level control settle.
            if (++answered <= 100)
                continue;
            for (int k = 0; k < kPairs; ++k)
                iq.push_back({ sample24(r, std::size_t(kHeader + 6 * k)), sample24(r, std::size_t(kHeader + 6 * k + 3)) });
        }
        const QString summary = QString("%1 transmit replies, %2 with IQ").arg(replies.size()).arg(answered);
        qInfo().noquote() << summary;
        QVERIFY2(answered > 250, qPrintable(summary));
        const int n = int(iq.size());
        const double below = zvtest::toneLevelDb(iq.data(), n, -1000.0 / kRate);
        const double above = zvtest::toneLevelDb(iq.data(), n, 1000.0 / kRate);
        const QString levels = QString("-1000 Hz %1 dB, +1000 Hz %2 dB").arg(below).arg(above);
        qInfo().noquote() << levels;
        QVERIFY2(below > -30.0 && below > above + 40.0, qPrintable(levels));
        // The strongest line of the spectrum lies at -1 kHz.
        for (double hz : { -3000.0, -2000.0, -500.0, 0.0, 500.0, 2000.0 })
            QVERIFY2(zvtest::toneLevelDb(iq.data(), n, hz / kRate) < below - 20.0, qPrintable(QString::number(hz)));
    }

    void bandScopeOnceEnabled()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QSignalSpy bandscope(&hub, &DspZavrin2DX::bandscope);
        hub.Start(true);
        StreamZavrin2 stream(hub.streamDsp());
        QVERIFY(stream.open(kStreamPort, simAddress()));
        QVERIFY(m_sim->streamSide(50, 0, 0));
        QVERIFY(m_sim->streamStart(kOwnAddress, kStreamPort, 0, 1, false, 3));
        QTest::qWait(600);
        QCOMPARE(bandscope.count(), 0);
        hub.setBandscopeEnable(true);
        QVERIFY(QTest::qWaitFor([&] { return bandscope.count() > 0; }, 2000));
        hub.setBandscopeEnable(false);
        QVERIFY(m_sim->streamStop());
        stream.close();
        hub.Start(false);
        std::vector<float> line;
        std::vector<float> waterfall;
        hub.readBandScopeSpectrum(line, waterfall);
        QCOMPARE(line.size(), std::size_t(4096));
    }

private:
    std::unique_ptr<zvsim::SimControl> m_sim;
};

QTEST_MAIN(TestHubStream)
#include "test_hub_stream.moc"
