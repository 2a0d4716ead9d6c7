// A recording fed at the stream's own pace keeps up with it. The writer thread is woken as
// the data comes, not only by its look every tenth of a second: at the top rate the ring
// holds 35 ms, so no block may be refused, and what the stream handed over is on disk while
// the recording still runs. At the lowest rate the last blocks, too few to wake the writer,
// reach the disk by its own look.
#include <QtTest>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "IqFileBytes.h"
#include "file/IQFile.h"
#include "support/TimeFactor.h"
#include "support/TimingCheck.h"

using tq::file::IQFile;
using namespace iqtest;
using Clock = std::chrono::steady_clock;

namespace {

// A stream packet: 200 frames of 6 bytes.
constexpr int kFrames = 200;
constexpr int kBlockBytes = kFrames * 6;
constexpr int kWaveHeaderBytes = 44;

qint64 sizeOnDisk(const QString& path)
{
    struct stat s{};
    return ::stat(QFile::encodeName(path).constData(), &s) == 0 ? qint64(s.st_size) : -1;
}

} // namespace

class TestIqFilePace : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void oneSecondAtTheStreamsPace_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("312500 Hz") << 312500.0;
        QTest::newRow("39062.5 Hz") << 39062.5;
    }

    void oneSecondAtTheStreamsPace()
    {
        QFETCH(double, rate);
        const QString file = m_dir.filePath(QStringLiteral("paced-%1.wav").arg(rate));
        IQFile writer;
        writer.setFormat(IQFile::Wave);
        writer.setSampleRate(rate);
        QVERIFY(writer.open(file));

        QByteArray block = makeFrames(kFrames, [](int frame, int channel) { return channel ? -frame : frame; });
        const int blocks = int(rate / kFrames);
        int refused = 0;
        const Clock::time_point start = Clock::now();
        for (int k = 0; k < blocks; ++k) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(k * kFrames / rate)));
            if (!writer.write(bytes(block), kBlockBytes))
                ++refused;
        }

        // Still recording: the second's blocks reach the disk within a bound.
        const qint64 expected = kWaveHeaderBytes + qint64(blocks - refused) * kBlockBytes;
        const Clock::time_point fed = Clock::now();
        const auto bound = std::chrono::milliseconds(100 + zvtest::scaledMs(200));
        qint64 onDisk = sizeOnDisk(file);
        while (onDisk < expected && Clock::now() - fed < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            onDisk = sizeOnDisk(file);
        }
        const double after = std::chrono::duration<double, std::milli>(Clock::now() - fed).count();
        writer.close();

        const QString report = QString("%1 of %2 blocks refused; %3 of %4 bytes on disk %5 ms after the last block")
                                   .arg(refused)
                                   .arg(blocks)
                                   .arg(onDisk)
                                   .arg(expected)
                                   .arg(after, 0, 'f', 1);
        // The writer's pass, checked for races there, is several times slower than the top
        // rate asks for.
        if (zvtest::kThreadSanitizer && rate > 100000)
            QSKIP("under ThreadSanitizer the writer cannot keep up with 312500 Hz");
        // The ring holds 35 ms at the top rate: a machine that does not run the writer thread
        // for that long fills it, whatever the writer does. A writer never woken refuses in
        // every run, and a lost wake-up of its event fails the event's own race test at once.
        ZV_TIMING_VERIFY(refused == 0, qPrintable(report));
        QVERIFY2(onDisk == expected, qPrintable(report));
        const QByteArray b = readFile(file);
        QCOMPARE(b.size(), int(expected));
        QCOMPARE(u32(b, 40), quint32(blocks * kBlockBytes));
    }
};

QTEST_GUILESS_MAIN(TestIqFilePace)
#include "test_iq_file_pace.moc"
