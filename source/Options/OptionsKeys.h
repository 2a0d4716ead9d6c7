#pragma once
// The panel's keys in the host's settings store: one table for the settings and the profiles.
#include <QByteArray>
#include <QHash>
#include <QVector>

class QObject;
class QWidget;
class QComboBox;
class Ui_Options;

namespace optionskeys
{

/// How a stored value is taken back.
enum class Rule {
    Bool, // any value, as a boolean
    Int, // a whole number within the control's limits
    Real, // a real within the limits
    IntViaReal, // a real within the limits, then truncated toward zero
    IntTruncated, // a real truncated toward zero, then within the limits
    Index, // a combo box index
    Port, // a port combo box's item text, stored as Latin-1 bytes
    Address, // an IPv4 address in the address field
    WriteOnly, // written, never read
};

struct Key {
    const char* name;
    QWidget* control;
    Rule rule;
    double defaultValue; // what a settings read applies for a missing key
    double fallback; // and in place of an unusable value
    bool inProfile;
    bool profileFixed; // a profile read falls back to the default too, not to the control
    QComboBox* port; // an enable box's port: the input stays off when that port is absent
    // A control that follows this one and answers in coarser steps (a VOX threshold's slider):
    // silenced while a read sets the value, so that the value read is the value shown.
    QObject* twin = nullptr;
};

/// A serial input whose stored port was not listed at the last read: what the store said,
/// written back unchanged until the user picks a port or switches the input, so that one
/// session without the adapter does not lose the set-up.
struct HeldInput {
    QByteArray port;
    bool enabled = false;
};
/// By port box.
using HeldInputs = QHash<const QComboBox*, HeldInput>;

/// Every key in the order of both reads and writes.
QVector<Key> keys(Ui_Options& ui);

} // namespace optionskeys
