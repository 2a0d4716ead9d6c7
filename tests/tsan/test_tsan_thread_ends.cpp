// A QThread that has ended before wait() is called: wait() then answers at once, under Qt's
// own lock, so only the ThreadSanitizer hooks (the thread's finished signal, and wait()
// acquiring it) order what the thread wrote before what the waiting thread reads. The test
// passes only when no race is reported, both inside a test function and in the test object's
// destructor, which runs after Qt Test has cleared the signal callbacks it uses itself.
#include <QtTest>

#include <QThread>

namespace {

class Writer : public QThread
{
public:
    int value = 0; // plain: written by the thread, read after wait()

protected:
    void run() override { value = 42; }
};

// The thread's value, read after a wait() that came only once the thread had ended; wait()
// with a deadline (as a QThread's own wait() without arguments) or with milliseconds.
int valueAfterAnEndedThread(bool withDeadline)
{
    Writer writer;
    writer.start();
    QElapsedTimer guard;
    guard.start();
    while (!writer.isFinished() && guard.elapsed() < 10000)
        QThread::msleep(1);
    if (!(withDeadline ? writer.wait(QDeadlineTimer(10000)) : writer.wait(10000)))
        return -1;
    return writer.value;
}

} // namespace

class TestTsanThreadEnds : public QObject
{
    Q_OBJECT
public:
    ~TestTsanThreadEnds() override
    {
        if (valueAfterAnEndedThread(true) != 42)
            qFatal("the thread's value did not arrive after qExec()");
    }

private slots:
    void endedThreadIsOrderedByWait_data()
    {
        QTest::addColumn<bool>("withDeadline");
        QTest::newRow("deadline") << true;
        QTest::newRow("milliseconds") << false;
    }

    void endedThreadIsOrderedByWait()
    {
        QFETCH(bool, withDeadline);
        QCOMPARE(valueAfterAnEndedThread(withDeadline), 42);
    }
};

QTEST_GUILESS_MAIN(TestTsanThreadEnds)
#include "test_tsan_thread_ends.moc"
