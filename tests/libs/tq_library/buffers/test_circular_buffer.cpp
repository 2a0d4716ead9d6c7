/*
 * Pins the behaviour of the power-of-two ring buffer and its prefill hold, which tells a consumer
 * to wait until enough data is stored. The compile-time part fixes the memory layout of the ring;
 * the tests then drive writes, reads, zero fills, clear and resize and watch the fill count and
 * the hold. Writes release the hold once the count exceeds the high level, and reads set it again
 * once the count is down to the low level. The three kinds of write differ in whether they may
 * also start a hold.
 */
#include <QtTest>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffers/CircularBuffer.h"
#include "buffers/TamrelComplex.h"

// The host reads the per-receiver IQ rings through its own copy of this template: order,
// offsets and widths of the fields are fixed, whatever the element type.
#define CHECK_FIELD(Ring, field, offset, width)                                                              \
    static_assert(offsetof(Ring, field) == (offset), #field " moved");                                       \
    static_assert(sizeof(Ring::field) == (width), #field " changed width")

// The assertions sit in a template so that they are evaluated for each ring type it is
// instantiated with; the returned value only lets the static_asserts below trigger that. The
// fields must stay accessible from outside the class for this to compile.
template <typename Ring> constexpr bool checkLayout()
{
    CHECK_FIELD(Ring, m_once, 0, 1);
    CHECK_FIELD(Ring, m_prefilling, 1, 1);
    CHECK_FIELD(Ring, m_holdOn, 2, 1);
    CHECK_FIELD(Ring, m_high, 4, 4);
    CHECK_FIELD(Ring, m_low, 8, 4);
    CHECK_FIELD(Ring, m_capacity, 12, 4);
    CHECK_FIELD(Ring, m_mask, 16, 4);
    CHECK_FIELD(Ring, m_read, 20, 4);
    CHECK_FIELD(Ring, m_write, 24, 4);
    CHECK_FIELD(Ring, m_used, 28, 4);
    CHECK_FIELD(Ring, m_free, 32, 4);
    // m_free ends at byte 36 and the storage starts at 40, so four bytes of padding lie between
    // them. A new field placed there would still change what a reader of this layout finds.
    CHECK_FIELD(Ring, m_storage, 40, 24);
    CHECK_FIELD(Ring, m_lock, 64, 1);
    return true;
}
// Checking both a complex and a byte ring shows that the element type does not move the fields.
static_assert(checkLayout<CircularBuffer<Tamrel::complex<double>>>(), "");
static_assert(checkLayout<CircularBuffer<std::uint8_t>>(), "");

using Bytes = CircularBuffer<std::uint8_t>;

namespace
{
// The stream channel's audio ring: 16384 bytes, hold on, high 1200, low 0.
void makeStreamRing(Bytes& ring)
{
    ring.setPrefill(true);
    ring.setPrefillLevels(1200, 0);
}
} // namespace

class TestCircularBuffer : public QObject
{
    Q_OBJECT
private slots:
    void newRingIsEmptyAndPrefilling()
    {
        Bytes ring(1000);
        // The requested size is rounded up to a power of two, so 1000 becomes 1024, and all of it
        // can be filled.
        QCOMPARE(ring.capacity(), 1024u);
        QCOMPARE(ring.readAvailable(), 0u);
        QCOMPARE(ring.writeAvailable(), 1024u);
        // The flag and the query differ here on purpose: m_prefilling starts true, but
        // isPrefilling also needs the hold to be switched on.
        QVERIFY(ring.m_prefilling.load());
        QVERIFY2(!ring.isPrefilling(), "the hold starts off");
        QVERIFY(!ring.m_once);
        QCOMPARE(ring.m_high.load(), 0u);
        QCOMPARE(ring.m_low.load(), 0u);
    }

    void streamRingPrefillHold()
    {
        Bytes ring(16384);
        makeStreamRing(ring);
        QVERIFY(ring.isPrefilling());
        std::vector<std::uint8_t> block(1200, 0x5A);

        // The first block brings the count to exactly 1200, which still holds; the second makes it
        // 2400 and releases the consumer.
        ring.write(block.data(), 1200);
        QVERIFY2(ring.isPrefilling(), "1200 stored is not above the high level");
        ring.write(block.data(), 1200);
        QVERIFY2(!ring.isPrefilling(), "the second block ends the prefill");

        // The two levels give hysteresis. The same 1200 bytes that held the consumer while filling
        // do not hold it while draining, because only the low level counts on a read.
        QVERIFY(ring.read(block.data(), 1200));
        QCOMPARE(ring.readAvailable(), 1200u);
        QVERIFY2(!ring.isPrefilling(), "1200 left is above the low level 0");
        QVERIFY(ring.read(block.data(), 1200));
        QVERIFY2(ring.isPrefilling(), "an emptied ring prefills again");
    }

    // Hold on, high 1200, 600 stored, not prefilling; then 200 more by each kind of write.
    void writeRules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("prefilling");
        QTest::newRow("array write keeps it running (rule A)") << "array" << false;
        QTest::newRow("vector write starts prefilling (rule B)") << "vector" << true;
        QTest::newRow("zero fill starts prefilling (rule B)") << "zeros" << true;
    }
    void writeRules()
    {
        QFETCH(QString, kind);
        QFETCH(bool, prefilling);
        Bytes ring(16384);
        makeStreamRing(ring);
        std::vector<std::uint8_t> data(1300, 1);
        // Sets up the state the rules disagree on: 1300 exceeds the high level and ends the
        // prefill, and reading 700 leaves 600, still above the low level, so the ring keeps
        // running.
        ring.write(data.data(), 1300);
        QVERIFY(ring.read(data.data(), 700));
        QCOMPARE(ring.readAvailable(), 600u);
        QVERIFY(!ring.isPrefilling());

        std::vector<std::uint8_t> more(200, 2);
        // All three writes end at 800, below the high level. An array write can only end a
        // prefill, so the ring runs on; the vector write and zero fill decide afresh from the
        // count and start holding again.
        if (kind == "array")
            ring.write(more.data(), 200);
        else if (kind == "vector")
            QVERIFY(ring.write(more));
        else
            ring.writeZeros(200);
        QCOMPARE(ring.readAvailable(), 800u);
        QCOMPARE(ring.isPrefilling(), prefilling);
    }

    // Rule B (vector write, zero fill) and the read rule at their levels: a ring filled to
    // exactly the high level still holds its consumer; one element more releases it. A read
    // leaving exactly the low level holds it again; one more element stored does not.
    void levelsAreExclusiveBoundaries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<unsigned>("stored");
        QTest::addColumn<bool>("prefilling");
        QTest::newRow("vector write to exactly the high level") << "vector" << 1200u << true;
        QTest::newRow("vector write to one above") << "vector" << 1201u << false;
        QTest::newRow("zero fill to exactly the high level") << "zeros" << 1200u << true;
        QTest::newRow("zero fill to one above") << "zeros" << 1201u << false;
        QTest::newRow("array write to exactly the high level") << "array" << 1200u << true;
        QTest::newRow("array write to one above") << "array" << 1201u << false;
    }
    void levelsAreExclusiveBoundaries()
    {
        QFETCH(QString, kind);
        QFETCH(unsigned, stored);
        QFETCH(bool, prefilling);
        Bytes ring(16384);
        makeStreamRing(ring);
        QVERIFY(ring.isPrefilling());
        // 1000 first, then the rest, so the deciding write is not the ring's first one.
        std::vector<std::uint8_t> first(1000, 3);
        QVERIFY(ring.write(first));
        QVERIFY(ring.isPrefilling());
        // For a row with 1201 stored this writes 201 after the first 1000, so the last write alone
        // decides the outcome.
        const unsigned rest = stored - 1000;
        std::vector<std::uint8_t> more(rest, 4);
        if (kind == "vector")
            QVERIFY(ring.write(more));
        else if (kind == "zeros")
            ring.writeZeros(rest);
        else
            ring.write(more.data(), static_cast<int>(rest));
        QCOMPARE(ring.readAvailable(), stored);
        QCOMPARE(ring.isPrefilling(), prefilling);
    }

    void readRuleAtTheLowLevel_data()
    {
        QTest::addColumn<unsigned>("left");
        QTest::addColumn<bool>("prefilling");
        // From 3000 stored, reading 2600 leaves 400 and starts the hold, while reading 2599 leaves
        // 401 and does not. A low level above zero shows that the ring need not be empty to hold.
        QTest::newRow("exactly the low level left") << 400u << true;
        QTest::newRow("one above the low level left") << 401u << false;
        QTest::newRow("emptied") << 0u << true;
    }
    void readRuleAtTheLowLevel()
    {
        QFETCH(unsigned, left);
        QFETCH(bool, prefilling);
        Bytes ring(16384);
        ring.setPrefill(true);
        ring.setPrefillLevels(1200, 400);
        std::vector<std::uint8_t> data(3000, 5);
        QVERIFY(ring.write(data));
        QVERIFY(!ring.isPrefilling());
        QVERIFY(ring.read(data.data(), static_cast<int>(3000 - left)));
        QCOMPARE(ring.readAvailable(), left);
        QCOMPARE(ring.isPrefilling(), prefilling);
    }

    void onceDropsTheHoldForGood()
    {
        // No levels are set, so both are still zero and any stored sample is above the high level.
        CircularBuffer<Tamrel::complex<double>> ring(8192);
        ring.clear();
        ring.setPrefill(true);
        ring.setPrefillOnce(true);
        QVERIFY(ring.isPrefilling());
        std::vector<Tamrel::complex<double>> block(200, { 0.5, -0.5 });
        QVERIFY(ring.write(block));
        QVERIFY(!ring.isPrefilling());
        // This read empties the ring, which would normally start a new prefill at low level 0.
        // That it does not is what proves the once setting; the check after the write alone would
        // pass without it.
        QVERIFY(ring.read(block, true));
        QVERIFY2(!ring.isPrefilling(), "the hold is off after the first write");
    }

    void highLevelBoundedToHalfCapacity_data()
    {
        QTest::addColumn<int>("high");
        QTest::addColumn<unsigned>("prefillsUpTo");
        QTest::newRow("within bounds") << 300 << 300u;
        // Half of 1024 is 512, so a request for 5000 acts as 512; the negative one below acts as
        // 0.
        QTest::newRow("above capacity/2") << 5000 << 512u;
        QTest::newRow("negative") << -7 << 0u;
    }
    void highLevelBoundedToHalfCapacity()
    {
        QFETCH(int, high);
        QFETCH(unsigned, prefillsUpTo);
        Bytes ring(1024);
        ring.setPrefill(true);
        ring.setPrefillLevels(high, 0);
        std::vector<std::uint8_t> data(1024, 3);
        // With an effective level of zero there is nothing to store before the boundary, and the
        // single byte written afterwards must already end the prefill.
        if (prefillsUpTo > 0) {
            ring.write(data.data(), static_cast<int>(prefillsUpTo));
            QVERIFY2(ring.isPrefilling(), "still prefilling at the high level");
        }
        ring.write(data.data(), 1);
        QVERIFY2(!ring.isPrefilling(), "one above the high level ends the prefill");
    }

    void clearEmptiesAndPrefills()
    {
        Bytes ring(16384);
        makeStreamRing(ring);
        std::vector<std::uint8_t> data(3000, 4);
        ring.write(data.data(), 3000);
        QVERIFY(!ring.isPrefilling());
        // Clear must bring the hold back as well as drop the data, or the consumer would start on
        // a ring that has just been emptied.
        ring.clear();
        QCOMPARE(ring.readAvailable(), 0u);
        QCOMPARE(ring.writeAvailable(), 16384u);
        QVERIFY(ring.isPrefilling());

        // Switching the hold off also resets the flag, which a new ring has set. The flag is read
        // directly because isPrefilling stays false while the hold is off, whatever the flag says.
        Bytes noHold(64);
        noHold.setPrefill(false);
        QVERIFY(!noHold.m_prefilling.load());
        noHold.clear();
        QVERIFY2(noHold.m_prefilling.load(), "clear sets prefilling whether or not the hold is on");
    }

    void writeZerosFillsSilence()
    {
        Bytes ring(16384);
        makeStreamRing(ring);
        // Move the write index near the end so the silence wraps.
        std::vector<std::uint8_t> noise(16000, 0xEE);
        ring.write(noise.data(), 16000);
        QVERIFY(ring.read(noise.data(), 16000));

        // The write index stands at 16000, so 384 zeros go to the end of the storage and 2016 to
        // its start. The noise left there by the earlier write would show if the wrapped part were
        // missed.
        ring.writeZeros(2400);
        QCOMPARE(ring.readAvailable(), 2400u);
        QVERIFY2(!ring.isPrefilling(), "2400 is above the high level");
        // Filled with a non-zero value so that bytes the read failed to deliver cannot pass for
        // silence.
        std::vector<std::uint8_t> out(2400, 0xFF);
        QVERIFY(ring.read(out, true));
        QCOMPARE(out, std::vector<std::uint8_t>(2400, 0));

        // One byte more than the capacity is refused as a whole, not cut to fit, so the count
        // stays at zero.
        ring.writeZeros(16385);
        QCOMPARE(ring.readAvailable(), 0u);
    }

    void resizeAndReads()
    {
        Bytes ring(1024);
        std::vector<std::uint8_t> data(100, 9);
        ring.write(data.data(), 100);
        // 1000 rounds up to the capacity the ring already has, and the 100 stored bytes must
        // survive such a resize.
        ring.resize(1000);
        QCOMPARE(ring.readAvailable(), 100u);

        // An exact read and an array read ask for a fixed count. With 101 wanted and 100 stored
        // both fail and consume nothing, as the next read shows by still getting all 100.
        std::vector<std::uint8_t> tooMany(101);
        QVERIFY(!ring.read(tooMany, true));
        QVERIFY(!ring.read(tooMany.data(), 101));
        // The vector's initial size of 5 does not limit a non-exact read; the ring resizes it to
        // the number of elements delivered, and to zero when there are none.
        std::vector<std::uint8_t> any(5);
        QVERIFY2(ring.read(any, false), "a non-exact read takes everything");
        QCOMPARE(any.size(), std::size_t(100));
        QCOMPARE(ring.readAvailable(), 0u);
        QVERIFY2(!ring.read(any, false), "nothing stored");
        QVERIFY2(any.empty(), "the caller's vector is emptied");

        // A ring of size zero accepts no data: neither write may store anything, and the vector
        // form reports the refusal.
        ring.resize(0);
        ring.write(data.data(), 1);
        QVERIFY(!ring.write(data));
        QCOMPARE(ring.readAvailable(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestCircularBuffer)
#include "test_circular_buffer.moc"
