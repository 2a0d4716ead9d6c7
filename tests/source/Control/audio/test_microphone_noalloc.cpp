#include <QtTest>

#include <memory>

#include "MicFixture.h"
#include "support/AllocationCounter.h"

using namespace mictest;

// The detector thread's allocations from just before its run() to just after it: the
// counter lives on that thread, made by a direct slot of started() and read by one of
// finished(), both emitted there.
class DetectorAllocations
{
public:
    DetectorAllocations()
    {
        on = QObject::connect(
            mic(), &QThread::started, [this] { counter = std::make_unique<zvtest::AllocationCounter>(); });
        off = QObject::connect(mic(), &QThread::finished, [this] {
            count = counter->count();
            counter.reset();
        });
    }
    ~DetectorAllocations()
    {
        QObject::disconnect(on);
        QObject::disconnect(off);
    }
    long count = -1;

private:
    std::unique_ptr<zvtest::AllocationCounter> counter;
    QMetaObject::Connection on, off;
};

class TestMicrophoneNoAlloc : public QObject
{
    Q_OBJECT
private slots:
    void init() { QVERIFY(atRest()); }
    void cleanup() { putAtRest(); }

    // However much audio passes the detector, it allocates what its working block needs
    // once. The transceiver's input stays selected, so no packet (and no debug line) is made.
    void detectorAllocatesOnlyAtItsStart()
    {
        long counts[2] = { -1, -1 };
        const qint64 lengths[2] = { 4800, 96000 };
        for (int i = 0; i < 2; ++i) {
            DetectorAllocations allocations;
            mic()->setStart(true);
            mic()->setVox(true);
            Pump pump;
            QVERIFY(pump.run(COMPLEX { 0.5, 0.5 }, lengths[i]));
            QVERIFY(pump.drainedTotal() > lengths[i] / 2);
            mic()->setVox(false);
            counts[i] = allocations.count;
            putAtRest();
        }
        QVERIFY2(counts[0] >= 0, "the counter did not run on the detector thread");
        QVERIFY2(counts[1] == counts[0],
            qPrintable(QStringLiteral("%1 allocations for 0.1 s of audio, %2 for 2 s")
                           .arg(counts[0])
                           .arg(counts[1])));
        QVERIFY(counts[1] <= 4);
    }
};

QTEST_GUILESS_MAIN(TestMicrophoneNoAlloc)
#include "test_microphone_noalloc.moc"
