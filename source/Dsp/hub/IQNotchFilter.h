#pragma once
#include <cstddef>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/filters/orvxDownConverter.h"

// The fixed notches of one receiver's IQ stream. The host gives each notch an RF frequency;
// the bank keeps it on that carrier as the receiver's centre (DDS) frequency moves, so a
// notch acts only while its carrier lies inside the received band. Every caller holds the
// bank's safe-pointer lock. An index beyond the bank's notches is ignored: setters change
// nothing, readers answer the values of a notch that is off.
class IQNotchFilter
{
public:
    explicit IQNotchFilter(std::size_t n);

    void setSampleRate(double rate);
    void setDds(double hz);
    void setFrequency(std::size_t i, double rf);
    void setEnable(std::size_t i, bool on);
    void setWidth(std::size_t i, double hz);
    void setActive(bool on) { m_active = on; }
    // Places every notch again without comparing.
    void update();
    // In place; passes the block unchanged while the bank is inactive.
    void process(COMPLEX* data, int n);

    bool active() const { return m_active; }
    double sampleRate() const { return m_sampleRate; }
    double dds() const { return m_dds; }
    std::size_t size() const { return m_notches.size(); }
    double frequency(std::size_t i) const;
    bool enable(std::size_t i) const;
    double width(std::size_t i) const;
    // The notch itself, for readers that need more than the bank's view; null beyond size().
    const zavrin2dx::TrackingNotchFilter* notch(std::size_t i) const;

private:
    double m_dds;
    double m_sampleRate;
    std::vector<double> m_rf;
    std::vector<zavrin2dx::TrackingNotchFilter> m_notches;
    bool m_active = false;
};
