#pragma once

// Smooths one spectrum bin in dB: strong values pass almost at once, weak ones are averaged.
class SpectrumFilter
{
public:
    static constexpr float kFloor = -140.0f;

    void reset() { m_value = kFloor; }
    float gain(float x) const;
    // Blends x into the held value with a gain that grows as x gets weaker; returns the value.
    float process(float x);
    float value() const { return m_value; }

private:
    float m_gain = 0.0f;
    float m_value = kFloor;
};
