/*
 * Builds each whole settings path at its first look-up and returns the stored string from then on,
 * under a lock so that threads can share one object.
 */
#include "SettingsKeys.h"

#include <QLatin1String>
#include <QMutexLocker>

namespace tq {
namespace utils {

SettingsKeys::SettingsKeys(const QString& group)
    : m_prefix(group + QLatin1Char('/'))
{
}

QString SettingsKeys::path(const char* name)
{
    QMutexLocker locker(&m_lock);
    auto it = m_paths.constFind(name);
    if (it == m_paths.constEnd())
        it = m_paths.insert(name, m_prefix + QLatin1String(name));
    return *it;
}

} // namespace utils
} // namespace tq
