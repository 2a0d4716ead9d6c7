#pragma once
#include <QList>
#include <QObject>

#include <mutex>

// Process-wide owner of parentless objects: deletes those still registered, and still
// without a parent, at program end.
class QGarbageCollectors : public QObject
{
    Q_OBJECT
public:
    static QGarbageCollectors& instance();

    explicit QGarbageCollectors(QObject* parent = nullptr);
    ~QGarbageCollectors() override;

    // Null and already registered objects are ignored.
    void attach(QObject* object);
    bool contains(QObject* object) const;

public slots:
    void onDestroyed(QObject* object);

private:
    mutable std::mutex m_mutex;
    QList<QObject*> m_objects;
};
