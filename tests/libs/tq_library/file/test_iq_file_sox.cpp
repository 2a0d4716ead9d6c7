/*
 * Writes one short recording in each of two WAVE layouts and lets the sox tools read it back, so
 * that header and samples are judged by a parser other than our own. Both programs are looked up
 * once at the start, and without them the whole test is skipped. The ramp function serves twice:
 * it fills the block and later gives the value each decoded sample is held against.
 */
#include <QtTest>

#include <cmath>
#include <cstring>

#include "IqFileBytes.h"
#include "file/IQFile.h"

using tq::file::IQFile;
using namespace iqtest;


namespace {

// A slow ramp in I and a sign-alternating one in Q: channel swaps or misaligned frames
// would show at once.
int rampSample(int frame, int channel)
{
    return channel == 0 ? frame * 40 - 4000 : (frame % 2 ? -1 : 1) * (frame * 25 + 3);
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    // A program that cannot start or runs past 20 seconds keeps the initial exit code -1, and a
    // crash gets the same below, so callers need only compare with 0.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(1000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

// Other tools must read our recordings: sox parses the WAVE structure on its own.
class TestIqFileSox : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_sox;
    QString m_soxi;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_soxi = QStandardPaths::findExecutable(QStringLiteral("soxi"));
        m_sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
        if (m_soxi.isEmpty() || m_sox.isEmpty())
            QSKIP("sox/soxi are not installed (scripts/setup installs them)");
    }

    void readBySox_data()
    {
        QTest::addColumn<IQFile::Format>("format");
        QTest::addColumn<int>("samplesAt");
        QTest::addColumn<double>("gain");
        QTest::newRow("plain WAVE") << IQFile::Wave << 44 << 100.0;
        // The extra chunk moves the samples 172 bytes further back, and the gain is about 31.62
        // here instead of 100.
        QTest::newRow("auxi chunk") << IQFile::Hdsdr << 216 << std::pow(10.0, 1.5);
    }
    void readBySox()
    {
        QFETCH(IQFile::Format, format);
        QFETCH(int, samplesAt);
        QFETCH(double, gain);
        constexpr int frames = 200;

        const QString file = m_dir.filePath(QStringLiteral("sox%1.wav").arg(int(format)));
        IQFile writer;
        writer.setFormat(format);
        writer.setSampleRate(39062.5);
        writer.setFrequency(7100000.0);
        QVERIFY(writer.open(file));
        QByteArray block = makeFrames(frames, rampSample);
        QVERIFY(writer.write(bytes(block), static_cast<unsigned>(block.size())));
        writer.close();

        const auto info = [&](const char* option) {
            const Run r = run(m_soxi, {QString::fromLatin1(option), file});
            // On failure the error text takes the place of the answer, so the failing comparison
            // shows it.
            return r.exitCode == 0 ? r.out.trimmed() : QByteArray("soxi failed: " + r.err);
        };
        QCOMPARE(info("-c"), QByteArray("2"));
        QCOMPARE(info("-b"), QByteArray("24"));
        // The header holds whole hertz, so the half is lost.
        QCOMPARE(info("-r"), QByteArray("39062"));
        QCOMPARE(info("-s"), QByteArray::number(frames));

        const Run decoded = run(m_sox, {file, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                                        QStringLiteral("signed-integer"), QStringLiteral("-b"), QStringLiteral("32"),
                                        QStringLiteral("-L"), QStringLiteral("-")});
        QVERIFY2(decoded.exitCode == 0, decoded.err.constData());
        QCOMPARE(decoded.out.size(), frames * 2 * 4);

        const QByteArray ours = readFile(file);
        for (int k = 0; k < frames; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                qint32 wide = 0;
                std::memcpy(&wide, decoded.out.constData() + (k * 2 + ch) * 4, 4);
                // sox puts the 24 bits into the upper three bytes of its 32, so the shift gives
                // back the stored value with its sign.
                const int soxValue = wide >> 8;
                QCOMPARE(soxValue, s24(ours, samplesAt + k * 6 + ch * 3));
                const double expected = rampSample(k, ch) * gain;
                // A scaled sample is seldom whole: -4000 * 31.62 is about -126491.1. Hence the
                // tolerance of one.
                QVERIFY2(std::abs(soxValue - expected) <= 1.0,
                         qPrintable(QStringLiteral("frame %1 channel %2: sox read %3, expected about %4")
                                        .arg(k).arg(ch).arg(soxValue).arg(expected)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestIqFileSox)
#include "test_iq_file_sox.moc"
