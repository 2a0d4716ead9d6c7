#pragma once
// Answers the calibration file dialog titled title (Qt's own widgets under
// Qt::AA_DontUseNativeDialogs): checks filter and that the dialog has no parent, notes the
// folder it started in and the name it proposed, then chooses path, or presses Escape when
// path is empty.
#include <QFileDialog>
#include <QTest>

#include "support/ModalAnswerer.h"

namespace caltest
{
struct DialogSeen {
    QString folder;
    QString proposed;
};

inline zvtest::ModalAnswerer chooseFile(const QString& title, const QString& path, DialogSeen* seen = nullptr)
{
    return zvtest::ModalAnswerer(title, [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || dialog->windowTitle() != title || dialog->parentWidget() != nullptr
            || dialog->nameFilters() != QStringList { QStringLiteral("Calibrations (*.cff)") }) {
            modal->close();
            return false;
        }
        if (seen) {
            seen->folder = dialog->directory().absolutePath();
            const QStringList selected = dialog->selectedFiles();
            seen->proposed = selected.isEmpty() ? QString() : selected.first();
        }
        if (path.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return true;
        }
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
        return true;
    });
}
} // namespace caltest
