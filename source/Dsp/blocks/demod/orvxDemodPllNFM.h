#pragma once
#include "Dsp/blocks/DspTypes.h"

// FM discriminator from the cross product of consecutive samples, smoothed; writes the
// instantaneous frequency (in units of the rate) to a separate array, the block unchanged.
class orvxDemodPllNFM
{
public:
    orvxDemodPllNFM();
    ~orvxDemodPllNFM();
    orvxDemodPllNFM(const orvxDemodPllNFM&) = delete;
    orvxDemodPllNFM& operator=(const orvxDemodPllNFM&) = delete;

    bool init(double rate);
    void clear() {}
    bool process(COMPLEX* block, double* out, int n);

    double scale() const { return m_scale; }
    int lastStatus() const { return m_status; }

    static constexpr int kBufferSize = 16384;

private:
    friend struct orvxDemodPllNFMTestAccess;

    bool processPiece(const COMPLEX* block, double* out, int n, const void* blockId, const void* outId, int total);
    // The warning of a vector-library step that failed; no input reaches one in practice.
    static void logStepFailure(const void* block, const void* out, int n, const char* label, int status);

    int m_status = 0;
    double m_sampleRate = 0.0;
    double m_scale = 0.0;
    COMPLEX m_previous{0.0, 0.0};
    double m_average = 0.0;
    double* m_re;
    double* m_im;
    double* m_re1;
    double* m_im1;
    double* m_dRe;
    double* m_dIm;
    double* m_work1;
    double* m_work2;
    double* m_den;
};
