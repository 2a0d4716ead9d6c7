#include "QGarbageCollectors.h"

QGarbageCollectors& QGarbageCollectors::instance()
{
    static QGarbageCollectors collector;
    return collector;
}

QGarbageCollectors::QGarbageCollectors(QObject* parent) : QObject(parent) { }

QGarbageCollectors::~QGarbageCollectors()
{
    // One entry at a time: deleting an object also deletes its children, and those that
    // are registered leave the list through onDestroyed() before the loop reaches them.
    for (;;) {
        QObject* object = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_objects.isEmpty())
                break;
            object = m_objects.takeFirst();
        }
        disconnect(object, nullptr, this, nullptr);
        if (!object->parent())
            delete object;
    }
}

void QGarbageCollectors::attach(QObject* object)
{
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_objects.contains(object))
        return;
    m_objects.append(object);
    // Direct: the entry must be gone before the object's memory is, whatever its thread.
    connect(object, &QObject::destroyed, this, &QGarbageCollectors::onDestroyed, Qt::DirectConnection);
}

bool QGarbageCollectors::contains(QObject* object) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects.contains(object);
}

void QGarbageCollectors::onDestroyed(QObject* object)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects.removeAll(object);
}
