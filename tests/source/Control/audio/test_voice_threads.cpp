// The recorder between the GUI thread and the stream threads: process() allocates nothing,
// never waits while the GUI side opens, reads, writes or closes the file, and survives
// starts and stops from the GUI thread at any moment.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Control/audio/voiceRecorder.h"
#include "VoiceFixture.h"
#include "support/AllocationCounter.h"
#include "support/MessageCapture.h"

using namespace voicetest;
using Clock = std::chrono::steady_clock;

namespace
{

// Stream threads that call process() on 200-sample blocks until stopped, as the receive
// worker and the socket thread do, counting the calls and timing the longest.
class StreamThreads
{
public:
    StreamThreads(voiceRecorder& rec, int threads)
    {
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this, &rec, t] { run(rec, t); });
    }
    ~StreamThreads() { stop(); }

    void stop()
    {
        m_stop.store(true);
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }
    long calls() const { return m_calls.load(); }
    double longestMs() const { return m_longestNs.load() / 1e6; }

    // Waits until `more` further calls have completed; false after the bound.
    bool waitForCalls(long more, int boundMs = 5000) const
    {
        const long target = calls() + more;
        const auto until = Clock::now() + std::chrono::milliseconds(boundMs);
        while (calls() < target) {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

private:
    void run(voiceRecorder& rec, int t)
    {
        Block b(200);
        while (!m_stop.load()) {
            for (int i = 0; i < 200; ++i)
                b[std::size_t(i)] = { 0.001 * i, -0.001 * i };
            const auto start = Clock::now();
            rec.process(b.data(), 200, t == 1);
            const long long ns
                = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            long long seen = m_longestNs.load();
            while (ns > seen && !m_longestNs.compare_exchange_weak(seen, ns)) { }
            m_calls.fetch_add(1);
            // About one block per 20 us: far denser than the 5 ms of the real stream.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }

    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop { false };
    std::atomic<long> m_calls { 0 };
    std::atomic<long long> m_longestNs { 0 };
};

bool makeFifo(const QString& path)
{
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Reads the pipe to its end on a thread of its own, once `first` has returned.
std::thread drainPipe(int fd, std::atomic<qint64>& drained, std::function<void()> first = {})
{
    return std::thread([fd, &drained, first] {
        if (first)
            first();
        ::fcntl(fd, F_SETFL, 0);
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
            drained.fetch_add(n);
        ::close(fd);
    });
}

} // namespace

class TestVoiceThreads : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(setVoiceDir(true)); }

    void blocksAllocateNothing()
    {
        QVERIFY(writeMessage(0, constant(200 * 600, 0.5, 0.25)));
        voiceRecorder rec(0);
        QVERIFY(rec.onPlay(true));
        Block b(200);
        long playing = 0;
        {
            zvtest::AllocationCounter counter;
            for (int k = 0; k < 500; ++k)
                rec.process(b.data(), 200, true);
            playing = counter.count();
        }
        QVERIFY(rec.isPlay());
        QVERIFY(rec.onPlay(false));
        QVERIFY(rec.onRec(true));
        long recording = 0;
        {
            zvtest::AllocationCounter counter;
            for (int k = 0; k < 500; ++k)
                rec.process(b.data(), 200, false);
            recording = counter.count();
        }
        QVERIFY(rec.onRec(false));
        QCOMPARE(playing, 0L);
        QCOMPARE(recording, 0L);
        QCOMPARE(QFileInfo(voicePath(0)).size(), qint64(72 + 500 * 200 * 16));
    }

    // The voice file is a pipe whose other end this test holds back: the GUI thread then
    // sits inside onPlay(true)'s read until a hundred more blocks went through process().
    void playbackReadDoesNotHoldTheStream()
    {
        QVERIFY(makeFifo(voicePath(1)));
        voiceRecorder rec(1);
        StreamThreads stream(rec, 1);
        std::atomic<bool> progressed { false };
        std::thread feeder([&] {
            const QByteArray path = QFile::encodeName(voicePath(1));
            int fd = -1;
            // Succeeds only once the recorder has the pipe open for reading.
            for (int i = 0; i < 5000 && fd < 0; ++i) {
                fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (fd < 0)
                return;
            progressed.store(stream.waitForCalls(100));
            ::fcntl(fd, F_SETFL, 0);
            const QByteArray samples = sampleBytes(constant(1000, 0.5, 0.5));
            const QByteArray file = header(std::uint64_t(samples.size())) + samples;
            qint64 at = 0;
            while (at < file.size()) {
                const ssize_t n = ::write(fd, file.constData() + at, std::size_t(file.size() - at));
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(fd);
        });
        const bool started = rec.onPlay(true);
        feeder.join();
        QVERIFY2(progressed.load(), "process() was held while the GUI thread read the file");
        QVERIFY(started);
        QVERIFY(stream.waitForCalls(10));
        stream.stop();
        QVERIFY(!rec.isPlay());
        qInfo("longest process() call: %.3f ms", stream.longestMs());
    }

    // The writer thread is stuck on a pipe nobody reads, so finishing the recording keeps
    // the GUI thread waiting; process() goes on meanwhile, for onRec(false) and Stop().
    void recordingCloseDoesNotHoldTheStream_data()
    {
        QTest::addColumn<bool>("viaStop");
        QTest::newRow("onRec(false)") << false;
        QTest::newRow("Stop()") << true;
    }

    void recordingCloseDoesNotHoldTheStream()
    {
        QFETCH(bool, viaStop);
        QVERIFY(makeFifo(voicePath(0)));
        const QByteArray path = QFile::encodeName(voicePath(0));
        // Opened first, so that the recorder's own open for writing does not wait.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        voiceRecorder rec(0);
        QVERIFY(rec.onRec(true));
        StreamThreads stream(rec, 1);
        // 400 blocks are 1.28 MB, far more than a pipe holds.
        QVERIFY(stream.waitForCalls(400));

        std::atomic<bool> progressed { false };
        std::atomic<qint64> drained { 0 };
        std::thread reader = drainPipe(fd, drained, [&] { progressed.store(stream.waitForCalls(100)); });
        if (viaStop)
            rec.Stop();
        else
            QVERIFY(rec.onRec(false));
        reader.join();
        stream.stop();
        QVERIFY2(progressed.load(), "process() was held while the GUI thread finished the file");
        QVERIFY(!rec.isRec());
        // Header plus whole blocks: nothing torn, nothing lost on the way.
        QVERIFY(drained.load() >= 72 + 400 * 3200);
        QCOMPARE((drained.load() - 72) % 3200, qint64(0));
        qInfo("longest process() call: %.3f ms", stream.longestMs());
    }

    // When the disk stalls longer than the writer's ring lasts, whole blocks are dropped
    // and counted: the file holds exactly the blocks that were kept, and the loss is logged.
    void stalledDiskDropsWholeBlocks()
    {
        QVERIFY(makeFifo(voicePath(0)));
        const int fd = ::open(QFile::encodeName(voicePath(0)).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        voiceRecorder rec(0);
        QVERIFY(rec.onRec(true));
        const int blocks = int(VoiceFileWriter::kRingSamples / 200) + 100;
        Block b = constant(200, 0.5, 0.5);
        for (int k = 0; k < blocks; ++k)
            rec.process(b.data(), 200, false);
        std::atomic<qint64> drained { 0 };
        std::thread reader = drainPipe(fd, drained);
        zvtest::MessageCapture messages;
        QVERIFY(rec.onRec(false));
        reader.join();
        const QStringList lost = messages.warnings().filter("blocks lost");
        QCOMPARE(lost.size(), 1);
        const int dropped = lost.first().section(' ', 2, 2).toInt();
        QVERIFY2(dropped > 0, qPrintable(lost.first()));
        QCOMPARE(drained.load(), qint64(72) + qint64(blocks - dropped) * 3200);
    }

    // The end of a message found on a stream thread is reported on the GUI thread, so it
    // can never arrive after a new start; an end that a newer start made stale is dropped.
    void endReportNeverOvertakesANewStart_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("restarted before the report arrives") << true;
        QTest::newRow("left ended") << false;
    }

    void endReportNeverOvertakesANewStart()
    {
        QFETCH(bool, restart);
        QVERIFY(writeMessage(0, constant(200, 0.5, 0.5)));
        voiceRecorder rec(0);
        QList<bool> reports;
        connect(&rec, &voiceRecorder::statePlay, this, [&](uint, bool on) { reports << on; });
        QVERIFY(rec.onPlay(true));
        std::thread stream([&rec] {
            Block b(200);
            rec.process(b.data(), 200, false);
            rec.process(b.data(), 200, false);
        });
        stream.join();
        QVERIFY(!rec.isPlay());
        if (restart)
            QVERIFY(rec.onPlay(true));
        QCoreApplication::processEvents();
        QCOMPARE(reports, restart ? (QList<bool> { true, true }) : (QList<bool> { true, false }));
        QCOMPARE(rec.isPlay(), restart);
    }

    // Two stream threads against every GUI operation in turn, with short messages so that
    // the end of a message races with the stops.
    void startsAndStopsAgainstTheStream()
    {
        QVERIFY(writeMessage(1, constant(450, 0.5, 0.5)));
        voiceRecorder rec(1);
        // Every report reaches this GUI-thread receiver in the order the recorder meant.
        QList<bool> reports;
        connect(&rec, &voiceRecorder::statePlay, this, [&](uint, bool on) { reports << on; });
        QVERIFY(rec.open());
        StreamThreads stream(rec, 2);
        // At least 1.5 s and enough rounds for every operation many times over, within a
        // bound: a slow machine (or ThreadSanitizer) makes fewer rounds in the same time.
        const auto until = Clock::now() + std::chrono::milliseconds(1500);
        const auto bound = Clock::now() + std::chrono::seconds(30);
        constexpr int kRounds = 60;
        int rounds = 0;
        while ((Clock::now() < until || rounds <= kRounds) && Clock::now() < bound) {
            switch (rounds++ % 6) {
            case 0:
                rec.onPlay(true);
                break;
            case 1:
                rec.onPlay(false);
                break;
            case 2:
                rec.onPlay(true);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                rec.Stop();
                break;
            case 3:
                rec.onRec(true);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                break;
            case 4:
                rec.onRec(false);
                // The next playback reads what was just recorded.
                break;
            case 5:
                rec.onRec(true);
                rec.Stop();
                break;
            }
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stream.stop();
        rec.Stop();
        QVERIFY(!rec.isPlay() && !rec.isRec());
        QVERIFY(rounds > kRounds);
        QCoreApplication::processEvents();
        QVERIFY(reports.count(true) > 0);
        QCOMPARE(reports.last(), false);
        const QByteArray file = readFile(voicePath(1));
        QVERIFY(file.size() >= 72);
        QCOMPARE(file.mid(64, 8).toHex(), le64(std::uint64_t(file.size() - 72)).toHex());
        QCOMPARE((file.size() - 72) % 3200, 0);
        qInfo("%d GUI operations, %ld blocks, longest process() call: %.3f ms", rounds, stream.calls(),
            stream.longestMs());
    }
};

QTEST_MAIN(TestVoiceThreads)
#include "test_voice_threads.moc"
