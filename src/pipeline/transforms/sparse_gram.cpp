#include "pipeline/transforms/sparse_gram.h"

#include <cmath>
#include <vector>

#include "pipeline/base/numeric.h"

namespace vantor {
namespace pipeline {

namespace {

// Each iteration stops when its Rayleigh quotient moves by less than this,
// relative, or after kSteps steps.
constexpr double kTolerance = 1e-9;
constexpr int kSteps = 200;

// x <- x / ||x||; returns ||x||^2 before.
double normalise(std::vector<double>& x) {
    const double squares = sum_squares(x.data(), static_cast<int>(x.size()));
    const double scale = 1 / std::sqrt(squares);
    for (double& e : x) e *= scale;
    return squares;
}

// The deterministic start of both iterations, with a component along
// every eigenvector but for a measure-zero coincidence.
std::vector<double> start_vector(int n) {
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) x[j] = 1.0 + std::sin(1.0 + j);
    normalise(x);
    return x;
}

// The largest eigenvalue of A'A: x <- A'A x / ||A'A x||, the quotient
// ||A x||^2 for unit x.
double largest_eigenvalue(const SparseRows& r) {
    std::vector<double> x = start_vector(r.cols), y(r.rows);
    double quotient = 0;
    for (int step = 0; step < kSteps; ++step) {
        for (int i = 0; i < r.rows; ++i) {
            double s = 0;
            for (int p = r.start[i]; p < r.start[i + 1]; ++p) s += r.value[p] * x[r.column[p]];
            y[i] = s;
        }
        const double next = sum_squares(y.data(), r.rows);
        std::fill(x.begin(), x.end(), 0.0);
        for (int i = 0; i < r.rows; ++i)
            for (int p = r.start[i]; p < r.start[i + 1]; ++p) x[r.column[p]] += r.value[p] * y[i];
        normalise(x);
        const bool settled = std::fabs(next - quotient) <= kTolerance * next;
        quotient = next;
        if (settled) break;
    }
    return quotient;
}

// The smallest: x <- (A'A)^-1 x / ||(A'A)^-1 x||, the quotient
// x'(A'A)^-1 x for unit x estimating 1 / lambda_min; 0 when a solve failed.
double smallest_eigenvalue(const GramFactor& g, int n) {
    std::vector<double> x = start_vector(n), y(n);
    double quotient = 0;
    for (int step = 0; step < kSteps; ++step) {
        y = x;
        if (!g.solve({y.data(), n, 1})) return 0;
        const double next = dot(x.data(), y.data(), n);
        x = y;
        normalise(x);
        const bool settled = std::fabs(next - quotient) <= kTolerance * next;
        quotient = next;
        if (settled) break;
    }
    return quotient > 0 ? 1 / quotient : 0;
}

}  // namespace

std::unique_ptr<GramFactor> sparse_gram(const Mat& A, GramEstimate& estimate) {
    const SparseRows rows = sparse_rows(A);
    std::unique_ptr<GramFactor> g = GramFactor::factor(rows);
    if (!g) return nullptr;
    estimate.lambda_max = largest_eigenvalue(rows);
    estimate.lambda_min = smallest_eigenvalue(*g, A.cols);
    if (!(estimate.lambda_min > 0) || !std::isfinite(estimate.lambda_max)) return nullptr;
    return g;
}

}  // namespace pipeline
}  // namespace vantor
