#pragma once

// Placeholder of the spectrum toolkit's averaging stage; it holds nothing yet.
class SpectrumAverager
{
public:
    SpectrumAverager() = default;
};
