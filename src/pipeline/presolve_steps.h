// The steps of presolve and the measures they share (presolve.cpp,
// scaling.cpp).  Each measure forms its value as the R implementation does,
// NaN included, so that the presolved problem matches it to the bit.
#ifndef VANTOR_PIPELINE_PRESOLVE_STEPS_H
#define VANTOR_PIPELINE_PRESOLVE_STEPS_H

#include <cmath>
#include <memory>

#include "pipeline/presolve.h"

namespace vantor {
namespace pipeline {

// pmax(a, b) for one pair: b when it is larger or NaN.
inline double r_pmax(double a, double b) { return (b > a || std::isnan(b)) ? b : a; }

// Row and column maxima of |M| scaled by row_factor[i] and col_factor[j]
// (either may be null), formed as (|m_ij| * row_factor[i]) * col_factor[j]:
// rows as M[cbind(i, max.col(M))] (NA for a row with a NaN), columns as
// max(M[, j]).  Zeros for an empty extent.
void scaled_abs_max(const Mat& M, const double* row_factor, const double* col_factor,
                    double* row, double* col);

// The largest of v over the rows of each block (.block_max()).
void block_max(const double* v, const Layout& lay, double* out);

// Fills out's row and column maxima from its A (m x n) and binds its view.
void bind_with_abs_max(OwnedProblem& out, int n, int m, int k);

// Equilibration of rows and columns; null when the data is well scaled.
std::unique_ptr<Transform> scale_problem(const Problem& P, Arena& arena);

// R's R_pow_di() and signif() (fprec()) for 1 <= digits <= 22.
double pow_di(double x, int n);
double signif(double x, int digits);

// The figures of Presolved::scale_out_of_range for the last problem.
void check_scale(Presolved& pre);

}  // namespace pipeline
}  // namespace vantor

#endif
