// Problems for the structured engine's tests and benchmark: a strictly
// feasible start for a given A, and the sparse sum-of-norms chain.
#ifndef VANTOR_TESTS_ENGINE_FIXTURES_H
#define VANTOR_TESTS_ENGINE_FIXTURES_H

#include <cstddef>
#include <random>
#include <vector>

#include "test_support.h"

namespace vt {

// A strictly feasible start for the given A, as random_problem builds
// one: u0 and z inside the cones, f = A'z, b = u0 - A x, f'x = -2 u0'z.
inline Problem with_start(const std::vector<int>& sizes, int n, std::vector<double> A,
                          unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Problem pr;
    pr.sizes = sizes;
    pr.n = n;
    pr.A = std::move(A);
    const int m = pr.m();
    const std::vector<double> u0 = interior_point(sizes, rng);
    pr.z = interior_point(sizes, rng);
    pr.f.assign(n, 0.0);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < m; ++i) pr.f[k] += pr.A[i + static_cast<std::size_t>(m) * k] * pr.z[i];
    pr.x.resize(n);
    for (double& v : pr.x) v = normal(rng);
    const double scale = -2.0 * dot(u0, pr.z) / dot(pr.f, pr.x);
    for (double& v : pr.x) v *= scale;
    pr.b = u0;
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < m; ++i) pr.b[i] -= pr.A[i + static_cast<std::size_t>(m) * k] * pr.x[k];
    return pr;
}

// Sum of norms along a chain of `points` points y_i in the plane, each
// drawn to its own datum and to its neighbour: cones (y_i; t_i) and
// (y_{i+1} - y_i; s_i) (the data sit in b), n = 4 points - 1.
inline Problem sum_of_norms(int points, unsigned seed) {
    const int n = 4 * points - 1, m = 6 * points - 3;
    std::vector<double> A(static_cast<std::size_t>(m) * n, 0.0);
    auto at = [&](int i, int k) -> double& { return A[i + static_cast<std::size_t>(m) * k]; };
    for (int i = 0; i < points; ++i) {
        at(3 * i, 2 * i) = 1.0;
        at(3 * i + 1, 2 * i + 1) = 1.0;
        at(3 * i + 2, 2 * points + i) = 1.0;
    }
    for (int i = 0; i + 1 < points; ++i) {
        const int row = 3 * (points + i);
        for (int d = 0; d < 2; ++d) {
            at(row + d, 2 * (i + 1) + d) = 1.0;
            at(row + d, 2 * i + d) = -1.0;
        }
        at(row + 2, 3 * points + i) = 1.0;
    }
    return with_start(std::vector<int>(2 * points - 1, 3), n, A, seed);
}

}  // namespace vt

#endif
