// The listening tool's command line and the recordings it refuses: every argument is taken
// as given or refused by name, the offset within the recording's band, the recording at a
// rate the receiver decimates from.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "IqBytes.h"
#include "support/ProgramRun.h"

namespace
{
// Synthesises IQ recordings of an AM station and runs the listening tool on them. initTestCase
// writes a clean recording, one driven past full scale, one at an unsupported rate and one with a
// broken chunk; the other slots refer to these by file name. The refusal tests compare the tool's
// error text and check that no audio file was left behind. The listening tests read the tool's
// printed line instead, where sinadOf finds the tone's SINAD.
const QString kTool = QStringLiteral(ZV_RX_LISTEN_FILE);
const QString kOffset = "is not an offset in Hz within the recording's band";
const QString kTone = "is not a tone frequency in Hz (1-19531, below half the audio rate)";

// A carrier of the amplitude at -6 kHz with 50 % AM by an 800 Hz tone, one second at rate;
// what lies beyond full scale is clipped there, as a recorder clips it.
QByteArray amStation(quint32 rate, double carrier = 0.1)
{
    // The largest positive 24-bit value, (2^23 - 1) / 2^23. A sample of exactly 1.0 would become
    // 0x800000 in iqbytes::s24, which reads back as -1.0, so clamping to 1.0 would flip the sign
    // of the clipped peaks.
    constexpr double kFull = 8388607.0 / 8388608.0;
    QByteArray data;
    for (quint32 n = 0; n < rate; ++n) {
        const double t = double(n) / rate;
        // The envelope swings between 0.5 and 1.5 times the carrier: 0.05 to 0.15 for the default
        // 0.1, and 0.45 to 1.35 for 0.9.
        const double a = carrier * (1.0 + 0.5 * std::cos(2.0 * M_PI * 800.0 * t));
        // The minus sign turns the phase backwards, which places the station below the centre
        // frequency.
        const double phase = -2.0 * M_PI * 6000.0 * t;
        data += iqbytes::pairs({ { std::clamp(a * std::cos(phase), -kFull, kFull),
            std::clamp(a * std::sin(phase), -kFull, kFull) } });
    }
    return iqbytes::recording(rate, data);
}

// The tone's SINAD in rx_listen's line.
double sinadOf(const QString& line)
{
    const QRegularExpressionMatch m = QRegularExpression(R"(tone SINAD (-?[0-9.]+) dB)").match(line);
    return m.hasMatch() ? m.captured(1).toDouble() : -1000.0;
}
} // namespace

class TestRxListenArgs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(iqbytes::writeFile(m_dir.filePath("am.wav"), amStation(78125)));
        // Its peaks, 1.5 times the carrier, pass full scale: the recording clipped them.
        QVERIFY(iqbytes::writeFile(m_dir.filePath("clipped.wav"), amStation(78125, 0.9)));
        // One pair is enough, as the file is to be refused for its rate.
        QVERIFY(iqbytes::writeFile(
            m_dir.filePath("48k.wav"), iqbytes::recording(48000, iqbytes::pairs({ { 0.1, 0.1 } }))));
        // The chunk starts at byte 12 and its header takes 8, so in 32-bit arithmetic 20 +
        // 0xFFFFFFF8 wraps round to 12 and a reader would meet the same chunk again without end.
        QVERIFY(iqbytes::writeFile(
            m_dir.filePath("bad.wav"), iqbytes::riff(iqbytes::chunk("fmt ", 0xFFFFFFF8u, {}))));
    }

    void commandLine_data()
    {
        // A real recording at 78125 Hz, because the band that limits the offset follows from its
        // rate.
        const QString am = m_dir.filePath("am.wav");
        const QString out = m_dir.filePath("out.wav");
        zvtest::addCommandLineColumns();
        QTest::newRow("--help") << QStringList { "--help" } << QString();
        QTest::newRow("no arguments")
            << QStringList() << "<recording.wav>: missing; expected an IQ recording file";
        // -6000 has to be accepted as the offset for the missing tone to be what is reported.
        QTest::newRow("no tone")
            << QStringList { am, out, "AM", "-6000" }
            << "<tone Hz>: missing; expected a tone frequency in Hz (1-19531, below half the "
               "audio rate)";
        QTest::newRow("audio not WAVE") << QStringList { am, "out.mp3", "AM", "-6000",
            "800" } << "<audio.wav>: \"out.mp3\" is not an audio file name ending in .wav";
        QTest::newRow("mode FM") << QStringList { am, out, "FM", "-6000", "800" }
                                 << "<mode>: \"FM\" is not one of AM, USB, LSB";
        QTest::newRow("mode lower case")
            << QStringList { am, out, "am", "-6000", "800" } << "<mode>: \"am\" is not one of AM, USB, LSB";
        QTest::newRow("offset text") << QStringList { am, out, "AM", "six", "800" }
                                     << "<offset Hz>: \"six\" " + kOffset;
        // NaN compares false with both limits, so a check that only asks whether the value is
        // below or above the band would let it through.
        QTest::newRow("offset nan") << QStringList { am, out, "AM", "nan", "800" }
                                    << "<offset Hz>: \"nan\" " + kOffset;
        // 39062.5 is half of 78125: the edge itself already counts as outside the band.
        QTest::newRow("offset beyond the band") << QStringList { am, out, "AM", "39062.5",
            "800" } << "<offset Hz>: \"39062.5\" is not within the recording's band (-39062.5 to 39062.5 Hz)";
        // 0 lies just below the range of 1-19531, and 19600 in the next row lies a little above
        // it.
        QTest::newRow("tone 0") << QStringList { am, out, "AM", "-6000", "0" } << "<tone Hz>: \"0\" " + kTone;
        QTest::newRow("tone above half the rate")
            << QStringList { am, out, "AM", "-6000", "19600" } << "<tone Hz>: \"19600\" " + kTone;
        QTest::newRow("an option") << QStringList { "-v", am, out, "AM", "-6000", "800" }
                                   << "\"-v\" is not an option of rx_listen (see the usage below)";
        QTest::newRow("one too many") << QStringList { am, out, "AM", "-6000", "800", "x" }
                                      << "\"x\" is one argument too many (5 at most)";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        const QString problem = zvtest::commandLineProblem(kTool, "rx_listen", args, refusal);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Every row that names m_dir's out.wav names the same file, so none of them may create it,
        // not even when just the last argument is wrong.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("out.wav")));
    }

    void refusesRecordings_data()
    {
        QTest::addColumn<QString>("file");
        // %1 stands for the full path, which refusesRecordings fills in because the temporary
        // folder differs from run to run.
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "none.wav"
                                 << "cannot open %1: No such file or directory";
        QTest::newRow("chunk past the end")
            << "bad.wav"
            << R"(%1: chunk "fmt " at byte 12 claims 4294967288 bytes, but the file ends 0 bytes after its header)";
        QTest::newRow("not a stream rate") << "48k.wav"
                                           << "%1: recorded at 48000.0 Hz, not at one of the stream's rates "
                                              "39062.5, 78125, 156250, 312500 Hz";
    }
    void refusesRecordings()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(file);
        // The mode, offset and tone are good in every row, which leaves the recording as the only
        // thing to refuse.
        const zvtest::ProgramRun run
            = zvtest::runProgram(kTool, { path, m_dir.filePath("x.wav"), "AM", "0", "800" });
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, "rx_listen: " + message.arg(path) + "\n");
        QVERIFY(!QFileInfo::exists(m_dir.filePath("x.wav")));
    }

    // A negative offset is a number, not an option.
    void listensBelowTheCentre()
    {
        const QString out = m_dir.filePath("heard.wav");
        const zvtest::ProgramRun run
            = zvtest::runProgram(kTool, { m_dir.filePath("am.wav"), out, "AM", "-6000", "800" }, 90000);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.startsWith("AM at -6000 Hz: "), qPrintable(run.out));
        // 44 bytes is the length of a plain PCM WAVE header, so a larger file holds samples too.
        QVERIFY(QFileInfo(out).size() > 44);
    }

    // The tone of a clean recording reads clean; a recording that clipped the station reads
    // its clipping, and the line says the recording clipped and how much of it.
    void saysWhenTheRecordingClipped_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("lowestSinadDb");
        QTest::addColumn<double>("highestSinadDb");
        QTest::addColumn<QString>("note");
        // An empty note means that the line must not mention full scale at all.
        QTest::newRow("clean") << "am.wav" << 40.0 << 200.0 << QString();
        QTest::newRow("clipped") << "clipped.wav" << 0.0 << 30.0
                                 << "of the recording's IQ samples lie at full scale: the recording clipped";
    }
    void saysWhenTheRecordingClipped()
    {
        QFETCH(QString, file);
        QFETCH(double, lowestSinadDb);
        QFETCH(double, highestSinadDb);
        QFETCH(QString, note);
        // Both rows use the same station, offset and tone, and differ only in the carrier's
        // amplitude, so the gap between their SINAD ranges comes from the clipping.
        const zvtest::ProgramRun run = zvtest::runProgram(
            kTool, { m_dir.filePath(file), m_dir.filePath("heard.wav"), "AM", "-6000", "800" }, 90000);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
        const double sinad = sinadOf(run.out);
        QVERIFY2(sinad >= lowestSinadDb && sinad <= highestSinadDb, qPrintable(run.out));
        // Checks both directions: a clean recording that is reported as clipped fails just like a
        // clipped one that is not.
        QCOMPARE(run.out.contains("full scale"), !note.isEmpty());
        if (!note.isEmpty()) {
            // The note is escaped so that it matches literally; only the number before the percent
            // sign is captured.
            const QRegularExpressionMatch share
                = QRegularExpression("; ([0-9.]+) % " + QRegularExpression::escape(note)).match(run.out);
            // The envelope passes full scale during part of each 800 Hz cycle only, so the share
            // must lie between the two ends. An exact figure would tie the test to how the tool
            // counts.
            QVERIFY2(share.hasMatch() && share.captured(1).toDouble() > 1.0 && share.captured(1).toDouble() < 100.0,
                qPrintable(run.out));
        }
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestRxListenArgs)
#include "test_rx_listen_args.moc"
