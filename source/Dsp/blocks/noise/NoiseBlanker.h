#pragma once
#include "Dsp/blocks/DspTypes.h"

// Impulse-noise blanker for IQ blocks in two independent stages: NB1 zeroes a short stretch
// around each impulse through a 2-sample delay line, NB2 replaces loud samples by a running
// average. Both thresholds are amplitude ratios over the running average level.
class NoiseBlanker
{
public:
    static constexpr int kPiece = 4096;

    NoiseBlanker();
    ~NoiseBlanker();
    NoiseBlanker(const NoiseBlanker&) = delete;
    NoiseBlanker& operator=(const NoiseBlanker&) = delete;

    bool init(bool nb1, bool nb2, double thresholdNb1, double thresholdNb2);
    void onNb1(bool on) { m_nb1On = on; }
    void onNb2(bool on) { m_nb2On = on; }
    // True when a stage is on, so that process may change a block.
    bool isActive() const { return m_nb1On || m_nb2On; }
    bool nb1() const { return m_nb1On; }
    bool nb2() const { return m_nb2On; }
    void setThresholdNb1(double amplitudeRatio);
    void setThresholdNb2(double amplitudeRatio);
    // Zeroes the delay line; indices, hang and averages stay.
    void clear();
    // In place; false, changing nothing, for a null block or n <= 0.
    bool process(COMPLEX* block, int n);

    // Power ratios the stages compare against.
    double powerThresholdNb1() const { return m_thresholdNb1; }
    double powerThresholdNb2() const { return m_thresholdNb2; }
    double averagePower() const { return m_averagePower; }

private:
    void processPiece(COMPLEX* block, int n);

    double m_thresholdNb1;
    double m_thresholdNb2;
    double m_averagePower = 1.0;
    COMPLEX m_averageSample { 0.0, 0.0 };
    COMPLEX m_line[8] {};
    int m_read = 2;
    int m_write = 0;
    int m_hang = 0;
    bool m_nb1On = false;
    bool m_nb2On = false;
    double* m_power = nullptr;
};
