#pragma once
#include <QHash>
#include <QMutex>
#include <QString>

namespace tq {
namespace utils {

// The keys of one settings group as whole paths ("group/name"), each made once. A look-up
// below a begun group has QSettings join the group to the key, and a name given in Latin-1
// is converted first: two allocations per look-up, which a read of a few hundred keys repeats
// every time. A whole path is looked up as it is.
class SettingsKeys
{
public:
    explicit SettingsKeys(const QString& group);
    SettingsKeys(const SettingsKeys&) = delete;
    SettingsKeys& operator=(const SettingsKeys&) = delete;

    // The path of name, shared with the one kept here. name is kept by its address, so it must
    // live as long as this object: a string literal.
    QString path(const char* name);

private:
    const QString m_prefix;
    QMutex m_lock;
    QHash<const char*, QString> m_paths;
};

} // namespace utils
} // namespace tq
