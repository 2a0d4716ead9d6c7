#pragma once
#include <cstdint>

#include "FmSoft/FmTypes.h"

// Filter stages of the wideband FM decoder. Each keeps its memories from block to block,
// so a signal cut into blocks of any length gives the output of one long block.

// Shifts IQ by shift/tableSize of the sample rate with a table of unit phasors.
class FineTuner
{
public:
    FineTuner(unsigned int tableSize, int shift);
    void process(const fmsoft::IQSampleVector& in, fmsoft::IQSampleVector& out);

private:
    std::uint32_t m_index = 0;
    fmsoft::IQSampleVector m_table;
};

// Short Lanczos low-pass for IQ, direct form.
class LowPassFilterFirIQ
{
public:
    LowPassFilterFirIQ(unsigned int order, double cutoff);
    void process(const fmsoft::IQSampleVector& in, fmsoft::IQSampleVector& out);
    const std::vector<float>& coefficients() const { return m_coeff; }

private:
    std::vector<float> m_coeff;
    fmsoft::IQSampleVector m_state;
    fmsoft::IQSampleVector m_history; // state followed by the block; grown once, reused
};

// Lanczos low-pass resampler by an integer or fractional factor (input samples per output);
// it computes only the samples it outputs.
class DownsampleFilter
{
public:
    DownsampleFilter(unsigned int filter_order, double cutoff, double downsample, bool integer_factor);
    void process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out);

    std::uint32_t integerPosition() const { return m_pos_int; }
    double fractionalPosition() const { return m_pos_frac; }
    const std::vector<double>& coefficients() const { return m_coeff; }

private:
    double m_downsample;
    std::int32_t m_downsample_int;
    std::uint32_t m_pos_int = 0;
    double m_pos_frac = 0.0;
    std::vector<double> m_coeff;          // 0, kernel, 0
    fmsoft::SampleVector m_state;         // last `order` inputs, oldest first
    // Coefficients reversed for contiguous dot products over the history, and the history
    // itself (state followed by the block); grown once, reused.
    std::vector<double> m_revA;
    std::vector<double> m_revB;
    fmsoft::SampleVector m_history;
};

// One-pole low-pass (de-emphasis); the time constant is in samples.
class LowPassFilterRC
{
public:
    explicit LowPassFilterRC(double timeconst);
    void process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out);
    void process_inplace(fmsoft::SampleVector& samples);
    double timeConstant() const { return m_timeconst; }

private:
    double m_timeconst;
    double m_y1 = 0.0;
};

// Second-order Butterworth high-pass (DC blocker), unit gain at half the rate.
class HighPassFilterIir
{
public:
    explicit HighPassFilterIir(double cutoff);
    void process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out);
    void process_inplace(fmsoft::SampleVector& samples);

    double b0() const { return m_b0; }
    double b1() const { return m_b1; }
    double b2() const { return m_b2; }
    double a1() const { return m_a1; }
    double a2() const { return m_a2; }

private:
    double step(double x);
    double m_b0, m_b1, m_b2, m_a1, m_a2;
    double m_x1 = 0.0, m_x2 = 0.0, m_y1 = 0.0, m_y2 = 0.0;
};

// Fourth-order Butterworth low-pass, unit gain at DC.
class LowPassFilterIir
{
public:
    explicit LowPassFilterIir(double cutoff);
    void process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out);

private:
    double m_b0, m_a1, m_a2, m_a3, m_a4;
    double m_y1 = 0.0, m_y2 = 0.0, m_y3 = 0.0, m_y4 = 0.0;
};
