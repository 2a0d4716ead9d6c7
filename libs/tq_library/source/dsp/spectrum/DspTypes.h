#pragma once
#include "buffers/TamrelComplex.h"

// The names under which the sample types appear in logged signatures.
typedef float REAL32;
typedef Tamrel::complex<float> COMPLEX32;
