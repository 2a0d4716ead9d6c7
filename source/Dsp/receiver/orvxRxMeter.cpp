#include "orvxRxMeter.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#include "vector/tqv.h"

namespace
{
constexpr double kAdcFloor = 3.1622776601683794e-08; // 10^-7.5: -150 dB
constexpr double kPowerFloor = 3.1622776601683795e-23; // 10^-22.5: -225 dB
constexpr double kLowLevel = -110.0;
constexpr double kLowLevelCorrection = 1.3;
constexpr double kRise = 0.05;
constexpr double kFall = 0.01;
constexpr double kSql = 0.09;

double validOr(double x)
{
    return orvxRxMeter::isValidDouble(x) ? x : orvxRxMeter::kInvalidLevel;
}
} // namespace

// A macro, so that the function name and line in the log are those of the failing call.
#define RXMETER_FAIL(s) qWarning().noquote() << __PRETTY_FUNCTION__ << __LINE__ << " : " << tqv::statusText(s)

orvxRxMeter::orvxRxMeter()
    : bufferI(tqv::malloc_64f(kBufferSize))
    , bufferQ(tqv::malloc_64f(kBufferSize))
{
    tqv::zero_64f(bufferI, kBufferSize);
    tqv::zero_64f(bufferQ, kBufferSize);
}

// Copying is deleted in the class, so each array has one owner and is freed once.
orvxRxMeter::~orvxRxMeter()
{
    tqv::free(bufferI);
    tqv::free(bufferQ);
}

bool orvxRxMeter::isValidDouble(double x)
{
    return std::isfinite(x) && x >= -200.0 && x <= 100.0;
}

// The floor keeps log10 away from 0, and validOr keeps a bad value out of the average. With
// alphaAdc 0.005, a level of -120 and a peak of 0.1 (-20 dB) give -119.5.
void orvxRxMeter::smoothAdc(double& level, double peak) const
{
    const double v = validOr(20.0 * std::log10(std::max(peak, kAdcFloor)));
    level = validOr(level);
    level = (1.0 - alphaAdc) * level + alphaAdc * v;
}

void orvxRxMeter::processADC(COMPLEX* data, int n)
{
    if (data == nullptr || n < 1)
        return;
    double loI = 0, hiI = 0, loQ = 0, hiQ = 0;
    // 10000 samples are measured as 4096, 4096 and 1808.
    for (int done = 0; done < n; done += kBufferSize) {
        const int len = std::min(kBufferSize, n - done);
        status = tqv::cplxToReal_64fc(data + done, bufferI, bufferQ, len);
        if (status != tqv::NoErr) {
            RXMETER_FAIL(status);
            return;
        }
        double lo, hi;
        if (!minMaxOf(bufferI, len, lo, hi))
            return;
        // The first piece sets the range and later ones widen it.
        loI = done ? std::min(loI, lo) : lo;
        hiI = done ? std::max(hiI, hi) : hi;
        if (!minMaxOf(bufferQ, len, lo, hi)) {
            smoothAdc(adcI, std::max(std::fabs(loI), std::fabs(hiI)));
            return;
        }
        loQ = done ? std::min(loQ, lo) : lo;
        hiQ = done ? std::max(hiQ, hi) : hi;
    }
    smoothAdc(adcI, std::max(std::fabs(loI), std::fabs(hiI)));
    smoothAdc(adcQ, std::max(std::fabs(loQ), std::fabs(hiQ)));
}

bool orvxRxMeter::minMaxOf(const double* part, int n, double& lo, double& hi)
{
    status = tqv::minMax_64f(part, n, &lo, &hi);
    if (status != tqv::NoErr) {
        RXMETER_FAIL(status);
        return false;
    }
    return true;
}

void orvxRxMeter::process(COMPLEX* data, int n)
{
    if (data == nullptr || n < 1)
        return;
    double total = 0.0;
    for (int done = 0; done < n; done += kBufferSize) {
        const int len = std::min(kBufferSize, n - done);
        status = tqv::cplxToReal_64fc(data + done, bufferI, bufferQ, len);
        // Each step runs only if the one before succeeded; bufferI ends up holding I² + Q².
        if (status == tqv::NoErr)
            status = tqv::mul_64f_I(bufferI, bufferI, len);
        if (status == tqv::NoErr)
            status = tqv::mul_64f_I(bufferQ, bufferQ, len);
        if (status == tqv::NoErr)
            status = tqv::add_64f_I(bufferQ, bufferI, len);
        double sum = 0.0;
        if (status == tqv::NoErr)
            status = tqv::sum_64f(bufferI, len, &sum);
        if (status != tqv::NoErr) {
            RXMETER_FAIL(status);
            return;
        }
        total += sum;
    }
    // Dividing by the whole n makes the result independent of the cutting. A mean power of 1e-10
    // reads -100 dB.
    double v = 10.0 * std::log10(std::max(total / n, kPowerFloor));
    // The weak-signal end of the meter carries its own calibration offset.
    if (v < kLowLevel)
        v -= kLowLevelCorrection;
    dbm = validOr(dbm);
    v = validOr(v);
    dbmForSql = validOr(dbmForSql);
    alphaDbm = kFall;
    // Fast up, slow down: from -100, a block at -80 lifts the display to -99, while one at -120
    // lowers it only to -100.2.
    if (v > dbm)
        dbm = (1.0 - kRise) * dbm + kRise * v;
    else
        dbm = (1.0 - kFall) * dbm + kFall * v;
    dbmForSql = (1.0 - kSql) * dbmForSql + kSql * v;
}

void orvxRxMeter::getAdc(double* i, double* q) const
{
    // Both values are written or neither.
    if (i == nullptr || q == nullptr)
        return;
    *i = adcI;
    *q = adcQ;
}

void orvxRxMeter::getDbm(double* out) const
{
    if (out != nullptr)
        *out = dbm;
}

void orvxRxMeter::getDbmForSql(double* out) const
{
    if (out != nullptr)
        *out = dbmForSql;
}
