#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Dsp/blocks/DspTypes.h"

namespace zavrin2 {

// dst = 10·log10(src + 1e-17) + offset, bin by bin: the level of a power line in dB (the
// logarithm the vector library's 11-bit one). src may be dst.
void powerToDb(const REAL32* src, REAL32* dst, int n, float offset);

// Turns one linear power line per write into one smoothed dB line.
class SpectrumAveragerAbstract
{
public:
    virtual ~SpectrumAveragerAbstract() = default;

    virtual void setAveragingSize(std::size_t n) = 0;
    virtual std::size_t averagingSize() const = 0;
    virtual void setSpectrumSize(std::size_t n) = 0;
    virtual std::size_t spectrumSize() const = 0;
    virtual void reset() = 0;
    virtual void write(REAL32* line, std::size_t n) = 0;
    virtual void read(REAL32* line, std::size_t n) = 0;
    // The dB line that read copies out, for a reader that takes it in place; null where
    // read gives the -180 dB floor.
    virtual const REAL32* output() const = 0;
};

// Mean of the last N lines (the squares of the lines for the RMS kind); during the first N
// writes after a restart the mean runs over the lines received so far. The sum of the
// stored lines is kept running (in double), so a write costs the same at any depth. Each
// bin also keeps a bound on the rounding its running sum has gathered; where that bound
// passes a billionth of the sum (a strong line leaving a weak bin, down to silence), the
// bin is summed afresh from its stored lines.
class SpectrumLineStoreAverager : public SpectrumAveragerAbstract
{
public:
    void setAveragingSize(std::size_t n) override;
    std::size_t averagingSize() const override { return m_averagingSize; }
    void setSpectrumSize(std::size_t n) override;
    std::size_t spectrumSize() const override { return m_spectrumSize; }
    void reset() override;
    void read(REAL32* line, std::size_t n) override;
    const REAL32* output() const override { return m_lines.empty() ? nullptr : m_output.data(); }

protected:
    SpectrumLineStoreAverager();
    // Stores the line (squared when asked) and leaves the level of the mean of the stored
    // lines in the output (of its root when asked), in dB; false when n does not match the
    // line size.
    bool accumulate(const REAL32* line, std::size_t n, bool square);

    std::size_t m_spectrumSize = 4096;
    std::size_t m_averagingSize = 0;
    std::size_t m_index = 0;
    std::vector<std::vector<REAL32>> m_lines;
    std::vector<REAL32> m_output;
    std::vector<double> m_sum;
    std::vector<double> m_error; // bound on |m_sum - exact sum|
};

class SpectrumLinearAverager : public SpectrumLineStoreAverager
{
public:
    void write(REAL32* line, std::size_t n) override;
};

class SpectrumRmsAverager : public SpectrumLineStoreAverager
{
public:
    void write(REAL32* line, std::size_t n) override;
};

// One first-order smoother per bin; its gain is taken out by a depth-dependent constant.
class SpectrumExpAverager : public SpectrumAveragerAbstract
{
public:
    struct Filter
    {
        float a = 0.95f;
        float b = 0.05f;
        float y = 0.0f;
    };

    SpectrumExpAverager();

    void setAveragingSize(std::size_t n) override;
    std::size_t averagingSize() const override { return m_averagingSize; }
    void setSpectrumSize(std::size_t n) override;
    std::size_t spectrumSize() const override { return m_spectrumSize; }
    void reset() override;
    void write(REAL32* line, std::size_t n) override;
    void read(REAL32* line, std::size_t n) override;

    float correct(float n) const;
    static float coefficient(std::size_t depth);
    const REAL32* output() const override { return m_output.empty() ? nullptr : m_output.data(); }

private:
    void restart();

    std::size_t m_spectrumSize = 4096;
    std::size_t m_averagingSize = 0;
    std::vector<REAL32> m_output;
    std::vector<Filter> m_filters;
};

// Owns one averager of each kind and forwards lines to the one the user chose.
class SpectrumAverager
{
public:
    enum class Type : std::int32_t { Linear = 0, Rms = 1, Exp = 2 };

    SpectrumAverager();

    void setType(Type t);
    Type type() const { return m_type; }
    void setAveragingSize(std::size_t n);
    std::size_t averagingSize() const;
    void setSpectrumSize(std::size_t n);
    std::size_t spectrumSize() const;
    void reset();
    void write(REAL32* line, std::size_t n);
    void read(REAL32* line, std::size_t n);
    // The current kind's line, as its output() gives it.
    const REAL32* output() const { return m_averagers[static_cast<std::size_t>(m_type)]->output(); }

private:
    SpectrumAveragerAbstract& current() { return *m_averagers[static_cast<std::size_t>(m_type)]; }

    Type m_type = Type::Linear;
    std::vector<std::shared_ptr<SpectrumAveragerAbstract>> m_averagers;
};

} // namespace zavrin2
