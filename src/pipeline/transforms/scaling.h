// Equilibration of rows and columns, and the size measures it shares with
// presolve and the result's checks.
#ifndef VANTOR_PIPELINE_SCALING_H
#define VANTOR_PIPELINE_SCALING_H

#include <cmath>
#include <memory>

#include "pipeline/transforms/presolve.h"

namespace vantor {
namespace pipeline {

// The largest |A_ij| of each row and of each column (Problem's row_max and
// col_max), formed as the R implementation forms them.
void abs_max(const Mat& A, double* row, double* col);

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

// The figures of Presolved::scale_out_of_range for the last problem.
void check_scale(Presolved& pre);

}  // namespace pipeline
}  // namespace vantor

#endif
