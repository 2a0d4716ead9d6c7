#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Dsp/blocks/resample/orvxResampler.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"

namespace
{
using Ring = CircularBuffer<COMPLEX>;

// Chunk by chunk outputs of a plain converter with the same rates, for what the worker
// must have produced.
struct Reference {
    orvxResampler r;
    Reference(double in, double out) { r.init(in, out); }
    std::vector<COMPLEX> chunk(const COMPLEX* x, int n)
    {
        std::vector<COMPLEX> y(4096);
        int k = 0;
        r.process(const_cast<COMPLEX*>(x), y.data(), n, k);
        y.resize(std::size_t(k));
        return y;
    }
};

// Waits (bounded) until the ring holds `count` samples, then a little longer to see that no
// more arrive.
bool settlesAt(const Ring& ring, unsigned count)
{
    QElapsedTimer t;
    t.start();
    while (ring.readAvailable() < count && t.elapsed() < 5000)
        QThread::msleep(1);
    QThread::msleep(40);
    return ring.readAvailable() == count;
}

std::vector<COMPLEX> drain(Ring& ring)
{
    std::vector<COMPLEX> v;
    ring.read(v, false);
    return v;
}

class ProbedResampler : public orvxResamplerThread
{
public:
    using orvxResamplerThread::workerMutex;
};

// Holds the opener right after it started the worker until the worker has come up and noted
// whether it is asked to run: however soon a worker comes up, it must find that.
class HeldOpener : public orvxResamplerThread
{
public:
    HeldOpener()
    {
        connect(
            this, &QThread::started, this, [this] { m_found.store(workerRunning() ? 1 : 0); },
            Qt::DirectConnection);
    }
    ~HeldOpener() override { close(); }
    // 1 asked to run, 0 not, -1 not come up since the last forget().
    int found() const { return m_found.load(); }
    void forget() { m_found.store(-1); }

protected:
    void startWorker() override
    {
        orvxResamplerThread::startWorker();
        QElapsedTimer t;
        t.start();
        while (m_found.load() < 0 && t.elapsed() < 5000)
            QThread::usleep(100);
    }

private:
    std::atomic<int> m_found { -1 };
};
} // namespace

class TestDspResamplerThread : public QObject
{
    Q_OBJECT
private slots:
    void thresholdLimits_data()
    {
        QTest::addColumn<qulonglong>("set");
        QTest::addColumn<int>("stored");
        QTest::newRow("below") << 100ull << 200;
        QTest::newRow("inside") << 640ull << 640;
        QTest::newRow("above") << 1600ull << 1000;
    }
    void thresholdLimits()
    {
        QFETCH(qulonglong, set);
        QFETCH(int, stored);
        orvxResamplerThread t;
        QCOMPARE(t.thresholdLevel(), 200);
        t.setThreshold(set);
        QCOMPARE(t.thresholdLevel(), stored);
    }

    void writesAreAllOrNothing()
    {
        orvxResamplerThread t;
        QVERIFY(t.init(39062.5, 48000));
        std::vector<COMPLEX> big(4097, COMPLEX { 0.5, 0.5 });
        std::vector<COMPLEX> empty;
        QVERIFY(!t.write(big));
        QVERIFY(!t.write(big.data(), 4097));
        QVERIFY(!t.write(empty));
        QVERIFY(!t.write(nullptr, 5));
        QVERIFY(t.write(big.data(), 0));
        // Nothing of the refused blocks was stored: the whole ring is still free.
        QVERIFY(t.write(big.data(), 4096));
        QVERIFY(!t.write(big.data(), 1));
    }

    // Conversion starts only at the threshold, and the worker converts while at least 200
    // samples wait, in chunks of at most 512; a rest below 200 waits for the next write.
    void wakeUpAndChunks()
    {
        orvxResamplerThread t;
        QVERIFY(t.init(39062.5, 48000));
        Reference ref(39062.5, 48000);
        auto out = t.buffer();
        t.open();
        const auto x = zvtest::randomBlock(1062, 7);

        QVERIFY(t.write(const_cast<COMPLEX*>(x.data()), 150));
        QVERIFY2(settlesAt(*out, 0), "150 samples woke the worker");
        std::vector<COMPLEX> block(x.begin() + 150, x.begin() + 200);
        QVERIFY(t.write(block));
        auto want = ref.chunk(x.data(), 200);
        QVERIFY(settlesAt(*out, unsigned(want.size())));
        QVERIFY(zvtest::bitIdentical(drain(*out), want));

        QVERIFY(t.write(const_cast<COMPLEX*>(x.data()) + 200, 700));
        want = ref.chunk(x.data() + 200, 512);
        QVERIFY2(settlesAt(*out, unsigned(want.size())), "700 waiting samples are not one chunk of 512");
        QVERIFY(zvtest::bitIdentical(drain(*out), want));

        // 188 wait; 12 more make 200, converted in one chunk.
        QVERIFY(t.write(const_cast<COMPLEX*>(x.data()) + 900, 12));
        want = ref.chunk(x.data() + 712, 200);
        QVERIFY(settlesAt(*out, unsigned(want.size())));
        QVERIFY(zvtest::bitIdentical(drain(*out), want));
        t.close();
        QVERIFY(!t.isOpen());
    }

    // With a threshold above 200 a running worker waits for that fill: 500 samples written a
    // hundred at a time, with time between the writes for the worker to look again, stay
    // unconverted; the write that brings 600 has them converted (a chunk of 512; the 88 left
    // wait for more).
    void higherThresholdWaitsForItsFill()
    {
        orvxResamplerThread t;
        QVERIFY(t.init(39062.5, 48000));
        t.setThreshold(600);
        Reference ref(39062.5, 48000);
        auto out = t.buffer();
        t.open();
        const auto x = zvtest::randomBlock(600, 8);
        for (int i = 0; i < 500; i += 100) {
            QVERIFY(t.write(const_cast<COMPLEX*>(x.data()) + i, 100));
            QThread::msleep(25);
            QVERIFY2(out->readAvailable() == 0, qPrintable(QString("converted at a fill of %1").arg(i + 100)));
        }
        QVERIFY(t.write(const_cast<COMPLEX*>(x.data()) + 500, 100));
        const auto want = ref.chunk(x.data(), 512);
        QVERIFY(settlesAt(*out, unsigned(want.size())));
        QVERIFY(zvtest::bitIdentical(drain(*out), want));
        t.close();
    }

    // A reader that does not keep up loses whole chunks, never single samples.
    void fullOutputDropsWholeChunks()
    {
        orvxResamplerThread t;
        QVERIFY(t.init(39062.5, 48000));
        Reference ref(39062.5, 48000);
        const auto x = zvtest::randomBlock(4096, 9);
        std::vector<COMPLEX> want;
        unsigned free = orvxResamplerThread::kRingSize, dropped = 0;
        for (int c = 0; c < 8; ++c) {
            const auto y = ref.chunk(x.data() + c * 512, 512);
            if (y.size() <= free) {
                want.insert(want.end(), y.begin(), y.end());
                free -= unsigned(y.size());
            } else {
                ++dropped;
            }
        }
        QVERIFY(dropped > 0);
        t.open();
        QVERIFY(t.write(const_cast<COMPLEX*>(x.data()), 4096));
        QVERIFY(settlesAt(*t.buffer(), unsigned(want.size())));
        QVERIFY(zvtest::bitIdentical(drain(*t.buffer()), want));
    }

    void initWhileOpenIsRefused()
    {
        orvxResamplerThread t;
        QVERIFY(t.init(39062.5, 48000));
        t.open();
        {
            zvtest::MessageCapture capture;
            QVERIFY(!t.init(48000, 39062.5));
            QVERIFY(capture.containsIgnoringBlanks("bool orvxResamplerThread::init(double, double)"));
            QVERIFY(capture.contains("Failed to initialize because resampler is running"));
        }
        // Conversion goes on with the old ratio.
        Reference ref(39062.5, 48000);
        const auto x = zvtest::randomBlock(512, 4);
        QVERIFY(t.write(const_cast<COMPLEX*>(x.data()), 512));
        const auto want = ref.chunk(x.data(), 512);
        QVERIFY(settlesAt(*t.buffer(), unsigned(want.size())));
        QVERIFY(zvtest::bitIdentical(drain(*t.buffer()), want));
        t.close();
        QVERIFY(t.init(48000, 39062.5));
    }

    void openTwiceStartsOneWorker()
    {
        orvxResamplerThread t;
        QVERIFY(t.init(39062.5, 48000));
        std::atomic<int> starts { 0 };
        connect(
            &t, &QThread::started, &t, [&starts] { ++starts; }, Qt::DirectConnection);
        t.open();
        t.open();
        QVERIFY(t.isOpen());
        t.close();
        QCOMPARE(starts.load(), 1);
        QVERIFY(!t.isOpen());
        QVERIFY(!t.isRunning());

        orvxResamplerThread never;
        QElapsedTimer timer;
        timer.start();
        never.close();
        QVERIFY(timer.elapsed() < 100);
        QVERIFY(!never.isOpen());
    }

    // The worker may come up before open() returns: it must find itself asked to run, every
    // time it is opened, and then convert until a close ends it.
    void workerComesUpAskedToRun()
    {
        HeldOpener t;
        QVERIFY(t.init(39062.5, 48000));
        Reference ref(39062.5, 48000);
        const auto x = zvtest::randomBlock(512, 5);
        for (int round = 0; round < 2; ++round) {
            t.forget();
            t.open();
            QVERIFY2(t.found() == 1,
                qPrintable(QString("round %1: the worker came up %2")
                               .arg(round)
                               .arg(t.found() == 0 ? "with its flag down" : "not at all")));
            QVERIFY(t.write(const_cast<COMPLEX*>(x.data()), 512));
            const auto want = ref.chunk(x.data(), 512);
            QVERIFY2(
                settlesAt(*t.buffer(), unsigned(want.size())), qPrintable(QString("round %1").arg(round)));
            drain(*t.buffer());
            t.close();
            QVERIFY(!t.isRunning());
        }
    }

    // A lost wake-up would leave close() waiting for ever; close right after open (the
    // worker is then about to wait) and right after writes, many times over.
    void closeNeverHangs()
    {
        orvxResamplerThread t;
        QVERIFY(t.init(48000, 39062.5));
        const auto x = zvtest::randomBlock(600, 2);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 600; ++i) {
            t.open();
            if (i % 3 == 1)
                t.write(const_cast<COMPLEX*>(x.data()), 600);
            if (i % 3 == 2)
                std::this_thread::yield();
            t.close();
            QVERIFY(!t.isRunning());
        }
        QVERIFY2(timer.elapsed() < 30000, "open/close cycles took too long");
        // Destroying an open resampler stops its worker too.
        auto open = std::make_unique<orvxResamplerThread>();
        QVERIFY(open->init(39062.5, 48000));
        open->open();
        open.reset();
    }

    // Both ways of emptying the rings and the converter take the worker's lock: a clear on
    // one thread and an open on another (the GUI's rate change, the host's PC stream
    // switched on) never clear the converter at the same time.
    void clearingTakesTheWorkersLock_data()
    {
        QTest::addColumn<bool>("viaOpen");
        QTest::newRow("clear() while open") << false;
        QTest::newRow("open()") << true;
    }
    void clearingTakesTheWorkersLock()
    {
        QFETCH(bool, viaOpen);
        ProbedResampler t;
        QVERIFY(t.init(39062.5, 48000));
        if (!viaOpen)
            t.open();
        const auto x = zvtest::randomBlock(150, 3);
        QVERIFY(t.write(const_cast<COMPLEX*>(x.data()), 150));
        std::atomic<bool> cleared { false };
        std::thread clearer;
        {
            std::lock_guard<std::mutex> lock(t.workerMutex());
            clearer = std::thread([&] {
                if (viaOpen)
                    t.open();
                else
                    t.clear();
                cleared = true;
            });
            QThread::msleep(50);
            QVERIFY2(!cleared.load(), "the rings were cleared while the worker's lock was held");
        }
        clearer.join();
        QVERIFY(cleared.load());
        QVERIFY(t.isOpen());
        // The 150 waiting samples are gone: another 150 stay below the 200 that convert.
        QVERIFY(t.write(const_cast<COMPLEX*>(x.data()), 150));
        QVERIFY(settlesAt(*t.buffer(), 0));
        t.close();
        QVERIFY(t.isOpen() == false);
    }

    // The output ring is shared with the consumer and outlives the resampler.
    void outputRingOutlivesTheThread()
    {
        std::shared_ptr<Ring> ring;
        Reference ref(39062.5, 48000);
        const auto x = zvtest::randomBlock(512, 8);
        const auto want = ref.chunk(x.data(), 512);
        {
            orvxResamplerThread t;
            QVERIFY(t.init(39062.5, 48000));
            ring = t.buffer();
            t.open();
            QVERIFY(t.write(const_cast<COMPLEX*>(x.data()), 512));
            QVERIFY(settlesAt(*ring, unsigned(want.size())));
        }
        QVERIFY(zvtest::bitIdentical(drain(*ring), want));
        QCOMPARE(ring.use_count(), 1L);
    }
};

QTEST_GUILESS_MAIN(TestDspResamplerThread)
#include "test_dsp_resampler_thread.moc"
