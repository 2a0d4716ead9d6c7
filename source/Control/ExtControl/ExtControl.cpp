/*
 * Ties a grid of check boxes to two listeners: the device manager, which hears single changes, and
 * whoever receives extCtrl, which gets the whole state. A toggle by the user or by the manager
 * enters through the same box signal, is traced back to its row and output, goes to the manager if
 * there is one, and then the state is rebuilt from the boxes and emitted. Changes from the manager
 * only set a box, so they take that same path. The boxes must be collected before anything else
 * runs, since every other method reads them.
 */
#include "Control/ExtControl/ExtControl.h"

#include <QCheckBox>

#include "tq_checked_connect.h"
#include "Options/Options.h"
#include "interfaces/DeviceManagerAbstract.h"

namespace
{
using BoxMember = QCheckBox* Ui_Options::*;
using BoxRow = std::array<BoxMember, ExtControl::kOutputs>;
using BoxGrid = std::array<BoxRow, ExtControl::kRows>;

// The page's boxes by row and output, spelled as the form names them: "chbExtCtrl", the
// direction, the band part, "_" and the output number.
#define ZV_EXT_ROW(dir, band)                                                                                \
    BoxRow                                                                                                   \
    {                                                                                                        \
        &Ui_Options::chbExtCtrl##dir##band##_1, &Ui_Options::chbExtCtrl##dir##band##_2,                      \
            &Ui_Options::chbExtCtrl##dir##band##_3, &Ui_Options::chbExtCtrl##dir##band##_4,                  \
            &Ui_Options::chbExtCtrl##dir##band##_5, &Ui_Options::chbExtCtrl##dir##band##_6,                  \
            &Ui_Options::chbExtCtrl##dir##band##_7                                                           \
    }
// The order here fixes the row numbers used in the state bytes and in the manager's calls: 160 is
// row 0, 40 is row 3 and Gen is row 12. Moving an entry would silently move its byte.
#define ZV_EXT_GRID(dir)                                                                                     \
    BoxGrid                                                                                                  \
    {                                                                                                        \
        ZV_EXT_ROW(dir, 160), ZV_EXT_ROW(dir, 80), ZV_EXT_ROW(dir, 60), ZV_EXT_ROW(dir, 40),                 \
            ZV_EXT_ROW(dir, 30), ZV_EXT_ROW(dir, 20), ZV_EXT_ROW(dir, 17), ZV_EXT_ROW(dir, 15),              \
            ZV_EXT_ROW(dir, 12), ZV_EXT_ROW(dir, 10), ZV_EXT_ROW(dir, 6), ZV_EXT_ROW(dir, 2),                \
            ZV_EXT_ROW(dir, Gen)                                                                             \
    }

// Pointers to members rather than to boxes, so the tables are built at compile time and are
// applied to the actual form in initOpt().
constexpr BoxGrid kRxBoxes = ZV_EXT_GRID(Rx);
constexpr BoxGrid kTxBoxes = ZV_EXT_GRID(Tx);

#undef ZV_EXT_GRID
#undef ZV_EXT_ROW
} // namespace

ExtControl::ExtControl(Options* options, QObject* parent)
    : QObject(parent)
{
    // Must come first: until it has run the grids hold null pointers, and the loop below
    // dereferences them.
    initOpt(options);
    // The transmit general-coverage row is not offered to the user, yet stays in the state
    // for the manager to set.
    for (QCheckBox* box : m_tx[kRows - 1])
        box->setVisible(false);
}

void ExtControl::initOpt(Options* options)
{
    Ui_Options& ui = options->ui;
    m_enable = ui.chbExtCtrlEnable;
    CHECKED_CONNECT(m_enable, SIGNAL(toggled(bool)), this, SLOT(setExtCtrlEnabled(bool)));
    for (int row = 0; row < kRows; ++row) {
        for (int k = 0; k < kOutputs; ++k) {
            m_rx[row][k] = ui.*kRxBoxes[row][k];
            m_tx[row][k] = ui.*kTxBoxes[row][k];
        }
    }
    // Both grids share one slot, which finds out from the sender which box changed; a box missing
    // from the grids would emit the state but never reach the manager.
    for (int row = 0; row < kRows; ++row) {
        for (int k = 0; k < kOutputs; ++k) {
            CHECKED_CONNECT(m_rx[row][k], SIGNAL(toggled(bool)), this, SLOT(rxChanged(bool)));
            CHECKED_CONNECT(m_tx[row][k], SIGNAL(toggled(bool)), this, SLOT(rxChanged(bool)));
        }
    }
}

// Packs one row, output 1 in bit 0: outputs 1 and 3 checked give 1 + 4 = 5, and all seven give
// 127.
quint8 ExtControl::rowByte(const Row& row)
{
    quint8 byte = 0;
    for (int k = 0; k < kOutputs; ++k) {
        if (row[k]->isChecked())
            byte |= static_cast<quint8>(1u << k);
    }
    return byte;
}

// Turns a position from the manager into a box, or null when it lies outside the 13 by 7 grid. The
// indexes are unsigned, so a negative number converted on the way in becomes huge and is refused
// too.
QCheckBox* ExtControl::boxAt(const Grid& grid, quint32 band, quint32 bitIndex)
{
    if (band >= static_cast<quint32>(kRows) || bitIndex >= static_cast<quint32>(kOutputs))
        return nullptr;
    return grid[band][bitIndex];
}

// Compares pointers, the reverse of boxAt(). The two outputs are written only on a match, so a
// caller must test the result before using them.
bool ExtControl::find(const Grid& grid, const QCheckBox* box, quint32& band, quint32& bitIndex)
{
    if (!box)
        return false;
    for (int row = 0; row < kRows; ++row) {
        for (int k = 0; k < kOutputs; ++k) {
            if (grid[row][k] == box) {
                band = static_cast<quint32>(row);
                bitIndex = static_cast<quint32>(k);
                return true;
            }
        }
    }
    return false;
}

// Receive rows fill bytes 0 to 12 and transmit rows 13 to 25, so transmit row 3 lands in byte 16.
// Clearing the enable box zeroes only the result; the row boxes keep their checks and count again
// when it is set.
ExtCtrlBandState ExtControl::currentState() const
{
    ExtCtrlBandState state(kStateSize, 0);
    if (!m_enable->isChecked())
        return state;
    for (int row = 0; row < kRows; ++row) {
        state[row] = rowByte(m_rx[row]);
        state[kRows + row] = rowByte(m_tx[row]);
    }
    return state;
}

// Serves transmit boxes as well as receive ones, whatever its name says. The manager is told first
// and the state is emitted afterwards, also when there is no manager.
void ExtControl::rxChanged(bool on)
{
    if (m_manager) {
        // sender() is null when the slot is called directly rather than by a signal; find() then
        // fails for both grids and only the state is emitted.
        const auto* box = qobject_cast<const QCheckBox*>(sender());
        quint32 band = 0;
        quint32 bitIndex = 0;
        if (find(m_rx, box, band, bitIndex))
            m_manager->setExtCtrlRX(band, bitIndex, on);
        else if (find(m_tx, box, band, bitIndex))
            m_manager->setExtCtrlTX(band, bitIndex, on);
    }
    // No comparison with the state sent before: the transceiver hears every toggle.
    emit extCtrl(currentState());
}

void ExtControl::setExtCtrlEnabled(bool state)
{
    // The enable box is in neither grid, so this only emits: zeros when it was just cleared.
    rxChanged(true);
    if (m_manager)
        m_manager->setExtCtrlEnable(state);
}

// setChecked() emits toggled only on a real change. A new value therefore goes through
// setExtCtrlEnabled() and back to the manager once, and a repeat of the same value ends here.
void ExtControl::setExtCtrlEnabledFromManager(bool state)
{
    m_enable->setChecked(state);
}

// A position outside the grid is ignored. A real change runs rxChanged(), which also reports it
// back to the manager; the box then already holds the value, so an echo stops at setChecked().
void ExtControl::setExtCtrlStateChangedRXFromManager(quint32 band, quint32 bit_index, bool enable)
{
    if (QCheckBox* box = boxAt(m_rx, band, bit_index))
        box->setChecked(enable);
}

void ExtControl::setExtCtrlStateChangedTXFromManager(quint32 band, quint32 bit_index, bool enable)
{
    if (QCheckBox* box = boxAt(m_tx, band, bit_index))
        box->setChecked(enable);
}

void ExtControl::setManager(DeviceManagerAbstract* manager)
{
    // Setting the same manager again must not connect its signals a second time, or each
    // announcement would run the slots twice.
    if (manager == m_manager)
        return;
    // Stored before the null test, so passing null stops the calls to the manager while toggles
    // still emit the state.
    m_manager = manager;
    if (!manager)
        return;
    // Automatic connections: a manager that announces from another thread is heard on ours.
    CHECKED_CONNECT(
        manager, SIGNAL(extCtrlEnableChanged(bool)), this, SLOT(setExtCtrlEnabledFromManager(bool)));
    CHECKED_CONNECT(manager, SIGNAL(extCtrlStateChangedRX(quint32, quint32, bool)), this,
        SLOT(setExtCtrlStateChangedRXFromManager(quint32, quint32, bool)));
    CHECKED_CONNECT(manager, SIGNAL(extCtrlStateChangedTX(quint32, quint32, bool)), this,
        SLOT(setExtCtrlStateChangedTXFromManager(quint32, quint32, bool)));
}

int ExtControl::rowLookup(const Grid& grid, int band) const
{
    // Unlike the state, the lookup ignores "Enable".
    return m_active && band >= 0 && band < kRows ? rowByte(grid[band]) : 0;
}

int ExtControl::getRxCtrl(int band) const
{
    return rowLookup(m_rx, band);
}

int ExtControl::getTxCtrl(int band) const
{
    return rowLookup(m_tx, band);
}

void ExtControl::setActiveTransceiver(quint32 /*trx*/) { }

void ExtControl::setRxFreq(quint32 /*trx*/, quint32 /*channel*/, double /*hz*/) { }

void ExtControl::setDownConverter(quint32 /*trx*/, quint32 /*channel*/, double /*hz*/) { }
