// The voice file as the recorder writes it: its place, every header field, the sample
// layout, and how a recording's length reaches the file and back through playback.
#include <QSignalSpy>
#include <QtTest>

#include "Control/audio/voiceRecorder.h"
#include "VoiceFixture.h"

using namespace voicetest;

// Checks the bytes that voiceRecorder writes to disk, and what comes back when they are played.
// Several tests go through record(), which starts a recording, hands over each block and stops;
// the finished file is then read whole and compared with the samples that went in. process works
// in place, so the blocks passed in change as well and are part of what is checked. Playback runs
// either on the recorder that made the file or on a second one, which shares nothing with the
// first but the file.
class TestVoiceFile : public QObject
{
    Q_OBJECT

    // Records the given blocks and stops; the caller's blocks come back as process left them.
    static bool record(voiceRecorder& rec, std::vector<Block>& blocks)
    {
        // A refused start returns before any block is processed, so the caller's
        // QVERIFY(record(...)) fails at once.
        if (!rec.onRec(true))
            return false;
        for (Block& b : blocks)
            rec.process(b.data(), uint(b.size()), false);
        return rec.onRec(false);
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts from a freshly prepared folder.
    void init() { QVERIFY(setVoiceDir(true)); }

    void fileNamePerReceiver_data()
    {
        QTest::addColumn<uint>("receiver");
        QTest::addColumn<QString>("name");
        // The u suffix is needed: Qt Test wants a row value of exactly the column's type, and a
        // plain 0 would be an int.
        QTest::newRow("receiver 0") << 0u << "/voice/tranceiver0.wav";
        QTest::newRow("receiver 1") << 1u << "/voice/tranceiver1.wav";
    }

    void fileNamePerReceiver()
    {
        QFETCH(uint, receiver);
        QFETCH(QString, name);
        voiceRecorder rec(receiver);
        QCOMPARE(rec.fileName(), Common::settingsPath() + name);
        std::vector<Block> blocks { ramp(200, 0.1) };
        QVERIFY(record(rec, blocks));
        QVERIFY(QFile::exists(Common::settingsPath() + name));
    }

    void voiceFolderIsNeverCreated()
    {
        QVERIFY(setVoiceDir(false));
        voiceRecorder rec(0);
        // This has to come before onPlay, and the test fails if the warning never arrives. The
        // pattern is anchored only at its start, so the reason after the path may vary; the path
        // is escaped because it may hold characters special to a regular expression.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("^VoiceRecorder0 : Can't open file for read! " + QRegularExpression::escape(voicePath(0))));
        QVERIFY(!rec.onPlay(true));
        QVERIFY(!QDir(voiceDir()).exists());
    }

    void headerFields_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        // Three blocks of 200 samples of 16 bytes.
        QTest::newRow("RIFF tag") << 0 << QByteArray("RIFF");
        // The rows from here to the data size join without a gap: each offset is the previous
        // offset plus the previous length, up to 64 + 8 = 72, so a changed header byte fails at
        // least one row.
        QTest::newRow("reserved 4..7") << 4 << QByteArray(4, '\0');
        QTest::newRow("u64 8") << 8 << le64(8);
        QTest::newRow("WAVE tag") << 16 << QByteArray("WAVE");
        QTest::newRow("fmt tag") << 20 << QByteArray("fmt ");
        QTest::newRow("u64 16") << 24 << le64(16);
        QTest::newRow("format tag 1") << 32 << le16(1);
        QTest::newRow("channels 2") << 34 << le16(2);
        QTest::newRow("reserved 36..39") << 36 << QByteArray(4, '\0');
        QTest::newRow("rate 39062") << 40 << le64(39062);
        // 39062 * 8 = 312496.
        QTest::newRow("rate x 8") << 48 << le64(312496);
        QTest::newRow("u16 4") << 56 << le16(4);
        QTest::newRow("u16 32") << 58 << le16(32);
        QTest::newRow("data tag") << 60 << QByteArray("data");
        QTest::newRow("data size") << 64 << le64(3 * 200 * 16);
    }

    void headerFields()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        voiceRecorder rec(1);
        std::vector<Block> blocks { ramp(200, 0.1), ramp(200, 0.2), ramp(200, 0.3) };
        QVERIFY(record(rec, blocks));
        const QByteArray file = readFile(voicePath(1));
        QCOMPARE(file.size(), 72 + 3 * 200 * 16);
        // Comparing as hex makes a mismatch readable, since several fields hold unprintable bytes.
        QCOMPARE(file.mid(offset, bytes.size()).toHex(' '), bytes.toHex(' '));
    }

    // Each sample is re then im as IEEE doubles, im replaced by re in the file and in the
    // caller's block alike; blocks follow each other in order.
    void samplesAreMonoDoublesInOrder()
    {
        voiceRecorder rec(0);
        const Block first = ramp(200, -0.25);
        const Block second = ramp(200, 0.5);
        std::vector<Block> blocks { first, second };
        QVERIFY(record(rec, blocks));
        const QByteArray file = readFile(voicePath(0));
        QCOMPARE(file.size(), 72 + 400 * 16);
        for (int i = 0; i < 400; ++i) {
            // Samples 0 to 199 come from the first block and 200 to 399 from the second, so i =
            // 250 is second[50] and blocks[1][50].
            const Sample& in = i < 200 ? first[std::size_t(i)] : second[std::size_t(i - 200)];
            const Sample& back = blocks[std::size_t(i / 200)][std::size_t(i % 200)];
            const Sample stored = sampleAt(file, i);
            QVERIFY2(stored.re == in.re && stored.im == in.re, qPrintable(QString("sample %1").arg(i)));
            QVERIFY2(back.re == in.re && back.im == in.re, qPrintable(QString("returned sample %1").arg(i)));
        }
        // Reads the first eight bytes after the header directly, without sampleAt, so a wrong
        // offset in that helper cannot hide a wrong layout.
        double firstRe;
        std::memcpy(&firstRe, file.constData() + 72, 8);
        QCOMPARE(firstRe, -0.25);
    }

    void thousandBlocks()
    {
        voiceRecorder rec(0);
        QVERIFY(rec.onRec(true));
        Block b(200);
        for (int k = 0; k < 1000; ++k) {
            // Each sample's value encodes its place in the whole recording, so a lost, repeated or
            // swapped block shows up. Sample 123456 is block 617, index 56, and must read back as
            // 0.123456.
            for (int i = 0; i < 200; ++i)
                b[std::size_t(i)] = { double(k * 200 + i) * 1e-6, 0.0 };
            rec.process(b.data(), 200, false);
        }
        QVERIFY(rec.onRec(false));
        const QByteArray file = readFile(voicePath(0));
        QCOMPARE(file.size(), 72 + 3200000);
        QCOMPARE(file.mid(64, 8).toHex(), le64(3200000).toHex());
        QCOMPARE(sampleAt(file, 199999).re, 199999 * 1e-6);
        // The input im was 0.0, so this value can only come from re being copied over it.
        QCOMPARE(sampleAt(file, 123456).im, 123456 * 1e-6);
    }

    // Start and stop send nothing; only Stop() reports the end of a recording, once.
    void recordingSignals()
    {
        voiceRecorder rec(1);
        QSignalSpy rec1(&rec, &voiceRecorder::stateRec);
        QSignalSpy play1(&rec, &voiceRecorder::statePlay);
        QVERIFY(rec.onRec(true));
        QVERIFY(rec.isRec() && rec.isOpen());
        // A second start during a recording is accepted, unlike a second onPlay(true) during
        // playback, which returns false.
        QVERIFY(rec.onRec(true));
        QVERIFY(rec.onRec(false));
        QVERIFY(!rec.isRec() && !rec.isOpen());
        QCOMPARE(rec1.size(), 0);
        QVERIFY(rec.onRec(true));
        rec.Stop();
        QCOMPARE(rec1.size(), 1);
        QCOMPARE(rec1.at(0), (QList<QVariant> { 1u, false }));
        QCOMPARE(play1.size(), 0);
        QVERIFY(!rec.isRec());
    }

    void emptyRecordingPlaysAsNothing()
    {
        voiceRecorder rec(1);
        std::vector<Block> none;
        QVERIFY(record(rec, none));
        const QByteArray file = readFile(voicePath(1));
        QCOMPARE(file.size(), 72);
        QCOMPARE(file.toHex(), header(0).toHex());

        QSignalSpy spy(&rec, &voiceRecorder::statePlay);
        QVERIFY(rec.onPlay(true));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0), (QList<QVariant> { 1u, true }));
        QCOMPARE(rec.peakAmplitude.load(), 0.0f);
        const Block original = ramp(200, 0.3);
        Block b = original;
        // With no samples to play, the end is found only when the first block arrives; that block
        // passes unchanged.
        rec.process(b.data(), 200, false);
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1), (QList<QVariant> { 1u, false }));
        QVERIFY(!rec.isPlay());
        QVERIFY(std::memcmp(b.data(), original.data(), 200 * sizeof(Sample)) == 0);
    }

    // What one recorder wrote, another plays back sample for sample once the fade-in is over.
    void recordThenPlay()
    {
        voiceRecorder rec(0);
        std::vector<Block> blocks;
        for (int k = 0; k < 10; ++k)
            blocks.push_back(ramp(200, 0.01 * k, 1e-5));
        // Copied before recording, because process overwrites the blocks.
        const std::vector<Block> recorded = blocks;
        QVERIFY(record(rec, blocks));

        voiceRecorder player(0);
        QVERIFY(player.onPlay(true));
        // The largest value is the last sample of the last block: 0.01 * 9 + 199 * 1e-5 = 0.09199.
        QCOMPARE(player.peakAmplitude.load(), float(0.09 + 199e-5));
        Block b(200);
        for (int k = 0; k < 10; ++k)
            player.process(b.data(), 200, false);
        // After 2000 samples the gain is 1 - 0.99^2000 away from 1 by less than 1e-8.
        for (int i = 0; i < 200; ++i) {
            // The last block starts at sample 1800, where the gain still lacks about 1.4e-8.
            // Scaled by values near 0.09 that is an error of roughly 1.2e-9, within the limit.
            QVERIFY(qAbs(b[std::size_t(i)].re - recorded[9][std::size_t(i)].re) < 1e-8);
            QCOMPARE(b[std::size_t(i)].im, b[std::size_t(i)].re);
        }
        // All 2000 samples are used up, but a message that ends on a block boundary is only ended
        // by the next call to process.
        QVERIFY(player.isPlay());
    }
};

// The moc file is included below because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(TestVoiceFile)
#include "test_voice_file.moc"
