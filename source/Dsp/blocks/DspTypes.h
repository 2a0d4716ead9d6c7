#pragma once
#include "buffers/TamrelComplex.h"

// The sample types under the names the blocks' logged signatures show.
typedef Tamrel::complex<double> COMPLEX;
typedef double REAL;
typedef Tamrel::complex<float> COMPLEX32;
typedef float REAL32;
