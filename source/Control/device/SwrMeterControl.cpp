#include "SwrMeterControl.h"

#include <QDebug>
#include <QtGlobal>

#include <optional>

namespace
{

using Band = AmateurRegion::Band;

// A group reaches from the low edge of its first band to the high edge of its last, gaps
// between its bands included; the slot index is the position in this table.
struct BandGroup {
    Band first;
    Band last;
};

const BandGroup kGroups[] = {
    { AmateurRegion::Band160M, AmateurRegion::Band60M },
    { AmateurRegion::Band40M, AmateurRegion::Band30M },
    { AmateurRegion::Band20M, AmateurRegion::Band20M },
    { AmateurRegion::Band17M, AmateurRegion::Band15M },
    { AmateurRegion::Band12M, AmateurRegion::Band10M },
    { AmateurRegion::Band6M, AmateurRegion::Band6M },
    { AmateurRegion::Band2M, AmateurRegion::Band2M },
};

struct Range {
    double low;
    double high;
};

// Where the plan gives an edge band no edges (60 m without an allocation), the group ends at
// its nearest band that has them rather than vanishing.
std::optional<Range> rangeOf(const AmateurRegion& plan, const BandGroup& group)
{
    std::optional<double> low;
    std::optional<double> high;
    for (int b = group.first; b <= group.last && !low; ++b) {
        const AmateurRegion::BandInfo info = plan.getInfo(Band(b));
        if (info.low != 0 || info.high != 0)
            low = double(info.low);
    }
    for (int b = group.last; b >= group.first && !high; --b) {
        const AmateurRegion::BandInfo info = plan.getInfo(Band(b));
        if (info.low != 0 || info.high != 0)
            high = double(info.high);
    }
    if (!low || !high)
        return std::nullopt;
    return Range { *low, *high };
}

} // namespace

SwrMeterControl::SwrMeterControl(QObject* parent)
    : QObject(parent)
    , coefficients(kSlotCount, 0.0f)
    , bandList(AmateurRegion::instance()->bands())
{
}

int SwrMeterControl::slotOf(SWR_BAND_ID id)
{
    const qint64 slot = qint64(id) - SWR_BAND_160M;
    return slot >= 0 && slot < kSlotCount ? int(slot) : -1;
}

float SwrMeterControl::selected() const
{
    const AmateurRegion& plan = *AmateurRegion::instance();
    for (int slot = 0; slot < int(std::size(kGroups)); ++slot) {
        const std::optional<Range> range = rangeOf(plan, kGroups[slot]);
        if (range && range->low <= freq && freq <= range->high)
            return coefficients[slot];
    }
    return 0.0f;
}

void SwrMeterControl::update()
{
    setCurrentCoeff(selected());
}

void SwrMeterControl::setFreq(double hz)
{
    if (qFuzzyCompare(hz, freq))
        return;
    freq = hz;
    update();
}

void SwrMeterControl::setCoeff(SWR_BAND_ID id, float value)
{
    const int slot = slotOf(id);
    if (slot < 0) {
        qWarning() << "SwrMeterControl::setCoeff(): no coefficient slot for band id" << quint32(id);
        return;
    }
    coefficients[slot] = value;
    update();
}

float SwrMeterControl::coeff(SWR_BAND_ID id) const
{
    const int slot = slotOf(id);
    if (slot < 0) {
        qWarning() << "SwrMeterControl::coeff(): no coefficient slot for band id" << quint32(id);
        return 0.0f;
    }
    return coefficients[slot];
}

void SwrMeterControl::setCurrentCoeff(float value)
{
    if (qFuzzyCompare(value, current))
        return;
    current = value;
    emit coeffChanged(value);
}
