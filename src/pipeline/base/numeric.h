// Dense linear algebra and the one-dimensional search of the solve pipeline.
//
// Plain IEEE arithmetic: a NaN marks a quantity that was not formed or does
// not apply, and every maximum lets it through (nan_max), so that a NaN in
// the data shows in each measure taken from it instead of being skipped.
// Sums over a vector accumulate in long double: the ball radii, gaps and
// cone determinants formed from them lose less to cancellation, at no cost
// that shows beside the factorisations.
#ifndef VANTOR_PIPELINE_NUMERIC_H
#define VANTOR_PIPELINE_NUMERIC_H

#include <cmath>
#include <cstddef>
#include <functional>

#include "pipeline/base/arena.h"

namespace vantor {
namespace pipeline {

// --- Sums and maxima ------------------------------------------------------
// The products a_i b_i are rounded to double, the running total is long
// double.
double dot(const double* a, const double* b, int n);  // sum of a_i b_i
double sum_squares(const double* v, int n);           // sum of v_i^2

// The larger of a and b, NaN when either is NaN, a on a tie: the one rule of
// every maximum in the pipeline.
inline double nan_max(double a, double b) { return (std::isnan(a) || a >= b) ? a : b; }

// max_i v_i (-Inf for n = 0) and max_i |v_i| (0 for n = 0), by nan_max.
inline double max_value(const double* v, int n) {
    double best = -HUGE_VAL;
    for (int i = 0; i < n; ++i) best = nan_max(best, v[i]);
    return best;
}
inline double max_abs(const double* v, int n) {
    double best = 0.0;
    for (int i = 0; i < n; ++i) best = nan_max(best, std::fabs(v[i]));
    return best;
}
inline bool all_finite(const double* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
// The Euclidean norm scaled by the largest entry (no overflow, no underflow):
// big * sqrt(sum((v / big)^2)); returns big itself when big is 0 or not finite.
double norm2(const double* v, int n);

// --- Products (BLAS; zeros for a zero inner or outer extent) --------------
void gemv(const Mat& A, const double* x, double* y);    // y = A x
void gemv_t(const Mat& A, const double* x, double* y);  // y = A'x
// u = A x + b (the slack of x).
void affine(const Mat& A, const double* x, const double* b, double* u);
void gemm(const Mat& A, const Mat& B, Mat& C);    // C = A B
void gemm_t(const Mat& A, const Mat& B, Mat& C);  // C = A'B
void crossprod(const Mat& A, Mat& C);             // C = A'A, both triangles
// Column sums, accumulated in long double.
void col_sums(const Mat& A, double* out);

// --- Factorisations and solves -------------------------------------------
// B <- M^-1 B for square M (B is M.rows x nrhs) by LU with partial pivoting
// (dgesv); M is overwritten by its factors.  False when M is exactly
// singular or its reciprocal condition number in the 1-norm (estimated by
// dgecon) is below DBL_EPSILON or NaN: the solution would then carry no
// correct digit, and every caller has a fallback that is better than it.
bool solve(Mat M, Mat B, Arena& arena);
// The upper Cholesky factor of M in place (dpotrf "U", reading the upper
// triangle; the strict lower triangle set to 0); false when M is not
// positive definite.
bool chol(Mat M);
// B <- R^-1 B, or R^-T B when transpose, for the upper triangular leading
// ncol(R) x ncol(R) block of R (dtrsm).
void backsolve(const Mat& R, Mat B, bool transpose);

// Householder QR of an m x n matrix, m >= n, full column rank (LAPACK
// dgeqrf): the factored form and the operations the pipeline needs.
struct QR {
    Mat factors;  // dgeqrf's output (R in the upper triangle)
    Vec tau;
};
QR qr(const Mat& A, Arena& arena);
void qr_qty(const QR& q, Mat Y, Arena& arena);  // Y <- Q' Y
void qr_qy(const QR& q, Mat Y, Arena& arena);   // Y <- Q Y
// coef = R^-1 (Q'Y)[1:n] (n x k), fitted = Q [(Q'Y)[1:n]; 0] (m x k).
void qr_coef_fitted(const QR& q, const Mat& Y, Mat coef, Mat fitted, Arena& arena);

// The singular values d (decreasing) of X (m x n, finite, no zero extent)
// with the first nu left and nv right singular vectors, U m x nu and V
// n x nv (either empty when 0 is asked), by divide and conquer (dgesdd).
// False on non-finite data or a LAPACK error.
bool svd(const Mat& X, int nu, int nv, Vec d, Mat U, Mat V, Arena& arena);
// The eigenvalues of the symmetric M (its lower triangle is read), in
// decreasing order (dsyevr).  False on non-finite data or a LAPACK error.
bool sym_eigenvalues(const Mat& M, Vec values, Arena& arena);
// The column order of the QR factorisation with column pivoting (dgeqp3),
// 0-based: the most independent columns first.
bool pivoted_qr_order(const Mat& X, IVec pivot, Arena& arena);

// --- One-dimensional minimisation ----------------------------------------
struct Minimum {
    double minimum;    // the argument
    double objective;  // the function's value there
};
// A local minimum of fn over [lower, upper] by Brent's method (golden
// sections, and parabolic steps where they shrink the bracket faster).  The
// argument is located to DBL_EPSILON^(1/4) plus sqrt(DBL_EPSILON) |x|: the
// searches tune starting points of an interior-point method, whose
// potential is flat near its minimum, so more digits buy nothing.  A value
// that is not finite counts as DBL_MAX, worse than every finite one, so the
// search moves away from where fn overflows or is undefined (an infinity
// would turn the parabola's arithmetic into NaN).  objective is the value
// found at minimum.
Minimum minimise(const std::function<double(double)>& fn, double lower, double upper);

}  // namespace pipeline
}  // namespace vantor

#endif
