#pragma once

namespace tq::atu
{

// Readings and drives reach the sequencers clamped without a word: a meter spike or a host
// rounding past full scale is not an error. Written so that NaN lands on the lower bound.
inline float clampInput(float value, float lowest, float highest)
{
    if (value > highest)
        return highest;
    return value > lowest ? value : lowest;
}

} // namespace tq::atu
