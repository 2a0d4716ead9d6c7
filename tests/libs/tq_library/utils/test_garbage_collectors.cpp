#include <QtTest>

#include <QPointer>
#include <QThread>

#include <chrono>
#include <future>
#include <memory>

#include "utils/QGarbageCollectors.h"

class TestGarbageCollectors : public QObject
{
    Q_OBJECT
private slots:
    void deletesOnlyLiveParentlessObjects()
    {
        auto collector = std::make_unique<QGarbageCollectors>();
        auto* kept = new QObject;
        auto* diesEarly = new QObject;
        auto* owner = new QObject;
        auto* child = new QObject(owner);
        QPointer<QObject> keptWatch(kept), childWatch(child);

        collector->attach(kept);
        collector->attach(kept);
        collector->attach(diesEarly);
        collector->attach(child);
        collector->attach(nullptr);
        QVERIFY(collector->contains(kept));

        delete diesEarly; // must leave the list, or the collector deletes it again
        QVERIFY(!collector->contains(diesEarly));

        collector.reset();
        QVERIFY2(keptWatch.isNull(), "a registered parentless object is deleted");
        QVERIFY2(!childWatch.isNull(), "an object with a parent is left to its parent");
        delete owner;
        QVERIFY(childWatch.isNull());
    }

    void registeredChildOfRegisteredParent_data()
    {
        QTest::addColumn<bool>("parentFirst");
        QTest::newRow("parent registered first") << true;
        QTest::newRow("child registered first") << false;
    }
    void registeredChildOfRegisteredParent()
    {
        // Deleting the parent deletes the registered child too; the collector must not
        // touch the child afterwards (AddressSanitizer reports it if it does).
        QFETCH(bool, parentFirst);
        auto collector = std::make_unique<QGarbageCollectors>();
        auto* parent = new QObject;
        auto* child = new QObject(parent);
        collector->attach(parentFirst ? parent : child);
        collector->attach(parentFirst ? child : parent);
        QPointer<QObject> parentWatch(parent), childWatch(child);
        collector.reset();
        QVERIFY(parentWatch.isNull());
        QVERIFY(childWatch.isNull());
    }

    void objectOfAnotherThreadLeavesAtOnce()
    {
        QGarbageCollectors collector;
        QThread thread;
        thread.start();
        auto* object = new QObject;
        object->moveToThread(&thread);
        collector.attach(object);
        // Waited for through a standard future: the semaphore of a blocking queued call lies
        // inside Qt, where ThreadSanitizer cannot see that it orders the two threads.
        std::promise<void> deleted;
        QMetaObject::invokeMethod(object, [object, &deleted] {
            delete object;
            deleted.set_value();
        }, Qt::QueuedConnection);
        QVERIFY(deleted.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        QVERIFY2(!collector.contains(object), "removal must not wait for this thread's event loop");
        thread.quit();
        thread.wait();
    }

    void instanceIsOneObject()
    {
        QCOMPARE(&QGarbageCollectors::instance(), &QGarbageCollectors::instance());
        QVERIFY(!QGarbageCollectors::instance().parent());
        auto* leftover = new QObject;
        QGarbageCollectors::instance().attach(leftover); // deleted at program end (LSan checks)
    }
};

QTEST_GUILESS_MAIN(TestGarbageCollectors)
#include "test_garbage_collectors.moc"
