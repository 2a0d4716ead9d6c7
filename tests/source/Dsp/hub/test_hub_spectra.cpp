// Spectrum jobs: posting from the stream threads, passes on the host's pool, the relays to
// the GUI thread, a full pool queue, the settings, the band scope and the readers.
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "HubAccess.h"
#include "support/MessageCapture.h"
#include "support/TimeFactor.h"

using namespace hubtest;

namespace {
using SpectrumPtr = DspTestAccess::Safe<PanSpectrumZavrin2>;

// A spectrum set up by hand that gives the expected lines. A test runs the same block through it
// and through a spectrum of the hub and compares the floats for exact equality, so size, window
// and slope setting must match those the hub gave its own.
struct Reference {
    Reference(tp::HostThreadPool& pool, int size, Window::WINDOW kind, bool hideSlopes = false)
        : s(0, pool)
    {
        s.init(size, kind);
        s.setSendSpectrum(true);
        s.setHideSpectrumSlopes(hideSlopes);
    }
    PanSpectrumZavrin2 s;
};

// Keeps the pool's only worker busy until released.
class PoolBlocker
{
public:
    // Returns only once the worker is inside the blocking job. By then the job has left the queue,
    // so the test has all of the queue's places to fill and knows that nothing behind the job can
    // start.
    explicit PoolBlocker(tp::HostThreadPool& pool)
    {
        pool.post([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_running = true;
            m_changed.notify_all();
            // The wait gives up the mutex, which lets the constructor see m_running and release()
            // set m_released. The predicate keeps a stray wake-up from freeing the worker early.
            m_changed.wait(lock, [this] { return m_released; });
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running; });
    }
    // A failed QVERIFY returns from the test at once, without reaching its release() call; the
    // destructor then still lets the worker go. A second release changes nothing.
    ~PoolBlocker() { release(); }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_released = false;
};
} // namespace

class TestHubSpectra : public QObject
{
    Q_OBJECT

private slots:
    // Passes are computed on pool threads, while the hub's signals must arrive on the GUI thread.
    // The lambdas note the thread and the source of each signal, and both lists are checked at the
    // end.
    void signalsReachTheGuiThread()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.Start(true);
        hub.setBandscopeEnable(true);
        // Of the transmit spectra only number 1 is switched on and fed here, which is why tx0 must
        // not turn up among the names.
        A::txSpectra(hub)[1].get_for_write()->setSendSpectrum(true);
        QThread* gui = QThread::currentThread();
        QVector<QThread*> threads;
        QVector<QString> names;
        // With this object as the context, Qt runs the lambda in the object's own thread. The
        // lists are therefore touched by one thread only and need no lock.
        connect(&hub, &DspZavrin2DX::rxSpectrum, this, [&](uint i) {
            threads << QThread::currentThread();
            names << QString("rx%1").arg(i);
        });
        connect(&hub, &DspZavrin2DX::txSpectrum, this, [&](uint i) {
            threads << QThread::currentThread();
            names << QString("tx%1").arg(i);
        });
        connect(&hub, &DspZavrin2DX::bandscope, this, [&] {
            threads << QThread::currentThread();
            names << QString("bs");
        });
        // Each from a stream-like thread: the receive road for receiver 1, the transmit
        // spectrum of transceiver 1, a band-scope frame.
        std::thread stream([&] {
            Frame f;
            const auto x = zvtest::randomBlock(200, 4);
            f.fill(0, x);
            f.fill(1, x);
            QVector<Cplx> frame(4096);
            // Sixty rounds with 5 ms between them last at least 300 ms, long enough for several
            // update intervals to pass.
            for (int k = 0; k < 60; ++k) {
                hub.processRx(f.blocks, f.audio, 2, 2);
                A::feedSpectrum(hub, A::txSpectra(hub)[1], x.data(), 200);
                // Rounds 0, 20 and 40 bring a band-scope frame, about 100 ms apart. More than one
                // is needed, since the spectrum is ready only from its second frame.
                if (k % 20 == 0) {
                    const auto bs = zvtest::randomBlock(4096, unsigned(k));
                    std::copy(bs.begin(), bs.end(), frame.begin());
                    hub.processBs(frame);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // The GUI thread stands still in join() while the frames run, so no queued signal is
        // delivered before the wait that follows.
        stream.join();
        QVERIFY(waitUntil([&] { return names.contains("rx1") && names.contains("tx1") && names.contains("bs"); }));
        for (QThread* t : threads)
            QCOMPARE(t, gui);
        QVERIFY(names.contains("rx0"));
        QVERIFY(!names.contains("tx0"));
        hub.Start(false);
    }

    // One worker and two queue places make the queue easy to fill: with the worker held nothing
    // leaves it, and later passes find no room.
    void fullQueueDropsPassesAndWarnsOnce()
    {
        tp::ThreadPoolOptions one;
        one.threadCount = 1;
        one.queueSize = 2;
        Rig rig(one);
        DspZavrin2DX& hub = *rig.hub;
        hub.Start(true);
        QSignalSpy lines(&hub, &DspZavrin2DX::rxSpectrum);
        zvtest::MessageCapture capture;
        // Declared after the rig, so on an early return it is destroyed first and frees the worker
        // before the pool goes.
        auto blocker = std::make_unique<PoolBlocker>(rig.bridge.threadPool());
        Frame f;
        const auto x = zvtest::randomBlock(200, 8);
        f.fill(0, x);
        f.fill(1, x);
        // 300 ms of frames against a full queue: the stream thread is never held up.
        QElapsedTimer t;
        t.start();
        qint64 slowest = 0;
        while (t.elapsed() < 300) {
            QElapsedTimer call;
            call.start();
            hub.processRx(f.blocks, f.audio, 2, 2);
            // The longest single call counts, not the average. A post that waited for room would
            // never return here, because the worker is released only after the loop.
            slowest = std::max(slowest, call.elapsed());
            QThread::msleep(2);
        }
        QVERIFY2(slowest < 100, qPrintable(QString("a frame took %1 ms").arg(slowest)));
        // Many passes are refused during the 300 ms, but the message appears once for all of them.
        QCOMPARE(capture.count("thread pool queue is full"), 1);
        QCOMPARE(lines.count(), 0);
        // The pause gives the worker time to empty the queue before new frames ask for places.
        blocker->release();
        QTest::qWait(zvtest::scaledMs(50));
        // Every pass the queue held, and the next accepted one, are computed. The frames come
        // no faster than the one pool thread computes their passes, also in the slower build.
        for (int k = 0; k < 20; ++k) {
            hub.processRx(f.blocks, f.audio, 2, 2);
            QThread::msleep(zvtest::scaledMs(5));
        }
        QVERIFY(waitUntil([&] { return lines.count() > 0; }));
        // Still one: the passes accepted after the release bring no further warning.
        QCOMPARE(capture.count("thread pool queue is full"), 1);
        hub.Start(false);
        blocker.reset();
    }

    // Each setting goes to some spectra and not to others. The checks cover both sides: the
    // spectra that must take the value and those that must keep their own.
    void settingsReachTheirSpectra()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        tp::HostThreadPool& pool = rig.bridge.threadPool();
        const auto interval = [&](const SpectrumPtr& s) { return s.get_for_read()->updateInterval(); };
        const auto size = [&](const SpectrumPtr& s) { return s.get_for_read()->getFftSize(); };

        hub.setSpectrumUpdateTime(25);
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(interval(A::rxSpectra(hub)[i]), 25);
            QCOMPARE(interval(A::txSpectra(hub)[i]), 25);
        }
        // The band scope follows the update time, but the analysis spectrum stays at its own 30
        // ms.
        QCOMPARE(interval(A::bandScope(hub)), 25);
        QCOMPARE(interval(A::analysis(hub)), 30);
        // A repeat does nothing: a spectrum set otherwise meanwhile keeps its value.
        A::rxSpectra(hub)[0].get_for_write()->setUpdateInterval(33);
        hub.setSpectrumUpdateTime(25);
        QCOMPARE(interval(A::rxSpectra(hub)[0]), 33);
        // The hub keeps the 5 as it was asked for, while the spectra hold their interval at no
        // less than 10. The two values may therefore differ.
        hub.setSpectrumUpdateTime(5);
        QCOMPARE(A::spectrumUpdateTime(hub), quint64(5));
        QCOMPARE(interval(A::rxSpectra(hub)[1]), 10);
        QCOMPARE(interval(A::bandScope(hub)), 10);

        // Only the receive and transmit spectra change size; the band scope and the analysis stay
        // at 4096.
        hub.setSpectrumSize(2048);
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(size(A::rxSpectra(hub)[i]), 2048);
            QCOMPARE(size(A::txSpectra(hub)[i]), 2048);
        }
        QCOMPARE(size(A::bandScope(hub)), 4096);
        QCOMPARE(size(A::analysis(hub)), 4096);
        {
            zvtest::MessageCapture capture;
            // A refused size must leave no trace: the hub's own value and all four spectra stay at
            // 2048, so they cannot drift apart.
            hub.setSpectrumSize(32768);
            QVERIFY(capture.count("refused FFT size") >= 1);
        }
        QCOMPARE(A::spectrumSize(hub), quint64(2048));
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(size(A::rxSpectra(hub)[i]), 2048);
            QCOMPARE(size(A::txSpectra(hub)[i]), 2048);
        }

        hub.setSpectrumAveraging(20);
        hub.setSpectrumAveragingType(1);
        // Pointers to the two groups let one loop cover both without copying them.
        for (const auto* group : { &A::rxSpectra(hub), &A::txSpectra(hub) }) {
            for (const auto& s : *group) {
                QCOMPARE(int(s.get_for_read()->averager().averagingSize()), 20);
                QCOMPARE(int(s.get_for_read()->averager().type()), 1);
            }
        }
        // The band scope and the analysis spectrum keep their own averaging, 25 and 5, after the
        // 20 set above.
        QCOMPARE(int(A::bandScope(hub).get_for_read()->averager().averagingSize()), 25);
        QCOMPARE(int(A::analysis(hub).get_for_read()->averager().averagingSize()), 5);

        // Hidden slopes crop the receive and transmit lines only.
        hub.setHideSpectrumSlopes(true);
        const auto block = zvtest::randomBlock(4096, 21);
        const auto block2k = zvtest::randomBlock(2048, 22);
        // One receive and one transmit spectrum stand for their groups. The block has 2048 samples
        // because that is the size still in force from above.
        for (const SpectrumPtr& s : { A::rxSpectra(hub)[0], A::txSpectra(hub)[1] }) {
            auto locked = s.get_for_write();
            locked->setSendSpectrum(true);
            // Takes back the averaging of 20 and the type 1 set above; with them the line would
            // not equal that of a fresh reference.
            locked->setAverSpectrNum(1);
            locked->setAverSpectrType(0);
            Reference cropped(pool, 2048, Window::WINDOW::BlackmanNuttall, true);
            cropped.s.setAverSpectrNum(1);
            QVERIFY(pass(*locked, block2k).averaged == pass(cropped.s, block2k).averaged);
        }
        {
            auto bs = A::bandScope(hub).get_for_write();
            bs->setSendSpectrum(true);
            bs->setAverSpectrNum(1);
            // The hub was told to hide slopes, yet the band scope must equal a reference that
            // shows them. Its window is Blackman, not the BlackmanNuttall of the receive and
            // transmit spectra.
            Reference plain(pool, 4096, Window::WINDOW::Blackman, false);
            plain.s.setAverSpectrNum(1);
            QVERIFY(pass(*bs, block).averaged == pass(plain.s, block).averaged);
        }
    }

    void bandScopeFrames_data()
    {
        QTest::addColumn<int>("zone");
        QTest::addColumn<bool>("swapped");
        QTest::newRow("up to 80 MHz") << 0 << false;
        QTest::newRow("above 80 MHz") << 1 << true;
    }

    // In zone 1 the hub swaps re and im of each sample, in the caller's own frame. The test checks
    // the frame itself first, then the spectrum computed from it.
    void bandScopeFrames()
    {
        QFETCH(int, zone);
        QFETCH(bool, swapped);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setZone(zone);
        const auto original = zvtest::randomBlock(4096, 31);
        auto expected = original;
        if (swapped)
            for (Cplx& v : expected)
                std::swap(v.re, v.im);
        QVector<Cplx> frame(4096);
        std::copy(original.begin(), original.end(), frame.begin());
        hub.processBs(frame);
        // Every 97th sample is compared, 43 of the 4096, from the start to near the end of the
        // frame.
        for (int k = 0; k < 4096; k += 97) {
            QCOMPARE(frame[k].re, expected[std::size_t(k)].re);
            QCOMPARE(frame[k].im, expected[std::size_t(k)].im);
        }
        // The next frame as the stream delivers it; the spectrum is ready from its second one.
        std::copy(original.begin(), original.end(), frame.begin());
        // The frame had to be filled afresh: in zone 1 the first call left it swapped, and a
        // second swap would have restored the original order.
        hub.processBs(frame);
        // The stream empties its frame at once; the pass still sees what it was given.
        frame.resize(0);
        Reference ref(rig.bridge.threadPool(), 4096, Window::WINDOW::Blackman);
        std::vector<float> got;
        std::vector<float> waterfall;
        {
            // The band scope is not enabled here, so the pass is run by hand. The lock is held
            // from process() to getSpectrum(), and the second output is the one compared with the
            // reference's waterfall.
            auto bs = A::bandScope(hub).get_for_write();
            bs->setSendSpectrum(true);
            bs->process();
            bs->getSpectrum(waterfall, got);
        }
        QVERIFY(got == pass(ref.s, expected).waterfall);
    }

    // The same five frames are sent twice, first with the band scope off and then on; only the
    // second run may bring signals.
    void bandScopePostsItsPass()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QSignalSpy bandscope(&hub, &DspZavrin2DX::bandscope);
        QVector<Cplx> frame(4096);
        const auto x = zvtest::randomBlock(4096, 32);
        for (int k = 0; k < 5; ++k) {
            std::copy(x.begin(), x.end(), frame.begin());
            hub.processBs(frame);
            QThread::msleep(25);
        }
        // Gives a signal still on its way time to arrive, as a count of zero taken at once would
        // prove little.
        QTest::qWait(100);
        QCOMPARE(bandscope.count(), 0);
        hub.setBandscopeEnable(true);
        QVERIFY(A::bandscopeEnable(hub));
        for (int k = 0; k < 5; ++k) {
            std::copy(x.begin(), x.end(), frame.begin());
            hub.processBs(frame);
            QThread::msleep(25);
        }
        QVERIFY(waitUntil([&] { return bandscope.count() > 0; }));
        // Clearing does not shorten the line: a reader still gets all 4096 points.
        hub.clearBandScope();
        std::vector<float> line;
        std::vector<float> waterfall;
        hub.readBandScopeSpectrum(line, waterfall);
        QCOMPARE(line.size(), std::size_t(4096));
    }

    // The analysis result goes to the signal analyzer rather than to the GUI, and the analyzer in
    // turn sets the size of the analysis spectrum.
    void analysisJob()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        auto& analyzer = rig.bridge.fakeSignalAnalyzer();
        const auto x = zvtest::randomBlock(4096, 41);
        // Fed twice because one block does not yet make the spectrum ready for a pass.
        A::feedSpectrum(hub, A::analysis(hub), x.data(), 4096);
        A::feedSpectrum(hub, A::analysis(hub), x.data(), 4096);
        QVERIFY(A::postSpectrum(hub, A::analysis(hub)));
        QVERIFY(analyzer.calls().waitFor("setTxSpectrum", 1, 5000));
        const auto call = analyzer.calls().last("setTxSpectrum");
        QCOMPARE(call.args.value(0).toULongLong(), 4096ull);
        QVERIFY2(call.thread != QThread::currentThreadId(), "handed over on the pool thread");
        QCOMPARE(A::analysisLine(hub).size(), std::size_t(4096));

        // The new size is in force as soon as the call returns, so the next blocks must have 2048
        // samples.
        analyzer.setFftSize(2048);
        QCOMPARE(A::analysis(hub).get_for_read()->getFftSize(), 2048);
        const auto y = zvtest::randomBlock(2048, 42);
        A::feedSpectrum(hub, A::analysis(hub), y.data(), 2048);
        A::feedSpectrum(hub, A::analysis(hub), y.data(), 2048);
        QVERIFY(A::postSpectrum(hub, A::analysis(hub)));
        // The calls are counted from the start of the test, so the second hand-over is number 2.
        QVERIFY(analyzer.calls().waitFor("setTxSpectrum", 2, 5000));
        QCOMPARE(analyzer.calls().last("setTxSpectrum").args.value(0).toULongLong(), 2048ull);
    }

    void aPassQueuedPastTheHubFindsNoHub()
    {
        tp::ThreadPoolOptions one;
        one.threadCount = 1;
        one.queueSize = 8;
        Rig rig(one);
        auto& analyzer = rig.bridge.fakeSignalAnalyzer();
        // Holds both passes in the queue until the hub has been destroyed; without it they could
        // finish while the hub still exists.
        auto blocker = std::make_unique<PoolBlocker>(rig.bridge.threadPool());
        const auto x = zvtest::randomBlock(4096, 43);
        for (const SpectrumPtr& s : { A::analysis(*rig.hub), A::rxSpectra(*rig.hub)[0] }) {
            s.get_for_write()->setSendSpectrum(true);
            A::feedSpectrum(*rig.hub, s, x.data(), 4096);
            A::feedSpectrum(*rig.hub, s, x.data(), 4096);
            QVERIFY(A::postSpectrum(*rig.hub, s));
        }
        // The queued passes keep their spectra alive; the hub they would report to is gone.
        rig.hub.reset();
        blocker->release();
        // A call that must not happen cannot be waited for, so the passes get a fixed time to run.
        QTest::qWait(200);
        QCOMPARE(analyzer.calls().count("setTxSpectrum"), 0);
    }

    void readers()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        // Odd lengths and a non-zero filling show that the reader sets the size itself, whatever
        // it is handed.
        std::vector<float> line(7, 1.0f);
        std::vector<float> waterfall(9, 1.0f);
        hub.readSpectrum(1, line, waterfall);
        QCOMPARE(line.size(), std::size_t(4096));
        QCOMPARE(waterfall.size(), std::size_t(4096));
        hub.setSpectrumSize(1024);
        hub.readTxSpectrum(0, line, waterfall);
        QCOMPARE(line.size(), std::size_t(1024));
        QCOMPARE(waterfall.size(), std::size_t(1024));
        // An index beyond the spectra: empty lines, as if nothing had been computed.
        hub.readSpectrum(2, line, waterfall);
        QVERIFY(line.empty() && waterfall.empty());
        // The call before left both lines empty. They are filled again so that the transmit reader
        // has something to clear.
        line.assign(5, 1.0f);
        waterfall.assign(5, 1.0f);
        hub.readTxSpectrum(7, line, waterfall);
        QVERIFY(line.empty() && waterfall.empty());
    }
};

QTEST_MAIN(TestHubSpectra)
#include "test_hub_spectra.moc"
