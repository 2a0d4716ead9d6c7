#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"

namespace tqv
{
struct IirState_64f;
}

namespace Tamrel
{
// The biquad designs, taken by the transmit chain's templates and (as BiQuadFilter::Type) by
// the receive sections; designBiQuad gives the formulas of each.
enum class FilterType : int {
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    Notch = 3,
    Peak = 4,
    LowShelf = 5,
    HighShelf = 6
};
} // namespace Tamrel

// Butterworth or Chebyshev-I low-pass or high-pass; real and imaginary parts are filtered
// alike with separate memories. Passes blocks unchanged until a design succeeds.
class orvxIirFilter
{
public:
    // Any value but Butterworth designs a Chebyshev filter, any value but LowPass a high-pass.
    enum class Filter : int { Butterworth = 0, Chebyshev = 1 };
    enum class Type : int { LowPass = 0, HighPass = 1 };

    static constexpr int kWorkSize = 4096;

    orvxIirFilter();
    ~orvxIirFilter();
    orvxIirFilter(const orvxIirFilter&) = delete;
    orvxIirFilter& operator=(const orvxIirFilter&) = delete;

    // frequency in Hz. On any failure (logged) neither part is filtered afterwards.
    bool init(
        Filter family, Type response, double frequency, double sampleRate, unsigned order, double ripple);
    // The next block starts from rest.
    void clear();
    bool process(COMPLEX* block, int n);

    bool isDesigned() const { return m_designed; }
    unsigned order() const { return m_order; }

    // Owners switch the filter off and on by writing this directly; memories stay while off.
    bool enabled = true;

private:
    void dropStates();

    double m_sampleRate = 39062.5;
    Filter m_family = Filter::Butterworth;
    Type m_response = Type::LowPass;
    unsigned m_order = 0;
    int m_status = 0;
    bool m_designed = false;
    std::unique_ptr<tqv::IirState_64f> m_stateI;
    std::unique_ptr<tqv::IirState_64f> m_stateQ;
    double* m_taps = nullptr;
    double* m_workI = nullptr;
    double* m_workQ = nullptr;
};

// First-order band-pass made of a low-pass at the upper and a high-pass at the lower edge.
class MicBandPassFilter
{
public:
    // order is not used: both sections are first order.
    bool init(double low, double high, double sampleRate, unsigned order);
    void clear();
    bool process(COMPLEX* block, int n);

    orvxIirFilter lowPass;
    orvxIirFilter highPass;
};

// Coefficients of one second-order section, a0 normalised to 1.
struct BiQuadCoefficients {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Bilinear-transform design of type 0..6 (the order of Tamrel::FilterType) at a normalised
// frequency; false for any other type, with c untouched.
bool designBiQuad(int type, double frequency, double quality, double gainDb, BiQuadCoefficients& c);

// One second-order section (transposed direct form II) over complex samples, both parts
// alike; peaking and shelving designs carry a compensation gain that keeps their extreme at 0 dB.
class BiQuadFilter
{
public:
    using Type = Tamrel::FilterType;

    void setEnable(bool on) { m_enabled = on; }
    bool enable() const { return m_enabled; }
    void init(BiQuadFilter::Type type, REAL frequency, REAL quality, REAL gainDb);
    void clear();
    // Filters, then scales by compensation * 10^(gainDb/20) unless the compensation is 1.
    bool process(COMPLEX* block, int n, REAL gainDb);
    // Filters, then scales by the compensation when asked to and it is not 1.
    bool process(COMPLEX* block, int n, bool compensate);
    void filtering(COMPLEX& sample);

    double compensation() const { return m_compensation; }

private:
    bool run(COMPLEX* block, int n);

    bool m_enabled = false;
    double m_compensation = 0.0;
    BiQuadCoefficients m_c;
    COMPLEX m_z1 { 0, 0 };
    COMPLEX m_z2 { 0, 0 };
    COMPLEX m_last { 0, 0 };
};
