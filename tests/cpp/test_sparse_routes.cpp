// The sparse routes of the reduction and the Dikin matrix against their
// dense forms, and the engine's choice: a mostly zero A's row products
// equal the dense Gram matrices, its sparse Cholesky solve the dense LU's,
// the reduction's estimates of its extreme
// singular values bracket LAPACK's eigenvalues, and the choice gives the
// dense core a dense A and the structured engine a sparse chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "pipeline/base/cones.h"
#include "pipeline/base/numeric.h"
#include "pipeline/base/sparse_rows.h"
#include "pipeline/engine/engine_choice.h"
#include "pipeline/transforms/sparse_gram.h"

namespace vp = vantor::pipeline;

namespace {

// m x n with `per_row` random entries a row and a unit diagonal on the
// first n rows (full column rank), unit columns.
std::vector<double> sparse_matrix(int m, int n, int per_row, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> column(0, n - 1);
    std::vector<double> A(static_cast<std::size_t>(m) * n, 0.0);
    for (int i = 0; i < m; ++i) {
        if (i < n) A[i + static_cast<std::size_t>(m) * i] = 3.0;
        for (int e = 0; e < per_row; ++e)
            A[i + static_cast<std::size_t>(m) * column(rng)] = normal(rng);
    }
    for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int i = 0; i < m; ++i)
            s += A[i + static_cast<std::size_t>(m) * j] * A[i + static_cast<std::size_t>(m) * j];
        for (int i = 0; i < m; ++i) A[i + static_cast<std::size_t>(m) * j] /= std::sqrt(s);
    }
    return A;
}

double max_difference(const vp::Mat& X, const vp::Mat& Y) {
    double d = 0;
    for (std::size_t k = 0; k < X.count(); ++k) d = std::max(d, std::fabs(X[k] - Y[k]));
    return d;
}

TEST(SparseRoutes, RowProductsEqualTheDenseGramMatrices) {
    const int m = 1500, n = 600;
    std::vector<double> a = sparse_matrix(m, n, 3, 1);
    vp::Mat A{a.data(), m, n};
    ASSERT_TRUE(vp::mostly_zero(A));
    vp::Arena arena;
    vp::Mat dense = arena.matrix(n, n), rows = arena.matrix(n, n);
    vp::crossprod(A, dense);
    vp::add_row_products(vp::sparse_rows(A), nullptr, rows);
    vp::mirror_upper(rows);
    EXPECT_LT(max_difference(dense, rows), 1e-13);
    // The Dikin matrix of 500 cones of size 3 at an interior z: the sparse
    // route against the product written out, S'S - A' diag A.
    std::vector<int> sizes(m / 3, 3);
    vp::Layout lay = vp::make_layout(sizes.data(), static_cast<int>(sizes.size()), arena);
    std::vector<double> z(m);
    for (int i = 0; i < m; ++i) z[i] = i % 3 == 2 ? 2.0 : 0.3 * std::sin(i + 1.0);
    vp::Mat gram = arena.matrix(n, n);
    vp::dikin_gram(z.data(), A, lay, gram, arena);
    vp::Mat expect = arena.matrix(n, n);
    for (int c = 0; c < m / 3; ++c) {
        const double det =
            z[3 * c + 2] * z[3 * c + 2] - z[3 * c] * z[3 * c] - z[3 * c + 1] * z[3 * c + 1];
        for (int p = 0; p < n; ++p) {
            for (int q = 0; q < n; ++q) {
                double sp = 0, sq = 0, diag = 0;
                for (int r = 0; r < 3; ++r) {
                    const int i = 3 * c + r;
                    sp += z[i] * A(i, p);
                    sq += z[i] * A(i, q);
                    diag += (r == 2 ? 1.0 : -1.0) * det / 2 * A(i, p) * A(i, q);
                }
                expect(p, q) += sp * sq - diag;
            }
        }
    }
    EXPECT_LT(max_difference(gram, expect), 1e-12);
    // Its sparse Cholesky solve against the dense LU of the same matrix.
    vp::Mat sparse_x = arena.matrix(n, 2), dense_x = arena.matrix(n, 2);
    for (int k = 0; k < 2 * n; ++k) sparse_x[k] = dense_x[k] = std::cos(k + 0.5);
    ASSERT_TRUE(vp::sparse_spd_solve(gram, sparse_x));
    vp::Mat copy = arena.copy(gram);
    ASSERT_TRUE(vp::solve(copy, dense_x, arena));
    double largest = 0;
    for (std::size_t k = 0; k < dense_x.count(); ++k)
        largest = std::max(largest, std::fabs(dense_x[k]));
    EXPECT_LT(max_difference(sparse_x, dense_x), 1e-9 * largest);
    // A singular matrix is refused, its right-hand side left as it was.
    vp::Mat singular = arena.matrix(n, n), rhs = arena.matrix(n, 1);
    for (int j = 0; j + 1 < n; ++j) singular(j, j) = 1;
    for (int k = 0; k < n; ++k) rhs[k] = 1;
    EXPECT_FALSE(vp::sparse_spd_solve(singular, rhs));
    EXPECT_EQ(rhs[n - 1], 1);
}

TEST(SparseRoutes, GramFactorSolvesAndEstimatesBracketTheEigenvalues) {
    const int m = 1200, n = 500;
    std::vector<double> a = sparse_matrix(m, n, 4, 2);
    vp::Mat A{a.data(), m, n};
    vp::GramEstimate est;
    std::unique_ptr<vp::GramFactor> g = vp::sparse_gram(A, est);
    ASSERT_TRUE(g != nullptr);
    vp::Arena arena;
    vp::Mat M = arena.matrix(n, n);
    vp::crossprod(A, M);
    vp::Vec ev = arena.doubles(n);
    ASSERT_TRUE(vp::sym_eigenvalues(M, ev, arena));  // descending
    // Rayleigh quotients: the largest from below, the smallest from above.
    EXPECT_LE(est.lambda_max, ev[0] * (1 + 1e-12));
    EXPECT_GT(est.lambda_max, ev[0] * (1 - 1e-4));
    EXPECT_GE(est.lambda_min, ev[n - 1] * (1 - 1e-12));
    EXPECT_LT(est.lambda_min, ev[n - 1] * (1 + 1e-3));
    // The factor's solve against the dense LU of A'A.
    vp::Mat x = arena.matrix(n, 1), y = arena.matrix(n, 1);
    for (int k = 0; k < n; ++k) x[k] = y[k] = std::cos(k + 0.5);
    ASSERT_TRUE(g->solve(x));
    ASSERT_TRUE(vp::solve(M, y, arena));
    EXPECT_LT(max_difference(x, y), 1e-10);
    // Dependent columns: no factor, or one whose smallest eigenvalue is
    // rounding (the reduction then sends A to the SVD).
    for (int i = 0; i < m; ++i) A(i, 1) = A(i, 0);
    g = vp::sparse_gram(A, est);
    EXPECT_TRUE(g == nullptr || est.lambda_min < 1e-10 * est.lambda_max);
}

// A chain of p points in the plane (the sum-of-norms model: 2p - 1 cones
// of size 3 over 4p - 1 variables) and a dense random A of the same size.
TEST(SparseRoutes, EngineChoiceFollowsTheStructure) {
    const int p = 200, n = 4 * p - 1, m = 6 * p - 3;
    std::vector<double> chain(static_cast<std::size_t>(m) * n, 0.0);
    auto at = [&](int i, int j) -> double& { return chain[i + static_cast<std::size_t>(m) * j]; };
    for (int i = 0; i < p; ++i) {
        at(3 * i, 2 * i) = at(3 * i + 1, 2 * i + 1) = -1;
        at(3 * i + 2, 2 * p + i) = 1;
    }
    for (int i = 0; i + 1 < p; ++i) {
        const int r = 3 * (p + i);
        at(r, 2 * i + 2) = at(r + 1, 2 * i + 3) = 1;
        at(r, 2 * i) = at(r + 1, 2 * i + 1) = -1;
        at(r + 2, 3 * p + i) = 1;
    }
    std::vector<int> sizes(2 * p - 1, 3);
    vp::Arena arena;
    vp::Layout lay = vp::make_layout(sizes.data(), static_cast<int>(sizes.size()), arena);
    const vp::FlopRates rates{2e10, 4e9};
    const auto auto_choice = [&](std::vector<double>& a) {
        return vp::engine::choose_engine({a.data(), m, n}, lay, vp::EngineSetting::kAuto, rates);
    };
    const vp::engine::EngineChoice sparse = auto_choice(chain);
    EXPECT_TRUE(sparse.structured);
    EXPECT_EQ(sparse.reason, vp::engine::EngineReason::kCheaper);
    EXPECT_LT(sparse.structured_cost, sparse.dense_cost / 100);
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> dense(chain.size());
    for (double& e : dense) e = normal(rng);
    const vp::engine::EngineChoice full = auto_choice(dense);
    EXPECT_FALSE(full.structured);
    EXPECT_EQ(full.reason, vp::engine::EngineReason::kDenseMatrix);
    const vp::engine::EngineChoice forced =
        vp::engine::choose_engine({dense.data(), m, n}, lay, vp::EngineSetting::kStructured, rates);
    EXPECT_TRUE(forced.structured);
    EXPECT_EQ(forced.reason, vp::engine::EngineReason::kForced);
}

}  // namespace
