#pragma once
#include <QString>

namespace tq {
namespace utils {

// QSettings takes the lock file "<file>.lock" for every save and honours a lock whose owner
// it cannot read for 30 s. A process killed between creating that file and writing its owner
// into it leaves such a lock, and the next save of the file, on the GUI thread, would wait
// out the 30 s. Removes that lock when no live process holds it, before a save of file.
// True when a dead lock was removed.
bool clearDeadSettingsLock(const QString& settingsFile);

} // namespace utils
} // namespace tq
