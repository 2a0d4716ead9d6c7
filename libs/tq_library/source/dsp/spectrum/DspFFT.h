#pragma once
#include "dsp/spectrum/DspTypes.h"

namespace tqv {
struct FftWideSetup_C_32fc;
}

// In-place complex single-precision FFT of a power-of-two size; the forward transform
// is scaled by 1/n, the inverse is not.
class DspFFT
{
public:
    enum Type { Forward = 0, Inverse = 1 };

    DspFFT() = default;
    explicit DspFFT(int n) { setSize(n); }
    ~DspFFT();
    DspFFT(const DspFFT&) = delete;
    DspFFT& operator=(const DspFFT&) = delete;

    // A refused size leaves the previous transform in force.
    bool setSize(int n);
    int size() const { return m_size; }
    // Status of the last vector-layer call.
    int status() const { return m_status; }
    // Type 0 forward, any other type inverse.
    bool process(COMPLEX32* data, int n, Type type);

private:
    void release();

    int m_status = 0;
    int m_size = 0;
    // The engine transforms in place through its own buffers: no work buffer.
    tqv::FftWideSetup_C_32fc* m_spec = nullptr;
};
