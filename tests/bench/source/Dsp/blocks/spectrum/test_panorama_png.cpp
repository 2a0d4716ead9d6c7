// The panorama picture tool: its command line, the files it refuses, a picture whose level
// axis is in dBFS and whose offset axis runs from the lowest to the highest frequency, the
// share of a clipped recording's samples at full scale, and the demo's stations marked.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "IqBytes.h"
#include "support/ProgramRun.h"

namespace
{
const QString kTool = QStringLiteral(ZV_PANORAMA_PNG_FILE);

// Two tones on bins of a 4096-point transform at 78125 Hz: 0.1 of full scale at bin +262
// (+4998.8 Hz, -20 dBFS) and 0.01 at bin -524 (-9997.6 Hz, -40 dBFS).
QByteArray twoTones(int samples)
{
    constexpr double kRate = 78125.0;
    QByteArray data;
    for (int n = 0; n < samples; ++n) {
        const double a = 2.0 * M_PI * 262.0 / 4096.0 * n;
        const double b = -2.0 * M_PI * 524.0 / 4096.0 * n;
        data += iqbytes::pairs(
            { { 0.1 * std::cos(a) + 0.01 * std::cos(b), 0.1 * std::sin(a) + 0.01 * std::sin(b) } });
    }
    return iqbytes::recording(quint32(kRate), data);
}

// The two tones with every fourth sample's Q at negative full scale, as a recording that
// clipped holds it.
QByteArray clippedTones(int samples)
{
    QByteArray data;
    for (int n = 0; n < samples; ++n)
        data += iqbytes::pairs({ { 0.1 * std::cos(2.0 * M_PI * 262.0 / 4096.0 * n), n % 4 == 0 ? -1.0 : 0.0 } });
    return iqbytes::recording(78125u, data);
}
} // namespace

class TestPanoramaPng : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(iqbytes::writeFile(m_dir.filePath("tones.wav"), twoTones(40000)));
        QVERIFY(iqbytes::writeFile(m_dir.filePath("short.wav"), twoTones(4000)));
        QVERIFY(iqbytes::writeFile(m_dir.filePath("clipped.wav"), clippedTones(40000)));
        QVERIFY(iqbytes::writeFile(m_dir.filePath("bad.wav"),
            iqbytes::riff(iqbytes::chunk("junk", 0x7FFFFFFFu, QByteArray(8, '\0')))));
    }

    void commandLine_data()
    {
        zvtest::addCommandLineColumns();
        QTest::newRow("--help") << QStringList { "--help" } << QString();
        QTest::newRow("no recording")
            << QStringList() << "<recording.wav>: missing; expected an IQ recording file";
        QTest::newRow("no picture") << QStringList { "r.wav" }
                                    << "<picture.png>: missing; expected a picture file name ending in .png";
        QTest::newRow("not a PNG name") << QStringList { "r.wav",
            "p.jpg" } << "<picture.png>: \"p.jpg\" is not a picture file name ending in .png";
        QTest::newRow("an option") << QStringList { "-o", "p.png", "r.wav" }
                                   << "\"-o\" is not an option of panorama_png (see the usage below)";
        QTest::newRow("a band other than the demo's")
            << QStringList { "r.wav", "p.png", "q.png" }
            << "<band>: \"q.png\" is not demo (the only band known: that of scripts/demo's recording)";
        QTest::newRow("one too many")
            << QStringList { "r.wav", "p.png", "demo", "q.png" } << "\"q.png\" is one argument too many (3 at most)";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        const QString problem = zvtest::commandLineProblem(kTool, "panorama_png", args, refusal);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void refusesRecordings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "none.wav"
                                 << "cannot open %1: No such file or directory";
        QTest::newRow("chunk past the end")
            << "bad.wav"
            << R"(%1: chunk "junk" at byte 12 claims 2147483647 bytes, but the file ends 8 bytes after its header)";
        QTest::newRow("shorter than a window")
            << "short.wav"
            << "%1: the recording holds 4000 samples, too few for one spectrum window (more than 4096)";
    }
    void refusesRecordings()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(file);
        const QString picture = m_dir.filePath(file + ".png");
        const zvtest::ProgramRun run = zvtest::runProgram(kTool, { path, picture });
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, "panorama_png: " + message.arg(path) + "\n");
        QVERIFY(!QFileInfo::exists(picture));
    }

    void paintsThePanorama()
    {
        const QString picture = m_dir.filePath("tones.png");
        const zvtest::ProgramRun run
            = zvtest::runProgram(kTool, { m_dir.filePath("tones.wav"), picture }, 60000);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.err, QString());
        // The strongest tone, where and as strong as it was made.
        const QRegularExpression summary(
            R"(^panorama: 4096 points at 78125.0 Hz from 40000 samples, peak (-?[0-9.]+) dBFS at ([-+][0-9.]+) kHz, )"
            R"(0.0 % of the samples at full scale -> )");
        const QRegularExpressionMatch m = summary.match(run.out);
        QVERIFY2(m.hasMatch(), qPrintable(run.out));
        QVERIFY2(std::abs(m.captured(1).toDouble() + 20.0) < 0.2, qPrintable(run.out));
        QCOMPARE(m.captured(2), QString("+5.00"));
        const QImage image(picture);
        QCOMPARE(image.size(), QSize(1200, 600));
    }

    // A picture read alone says where the recording clipped, and on the demo's recording
    // where its stations are: the dial frequency and each station of receiver 0's band.
    void saysWhatThePictureShows()
    {
        const QString plain = m_dir.filePath("clipped.png");
        const QString marked = m_dir.filePath("clipped-demo.png");
        const zvtest::ProgramRun run = zvtest::runProgram(kTool, { m_dir.filePath("clipped.wav"), plain }, 60000);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(", 25.0 % of the samples at full scale -> "), qPrintable(run.out));
        const zvtest::ProgramRun demo
            = zvtest::runProgram(kTool, { m_dir.filePath("clipped.wav"), marked, "demo" }, 60000);
        QVERIFY2(demo.finished && demo.exitCode == 0, qPrintable(demo.err));
        // The demo's receiver 0 hears AM, USB, LSB, CW and NFM stations around 14.2 MHz.
        QVERIFY2(demo.out.contains(", 25.0 % of the samples at full scale, centre 14.200 MHz, 5 marks -> "),
            qPrintable(demo.out));
        const QImage a(plain), b(marked);
        QVERIFY(!a.isNull() && !b.isNull());
        QVERIFY2(a != b, "the marks show");
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestPanoramaPng)
#include "test_panorama_png.moc"
