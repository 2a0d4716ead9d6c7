#pragma once

// The complex sample that every piece shares: a plain pair of parts, two packed reals, so a
// complex array of n elements may be read as 2n reals. It stands here, below both the vector
// layer and the support library (whose buffers/TamrelComplex.h names it), so that the layer
// includes nothing above it and blocks hand their buffers to the layer as they are. It keeps
// the maker's namespace: logged function signatures name it as the maker's type.
namespace Tamrel {
template <typename T>
struct complex
{
    T re;
    T im;
};
static_assert(sizeof(complex<double>) == 16, "complex<double> is two packed doubles");
static_assert(sizeof(complex<float>) == 8, "complex<float> is two packed floats");
} // namespace Tamrel
