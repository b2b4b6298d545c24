// Helpers shared by the presolve steps (presolve.cpp, scaling.cpp,
// face.cpp).  Each measure forms its value as the R implementation does,
// NaN included, so that the presolved problem matches it to the bit.
#ifndef VANTOR_PIPELINE_PRESOLVE_STEPS_H
#define VANTOR_PIPELINE_PRESOLVE_STEPS_H

#include <cmath>
#include <memory>
#include <vector>

#include "pipeline/transforms/presolve.h"

namespace vantor {
namespace pipeline {

// R's R_pow_di() and signif() (fprec()) for 1 <= digits <= 22.
double pow_di(double x, int n);
double signif(double x, int digits);

// y[i], or NA past its end; y cut (or padded with NA) to its first k
// entries.
double at_or_na(const std::vector<double>& y, std::size_t i);
void first_entries(std::vector<double>& y, int k);
// y = A x, by dgemv on finite data and a plain loop otherwise.
void r_matvec(const Mat& A, const double* x, double* y);

}  // namespace pipeline
}  // namespace vantor

#endif
