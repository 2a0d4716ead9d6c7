#pragma once
// The PA protection with every signal written into one ordered log: "drive 1 0.48",
// "tune 0 0.3", "alert High SWR protection".
#include <QObject>
#include <QStringList>

#include "Control/PaDefender/PaDefender.h"

namespace patest
{

using Mode = PaDefenderContext::Mode;

inline QString number(float value)
{
    return QString::number(double(value), 'g', 9);
}
inline QString driveEntry(unsigned int transceiver, float value)
{
    return QStringLiteral("drive %1 %2").arg(transceiver).arg(number(value));
}
inline QString tuneEntry(unsigned int transceiver, float value)
{
    return QStringLiteral("tune %1 %2").arg(transceiver).arg(number(value));
}
inline const QString kAlert = QStringLiteral("alert High SWR protection");

// One protection step as documented: the difference formed in double, kept as float, and
// never below nothing.
inline float lowered(float drive)
{
    const double next = double(drive) - 0.02;
    return next > 0.0 ? float(next) : 0.0f;
}

class PaRig
{
public:
    QStringList log;
    PaDefenderContext pa;

    PaRig()
    {
        QObject::connect(&pa, &PaDefenderContext::driveChanged,
            [this](unsigned int t, float d) { log << driveEntry(t, d); });
        QObject::connect(&pa, &PaDefenderContext::tuneDriveChanged,
            [this](unsigned int t, float d) { log << tuneEntry(t, d); });
        QObject::connect(
            &pa, &PaDefenderContext::alert, [this](const QString& text) { log << "alert " + text; });
    }

    QStringList tick()
    {
        const int before = log.size();
        pa.onProcess();
        return log.mid(before);
    }
    QStringList take()
    {
        const QStringList out = log;
        log.clear();
        return out;
    }
    void readings(float watts, float swr)
    {
        pa.setPower(watts);
        pa.setSwr(swr);
    }

    template <class S> bool in() const { return dynamic_cast<const S*>(pa.currentStateObject()) != nullptr; }

    // Keys MOX (mode 1) or TUNE (mode 2) on transceiver t with the readings, then one tick.
    QStringList key(unsigned int t, Mode mode, float watts, float swr)
    {
        pa.setMode(t, mode);
        readings(watts, swr);
        return tick();
    }
};

} // namespace patest
