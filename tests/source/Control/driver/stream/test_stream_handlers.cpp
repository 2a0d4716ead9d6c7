// The stream channel's sample encoding, worker queue and the handlers its workers run,
// driven directly without a socket.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

#include "Control/driver/Stream/HeaderRingBufferZavrin2.h"
#include "Control/driver/Stream/StreamSamples.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/Stream/StreamZavrin2Item.h"
#include "Control/driver/Stream/StreamZavrin2Queue.h"
#include "Control/driver/Stream/StreamZavrin2QueueSensors.h"
#include "Control/driver/Stream/StripingControl.h"
#include "StreamFixture.h"
#include "file/IQFile.h"
#include "thread/tq_thread_safe_ptr.h"

using namespace streamtest;

// Packets built by the fixture go straight into the handlers, and the results are read from the
// hub double, from Qt signals or from a recorded file. The first tests cover the pieces below the
// handlers: sample conversion, the packet queue, the stored item and the striping counter. The
// rest build a StreamZavrin2 on a DspDouble that is declared first, so that the hub outlives the
// stream holding its pointer. Only the button test uses a second thread.
class TestStreamHandlers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first to fill the table, then the slot of the same name
    // once per row, so the two names must stay in step.
    void decodesTwentyFourBits_data();
    void decodesTwentyFourBits();
    void encodesWithTruncationAndClipping_data();
    void encodesWithTruncationAndClipping();
    void pairsKeepIBeforeQ();

    void queueHoldsAtMost255();
    void emptyReadWaitsForItsTimeout_data();
    void emptyReadWaitsForItsTimeout();
    void itemCopiesDeeply();
    void stripingCountsPacketsAhead();

    void twoReceiverFrameCallsHubOnce();
    void oneReceiverFrameCallsHubPerPacket();
    void hubWithoutAudioWritesNothing();
    void badReceiverIndexIsIgnored_data();
    void badReceiverIndexIsIgnored();
    void preampScalesBothReceiversAndWriters_data();
    void preampScalesBothReceiversAndWriters();
    void recordingKeepsRawPayload();

    void bandScopeFrames_data();
    void bandScopeFrames();
    void sensorSignalsWithoutSensorsObject();
    void buttonsReachGuiThreadReceiver();
};

void TestStreamHandlers::decodesTwentyFourBits_data()
{
    QTest::addColumn<qint32>("raw");
    QTest::addColumn<double>("value");
    // The divisor 2147483392 is 0x7FFFFF * 256, so the largest positive sample decodes to exactly
    // 1.0.
    QTest::newRow("largest positive") << 0x7FFFFF << 1.0;
    // There is one more negative step than positive ones, so this decodes slightly below -1 and is
    // not clipped.
    QTest::newRow("most negative") << -0x800000 << -8388608.0 * 256.0 / 2147483392.0;
    QTest::newRow("zero") << 0 << 0.0;
    QTest::newRow("minus one step") << -1 << -256.0 / 2147483392.0;
    // 4194304 / 8388607 lies just above 0.5, so the expected value is written as the formula.
    QTest::newRow("half") << 0x400000 << 4194304.0 * 256.0 / 2147483392.0;
}

void TestStreamHandlers::decodesTwentyFourBits()
{
    QFETCH(qint32, raw);
    QFETCH(double, value);
    quint8 b[3];
    put24(b, raw);
    QCOMPARE(StreamSamples::decode(b), value);
}

void TestStreamHandlers::encodesWithTruncationAndClipping_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint32>("raw");
    // v * 2147483647 truncated toward zero, then its upper 24 bits.
    QTest::newRow("one") << 1.0 << 0x7FFFFF;
    // Values beyond full scale must stop at the largest sample; wrapping round would flip the
    // sign.
    QTest::newRow("above one clips") << 1.7 << 0x7FFFFF;
    // Clipping stops at -2147483647, and the arithmetic shift rounds down, so the 24-bit result is
    // -0x800000.
    QTest::newRow("below minus one clips") << -3.0 << qint32(-2147483647 >> 8);
    // 300.9 is cut to 300, and 300 >> 8 is 1.
    QTest::newRow("truncates toward zero") << 300.9 / 2147483647.0 << 1;
    // Cut to -255, then shifted. The shift rounds towards minus infinity, so the result is -1 and
    // not 0.
    QTest::newRow("small negative") << -255.9 / 2147483647.0 << -1;
    QTest::newRow("zero") << 0.0 << 0;
}

void TestStreamHandlers::encodesWithTruncationAndClipping()
{
    QFETCH(double, value);
    QFETCH(qint32, raw);
    quint8 b[3];
    StreamSamples::encode(value, b);
    // Puts the three bytes in the upper 24 bits, so that the shift back extends the sign: FF FF FF
    // becomes 0xFFFFFF00 and then -1.
    const qint32 got = qint32((quint32(b[0]) << 8) | (quint32(b[1]) << 16) | (quint32(b[2]) << 24)) >> 8;
    QCOMPARE(got, raw);
}

void TestStreamHandlers::pairsKeepIBeforeQ()
{
    const _STRHDR p = receivePacket(0, 1, 0, 5000);
    QVector<Tamrel::complex<double>> out(StreamLayout::kPairs);
    StreamSamples::decodePairs(p.data, out.data(), StreamLayout::kPairs);
    QCOMPARE(out[7].re, (5007.0 * 256.0) / 2147483392.0);
    QCOMPARE(out[7].im, -(5007.0 * 256.0) / 2147483392.0);
    quint8 back[StreamLayout::kPayloadBytes];
    StreamSamples::encodePairs(out.constData(), back, StreamLayout::kPairs);
    // Decoding then encoding moves a sample by at most one step (the scales differ).
    quint8 b[3];
    put24(b, 5007);
    // Byte 42 is 6 * 7, the low byte of pair 7's I. 5007 is 0x138F, so a step either way changes
    // 8F without a carry, and the next byte must match exactly.
    QVERIFY(std::abs(int(back[42]) - int(b[0])) <= 1);
    QCOMPARE(back[43], b[1]);
}

void TestStreamHandlers::queueHoldsAtMost255()
{
    HeaderRingBufferZavrin2 q;
    // The queue hands back the pointers it was given, so only addresses are compared and the
    // packets need no content.
    _STRHDR packets[HeaderRingBufferZavrin2::kPositions];
    for (int i = 0; i < HeaderRingBufferZavrin2::kCapacity; ++i)
        QVERIFY(q.push(&packets[i]));
    // A full queue refuses the new packet and keeps the old ones, so the reader still sees the
    // earliest packets in order.
    QVERIFY2(!q.push(&packets[255]), "the 256th packet must be dropped");
    QCOMPARE(q.read(std::chrono::milliseconds(0)), &packets[0]);
    // One read frees one place, and the packet refused before now fits behind the other 254.
    QVERIFY(q.push(&packets[255]));
    for (int i = 1; i <= 255; ++i)
        QCOMPARE(q.read(std::chrono::milliseconds(0)), &packets[i]);
    // With a zero time-out an empty queue answers null at once.
    QVERIFY(!q.read(std::chrono::milliseconds(0)));
    // Past the wrap of the 8-bit positions the order holds.
    for (int i = 0; i < 10; ++i)
        QVERIFY(q.push(&packets[i]));
    // Drops the ten waiting packets. The next push must then be the next read, with no stale
    // pointer ahead of it.
    q.clear();
    QVERIFY(!q.read(std::chrono::milliseconds(0)));
    QVERIFY(q.push(&packets[3]));
    QCOMPARE(q.read(std::chrono::milliseconds(0)), &packets[3]);
}

void TestStreamHandlers::emptyReadWaitsForItsTimeout_data()
{
    QTest::addColumn<int>("ms");
    // The two workers' read time-outs.
    QTest::newRow("10 ms") << 10;
    QTest::newRow("50 ms") << 50;
}

void TestStreamHandlers::emptyReadWaitsForItsTimeout()
{
    QFETCH(int, ms);
    HeaderRingBufferZavrin2 q;
    QElapsedTimer t;
    t.start();
    QVERIFY(!q.read(std::chrono::milliseconds(ms)));
    // The lower bound shows that the read really waits and does not spin; the 200 ms on top leave
    // room for a busy machine.
    QVERIFY2(t.elapsed() >= ms, qPrintable(QString::number(t.elapsed())));
    QVERIFY2(t.elapsed() < ms + 200, qPrintable(QString::number(t.elapsed())));
}

void TestStreamHandlers::itemCopiesDeeply()
{
    _STRHDR p = receivePacket(17);
    StreamZavrin2Item a(p);
    // The copy is then overwritten with sequence 99. If the two items shared storage, reading a
    // would give 99 as well.
    StreamZavrin2Item b = a;
    p.sequence = 99;
    b.set(p);
    _STRHDR out{};
    a.get(out);
    QCOMPARE(int(out.sequence), 17);
    b.get(out);
    QCOMPARE(int(out.sequence), 99);
    // Only the sequence of p was changed, so the sample bytes must have come through the item
    // intact.
    QCOMPARE(std::memcmp(out.data, p.data, sizeof p.data), 0);
}

void TestStreamHandlers::stripingCountsPacketsAhead()
{
    StripingControl s;
    // While the second number is behind or equal to the first, nothing is counted.
    s.setCouters(10, 9);
    s.setCouters(10, 10);
    QCOMPARE(s.count(), 0);
    // Five calls with the second number one ahead are enough to ask for recovery, and reset()
    // withdraws that request.
    for (int i = 0; i < 5; ++i)
        s.setCouters(10, 11);
    QVERIFY(s.needRecover());
    s.reset();
    QVERIFY(!s.needRecover());
}

void TestStreamHandlers::twoReceiverFrameCallsHubOnce()
{
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    _STRHDR r0 = receivePacket(0, 2, 0, 100);
    _STRHDR r1 = receivePacket(1, 2, 1, 9000);
    // The first half is accepted, so the call returns true, but the hub must wait until receiver
    // 1's half is there.
    QVERIFY(stream.receiverProcess(&r0));
    QCOMPARE(hub.rxCalls.size(), 0);
    QVERIFY(stream.receiverProcess(&r1));
    QCOMPARE(hub.rxCalls, QVector<unsigned>{2});
    // The bases 100 and 9000 tell the blocks apart, so a swap of the receivers would show.
    QCOMPARE(hub.rxBlocks[0][0].re, 100.0 * 256 / 2147483392.0);
    QCOMPARE(hub.rxSecond[0][0].re, 9000.0 * 256 / 2147483392.0);
}

void TestStreamHandlers::oneReceiverFrameCallsHubPerPacket()
{
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    for (quint16 s = 0; s < 3; ++s) {
        _STRHDR p = receivePacket(s);
        stream.receiverProcess(&p);
    }
    // With one receiver each packet is a whole frame, so the hub runs three times with a count of
    // 1.
    QCOMPARE(hub.rxCalls, (QVector<unsigned>{1, 1, 1}));
    // The double answers each block with audio, and each answer adds one payload to the count.
    QCOMPARE(stream.audioBytes(), 3 * StreamLayout::kPayloadBytes);
}

void TestStreamHandlers::hubWithoutAudioWritesNothing()
{
    DspDouble hub;
    hub.rxAnswers = false;
    StreamZavrin2 stream(&hub);
    _STRHDR p = receivePacket(0);
    // False here reports that the hub gave no audio. It was still called once, so the packet
    // itself was not rejected.
    QVERIFY(!stream.receiverProcess(&p));
    QCOMPARE(hub.rxCalls.size(), 1);
    QCOMPARE(stream.audioBytes(), 0);
}

void TestStreamHandlers::badReceiverIndexIsIgnored_data()
{
    QTest::addColumn<int>("receivers");
    QTest::addColumn<int>("index");
    // The rule behind these rows is one or two receivers and an index below that number. Index 2
    // of 2 is the first one past the end.
    QTest::newRow("index 2") << 2 << 2;
    QTest::newRow("index beyond a one-receiver frame") << 1 << 1;
    QTest::newRow("no receivers") << 0 << 0;
    // The index would be fine; the receiver count alone must reject the packet.
    QTest::newRow("three receivers") << 3 << 0;
    QTest::newRow("index 255") << 2 << 255;
}

void TestStreamHandlers::badReceiverIndexIsIgnored()
{
    QFETCH(int, receivers);
    QFETCH(int, index);
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    _STRHDR p = receivePacket(0, quint8(receivers), quint8(index));
    QVERIFY(!stream.receiverProcess(&p));
    // A rejected packet must stop before the hub, since its index would otherwise select a block
    // that does not exist.
    QCOMPARE(hub.rxCalls.size(), 0);
}

void TestStreamHandlers::preampScalesBothReceiversAndWriters_data()
{
    QTest::addColumn<double>("dB");
    QTest::newRow("-6 dB") << -6.0;
    QTest::newRow("+13.5 dB") << 13.5;
}

void TestStreamHandlers::preampScalesBothReceiversAndWriters()
{
    QFETCH(double, dB);
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    auto writer = tq::memory::make_safe_ptr<tq::file::IQFile>();
    // The writers are handed over before the correction is set, so this also checks that a later
    // change reaches writers already in place.
    stream.setWriterIQ({writer});
    stream.setPreampCorrect(dB);
    // Amplitude scale: -6 dB gives about 0.501 and +13.5 dB about 4.73.
    const double scale = std::pow(10.0, dB / 20.0);
    QCOMPARE(stream.receiveScale(), scale);
    QCOMPARE(writer.get_for_read()->preamp(), dB);
    _STRHDR r0 = receivePacket(0, 2, 0, 4000);
    _STRHDR r1 = receivePacket(1, 2, 1, -30000);
    stream.receiverProcess(&r0);
    stream.receiverProcess(&r1);
    QCOMPARE(hub.rxCalls, QVector<unsigned>{2});
    // The first sample, one in the middle and the last of the 200 in a block.
    for (int i : {0, 57, 199}) {
        QCOMPARE(hub.rxBlocks[0][i].re, (4000.0 + i) * 256 / 2147483392.0 * scale);
        QCOMPARE(hub.rxBlocks[0][i].im, -(4000.0 + i) * 256 / 2147483392.0 * scale);
        QCOMPARE(hub.rxSecond[0][i].re, (-30000.0 + i) * 256 / 2147483392.0 * scale);
        QCOMPARE(hub.rxSecond[0][i].im, -(-30000.0 + i) * 256 / 2147483392.0 * scale);
    }
}

void TestStreamHandlers::recordingKeepsRawPayload()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    auto w0 = tq::memory::make_safe_ptr<tq::file::IQFile>();
    auto w1 = tq::memory::make_safe_ptr<tq::file::IQFile>();
    // The format is chosen before the file is opened.
    w1.get_for_write()->setFormat(tq::file::IQFile::Own);
    const QString path = dir.filePath("rx1.wav");
    QVERIFY(w1.get_for_write()->open(path));
    // The position in the list is the receiver index: w1 stands second and takes the packets with
    // index 1.
    stream.setWriterIQ({w0, w1});

    QByteArray expected;
    for (quint16 s = 0; s < 20; ++s) {
        _STRHDR r0 = receivePacket(quint16(2 * s), 2, 0, 11 * s);
        _STRHDR r1 = receivePacket(quint16(2 * s + 1), 2, 1, -70000 + 13 * s);
        stream.receiverProcess(&r0);
        stream.receiverProcess(&r1);
        // Gathers receiver 1's payload only. Receiver 0's samples differ, so a mixed-up writer
        // would change the file.
        expected += QByteArray(reinterpret_cast<const char*>(r1.data), StreamLayout::kPayloadBytes);
    }
    // Closes the recording before it is read back, so the comparison sees the finished file.
    w1.get_for_write()->close();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    QVERIFY(file.size() > expected.size());
    // The file is larger than the payloads, so the comparison takes its tail and leaves whatever
    // stands before them open.
    QVERIFY2(file.right(expected.size()) == expected, "receiver 1's payload must reach its file unchanged");
    // A writer that was never opened is simply passed over; streaming must not open it.
    QVERIFY(!w0.get_for_read()->isOpen());
}

void TestStreamHandlers::bandScopeFrames_data()
{
    QTest::addColumn<QVector<int>>("sequence");
    QTest::addColumn<QVector<int>>("frameSizes");
    QVector<int> all;
    for (int i = 0; i < 16; ++i)
        all << i;
    QVector<int> without7 = all;
    without7.removeAll(7);
    QVector<int> without0 = all;
    without0.removeAll(0);
    QVector<int> repeated5 = all;
    repeated5.insert(6, 5);
    QVector<int> swapped56 = all;
    std::swap(swapped56[5], swapped56[6]);
    // Sixteen packets of 256 pairs make 4096.
    QTest::newRow("complete") << all << QVector<int>{4096};
    // Packets 0 to 6 count, 7 * 256 = 1792 pairs. Those after the gap are not appended, yet the
    // short frame is still delivered.
    QTest::newRow("packet 7 lost") << without7 << QVector<int>{1792};
    // Without its packet 0 the second run never starts a frame, so only the first is delivered.
    QTest::newRow("packet 0 lost after a frame") << (all + without0) << QVector<int>{4096};
    // Packets 0 to 14 and the following 1 to 15 must not be joined into one frame that looks
    // complete.
    QTest::newRow("packet 15 and next 0 lost") << (all.mid(0, 15) + without0) << QVector<int>{};
    QTest::newRow("two frames") << (all + all) << QVector<int>{4096, 4096};
    // Packets 0 to 5 are appended, 6 follows the repeat of 5 in order.
    QTest::newRow("packet 5 twice") << repeated5 << QVector<int>{4096};
    // 6 comes before 5 is due and is not appended; 5 is; from 7 on nothing follows 5.
    QTest::newRow("packets 5 and 6 swapped") << swapped56 << QVector<int>{6 * 256};
}

void TestStreamHandlers::bandScopeFrames()
{
    QFETCH(QVector<int>, sequence);
    QFETCH(QVector<int>, frameSizes);
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    constexpr double kCorrection = -7.0;
    // A correction other than 0 dB shows that the band scope uses the receive scale too.
    stream.setPreampCorrect(kCorrection);
    for (int s : sequence) {
        QByteArray payload(StreamZavrin2::kBandScopePairs * 4, '\0');
        for (int i = 0; i < StreamZavrin2::kBandScopePairs; ++i) {
            const qint16 re = qint16(100 * s + 1);
            const qint16 im = qint16(-32767);
            std::memcpy(payload.data() + 4 * i, &re, 2);
            std::memcpy(payload.data() + 4 * i + 2, &im, 2);
        }
        QByteArray d = sidePacket(StreamPacketType::BandScope, quint16(s), payload);
        // The handler takes a whole _STRHDR, so the buffer is grown to full datagram size before
        // the cast.
        d.resize(StreamLayout::kDatagramBytes);
        stream.bandScopeProcess(reinterpret_cast<_STRHDR*>(d.data()));
    }
    QVector<int> sizes;
    for (const auto& f : hub.bsFrames)
        sizes << f.size();
    // Compares the number of frames and their sizes together, so a frame too many or too few fails
    // here, before any sample is looked at.
    QCOMPARE(sizes, frameSizes);
    // value / 32767, times the receive scale 10^(dB/20), times 0.1
    const double factor = std::pow(10.0, kCorrection / 20.0) * 0.1;
    for (const auto& f : hub.bsFrames) {
        // A frame holds packets 0, 1, ... in this order, 256 pairs each.
        for (int k = 0; k < f.size() / 256; ++k) {
            // The first and last pair of each packet's 256, which catches a block shifted by a
            // single pair.
            for (int i : {256 * k, 256 * k + 255}) {
                QVERIFY(qFuzzyCompare(f[i].re, (100.0 * k + 1) / 32767.0 * factor));
                QVERIFY(qFuzzyCompare(f[i].im, -factor));
            }
        }
    }
}

void TestStreamHandlers::sensorSignalsWithoutSensorsObject()
{
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    // One shared list for all three signals, so that the order between them is checked and not
    // just the values.
    QVector<QString> order;
    connect(&stream, &StreamZavrin2::sPower, this, [&](double v) { order << QString("power %1").arg(v); });
    connect(&stream, &StreamZavrin2::sRmsPower, this, [&](double v) { order << QString("rms %1").arg(v); });
    connect(&stream, &StreamZavrin2::sSwr, this, [&](double v) { order << QString("swr %1").arg(v); });
    _STRHDR packet{};
    auto* bytes = reinterpret_cast<char*>(&packet);
    // These values are exact in binary, so their text has no rounding digits.
    const float rms = 42.5f, swr = 1.5f, peak = 99.25f;
    // The offsets count from the start of the datagram. 22 and its neighbours are not multiples of
    // four, hence memcpy instead of a float pointer.
    std::memcpy(bytes + 22, &rms, 4);
    std::memcpy(bytes + 26, &swr, 4);
    std::memcpy(bytes + 30, &peak, 4);
    stream.sensorsProcess(&packet);
    // The peak value stands last in the packet but goes out first, as sPower.
    QCOMPARE(order, (QVector<QString>{"power 99.25", "rms 42.5", "swr 1.5"}));
}

void TestStreamHandlers::buttonsReachGuiThreadReceiver()
{
    // The side-channel worker hands each button packet to the GUI thread and waits for it.
    DspDouble hub;
    StreamZavrin2 stream(&hub);
    QByteArray received;
    // The context object this belongs to the test's thread, so a signal emitted by the worker runs
    // the lambda there.
    connect(&stream, &StreamZavrin2::buttons, this, [&](QByteArray b) {
        QCOMPARE(QThread::currentThread(), thread());
        received = b;
    });
    QByteArray d(StreamLayout::kDatagramBytes, '\x5C');
    // Breaks the uniform fill, so a copy that starts at the wrong byte differs from the expected
    // 34 bytes.
    d[18] = '\x01';
    // The lambda holds references to d and stream, so both must live until the worker has
    // finished.
    std::unique_ptr<QThread> worker(QThread::create([&] { stream.buttonsProcess(reinterpret_cast<_STRHDR*>(d.data())); }));
    worker->start();
    // This macro keeps processing events while it waits. A plain wait on the worker here would
    // block both threads: the worker waits for the slot, and the slot needs this thread's event
    // loop.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 34, 2000);
    QCOMPARE(received, d.left(34));
    // Only once the slot has run can the worker return, so its end is awaited last, before the
    // QThread object is destroyed.
    QVERIFY(worker->wait(2000));
}

QTEST_MAIN(TestStreamHandlers)
#include "test_stream_handlers.moc"
