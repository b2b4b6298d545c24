// Shared fixtures of the C++ tests: problems in the solver's layout, a runner
// that sizes and calls socp exactly as a C caller would, random strictly
// feasible problems, and direct cone arithmetic to check results against.
#ifndef VANTOR_TESTS_TEST_SUPPORT_H
#define VANTOR_TESTS_TEST_SUPPORT_H

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "vantor.h"

namespace vt {

// A value the solver never produces, for cells that must stay untouched.
constexpr double kSentinel = -7.25e77;
constexpr int kIntSentinel = -424242;

struct Problem {
    std::vector<int> sizes;  // N_1..N_L
    int n = 0;
    std::vector<double> f;  // n
    std::vector<double> A;  // m x n, column-major, leading dimension m
    std::vector<double> b;  // m
    std::vector<double> x;  // n, strictly feasible start
    std::vector<double> z;  // m, strictly feasible start with A'z = f
    int L() const { return static_cast<int>(sizes.size()); }
    int m() const {
        int s = 0;
        for (int v : sizes) s += v;
        return s;
    }
    double a(int i, int k) const {
        return A[static_cast<std::size_t>(i) +
                 static_cast<std::size_t>(m()) * static_cast<std::size_t>(k)];
    }
};

struct Settings {
    double abs_tol = 0.0;
    double rel_tol = 0.0;
    double target = 0.0;
    double nu = 1.0;
    int limit = 10;
    int mode = 0;
    // Columns of sentinel beyond those socp_getwork asks for, to show that
    // nothing past the last iteration's column is written.
    int extra_history_cols = 2;
};

// Contents the real and integer workspaces get before the call.
struct Prefill {
    std::vector<double> real;  // cycled over real_work; empty: zeros
    std::vector<int> integer;  // cycled over int_work; empty: zeros
};

struct Result {
    int ret = 0;
    int iterations = 0;
    int status = 0;
    std::vector<double> x, z;
    std::vector<double> history;  // rows x cols, sentinel-filled before
    int history_rows = 0;
    int history_cols = 0;
    std::vector<double> work;
    std::vector<int> int_work;
    double hist(int r, int k) const {
        return history[static_cast<std::size_t>(r) +
                       static_cast<std::size_t>(history_rows) * static_cast<std::size_t>(k)];
    }
};

// Sizes the arrays with socp_getwork and calls socp once.  The history array
// is filled with kSentinel and has s.extra_history_cols more columns than
// reported, and `status` starts as kIntSentinel.  A history mode of 0 still
// gets a (sentinel) array with one row, so that a write to it would show.
inline Result run(const Problem& pr, const Settings& s, const Prefill& fill = Prefill()) {
    const int L = pr.L();
    int rows = 0, cols = 0, real_size = 0, int_size = 0;
    socp_getwork(&L, pr.sizes.data(), &pr.n, &s.limit, &s.mode, &rows, &cols, &real_size,
                 &int_size);
    Result r;
    r.history_rows = rows;
    r.history_cols = cols;
    const std::size_t hist_len = static_cast<std::size_t>(rows > 0 ? rows : 1) *
                                 static_cast<std::size_t>(cols + s.extra_history_cols);
    r.history.assign(hist_len, kSentinel);
    r.work.assign(static_cast<std::size_t>(real_size), 0.0);
    for (std::size_t i = 0; !fill.real.empty() && i < r.work.size(); ++i)
        r.work[i] = fill.real[i % fill.real.size()];
    r.int_work.assign(static_cast<std::size_t>(int_size), 0);
    for (std::size_t i = 0; !fill.integer.empty() && i < r.int_work.size(); ++i)
        r.int_work[i] = fill.integer[i % fill.integer.size()];
    r.x = pr.x;
    r.z = pr.z;
    r.iterations = s.limit;
    r.status = kIntSentinel;
    r.ret = socp(&L, pr.sizes.data(), &pr.n, pr.f.data(), pr.A.data(), pr.b.data(), r.x.data(),
                 r.z.data(), &s.abs_tol, &s.rel_tol, &s.target, &r.iterations, &s.nu, &r.status,
                 &s.mode, r.history.data(), r.work.data(), r.int_work.data());
    return r;
}

// Number of leading history entries that are no longer the sentinel, or -1
// when a written entry follows an untouched one.
inline int history_written(const Result& r) {
    std::size_t count = 0;
    while (count < r.history.size() && r.history[count] != kSentinel) ++count;
    for (std::size_t i = count; i < r.history.size(); ++i)
        if (r.history[i] != kSentinel) return -1;
    return static_cast<int>(count);
}

// ---- direct cone arithmetic, in long double, for comparison ----

// [v,w]_j for every cone.
inline std::vector<long double> cone_forms(const std::vector<int>& sizes,
                                           const std::vector<double>& v,
                                           const std::vector<double>& w) {
    std::vector<long double> out;
    std::size_t start = 0;
    for (int size : sizes) {
        const std::size_t tail = start + static_cast<std::size_t>(size) - 1;
        long double s = static_cast<long double>(v[tail]) * w[tail];
        for (std::size_t i = start; i < tail; ++i) s -= static_cast<long double>(v[i]) * w[i];
        out.push_back(s);
        start = tail + 1;
    }
    return out;
}

// Every block strictly inside its cone: determinant > 0 and tail > 0.
inline bool strictly_inside(const std::vector<int>& sizes, const std::vector<double>& v) {
    const std::vector<long double> det = cone_forms(sizes, v, v);
    std::size_t start = 0;
    for (std::size_t j = 0; j < sizes.size(); ++j) {
        const std::size_t tail = start + static_cast<std::size_t>(sizes[j]) - 1;
        if (!(det[j] > 0.0L) || !(v[tail] > 0.0)) return false;
        start = tail + 1;
    }
    return true;
}

// u = A x + b.
inline std::vector<double> slack_of(const Problem& pr, const std::vector<double>& x) {
    const int m = pr.m();
    std::vector<double> u(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        long double s = pr.b[static_cast<std::size_t>(i)];
        for (int k = 0; k < pr.n; ++k)
            s += static_cast<long double>(pr.a(i, k)) * x[static_cast<std::size_t>(k)];
        u[static_cast<std::size_t>(i)] = static_cast<double>(s);
    }
    return u;
}

// max_k |(A'z - f)_k| and the scale sum_i |A_ik z_i| + |f_k| it is measured
// against (the largest over k).
inline void dual_residual(const Problem& pr, const std::vector<double>& z, double* residual,
                          double* scale) {
    *residual = 0.0;
    *scale = 0.0;
    for (int k = 0; k < pr.n; ++k) {
        long double s = -static_cast<long double>(pr.f[static_cast<std::size_t>(k)]);
        long double mag = std::fabs(pr.f[static_cast<std::size_t>(k)]);
        for (int i = 0; i < pr.m(); ++i) {
            s += static_cast<long double>(pr.a(i, k)) * z[static_cast<std::size_t>(i)];
            mag += std::fabs(pr.a(i, k) * z[static_cast<std::size_t>(i)]);
        }
        *residual = std::fmax(*residual, static_cast<double>(std::fabs(s)));
        *scale = std::fmax(*scale, static_cast<double>(mag));
    }
}

inline double dot(const std::vector<double>& a, const std::vector<double>& b) {
    long double s = 0.0L;
    for (std::size_t i = 0; i < a.size(); ++i) s += static_cast<long double>(a[i]) * b[i];
    return static_cast<double>(s);
}

// A point strictly inside the product of cones: a random head and a tail that
// exceeds the head's norm by a random margin.
inline std::vector<double> interior_point(const std::vector<int>& sizes, std::mt19937_64& rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> margin(0.2, 2.0);
    std::vector<double> v;
    for (int size : sizes) {
        double head = 0.0;
        for (int i = 0; i + 1 < size; ++i) {
            const double e = normal(rng);
            v.push_back(e);
            head += e * e;
        }
        v.push_back(std::sqrt(head) + margin(rng));
    }
    return v;
}

// A random problem with a strictly feasible primal-dual start: A Gaussian,
// u0 and z inside the cones, f = A'z, b = u0 - A x.  x is scaled so that
// f'x = -2 u0'z; the optimum then lies in [f'x - gap, f'x] (weak duality),
// well below zero, so the relative gap tests have a positive divisor.
inline Problem random_problem(const std::vector<int>& sizes, int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Problem pr;
    pr.sizes = sizes;
    pr.n = n;
    const int m = pr.m();
    pr.A.resize(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
    for (double& v : pr.A) v = normal(rng);
    const std::vector<double> u0 = interior_point(sizes, rng);
    pr.z = interior_point(sizes, rng);
    pr.f.assign(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < n; ++k) {
        double s = 0.0;
        for (int i = 0; i < m; ++i) s += pr.a(i, k) * pr.z[static_cast<std::size_t>(i)];
        pr.f[static_cast<std::size_t>(k)] = s;
    }
    pr.x.resize(static_cast<std::size_t>(n));
    for (double& v : pr.x) v = normal(rng);
    const double fx = dot(pr.f, pr.x);
    const double gap0 = dot(u0, pr.z);
    const double scale = -2.0 * gap0 / fx;
    for (double& v : pr.x) v *= scale;
    pr.b.resize(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        double s = u0[static_cast<std::size_t>(i)];
        for (int k = 0; k < n; ++k) s -= pr.a(i, k) * pr.x[static_cast<std::size_t>(k)];
        pr.b[static_cast<std::size_t>(i)] = s;
    }
    return pr;
}

// The end-to-end example: minimise x1 + x2 subject to ||(x1, x2)|| <= 1, as
// one cone of size 3 (rows (1, 0), (0, 1), (0, 0), b = (0, 0, 1)), started
// at x = (0, 0), z = (1, 1, 2): u = (0, 0, 1), gap 2, f'x = 0, b'z = 2.
inline Problem unit_disc_problem() {
    Problem pr;
    pr.sizes = {3};
    pr.n = 2;
    pr.A = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    pr.b = {0.0, 0.0, 1.0};
    pr.f = {1.0, 1.0};
    pr.x = {0.0, 0.0};
    pr.z = {1.0, 1.0, 2.0};
    return pr;
}

// One variable, one cone of size 1: A = (1), b = 2, x = 0, so u = 2; z = 1
// and f = 1 (A'z = f), gap 2.
inline Problem size_one_cone_problem() {
    Problem pr;
    pr.sizes = {1};
    pr.n = 1;
    pr.A = {1.0};
    pr.b = {2.0};
    pr.x = {0.0};
    pr.z = {1.0};
    pr.f = {1.0};
    return pr;
}

// A zero column of A, which makes the Newton matrix singular so that socp
// takes its least-squares solve: one cone of size 3, n = 2,
// A = ((1, 0, 0)', 0), b = (0, 0, 1), x = (0.5, 0), so u = (0.5, 0, 1);
// z = (0, 0, 1), f = 0.
inline Problem zero_column_problem() {
    Problem pr;
    pr.sizes = {3};
    pr.n = 2;
    pr.A = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    pr.b = {0.0, 0.0, 1.0};
    pr.x = {0.5, 0.0};
    pr.z = {0.0, 0.0, 1.0};
    pr.f = {0.0, 0.0};
    return pr;
}

inline std::string sizes_name(const std::vector<int>& sizes) {
    std::string s;
    for (int v : sizes) s += std::to_string(v) + "_";
    return s;
}

}  // namespace vt

#endif  // VANTOR_TESTS_TEST_SUPPORT_H
