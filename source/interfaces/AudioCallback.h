#pragma once
#include <cstddef>
#include <functional>
#include <vector>

// What the host's sound output, VACs and line-outs call on their audio threads: the captured
// input frames, the output frames the callee fills, then the input and output channel counts.
using AudioCallback = std::function<bool(std::vector<float>& in, std::vector<float>& out,
                                         std::size_t inChannels, std::size_t outChannels)>;
