// A deliberate data race: a plain int written by a QThread and by the main thread with
// nothing ordering the two. Built only with ThreadSanitizer, which must report it (the test
// is registered to pass only on that report).
#include <QtTest>

#include <QThread>

namespace {
int g_shared = 0;

class RacyWriter : public QThread
{
protected:
    void run() override
    {
        for (int i = 0; i < 1000; ++i)
            ++g_shared;
    }
};
} // namespace

class TestTsanSeesRaces : public QObject
{
    Q_OBJECT
private slots:
    void unorderedWritesAreReported()
    {
        RacyWriter writer;
        writer.start();
        for (int i = 0; i < 1000; ++i)
            ++g_shared;
        QVERIFY(writer.wait(10000));
        QVERIFY(g_shared > 0);
    }
};

QTEST_GUILESS_MAIN(TestTsanSeesRaces)
#include "test_tsan_sees_races.moc"
