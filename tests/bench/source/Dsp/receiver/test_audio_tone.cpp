// The sound card's audio measured by the demo's tool: over the stretch asked for, which in the
// demo is the one stretch of the file where receiver 0 played its station, or over the second
// half when none is asked for; a stretch that is no stretch of the file is refused by name.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

#include "support/ProgramRun.h"

namespace
{
// Writes one WAVE file whose tone changes with time and has the measuring tool look for 1000 Hz in
// different stretches of it. Since 1000 Hz sounds only from 1 s to 2 s, a high or low SINAD tells
// which part of the file the tool really read. initTestCase writes the file that the later slots
// name in their arguments, so it has to succeed first. The remaining tests check stretches refused
// on the command line and one refused only once the file's length is known.
const QString kTool = QStringLiteral(ZV_AUDIO_TONE_FILE);
constexpr int kRate = 48000;

// 16-bit mono at 48000 Hz: 800 Hz for the first second, 1000 Hz for the next, then 800 Hz
// again for three seconds, as a file that holds several stations one after the other.
QByteArray threeStretches()
{
    QByteArray pcm;
    // 5 * 48000 = 240000 samples, which makes 480000 bytes of data.
    for (int k = 0; k < 5 * kRate; ++k) {
        // Samples 48000 to 95999 carry 1000 Hz. Both tones complete whole cycles at each full
        // second, so the waveform does not jump where they change.
        const double hz = k >= kRate && k < 2 * kRate ? 1000.0 : 800.0;
        // The peak is 0.3 * 32767, about 9830, well inside the range of qint16.
        const auto v = qint16(std::lround(0.3 * 32767.0 * std::sin(2.0 * M_PI * hz * k / kRate)));
        char b[2];
        qToLittleEndian(v, b);
        pcm.append(b, 2);
    }
    const auto le32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    const auto le16 = [](quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; };
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, so here it is 480036. The byte rate is 2 * 48000 because a mono
    // sample takes 2 bytes.
    return "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(kRate)
        + le32(2 * kRate) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}
} // namespace

class TestAudioTone : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile f(m_dir.filePath("card.wav"));
        const QByteArray bytes = threeStretches();
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }

    void measuresTheStretch_data()
    {
        QTest::addColumn<QStringList>("stretch");
        QTest::addColumn<QString>("said");
        QTest::addColumn<double>("lowestSinadDb");
        QTest::addColumn<double>("highestSinadDb");
        QTest::newRow("the tone's stretch") << QStringList { "1", "2" } << "1.0-2.0 s of 5.0 s" << 45.0 << 200.0;
        // The times are printed to one decimal, so 1.25 reads 1.2 and 1.75 reads 1.8.
        QTest::newRow("within it") << QStringList { "1.25", "1.75" } << "1.2-1.8 s of 5.0 s" << 45.0 << 200.0;
        // Only 800 Hz sounds here; a high reading would mean that the measurement had reached into
        // the second from 1 s to 2 s.
        QTest::newRow("another tone's stretch") << QStringList { "3", "5" } << "3.0-5.0 s of 5.0 s" << -10.0 << 10.0;
        // Without a stretch the tool starts at half of 5.0 s, again past the 1000 Hz part.
        QTest::newRow("none: the second half") << QStringList() << "2.5-5.0 s of 5.0 s" << -10.0 << 10.0;
    }
    void measuresTheStretch()
    {
        QFETCH(QStringList, stretch);
        QFETCH(QString, said);
        QFETCH(double, lowestSinadDb);
        QFETCH(double, highestSinadDb);
        const QString file = m_dir.filePath("card.wav");
        // An empty stretch appends nothing, so the tool then gets just the file and the tone.
        const zvtest::ProgramRun run = zvtest::runProgram(kTool, QStringList { file, "1000" } + stretch);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.startsWith(file + ": " + said + " at 48000 Hz, "), qPrintable(run.out));
        const QRegularExpressionMatch m = QRegularExpression(R"(tone SINAD (-?[0-9.]+) dB)").match(run.out);
        // This has to come before the conversion: without a match the captured text is empty and
        // converts to 0, which would pass the rows that allow -10 to 10 dB.
        QVERIFY2(m.hasMatch(), qPrintable(run.out));
        const double sinad = m.captured(1).toDouble();
        QVERIFY2(sinad >= lowestSinadDb && sinad <= highestSinadDb, qPrintable(run.out));
    }

    void refusesWhatIsNoStretch_data()
    {
        zvtest::addCommandLineColumns();
        // initTestCase has run before this data function, so the file exists and the refusals
        // concern the times alone.
        const QString file = m_dir.filePath("card.wav");
        QTest::newRow("from alone") << QStringList { file, "1000", "1" }
                                    << "<to s>: missing; expected a time in seconds into the file, after <from s> (0-86400)";
        // 1 lies within 0-86400 and is refused only because it does not come after 2.
        QTest::newRow("to before from")
            << QStringList { file, "1000", "2", "1" }
            << "<to s>: \"1\" is not a time in seconds into the file, after <from s> (0-86400)";
        QTest::newRow("from negative") << QStringList { file, "1000", "-1", "2" }
                                       << "<from s>: \"-1\" is not a time in seconds into the file (0-86400)";
    }
    void refusesWhatIsNoStretch()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        const QString problem = zvtest::commandLineProblem(kTool, "audio_tone", args, refusal);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void saysTheFileIsShorter()
    {
        const QString file = m_dir.filePath("card.wav");
        // 1 to 9 s is a valid stretch on the command line; only the file's 5 s rule it out, so the
        // message names the file and not an argument.
        const zvtest::ProgramRun run = zvtest::runProgram(kTool, { file, "1000", "1", "9" });
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, "audio_tone: " + file + ": holds 5.0 s, less than the 9 s to measure to\n");
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestAudioTone)
#include "test_audio_tone.moc"
