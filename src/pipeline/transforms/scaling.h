// Equilibration of rows and columns, and the size measures it shares with
// presolve and the result's checks.
#ifndef VANTOR_PIPELINE_SCALING_H
#define VANTOR_PIPELINE_SCALING_H

#include <memory>

#include "pipeline/transforms/presolve.h"

namespace vantor {
namespace pipeline {

// The largest |A_ij| of each row and of each column (Problem's row_max and
// col_max).
void abs_max(const Mat& A, double* row, double* col);

// Row and column maxima of (|m_ij| * row_factor[i]) * col_factor[j] (either
// factor may be null), by nan_max: NaN for a row or column that holds one,
// 0 for an empty extent.  row or col may be null when not wanted.
void scaled_abs_max(const Mat& M, const double* row_factor, const double* col_factor, double* row,
                    double* col);

// The largest of v over the rows of each block, by nan_max.
void block_max(const double* v, const Layout& lay, double* out);

// Fills out's row and column maxima from its A (m x n) and binds its view.
void bind_with_abs_max(ProblemStorage& out, int n, int m, int k);

// A problem stated in arrays held elsewhere (the user's): A is m x n by
// columns, the L cone sizes in `cones`, E k x n (none when k = 0).
struct ProblemArrays {
    double* A = nullptr;
    int m = 0, n = 0;
    double* b = nullptr;
    double* f = nullptr;
    const int* cones = nullptr;
    int L = 0;
    double* E = nullptr;
    int k = 0;
    double* g = nullptr;
    int lift_rows = 0;  // Problem::lift_rows
};

// The pipeline's view of it, with its row and column maxima in `maxima`
// (which must outlive the view).
Problem problem_view(const ProblemArrays& d, std::vector<double> (&maxima)[2], Arena& arena);

// Equilibration of rows and columns, and the units of the right-hand sides
// and of f; null when the data is well scaled.
std::unique_ptr<Transform> scale_problem(const Problem& P, Arena& arena);

// The figures of Presolved::scale_out_of_range for the last problem.
void check_scale(Presolved& pre);

}  // namespace pipeline
}  // namespace vantor

#endif
