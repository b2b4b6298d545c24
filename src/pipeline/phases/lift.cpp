#include "pipeline/phases/lift.h"

#include <algorithm>
#include <cmath>

#include "pipeline/phases/phases.h"
#include "pipeline/phases/start.h"

namespace vantor {
namespace pipeline {

namespace {

// Relative tolerance of the tests on a column's place in its cone.
constexpr double kLiftTol = 1e-9;

// The range of ln(margin / median) searched for the lifted blocks.
constexpr double kLiftRange = 10;

// The J-product a'J c = a_t c_t - a_h'c_h of two vectors on block k's rows.
double j_product(const Layout& lay, int k, const double* a, const double* c) {
    double s = 0;
    for (int i = lay.starts[k]; i < lay.starts[k] + lay.sizes[k]; ++i)
        if (i != lay.tails[k]) s += a[i] * c[i];
    return a[lay.tails[k]] * c[lay.tails[k]] - s;
}

// tail - ||head|| of u on block k: the margin the feasibility phase's s
// measures (u + s e in K).
double margin(const Layout& lay, int k, const double* u) {
    double hs = 0;
    for (int i = lay.starts[k]; i < lay.starts[k] + lay.sizes[k]; ++i)
        if (i != lay.tails[k]) hs += u[i] * u[i];
    return u[lay.tails[k]] - std::sqrt(hs);
}

double block_norm(const Layout& lay, int k, const double* a) {
    double s = 0;
    for (int i = lay.starts[k]; i < lay.starts[k] + lay.sizes[k]; ++i) s += a[i] * a[i];
    return std::sqrt(s);
}

// How far inside its cone column j lies on block k (relative to its norm):
// positive when strictly inside; 0 when on the boundary with a'J b_k > 0
// and a'J A_k,i = 0 for the block's other columns, so that det grows
// linearly along it at every x; -1 when neither (not liftable).
double lift_quality(const Reduced& Q, int k, int j) {
    const Layout& lay = Q.lay;
    const double* a = Q.A.col(j);
    const double an = block_norm(lay, k, a);
    if (!(an > 0)) return -1;
    const double inside = margin(lay, k, a) / an;
    if (inside > kLiftTol) return inside;
    if (inside < -kLiftTol) return -1;
    if (!(j_product(lay, k, a, Q.b.data) > kLiftTol * an * block_norm(lay, k, Q.b.data))) return -1;
    for (int i = 0; i < Q.n; ++i) {
        if (i == j) continue;
        const double* c = Q.A.col(i);
        if (std::fabs(j_product(lay, k, a, c)) > kLiftTol * an * block_norm(lay, k, c)) return -1;
    }
    return 0;
}

// Per column, the one block it is nonzero in (-1: none, -2: several).
std::vector<int> column_blocks(const Reduced& Q) {
    std::vector<int> block_of(Q.n, -1);
    for (int j = 0; j < Q.n; ++j) {
        const double* a = Q.A.col(j);
        for (int i = 0; i < Q.m && block_of[j] != -2; ++i) {
            if (a[i] == 0) continue;
            const int k = Q.lay.group[i];
            block_of[j] = (block_of[j] == -1 || block_of[j] == k) ? k : -2;
        }
    }
    return block_of;
}

// Per block, its private column chosen to lift it (the most interior one),
// or -1.
std::vector<int> lifting_columns(const Reduced& Q) {
    std::vector<int> block_of = column_blocks(Q);
    std::vector<int> lift(Q.lay.count, -1);
    std::vector<double> best(Q.lay.count, -1);
    for (int j = 0; j < Q.n; ++j) {
        const int k = block_of[j];
        if (k < 0) continue;
        const double q = lift_quality(Q, k, j);
        if (q > best[k]) {
            best[k] = q;
            lift[k] = j;
        }
    }
    return lift;
}

// The blocks without a lifting column, in the columns that reach them, each
// scaled to unit norm (scale[c] its norm, cols[c] its column in Q).
struct Rest {
    Reduced S;
    std::vector<int> rows, cols;
    std::vector<double> scale;
};

// False when the rest's A is not well conditioned (condition above 1e3,
// the reduction's own test for trusting A'A): its columns may then be
// dependent, which the phases do not allow.
bool make_rest(const Reduced& Q, const std::vector<int>& lift, Rest& rest, Arena& arena) {
    const Layout& lay = Q.lay;
    std::vector<int> sizes;
    for (int k = 0; k < lay.count; ++k) {
        if (lift[k] >= 0) continue;
        sizes.push_back(lay.sizes[k]);
        for (int i = lay.starts[k]; i < lay.starts[k] + lay.sizes[k]; ++i) rest.rows.push_back(i);
    }
    const int m = static_cast<int>(rest.rows.size());
    for (int j = 0; j < Q.n; ++j) {
        double s = 0;
        for (int i : rest.rows) s += Q.A(i, j) * Q.A(i, j);
        if (s == 0) continue;
        rest.cols.push_back(j);
        rest.scale.push_back(std::sqrt(s));
    }
    const int n = static_cast<int>(rest.cols.size());
    Mat A = arena.matrix(m, n);
    Vec b = arena.doubles(m), f = arena.doubles(n);
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < m; ++r) A(r, c) = Q.A(rest.rows[r], rest.cols[c]) / rest.scale[c];
        f[c] = Q.f[rest.cols[c]] / rest.scale[c];
    }
    for (int r = 0; r < m; ++r) b[r] = Q.b[rest.rows[r]];
    rest.S =
        reduced_view(A, b, f, make_layout(sizes.data(), static_cast<int>(sizes.size()), arena));
    Reduced& S = rest.S;
    if (n == 0) return true;
    Mat M = arena.matrix(n, n);
    crossprod(S.A, M);
    Vec ev = arena.doubles(n);
    if (!sym_eigenvalues(M, ev, arena) || !std::isfinite(ev[0]) || !(ev[n - 1] > 1e-6 * ev[0]))
        return false;
    if (!chol(M)) return false;
    S.gram_chol = M;
    return true;
}

// A strictly feasible point of the rest (its own coordinates, at its own
// copy of the radius), or false.
bool rest_point(Rest& rest, double R, double nu, SolveContext cx, std::vector<double>& w,
                Arena& arena) {
    FeasibilityRun feas = feasible_point(rest.S, R, nu, cx, arena);
    if (feas.ending != FeasibilityRun::Ending::kFeasible) return false;
    w = std::move(feas.v);
    return true;
}

// The t with margin(w_k + t a_k) = target (the margin is concave in t and,
// a being liftable, nondecreasing): bisection on a bracket found by
// doubling.
double lift_value(const Layout& lay, int k, const double* w, const double* a, double target,
                  double* u) {
    auto at = [&](double t) {
        for (int i = lay.starts[k]; i < lay.starts[k] + lay.sizes[k]; ++i) u[i] = w[i] + t * a[i];
        return margin(lay, k, u);
    };
    double lo = -1, hi = 1;
    for (int i = 0; i < 2000 && at(hi) < target; ++i) hi *= 2;
    for (int i = 0; i < 2000 && at(lo) >= target; ++i) lo *= 2;
    for (int i = 0; i < 200 && hi - lo > 1e-12 * std::max(1.0, std::fabs(hi)); ++i) {
        const double mid = 0.5 * (lo + hi);
        (at(mid) < target ? lo : hi) = mid;
    }
    return hi;
}

// The rest's margins' median (1 when there is no rest).
double median_margin(const Reduced& Q, const std::vector<int>& lift, const double* u) {
    std::vector<double> margins;
    for (int k = 0; k < Q.lay.count; ++k)
        if (lift[k] < 0) margins.push_back(margin(Q.lay, k, u));
    if (margins.empty()) return 1;
    std::nth_element(margins.begin(), margins.begin() + margins.size() / 2, margins.end());
    return margins[margins.size() / 2];
}

// x with each lifted block's variable set so that the block's margin is
// `target`, at most half the margin it can reach when lifted along its
// cone's boundary (a'J w / a_t); u = A x + b.
void lift_all(const Reduced& Q, const std::vector<int>& lift, const double* base, double target,
              std::vector<double>& x, double* u) {
    for (int k = 0; k < Q.lay.count; ++k) {
        if (lift[k] < 0) continue;
        const double* a = Q.A.col(lift[k]);
        double tk = target;
        if (margin(Q.lay, k, a) <= kLiftTol * block_norm(Q.lay, k, a))
            tk = std::min(tk, 0.5 * j_product(Q.lay, k, a, base) / a[Q.lay.tails[k]]);
        x[lift[k]] = lift_value(Q.lay, k, base, a, tk, u);
    }
    affine(Q.A, x.data(), Q.b.data, u);
}

}  // namespace

bool lifted_start(const Reduced& Q, double& R, double nu, SolveContext cx, std::vector<double>& v,
                  Arena& arena) {
    Arena::Frame frame(arena);
    const std::vector<int> lift = lifting_columns(Q);
    if (std::all_of(lift.begin(), lift.end(), [](int j) { return j < 0; })) return false;
    Rest rest;
    if (!make_rest(Q, lift, rest, arena)) return false;
    std::vector<double> w;
    if (!rest_point(rest, R, nu, cx, w, arena)) return false;
    std::vector<double> x(Q.n, 0.0);
    for (std::size_t c = 0; c < rest.cols.size(); ++c) x[rest.cols[c]] = w[c] / rest.scale[c];
    Vec u = arena.doubles(Q.m), base = arena.doubles(Q.m);
    affine(Q.A, x.data(), Q.b.data, base.data);
    const double median = median_margin(Q, lift, base.data);
    // The lifted blocks' common margin median exp(q), q minimising the
    // optimisation phase's start potential.
    const double rho = potential_rho(Q.lay.count + 1, nu);
    auto potential_at = [&](double q) {
        lift_all(Q, lift, base.data, median * std::exp(q), x, u.data);
        if (!strictly_inside(u.data, Q.lay, arena)) return HUGE_VAL;
        return start_potential(Q, x.data(), u.data, R, rho, arena);
    };
    const Minimum best = minimise(potential_at, -kLiftRange, kLiftRange);
    const double q = potential_at(0) <= best.objective ? 0 : best.minimum;
    if (!std::isfinite(potential_at(q))) return false;
    v = std::move(x);
    R = covering_radius(R, v.data(), Q.n);
    return true;
}

}  // namespace pipeline
}  // namespace vantor
