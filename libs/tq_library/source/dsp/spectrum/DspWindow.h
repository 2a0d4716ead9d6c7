#pragma once
#include <memory>

#include "dsp/spectrum/DspTypes.h"

// Window coefficients of fourteen kinds, each scaled so that its mean gain is about 1.
class DspWindow
{
public:
    enum Window : int {
        Rectangular = 0,
        Sine = 1,
        Sinc = 2,
        Triangular = 3,
        Hann = 4,
        Hamming = 5,
        Blackman = 6,
        BlackmanHarris = 7,
        Nuttall = 8,
        BlackmanNuttall = 9,
        FlatTop = 10,
        Gauss03 = 11,
        Gauss05 = 12,
        Gauss12 = 13,
    };

    DspWindow() = default;
    DspWindow(Window kind, int length) { setWindow(kind, length); }

    void setWindow(Window kind, int length);
    void setWindow(Window kind);
    void setSize(int length);
    Window window() const { return m_kind; }
    int size() const { return m_length; }
    const float* coefficients() const { return m_coefficients.get(); }

    // Multiplies data in place by the coefficients; n must equal the length.
    bool process(REAL32* data, int n);
    bool process(COMPLEX32* data, int n);

    static float fromDb(float dB);

private:
    void allocate();
    void compute();

    struct Free
    {
        void operator()(float* p) const;
    };
    using Floats = std::unique_ptr<float[], Free>;

    int m_length = 0;
    Window m_kind = Rectangular;
    Floats m_coefficients;
    Floats m_re; // work arrays of the complex form
    Floats m_im;
};
