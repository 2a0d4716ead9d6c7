// Playback of the voice message and every way a start is refused or a run is stopped:
// the reader's refusals, fade-in, the end of the message, the peak, the start-up check
// and the boxes shown when the file cannot be opened.
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

#include "Control/audio/voiceRecorder.h"
#include "VoiceFixture.h"
#include "support/MessageCapture.h"
#include "support/ModalAnswerer.h"

using namespace voicetest;

namespace
{
using Signals = QList<QList<QVariant>>;

// Drives voiceRecorder through playback and checks four things: return values, signals, warnings
// and the contents of the processed blocks. A test first puts a file in the voice folder, or takes
// the folder away, then calls onPlay, onRec or open and feeds blocks to process, which is also
// where a message runs out. Spies and message captures must exist before the call they watch, and
// a ModalAnswerer before the call that opens its box, because a modal box holds up the caller
// until it is answered. Signals are copied into plain lists so that their order and arguments can
// be compared together.
Signals taken(const QSignalSpy& spy)
{
    return Signals(spy.begin(), spy.end());
}

// Presses OK on the box and notes whether it had a parent.
zvtest::ModalAnswerer::Answer pressOk(bool* hadParent)
{
    // The pointer is kept by the lambda, so the bool must outlive the answerer; the tests declare
    // it first. The parent is read before the button press, which may close the box.
    return [hadParent](QWidget* modal) {
        *hadParent = modal->parentWidget() != nullptr;
        return zvtest::ModalAnswerer::pressButton(QStringLiteral("OK"))(modal);
    };
}
} // namespace
// Lets Block be used as a data column in peakAmplitude_data. The macro has to stand outside any
// namespace and before that use.
Q_DECLARE_METATYPE(voicetest::Block)

class TestVoicePlayer : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(setVoiceDir(true)); }

    // Each refusal keeps the recorder's own words, then names the file and what is wrong.
    void readerRefusals_data()
    {
        QTest::addColumn<uint>("receiver");
        // When present is false no file is written and the content column is ignored.
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("reason");

        const QString bad = "VoiceRecorder : file for read -> bad wave header!";
        const QByteArray samples = sampleBytes(constant(10, 0.5, 0.5));
        // One off the expected rate is enough for a refusal; there is no tolerance.
        QTest::newRow("rate 39063") << 1u << true << header(160, 39063) + samples << bad
                                    << "sample rate 39063, not 39062";
        QTest::newRow("rate 0") << 1u << true << header(160, 0) + samples << bad
                                << "sample rate 0, not 39062";
        QTest::newRow("format tag 3")
            << 1u << true << header(160, 39062, 3) + samples << bad << "format tag 3, not 1";
        QTest::newRow("wrong RIFF tag") << 1u << true << "RIFX" + header(160).mid(4) + samples << bad
                                        << R"(bytes 0-3 hold "RIFX", not "RIFF")";
        // Swaps bytes 16 to 19 for a tag of the same length, so the header stays 72 bytes and only
        // the tag is wrong. The comparison is case-sensitive.
        QTest::newRow("wrong WAVE tag")
            << 1u << true << header(160).left(16) + "wave" + header(160).mid(20) + samples << bad
            << R"(bytes 16-19 hold "wave", not "WAVE")";
        // The explicit length 4 keeps the zero byte. Without it the array would end after "fmt",
        // and every later field would move down by one byte.
        QTest::newRow("wrong fmt tag")
            << 1u << true << header(160).left(20) + QByteArray("fmt\0", 4) + header(160).mid(24) + samples
            << bad << R"(bytes 20-23 hold "fmt\x00", not "fmt ")";
        QTest::newRow("wrong data tag") << 1u << true << header(160).left(60) + "DATA" + le64(160) + samples
                                        << bad << R"(bytes 60-63 hold "DATA", not "data")";
        // 11 bytes repeated 12 times make 132, more than a header, so the refusal comes from the
        // tag and not from the length.
        QTest::newRow("binary garbage")
            << 1u << true << QByteArray("\xff\xfe\x00\x01garbage", 11).repeated(12) << bad
            << R"(bytes 0-3 hold "\xff\xfe\x00\x01", not "RIFF")";
        QTest::newRow("1 byte") << 1u << true << QByteArray("R") << bad << "only 1 of the 72 header bytes";
        // All tags and the rate are intact here, yet one missing byte is enough to refuse the
        // file.
        QTest::newRow("71 bytes, tags and rate present")
            << 1u << true << header(0).left(71) << bad << "only 71 of the 72 header bytes";
        QTest::newRow("empty file") << 1u << true << QByteArray() << "VoiceRecorder : file for read is empty!"
                                    << "no bytes";
        QTest::newRow("missing file, receiver 0")
            << 0u << false << QByteArray() << "VoiceRecorder0 : Can't open file for read!"
            << "No such file";
        QTest::newRow("missing file, receiver 1")
            << 1u << false << QByteArray() << "VoiceRecorder1 : Can't open file for read!"
            << "No such file";
    }

    void readerRefusals()
    {
        QFETCH(uint, receiver);
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);
        QFETCH(QString, reason);
        if (present)
            QVERIFY(writeFile(voicePath(receiver), content));
        voiceRecorder rec(receiver);
        // The start-up check would create a missing file.
        if (present)
            QVERIFY(rec.open());
        QSignalSpy spy(&rec, &voiceRecorder::statePlay);
        // Created after open(), so only warnings from onPlay are counted.
        zvtest::MessageCapture messages;
        QVERIFY(!rec.onPlay(true));
        QCOMPARE(taken(spy), (Signals { { receiver, false } }));
        QCOMPARE(messages.warnings().size(), 1);
        const QString said = messages.warnings().first();
        QVERIFY2(said.startsWith(warning + ' ' + voicePath(receiver) + ": "), qPrintable(said));
        QVERIFY2(said.contains(reason), qPrintable(said));
        QVERIFY(!rec.isPlay());
        // open() had succeeded for the rows with a file, so the refusal must also clear the opened
        // state.
        QVERIFY(!rec.isOpen());
        // Nothing of the refused file reaches a block.
        const Block original = ramp(200, 0.2);
        Block b = original;
        // Passing true for the last argument makes this stricter: on an open recorder it would
        // copy re over im, as monoOut shows, so an unchanged block also confirms that the recorder
        // is closed.
        rec.process(b.data(), 200, true);
        QVERIFY(std::memcmp(b.data(), original.data(), sizeof(Sample) * 200) == 0);
        // Nor is the user's file touched.
        if (present) {
            QFile f(voicePath(receiver));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
    }

    // A message whose header does not count what the file holds, or whose last sample is cut,
    // was cut short or never finished (a crash mid-recording): it still plays, every byte
    // after the header as before, and one warning says what is wrong with it.
    void incompleteMessages_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QString>("reason");

        const QByteArray ten = sampleBytes(constant(10, 0.5, 0.5));
        // The empty reason marks the row that must give no warning at all.
        QTest::newRow("whole") << header(160) + ten << 10 << QString();
        QTest::newRow("never finished")
            << header(0) + ten << 10 << "its header counts 0 sample bytes, the file holds 160";
        // 3200 bytes would be 200 samples, a full block. Playback still ends inside the first
        // block, because the length of the file decides and not the count in the header.
        QTest::newRow("cut short") << header(3200) + ten << 10
                                   << "its header counts 3200 sample bytes, the file holds 160";
        // 152 = 9 * 16 + 8, so the tenth sample has only its real part. It still counts among the
        // 10, since that part is played.
        QTest::newRow("last sample cut")
            << header(160) + ten.left(152) << 10
            << "its header counts 160 sample bytes, the file holds 152, its last 8 "
               "bytes are part of a sample";
        // The header agrees with the 163 bytes in the file, so only the remainder is reported: 163
        // - 10 * 16 = 3.
        QTest::newRow("cut inside a sample")
            << header(163) + ten + QByteArray(3, 'x') << 10 << "its last 3 bytes are part of a sample";
    }
    void incompleteMessages()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, samples);
        QFETCH(QString, reason);
        QVERIFY(writeFile(voicePath(0), content));
        voiceRecorder rec(0);
        zvtest::MessageCapture messages;
        QVERIFY(rec.onPlay(true));
        if (reason.isEmpty()) {
            QVERIFY2(messages.warnings().isEmpty(), qPrintable(messages.warnings().join('\n')));
        } else {
            QCOMPARE(messages.warnings().size(), 1);
            const QString said = messages.warnings().first();
            QVERIFY2(said.startsWith("VoiceRecorder : file for read is incomplete! " + voicePath(0) + ": "),
                qPrintable(said));
            QVERIFY2(said.contains(reason), qPrintable(said));
        }
        // Every whole sample plays; the rest of the block is silence.
        Block b = constant(200, 0.25, 0.25);
        // No row holds more than 163 sample bytes and a block takes 3200, so one call reaches the
        // end.
        rec.process(b.data(), 200, false);
        QVERIFY(!rec.isPlay());
        QVERIFY(b[std::size_t(samples - 1)].re > 0.0);
        // Index samples is skipped on purpose: in the row with 3 extra bytes they fall into the
        // real part of that sample. The one after it must be silent in every row.
        QCOMPARE(b[std::size_t(samples + 1)].re, 0.0);
    }

    // The message is read into memory whole, so a file beyond a gigabyte of samples is
    // refused before a byte of it is read (the test file is sparse).
    void overlongMessage()
    {
        QVERIFY(writeFile(voicePath(0), header(0)));
        QFile file(voicePath(0));
        // One sample more than the limit. The header itself is valid, so length is the only ground
        // for refusal.
        QVERIFY(file.resize(72 + voiceRecorder::kMaxPlayBytes + 16));
        voiceRecorder rec(0);
        QSignalSpy spy(&rec, &voiceRecorder::statePlay);
        zvtest::MessageCapture messages;
        QVERIFY(!rec.onPlay(true));
        QCOMPARE(taken(spy), (Signals { { 0u, false } }));
        QCOMPARE(messages.warnings().size(), 1);
        QVERIFY2(messages.warnings().first().startsWith(
                     "VoiceRecorder : file for read is too long! " + voicePath(0) + ": "),
            qPrintable(messages.warnings().first()));
        QVERIFY(!rec.isPlay());
    }

    // Both parts of every played sample are scaled by a gain that starts at 0.01 and
    // closes 1 % of its distance to 1 per sample.
    void fadeIn()
    {
        // 600 samples leave a full block over after the two played here, so the end of the message
        // cannot disturb the gain.
        QVERIFY(writeMessage(0, constant(600, 1.0, -0.5)));
        voiceRecorder rec(0);
        QVERIFY(rec.onPlay(true));
        Block b = ramp(200, 3.0);
        rec.process(b.data(), 200, false);
        QCOMPARE(b[0].re, 0.01);
        QCOMPARE(b[0].im, -0.005);
        // The second gain is 0.99 * 0.01 + 0.01 = 0.0199.
        QCOMPARE(b[1].re, 0.0199);
        double gain = 0.0;
        for (int i = 0; i < 200; ++i) {
            // The gain is stepped before it is applied, so the first sample is heard at 0.01 and
            // not at 0.
            gain = 0.99 * gain + 0.01;
            QVERIFY2(qAbs(b[std::size_t(i)].re - gain) < 1e-12, qPrintable(QString("sample %1").arg(i)));
            QVERIFY(qAbs(b[std::size_t(i)].im + 0.5 * gain) < 1e-12);
        }
        // The gain carries over to the next block.
        rec.process(b.data(), 200, false);
        QVERIFY(qAbs(b[0].re - (0.99 * gain + 0.01)) < 1e-12);
        // After 400 samples the gain is 1 - 0.99^400, about 0.982.
        QVERIFY(b[199].re > 0.98 && b[199].re < 1.0);
    }

    // Not a step of the gain, not a byte of the message, and playback goes on.
    void emptyBlock()
    {
        QVERIFY(writeMessage(1, constant(200, 1.0, 1.0)));
        voiceRecorder rec(1);
        QSignalSpy spy(&rec, &voiceRecorder::statePlay);
        QVERIFY(rec.onPlay(true));
        Sample untouched { 7.0, 8.0 };
        rec.process(&untouched, 0, true);
        // A count of zero must return before the pointer is used, so null is accepted here.
        rec.process(nullptr, 0, false);
        QVERIFY(rec.isPlay());
        QCOMPARE(untouched.re, 7.0);
        QCOMPARE(untouched.im, 8.0);
        Block b(200);
        rec.process(b.data(), 200, false);
        // Had the empty calls moved the gain on, this would be 0.0199 or more.
        QCOMPARE(b[0].re, 0.01);
        QCOMPARE(spy.size(), 1);
    }

    void endOfMessage_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("trailingBytes");
        QTest::addColumn<int>("fullBlocks");
        QTest::addColumn<int>("rest");
        // 250 samples fill one block of 200 and leave 50 for the block that ends playback.
        QTest::newRow("250 samples") << 250 << 0 << 1 << 50;
        QTest::newRow("1 sample") << 1 << 0 << 0 << 1;
        QTest::newRow("400 samples, ends on a block") << 400 << 0 << 2 << 0;
        QTest::newRow("3 samples and half of one") << 3 << 8 << 0 << 3;
    }

    // A partial last block is padded with silence and ends playback; a message that ends
    // on a block boundary ends at the next block, which passes unchanged.
    void endOfMessage()
    {
        QFETCH(int, samples);
        QFETCH(int, trailingBytes);
        QFETCH(int, fullBlocks);
        QFETCH(int, rest);
        const Block message = constant(samples, 1.0, 1.0);
        QByteArray data = sampleBytes(message);
        const double half = 0.75;
        // trailingBytes is 0 or 8, so the copy never reads past the double. With 8 the file gains
        // a real part of 0.75 and no imaginary part.
        data += QByteArray(reinterpret_cast<const char*>(&half), trailingBytes);
        QVERIFY(writeFile(voicePath(0), header(std::uint64_t(data.size())) + data));

        voiceRecorder rec(0);
        QSignalSpy spy(&rec, &voiceRecorder::statePlay);
        QVERIFY(rec.onPlay(true));
        Block b(200);
        for (int k = 0; k < fullBlocks; ++k) {
            // 9.0 cannot come from the message, whose played values stay below 1, so any leftover
            // input is easy to tell apart.
            b = constant(200, 9.0, 9.0);
            rec.process(b.data(), 200, false);
            QVERIFY(b[199].re < 1.0 && b[199].re > 0.0);
        }
        // Only the start has been reported so far, even in the 400-sample row, where every sample
        // has already been played.
        QCOMPARE(spy.size(), 1);
        QVERIFY(rec.isPlay());

        b = constant(200, 9.0, 9.0);
        rec.process(b.data(), 200, false);
        QCOMPARE(taken(spy), (Signals { { 0u, true }, { 0u, false } }));
        QVERIFY(!rec.isPlay());
        // Running out closes the recorder, while Stop() during playback leaves it open, as
        // stopSignals checks.
        QVERIFY(!rec.isOpen());
        if (rest == 0 && trailingBytes == 0) {
            QCOMPARE(b[0].re, 9.0);
        } else {
            for (int i = 0; i < rest; ++i)
                QVERIFY(b[std::size_t(i)].re > 0.0 && b[std::size_t(i)].re < 1.0);
            int padded = rest;
            if (trailingBytes == 8) {
                // The half sample's real part plays; its missing imaginary part is silence.
                QVERIFY(b[std::size_t(rest)].re > 0.0 && b[std::size_t(rest)].re < 0.75);
                QCOMPARE(b[std::size_t(rest)].im, 0.0);
                ++padded;
            }
            for (int i = padded; i < 200; ++i)
                QVERIFY2(b[std::size_t(i)].re == 0.0 && b[std::size_t(i)].im == 0.0,
                    qPrintable(QString("sample %1").arg(i)));
        }
        // Afterwards the recorder leaves every block alone.
        b = constant(200, 9.0, 8.0);
        // The recorder is closed by now, so even with true as the last argument im keeps its 8.0
        // and is not replaced by re.
        rec.process(b.data(), 200, true);
        QCOMPARE(b[0].re, 9.0);
        QCOMPARE(b[0].im, 8.0);
        QCOMPARE(spy.size(), 2);
    }

    void peakAmplitude_data()
    {
        QTest::addColumn<Block>("message");
        QTest::addColumn<float>("peak");
        Block mixed = constant(300, 0.25, -0.25);
        // The peak comes from a negative im and is larger than the 0.5 at index 250, so both the
        // sign and the im part have to be handled.
        mixed[17] = { -0.125, -0.75 };
        mixed[250] = { 0.5, 0.0 };
        Block negative = constant(10, 0.1, 0.1);
        // Placed in the last sample so that a scan stopping one short would return 0.2 or less.
        negative[9] = { -0.9, 0.2 };
        QTest::newRow("largest |im|") << mixed << 0.75f;
        QTest::newRow("largest |re|, last sample") << negative << 0.9f;
        QTest::newRow("no samples") << Block() << 0.0f;
    }

    void peakAmplitude()
    {
        QFETCH(Block, message);
        QFETCH(float, peak);
        QVERIFY(writeMessage(1, message));
        voiceRecorder rec(1);
        // Before any playback the peak is 1.0, the same value findMaxAmplitude returns below for a
        // file that is not open.
        QCOMPARE(rec.peakAmplitude.load(), 1.0f);
        QVERIFY(rec.onPlay(true));
        QCOMPARE(rec.peakAmplitude.load(), peak);

        QFile file(voicePath(1));
        QCOMPARE(rec.findMaxAmplitude(file), 1.0f);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(72));
        QCOMPARE(rec.findMaxAmplitude(file), peak);
        // After the scan the file stands at the first sample again, so reading can go on from
        // there without another seek.
        QCOMPARE(file.pos(), qint64(72));
    }

    void monoOut()
    {
        voiceRecorder rec(0);
        Block b = ramp(4, 0.1);
        rec.process(b.data(), 4, true);
        // Before open() the last argument has no effect: im is still the ramp's own value, 0.5
        // above re.
        QCOMPARE(b[1].im, 0.1001 + 0.5);
        QVERIFY(rec.open());
        rec.process(b.data(), 4, true);
        QCOMPARE(b[1].im, b[1].re);
    }

    // Each start refuses while the other operation runs, without a signal.
    void crossRefusals()
    {
        QVERIFY(writeMessage(0, constant(1000, 0.5, 0.5)));
        voiceRecorder rec(0);
        QSignalSpy play(&rec, &voiceRecorder::statePlay);
        QSignalSpy record(&rec, &voiceRecorder::stateRec);
        QVERIFY(rec.onPlay(true));
        play.clear();
        QVERIFY(!rec.onRec(true));
        QVERIFY(!rec.onRec(false));
        QVERIFY(rec.isPlay() && !rec.isRec());
        QVERIFY(rec.onPlay(false));
        // Drops the signal sent by the regular stop, so the count of zero at the end covers only
        // the attempts made during recording.
        play.clear();

        QVERIFY(rec.onRec(true));
        QVERIFY(!rec.onPlay(true));
        QVERIFY(!rec.onPlay(false));
        QVERIFY(rec.isRec() && !rec.isPlay());
        QVERIFY(rec.onRec(false));
        QCOMPARE(play.size(), 0);
        // This spy was never cleared, so neither the refused starts nor the complete recording
        // sent stateRec.
        QCOMPARE(record.size(), 0);
    }

    void secondStartKeepsPlaying()
    {
        Block message = constant(600, 1.0, 1.0);
        QVERIFY(writeMessage(1, message));
        voiceRecorder rec(1);
        QSignalSpy spy(&rec, &voiceRecorder::statePlay);
        QVERIFY(rec.onPlay(true));
        Block b(200);
        rec.process(b.data(), 200, false);
        const double reached = b[199].re;
        // The refusal returns false but must not stop or restart the run in progress.
        QVERIFY(!rec.onPlay(true));
        QVERIFY(rec.isPlay());
        rec.process(b.data(), 200, false);
        // Neither the gain nor the position went back to the start.
        QVERIFY(b[0].re > reached);
        QCOMPARE(spy.size(), 1);
    }

    // Stop() reports the end of playback twice, onPlay(false) once; stopping an idle
    // recorder says nothing.
    void stopSignals()
    {
        QVERIFY(writeMessage(1, constant(1000, 0.5, 0.5)));
        voiceRecorder rec(1);
        QSignalSpy spy(&rec, &voiceRecorder::statePlay);
        QVERIFY(rec.onPlay(true));
        rec.Stop();
        QCOMPARE(taken(spy), (Signals { { 1u, true }, { 1u, false }, { 1u, false } }));
        QVERIFY(!rec.isPlay());
        // Stopping playback by hand leaves the recorder open.
        QVERIFY(rec.isOpen());
        spy.clear();
        rec.Stop();
        QVERIFY(rec.onPlay(true));
        QVERIFY(rec.onPlay(false));
        // A second stop still returns true, but adds no signal to the list checked below.
        QVERIFY(rec.onPlay(false));
        // The spy was cleared before the idle Stop(), so this list also shows that the idle call
        // was silent.
        QCOMPARE(taken(spy), (Signals { { 1u, true }, { 1u, false } }));
        // The stopped message is gone from the blocks.
        Block b = constant(200, 3.0, 3.0);
        rec.process(b.data(), 200, false);
        QCOMPARE(b[0].re, 3.0);
    }

    // The start-up check and a finished recording both leave opened false; playback still
    // opens and checks the file itself.
    void playWithoutOpened()
    {
        QVERIFY(setVoiceDir(false));
        voiceRecorder rec(1);
        bool hadParent = true;
        // Must be in place before open(), which shows the box and waits for it.
        zvtest::ModalAnswerer answer(QStringLiteral("RX 1: Can't open voice wave file."), pressOk(&hadParent));
        QVERIFY(!rec.open());
        QVERIFY(answer.answered());
        QVERIFY(!rec.isOpen());

        QVERIFY(setVoiceDir(true));
        QVERIFY(writeMessage(1, constant(300, 0.5, 0.5)));
        QVERIFY(rec.onPlay(true));
        QVERIFY(rec.isOpen() && rec.isPlay());
        QVERIFY(rec.onPlay(false));

        QVERIFY(rec.onRec(true));
        Block b = constant(200, 0.25, 0.0);
        rec.process(b.data(), 200, false);
        QVERIFY(rec.onRec(false));
        QVERIFY(!rec.isOpen());
        QVERIFY(rec.onPlay(true));
        // The earlier message peaked at 0.5, so 0.25 proves that the recording replaced it and
        // that this playback read the new file.
        QCOMPARE(rec.peakAmplitude.load(), 0.25f);
    }

    void startupCheck()
    {
        voiceRecorder rec(1);
        QVERIFY(!QFile::exists(voicePath(1)));
        QVERIFY(rec.open());
        QVERIFY(rec.isOpen());
        // The constructor leaves the folder alone; open() creates the missing file with no bytes
        // in it, not even a header.
        QVERIFY(QFile::exists(voicePath(1)));
        QCOMPARE(QFileInfo(voicePath(1)).size(), qint64(0));
        // An existing message survives the check.
        QVERIFY(writeMessage(1, constant(10, 0.5, 0.5)));
        QVERIFY(rec.open());
        QCOMPARE(QFileInfo(voicePath(1)).size(), qint64(72 + 160));
    }

    void startupCheckFails()
    {
        QVERIFY(setVoiceDir(false));
        voiceRecorder rec(1);
        // Starts as true, so the check for false below also proves that the callback ran.
        bool hadParent = true;
        const QString box = QStringLiteral("RX 1: Can't open voice wave file.");
        zvtest::ModalAnswerer answer(box, pressOk(&hadParent));
        QVERIFY(!rec.open());
        QVERIFY(answer.answered());
        QCOMPARE(answer.text(), box);
        QVERIFY(!hadParent);
        QVERIFY(!rec.isOpen());
        QVERIFY(!QDir(voiceDir()).exists());
    }

    void recordingCannotOpen()
    {
        QVERIFY(setVoiceDir(false));
        voiceRecorder rec(0);
        QSignalSpy spy(&rec, &voiceRecorder::stateRec);
        bool hadParent = true;
        const QString box = QStringLiteral("Can't open a file for writing!");
        zvtest::ModalAnswerer answer(box, pressOk(&hadParent));
        zvtest::MessageCapture messages;
        QVERIFY(!rec.onRec(true));
        QVERIFY(answer.answered());
        QCOMPARE(answer.text(), box);
        QVERIFY(!hadParent);
        // A start that fails sends stateRec with false, whereas a successful start or an ordinary
        // onRec(false) sends nothing.
        QCOMPARE(taken(spy), (Signals { { 0u, false } }));
        QCOMPARE(messages.count("VoiceRecorder : can't open a file for writing!"), 1);
        QVERIFY(!rec.isRec() && !rec.isOpen());
        Block b = ramp(200, 0.1);
        rec.process(b.data(), 200, false);
        // 0.6 is the ramp's own im, 0.1 + 0.5. A running recording would have replaced it with
        // 0.1.
        QCOMPARE(b[0].im, 0.6);
    }
};

// With Qt Widgets in the build this macro creates a QApplication, which the message boxes need.
QTEST_MAIN(TestVoicePlayer)
#include "test_voice_player.moc"
