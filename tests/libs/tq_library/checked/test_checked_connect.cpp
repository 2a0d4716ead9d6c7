// The checked-connection helper: what it records, from any thread, and how a refused
// connection or a disconnection of nothing ends the process.
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "support/DeathTest.h"
#include "support/MessageCapture.h"
#include "tq_checked_connect.h"

using zvtest::withoutBlanks;

// Serves as both sender and receiver, so a test needs no second class. The slot appends each
// delivered value to taken, which shows what arrived and in which order.
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void ping(int value);
public slots:
    void take(int value) { taken << value; }

public:
    QList<int> taken;
};

// Tests recording and failure separately. A CheckedCallRecorder collects calls during its
// lifetime, while cases expected to end the process run through runInChild(), so that the test
// itself survives and can examine the error text.
class TestCheckedConnect : public QObject
{
    Q_OBJECT
private slots:
    void recordsConnectAndDisconnect()
    {
        Emitter a, b;
        // The records identify sender and receiver by object name, so both objects need one for
        // the comparisons below.
        a.setObjectName(QStringLiteral("a"));
        b.setObjectName(QStringLiteral("b"));
        tq::CheckedCallRecorder recorder;
        const QMetaObject::Connection c = CHECKED_CONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
        QVERIFY(c);
        emit a.ping(3);
        QVERIFY(CHECKED_DISCONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int))));
        emit a.ping(4);
        // A queued connection delivers when events are processed, so 5 is still missing from taken
        // until processEvents() runs. The 4 was emitted while nothing was connected and is lost.
        CHECKED_CONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)), Qt::QueuedConnection);
        emit a.ping(5);
        QCOMPARE(b.taken, QList<int> { 3 });
        QCoreApplication::processEvents();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments; the one-element list above does not need them.
        QCOMPARE(b.taken, (QList<int> { 3, 5 }));

        const QVector<tq::CheckedCall> calls = recorder.calls();
        QCOMPARE(calls.size(), 3);
        const tq::CheckedCall::Kind kinds[]
            = { tq::CheckedCall::Connect, tq::CheckedCall::Disconnect, tq::CheckedCall::Connect };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(calls[i].kind, kinds[i]);
            QVERIFY(calls[i].made);
            // Blanks are removed because the spelling of a function signature differs between
            // compilers, hence the expected text without a space after void.
            QCOMPARE(withoutBlanks(calls[i].function),
                QStringLiteral("voidTestCheckedConnect::recordsConnectAndDisconnect()"));
            QVERIFY(calls[i].file.endsWith(QLatin1String("test_checked_connect.cpp")));
            QCOMPARE(calls[i].sender, QStringLiteral("a"));
            QCOMPARE(calls[i].receiver, QStringLiteral("b"));
            // Qt's SIGNAL and SLOT macros put the digits 2 and 1 in front of the signature, and
            // the record keeps the strings in that form.
            QCOMPARE(calls[i].signal, QByteArray("2ping(int)"));
            QCOMPARE(calls[i].method, QByteArray("1take(int)"));
        }
        // The three calls stand on separate source lines in this order, so rising numbers show
        // that each record holds the line of its own call.
        QVERIFY(calls[0].line < calls[1].line && calls[1].line < calls[2].line);
        recorder.clear();
        QVERIFY(recorder.calls().isEmpty());
    }

    // Nothing is kept while no recorder lives; nested recorders each see their own span.
    void recordersNest()
    {
        Emitter a, b;
        CHECKED_CONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
        tq::CheckedCallRecorder outer;
        QVERIFY(outer.calls().isEmpty());
        CHECKED_DISCONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
        {
            tq::CheckedCallRecorder inner;
            CHECKED_CONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
            QCOMPARE(inner.calls().size(), 1);
        }
        // The inner recorder is gone, yet the outer one goes on recording. Its 3 calls are two
        // disconnections and the inner connection; the connection made before it existed is not
        // counted.
        CHECKED_DISCONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
        QCOMPARE(outer.calls().size(), 3);
    }

    void recordsFromManyThreads()
    {
        tq::CheckedCallRecorder recorder;
        const int threads = 4, each = 200;
        QVector<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
            // Every worker builds its own pair of objects, so the threads have just the recorder
            // in common. That recorder was created in the test's thread and must still see their
            // calls.
            workers << QThread::create([each] {
                Emitter a, b;
                for (int i = 0; i < each; ++i) {
                    CHECKED_CONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
                    CHECKED_DISCONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
                }
            });
            workers.last()->start();
        }
        for (QThread* w : workers) {
            // Waiting comes first because a QThread must not be deleted while it runs, and because
            // the calls may be counted just after all workers have finished. The limit turns a
            // hang into a failure.
            QVERIFY(w->wait(20000));
            delete w;
        }
        const QVector<tq::CheckedCall> calls = recorder.calls();
        // Four threads with 200 rounds of one connection and one disconnection give 1600 records;
        // a smaller number would mean lost entries.
        QCOMPARE(calls.size(), threads * each * 2);
        for (const tq::CheckedCall& c : calls)
            QVERIFY(c.made);
    }

    void wrongSignatureIsFatal_data()
    {
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QByteArray>("slot");
        // The macros merely turn their argument into text, so a signal or slot that does not exist
        // still compiles and is refused at run time.
        QTest::newRow("no such signal") << QByteArray(SIGNAL(pong(int))) << QByteArray(SLOT(take(int)));
        QTest::newRow("no such slot") << QByteArray(SIGNAL(ping(int))) << QByteArray(SLOT(take(double)));
        QTest::newRow("argument types differ")
            << QByteArray(SIGNAL(ping(int))) << QByteArray(SLOT(deleteLater(int)));
    }

    void wrongSignatureIsFatal()
    {
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, slot);
        Emitter a, b;
        // The refusal ends the process, so it happens in a child, whose error output is then
        // searched for the macro name, the calling function and the source file.
        const zvtest::DeathResult death
            = zvtest::runInChild([&] { CHECKED_CONNECT(&a, signal.constData(), &b, slot.constData()); });
        QVERIFY(death.died);
        QVERIFY2(
            death.stderrText.contains(QLatin1String("CHECKED_CONNECT failed")), qPrintable(death.stderrText));
        QVERIFY2(withoutBlanks(death.stderrText)
                     .contains(QLatin1String("TestCheckedConnect::wrongSignatureIsFatal()")),
            qPrintable(death.stderrText));
        QVERIFY2(death.stderrText.contains(QLatin1String("test_checked_connect.cpp")),
            qPrintable(death.stderrText));
    }

    // With a recording switched to Record, every refused call is kept and the process goes
    // on, so one run lists them all; once that recorder is gone a refusal is fatal again.
    void recordModeListsEveryFailure()
    {
        Emitter a, b;
        {
            tq::CheckedCallRecorder record(tq::CheckedCallRecorder::OnFailure::Record);
            CHECKED_CONNECT(&a, SIGNAL(pong(int)), &b, SLOT(take(int)));
            CHECKED_CONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
            CHECKED_CONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(double)));
            CHECKED_DISCONNECT(&a, SIGNAL(ping(int)), &b, SLOT(deleteLater(int)));
            // Failures keep the order of the calls and leave out the second one, which succeeded.
            // That gives 3 failures among 4 recorded calls.
            const QVector<tq::CheckedCall> failed = record.failures();
            QCOMPARE(failed.size(), 3);
            QCOMPARE(failed[0].signal, QByteArray("2pong(int)"));
            QCOMPARE(failed[1].method, QByteArray("1take(double)"));
            QCOMPARE(failed[2].kind, tq::CheckedCall::Disconnect);
            QCOMPARE(record.calls().size(), 4);
        }
        const zvtest::DeathResult death = zvtest::runInChild([&] {
            {
                tq::CheckedCallRecorder record(tq::CheckedCallRecorder::OnFailure::Record);
            }
            // A recorder built without the Record setting is alive during the refused call, which
            // shows that recording alone does not stop a refusal from being fatal.
            tq::CheckedCallRecorder watching;
            CHECKED_CONNECT(&a, SIGNAL(pong(int)), &b, SLOT(take(int)));
        });
        QVERIFY(death.died);
        QVERIFY(death.stderrText.contains(QLatin1String("CHECKED_CONNECT failed")));
    }

    void disconnectingNothingIsFatal()
    {
        Emitter a, b;
        // Signal and slot both exist here, so the missing connection is the sole reason for the
        // refusal.
        const zvtest::DeathResult death
            = zvtest::runInChild([&] { CHECKED_DISCONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int))); });
        QVERIFY(death.died);
        QVERIFY2(death.stderrText.contains(QLatin1String("CHECKED_DISCONNECT failed")),
            qPrintable(death.stderrText));
        QVERIFY2(withoutBlanks(death.stderrText)
                     .contains(QLatin1String("TestCheckedConnect::disconnectingNothingIsFatal()")),
            qPrintable(death.stderrText));
        QVERIFY(death.stderrText.contains(QLatin1String("test_checked_connect.cpp")));

        // Connected once, disconnected once: alive; the second disconnection is the fault.
        const zvtest::DeathResult twice = zvtest::runInChild([&] {
            CHECKED_CONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
            CHECKED_DISCONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
            // This marker shows that the child got past the first disconnection; without it, a
            // death in the earlier calls would look the same.
            std::fputs("first one done\n", stderr);
            CHECKED_DISCONNECT(&a, SIGNAL(ping(int)), &b, SLOT(take(int)));
        });
        QVERIFY(twice.died);
        QVERIFY(twice.stderrText.contains(QLatin1String("first one done")));
        QVERIFY(twice.stderrText.contains(QLatin1String("CHECKED_DISCONNECT failed")));
    }
};

// Creates the application object that processEvents() needs to deliver the queued call.
QTEST_MAIN(TestCheckedConnect)
#include "test_checked_connect.moc"
