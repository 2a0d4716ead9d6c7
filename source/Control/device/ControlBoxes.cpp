/*
 * Builds the transceiver's message boxes from a single Id: a constant table gives the title flag,
 * icon, buttons and minimum width, and a switch gives the text. make() joins the two into a
 * configured QMessageBox, and exec() runs such a box and returns the answer. The Id is both the
 * table index and the switch label, so a new box needs an enumerator, a row at the same position
 * and a case.
 */
#include "ControlBoxes.h"

#include <QCoreApplication>

#include "Control/Calibration/CalibrationTexts.h"

namespace controlbox
{
namespace
{
using B = QMessageBox;
// Rows are matched to Id by position alone; the names beside them are comments the compiler does
// not check. Swapping two rows gives both boxes the wrong layout, and a missing last row is
// zero-filled without an error. T9, enumerator 8, takes the ninth row: Yes and Cancel, 400 wide.
const Layout kLayouts[Count] = {
    /* T1 */ { true, B::Warning, B::Ok, B::Ok, 500 },
    /* T2 */ { true, B::Warning, B::Ok, B::Ok, 500 },
    /* T3 */ { true, B::Information, B::Yes | B::No | B::Ignore, B::Yes, 500 },
    /* T4 */ { true, B::Information, B::Ok, B::Ok, 500 },
    /* T5 */ { true, B::Warning, B::Ok, B::Ok, 500 },
    /* T6 */ { false, B::Critical, B::Ok, B::Ok, 600 },
    /* T7 */ { false, B::Critical, B::Ok, B::Ok, 600 },
    /* T8 */ { false, B::Critical, B::Ok, B::Ok, 400 },
    /* T9 */ { false, B::Information, B::Yes | B::Cancel, B::Cancel, 400 },
    /* AdminReadFailed */ { false, B::Information, B::Ok, B::Ok, 500 },
    /* UserReadFailed */ { false, B::Information, B::Ok, B::Ok, 500 },
    /* AdcModeReadFailed */ { true, B::Warning, B::Ok, B::Ok, 0 },
    /* AdminRecordBad */ { false, B::Information, B::Yes | B::No, B::NoButton, 500 },
    /* UserRecordBad */ { false, B::Information, B::Yes | B::No, B::NoButton, 500 },
    /* DefaultsQuestion */ { false, B::Information, B::Yes | B::No, B::No, 0 },
    /* AdminWriteFailed */ { false, B::Information, B::Ok, B::Ok, 500 },
    /* UserWriteFailed */ { false, B::Information, B::Ok, B::Ok, 500 },
    /* AdcModeWriteFailed */ { true, B::Warning, B::Ok, B::Ok, 0 },
    /* CalibrationFileUnread */ { false, B::Warning, B::Ok, B::Ok, 500 },
    /* CalibrationFileUnwritten */ { false, B::Warning, B::Ok, B::Ok, 500 },
};

QString tr(const char* text)
{
    // The context string and the English source text together form the lookup key for
    // translations, so altering either one makes the box fall back to the untranslated text.
    return QCoreApplication::translate("ControlZavrin2", text);
}
} // namespace

const Layout& layout(Id id)
{
    // There is no range check: Count is one past the last row and must not be passed.
    return kLayouts[id];
}

QString text(Id id)
{
    switch (id) {
    case T1:
        return tr("The current Orvex2 version is old.\nPlease download the latest version.");
    case T2:
        return tr("Can't connect to Zavrin2DX!");
    case T3:
        // Each half is looked up as a translation of its own and then joined; the line break
        // belongs to the second.
        return tr("You need update the Zavrin2DX firmware.")
            + tr("\nDo you want update the Zavrin2DX firmware?");
    case T4:
        return tr(
            "You need to activate the boot-loader mode, to reinstall the transceiver firmware.\n"
            " 1. Switch off the transceiver with the PWR button;\n"
            " 2. Press and hold the BT button on the rear panel of the transceiver (you will hear a light "
            "click);\n"
            " 3. Switch on the transceiver with the PWR button. The LED will blink with a single green "
            "light;\n"
            " 4. Release the BT button;\n"
            " 5. Press OK on this dialog window.");
    case T5:
        return tr("The transceiver is not in boot-loader mode!");
    case T6:
        return tr("Can't open stream socket Zavrin2DX!");
    case T7:
        return tr("Can't start Zavrin2DX!");
    case T8:
        return tr("Can not connect to Zavrin2DX!");
    case T9:
        return tr("Firmware is up to date.\t\t");
    case AdminReadFailed:
        return tr("Can't read calibration!");
    case UserReadFailed:
        return tr("Can't read user calibration!");
    case AdcModeReadFailed:
        return tr("Can not read ADC mode!");
    case AdminRecordBad:
        return tr("The calibration read from the transceiver isn't correct!\n"
                  "Do you want write default calibration value?");
    case UserRecordBad:
        return tr("User calibration isn,t correct!\nDo you want write default calibration value?");
    case DefaultsQuestion:
        return tr("You really want to write the default calibration?");
    case AdminWriteFailed:
        return tr("Can't write calibration!");
    case UserWriteFailed:
        return tr("Can't write user calibration!");
    case AdcModeWriteFailed:
        return tr("Can not write ADC mode!");
    case CalibrationFileUnread:
        return calibration::text::kFileReadBox;
    case CalibrationFileUnwritten:
        return calibration::text::kFileWriteBox;
    case Count:
        break;
    }
    // Reached for Count or a value outside the enum; the result is a null string.
    return {};
}

QString informativeText(Id id)
{
    return id == T9 ? tr("Do you want to update firmware?") : QString();
}

QMessageBox* make(Id id, QWidget* parent)
{
    const Layout& s = layout(id);
    auto* box = new QMessageBox(parent);
    if (s.titled)
        box->setWindowTitle(QStringLiteral("Orvex2"));
    box->setIcon(s.icon);
    box->setText(text(id));
    box->setInformativeText(informativeText(id));
    box->setStandardButtons(s.buttons);
    // NoButton, as in the two bad-record rows, names no default and leaves the choice to Qt.
    box->setDefaultButton(s.defaultButton);
    if (s.minimumWidth > 0)
        box->setMinimumWidth(s.minimumWidth);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

int exec(Id id, QWidget* parent)
{
    QMessageBox* box = make(id, parent);
    // Runs a nested event loop, so timers and other slots can run before the answer is back.
    const int answer = box->exec();
    box->deleteLater();
    return answer;
}
} // namespace controlbox
