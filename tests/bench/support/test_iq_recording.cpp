// The IQ recording reader of the demo's tools: plain 24-bit stereo WAVE files come back as
// samples, anything else is refused with its reason, and no chunk size, however large, moves
// the reader outside the file or keeps it walking.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "IqBytes.h"
#include "IqRecording.h"

using namespace iqbytes;

namespace
{
// Feeds WAVE files built in memory to the IQ recording reader and checks either the samples and
// rate it returns or the exact reason it refuses them. Each Case is one such file, with the
// expected rate if it is good or the expected reason if it is bad. recordings() and badFiles()
// build the two lists, which supply the rows of the data-driven tests and, on request, the seed
// files. A last test goes through the disk, to check that the file's name is put before the
// reason.
struct Case {
    const char* name;
    QByteArray bytes;
    double rate; // recordings
    QString reason; // refused files
};

// Declared ahead because writeSeeds calls both before their definitions. The anonymous namespace
// reopened further down is the same one, so these are the functions defined there.
std::vector<Case> recordings();
std::vector<Case> badFiles();

// The fuzz target's seeds are these files: ZV_FUZZ_SEEDS=<folder> writes them there.
void writeSeeds()
{
    const QString folder = qEnvironmentVariable("ZV_FUZZ_SEEDS");
    // With the variable unset or empty nothing is written, so an ordinary test run leaves no seeds
    // behind.
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    for (const auto& list : { recordings(), badFiles() }) {
        for (const Case& c : list) {
            // A case's name becomes its file name: "size 0xFFFFFF00, 28 bytes" is written as
            // size_0xFFFFFF00_28_bytes. Two names that differ only in commas, or in a space
            // against an underscore, would overwrite each other.
            QFile f(QDir(folder).filePath(QString::fromLatin1(c.name).replace(' ', '_').remove(',')));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(c.bytes);
        }
    }
}
} // namespace

class TestIqRecording : public QObject
{
    Q_OBJECT

private slots:
    // Runs ahead of the tests, so the seeds are written even if a later test fails.
    void initTestCase() { writeSeeds(); }
    void readsRecordings_data();
    void readsRecordings();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void namesTheFileItCannotRead();
};

namespace
{
// Every file here must decode to the same three pairs, since the rows share one expected count and
// one set of values. In the cut file 18 + 4 = 22 bytes hold three whole pairs of 6 and a remainder
// to drop. In the own layout the RIFF size is 118, which counts 18 bytes of samples, so the
// uncounted fourth pair is left out as well.
std::vector<Case> recordings()
{
    // The first four values are exact in 24 bits, and -1.0 is the most negative one there is;
    // 0.999 has to be rounded.
    const QByteArray three = pairs({ { 0.5, -0.25 }, { -1.0, 0.125 }, { 0.0, 0.999 } });
    // A stream rate is stored in whole hertz.
    return {
        { "39062.5 Hz stored as 39062", recording(39062, three), 39062.5, {} },
        { "39062.5 Hz stored as 39063", recording(39063, three), 39062.5, {} },
        { "312500 Hz", recording(312500, three), 312500.0, {} },
        { "another rate kept", recording(48000, three), 48000.0, {} },
        { "odd chunk padded before the format",
            riff(chunk("LIST", QByteArray(5, 'x')) + format(1, 2, 78125, 24) + chunk("data", three)), 78125.0,
            {} },
        { "extensible format tag", riff(format(0xFFFE, 2, 156250, 24) + chunk("data", three)), 156250.0, {} },
        { "a cut last pair left out", recording(39062, three + QByteArray(4, '\x7f')), 39062.5, {} },
        { "chunks after the data", recording(39062, three) + chunk("junk", 0xFFFFFF00u, {}), 39062.5, {} },
        { "auxi chunk before the data",
            riff(format(1, 2, 39062, 24) + chunk("auxi", QByteArray(164, '\0')) + chunk("data", three)),
            39062.5, {} },
        { "own layout", ownRecording(39062, 18, three), 39062.5, {} },
        // A writer that died after a pass reached the disk, before the sizes followed it.
        { "own layout with a pass its size does not count yet",
            ownRecording(39062, 18, three + pairs({ { 0.75, 0.75 } })), 39062.5, {} },
    };
}
} // namespace

void TestIqRecording::readsRecordings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("pairs");
    // The count is fixed at 3, so a recording of another length cannot simply be added to the
    // list.
    for (const Case& c : recordings())
        QTest::newRow(c.name) << c.bytes << c.rate << 3;
}

void TestIqRecording::readsRecordings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, rate);
    // This local hides iqbytes::pairs for the rest of the function, so the builder cannot be
    // called below.
    QFETCH(int, pairs);
    std::vector<COMPLEX> iq;
    double got = 0;
    QString error;
    QVERIFY2(zvbench::parseIqRecording(bytes, iq, got, error), qPrintable(error));
    QCOMPARE(got, rate);
    // A failed QCOMPARE returns from the function, so the indexing below is reached only with
    // three elements present.
    QCOMPARE(int(iq.size()), pairs);
    // I then Q, 24-bit two's complement over 2^23.
    QCOMPARE(iq[0].re, 0.5);
    QCOMPARE(iq[0].im, -0.25);
    QCOMPARE(iq[1].re, -1.0);
    QCOMPARE(iq[1].im, 0.125);
    // The expected value repeats the rounding of iqbytes::s24: 0.999 * 8388608 is 8380219.392 and
    // is stored as 8380219.
    QCOMPARE(iq[2].im, std::lround(0.999 * 8388608.0) / 8388608.0);
}

namespace
{
// The offsets in the reasons follow from the layout: the first chunk starts at byte 12, after the
// RIFF header, and one behind the format chunk at 12 + 24 = 36. Where an oversized junk chunk
// precedes the data, 8 bytes of body, 8 of data header and 6 of samples make the 22 bytes left. In
// the own layout the 72-byte orvx chunk moves the data tag to 108. Changing a builder's output
// changes these numbers.
std::vector<Case> badFiles()
{
    // One pair is 6 bytes, the smallest amount of data that counts as a sample.
    const QByteArray one = pairs({ { 0.5, -0.5 } });
    const QByteArray fmt = format(1, 2, 39062, 24);
    // RIFF 1c000000 WAVE junk 00ffffff and 8 zero bytes: the size would move the read
    // position back before the chunk.
    return {
        { "size 0xFFFFFF00, 28 bytes",
            QByteArray::fromHex("524946461c00000057415645") + QByteArray("junk")
                + QByteArray::fromHex("00ffffff") + QByteArray(8, '\0'),
            0,
            R"(chunk "junk" at byte 12 claims 4294967040 bytes, but the file ends 8 bytes after its header)" },
        { "size 0x80000000", riff(fmt + chunk("junk", 0x80000000u, QByteArray(8, '\0')) + chunk("data", one)),
            0,
            R"(chunk "junk" at byte 36 claims 2147483648 bytes, but the file ends 22 bytes after its header)" },
        { "size 0x7FFFFFFF", riff(fmt + chunk("junk", 0x7FFFFFFFu, QByteArray(8, '\0')) + chunk("data", one)),
            0,
            R"(chunk "junk" at byte 36 claims 2147483647 bytes, but the file ends 22 bytes after its header)" },
        { "size 0xFFFFFFF8", riff(fmt + chunk("junk", 0xFFFFFFF8u, QByteArray(8, '\0')) + chunk("data", one)),
            0,
            R"(chunk "junk" at byte 36 claims 4294967288 bytes, but the file ends 22 bytes after its header)" },
        { "data cut short", riff(fmt + chunk("data", 600, one)), 0,
            R"(chunk "data" at byte 36 claims 600 bytes, but the file ends 6 bytes after its header)" },
        { "format past the end", riff(chunk("fmt ", 16, QByteArray(10, '\0'))), 0,
            R"(chunk "fmt " at byte 12 claims 16 bytes, but the file ends 10 bytes after its header)" },
        { "unprintable name", riff(chunk("\x01\xff\x41\x42", 9, {})), 0,
            R"(chunk "??AB" at byte 12 claims 9 bytes, but the file ends 0 bytes after its header)" },
        { "not RIFF", QByteArray("RIFX") + u32(4) + QByteArray("WAVE"), 0,
            "not a WAVE file (no RIFF/WAVE header)" },
        { "not WAVE", QByteArray("RIFF") + u32(4) + QByteArray("AVI "), 0,
            "not a WAVE file (no RIFF/WAVE header)" },
        { "11 bytes", QByteArray("RIFF\x04\0\0\0WAV", 11), 0, "not a WAVE file (no RIFF/WAVE header)" },
        { "empty", QByteArray(), 0, "not a WAVE file (no RIFF/WAVE header)" },
        { "no chunks", riff({}), 0, "no data chunk" },
        { "half a chunk header", riff(QByteArray("fmt ")), 0, "no data chunk" },
        { "format only", riff(fmt), 0, "no data chunk" },
        { "data first", riff(chunk("data", one) + fmt), 0, "the data chunk comes before any format chunk" },
        { "short format", riff(chunk("fmt ", QByteArray(14, '\0')) + chunk("data", one)), 0,
            "format chunk of 14 bytes, at least 16 expected" },
        { "16 bits", riff(format(1, 2, 39062, 16) + chunk("data", one)), 0,
            "expected 24-bit stereo PCM, found format 1 with 16 bits, 2 channels at 39062 Hz" },
        { "mono", riff(format(1, 1, 39062, 24) + chunk("data", one)), 0,
            "expected 24-bit stereo PCM, found format 1 with 24 bits, 1 channels at 39062 Hz" },
        { "floating point", riff(format(3, 2, 39062, 24) + chunk("data", one)), 0,
            "expected 24-bit stereo PCM, found format 3 with 24 bits, 2 channels at 39062 Hz" },
        { "rate 0", riff(format(1, 2, 0, 24) + chunk("data", one)), 0,
            "expected 24-bit stereo PCM, found format 1 with 24 bits, 2 channels at 0 Hz" },
        { "empty data", riff(fmt + chunk("data", {})), 0, "no samples: the data chunk holds 0 bytes" },
        { "less than a pair", riff(fmt + chunk("data", QByteArray(5, '\0'))), 0,
            "no samples: the data chunk holds 5 bytes" },
        { "own layout, RIFF size below its header", ownRecording(39062, 6, one).replace(4, 4, u32(99)), 0,
            "RIFF size 99 of the own layout is below its 100 header bytes" },
        { "own layout counting more than it holds", ownRecording(39062, 12, one), 0,
            R"(chunk "data" at byte 108 claims 12 bytes, but the file ends 6 bytes after its header)" },
    };
}
} // namespace

// The rate of a bad file is not passed on, as only the reason is compared.
void TestIqRecording::refusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    for (const Case& c : badFiles())
        QTest::newRow(c.name) << c.bytes << c.reason;
}

void TestIqRecording::refusesBadFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    // Starts with one element, so the check for an empty vector at the end shows that a refusal
    // clears the output. An empty one would pass even if the parser never touched it.
    std::vector<COMPLEX> iq { COMPLEX { 1.0, 1.0 } };
    double rate = 0;
    QString error;
    QVERIFY(!zvbench::parseIqRecording(bytes, iq, rate, error));
    QCOMPARE(error, reason);
    QVERIFY(iq.empty());
}

void TestIqRecording::namesTheFileItCannotRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The four reads below share these variables, so the last one also shows that nothing of the
    // earlier failures stays in the result.
    std::vector<COMPLEX> iq;
    double rate = 0;
    QString error;

    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    QVERIFY(!zvbench::readIqRecording(missing, iq, rate, error));
    // Only the beginning is compared, because the system's own wording of the error follows it.
    QVERIFY2(
        error.startsWith(QStringLiteral("cannot open ") + missing + QStringLiteral(": ")), qPrintable(error));

    // A folder may fail when it is opened or only when it is read, so either form of message will
    // do, as long as there is one.
    QVERIFY(!zvbench::readIqRecording(dir.path(), iq, rate, error));
    QVERIFY2(error.startsWith(dir.path() + QStringLiteral(": "))
            || error.startsWith(QStringLiteral("cannot open ")),
        qPrintable(error));

    const QString bad = dir.filePath(QStringLiteral("bad.wav"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(riff(chunk("junk", 0xFFFFFFF8u, QByteArray(8, '\0'))));
    // Closing flushes QFile's buffer; the reader opens the path on its own and could otherwise
    // find the file still empty.
    f.close();
    QVERIFY(!zvbench::readIqRecording(bad, iq, rate, error));
    // The reason is the one the parser gives for bytes in memory, with the path and a colon put in
    // front.
    QCOMPARE(error,
        bad + R"(: chunk "junk" at byte 12 claims 4294967288 bytes, but the file ends 8 bytes after its header)");

    const QString good = dir.filePath(QStringLiteral("good.wav"));
    QFile g(good);
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write(recording(78125, pairs({ { 0.5, -0.5 }, { 0.25, -0.25 } })));
    g.close();
    // The same call on a good file shows that the refusals above come from the files and not from
    // reading by path.
    QVERIFY2(zvbench::readIqRecording(good, iq, rate, error), qPrintable(error));
    QCOMPARE(rate, 78125.0);
    // Exactly two pairs, so the samples replace what was in the vector and are not appended to it.
    QCOMPARE(int(iq.size()), 2);
}

QTEST_GUILESS_MAIN(TestIqRecording)
#include "test_iq_recording.moc"
