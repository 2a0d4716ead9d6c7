#pragma once
#include <QObject>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>

class QSettings;

/// The antenna tuner's state: the payload of the tuner's read and write command, bytes as
/// on the wire (little-endian, no gaps).
#pragma pack(push, 1)
struct ATU_STATE {
    quint16 L = 0;
    quint16 C = 0;
    quint8 D = 0;
    quint8 reserved = 0;
};
#pragma pack(pop)

static_assert(sizeof(ATU_STATE) == 6, "ATU_STATE is the 6-byte tuner payload");
static_assert(offsetof(ATU_STATE, L) == 0 && offsetof(ATU_STATE, C) == 2 && offsetof(ATU_STATE, D) == 4
        && offsetof(ATU_STATE, reserved) == 5,
    "ATU_STATE fields sit where the tuner puts them");
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ATU_STATE is copied to the wire as it lies in memory");

inline bool operator==(const ATU_STATE& a, const ATU_STATE& b)
{
    return a.L == b.L && a.C == b.C && a.D == b.D && a.reserved == b.reserved;
}
inline bool operator!=(const ATU_STATE& a, const ATU_STATE& b)
{
    return !(a == b);
}

namespace tq::atu
{

/// One remembered tuner state per 50 kHz from 0 to 30 MHz, kept in "atu_base_dx.ini" in the
/// settings folder, so a transmission can put the tuner straight to its last good setting.
/// GUI thread only.
class AtuMemory : public QObject
{
    Q_OBJECT
public:
    static constexpr long long kCellWidthHz = 50000;
    static constexpr long long kTopHz = 30000000;
    static constexpr int kCellCount = int(kTopHz / kCellWidthHz) + 1;

    explicit AtuMemory(QObject* parent = nullptr);

    int indexOfMemory(long long hz) const;
    void setEnable(bool on);
    bool isEnabled() const { return enabled; }
    void setFrequency(long long hz);
    long long currentFrequency() const { return frequency; }
    void setParam(const ATU_STATE& state);
    std::optional<ATU_STATE> param() const;

    void save();
    void restore();
    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);

    /// The tuner memory's file: the settings folder's "atu_base_dx.ini".
    static QString fileName();

private:
    // The cell of the current frequency, or -1 above 30 MHz (negative frequencies included).
    int currentCell() const;

    long long frequency = 1900000;
    bool enabled = false;
    std::array<std::optional<ATU_STATE>, kCellCount> cells;
};

} // namespace tq::atu
