#pragma once
#include <QString>
#include <QtGlobal>

#include <optional>

class Ui_Options;

// The admin calibration as a ".cff" file: an INI file with the group "root" and the 48 values
// the "Admin" page shows, in the controls' own units. Device control asks for the path and
// shows the outcome; these functions only read and write the file and the controls.
namespace calibration {

/// The filter of both file dialogs.
inline const QString kFileFilter = QStringLiteral("Calibrations (*.cff)");
inline const QString kFileGroup = QStringLiteral("root");

/// The name the save dialog proposes: folder + "/Zavrin2_" + serial + ".cff"; without a
/// serial (no answer from the transceiver) "/Zavrin2_" is followed by ".cff" directly.
QString proposedFileName(const QString& folder, std::optional<quint32> serial);

struct FileOutcome {
    enum Status {
        Done,
        Ignored, // no path, or (import) not a regular file: nothing happened
        Failed,  // logged; message is the text to show
    };
    Status status = Ignored;
    QString message;
    // After an export: the absolute folder that holds the file, the next proposal's folder.
    QString folder;
};

/// Writes the admin controls to path (the file holds exactly the 48 keys afterwards).
FileOutcome exportAdmin(const Ui_Options& ui, const QString& path);
/// Fills the admin controls from path. A key that is missing takes its fallback silently; a
/// value that is no finite number or lies outside its control's range takes it with a warning.
/// A file the INI reader finds malformed, or holding lines that are no INI lines, changes
/// nothing.
FileOutcome importAdmin(Ui_Options& ui, const QString& path);

} // namespace calibration
