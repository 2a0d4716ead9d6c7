#pragma once
#include <vector>

// Resamples a spectrum line of n points to m points by four-point cubic interpolation.
// Output point i lies at input coordinate (i + 3)·n / (m + 3) − 2, values before the line
// taken as 0. The whole input is read before the output is written, so in and out may be
// the same line.
class SpectrumInterpolator
{
public:
    SpectrumInterpolator();

    void process(float* in, unsigned int n, float* out, unsigned int m);
    // Same as the float variant: values are interpolated in single precision and widened.
    void process(double* in, unsigned int n, double* out, unsigned int m);

private:
    template <typename T>
    void resample(const T* in, unsigned int n, T* out, unsigned int m);

    std::vector<float> m_work;
    double m_x = 0.0;
    double m_inStep = 0.0;
    double m_outStep = 0.0;
    double m_count = 1.0;
    float m_p0 = 0.0f;
    float m_p1 = 0.0f;
    float m_p2 = 0.0f;
    float m_p3 = 0.0f;
};
