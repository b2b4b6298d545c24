// Dense linear algebra and the one-dimensional search of the pipeline
// (see numeric.h).
#include "pipeline/base/numeric.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <cstring>

#include "blas_lapack.h"

namespace vantor {
namespace pipeline {

namespace {

const int kUnitStride = 1;
const double kOne = 1.0;
const double kZero = 0.0;

void fill_zero(Mat C) {
    if (C.count() > 0) std::memset(C.data, 0, sizeof(double) * C.count());
}

bool has_zero_extent(const Mat& A) { return A.rows == 0 || A.cols == 0; }

}  // namespace

// --- Sums -------------------------------------------------------------------

double dot(const double* a, const double* b, int n) {
    long double total = 0.0L;
    for (int i = 0; i < n; ++i) total += a[i] * b[i];
    return static_cast<double>(total);
}

double sum_squares(const double* v, int n) { return dot(v, v, n); }

// big * sqrt(sum((v / big)^2)) with big = max|v_i|: no square overflows or
// underflows to zero.
double norm2(const double* v, int n) {
    double big = max_abs(v, n);
    if (!(big > 0) || !std::isfinite(big)) return big;
    long double total = 0.0L;
    for (int i = 0; i < n; ++i) {
        double scaled = v[i] / big;
        total += scaled * scaled;
    }
    return big * std::sqrt(static_cast<double>(total));
}

// --- Products ---------------------------------------------------------------
// A zero extent gives zeros (BLAS would leave the output unset); a product
// with a single column or row takes dgemv, the rest dgemm.

void gemv(const Mat& A, const double* x, double* y) {
    if (has_zero_extent(A)) {
        for (int i = 0; i < A.rows; ++i) y[i] = 0.0;
        return;
    }
    dgemv_("N", &A.rows, &A.cols, &kOne, A.data, &A.rows, x, &kUnitStride, &kZero, y, &kUnitStride,
           1);
}

void gemv_t(const Mat& A, const double* x, double* y) {
    if (has_zero_extent(A)) {
        for (int j = 0; j < A.cols; ++j) y[j] = 0.0;
        return;
    }
    dgemv_("T", &A.rows, &A.cols, &kOne, A.data, &A.rows, x, &kUnitStride, &kZero, y, &kUnitStride,
           1);
}

void affine(const Mat& A, const double* x, const double* b, double* u) {
    gemv(A, x, u);
    for (int i = 0; i < A.rows; ++i) u[i] += b[i];
}

void gemm(const Mat& A, const Mat& B, Mat& C) {
    if (has_zero_extent(A) || has_zero_extent(B)) {
        fill_zero(C);
    } else if (B.cols == 1) {
        gemv(A, B.data, C.data);
    } else if (A.rows == 1) {
        // x B as (B' x')': a row vector's entries are contiguous.
        gemv_t(B, A.data, C.data);
    } else {
        dgemm_("N", "N", &A.rows, &B.cols, &A.cols, &kOne, A.data, &A.rows, B.data, &B.rows, &kZero,
               C.data, &C.rows, 1, 1);
    }
}

void gemm_t(const Mat& A, const Mat& B, Mat& C) {
    if (has_zero_extent(A) || has_zero_extent(B)) {
        fill_zero(C);
    } else if (B.cols == 1) {
        gemv_t(A, B.data, C.data);
    } else if (A.cols == 1) {
        gemv_t(B, A.data, C.data);
    } else {
        dgemm_("T", "N", &A.cols, &B.cols, &A.rows, &kOne, A.data, &A.rows, B.data, &B.rows, &kZero,
               C.data, &C.rows, 1, 1);
    }
}

// crossprod(A) alone: the upper triangle by dsyrk, mirrored below.
void crossprod(const Mat& A, Mat& C) {
    if (has_zero_extent(A)) {
        fill_zero(C);
        return;
    }
    dsyrk_("U", "T", &A.cols, &A.rows, &kOne, A.data, &A.rows, &kZero, C.data, &C.rows, 1, 1);
    for (int j = 0; j < C.cols; ++j)
        for (int i = j + 1; i < C.rows; ++i) C(i, j) = C(j, i);
}

void col_sums(const Mat& A, double* out) {
    for (int j = 0; j < A.cols; ++j) {
        const double* column = A.col(j);
        long double total = 0.0L;
        for (int i = 0; i < A.rows; ++i) total += column[i];
        out[j] = static_cast<double>(total);
    }
}

// --- Factorisations and solves ----------------------------------------------

// The 1-norm of M is taken before the LU overwrites it; dgecon estimates
// the condition from the factors.
bool solve(Mat M, Mat B, Arena& arena) {
    const int n = M.rows;
    if (n == 0) return false;
    Arena::Frame frame(arena);
    const double anorm = dlange_("1", &n, &n, M.data, &n, nullptr, 1);
    IVec pivots = arena.ints(n);
    int info = 0;
    dgesv_(&n, &B.cols, M.data, &n, pivots.data, B.data, &n, &info);
    if (info != 0) return false;
    Vec work = arena.doubles(4 * n);
    IVec iwork = arena.ints(n);
    double rcond = 0.0;
    dgecon_("1", &n, M.data, &n, &anorm, &rcond, work.data, iwork.data, &info, 1);
    if (info != 0) return false;
    return rcond >= DBL_EPSILON;
}

bool chol(Mat M) {
    const int n = M.rows;
    if (n == 0) return false;
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) M(i, j) = 0.0;
    int info = 0;
    dpotrf_("U", &n, M.data, &n, &info, 1);
    return info == 0;
}

// R may have more rows than columns; only its leading square block is read.
void backsolve(const Mat& R, Mat B, bool transpose) {
    const int k = R.cols;
    if (k == 0 || B.cols == 0) return;
    dtrsm_("L", "U", transpose ? "T" : "N", "N", &k, &B.cols, &kOne, R.data, &R.rows, B.data,
           &B.rows, 1, 1, 1, 1);
}

// --- Householder QR, SVD, symmetric eigenvalues, pivoted QR ------------------
// LAPACK's blocked routines choose their path by the workspace they are given,
// so each is first asked for its optimal size and then given exactly that
// (the blocked path, and the same path on every call).

namespace {

// The optimal workspace a LAPACK routine reported in a size query.
int reported_size(double size) { return static_cast<int>(size); }

// Y <- Q' Y or Q Y with the reflectors of q (dormqr).
void apply_q(const QR& q, Mat Y, const char* trans, Arena& arena) {
    if (Y.rows == 0 || Y.cols == 0 || q.tau.size == 0) return;
    Arena::Frame frame(arena);
    const int k = q.tau.size;
    int info = 0;
    int lwork = -1;
    double size = 0.0;
    dormqr_("L", trans, &Y.rows, &Y.cols, &k, q.factors.data, &q.factors.rows, q.tau.data, Y.data,
            &Y.rows, &size, &lwork, &info, 1, 1);
    lwork = reported_size(size);
    Vec work = arena.doubles(lwork);
    dormqr_("L", trans, &Y.rows, &Y.cols, &k, q.factors.data, &q.factors.rows, q.tau.data, Y.data,
            &Y.rows, work.data, &lwork, &info, 1, 1);
}

}  // namespace

QR qr(const Mat& A, Arena& arena) {
    QR q{arena.copy(A), arena.doubles(A.rows < A.cols ? A.rows : A.cols)};
    if (q.tau.size == 0) return q;
    Arena::Frame frame(arena);
    int info = 0;
    int lwork = -1;
    double size = 0.0;
    dgeqrf_(&A.rows, &A.cols, q.factors.data, &A.rows, q.tau.data, &size, &lwork, &info);
    lwork = reported_size(size);
    Vec work = arena.doubles(lwork);
    dgeqrf_(&A.rows, &A.cols, q.factors.data, &A.rows, q.tau.data, work.data, &lwork, &info);
    return q;
}

void qr_qty(const QR& q, Mat Y, Arena& arena) { apply_q(q, Y, "T", arena); }

void qr_qy(const QR& q, Mat Y, Arena& arena) { apply_q(q, Y, "N", arena); }

void qr_coef_fitted(const QR& q, const Mat& Y, Mat coef, Mat fitted, Arena& arena) {
    const int n = q.factors.cols;
    Arena::Frame frame(arena);
    Mat qty = arena.copy(Y);
    qr_qty(q, qty, arena);
    fill_zero(fitted);
    for (int j = 0; j < Y.cols; ++j) {
        std::memcpy(coef.col(j), qty.col(j), sizeof(double) * n);
        std::memcpy(fitted.col(j), qty.col(j), sizeof(double) * n);
    }
    backsolve(q.factors, coef, false);
    qr_qy(q, fitted, arena);
}

namespace {

// dgesdd's job: no vectors, the thin factors, or all of U and V' when more
// vectors are asked than the thin ones hold.
const char* svd_job(int nu, int nv, int np) {
    if (nu == 0 && nv == 0) return "N";
    return (nu <= np && nv <= np) ? "S" : "A";
}

// M is rows x cols, or empty where no columns are asked.
bool shaped(const Mat& M, int rows, int cols) {
    return cols == 0 ? M.count() == 0 : M.rows == rows && M.cols == cols;
}

}  // namespace

// LAPACK's SVD does not converge on non-finite data, which is refused
// first; V is the first nv rows of V' transposed, U the first nu columns.
bool svd(const Mat& X, int nu, int nv, Vec d, Mat U, Mat V, Arena& arena) {
    const int m = X.rows, n = X.cols, np = m < n ? m : n;
    if (np == 0 || !all_finite(X.data, X.count()) || d.size != np || !shaped(U, m, nu) ||
        !shaped(V, n, nv) || nu > m || nv > n)
        return false;
    Arena::Frame frame(arena);
    const char* job = svd_job(nu, nv, np);
    const bool all = job[0] == 'A';
    Mat x = arena.copy(X);
    Mat u = job[0] == 'N' ? arena.matrix(1, 1) : arena.matrix(m, all ? m : np);
    Mat vt = job[0] == 'N' ? arena.matrix(1, 1) : arena.matrix(all ? n : np, n);
    IVec iwork = arena.ints(8 * np);
    int info = 0;
    int lwork = -1;
    double size = 0.0;
    dgesdd_(job, &m, &n, x.data, &m, d.data, u.data, &u.rows, vt.data, &vt.rows, &size, &lwork,
            iwork.data, &info, 1);
    if (info != 0) return false;
    lwork = reported_size(size);
    Vec work = arena.doubles(lwork);
    dgesdd_(job, &m, &n, x.data, &m, d.data, u.data, &u.rows, vt.data, &vt.rows, work.data, &lwork,
            iwork.data, &info, 1);
    if (info != 0) return false;
    if (nu > 0) std::memcpy(U.data, u.data, sizeof(double) * m * nu);
    for (int i = 0; i < nv; ++i)
        for (int j = 0; j < n; ++j) V(j, i) = vt(i, j);
    return true;
}

// dsyevr over the whole spectrum with abstol 0 (full accuracy); its
// ascending values reversed.
bool sym_eigenvalues(const Mat& M, Vec values, Arena& arena) {
    const int n = M.rows;
    if (n == 0 || M.cols != n || values.size != n || !all_finite(M.data, M.count())) return false;
    Arena::Frame frame(arena);
    Mat a = arena.copy(M);
    Vec ascending = arena.doubles(n);
    Vec z = arena.doubles(1);  // not referenced without vectors
    IVec support = arena.ints(2 * n);
    const double bound = 0.0, abstol = 0.0;
    const int index = 0;
    int found = 0, info = 0, lwork = -1, liwork = -1, isize = 0;
    double size = 0.0;
    dsyevr_("N", "A", "L", &n, a.data, &n, &bound, &bound, &index, &index, &abstol, &found,
            ascending.data, z.data, &n, support.data, &size, &lwork, &isize, &liwork, &info, 1, 1,
            1);
    if (info != 0) return false;
    lwork = reported_size(size);
    liwork = isize;
    Vec work = arena.doubles(lwork);
    IVec iwork = arena.ints(liwork);
    dsyevr_("N", "A", "L", &n, a.data, &n, &bound, &bound, &index, &index, &abstol, &found,
            ascending.data, z.data, &n, support.data, work.data, &lwork, iwork.data, &liwork, &info,
            1, 1, 1);
    if (info != 0) return false;
    for (int i = 0; i < n; ++i) values[i] = ascending[n - 1 - i];
    return true;
}

// dgeqp3 with every column free (jpvt 0) to move.
bool pivoted_qr_order(const Mat& X, IVec pivot, Arena& arena) {
    const int m = X.rows, n = X.cols;
    if (pivot.size != n) return false;
    if (n == 0) return true;
    Arena::Frame frame(arena);
    Mat a = arena.copy(X);
    IVec jpvt = arena.ints(n);
    Vec tau = arena.doubles(m < n ? m : n);
    int info = 0, lwork = -1;
    double size = 0.0;
    dgeqp3_(&m, &n, a.data, &m, jpvt.data, tau.data, &size, &lwork, &info);
    if (info != 0) return false;
    lwork = reported_size(size);
    Vec work = arena.doubles(lwork);
    dgeqp3_(&m, &n, a.data, &m, jpvt.data, tau.data, work.data, &lwork, &info);
    if (info != 0) return false;
    for (int j = 0; j < n; ++j) pivot[j] = jpvt[j] - 1;
    return true;
}

// --- One-dimensional minimisation -------------------------------------------

namespace {

// The minimiser's state: the bracket [a, b], the best point x, the second
// best w, the previous w as v, with their values; the last two steps d, e.
struct Bracket {
    double a, b, v, w, x;
    double fv, fw, fx;
    double d = 0.0, e = 0.0;
};

// Golden ratio section: the fraction (3 - sqrt(5)) / 2 of the bracket.
const double kGoldenSection = (3.0 - std::sqrt(5.0)) * 0.5;

// The next step from x: a parabola through (v, w, x) when it falls inside
// the bracket and shrinks faster than the step before last, else a golden
// section of the larger part of the bracket.  Sets s.d and s.e.
double next_step(Bracket& s, double xm, double tol1, double t2) {
    double p = 0.0, q = 0.0, r = 0.0;
    if (std::fabs(s.e) > tol1) {
        r = (s.x - s.w) * (s.fx - s.fv);
        q = (s.x - s.v) * (s.fx - s.fw);
        p = (s.x - s.v) * q - (s.x - s.w) * r;
        q = (q - r) * 2.0;
        if (q > 0.0)
            p = -p;
        else
            q = -q;
        r = s.e;
        s.e = s.d;
    }
    if (std::fabs(p) >= std::fabs(q * 0.5 * r) || p <= q * (s.a - s.x) || p >= q * (s.b - s.x)) {
        s.e = (s.x < xm) ? s.b - s.x : s.a - s.x;
        s.d = kGoldenSection * s.e;
    } else {
        s.d = p / q;
        const double u = s.x + s.d;
        // Not too close to the ends of the bracket.
        if (u - s.a < t2 || s.b - u < t2) s.d = (s.x >= xm) ? -tol1 : tol1;
    }
    // Not too close to x.
    if (std::fabs(s.d) >= tol1) return s.x + s.d;
    return (s.d > 0.0) ? s.x + tol1 : s.x - tol1;
}

// Takes the value fu at u into the bracket and the three best points.
void update(Bracket& s, double u, double fu) {
    if (fu <= s.fx) {
        if (u < s.x)
            s.b = s.x;
        else
            s.a = s.x;
        s.v = s.w;
        s.fv = s.fw;
        s.w = s.x;
        s.fw = s.fx;
        s.x = u;
        s.fx = fu;
        return;
    }
    if (u < s.x)
        s.a = u;
    else
        s.b = u;
    if (fu <= s.fw || s.w == s.x) {
        s.v = s.w;
        s.fv = s.fw;
        s.w = u;
        s.fw = fu;
    } else if (fu <= s.fv || s.v == s.x || s.v == s.w) {
        s.v = u;
        s.fv = fu;
    }
}

}  // namespace

Minimum minimise(const std::function<double(double)>& fn, double lower, double upper) {
    auto value = [&fn](double t) {
        const double v = fn(t);
        return std::isfinite(v) ? v : DBL_MAX;
    };
    // The bracket's half-width at which the search stops: tol1 = eps |x| +
    // tol / 3, the argument then known to within about 2 tol1.
    // A bracket that is not a finite interval (bounds formed from an
    // overflowed or NaN scale) has no point to search, and the stopping test
    // would never hold on it.
    if (!(std::isfinite(lower) && std::isfinite(upper) && lower <= upper))
        return {std::numeric_limits<double>::quiet_NaN(), DBL_MAX};
    const double tol = std::pow(DBL_EPSILON, 0.25);
    const double eps = std::sqrt(DBL_EPSILON);
    Bracket s;
    s.a = lower;
    s.b = upper;
    s.x = s.w = s.v = s.a + kGoldenSection * (s.b - s.a);
    s.fx = s.fw = s.fv = value(s.x);
    for (;;) {
        const double xm = (s.a + s.b) * 0.5;
        const double tol1 = eps * std::fabs(s.x) + tol / 3.0;
        const double t2 = tol1 * 2.0;
        if (std::fabs(s.x - xm) <= t2 - (s.b - s.a) * 0.5) break;
        const double u = next_step(s, xm, tol1, t2);
        update(s, u, value(u));
    }
    return {s.x, s.fx};
}

}  // namespace pipeline
}  // namespace vantor
