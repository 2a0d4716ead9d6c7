/*
 * Both reducers work in place and leave the block alone when switched off. Nr takes the block's
 * norm before and after the LMS predictor and scales by a smoothed ratio; Nr2 filters re and im
 * separately, then applies a fixed gain. Level and filter state carry over, so blocks must arrive
 * in order.
 */
#include "Dsp/blocks/noise/Nr.h"

#include <algorithm>
#include <cmath>

#include "dsp/Kalman1D.h"
#include "vector/tqv.h"

namespace
{
constexpr double kLevelFloor = 0.001;
constexpr double kMaxLevelGain = 30.0;
constexpr double kLevelSmoothing = 0.98;

double blockNorm(const COMPLEX* block, int n)
{
    double norm = 0.0;
    if (n > 0)
        tqv::normL2_64fc(block, n, &norm);
    return norm;
}
// On exact zeros the estimate decays geometrically; stopped well above the denormal range,
// which costs a hundred times more per operation on threads that do not flush it.
double settle(Kalman1D& filter, double estimate)
{
    // A NaN fails both tests, so it also restarts the filter and comes out as 0.
    if (estimate == 0.0 || std::fabs(estimate) >= 1e-150)
        return estimate;
    filter.init(0.0, filter.variance());
    return 0.0;
}
} // namespace

Nr::Nr()
    : LmsBlock(LmsPredictor::Guard::AddFloor)
{
}

void Nr::setEnable(bool on)
{
    m_enable = on;
    m_level = 1.0;
    m_lms.clear();
}

double Nr::calcRms(COMPLEX* block, int n)
{
    return block ? blockNorm(block, n) : 0.0;
}

void Nr::process(COMPLEX* block, int n)
{
    if (!m_enable)
        return;
    const bool samples = block && n > 0;
    // Must be taken before run overwrites the block.
    const double in = samples ? blockNorm(block, n) : 0.0;
    if (samples)
        m_lms.run(block, n, false);
    const double out = samples ? blockNorm(block, n) : 0.0;
    // With in 2 and out 0.5 the target is 2, moving a level of 1 to 1.02; a null or empty block
    // gives 0.5, so the level still drifts.
    const double target = std::min(kMaxLevelGain, 0.5 * std::max(kLevelFloor, in) / std::max(kLevelFloor, out));
    m_level = kLevelSmoothing * m_level + (1.0 - kLevelSmoothing) * target;
    if (samples)
        tqv::mulC_64f_I(m_level, reinterpret_cast<double*>(block), 2 * n);
}

Nr2::Nr2()
    : m_left(std::make_unique<Kalman1D>(0.08, 0.05, 1.0, 0.15))
    , m_right(std::make_unique<Kalman1D>(0.08, 0.05, 1.0, 0.15))
{
    m_left->init(0.0, 0.01);
    m_right->init(0.0, 0.01);
}

Nr2::~Nr2() = default;

void Nr2::process(COMPLEX* block, int n)
{
    if (!m_enable || !block || n <= 0)
        return;
    for (int i = 0; i < n; ++i) {
        block[i].re = settle(*m_left, m_left->filtering(block[i].re));
        block[i].im = settle(*m_right, m_right->filtering(block[i].im));
    }
    tqv::mulC_64f_I(kOutputGain, reinterpret_cast<double*>(block), 2 * n);
}
