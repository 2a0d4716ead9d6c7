#pragma once
#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

// Reductions write their result through the last pointer(s).
Status sum_64f(const double* src, int len, double* sum);
Status sum_32f(const float* src, int len, float* sum); // accumulated in double
Status normL2_64fc(const c64* src, int len, double* norm); // sqrt(sum |x|^2)
Status max_64f(const double* src, int len, double* max); // signed
Status maxAbs_64f(const double* src, int len, double* maxAbs);
Status minMax_64f(const double* src, int len, double* min, double* max);

// dst[i] = valueLT where src[i] < levelLT, valueGT where src[i] > levelGT, else src[i].
// levelLT above levelGT is BadArgErr.
Status threshold_LTValGTVal_64f(const double* src, double* dst, int len, double levelLT, double valueLT,
                                double levelGT, double valueGT);
Status threshold_LTValGTVal_64f_I(double* srcDst, int len, double levelLT, double valueLT, double levelGT,
                                  double valueGT);

} // namespace tqv
