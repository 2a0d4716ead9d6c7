/*
 * Checks a sliding window that hands out its whole contents, oldest sample first, at most once per
 * accepted write and not before it has been filled. Samples are doubles numbered consecutively by
 * feed(), which advances a running counter, and holdsNewest() works out from that counter what the
 * window must contain. Each test therefore keeps one counter alongside its window and passes it to
 * both helpers. A readAll() that succeeds uses up the freshness, so the order of writes and reads
 * matters in every test here.
 */
#include <QtTest>

#include <numeric>
#include <vector>

#include "buffers/SpectrumRingBuffer.h"

using Window = Tamrel::SpectrumRingBuffer<double>;

namespace
{
// Writes samples numbered from next onward in blocks of block.
void feed(Window& w, double& next, unsigned count, unsigned block)
{
    // The block length must be above 0, or the loop would not advance, and should divide count: 10
    // samples in blocks of 4 would write 12. A failing QVERIFY leaves this helper but not the test
    // that called it.
    std::vector<double> data(block);
    for (unsigned done = 0; done < count; done += block) {
        std::iota(data.begin(), data.end(), next);
        QVERIFY(w.write(data.data(), block));
        next += block;
    }
}

// True when out holds the n samples that end just before next, oldest first.
bool holdsNewest(const std::vector<double>& out, double next)
{
    // With next = 16385 and 16384 samples, element 0 must be 16385 - 16384 + 0 = 1 and the last
    // one 16384. Whole numbers of this size are exact in a double, so comparing with != is sound.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != next - static_cast<double>(out.size()) + static_cast<double>(i))
            return false;
    return true;
}
} // namespace

class TestSpectrumRing : public QObject
{
    Q_OBJECT
private slots:
    void windowIsFreshOncePerWrite()
    {
        Window w;
        w.resize(16384);
        std::vector<double> out(16384);
        double next = 1;
        // Seven blocks of 2000 make 14000, the next one 16000, and the 384 after that complete the
        // window exactly.
        for (int i = 0; i < 7; ++i) {
            feed(w, next, 2000, 2000);
            QVERIFY2(!w.readAll(out.data(), 16384), "window not yet full");
        }
        feed(w, next, 2000, 2000); // 16000
        QVERIFY(!w.readAll(out.data(), 16384));
        feed(w, next, 384, 384); // exactly 16384
        QVERIFY(w.readAll(out.data(), 16384));
        QVERIFY(holdsNewest(out, next));
        QVERIFY2(!w.readAll(out.data(), 16384), "one read per completed update");

        // Once full, the window becomes fresh again after a block of any accepted size. A block of
        // 200 keeps 16184 older samples, and one of 16384 replaces them all.
        for (unsigned block : { 200u, 5000u, 16384u }) {
            feed(w, next, block, block);
            QVERIFY(w.readAll(out.data(), 16384));
            QVERIFY2(holdsNewest(out, next), qPrintable(QString("after a block of %1").arg(block)));
        }
    }

    // The window becomes fresh with its 16384th sample and not one sample earlier, however
    // the samples arrive; what it then hands out is exactly the samples written, oldest first.
    void freshWithTheLastSample_data()
    {
        QTest::addColumn<unsigned>("block");
        QTest::newRow("single samples") << 1u;
        QTest::newRow("blocks of 7") << 7u;
        QTest::newRow("stream blocks of 200") << 200u;
        QTest::newRow("one block one short") << 16383u;
    }
    void freshWithTheLastSample()
    {
        QFETCH(unsigned, block);
        Window w;
        w.resize(16384);
        std::vector<double> out(16384);
        double next = 1;
        unsigned written = 0;
        // Whole blocks go in while they stay at or below 16383 samples, and the remainder follows
        // as one block. Blocks of 7 reach 16380 and leave 3; blocks of 200 reach 16200 and leave
        // 183.
        while (written + block <= 16383) {
            feed(w, next, block, block);
            written += block;
        }
        if (written < 16383)
            feed(w, next, 16383 - written, 16383 - written);
        QVERIFY2(!w.readAll(out.data(), 16384), "16383 samples do not make a window");
        feed(w, next, 1, 1);
        QVERIFY2(w.readAll(out.data(), 16384), "the 16384th sample completes it");
        QVERIFY(holdsNewest(out, next));
        // Numbering began at 1 and exactly 16384 samples were written, so the very first must
        // still be there.
        QCOMPARE(out.front(), 1.0);
    }

    void wrongLengthFails_data()
    {
        QTest::addColumn<unsigned>("n");
        QTest::newRow("shorter") << 16383u;
        QTest::newRow("half") << 8192u;
        QTest::newRow("longer") << 32768u;
    }
    void wrongLengthFails()
    {
        QFETCH(unsigned, n);
        Window w;
        w.resize(16384);
        double next = 0;
        feed(w, next, 16384, 4096);
        std::vector<double> out(n);
        // The length has to equal the capacity; neither a shorter nor a longer request is served
        // in part. The read with the right length afterwards succeeds because a refusal does not
        // use up the freshness.
        QVERIFY(!w.readAll(out.data(), n));
        std::vector<double> right(16384);
        QVERIFY2(w.readAll(right.data(), 16384), "a failed read leaves the window fresh");
    }

    // Blocks the window cannot hold are refused; the window stays as it was.
    void oversizedBlocksRefused_data()
    {
        QTest::addColumn<unsigned>("capacity");
        QTest::addColumn<unsigned>("n");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("capacity 0") << 0u << 1u << false;
        QTest::newRow("one more than capacity") << 16u << 17u << false;
        QTest::newRow("far more than capacity") << 16u << 4096u << false;
        QTest::newRow("empty block") << 16u << 0u << false;
        QTest::newRow("exactly capacity") << 16u << 16u << true;
    }
    void oversizedBlocksRefused()
    {
        QFETCH(unsigned, capacity);
        QFETCH(unsigned, n);
        QFETCH(bool, accepted);
        Window w;
        w.resize(capacity);
        double next = 1;
        // Filling and reading the window first uses up its freshness, so the readAll() after the
        // tested write succeeds just when that write was accepted.
        if (capacity > 0)
            feed(w, next, capacity, capacity);
        std::vector<double> out(capacity);
        if (capacity > 0)
            QVERIFY(w.readAll(out.data(), capacity));

        // The extra element gives the empty-block row a real pointer to pass. The value -1 lies
        // outside the numbering from 1 upward, so a sample that slipped in would be noticed.
        std::vector<double> block(n + 1, -1.0);
        QCOMPARE(w.write(block.data(), n), accepted);
        if (capacity == 0)
            return;
        QCOMPARE(w.readAll(out.data(), capacity), accepted);
        if (!accepted) {
            // One valid sample makes the window readable again while the other 15 stay as they
            // were, so traces of the refused block would show. The counter was not advanced by
            // that block.
            feed(w, next, 1, 1);
            QVERIFY(w.readAll(out.data(), capacity));
            QVERIFY2(holdsNewest(out, next), "a refused block changed the window");
        }
    }

    void resizeAndClearStartOver()
    {
        Window w;
        w.resize(16);
        double next = 0;
        feed(w, next, 16, 16);
        w.resize(32);
        std::vector<double> out(32);
        QVERIFY2(!w.readAll(out.data(), 32), "a resized window must be filled again");
        feed(w, next, 32, 8);
        QVERIFY(w.readAll(out.data(), 32));
        QVERIFY(holdsNewest(out, next));

        feed(w, next, 8, 8);
        w.clear();
        QVERIFY2(!w.readAll(out.data(), 32), "cleared");
        // After clear(), 24 samples are not enough for a window of 32, which shows that the fill
        // count started again from zero and not just the freshness.
        feed(w, next, 24, 8);
        QVERIFY(!w.readAll(out.data(), 32));
        feed(w, next, 8, 8);
        QVERIFY(w.readAll(out.data(), 32));
        QVERIFY(holdsNewest(out, next));
    }
};

QTEST_GUILESS_MAIN(TestSpectrumRing)
#include "test_spectrum_ring.moc"
