#pragma once
// Tamrel::complex: a plain pair of parts. After demodulation re carries the left and im the
// right channel. The type itself stands below the library, with the vector layer it is
// handed to (vector/Complex.h).
#include "vector/Complex.h"
