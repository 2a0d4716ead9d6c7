#pragma once
#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/modulators/Heterodyne.h"

namespace zavrin2dx
{

// Removes one carrier from IQ: shifts it to 0 Hz, takes DC out with a one-pole notch and
// shifts back. Every setter restarts the notch from rest; the shifters' phases run on.
class TrackingNotchFilter
{
public:
    TrackingNotchFilter();

    void setSampleRate(double rate);
    // Hz relative to the centre of the IQ band; passes blocks unless inside +-rate/2.
    void setFrequency(double hz);
    // Full width in Hz; half of it, limited to 10..10000, is kept.
    void setWidth(double hz);
    void setEnable(bool on) { m_enabled = on; }
    bool enable() const { return m_enabled; }

    double width() const { return m_width; }
    double sampleRate() const { return m_sampleRate; }
    double frequency() const { return m_frequency; }
    double pole() const { return m_p; }
    double downShift() const { return m_down.frequency.load(); }
    double upShift() const { return m_up.frequency.load(); }

    void process(COMPLEX* block, int n);

private:
    void update();

    double m_sampleRate = 39062.5;
    double m_width = 100.0;
    double m_frequency = 0.0;
    Heterodyne m_down;
    Heterodyne m_up;
    double m_p = 0.0;
    double m_timeConstant = 0.0;
    COMPLEX m_x1 { 0, 0 };
    COMPLEX m_y1 { 0, 0 };
    bool m_enabled = false;
    bool m_inRange = false;
};

} // namespace zavrin2dx
