#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

/// The message boxes of the transceiver's open, start, firmware update and calibration: one table of
/// texts, icons, buttons and widths, and the one place that builds a box from it.
namespace controlbox
{
enum Id {
    T1, // plug-in older than the firmware
    T2, // no connection
    T3, // firmware update offered
    T4, // boot loader to be entered by hand
    T5, // not in the boot loader
    T6, // stream socket
    T7, // START unanswered
    T8, // nothing answers the update
    T9, // firmware up to date
    AdminReadFailed, // admin calibration record unanswered
    UserReadFailed, // user calibration record unanswered
    AdcModeReadFailed,
    AdminRecordBad, // admin calibration record with a bad CRC: write the defaults?
    UserRecordBad, // the same for the user record
    DefaultsQuestion, // confirm writing the factory calibration
    AdminWriteFailed,
    UserWriteFailed,
    AdcModeWriteFailed,
    CalibrationFileUnread, // a calibration file that is malformed or cannot be read
    CalibrationFileUnwritten,
    Count
};

struct Layout {
    bool titled; // "Orvex2" as title
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    int minimumWidth; // 0: as the box lays itself out
};

const Layout& layout(Id id);
QString text(Id id);
QString informativeText(Id id);
/// A modal box of the table with that parent (none when null); the caller shows it and lets it go.
QMessageBox* make(Id id, QWidget* parent);
/// Shows the box modally and returns the button pressed; the box is deleted later.
int exec(Id id, QWidget* parent);
} // namespace controlbox
