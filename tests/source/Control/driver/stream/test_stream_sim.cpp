// The stream channel against the simulated transceiver in a network of its own: a
// synthetic band on two receivers with transmit requests and side packets, then the same
// with faults injected; both end with the transceiver falling silent.
#include <QHostAddress>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

#include <memory>

#include "Control/driver/Stream/StreamZavrin2.h"
#include "StreamFixture.h"
#include "sim/core/SimControl.h"

using namespace streamtest;

namespace {
constexpr quint16 kStreamPort = 50002;
const char* const kOwnAddress = "198.18.0.1";
QHostAddress simAddress()
{
    return QHostAddress(QStringLiteral("198.18.0.2"));
}
}

class TestStreamSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void streams_data();
    void streams();

private:
    std::unique_ptr<zvsim::SimControl> m_sim;
};

void TestStreamSim::initTestCase()
{
    m_sim = zvsim::SimControl::fromEnvironment();
    QVERIFY2(m_sim, "runs only inside the namespace runner");
}

void TestStreamSim::init()
{
    QVERIFY(m_sim->streamStop());
    QVERIFY(m_sim->streamFaults(0));
    QVERIFY(m_sim->streamReset());
}

void TestStreamSim::streams_data()
{
    QTest::addColumn<int>("rateExponent");
    QTest::addColumn<int>("faultEvery");
    QTest::addColumn<int>("seconds");
    QTest::newRow("clean, 2 x 78 kS/s") << 1 << 0 << 2;
    QTest::newRow("faults, 2 x 156 kS/s") << 2 << 5 << 3;
}

void TestStreamSim::streams()
{
    QFETCH(int, rateExponent);
    QFETCH(int, faultEvery);
    QFETCH(int, seconds);
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    QSignalSpy closed(&stream, &StreamZavrin2::forceClose);
    // sPower comes from the side worker's thread: counted there, read here.
    std::atomic<int> power{0};
    connect(&stream, &StreamZavrin2::sPower, this, [&power](double) { ++power; }, Qt::DirectConnection);
    int buttons = 0;
    connect(&stream, &StreamZavrin2::buttons, this, [&](QByteArray b) {
        QCOMPARE(b.size(), 34);
        ++buttons;
    });
    QVERIFY(stream.open(kStreamPort, simAddress()));
    QVERIFY(m_sim->streamSide(100, 100, 250));
    QVERIFY(m_sim->streamFaults(faultEvery));
    QVERIFY(m_sim->streamStart(kOwnAddress, kStreamPort, rateExponent, 2, true, seconds));

    QTest::qWait(seconds * 1000);
    QVERIFY2(closed.isEmpty(), "the watchdog must not fire while the transceiver streams");
    // Silence now: closed 500 to 1000 ms after the last answered packet, once.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 3000);
    QVERIFY(!stream.isOpen());

    zvsim::StreamCounters c;
    QVERIFY(m_sim->streamStats(c));
    const auto s = stream.statistics();
    const QString summary = QString::fromStdString(c.format())
        + QString(" | answered %1 drops %2 rejected %3").arg(s.answered).arg(s.queueDrops).arg(s.rejected);
    qInfo().noquote() << summary;
    const quint64 expectedPerReceiver = quint64(seconds * 39062.5 * (1 << rateExponent) / 200);
    QVERIFY2(c.rxSent + c.skipped >= 2 * expectedPerReceiver * 9 / 10, qPrintable(summary));
    // Every reply sent arrived, each a receive or transmit reply (those from the history too).
    QVERIFY2(c.rxReplies + c.txReplies == s.answered && c.malformed == 0, qPrintable(summary));
    QVERIFY2(c.full > 0 && c.txReplies > 0, qPrintable(summary));
    QCOMPARE(s.queueDrops, quint64(0));
    if (faultEvery == 0) {
        QVERIFY2(c.rxReplies == c.rxSent && c.txReplies == c.txSent, qPrintable(summary));
        QCOMPARE(s.rejected, quint64(0));
    } else {
        QVERIFY2(c.faults > 0 && s.rejected > 0, qPrintable(summary));
    }
    QVERIFY(power.load() > 0);
    QVERIFY(buttons > 0);

    // The hub got the band on both receivers: within the scene's level, not silence.
    const auto blocks = hub.locked([&] { return hub.rxSecond; });
    QVERIFY(!blocks.isEmpty());
    double peak = 0.0;
    for (const auto& v : blocks.last())
        peak = std::max(peak, std::abs(v.re) + std::abs(v.im));
    QVERIFY2(peak > 1e-4 && peak < 8e-3, qPrintable(QString::number(peak)));
    const auto frames = hub.locked([&] { return hub.bsFrames; });
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.first().size(), 4096);
}

QTEST_MAIN(TestStreamSim)
#include "test_stream_sim.moc"
