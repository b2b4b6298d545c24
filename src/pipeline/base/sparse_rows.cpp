/*
 * Turns a mostly zero dense matrix into lists of each row's nonzeros and solves symmetric systems
 * with CHOLMOD. add_row_products() sums into an upper triangle that mirror_upper() completes, and
 * sparse_spd_solve() factors such a triangle for a single call. GramFactor instead factors A'A
 * from the row lists and keeps the factor for repeated solves. Either way a cholmod_common is
 * started first and finished after the objects made with it are freed.
 */
#include "pipeline/base/sparse_rows.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>

#include <cholmod.h>

namespace vantor {
namespace pipeline {

namespace {

constexpr int kSparseColumns = 500;
constexpr double kSparseShare = 0.05;

}  // namespace

bool mostly_zero(const Mat& A) {
    // Narrow matrices skip the count. At 1000 rows by 500 columns, up to 25000 nonzeros pass.
    if (A.cols < kSparseColumns) return false;
    std::size_t nonzeros = 0;
    for (std::size_t k = 0; k < A.count(); ++k) nonzeros += A[k] != 0;
    return static_cast<double>(nonzeros) <= kSparseShare * static_cast<double>(A.count());
}

SparseRows sparse_rows(const Mat& A) {
    SparseRows r;
    r.rows = A.rows;
    r.cols = A.cols;
    // Counts go in one slot late so that the running sum gives the starts: rows with 2, 0 and 3
    // nonzeros give 0, 2, 2, 5.
    std::vector<int> next(A.rows + 1, 0);
    for (int j = 0; j < A.cols; ++j)
        for (int i = 0; i < A.rows; ++i) next[i + 1] += A(i, j) != 0;
    for (int i = 0; i < A.rows; ++i) next[i + 1] += next[i];
    r.start = next;
    r.column.resize(next[A.rows]);
    r.value.resize(next[A.rows]);
    // next[i] is now row i's write position. Going column by column leaves each row's columns
    // increasing, which add_row_products() and the sorted flag in GramFactor::factor() rely on.
    for (int j = 0; j < A.cols; ++j) {
        for (int i = 0; i < A.rows; ++i) {
            if (A(i, j) == 0) continue;
            r.column[next[i]] = j;
            r.value[next[i]++] = A(i, j);
        }
    }
    return r;
}

// The upper triangle row by row (a row's columns are in increasing order).
void add_row_products(const SparseRows& r, const double* weight, Mat M) {
    for (int i = 0; i < r.rows; ++i) {
        const double w = weight != nullptr ? weight[i] : 1.0;
        if (w == 0) continue;
        for (int p = r.start[i]; p < r.start[i + 1]; ++p) {
            const double wp = w * r.value[p];
            double* column = M.col(r.column[p]);
            // q stops at p, so the row index never exceeds the column: a row with entries in
            // columns 2 and 5 adds to (2,2), (2,5) and (5,5).
            for (int q = r.start[i]; q <= p; ++q) column[r.column[q]] += wp * r.value[q];
        }
    }
}

void mirror_upper(Mat M) {
    for (int j = 0; j < M.cols; ++j)
        for (int i = j + 1; i < M.rows; ++i) M(i, j) = M(j, i);
}

namespace {

// M's upper triangle in compressed columns (stype 1: symmetric, upper).
cholmod_sparse* upper_triangle(const Mat& M, cholmod_common* c) {
    std::size_t entries = 0;
    for (int j = 0; j < M.cols; ++j)
        for (int i = 0; i <= j; ++i) entries += M(i, j) != 0;
    cholmod_sparse* S = cholmod_allocate_sparse(M.rows, M.cols, entries, 1, 1, 1, CHOLMOD_REAL, c);
    if (S == nullptr) return nullptr;
    int* p = static_cast<int*>(S->p);
    int* index = static_cast<int*>(S->i);
    double* value = static_cast<double*>(S->x);
    int next = 0;
    for (int j = 0; j < M.cols; ++j) {
        p[j] = next;
        for (int i = 0; i <= j; ++i) {
            if (M(i, j) == 0) continue;
            index[next] = i;
            value[next++] = M(i, j);
        }
    }
    p[M.cols] = next;
    return S;
}

cholmod_dense dense_view(Mat B) {
    cholmod_dense b;
    b.nrow = B.rows;
    b.ncol = B.cols;
    b.nzmax = B.count();
    b.d = B.rows;
    b.x = B.data;
    b.z = nullptr;
    b.xtype = CHOLMOD_REAL;
    b.dtype = CHOLMOD_DOUBLE;
    return b;
}

// B <- (L L')^-1 B in place.
bool solve_with(cholmod_factor* L, Mat B, cholmod_common* c) {
    cholmod_dense b = dense_view(B);
    cholmod_dense* x = cholmod_solve(CHOLMOD_A, L, &b, c);
    if (x == nullptr) return false;
    // B is written only once the solve has succeeded, so a failure leaves it as it was.
    std::copy(static_cast<double*>(x->x), static_cast<double*>(x->x) + B.count(), B.data);
    cholmod_free_dense(&x, c);
    return true;
}

void start_quietly(cholmod_common* c) {
    cholmod_start(c);
    c->print = 0;
    c->error_handler = nullptr;
}

bool factor_and_solve(cholmod_sparse* S, Mat B, cholmod_common* c) {
    cholmod_factor* L = cholmod_analyze(S, c);
    if (L == nullptr) return false;
    // cholmod_factorize() can return true for a matrix that is not positive definite, so the
    // status is tested too, before the factor is used.
    const bool ok = cholmod_factorize(S, L, c) && c->status == CHOLMOD_OK &&
                    cholmod_rcond(L, c) >= DBL_EPSILON && solve_with(L, B, c);
    cholmod_free_factor(&L, c);
    return ok;
}

}  // namespace

bool sparse_spd_solve(const Mat& M, Mat B) {
    // With no right-hand sides there is nothing to solve, which counts as success unless M is
    // empty.
    if (M.rows == 0 || B.cols == 0) return M.rows > 0;
    cholmod_common c;
    start_quietly(&c);
    cholmod_sparse* S = upper_triangle(M, &c);
    const bool ok = S != nullptr && factor_and_solve(S, B, &c);
    cholmod_free_sparse(&S, &c);
    cholmod_finish(&c);
    return ok;
}

GramFactor::GramFactor() : common_(new cholmod_common) { start_quietly(common_.get()); }

GramFactor::~GramFactor() {
    // The factor is released through the common it was made with, so this must come before
    // cholmod_finish().
    cholmod_free_factor(&factor_, common_.get());
    cholmod_finish(common_.get());
}

// The rows of A are the columns of A' (n x m), which CHOLMOD factors as
// A' (A')' = A'A when given unsymmetric.
std::unique_ptr<GramFactor> GramFactor::factor(const SparseRows& rows) {
    std::unique_ptr<GramFactor> g(new GramFactor);
    cholmod_common* c = g->common_.get();
    // At is a header on the stack that borrows the vectors of rows, so it needs no freeing.
    cholmod_sparse At;
    At.nrow = rows.cols;
    At.ncol = rows.rows;
    At.nzmax = rows.value.size();
    At.p = const_cast<int*>(rows.start.data());
    At.i = const_cast<int*>(rows.column.data());
    At.nz = nullptr;
    At.x = const_cast<double*>(rows.value.data());
    At.z = nullptr;
    At.stype = 0;
    At.itype = CHOLMOD_INT;
    At.xtype = CHOLMOD_REAL;
    At.dtype = CHOLMOD_DOUBLE;
    At.sorted = 1;
    At.packed = 1;
    g->factor_ = cholmod_analyze(&At, c);
    if (g->factor_ == nullptr) return nullptr;
    // Returning null here destroys g, and its destructor releases the factor and the common.
    if (!cholmod_factorize(&At, g->factor_, c) || c->status != CHOLMOD_OK) return nullptr;
    return g;
}

bool GramFactor::solve(Mat B) const { return solve_with(factor_, B, common_.get()); }

}  // namespace pipeline
}  // namespace vantor
