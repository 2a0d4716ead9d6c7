#pragma once
#include <QList>
#include <QObject>
#include <QVector>

#include "AmateurRegion.h"

/// Names a coefficient slot of the SWR meter correction; a value v addresses slot v - 12.
enum SWR_BAND_ID : quint32 {
    SWR_BAND_160M = 12,
    SWR_BAND_40M = 13,
    SWR_BAND_20M = 14,
    SWR_BAND_17M = 15,
    SWR_BAND_12M = 16,
    SWR_BAND_6M = 17,
    SWR_BAND_2M = 18,
    SWR_BAND_SPARE_1 = 19,
    SWR_BAND_SPARE_2 = 20,
    SWR_BAND_SPARE_3 = 21,
};

/// Picks the SWR meter's correction coefficient for the band group of the transmit
/// frequency and tells the host whenever the one that applies changes; the host applies it.
/// GUI thread only.
class SwrMeterControl : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSlotCount = 10;

    explicit SwrMeterControl(QObject* parent = nullptr);

    void update();
    void setFreq(double hz);
    void setCoeff(SWR_BAND_ID id, float value);
    float coeff(SWR_BAND_ID id) const;
    void setCurrentCoeff(float value);

    double frequency() const { return freq; }
    float currentCoeff() const { return current; }

signals:
    void coeffChanged(float coefficient);

private:
    // The slot of an id, or -1 for an id that names none.
    static int slotOf(SWR_BAND_ID id);
    // The coefficient of the group holding the transmit frequency; 0.0 outside every group.
    float selected() const;

    double freq = 0.0;
    float current = 0.0f;
    QVector<float> coefficients;
    QList<AmateurRegion::Band> bandList;
};
