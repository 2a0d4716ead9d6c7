/*
 * Finds a block's largest amplitude, per part or by complex magnitude, and keeps its limited
 * decibel value for dBm().
 */
#include "orvxPeakMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
// A silent block (log of 0) and NaN both land on the floor.
double limitedDb(double amplitude)
{
    const double dB = 20.0 * std::log10(amplitude);
    if (!(dB > orvxPeakMeter::kFloor))
        return orvxPeakMeter::kFloor;
    return std::min(dB, orvxPeakMeter::kCeiling);
}
} // namespace

std::pair<double, double> orvxPeakMeter::processReal(COMPLEX* data, int n)
{
    if (data == nullptr || n < 1)
        return { kFloor, kFloor };
    double pI = 0.0;
    double pQ = 0.0;
    for (int k = 0; k < n; ++k) {
        // std::max keeps its first argument when the second is NaN, so NaN samples are skipped.
        pI = std::max(pI, std::fabs(data[k].re));
        pQ = std::max(pQ, std::fabs(data[k].im));
    }
    const double dI = limitedDb(pI);
    const double dQ = limitedDb(pQ);
    level = std::max(dI, dQ);
    return { dI, dQ };
}

void orvxPeakMeter::process(COMPLEX* data, int n)
{
    if (data == nullptr || n < 1)
        return;
    // Squares are compared, leaving one root per block; 0.6 + 0.8i gives 1.0, about 0 dB.
    double p = 0.0;
    for (int k = 0; k < n; ++k)
        p = std::max(p, data[k].re * data[k].re + data[k].im * data[k].im);
    level = limitedDb(std::sqrt(p));
}
