// The stand-alone simulator's options, run in the test's own network namespace on the
// plug-in side's address (no plug-in channel is open here, so the port is free).
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/core/SimControl.h"
#include "support/IqAnalysis.h"
#include "support/ProgramRun.h"

namespace {
// ZV_SIM_FILE has to be a string literal from the build, because QStringLiteral turns it into a
// QString at compile time.
const QString kBinary = QStringLiteral(ZV_SIM_FILE);
const QHostAddress kHere(QStringLiteral("198.18.0.1"));
constexpr quint16 kPort = 50021;

// The request is 18 bytes long with little-endian fields: 0xFF32 at offset 0 and the code 0x001A
// at offset 2, the same code that --drop 0x1a:1 counts.
QByteArray infoRequest()
{
    return QByteArray::fromHex("32FF1A000000000000000100000000000000");
}
}

// Starts the simulator program as a child process and judges it from outside, by its datagrams,
// its control channel, its error text and its exit code. The cases that talk to a running
// simulator first wait for its output, which means the port is bound, and only then send anything.
// Each case that serves or tries to bind has its own command port (50021, 50051, 50041, 50031), so
// one case cannot block another. A failed check returns from the method at once, and the QProcess
// destructor then kills a child still running; --max-seconds limits the run as well.
class TestSimExecutable : public QObject
{
    Q_OBJECT
private slots:
    void optionsShapeTheDevice()
    {
        const QString binary = kBinary;
        QProcess sim;
        sim.start(binary, {"--address", kHere.toString(), "--port", QString::number(kPort), "--version", "73.9",
                              "--serial", "31337", "--drop", "0x1a:1", "--max-seconds", "20"});
        QVERIFY2(sim.waitForStarted(5000), qPrintable(binary));
        // Without this wait the first request could reach a port not yet bound, and its silence
        // would pass for the requested drop.
        QVERIFY2(sim.waitForReadyRead(5000), "the simulator announces its port once bound");

        QUdpSocket client;
        // Port 0 lets the system choose a free port; the simulator's answer comes back to it.
        QVERIFY(client.bind(kHere, 0));
        QByteArray answer;
        // With --drop 0x1a:1 attempt 0 must stay silent for its whole 300 ms and attempt 1 must be
        // answered, which shows that the drop count runs out after one request.
        for (int attempt = 0; attempt < 2; ++attempt) {
            client.writeDatagram(infoRequest(), kHere, kPort);
            if (client.waitForReadyRead(300))
                answer = client.receiveDatagram().data();
            QCOMPARE(answer.isEmpty(), attempt == 0); // the first is dropped
        }
        // The size check comes first and returns on failure, so the reads below stay inside the
        // buffer: the last one ends at byte 38 + 4 = 42 of 50.
        QCOMPARE(answer.size(), 50);
        const auto* p = reinterpret_cast<const uchar*>(answer.constData());
        // Version 73.9 travels as two separate 16-bit numbers, 73 at offset 22 and 9 at offset 24,
        // not as one decimal value.
        QCOMPARE(qFromLittleEndian<quint16>(p + 22), quint16(73));
        QCOMPARE(qFromLittleEndian<quint16>(p + 24), quint16(9));
        QCOMPARE(qFromLittleEndian<quint32>(p + 38), 31337u);

        // On Unix terminate() sends SIGTERM. A process that did not handle it would be reported as
        // CrashExit, so NormalExit with code 0 shows an orderly shutdown.
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
    }

    // The scene options reach the stream as the control channel's requests would.
    void sceneOptionsReachTheStream()
    {
        // fds[0] stays with the test and fds[1] goes to the simulator.
        int fds[2];
        // Only the simulator's end goes to the child: were ours inherited, the channel would
        // never close.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // Clears the close-on-exec flag on fds[1] alone, so that end survives exec under the same
        // number that --control-fd names.
        QCOMPARE(::fcntl(fds[1], F_SETFD, 0), 0);
        QProcess sim;
        sim.start(kBinary, {"--address", kHere.toString(), "--port", "50051", "--control-fd", QString::number(fds[1]),
                               "--scene", "0:usb,f=5000,l=-20", "--scene-noise", "0:-80", "--scene-seed", "0:12",
                               "--scene", "0:tone,at=7100000,l=-30", "--transmit-blank", "--max-seconds", "20"});
        // Once started, the child has its own copy of fds[1] and the test can drop its own. If
        // that stayed open, this side would see no end of file should the simulator die.
        QVERIFY(sim.waitForStarted(5000));
        ::close(fds[1]);
        QVERIFY2(sim.waitForReadyRead(5000), "the simulator announces its port once bound");
        {
            zvsim::SimControl control(fds[0]);
            const std::vector<std::string> shown = control.sceneShow(0);
            // Signals are numbered in command-line order, although the noise and seed options
            // stand between them. The usb signal also shows tone=1000, which the option left out.
            const std::vector<std::string> expected = {"source scene", "signal 0 usb,f=5000,l=-20,tone=1000",
                "signal 1 tone,at=7100000,l=-30", "noise -80", "seed 12"};
            QString got;
            for (const std::string& line : shown)
                got += QString::fromStdString(line) + '|';
            QVERIFY2(shown == expected, qPrintable(got));

            QUdpSocket stream;
            // The socket is bound before the stream is started, so the first blocks find a
            // receiver.
            QVERIFY(stream.bind(kHere, 50062));
            QVERIFY(control.streamStart(kHere.toString().toStdString(), 50062, 0, 1, true, 5));
            zvtest::Iq iq;
            int blankRequests = 0;
            QElapsedTimer t;
            t.start();
            // Runs until both goals are met, 20 * 200 = 4000 pairs and three blank requests, or
            // until 5 s have passed.
            while ((iq.size() < 20 * 200 || blankRequests < 3) && t.elapsed() < 5000) {
                if (!stream.waitForReadyRead(100))
                    continue;
                while (stream.hasPendingDatagrams()) {
                    const QByteArray d = stream.receiveDatagram().data();
                    const zvsim::Bytes b(d.begin(), d.end());
                    const zvtest::Iq block = zvsim::SimControl::pairs(b);
                    if (block.empty())
                        continue;
                    // 0xFFFD at offset 2 marks a transmit request. It counts only if exactly 1200
                    // zero bytes follow its first 10, and it stays out of iq in either case, as
                    // its zeros would falsify the levels measured below.
                    if (qFromLittleEndian<quint16>(b.data() + 2) == 0xFFFD)
                        blankRequests += d.mid(10) == QByteArray(1200, 0) ? 1 : 0;
                    else
                        iq.insert(iq.end(), block.begin(), block.end());
                }
            }
            QVERIFY(control.streamStop());
            // The loop may also have ended on its time limit, so both goals are checked again
            // here.
            QVERIFY(blankRequests >= 3);
            QVERIFY(iq.size() >= 20 * 200);
            // Cuts the run to a fixed 4000 pairs for both measurements. The usb signal at f=5000
            // with its 1000 Hz tone lies at 6000 Hz, which is 6000 / 39062.5 = 0.1536 cycles per
            // sample.
            iq.resize(20 * 200);
            // The tone 1 kHz above the carrier; the station on the dial is far off 0 Hz.
            QVERIFY(std::fabs(zvtest::toneDb(iq, 6000 / 39062.5) + 20) < 0.05);
            // What remains beside that tone must match --scene-noise, -80 within 0.5 dB. The
            // second signal, at l=-30, would break this if it leaked into the samples.
            QVERIFY(std::fabs(zvtest::residualDb(iq, 6000 / 39062.5) + 80) < 0.5);
        }
        ::close(fds[0]); // the simulator stops when its control channel closes
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 0);
    }

    // Qt Test pairs these rows with commandLine() by name. The rows asking for help have an empty
    // refusal; the others hold the expected error text.
    void commandLine_data()
    {
        zvtest::addCommandLineColumns();
        const QString address = "is not an IPv4 address (four numbers 0-255 with dots, such as 127.0.0.1)";
        const QString port = "is not a command port number (1-65534; the stream port is the next one)";
        QTest::newRow("--help") << QStringList{"--help"} << QString();
        QTest::newRow("-h after options") << QStringList{"--port", "5", "-h"} << QString();
        QTest::newRow("port above 16 bits") << QStringList{"--port", "70000"} << "--port: \"70000\" " + port;
        // 65535 is a valid 16-bit port, but the stream would need 65535 + 1 = 65536, which is not.
        QTest::newRow("last port: no room for the stream")
            << QStringList{"--port", "65535"} << "--port: \"65535\" " + port;
        QTest::newRow("port 0") << QStringList{"--port", "0"} << "--port: \"0\" " + port;
        QTest::newRow("port none") << QStringList{"--port", "none"} << "--port: \"none\" " + port;
        // With no value to quote, this message is worded differently and cannot reuse the shared
        // ending.
        QTest::newRow("port missing") << QStringList{"--port"}
                                      << "--port: missing; expected a command port number (1-65534; the stream port "
                                         "is the next one)";
        // The word after --port is taken as its value even if it looks like an option, so the
        // error names --port.
        QTest::newRow("option as the value") << QStringList{"--port", "--boot"} << "--port: \"--boot\" " + port;
        QTest::newRow("address 999") << QStringList{"--address", "999.1.1.1"} << "--address: \"999.1.1.1\" " + address;
        QTest::newRow("host name") << QStringList{"--address", "localhost"} << "--address: \"localhost\" " + address;
        QTest::newRow("second address")
            << QStringList{"--second-address", "198.18.0"} << "--second-address: \"198.18.0\" " + address;
        QTest::newRow("version without minor")
            << QStringList{"--version", "72"}
            << "--version: \"72\" is not a firmware version MAJOR.MINOR (two numbers 0-65535)";
        // 65536 is one past the range and would become 0 if cut to 16 bits; the serial 4294967296
        // and the drop code 0x10000 below probe the same edge.
        QTest::newRow("version beyond 16 bits")
            << QStringList{"--version", "72.65536"}
            << "--version: \"72.65536\" is not a firmware version MAJOR.MINOR (two numbers 0-65535)";
        QTest::newRow("negative serial")
            << QStringList{"--serial", "-1"} << "--serial: \"-1\" is not a serial number (0-4294967295)";
        QTest::newRow("serial beyond 32 bits")
            << QStringList{"--serial", "4294967296"}
            << "--serial: \"4294967296\" is not a serial number (0-4294967295)";
        QTest::newRow("drop without count")
            << QStringList{"--drop", "0x1a"}
            << "--drop: \"0x1a\" is not CODE:N (CODE 0-65535, 0x0-0xFFFF or any; N 0-2147483647 requests)";
        QTest::newRow("drop code beyond 16 bits")
            << QStringList{"--drop", "0x10000:1"}
            << "--drop: \"0x10000:1\" is not CODE:N (CODE 0-65535, 0x0-0xFFFF or any; N 0-2147483647 requests)";
        QTest::newRow("short size")
            << QStringList{"--short", "any:-3"}
            << "--short: \"any:-3\" is not CODE:SIZE (CODE 0-65535, 0x0-0xFFFF or any; SIZE 0-65535 bytes)";
        QTest::newRow("delay") << QStringList{"--delay", "60001"}
                               << "--delay: \"60001\" is not a reply delay in milliseconds (0-60000)";
        // Relies on the child having no descriptor 999 open.
        QTest::newRow("closed descriptor") << QStringList{"--control-fd", "999"}
                                           << "--control-fd: \"999\" is not an open file descriptor number";
        QTest::newRow("run time 0") << QStringList{"--max-seconds", "0"}
                                    << "--max-seconds: \"0\" is not a run time in seconds (1-86400)";
        QTest::newRow("scene on receiver 2")
            << QStringList{"--scene", "2:am"}
            << "--scene: \"2:am\" is not RECEIVER:SIGNAL (RECEIVER 0 or 1; SIGNAL such as am,f=-6000,l=-40, see --help)";
        // The general text comes first and the specific reason follows in its own parentheses.
        QTest::newRow("scene with a key of another kind")
            << QStringList{"--scene", "1:am,dev=5"}
            << "--scene: \"1:am,dev=5\" is not RECEIVER:SIGNAL (RECEIVER 0 or 1; SIGNAL such as am,f=-6000,l=-40, "
               "see --help) (\"dev\" is no key of am)";
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << "\"--frobnicate\" is not an option of zavrin2-sim (see the usage below)";
        QTest::newRow("a word") << QStringList{"198.18.0.1"}
                                << "\"198.18.0.1\" is not an option of zavrin2-sim (see the usage below)";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        // An empty result means the program behaved as the row expects; otherwise the text
        // describes the mismatch and becomes the failure message.
        const QString problem = zvtest::commandLineProblem(kBinary, "zavrin2-sim", args, refusal);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A second copy on the ports a running simulator serves refuses to start, and the first
    // one goes on answering: sockets that share a port would have split the datagrams
    // between the two without a word.
    void secondCopyOnTheSamePortsRefuses()
    {
        const QStringList args{"--address", kHere.toString(), "--port", "50041", "--max-seconds", "20"};
        QProcess first;
        first.start(kBinary, args);
        QVERIFY2(first.waitForStarted(5000), qPrintable(kBinary));
        // The first copy must hold the port before the second starts, or either of them could win
        // it.
        QVERIFY2(first.waitForReadyRead(5000), "the simulator announces its port once bound");

        // The 10 s limit is shorter than the 20 s of --max-seconds, so a second copy that did
        // serve would count as unfinished instead of ending by itself in time.
        const zvtest::ProgramRun second = zvtest::runProgram(kBinary, args, 10000);
        QVERIFY2(second.finished, "the second copy ran on beside the first");
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.startsWith("zavrin2-sim: cannot bind 198.18.0.1:50041: another program holds that port "
                                       "(a simulator already running there?)\n"),
            qPrintable(second.err));
        // Empty output also shows that the second copy never announced a port.
        QVERIFY2(second.out.isEmpty(), qPrintable(second.out));

        QUdpSocket client;
        QVERIFY(client.bind(kHere, 0));
        // No --drop is given in this case, so the very first request must be answered.
        client.writeDatagram(infoRequest(), kHere, 50041);
        QVERIFY2(client.waitForReadyRead(2000), "the first simulator no longer answers");
        QCOMPARE(client.receiveDatagram().data().size(), 50);
        first.terminate();
        QVERIFY(first.waitForFinished(5000));
        QCOMPARE(first.exitCode(), 0);
    }

    // A well-formed address that is none of this network's: the simulator says it cannot
    // serve there instead of ending without a word.
    void foreignAddressIsNamed()
    {
        const zvtest::ProgramRun run
            = zvtest::runProgram(kBinary, {"--address", "198.18.0.77", "--port", "50031", "--max-seconds", "5"});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        // The check stops at the colon and leaves the reason after it open.
        QVERIFY2(run.err.startsWith("zavrin2-sim: cannot bind 198.18.0.77:50031: "), qPrintable(run.err));
        QVERIFY2(run.err.contains("zavrin2-sim: cannot serve the transceiver's ports on 198.18.0.77\n"), qPrintable(run.err));
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSimExecutable)
#include "test_sim_executable.moc"
