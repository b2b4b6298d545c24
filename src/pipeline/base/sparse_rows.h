// The rows of a large, mostly zero dense-stored matrix as lists of their
// nonzeros, for the products whose dense form costs m n^2 whatever the
// sparsity: Gram matrices sum_i w_i a_i a_i' cost sum_i nnz(a_i)^2 this
// way.  Only matrices that pass mostly_zero() take this route, so that
// every dense problem keeps its dense products, bit for bit.
#ifndef VANTOR_PIPELINE_SPARSE_ROWS_H
#define VANTOR_PIPELINE_SPARSE_ROWS_H

#include <memory>
#include <vector>

#include "pipeline/base/arena.h"

struct cholmod_common_struct;
struct cholmod_factor_struct;

namespace vantor {
namespace pipeline {

struct SparseRows {
    int rows = 0, cols = 0;
    std::vector<int> start;  // row i's entries are [start[i], start[i + 1])
    std::vector<int> column;
    std::vector<double> value;
};

// At least 500 columns and at most 5% of the entries nonzero: there the
// row products cost a small share of the dense ones (and below 500
// columns the dense products take milliseconds).
bool mostly_zero(const Mat& A);

SparseRows sparse_rows(const Mat& A);

// M += sum_i weight_i a_i a_i' in M's upper triangle (weight null: all 1);
// mirror_upper() then copies the upper triangle into the lower.
void add_row_products(const SparseRows& r, const double* weight, Mat M);
void mirror_upper(Mat M);

// B <- M^-1 B for a symmetric positive definite M (n x n, its upper
// triangle read) whose pattern is sparse, by CHOLMOD's sparse Cholesky
// with its fill-reducing ordering; M's zeros are dropped.  False when M is
// not numerically definite or its factor's diagonal spans more than
// 1 / DBL_EPSILON (CHOLMOD's estimate of the reciprocal condition number,
// as solve() refuses an LU); B is then unchanged.
bool sparse_spd_solve(const Mat& M, Mat B);

// A'A of a mostly zero A factored by CHOLMOD (L L' = P A'A P', from A's
// rows without forming A'A), for the least squares of the reduced
// problem.  Solves are not synchronised: a factor belongs to one solve.
class GramFactor {
  public:
    // Null when A'A is not numerically positive definite.
    static std::unique_ptr<GramFactor> factor(const SparseRows& rows);
    ~GramFactor();
    GramFactor(const GramFactor&) = delete;
    GramFactor& operator=(const GramFactor&) = delete;
    // B <- (A'A)^-1 B; false when CHOLMOD failed (memory).
    bool solve(Mat B) const;

  private:
    GramFactor();
    std::unique_ptr<cholmod_common_struct> common_;
    cholmod_factor_struct* factor_ = nullptr;
};

}  // namespace pipeline
}  // namespace vantor

#endif
