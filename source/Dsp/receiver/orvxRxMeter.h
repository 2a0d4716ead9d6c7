#pragma once
#include "Dsp/blocks/DspTypes.h"

// Receive meter: the smoothed peak levels of I and Q (the ADC meter) and the smoothed mean
// power of a block as a display level and a faster squelch level, all in dB.
class orvxRxMeter
{
public:
    static constexpr int kBufferSize = 4096;
    static constexpr double kInvalidLevel = -100.0;

    orvxRxMeter();
    ~orvxRxMeter();
    orvxRxMeter(const orvxRxMeter&) = delete;
    orvxRxMeter& operator=(const orvxRxMeter&) = delete;

    // Blocks longer than the work arrays are measured piece by piece with the same result.
    void processADC(COMPLEX* data, int n);
    void process(COMPLEX* data, int n);

    void getAdc(double* i, double* q) const;
    void getDbm(double* out) const;
    void getDbmForSql(double* out) const;
    void setAveragingAlphaADC(double a) { alphaAdc = a; }
    void setAveragingAlphaDBM(double a) { alphaDbm = a; }
    int lastStatus() const { return status; }

    // Finite and within -200..100 dB.
    static bool isValidDouble(double x);

private:
    bool peakDb(const double* part, int n, double& peak);
    bool minMaxOf(const double* part, int n, double& lo, double& hi);
    void smoothAdc(double& level, double peak) const;

    int status = 0;
    double* bufferI = nullptr;
    double* bufferQ = nullptr;
    double alphaDbm = 0.02;
    double alphaAdc = 0.005;
    double dbm = -140.0;
    double dbmForSql = -140.0;
    double adcI = -120.0;
    double adcQ = -120.0;
};
