// Dense linear algebra and scalar searches of the solve pipeline.
//
// The pipeline's results are compared with those of the R implementation it
// replaces, iteration for iteration, so each operation here forms its result
// the way R does: the same BLAS or LAPACK routine with the same arguments,
// sums accumulated in long double where R's sum() and colSums() do, and the
// same one-dimensional minimiser as stats::optimize().
#ifndef VANTOR_PIPELINE_NUMERIC_H
#define VANTOR_PIPELINE_NUMERIC_H

#include <cmath>
#include <cstddef>
#include <functional>

#include "pipeline/base/arena.h"

namespace vantor {
namespace pipeline {

// --- Sums (R's sum() accumulates in long double) -------------------------
double sum(const double* v, int n);                   // sum(v)
double dot(const double* a, const double* b, int n);  // sum(a * b)
double sum_squares(const double* v, int n);           // sum(v^2)
double max_abs(const double* v, int n);               // max(abs(v)), 0 for n = 0
// R's NA_real_ (the NaN whose low word is 1954), and the test for it.
double r_na();
bool is_r_na(double v);

// R's max() as it accumulates: a NaN wins over every number and NA over
// every other NaN.
struct RMax {
    double value = -HUGE_VAL;
    bool updated = false;
    void add(double x) {
        if (std::isnan(x)) {
            if (!is_r_na(value)) value = x;
            updated = true;
        } else if (x > value || !updated) {
            value = x;
            updated = true;
        }
    }
};

// max(v) as R forms it (-Inf for n = 0).
inline double max_value(const double* v, int n) {
    RMax m;
    for (int i = 0; i < n; ++i) m.add(v[i]);
    return m.value;
}
inline bool all_finite(const double* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
// The Euclidean norm scaled by the largest entry (no overflow, no underflow):
// big * sqrt(sum((v / big)^2)); returns big itself when big is 0 or not finite.
double norm2(const double* v, int n);

// --- Products (R's %*% and crossprod() on finite data) --------------------
void gemv(const Mat& A, const double* x, double* y);  // y = A %*% x
void gemv_t(const Mat& A, const double* x, double* y);
// u = A %*% x + b (the slack of x).
void affine(const Mat& A, const double* x, const double* b, double* u);  // y = crossprod(A, x)
void gemm(const Mat& A, const Mat& B, Mat& C);                           // C = A %*% B
void gemm_t(const Mat& A, const Mat& B, Mat& C);                         // C = crossprod(A, B)
void crossprod(const Mat& A, Mat& C);                                    // C = crossprod(A), full
// Column sums with long double accumulation (colSums()).
void col_sums(const Mat& A, double* out);

// --- Factorisations and solves -------------------------------------------
// solve(M, B) for square M, overwriting B (M x nrhs): LU (dgesv), then the
// reciprocal condition number in the 1-norm (dgecon) as R's solve() checks
// it: false when M is exactly singular or rcond < DBL_EPSILON (where R
// signals "computationally singular").  M is overwritten by its factors.
bool solve(Mat M, Mat B, Arena& arena);
// chol(M): the upper Cholesky factor in place (dpotrf "U"; the strict lower
// triangle set to 0); false when M is not positive definite.
bool chol(Mat M);
// backsolve(R, B) (transpose = false) and backsolve(R, B, transpose = TRUE):
// B overwritten by R^-1 B or R^-T B, R upper triangular (dtrsm).
void backsolve(const Mat& R, Mat B, bool transpose);

// Householder QR of an m x n matrix, m >= n, full column rank (LAPACK
// dgeqrf): the factored form and the operations the pipeline needs.
struct QR {
    Mat factors;  // dgeqrf's output (R in the upper triangle)
    Vec tau;
};
QR qr(const Mat& A, Arena& arena);
void qr_qty(const QR& q, Mat Y, Arena& arena);  // Y <- Q' Y   (qr.qty)
void qr_qy(const QR& q, Mat Y, Arena& arena);   // Y <- Q Y    (qr.qy)
// coef = R^-1 (Q'Y)[1:n] (n x k), fitted = Q [(Q'Y)[1:n]; 0] (m x k).
void qr_coef_fitted(const QR& q, const Mat& Y, Mat coef, Mat fitted, Arena& arena);

// svd(X, nu, nv) as R computes it (La.svd, dgesdd): d decreasing; U m x nu,
// V n x nv (either may be empty when 0 is asked).  false on a LAPACK error.
bool svd(const Mat& X, int nu, int nv, Vec d, Mat U, Mat V, Arena& arena);
// eigen(M, symmetric = TRUE, only.values = TRUE)$values: decreasing (dsyevr
// on the lower triangle).  false on a LAPACK error.
bool sym_eigenvalues(const Mat& M, Vec values, Arena& arena);
// qr(X, LAPACK = TRUE)$pivot: column pivoting (dgeqp3), 0-based pivots.
bool pivoted_qr_order(const Mat& X, IVec pivot, Arena& arena);

// --- One-dimensional minimisation ----------------------------------------
struct Minimum {
    double minimum;    // the argument
    double objective;  // the function's value there
};
// stats::optimize(fn, c(lower, upper)) with its default tolerance
// (.Machine$double.eps^0.25): Brent's golden-section and parabolic search, the
// same sequence of evaluations.  A non-finite value counts as DBL_MAX (as the
// pipeline's R code arranged before calling optimize()).
Minimum minimise(const std::function<double(double)>& fn, double lower, double upper);

}  // namespace pipeline
}  // namespace vantor

#endif
