/*
 * Records short blocks of 24-bit I/Q frames through IQFile, reads the finished files back and
 * checks them byte by byte. The usual path is to set format, rate and frequency, then open, write
 * and close; the size fields are compared after close, when they must match the data. Most sample
 * data comes from patternSample() through makeFrames(), and files go to one temporary folder
 * shared by the tests. The rest covers refusals and failures: a second open, bad paths, a stalled
 * reader, the size limit and a write error in the middle of a recording.
 */
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <thread>

#include "IqFileBytes.h"
#include "file/IQFile.h"
#include "file/IQSamples.h"
#include "support/MessageCapture.h"

using tq::file::IQFile;
using namespace iqtest;


namespace {

// +30 dB as an amplitude factor, 10^(30/20), about 31.62.
const double kHdsdrGain = std::pow(10.0, 1.5);

// I runs through small positive and negative values, Q through a different spread, all
// far enough from full scale to survive +40 dB unclipped.
int patternSample(int frame, int channel)
{
    return channel == 0 ? frame - 100 : (frame * 37) % 2001 - 1000;
}

class LimitedIqFile : public IQFile
{
public:
    // Lowers the limit so that a test reaches it after a few small blocks instead of gigabytes.
    explicit LimitedIqFile(std::uint64_t limit) { setDataLimit(limit); }
};

} // namespace

class TestIqFile : public QObject
{
    Q_OBJECT
private:
    // The folder and the recordings in it are removed when the test object is destroyed.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void layouts_data()
    {
        QTest::addColumn<IQFile::Format>("format");
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<quint32>("riffSize");
        QTest::addColumn<QByteArray>("chunkTag");
        QTest::addColumn<quint32>("chunkSize");
        QTest::addColumn<int>("dataTagAt");
        QTest::addColumn<int>("samplesAt");
        QTest::addColumn<double>("gain");
        // The numbers follow from 1200 data bytes. Own has 112 header bytes with no size after its
        // data tag, so samples start 4 bytes after the tag rather than 8. Its RIFF size is 100
        // plus the data, 1300, while the wave row has the file size less 8, 1244 - 8 = 1236.
        QTest::newRow("own") << IQFile::Own << 1312 << 1300u << QByteArray("orvx") << 64u << 108 << 112 << 1.0;
        QTest::newRow("wave") << IQFile::Wave << 1244 << 1236u << QByteArray("data") << 1200u << 36 << 44 << 100.0;
        // The auxi body runs from 44 for 164 bytes and so ends at 208, where the data tag stands;
        // its size field follows at 212 and the samples at 216.
        QTest::newRow("hdsdr") << IQFile::Hdsdr << 1416 << 1300u << QByteArray("auxi") << 164u << 208 << 216
                               << kHdsdrGain;
    }
    void layouts()
    {
        QFETCH(IQFile::Format, format);
        QFETCH(int, fileSize);
        QFETCH(quint32, riffSize);
        QFETCH(QByteArray, chunkTag);
        QFETCH(quint32, chunkSize);
        QFETCH(int, dataTagAt);
        QFETCH(int, samplesAt);
        QFETCH(double, gain);

        IQFile writer;
        writer.setSampleRate(39062.5);
        writer.setFormat(format);
        const QString file = path(QStringLiteral("layout%1.wav").arg(int(format)));
        QVERIFY(writer.open(file));
        QVERIFY(writer.isOpen());
        QByteArray block = makeFrames(200, patternSample);
        QVERIFY(writer.write(bytes(block), 1200));
        writer.close();
        QVERIFY(!writer.isOpen());

        const QByteArray b = readFile(file);
        QCOMPARE(b.size(), fileSize);
        QCOMPARE(tag(b, 0), QByteArray("RIFF"));
        QCOMPARE(u32(b, 4), riffSize);
        QCOMPARE(tag(b, 8), QByteArray("WAVE"));
        QCOMPARE(tag(b, 12), QByteArray("fmt "));
        QCOMPARE(u32(b, 16), 16u);
        QCOMPARE(u16(b, 20), quint16(1));
        QCOMPARE(u16(b, 22), quint16(2));
        QCOMPARE(u32(b, 24), 39062u);
        // The byte rate comes from the truncated rate: 39062 · 6 = 234372, not the 234375 that
        // 39062.5 would give.
        QCOMPARE(u32(b, 28), 39062u * 6);
        QCOMPARE(u16(b, 32), quint16(6));
        QCOMPARE(u16(b, 34), quint16(24));
        QCOMPARE(tag(b, 36), chunkTag);
        QCOMPARE(u32(b, 40), chunkSize);
        QCOMPARE(tag(b, dataTagAt), QByteArray("data"));
        // For Own the bytes after the data tag are already samples, so there is no size to
        // compare.
        if (format != IQFile::Own)
            QCOMPARE(u32(b, dataTagAt + 4), 1200u);

        for (int k = 0; k < 200; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                const double expected = patternSample(k, ch) * gain;
                const int got = s24(b, samplesAt + k * 6 + ch * 3);
                // Scaling truncates, so a result may be one step off the plain product: 9 · 100 is
                // stored as 899.
                QVERIFY2(std::abs(got - expected) <= 1.0,
                         qPrintable(QStringLiteral("frame %1 channel %2: %3, expected about %4")
                                        .arg(k).arg(ch).arg(got).arg(expected)));
            }
        }
    }

    void ownHeaderCarriesUntruncatedValues()
    {
        IQFile writer;
        writer.setFormat(IQFile::Own);
        writer.setSampleRate(78125.75);
        writer.setFrequency(14074000.5);
        writer.setPreamp(-10.0);
        const QString file = path(QStringLiteral("own.wav"));
        const QDate before = QDate::currentDate();
        QVERIFY(writer.open(file));
        QByteArray block = makeFrames(200, patternSample);
        QVERIFY(writer.write(bytes(block), 1200));
        writer.close();

        const QByteArray b = readFile(file);
        QCOMPARE(u32(b, 24), 78125u);
        QCOMPARE(u32(b, 44), 1u);
        // A lower bound instead of equality, since the year may change between taking the date and
        // opening the file.
        QVERIFY(u16(b, 48) >= before.year());                    // start time: year
        QVERIFY(u16(b, 50) >= 1 && u16(b, 50) <= 12);            // month
        QVERIFY(u16(b, 52) >= 1 && u16(b, 52) <= 7);             // day of the week
        QVERIFY(u16(b, 64) >= u16(b, 48));                       // stop time: year
        QCOMPARE(u32(b, 80), 0u);
        // The three doubles at 84, 92 and 100 keep the fractions that the 32-bit rate field at 24
        // drops: 78125.75 here against 78125 there.
        QCOMPARE(f64(b, 84), 14074000.5);
        QCOMPARE(f64(b, 92), 78125.75);
        QCOMPARE(f64(b, 100), -10.0);
        // Own applies no gain, so the samples must come back bit for bit.
        QCOMPARE(b.mid(112), block);
    }

    void hdsdrHeaderCarriesTruncatedFrequency()
    {
        IQFile writer;
        writer.setFormat(IQFile::Hdsdr);
        // The fraction .9 tells truncation from rounding: the field must hold 7074000, not
        // 7074001.
        writer.setFrequency(7074000.9);
        const QString file = path(QStringLiteral("hdsdr.wav"));
        QVERIFY(writer.open(file));
        writer.close();

        const QByteArray b = readFile(file);
        QVERIFY(u16(b, 44) >= 2024);                             // start time: year
        QVERIFY(u16(b, 60) >= u16(b, 44));                       // stop time: year
        QCOMPARE(u32(b, 76), 7074000u);
        // The frequency ends at 80 and the data tag starts at 208, so these 128 bytes are the rest
        // of the auxi body and must be zero.
        QCOMPARE(b.mid(80, 128), QByteArray(128, '\0'));
    }

    // The time record: year, month, day of the week (1 Monday .. 7 Sunday), day, hour,
    // minute, second, millisecond.
    void timeRecordOfAKnownTime_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QVector<quint16>>("fields");
        // A Sunday shows that the week runs from 1 to 7; a week counted from Sunday as 0 would
        // store 0 here.
        QTest::newRow("a Sunday") << QDateTime(QDate(2024, 3, 10), QTime(14, 3, 7, 89))
                                  << QVector<quint16>{2024, 3, 7, 10, 14, 3, 7, 89};
        QTest::newRow("a Monday") << QDateTime(QDate(2024, 3, 11), QTime(0, 0, 0, 0))
                                  << QVector<quint16>{2024, 3, 1, 11, 0, 0, 0, 0};
        QTest::newRow("New Year's Eve") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58, 999))
                                        << QVector<quint16>{2025, 12, 3, 31, 23, 59, 58, 999};
    }
    void timeRecordOfAKnownTime()
    {
        QFETCH(QDateTime, time);
        QFETCH(QVector<quint16>, fields);
        const tq::file::SystemTime t = IQFile::systemTime(time);
        QVector<quint16> got(8);
        // Copying the structure as eight raw 16-bit words checks the order and size of its fields,
        // not just their values.
        std::memcpy(got.data(), &t, 16);
        QCOMPARE(got, fields);
    }

    // Where the start and stop times lie in the file, and that they are the recording's.
    void timeStampsInTheFile_data()
    {
        QTest::addColumn<IQFile::Format>("format");
        QTest::addColumn<int>("startAt");
        QTest::addColumn<int>("stopAt");
        QTest::newRow("own") << IQFile::Own << 48 << 64;
        QTest::newRow("hdsdr") << IQFile::Hdsdr << 44 << 60;
    }
    void timeStampsInTheFile()
    {
        QFETCH(IQFile::Format, format);
        QFETCH(int, startAt);
        QFETCH(int, stopAt);
        IQFile writer;
        writer.setFormat(format);
        const QString file = path(QStringLiteral("times%1.wav").arg(int(format)));
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(writer.open(file));
        // Separates the two stamps, so a stop time taken at open instead of at close would fail
        // the check below. That check asks for 25 ms rather than 30 to leave some slack for timer
        // precision.
        QTest::qWait(30);
        writer.close();
        const QDateTime after = QDateTime::currentDateTime();

        const QByteArray b = readFile(file);
        auto timeAt = [&b](int at) {
            // The word at +4 is the weekday, which a QDate cannot take as input, so it is skipped
            // here and returned beside the date for its own comparison.
            const QDate date(u16(b, at), u16(b, at + 2), u16(b, at + 6));
            const QTime time(u16(b, at + 8), u16(b, at + 10), u16(b, at + 12), u16(b, at + 14));
            return std::make_pair(QDateTime(date, time), int(u16(b, at + 4)));
        };
        const auto start = timeAt(startAt);
        const auto stop = timeAt(stopAt);
        QVERIFY2(start.first.isValid() && stop.first.isValid(), "fields in their places");
        // Bounding the stamps by the clock before open and after close shows that they belong to
        // this recording.
        QVERIFY2(before <= start.first && start.first.msecsTo(stop.first) >= 25 && stop.first <= after,
            qPrintable(start.first.toString(Qt::ISODateWithMs) + " " + stop.first.toString(Qt::ISODateWithMs)));
        QCOMPARE(start.second, start.first.date().dayOfWeek());
        QCOMPARE(stop.second, stop.first.date().dayOfWeek());
    }

    void emptyRecordingHasCompleteHeaders_data()
    {
        QTest::addColumn<IQFile::Format>("format");
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<quint32>("riffSize");
        QTest::addColumn<int>("dataSizeAt");
        // With no samples the file is headers alone. The -1 marks that Own has no data size field
        // to look at.
        QTest::newRow("own") << IQFile::Own << 112 << 100u << -1;
        QTest::newRow("wave") << IQFile::Wave << 44 << 36u << 40;
        QTest::newRow("hdsdr") << IQFile::Hdsdr << 216 << 100u << 212;
    }
    void emptyRecordingHasCompleteHeaders()
    {
        QFETCH(IQFile::Format, format);
        QFETCH(int, fileSize);
        QFETCH(quint32, riffSize);
        QFETCH(int, dataSizeAt);

        // The writer has recorded before, so leftovers of an earlier file would show.
        IQFile writer;
        writer.setFormat(format);
        QVERIFY(writer.open(path(QStringLiteral("earlier.wav"))));
        QByteArray block = makeFrames(200, patternSample);
        QVERIFY(writer.write(bytes(block), 1200));
        writer.close();

        const QString file = path(QStringLiteral("empty%1.wav").arg(int(format)));
        QVERIFY(writer.open(file));
        writer.close();
        const QByteArray b = readFile(file);
        QCOMPARE(b.size(), fileSize);
        QCOMPARE(u32(b, 4), riffSize);
        QCOMPARE(u32(b, 24), 39062u);
        // The data tag ends the headers, followed by a 4-byte size except in Own. That puts it at
        // 112 - 4 = 108, 44 - 8 = 36 and 216 - 8 = 208.
        QCOMPARE(tag(b, fileSize - (dataSizeAt < 0 ? 4 : 8)), QByteArray("data"));
        if (dataSizeAt >= 0)
            QCOMPARE(u32(b, dataSizeAt), 0u);
    }

    void rescaling_data()
    {
        QTest::addColumn<double>("gain");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("expected");
        QTest::newRow("+40 dB 1") << 100.0 << 1 << 100;
        QTest::newRow("+40 dB -1") << 100.0 << -1 << -100;
        QTest::newRow("+40 dB 0") << 100.0 << 0 << 0;
        // 83886 · 100 = 8388600 still fits in 24 bits. One step more gives 8388700, beyond
        // 8388607, so the next rows must clip instead of wrapping to the opposite sign.
        QTest::newRow("+40 dB largest unclipped") << 100.0 << -83886 << -8388600;
        QTest::newRow("+40 dB clips high") << 100.0 << 83887 << 8388607;
        QTest::newRow("+40 dB clips low") << 100.0 << -83887 << -8388608;
        QTest::newRow("+40 dB full scale") << 100.0 << 8388607 << 8388607;
        QTest::newRow("+40 dB negative full scale") << 100.0 << -8388608 << -8388608;
        // ((v / 2147483392) x g) x 2147483392, truncated: a hair below a plain v x g here.
        QTest::newRow("+40 dB 9") << 100.0 << 9 << 899;
        QTest::newRow("+40 dB 18") << 100.0 << 18 << 1799;
        QTest::newRow("+40 dB 72") << 100.0 << 72 << 7199;
        QTest::newRow("+40 dB 129") << 100.0 << 129 << 12899;
        QTest::newRow("+40 dB -9") << 100.0 << -9 << -900;
        QTest::newRow("+40 dB 1000") << 100.0 << 1000 << 100000;
        // Fractions go down, not towards zero: 31.62 becomes 31 and -31.62 becomes -32.
        QTest::newRow("+30 dB 1") << kHdsdrGain << 1 << 31;
        QTest::newRow("+30 dB -1") << kHdsdrGain << -1 << -32;
        // 265272 is the first value to clip at this gain: times 31.6228 it gives about 8388637,
        // while 265271 gives about 8388606 and still fits.
        QTest::newRow("+30 dB clips high") << kHdsdrGain << 265272 << 8388607;
        QTest::newRow("+30 dB clips low") << kHdsdrGain << -265272 << -8388608;
    }
    void rescaling()
    {
        QFETCH(double, gain);
        QFETCH(int, sample);
        QFETCH(int, expected);
        // Two frames, so a frame boundary is crossed; Q carries the value too.
        QByteArray b = makeFrames(2, [sample](int, int) { return sample; });
        // The frames are scaled in place, so the loop below reads the four results from the same
        // array.
        tq::file::scaleIqFrames(bytes(b), static_cast<std::size_t>(b.size()), gain);
        for (int at = 0; at < b.size(); at += 3)
            QCOMPARE(s24(b, at), expected);
    }

    void sampleVectorWrite_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        // Full scale is 8388607 and fractions go down: 0.5 gives 4194303.5 and is stored as
        // 0x3FFFFF, while -0.5 gives -4194303.5 and is stored as -0x400000.
        QTest::newRow("half") << 0.5 << 0x3FFFFF;
        QTest::newRow("minus half") << -0.5 << -0x400000;
        QTest::newRow("full scale") << 1.0 << 0x7FFFFF;
        QTest::newRow("beyond full scale") << 3.0 << 0x7FFFFF;
        QTest::newRow("beyond negative full scale") << -3.0 << -0x800000;
        QTest::newRow("not a number") << std::nan("") << 0;
    }
    void sampleVectorWrite()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        IQFile writer;
        std::vector<Tamrel::complex<double>> samples(200, Tamrel::complex<double>{value, -0.25});
        // Nothing is open yet, so the write must be refused.
        QVERIFY(!writer.write(samples));

        writer.setFormat(IQFile::Own);
        const QString file = path(QStringLiteral("vector.wav"));
        QVERIFY(writer.open(file));
        QVERIFY(writer.write(samples));
        // One frame more than the whole ring can hold, so it could never fit, however fast the
        // writer thread is. The file size checked below shows that no part of it was stored.
        std::vector<Tamrel::complex<double>> tooLong(IQFile::kRingBytes / 6 + 1);
        QVERIFY(!writer.write(tooLong));
        writer.close();

        const QByteArray b = readFile(file);
        QCOMPARE(b.size(), 112 + 1200);
        for (int k = 0; k < 200; ++k) {
            QCOMPARE(s24(b, 112 + k * 6), expected);
            QCOMPARE(s24(b, 112 + k * 6 + 3), -0x200000);
        }
    }

    void openWhileRecordingIsRefused()
    {
        IQFile writer;
        writer.setFormat(IQFile::Wave);
        const QString running = path(QStringLiteral("running.wav"));
        const QString second = path(QStringLiteral("second.wav"));
        QVERIFY(writer.open(running));
        QByteArray block = makeFrames(200, patternSample);
        QVERIFY(writer.write(bytes(block), 1200));

        zvtest::MessageCapture capture;
        QVERIFY(!writer.open(second));
        // Blanks are ignored because the spacing inside a printed signature can vary.
        QVERIFY2(capture.containsIgnoringBlanks(QStringLiteral("bool tq::file::IQFile::open(const QString &)")),
                 qPrintable(capture.messages().join('\n')));
        QVERIFY(capture.contains(QStringLiteral("already opened!")));
        // The refusal must come before the second file is created, or it would leave an empty file
        // behind.
        QVERIFY(!QFile::exists(second));

        QVERIFY(writer.isOpen());
        QVERIFY(writer.write(bytes(block), 1200));
        writer.close();
        const QByteArray b = readFile(running);
        // The block from before the refused open and the one after it both count: 2 · 1200 = 2400.
        QCOMPARE(u32(b, 40), 2400u);
        QCOMPARE(b.size(), 44 + 2400);
    }

    void openFailure_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << QStringLiteral("/nonexistent-folder/x.wav")
                                        << QStringLiteral("Failed to open file for writing!");
        // This device can be opened, but writing to it fails for lack of space. It therefore
        // reaches the header write, while the row above already fails at open.
        QTest::newRow("device full") << QStringLiteral("/dev/full") << QStringLiteral("Failed to write the headers");
    }
    void openFailure()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        if (file == QLatin1String("/dev/full") && !QFileInfo::exists(file))
            QSKIP("/dev/full is not available here");
        IQFile writer;
        zvtest::MessageCapture capture;
        QVERIFY(!writer.open(file));
        QVERIFY2(capture.contains(message), qPrintable(capture.messages().join('\n')));
        QVERIFY(!writer.isOpen());
        QByteArray block = makeFrames(200, patternSample);
        QVERIFY(!writer.write(bytes(block), 1200));
        // A refused open leaves the writer usable.
        QVERIFY(writer.open(path(QStringLiteral("after-failure.wav"))));
        writer.close();
    }

    void formatIsClamped_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<IQFile::Format>("expected");
        // Values below the enum's range become Own and values above it Hdsdr, so a number out of
        // range still selects a valid layout.
        QTest::newRow("-1") << -1 << IQFile::Own;
        QTest::newRow("0") << 0 << IQFile::Own;
        QTest::newRow("1") << 1 << IQFile::Wave;
        QTest::newRow("2") << 2 << IQFile::Hdsdr;
        QTest::newRow("5") << 5 << IQFile::Hdsdr;
    }
    void formatIsClamped()
    {
        QFETCH(int, value);
        QFETCH(IQFile::Format, expected);
        IQFile writer;
        // A new writer starts as Hdsdr at 39062.5; the test of empty recordings relies on this
        // rate, as it sets none.
        QCOMPARE(writer.format(), IQFile::Hdsdr);
        QCOMPARE(writer.sampleRate(), 39062.5);
        writer.setFormat(static_cast<IQFile::Format>(value));
        QCOMPARE(writer.format(), expected);
    }

    // The writer's file is a pipe nobody reads yet, so the writer thread stalls and the
    // ring fills up; the block that no longer fits must be dropped whole.
    void fullRingDropsWholeBlock()
    {
        const QString fifo = path(QStringLiteral("stalled.fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The reading end is opened first and without blocking. A blocking open here would wait
        // for a writer, and the writer's own open would wait for a reader.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        // Back to blocking reads. Otherwise read() would return -1 whenever the pipe is empty for
        // a moment, and the drain loop would stop too early.
        QCOMPARE(::fcntl(reader, F_SETFL, 0), 0);

        IQFile writer;
        writer.setFormat(IQFile::Own);
        QVERIFY(writer.open(fifo));
        int accepted = 0;
        bool dropped = false;
        // The bound ends the loop after 480000 bytes even if no block is refused. Each block is
        // filled with its own number, modulo 128, so a lost, torn or reordered block shows up in
        // the comparison at the end.
        for (int k = 0; k < 400 && !dropped; ++k) {
            QByteArray block(1200, static_cast<char>(k & 0x7F));
            if (writer.write(bytes(block), 1200))
                ++accepted;
            else
                dropped = true;
        }
        QVERIFY2(dropped, "a stalled writer must make the ring refuse blocks");
        // 54 blocks are 64800 bytes, the least that must be taken in before the first refusal.
        QVERIFY2(accepted >= 54, qPrintable(QStringLiteral("only %1 blocks fitted").arg(accepted)));

        QByteArray received;
        // The accepted blocks can reach the pipe only while someone reads it, so a second thread
        // has to drain it during close(). It starts after the loop because earlier reading would
        // keep the ring from filling.
        std::thread drain([reader, &received] {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(reader, buf, sizeof buf);
                // Once the writer has closed its end and the pipe is empty, read() returns 0 and
                // the thread ends.
                if (n <= 0)
                    break;
                received.append(buf, static_cast<int>(n));
            }
        });
        {
            zvtest::MessageCapture quiet; // a pipe cannot seek back for the final headers
            writer.close();
        }
        // The join must come before received is examined, since the thread appends to it until
        // then.
        drain.join();
        ::close(reader);

        // The total equals the headers plus the accepted blocks, so no fragment of the refused
        // block got through.
        QCOMPARE(received.size(), 112 + accepted * 1200);
        QCOMPARE(received.mid(108, 4), QByteArray("data"));
        for (int k = 0; k < accepted; ++k)
            QVERIFY2(received.mid(112 + k * 1200, 1200) == QByteArray(1200, static_cast<char>(k & 0x7F)),
                     qPrintable(QStringLiteral("block %1 changed").arg(k)));
    }

    void destroyingARecordingWriterFinishesTheFile()
    {
        const QString file = path(QStringLiteral("destroyed.wav"));
        auto* writer = new IQFile;
        writer->setFormat(IQFile::Wave);
        QVERIFY(writer->open(file));
        QByteArray block = makeFrames(200, patternSample);
        QVERIFY(writer->write(bytes(block), 1200));
        // There is no close() before this on purpose: the destructor has to write out what is
        // queued and fill in the final sizes.
        delete writer;

        const QByteArray b = readFile(file);
        QCOMPARE(b.size(), 1244);
        QCOMPARE(u32(b, 4), 1236u);
        QCOMPARE(u32(b, 40), 1200u);
    }

    void sizeLimitKeepsTheFileValid()
    {
        const QString file = path(QStringLiteral("limited.wav"));
        // 3600 bytes are exactly three blocks, so the third write lands on the limit and must
        // still succeed, while the fourth would cross it.
        LimitedIqFile writer(3600);
        writer.setFormat(IQFile::Wave);
        QVERIFY(writer.open(file));
        QByteArray block = makeFrames(200, patternSample);
        zvtest::MessageCapture capture;
        QList<bool> results;
        for (int k = 0; k < 5; ++k)
            results << writer.write(bytes(block), 1200);
        QCOMPARE(results, (QList<bool>{true, true, true, false, false}));
        writer.close();
        // Two writes were refused, yet the message must appear once, so a long run past the limit
        // does not flood the log.
        QCOMPARE(capture.count(QStringLiteral("size limit")), 1);

        const QByteArray b = readFile(file);
        QCOMPARE(b.size(), 44 + 3600);
        QCOMPARE(u32(b, 4), 3636u);
        QCOMPARE(u32(b, 40), 3600u);
    }

    void sizeLimitStopsBeforeTheSizesWrap_data()
    {
        QTest::addColumn<IQFile::Format>("format");
        QTest::addColumn<quint64>("riffExtra");
        QTest::newRow("own") << IQFile::Own << quint64(100);
        QTest::newRow("wave") << IQFile::Wave << quint64(36);
        QTest::newRow("hdsdr") << IQFile::Hdsdr << quint64(100);
    }
    void sizeLimitStopsBeforeTheSizesWrap()
    {
        QFETCH(IQFile::Format, format);
        QFETCH(quint64, riffExtra);
        // The three checks leave a single possible value: the largest multiple of 6 that, with the
        // extra header bytes, fits in 32 bits. For wave, 4294967295 - 36 leaves 4294967259, and
        // rounding down to whole frames gives 4294967256.
        const quint64 limit = IQFile::maxDataBytes(format);
        QCOMPARE(limit % 6, quint64(0));
        QVERIFY(limit + riffExtra <= 0xFFFFFFFFull);
        QVERIFY(limit + 6 + riffExtra > 0xFFFFFFFFull);
    }

    // A disk that fills up mid-recording: a lowered file size limit of this process stands
    // in for it while the recording runs.
    void failedDataWriteIsReportedAndCounted()
    {
        const QString file = path(QStringLiteral("short.wav"));
        IQFile writer;
        writer.setFormat(IQFile::Wave);
        QVERIFY(writer.open(file));
        QByteArray block = makeFrames(200, patternSample);

        zvtest::MessageCapture capture;
        // By default this signal ends the process when a write passes the file size limit.
        // Ignored, it lets the write fail with an error that the writer can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit lowered = saved;
        // Only the soft limit is lowered, so the process may raise it again afterwards without
        // special rights.
        lowered.rlim_cur = 3000;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
        // Return values are not checked here, because the blocks only enter the ring and the
        // failure happens later in the writer thread. 44 + 3 · 1200 = 3644 bytes exceed 3000, so
        // it is bound to happen.
        for (int k = 0; k < 3; ++k)
            writer.write(bytes(block), 1200);
        // Once the writer thread has met the failure, further blocks are refused.
        bool refused = false;
        QElapsedTimer clock;
        clock.start();
        // The failure arrives at an unknown moment, so the loop keeps offering blocks until one is
        // refused, for at most 5 seconds.
        while (!refused && clock.elapsed() < 5000) {
            QThread::msleep(5);
            refused = !writer.write(bytes(block), 1200);
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Limit and handler are put back before the checks, since a failing QVERIFY returns at
        // once and would leave them in force for later tests.
        std::signal(SIGXFSZ, previousHandler);
        writer.close();

        QVERIFY2(refused, "blocks after a failed write must be refused");
        QVERIFY2(capture.contains(QStringLiteral("Failed to write IQ data")), qPrintable(capture.messages().join('\n')));
        const QByteArray b = readFile(file);
        // The size in the header must count whole frames that reached the disk, not the blocks
        // accepted. Under the limit, 3000 - 44 = 2956 bytes are left for data, so it can be 2952
        // at most.
        const quint32 d = u32(b, 40);
        QCOMPARE(d % 6, 0u);
        // The file may be longer than the header says, for instance by part of a frame, but never
        // shorter.
        QVERIFY2(44 + qint64(d) <= b.size() && 44 + d <= 3000,
                 qPrintable(QStringLiteral("d=%1, file %2 bytes").arg(d).arg(b.size())));
        QCOMPARE(u32(b, 4), d + 36);
    }
};

QTEST_GUILESS_MAIN(TestIqFile)
#include "test_iq_file.moc"
