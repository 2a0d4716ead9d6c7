// The stand-alone simulator's options, run in the test's own network namespace on the
// plug-in side's address (no plug-in channel is open here, so the port is free).
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

namespace {
const QHostAddress kHere(QStringLiteral("198.18.0.1"));
constexpr quint16 kPort = 50021;

QByteArray infoRequest()
{
    return QByteArray::fromHex("32FF1A000000000000000100000000000000");
}
}

class TestSimExecutable : public QObject
{
    Q_OBJECT
private slots:
    void optionsShapeTheDevice()
    {
        const QString binary = qEnvironmentVariable("ZV_BINARY_DIR") + "/platform/sim/zavrin2-sim";
        QProcess sim;
        sim.start(binary, {"--address", kHere.toString(), "--port", QString::number(kPort), "--version", "73.9",
                              "--serial", "31337", "--drop", "0x1a:1", "--max-seconds", "20"});
        QVERIFY2(sim.waitForStarted(5000), qPrintable(binary));
        QVERIFY2(sim.waitForReadyRead(5000), "the simulator announces its port once bound");

        QUdpSocket client;
        QVERIFY(client.bind(kHere, 0));
        QByteArray answer;
        for (int attempt = 0; attempt < 2; ++attempt) {
            client.writeDatagram(infoRequest(), kHere, kPort);
            if (client.waitForReadyRead(300))
                answer = client.receiveDatagram().data();
            QCOMPARE(answer.isEmpty(), attempt == 0); // the first is dropped
        }
        QCOMPARE(answer.size(), 50);
        const auto* p = reinterpret_cast<const uchar*>(answer.constData());
        QCOMPARE(qFromLittleEndian<quint16>(p + 22), quint16(73));
        QCOMPARE(qFromLittleEndian<quint16>(p + 24), quint16(9));
        QCOMPARE(qFromLittleEndian<quint32>(p + 38), 31337u);

        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
    }

    void badOptionIsRefused()
    {
        QProcess sim;
        sim.start(qEnvironmentVariable("ZV_BINARY_DIR") + "/platform/sim/zavrin2-sim", {"--port", "none"});
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardError().contains("usage"));
    }
};

QTEST_GUILESS_MAIN(TestSimExecutable)
#include "test_sim_executable.moc"
