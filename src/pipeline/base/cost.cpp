#include "pipeline/base/cost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "blas_lapack.h"
#include "vantor.h"

namespace vantor {
namespace pipeline {

namespace {

constexpr double kDoubleBytes = sizeof(double);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// dgesdd's work array, in doubles, for an r x c matrix with singular
// vectors (LAPACK's minimum for jobz = "A", "S" or "O").
double svd_work(double r, double c) {
    const double small = std::min(r, c), large = std::max(r, c);
    return 3 * small * small + std::max(large, 4 * small * small + 4 * small);
}

// The reduction's temporaries, at their peak inside Reduction's constructor:
// A N (m x n1) and then the larger of the equalities' SVD (U k x k, V n x n,
// a copy of E and the work) and the SVD of an ill-conditioned A N (A'A, V,
// V', a copy of A N, the work and A Tv).
double reduction_doubles(double n, double m, double k, double n1) {
    const double equalities = k > 0 ? k * k + n * n + k * n + svd_work(k, n) : 0;
    const double columns = 3 * n1 * n1 + 2 * m * n1 + svd_work(m, n1);
    return m * n1 + std::max(equalities, columns);
}

// The phases' peak: the feasibility phase's problem (m + n1 + 2 rows,
// n1 + 1 columns), the core's workspace for it, and the start's or the
// polish's normal equations and copies beside them.
double phase_doubles(double n1, double m, double L) {
    const double cols = n1 + 1, rows = m + n1 + 2;
    return rows * cols + core_work_doubles(cols, rows, L + 1) + 2 * cols * cols + m * cols;
}

// The best of three timings of f, in seconds.
template <typename F>
double best_seconds(F f) {
    double best = std::numeric_limits<double>::infinity();
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

}  // namespace

double core_work_doubles(double n, double m, double L) {
    return VANTOR_REAL_WORK_PER_VAR_SQUARED * n * n + VANTOR_REAL_WORK_PER_VAR * n +
           VANTOR_REAL_WORK_PER_ROW * m + VANTOR_REAL_WORK_PER_CONE * L;
}

namespace {

// f(size) for each cone, the extra one included.
template <typename F>
void each_cone(const ConeSizes& cones, F f) {
    for (int j = 0; j < cones.count; ++j) f(static_cast<double>(cones.sizes[j]));
    if (cones.extra > 0) f(cones.extra);
}

}  // namespace

void iteration_flops(double n, const ConeSizes& cones, double& dense, double& rank_one) {
    const double triangle = n * (n + 1);
    double m = 0, L = 0;
    each_cone(cones, [&](double size) {
        m += size;
        L += 1;
    });
    dense = (m - L) * triangle + n * n * n / 3;
    rank_one = 2 * L * triangle + 8 * m * n + 16 * n * n;
}

double iteration_seconds(double n, const ConeSizes& cones, const FlopRates& rates) {
    if (!rates.known()) return kNaN;
    const double triangle = n * (n + 1);
    const double pass = triangle / rates.rank_one;
    double seconds = n * n * n / 3 / rates.dense + 16 * n * n / rates.rank_one;
    int j = 0;
    each_cone(cones, [&](double size) {
        const double head = size - 1;
        const double share = cones.share != nullptr && j < cones.count ? cones.share[j] : 1;
        if (head > 0) seconds += std::max(head * triangle / rates.dense, pass);
        seconds += 2 * share * pass + 8 * size * n / rates.rank_one;
        ++j;
    });
    return seconds;
}

// The Gram matrix m n^2 (a dsyrk) and its eigenvalues: dsyevr's reduction
// to tridiagonal form, 4 n^3 / 3, half of it in symmetric matrix-vector
// products at the speed of memory and half in level-3 updates; then the SVD
// of E (k > 0).  A sparse A's Gram matrix costs its rows' products, next to
// nothing, and its Cholesky factor n^3 / 3.
double setup_seconds(const CostShape& s, const FlopRates& rates) {
    if (!rates.known()) return kNaN;
    const double n1 = std::max(1.0, s.n - std::min(s.k, s.n));
    const double equalities = s.k > 0 ? svd_seconds(s.k, s.n, rates) : 0;
    if (s.sparse) return equalities + n1 * n1 * n1 / 3 / rates.dense;
    const double cube = 2 * n1 * n1 * n1 / 3;
    return equalities + (s.m * n1 * n1 + cube) / rates.dense + cube / rates.rank_one;
}

// dgesdd with V, about 4 r c^2 + 8 c^3 for r >= c (Golub and Van Loan's
// count): the reduction to bidiagonal form, 4 r c^2 - 4 c^3 / 3, half in
// matrix-vector products, and the rest at the level-3 rate.
double svd_seconds(double m, double n, const FlopRates& rates) {
    if (!rates.known()) return kNaN;
    const double r = std::max(m, n), c = std::min(m, n);
    const double bidiagonal = 4 * r * c * c - 4 * c * c * c / 3;
    const double rest = 4 * r * c * c + 8 * c * c * c - bidiagonal;
    return (bidiagonal / 2 + rest) / rates.dense + bidiagonal / 2 / rates.rank_one;
}

namespace {

double dikin_solve_flops(double n, double m) { return m * n * n + n * n * n / 3; }

// Zeroing, mirroring and compressing the n x n Gram matrix, and the solve's
// copies: about eight passes.
double sparse_dikin_seconds(double n, const FlopRates& rates) { return 8 * n * n / rates.rank_one; }

}  // namespace

double dual_start_seconds(double n, double m, const FlopRates& rates, bool sparse) {
    if (!rates.known()) return kNaN;
    if (sparse) return 2 * sparse_dikin_seconds(n, rates);
    return 2 * dikin_solve_flops(n, m) / rates.dense;
}

double polish_seconds(double n, double m, const FlopRates& rates, bool sparse) {
    if (!rates.known()) return kNaN;
    if (sparse) return sparse_dikin_seconds(n, rates);
    const double qr = 2 * m * n * n - 2 * n * n * n / 3;
    return (dikin_solve_flops(n, m) + 2 * std::max(0.0, qr)) / rates.dense;
}

double multiplier_seconds(double n, double k, const FlopRates& rates) {
    if (!rates.known()) return kNaN;
    return 8 * k * k * n / rates.rank_one;
}

CostEstimate estimate_cost(const CostShape& s, const int* cone_sizes, const double* shares,
                           const FlopRates& rates) {
    // Equalities of full row rank leave n - k variables.
    const double n1 = std::max(1.0, s.n - std::min(s.k, s.n));
    CostEstimate e;
    const double core = core_work_doubles(n1 + 1, s.m + n1 + 2, s.L + 1);
    e.core_bytes = kDoubleBytes * core + sizeof(int) * (n1 + 1);
    // The dense data as the pipeline reads it and presolve's two copies
    // (the equilibrated problem and one with rows removed or paired), then
    // what the reduction keeps: A N, N, the Cholesky factor of A'A and the
    // change of variables of an ill-conditioned A N.
    const double data = 3 * (s.m + s.k) * s.n;
    const double kept = s.m * n1 + (s.k > 0 ? s.n * n1 : 0) + 3 * n1 * n1;
    const double peak =
        data + kept + std::max(reduction_doubles(s.n, s.m, s.k, n1), phase_doubles(n1, s.m, s.L));
    e.pipeline_bytes = kDoubleBytes * peak - e.core_bytes;
    e.bytes = kDoubleBytes * peak;
    // The feasibility phase's core problem: n1 + 1 variables, the cones and
    // the bounding cone.
    const ConeSizes cones{cone_sizes, static_cast<int>(s.L), n1 + 2, shares};
    iteration_flops(n1 + 1, cones, e.dense_flops, e.rank_one_flops);
    e.iteration_seconds = iteration_seconds(n1 + 1, cones, rates);
    e.setup_seconds = setup_seconds(s, rates);
    e.svd_seconds = svd_seconds(s.m, n1, rates);
    return e;
}

// A dsyrk of 64 rows into a 384 x 384 triangle (the head rows' update at
// the size of a small problem) and dsyr updates of a 1536 x 1536 triangle
// (9 MB, about the Newton matrix of the problems where the time matters;
// a larger one, beyond the caches, runs slower, a smaller one faster).
FlopRates measure_flop_rates() {
    const int n3 = 384, k3 = 64, n2 = 1536, one = 1;
    const double unit = 1.0, scale = 1e-3;
    std::vector<double> a(static_cast<std::size_t>(n3) * k3), c(static_cast<std::size_t>(n3) * n3);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = 1.0 / static_cast<double>(i % 97 + 1);
    const double t3 = best_seconds(
        [&] { dsyrk_("U", "T", &n3, &k3, &scale, a.data(), &k3, &unit, c.data(), &n3, 1, 1); });
    std::vector<double> x(n2), h(static_cast<std::size_t>(n2) * n2);
    for (int i = 0; i < n2; ++i) x[i] = 1.0 / (i + 1);
    const double t2 =
        best_seconds([&] { dsyr_("U", &n2, &scale, x.data(), &one, h.data(), &n2, 1); });
    FlopRates r;
    r.dense = static_cast<double>(k3) * n3 * (n3 + 1) / std::max(t3, 1e-9);
    r.rank_one = static_cast<double>(n2) * (n2 + 1) / std::max(t2, 1e-9);
    return r;
}

}  // namespace pipeline
}  // namespace vantor
