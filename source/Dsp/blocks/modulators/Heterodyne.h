#pragma once
#include <atomic>
#include <cstddef>
#include <vector>

#include "buffers/TamrelComplex.h"

namespace zavrin2dx {

// Frequency shifter: multiplies a block by a complex tone whose phase runs on from block to
// block, and, with ritEnable, by a second (RIT) tone after it. Owners write the fields
// directly; frequencies are normalised, in [0, 1) (see frequencyFor). The frequency fields
// are atomic because setters write them from the GUI thread while the owner's processing
// thread reads them; a block is shifted with either the old or the new value.
class Heterodyne
{
public:
    static constexpr std::size_t kToneSize = 16384;

    explicit Heterodyne(std::size_t toneSize = kToneSize);
    // Copies take the current values, so owners may keep oscillators in containers.
    Heterodyne(const Heterodyne& other);
    Heterodyne& operator=(const Heterodyne& other);

    // The normalised frequency that shifts a block by +shiftHz at sampleRate: the ratio
    // limited to -0.5..0.5, plus 1 when negative. Owners that want -h Hz pass -h.
    static double frequencyFor(double shiftHz, double sampleRate);

    // In place; a null block or n <= 0 does nothing. Blocks longer than the tone buffer are
    // shifted piece by piece with the same result.
    void process(Tamrel::complex<double>* data, int n);

    bool ritEnable = false;
    double phase = 0.0;    // radians, of the next sample, in [0, 2 pi)
    double ritPhase = 0.0;
    std::atomic<double> frequency{0.0};
    std::atomic<double> ritFrequency{0.0};
    std::vector<Tamrel::complex<double>> tone;

private:
    // e^{j 2 pi f k} for k below the table's length, built when f changes. A block is the
    // table times e^{j phase}: every sample still comes from its own phase, without a sine
    // and cosine per sample.
    struct Table {
        explicit Table(std::size_t length);
        std::vector<Tamrel::complex<double>> steps;
        double frequency;
    };
    static constexpr std::size_t kTableLength = 1024;

    void shift(Tamrel::complex<double>* data, int n, double freq, double& ph, Table& table);

    Table m_table;
    Table m_ritTable;
};

} // namespace zavrin2dx
