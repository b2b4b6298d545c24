#include "pipeline/base/sparse_rows.h"

#include <cstddef>

namespace vantor {
namespace pipeline {

namespace {

constexpr int kSparseColumns = 500;
constexpr double kSparseShare = 0.05;

}  // namespace

bool mostly_zero(const Mat& A) {
    if (A.cols < kSparseColumns) return false;
    std::size_t nonzeros = 0;
    for (std::size_t k = 0; k < A.count(); ++k) nonzeros += A[k] != 0;
    return static_cast<double>(nonzeros) <= kSparseShare * static_cast<double>(A.count());
}

SparseRows sparse_rows(const Mat& A) {
    SparseRows r;
    r.rows = A.rows;
    r.cols = A.cols;
    std::vector<int> next(A.rows + 1, 0);
    for (int j = 0; j < A.cols; ++j)
        for (int i = 0; i < A.rows; ++i) next[i + 1] += A(i, j) != 0;
    for (int i = 0; i < A.rows; ++i) next[i + 1] += next[i];
    r.start = next;
    r.column.resize(next[A.rows]);
    r.value.resize(next[A.rows]);
    for (int j = 0; j < A.cols; ++j) {
        for (int i = 0; i < A.rows; ++i) {
            if (A(i, j) == 0) continue;
            r.column[next[i]] = j;
            r.value[next[i]++] = A(i, j);
        }
    }
    return r;
}

// The upper triangle row by row (a row's columns are in increasing order),
// then mirrored: M's lower triangle is rewritten from the upper, so M must
// be symmetric on entry.
void add_row_products(const SparseRows& r, const double* weight, Mat M) {
    for (int i = 0; i < r.rows; ++i) {
        const double w = weight != nullptr ? weight[i] : 1.0;
        if (w == 0) continue;
        for (int p = r.start[i]; p < r.start[i + 1]; ++p) {
            const double wp = w * r.value[p];
            double* column = M.col(r.column[p]);
            for (int q = r.start[i]; q <= p; ++q) column[r.column[q]] += wp * r.value[q];
        }
    }
    for (int j = 0; j < M.cols; ++j)
        for (int i = j + 1; i < M.rows; ++i) M(i, j) = M(j, i);
}

}  // namespace pipeline
}  // namespace vantor
