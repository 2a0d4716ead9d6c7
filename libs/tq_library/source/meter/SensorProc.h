#pragma once

// State of one second-order low-pass section (direct form II) that smooths a meter
// reading taken every 10 ms.
struct SensorProc
{
    static constexpr float a1 = -1.805f;
    static constexpr float a2 = 0.8224f;
    static constexpr float b0 = 0.004346f;
    static constexpr float b1 = 0.008692f;
    static constexpr float b2 = 0.004346f;

    float w1 = 0.0f; // newest delayed intermediate value
    float w2 = 0.0f;
    float feedback = 0.0f;
    float output = 0.0f;
    float input = 0.0f;

    float process(float x)
    {
        input = x;
        feedback = a2 * w2 + a1 * w1;
        const float w = x - feedback;
        output = b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
        return output;
    }
};
