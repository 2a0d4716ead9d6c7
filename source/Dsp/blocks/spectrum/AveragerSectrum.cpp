/*
 * Turns linear power lines into smoothed dB lines in one of three ways: a mean over stored lines,
 * a root mean square over them, or a first-order smoother per bin. A front class holds one
 * averager of each kind; settings and resets go to all three, lines and reads only to the chosen
 * one. A write updates that averager's linear state and leaves the dB result in its output line,
 * which a read copies out. Writer and reader must use the size last set: a write of another size
 * is dropped with a debug message, a read of another size gets the floor level.
 */
#include "Dsp/blocks/spectrum/AveragerSectrum.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

#include "vector/CpuDispatch.h"
#include "vector/tqv.h"

namespace zavrin2 {

namespace {
constexpr std::size_t kMaxDepth = 30;
constexpr float kFloorDb = -180.0f;
// Keeps the logarithm's argument above zero: a bin of zero power comes out near -170 dB plus the
// offset.
constexpr float kTiny = 1e-17f;
// Brings the linear and RMS kinds to the level of the exponential one.
constexpr float kLevelOffsetDb = 0.7f;

// Brings a depth into 1 .. kMaxDepth: 0 becomes 1 and 45 becomes 30.
std::size_t clampDepth(std::size_t n) { return std::min<std::size_t>(std::max<std::size_t>(n, 1), kMaxDepth); }

// powerToDb in chunks that stay in the first-level cache between the steps.
TQV_INLINE void powerToDbLoop(const float* src, float* dst, int n, float offset)
{
    constexpr int kChunk = 512;
    for (int i = 0; i < n; i += kChunk) {
        const float* in = src + i;
        float* p = dst + i;
        // The last chunk may be short: 1200 bins go as 512, 512 and 176.
        const int len = std::min(kChunk, n - i);
        for (int k = 0; k < len; ++k)
            p[k] = in[k] + kTiny;
        tqv::log10_32f_A11(p, p, len);
        for (int k = 0; k < len; ++k)
            p[k] = p[k] * 10.0f + offset;
    }
}

using PowerToDbFn = void (*)(const float*, float*, int, float);
void powerToDbPlain(const float* src, float* dst, int n, float offset) { powerToDbLoop(src, dst, n, offset); }
TQV_WIDEST void powerToDbWide(const float* src, float* dst, int n, float offset)
{
    powerToDbLoop(src, dst, n, offset);
}

void toDb(float* line, int n, float offset) { powerToDb(line, line, n, offset); }

void fillFloor(REAL32* line, std::size_t n)
{
    if (line != nullptr && n > 0)
        std::fill(line, line + n, kFloorDb);
}
} // namespace

void powerToDb(const REAL32* src, REAL32* dst, int n, float offset)
{
    if (!src || !dst || n <= 0)
        return;
    // Chosen once, on the first call, and kept for later ones.
    static const PowerToDbFn fn = tqv::widest<PowerToDbFn>(&powerToDbPlain, &powerToDbWide);
    fn(src, dst, n, offset);
}

SpectrumLineStoreAverager::SpectrumLineStoreAverager()
    : m_output(m_spectrumSize, 0.0f)
{
    // The depth is clamped to kMaxDepth, so adding lines never reallocates the outer vector.
    m_lines.reserve(kMaxDepth);
    reset();
}

void SpectrumLineStoreAverager::setAveragingSize(std::size_t n)
{
    m_averagingSize = clampDepth(n);
    // A restart even when the depth is unchanged: the slot index and the number of stored lines
    // only fit the depth they were gathered with.
    reset();
}

void SpectrumLineStoreAverager::setSpectrumSize(std::size_t n)
{
    if (n == m_spectrumSize)
        return;
    m_spectrumSize = n;
    m_output.resize(n, 0.0f);
    // Must follow the new size, as reset() sizes the sums and error bounds from it. Values left in
    // the output stay hidden until the next write, because the store is empty.
    reset();
}

void SpectrumLineStoreAverager::reset()
{
    m_index = 0;
    m_lines.clear();
    m_sum.assign(m_spectrumSize, 0.0);
    m_error.assign(m_spectrumSize, 0.0);
}

void SpectrumLineStoreAverager::read(REAL32* line, std::size_t n)
{
    // An empty store means that the output holds no result since the last reset, so the caller
    // gets the floor instead.
    if (m_lines.empty() || n != m_spectrumSize || line == nullptr) {
        fillFloor(line, n);
        return;
    }
    tqv::copy_32f(m_output.data(), line, static_cast<int>(n));
}

namespace {

// Rounding of one double operation, relative; and how much of it a running sum may carry.
constexpr double kUlp = 2.3e-16;
// At depth 4 with a steady power of 1, a write adds 6 kUlp, about 1.4e-15, to the bound; against a
// limit of 4e-9 a bin lasts nearly three million writes before it is summed afresh.
constexpr double kTolerance = 1e-9;

// One write into the running sums: the line (squared when asked) replaces the stored one
// (none while the store grows), the sum follows, and the rounding bound with it. True when
// some bin's bound passed its share.
template <bool kSquare, bool kGrowing>
TQV_INLINE bool updateSumsLoop(
    const float* __restrict line, float* __restrict slot, double* __restrict sum, double* __restrict error, std::size_t n)
{
    // Gathered over the whole line with no early exit: the bins after a stale one still need their
    // update.
    long stale = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = kSquare ? line[i] * line[i] : line[i];
        const double old = kGrowing ? 0.0 : static_cast<double>(slot[i]);
        slot[i] = v;
        const double was = sum[i];
        const double s = was + (static_cast<double>(v) - old);
        const double e = error[i] + kUlp * (was + static_cast<double>(v) + old);
        sum[i] = s;
        error[i] = e;
        // Also true where the sum went NaN (an infinite line left it).
        stale |= !(e <= kTolerance * s);
    }
    return stale != 0;
}

using UpdateSums = bool (*)(const float*, float*, double*, double*, std::size_t);

// The plain and the wide variant wrap the same loop, so a change to the arithmetic reaches both.
template <bool kSquare, bool kGrowing>
bool updateSumsPlain(const float* line, float* slot, double* sum, double* error, std::size_t n)
{
    return updateSumsLoop<kSquare, kGrowing>(line, slot, sum, error, n);
}

template <bool kSquare, bool kGrowing>
TQV_WIDEST bool updateSumsWide(const float* line, float* slot, double* sum, double* error, std::size_t n)
{
    return updateSumsLoop<kSquare, kGrowing>(line, slot, sum, error, n);
}

template <bool kSquare, bool kGrowing>
bool updateSums(const float* line, float* slot, double* sum, double* error, std::size_t n)
{
    // Each combination of template arguments has its own static pointer, so the four never share a
    // choice.
    static const UpdateSums fn
        = tqv::widest<UpdateSums>(&updateSumsPlain<kSquare, kGrowing>, &updateSumsWide<kSquare, kGrowing>);
    return fn(line, slot, sum, error, n);
}

// The mean of the sums (its root when asked) as the output line.
template <bool kRoot>
TQV_INLINE void meanLoop(const double* __restrict sum, double scale, float* __restrict out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float mean = static_cast<float>(sum[i] * scale);
        out[i] = kRoot ? std::sqrt(mean) : mean;
    }
}

using MeanFn = void (*)(const double*, double, float*, std::size_t);

template <bool kRoot>
void meanPlain(const double* sum, double scale, float* out, std::size_t n)
{
    meanLoop<kRoot>(sum, scale, out, n);
}

template <bool kRoot>
TQV_WIDEST void meanWide(const double* sum, double scale, float* out, std::size_t n)
{
    meanLoop<kRoot>(sum, scale, out, n);
}

template <bool kRoot>
void mean(const double* sum, double scale, float* out, std::size_t n)
{
    static const MeanFn fn = tqv::widest<MeanFn>(&meanPlain<kRoot>, &meanWide<kRoot>);
    fn(sum, scale, out, n);
}

} // namespace

// Example at depth 3, not squared, for a bin receiving 2, 4, 6, 8: the sums run 2, 6, 12, 18 (the
// 8 replaces the 2) and the means 2, 3, 4, 6, each then turned into dB. A refused line leaves
// store and output as they were.
bool SpectrumLineStoreAverager::accumulate(const REAL32* line, std::size_t n, bool square)
{
    if (n != m_spectrumSize || line == nullptr || n == 0)
        return false;
    // A depth never set would make the index step divide by zero: count it as one line.
    if (m_averagingSize == 0)
        m_averagingSize = 1;
    // True until the store has reached its depth; after that the index points at the oldest line,
    // which is the one to replace.
    const bool growing = m_lines.size() <= m_index;
    if (growing)
        m_lines.emplace_back(n, 0.0f);
    // Counted after the new line was added, so the first write divides by 1 and not by 0.
    const double lines = static_cast<double>(m_lines.size());
    float* slot = m_lines[m_index].data();
    double* sum = m_sum.data();
    double* error = m_error.data();
    // Powers are never negative, so the sums and the values need no magnitudes.
    const bool stale = square ? (growing ? updateSums<true, true>(line, slot, sum, error, n)
                                         : updateSums<true, false>(line, slot, sum, error, n))
                              : (growing ? updateSums<false, true>(line, slot, sum, error, n)
                                         : updateSums<false, false>(line, slot, sum, error, n));
    if (stale) {
        for (std::size_t i = 0; i < n; ++i) {
            // Written so that a NaN bound or sum fails the comparison and is summed afresh too. A
            // bin that is exactly zero passes, since 0 <= 0.
            if (error[i] <= kTolerance * sum[i])
                continue;
            double s = 0.0;
            for (const auto& stored : m_lines)
                s += stored[i];
            sum[i] = s;
            // The fresh sum starts with a small bound for its own additions, replacing the one
            // gathered so far.
            error[i] = kUlp * lines * s;
        }
    }
    float* out = m_output.data();
    if (square)
        mean<true>(sum, 1.0 / lines, out, n);
    else
        mean<false>(sum, 1.0 / lines, out, n);
    toDb(out, static_cast<int>(n), kLevelOffsetDb);
    m_index = (m_index + 1) % m_averagingSize;
    return true;
}

void SpectrumLinearAverager::write(REAL32* line, std::size_t n)
{
    if (!accumulate(line, n, false))
        qDebug() << __PRETTY_FUNCTION__ << "incorrect input buffer size!";
}

void SpectrumRmsAverager::write(REAL32* line, std::size_t n)
{
    if (!accumulate(line, n, true))
        qDebug() << __PRETTY_FUNCTION__ << "incorrect input buffer size!";
}

SpectrumExpAverager::SpectrumExpAverager()
    : m_output(m_spectrumSize, 0.0f)
    , m_filters(m_spectrumSize)
{
}

// Rises evenly from about 0.747 at depth 1 to about 0.947 at depth 30; a larger value gives a
// longer memory.
float SpectrumExpAverager::coefficient(std::size_t depth)
{
    return 0.74f + static_cast<float>(clampDepth(depth)) * 0.0068965517f;
}

// Sets the coefficients as well as clearing the memory, since filters added by a resize carry the
// struct's defaults and not those of the current depth.
void SpectrumExpAverager::restart()
{
    const float a = coefficient(m_averagingSize);
    for (Filter& f : m_filters) {
        f.a = a;
        f.b = 1.0f - a;
        f.y = 0.0f;
    }
    std::fill(m_output.begin(), m_output.end(), 0.0f);
}

void SpectrumExpAverager::setAveragingSize(std::size_t n)
{
    m_averagingSize = clampDepth(n);
    restart();
}

void SpectrumExpAverager::setSpectrumSize(std::size_t n)
{
    if (n == m_spectrumSize)
        return;
    m_spectrumSize = n;
    m_output.resize(n);
    m_filters.resize(n);
    restart();
}

// Clears only the memory; the coefficients stay valid because the depth has not changed.
void SpectrumExpAverager::reset()
{
    for (Filter& f : m_filters)
        f.y = 0.0f;
    std::fill(m_output.begin(), m_output.end(), 0.0f);
}

float SpectrumExpAverager::correct(float n) const
{
    return 0.0449f * n + 0.005f * n * n - 0.0002f * n * n * n - 0.01f;
}

void SpectrumExpAverager::write(REAL32* line, std::size_t n)
{
    if (n != m_spectrumSize || line == nullptr || n == 0) {
        qDebug() << __PRETTY_FUNCTION__ << "incorrect input buffer size!";
        return;
    }
    float* out = m_output.data();
    for (std::size_t i = 0; i < n; ++i) {
        Filter& f = m_filters[i];
        // The input is weighted by a and not by 1 - a, so a steady input x settles at x·a/(1 - a).
        // The constant added below makes up for this gain.
        f.y = f.a * f.y + f.a * line[i];
        // The smoother's memory stays linear in y; only this copy is turned into dB.
        out[i] = f.y;
    }
    const float depth = static_cast<float>(m_averagingSize);
    // At depth 4, a is about 0.768 and the gain 3.30, or 5.19 dB. The constant is 0.237 - 1.08 -
    // 3.6 = -4.44 dB, which leaves about 0.75 dB, close to kLevelOffsetDb of the other kinds. A
    // change to coefficient() needs a matching one here and in correct().
    toDb(out, static_cast<int>(n), correct(depth) - 0.27f * depth - 3.6f);
}

void SpectrumExpAverager::read(REAL32* line, std::size_t n)
{
    if (m_output.empty() || n != m_spectrumSize || line == nullptr) {
        fillFloor(line, n);
        return;
    }
    tqv::copy_32f(m_output.data(), line, static_cast<int>(n));
}

SpectrumAverager::SpectrumAverager()
{
    // The order must match the values of Type, which index this vector.
    m_averagers.push_back(std::make_shared<SpectrumLinearAverager>());
    m_averagers.push_back(std::make_shared<SpectrumRmsAverager>());
    m_averagers.push_back(std::make_shared<SpectrumExpAverager>());
}

void SpectrumAverager::setType(Type t)
{
    // Callers may cast any integer to Type; 7 ends as Exp instead of indexing past the vector.
    const auto v = std::clamp(static_cast<std::int32_t>(t), static_cast<std::int32_t>(Type::Linear),
                              static_cast<std::int32_t>(Type::Exp));
    m_type = static_cast<Type>(v);
}

void SpectrumAverager::setAveragingSize(std::size_t n)
{
    for (auto& a : m_averagers)
        a->setAveragingSize(n);
}

// The first averager can answer for all, because the setters pass the same value to each.
std::size_t SpectrumAverager::averagingSize() const { return m_averagers[0]->averagingSize(); }

void SpectrumAverager::setSpectrumSize(std::size_t n)
{
    for (auto& a : m_averagers)
        a->setSpectrumSize(n);
}

std::size_t SpectrumAverager::spectrumSize() const { return m_averagers[0]->spectrumSize(); }

void SpectrumAverager::reset()
{
    for (auto& a : m_averagers)
        a->reset();
}

// The other kinds do not see this line, so after a change of type the new one goes on from
// whatever it last held unless reset() is called.
void SpectrumAverager::write(REAL32* line, std::size_t n) { current().write(line, n); }

void SpectrumAverager::read(REAL32* line, std::size_t n) { current().read(line, n); }

} // namespace zavrin2
