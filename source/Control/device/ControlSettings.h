#pragma once
#include <QString>

#include <optional>

class QSettings;

/// Device control's own entry in the host's settings store: the folder of the calibration
/// files, group "ControlZavrin2", key "path", kept as Latin-1 bytes.
namespace controlsettings
{
/// The stored folder, up to its first NUL; the settings folder when the key is missing;
/// nothing when the stored value is empty up to its first NUL or no text (a list, a map...),
/// and the caller keeps the folder it has. Reads nothing outside the group.
std::optional<QString> calibrationFolder(QSettings& settings);
void writeCalibrationFolder(QSettings& settings, const QString& folder);
} // namespace controlsettings
