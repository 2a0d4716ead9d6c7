#pragma once
#include <QObject>
#include <QPointer>
#include <QVector>
#include <array>

class DeviceManagerAbstract;
class Options;
class QCheckBox;

// The transceiver's external band-data outputs as command 0x0007 carries them: 26 bytes,
// receive rows 0..12 first, then transmit rows 0..12 (160M, 80M, 60M, 40M, 30M, 20M, 17M,
// 15M, 12M, 10M, 6M, 2M, general coverage); bit n of a row byte is output n+1, bit 7 stays 0.
// The rows are not the band plan's bands: never convert between the two.
using ExtCtrlBandState = QVector<quint8>;

/// Keeps the external outputs in step with the options form's "Ext Ctrl" page and the host's
/// device manager. The page's check boxes are the only store of the choice: every toggle is
/// reported to the manager and the whole state is emitted for device control to send. GUI
/// thread only.
class ExtControl : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRows = 13;
    static constexpr int kOutputs = 7;
    static constexpr int kStateSize = 2 * kRows;

    ExtControl(Options* options, QObject* parent);

    // The state built from the boxes now: 26 zero bytes while "Enable" is clear.
    ExtCtrlBandState currentState() const;
    // Holds the manager and listens to its change signals; earlier managers stay connected.
    void setManager(DeviceManagerAbstract* manager);

    // Row lookups, gated by an activity flag that nothing sets: 0 for every band.
    int getRxCtrl(int band) const;
    int getTxCtrl(int band) const;
    void setActiveTransceiver(quint32 trx);
    void setRxFreq(quint32 trx, quint32 channel, double hz);
    void setDownConverter(quint32 trx, quint32 channel, double hz);

signals:
    void extCtrlRx(quint32 value);
    void extCtrlTx(quint32 value);
    void extCtrl(QVector<quint8> state);

public slots:
    void rxChanged(bool on);
    void setExtCtrlEnabled(bool state);
    void setExtCtrlEnabledFromManager(bool state);
    void setExtCtrlStateChangedRXFromManager(quint32 band, quint32 bit_index, bool enable);
    void setExtCtrlStateChangedTXFromManager(quint32 band, quint32 bit_index, bool enable);

private:
    using Row = std::array<QCheckBox*, kOutputs>;
    using Grid = std::array<Row, kRows>;

    void initOpt(Options* options);
    static quint8 rowByte(const Row& row);
    int rowLookup(const Grid& grid, int band) const;
    static QCheckBox* boxAt(const Grid& grid, quint32 band, quint32 bitIndex);
    // Row and output index of box in grid; false when it is not one of the grid's boxes.
    static bool find(const Grid& grid, const QCheckBox* box, quint32& band, quint32& bitIndex);

    // Gates the row lookups; nothing sets it.
    bool m_active = false;
    Grid m_rx {};
    Grid m_tx {};
    QCheckBox* m_enable = nullptr;
    // Not owned; a manager that goes away is let go rather than called.
    QPointer<DeviceManagerAbstract> m_manager;
};
