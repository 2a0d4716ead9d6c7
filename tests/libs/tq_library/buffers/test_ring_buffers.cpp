/*
 * Drives the ring containers with consecutive integers, so that a lost, stale or reordered element
 * shows up as a wrong value. Data goes in through write() as blocks and comes out through read(),
 * and both report refusal by returning false. The counts from readAvailable() and writeAvailable()
 * are compared around those calls, since the two must add up to the capacity. Functions ending in
 * _data supply the rows that Qt Test feeds to the function of the same name, and each row builds
 * its own rings, so no state passes between rows. RingBuffer gets most of the attention, while
 * CircularBuffer and SpectrumRingBuffer join where they share a rule with it.
 */
#include <QtTest>

#include <numeric>
#include <vector>

#include "buffers/CircularBuffer.h"
#include "buffers/RingBuffer.h"
#include "buffers/SpectrumRingBuffer.h"

using Tamrel::RingBuffer;

namespace
{
// Returns n consecutive integers starting at first; n = 0 gives an empty vector. A distinct start
// value keeps one batch distinguishable from another.
std::vector<int> sequence(unsigned n, int first)
{
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}
} // namespace

class TestRingBuffers : public QObject
{
    Q_OBJECT
private slots:
    // Zero is a case of its own: it stays 0 and is not raised to 1. Exact powers stay as they are,
    // while 1025 has to go up to 2048.
    void capacityRoundsUpToPowerOfTwo_data()
    {
        QTest::addColumn<unsigned>("requested");
        QTest::addColumn<unsigned>("capacity");
        QTest::newRow("0 stays 0") << 0u << 0u;
        QTest::newRow("1") << 1u << 1u;
        QTest::newRow("3") << 3u << 4u;
        QTest::newRow("1000") << 1000u << 1024u;
        QTest::newRow("1024") << 1024u << 1024u;
        QTest::newRow("1025") << 1025u << 2048u;
        QTest::newRow("16384") << 16384u << 16384u;
    }
    void capacityRoundsUpToPowerOfTwo()
    {
        QFETCH(unsigned, requested);
        QFETCH(unsigned, capacity);
        QCOMPARE(Tamrel::roundUpPow2(requested), capacity);
        // The containers must agree with roundUpPow2(), and a ring that was just sized is empty,
        // so its free space equals the whole capacity.
        RingBuffer<int> ring;
        ring.resize(requested);
        QCOMPARE(ring.capacity(), capacity);
        QCOMPARE(ring.writeAvailable(), capacity);
        QCOMPARE(CircularBuffer<int>(requested).capacity(), capacity);
        Tamrel::SpectrumRingBuffer<int> window;
        window.resize(requested);
        QCOMPARE(window.capacity(), capacity);
    }

    void resizeKeepsOrEmpties_data()
    {
        QTest::addColumn<unsigned>("again");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same size keeps contents") << 1024u << true;
        // A request for 1000 also ends at capacity 1024, yet the ring is emptied. An equal rounded
        // capacity is therefore not enough to keep the contents.
        QTest::newRow("1000 (rounds to the same) empties") << 1000u << false;
        QTest::newRow("larger empties") << 4096u << false;
    }
    void resizeKeepsOrEmpties()
    {
        QFETCH(unsigned, again);
        QFETCH(bool, kept);
        RingBuffer<int> ring;
        ring.resize(1024);
        const std::vector<int> data = sequence(10, 100);
        QVERIFY(ring.write(data.data(), 10));
        ring.resize(again);
        QCOMPARE(ring.readAvailable(), kept ? 10u : 0u);
        QCOMPARE(ring.writeAvailable(), ring.capacity() - (kept ? 10u : 0u));
        std::vector<int> out(10);
        // When the contents were dropped, a read of ten from the empty ring has to be refused, so
        // the result must equal kept, and out is compared just in the kept case.
        QCOMPARE(ring.read(out), kept);
        if (kept)
            QCOMPARE(out, data);
    }

    void shrinkingKeepsIndicesInsideStorage()
    {
        // Indices left near the end of a large ring must not point past a smaller one.
        RingBuffer<int> ring(64);
        const std::vector<int> fill = sequence(60, 0);
        std::vector<int> out(60);
        QVERIFY(ring.write(fill.data(), 60));
        QVERIFY(ring.read(out));
        // Sixty elements in and out have moved both positions to 60 of 64 while leaving the ring
        // empty. Unless resize() brings them back into range, the next write would land far beyond
        // the 8 new slots.
        ring.resize(8);
        const std::vector<int> data = sequence(8, 500);
        QVERIFY(ring.write(data.data(), 8));
        std::vector<int> back(8);
        QVERIFY(ring.read(back));
        QCOMPARE(back, data);
    }

    // What the receiver and the microphone see when they restart their stream with clear():
    // the samples written after it come back in order, whatever the ring held or where its
    // indices stood before.
    void clearStartsAfresh_data()
    {
        QTest::addColumn<unsigned>("written");
        QTest::addColumn<unsigned>("read");
        QTest::newRow("nothing read yet") << 300u << 0u;
        QTest::newRow("part read") << 300u << 100u;
        QTest::newRow("all read") << 300u << 300u;
        // With 1000 written and 990 read, 24 slots remain before the end of the 1024. If clear()
        // left the positions there, the 200-element block written next would have to wrap.
        QTest::newRow("indices past the seam") << 1000u << 990u;
        QTest::newRow("full ring") << 1024u << 0u;
    }
    void clearStartsAfresh()
    {
        QFETCH(unsigned, written);
        QFETCH(unsigned, read);
        RingBuffer<int> ring(1024);
        // Old values run from -5000 to at most -3977 while the fresh ones start at 1, so a stale
        // element cannot pass for a new one.
        std::vector<int> old = sequence(written, -5000);
        QVERIFY(ring.write(old.data(), written));
        // An empty read is refused by the ring, so the row that reads nothing has to skip the
        // call.
        if (read > 0)
            QVERIFY(ring.read(old.data(), read));

        ring.clear();
        QCOMPARE(ring.readAvailable(), 0u);
        QCOMPARE(ring.writeAvailable(), 1024u);
        std::vector<int> nothing(1);
        QVERIFY2(!ring.read(nothing), "a cleared ring holds nothing");

        // Two blocks after the clear, read back as the consumer reads: in order, no stale sample.
        const std::vector<int> fresh = sequence(600, 1);
        QVERIFY(ring.write(fresh.data(), 200));
        QVERIFY(ring.write(fresh.data() + 200, 400));
        std::vector<int> back(600);
        // Reads of 150 and 450 deliberately do not line up with the writes of 200 and 400: the
        // second read starts inside the first block and runs on into the second.
        QVERIFY(ring.read(back.data(), 150));
        QVERIFY(ring.read(back.data() + 150, 450));
        QCOMPARE(back, fresh);
        QCOMPARE(ring.readAvailable(), 0u);
        // The temporary vector lives until the end of the full expression, so its pointer stays
        // valid throughout the write.
        QVERIFY2(ring.write(sequence(1024, 0).data(), 1024), "the whole ring is free again");
    }

    // Transfers are all or nothing: a block that does not fit, or a read of more than is stored,
    // is refused whole. The steps build on one another, 10 stored, then 6 more to reach 16, then
    // everything read back.
    void blockLimits()
    {
        RingBuffer<int> ring(16);
        const std::vector<int> data = sequence(17, 1);
        QVERIFY2(!ring.write(data.data(), 0), "an empty block is refused");
        QVERIFY(ring.write(data.data(), 10));
        QCOMPARE(ring.writeAvailable(), 6u);
        QVERIFY2(!ring.write(data.data(), 7), "one more than free is refused");
        // The count is still 10, so the refused block of 7 did not leave the 6 elements that would
        // have fitted.
        QCOMPARE(ring.readAvailable(), 10u);
        QVERIFY2(ring.write(data.data(), 6), "exactly free is accepted");
        QCOMPARE(ring.writeAvailable(), 0u);
        QVERIFY(!ring.write(data.data(), 1));

        std::vector<int> tooMany(17);
        QVERIFY2(!ring.read(tooMany), "more than stored is refused");
        std::vector<int> empty;
        QVERIFY2(!ring.read(empty), "an empty read is refused");
        std::vector<int> all(16);
        QVERIFY(ring.read(all));
        QCOMPARE(ring.readAvailable(), 0u);
        QCOMPARE(ring.writeAvailable(), 16u);
        // The block of 6 was taken from the beginning of data again, so the numbering restarts at
        // 1 after the tenth element, and the comparison stops there.
        QCOMPARE(std::vector<int>(all.begin(), all.begin() + 10), sequence(10, 1));

        ring.resize(0);
        QVERIFY2(!ring.write(data.data(), 1), "a ring of capacity 0 takes nothing");
    }

    // Start index, block size and where the block is read back split in two, on a ring of 16.
    void wrapAroundCopies_data()
    {
        QTest::addColumn<unsigned>("start");
        QTest::addColumn<unsigned>("n");
        QTest::addColumn<unsigned>("split");
        QTest::newRow("whole ring from 0") << 0u << 16u << 16u;
        QTest::newRow("ends exactly at the end") << 10u << 6u << 3u;
        QTest::newRow("one past the end") << 10u << 7u << 6u;
        QTest::newRow("whole ring from the last slot") << 15u << 16u << 1u;
        QTest::newRow("middle, no wrap") << 5u << 4u << 2u;
        // From slot 12, four elements fill slots 12 to 15 and four continue in 0 to 3. Reading 2
        // first makes the second read cross the seam, whereas reading 6 first leaves slots 2 and 3
        // for it.
        QTest::newRow("wrap, read across the seam") << 12u << 8u << 2u;
        QTest::newRow("wrap, read after the seam") << 12u << 8u << 6u;
    }
    void wrapAroundCopies()
    {
        QFETCH(unsigned, start);
        QFETCH(unsigned, n);
        QFETCH(unsigned, split);
        const std::vector<int> data = sequence(n, 1000);

        RingBuffer<int> ring(16);
        std::vector<int> skip(16);
        // Passing start dummy elements through an empty ring moves both positions to start. Start
        // 0 needs no move, and an empty block would be refused.
        if (start > 0) {
            QVERIFY(ring.write(skip.data(), start));
            QVERIFY(ring.read(skip.data(), start));
        }
        QVERIFY(ring.write(data.data(), n));
        std::vector<int> back(n);
        QVERIFY(ring.read(back.data(), split));
        if (split < n)
            QVERIFY(ring.read(back.data() + split, n - split));
        QCOMPARE(back, data);

        // The same through the other ring, written in two blocks and read in one.
        CircularBuffer<int> circular(16);
        if (start > 0) {
            circular.write(skip.data(), static_cast<int>(start));
            QVERIFY(circular.read(skip.data(), static_cast<int>(start)));
        }
        // No result is checked on these writes, so a lost or misplaced element has to show in the
        // read and the comparison below. The int casts match the signed lengths this class is
        // called with.
        circular.write(data.data(), static_cast<int>(split));
        if (split < n)
            circular.write(data.data() + split, static_cast<int>(n - split));
        std::vector<int> again(n);
        QVERIFY(circular.read(again, true));
        QCOMPARE(again, data);
    }
};

QTEST_GUILESS_MAIN(TestRingBuffers)
#include "test_ring_buffers.moc"
