#include "pipeline/transforms/sparse_gram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "pipeline/base/numeric.h"
#include "pipeline/base/sparse_rows.h"

extern "C" void dpocon_(const char* uplo, const int* n, const double* a, const int* lda,
                        const double* anorm, double* rcond, double* work, int* iwork, int* info,
                        std::size_t uplo_len);

namespace vantor {
namespace pipeline {

namespace {

// The power iteration stops when its Rayleigh quotient moves by less than
// this, relative, or after kPowerSteps steps.
constexpr double kPowerTolerance = 1e-9;
constexpr int kPowerSteps = 200;

// The largest eigenvalue of A'A: power iteration x <- A'A x / ||A'A x||.
double largest_eigenvalue(const SparseRows& r, int n) {
    const int rows = r.rows;
    std::vector<double> x(n), y(rows);
    for (int j = 0; j < n; ++j) x[j] = 1.0 + (j % 7) / 7.0;
    double quotient = 0;
    for (int step = 0; step < kPowerSteps; ++step) {
        const double xx = sum_squares(x.data(), n);
        for (int i = 0; i < rows; ++i) {
            double s = 0;
            for (int p = r.start[i]; p < r.start[i + 1]; ++p) s += r.value[p] * x[r.column[p]];
            y[i] = s;
        }
        const double next = sum_squares(y.data(), rows) / xx;
        std::fill(x.begin(), x.end(), 0.0);
        for (int i = 0; i < rows; ++i)
            for (int p = r.start[i]; p < r.start[i + 1]; ++p) x[r.column[p]] += r.value[p] * y[i];
        const double scale = 1 / std::sqrt(sum_squares(x.data(), n));
        for (double& e : x) e *= scale;
        const bool settled = std::fabs(next - quotient) <= kPowerTolerance * next;
        quotient = next;
        if (settled) break;
    }
    return quotient;
}

}  // namespace

bool sparse_gram(const Mat& A, Mat M, Mat R, GramEstimate& estimate, Arena& arena) {
    const SparseRows rows = sparse_rows(A);
    std::fill(M.data, M.data + M.count(), 0.0);
    add_row_products(rows, nullptr, M);
    mirror_upper(M);
    std::copy(M.data, M.data + M.count(), R.data);
    if (!chol(R)) return false;
    const int n = M.cols;
    double anorm = 0;
    for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += std::fabs(M(i, j));
        anorm = std::max(anorm, s);
    }
    Arena::Frame frame(arena);
    Vec work = arena.doubles(3 * n);
    IVec iwork = arena.ints(n);
    double rcond = 0;
    int info = 0;
    dpocon_("U", &n, R.data, &n, &anorm, &rcond, work.data, iwork.data, &info, 1);
    if (info != 0 || !(rcond > 0)) return false;
    // rcond = 1 / (||M||_1 ||M^-1||_1), and ||M^-1||_2 <= ||M^-1||_1.
    estimate.lambda_min = rcond * anorm;
    estimate.lambda_max = largest_eigenvalue(rows, n);
    return std::isfinite(estimate.lambda_max) && estimate.lambda_max > 0;
}

}  // namespace pipeline
}  // namespace vantor
