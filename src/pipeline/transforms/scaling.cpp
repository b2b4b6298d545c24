// Scaling: equilibration of the rows of each cone block and of the columns.
//
// A positive factor on a whole cone block keeps the cone (||d h|| <= d t
// exactly when ||h|| <= t), and a positive factor on a column is a change of
// the variable's unit, so
//     A_s = D_r A D_c,  b_s = D_r b,  f_s = D_c f,  E_s = D_e E D_c,  g_s = D_e g
// states the same problem, with x = D_c x_s, z = D_r z_s, y = D_e y_s and the
// same objective value.  The factors come from Ruiz's iteration on the
// largest entries: every pass divides each block (each row of E) and each
// column by the square root of its largest entry, which drives all of them
// towards 1.  Only maxima are formed, never squares, so any finite data in
// the double range is scaled without overflow or underflow.  The core's
// iterates do not depend on these factors (its potential is invariant under
// both); what they fix is everything around it that measures sizes: the
// bounding ball, the start searches, the ranks and the certificate tests.
//
// Two scales are left that no row or column factor removes.  For c > 0,
// A x + b in K exactly when c A x + c b in K, and f'x and c f'x have the
// same minimisers: the problem is invariant under (A, b) -> c (A, b) and
// f -> c f up to the objective's factor.  Ruiz's factors bring A's entries
// to about 1 whatever c was, but b keeps its size relative to A (x_s is
// then as small or as large as b) and f its own, and the tests around the
// core that compare with 1 (the floors of the gap test, of the feasibility
// phase, of the ball) no longer see the problem's own size.  So the
// right-hand sides get one more factor sigma and f one more factor tau:
//     b_s = sigma D_r b,  g_s = sigma D_e g,  f_s = tau D_c f,
// which is a change of x's unit (A_s x_s + b_s = sigma D_r (A x + b) at
// x = D_c x_s / sigma) and of the objective's: f_s'x_s = sigma tau f'x, and
// the dual pair maps back as z = D_r z_s / tau, y = D_e y_s / tau.  Both are
// powers of two, so that these maps change no digit, and both are 1 on
// data whose right-hand sides and costs are already within kUnitSpread of
// 1 (the tests and the start searches were tuned on such data); the gap
// tests take sigma tau into account (gap_unit() in solve.h).
#include <cmath>
#include <cstring>
#include <vector>

#include "pipeline/transforms/presolve_steps.h"
#include "pipeline/transforms/scaling.h"

namespace vantor {
namespace pipeline {

namespace {

const int kRuizPasses = 10;
// Data whose cone blocks and columns already have largest entries between
// 1 / kScaleSpread and kScaleSpread are left as they are: the start searches
// were tuned on such data, and equilibrating it changed nothing but the
// starts.
const double kScaleSpread = 10;
// After equilibrating A its entries are about 1, so the optimum's size is
// about max|b| max|f| (and x's about max|b|).  The phases solve in units
// where both are about 1, but the result comes back in the user's, where
// beyond kMaxScale the objective, the gap and the squares of the checks'
// cone tests overflow.
const double kMaxScale = 1e150;
const double kScaleFloor = 1e-300;
// Right-hand sides and costs whose largest entries lie within
// [1 / kUnitSpread, kUnitSpread] keep their scale.
const double kUnitSpread = 1e4;

// A factor from a maximum: 1 where the maximum is 0, NaN or infinite.
double unit_if_zero(double v) { return (!(v > 0) || !std::isfinite(v)) ? 1.0 : v; }

// The power of two that brings a largest entry to [1/2, 1), or 1 when it
// is within kUnitSpread of 1 already (or 0, NaN or infinite).
double unit_factor(double largest) {
    if (!(largest > 0) || !std::isfinite(largest)) return 1;
    if (largest >= 1 / kUnitSpread && largest <= kUnitSpread) return 1;
    int e = 0;
    std::frexp(largest, &e);
    return std::ldexp(1.0, -e);
}

// The largest |b_i| and |g_i|: the right-hand sides' joint size.
double rhs_size(const Vec& b, const Vec& g) {
    return nan_max(max_abs(b.data, b.size), max_abs(g.data, g.size));
}

bool well_scaled(const Problem& P, Arena& arena) {
    Arena::Frame frame(arena);
    const int L = P.lay.count, k = P.E.rows;
    Vec sizes = arena.doubles(L + P.n + k);
    block_max(P.row_max.data, P.lay, sizes.data);
    std::memcpy(sizes.data + L, P.col_max.data, sizeof(double) * P.n);
    if (k > 0) scaled_abs_max(P.E, nullptr, nullptr, sizes.data + L + P.n, nullptr);
    bool any = false;
    double largest = -HUGE_VAL, smallest = HUGE_VAL;
    for (double s : sizes) {
        if (!(s > 0)) continue;
        any = true;
        largest = s > largest ? s : largest;
        smallest = s < smallest ? s : smallest;
    }
    return !any || (largest <= kScaleSpread && smallest >= 1 / kScaleSpread);
}

// Ruiz's passes from the column factors dc: dr per block, de per row of E.
void ruiz(const Problem& P, std::vector<double>& dr, std::vector<double>& dc,
          std::vector<double>& de, Arena& arena) {
    Arena::Frame frame(arena);
    const int L = P.lay.count, k = P.E.rows, n = P.n;
    Vec drow = arena.doubles(P.m), rows = arena.doubles(P.m);
    Vec rmax = arena.doubles(L), cmax = arena.doubles(n);
    Vec emax = arena.doubles(k), ecol = arena.doubles(n);
    for (int pass = 0; pass < kRuizPasses; ++pass) {
        // (|A| * dr[group]) * dc: the maxima of each block and column.
        for (int i = 0; i < P.m; ++i) drow[i] = dr[P.lay.group[i]];
        scaled_abs_max(P.A, drow.data, dc.data(), rows.data, cmax.data);
        block_max(rows.data, P.lay, rmax.data);
        if (k > 0) {
            scaled_abs_max(P.E, de.data(), dc.data(), emax.data, ecol.data);
            for (int j = 0; j < n; ++j) cmax[j] = nan_max(cmax[j], ecol[j]);
            for (int i = 0; i < k; ++i) de[i] = de[i] / std::sqrt(unit_if_zero(emax[i]));
        }
        for (int j = 0; j < L; ++j) dr[j] = dr[j] / std::sqrt(unit_if_zero(rmax[j]));
        for (int j = 0; j < n; ++j) dc[j] = dc[j] / std::sqrt(unit_if_zero(cmax[j]));
    }
}

class Scaling : public Transform {
  public:
    Scaling(const Problem& P, std::vector<double> dr, std::vector<double> dc,
            std::vector<double> de);
    void x_back(std::vector<double>& x) const override { multiply(x, dc_, sigma_); }
    void d_back(std::vector<double>& d) const override { multiply(d, dc_, sigma_); }
    void dual_back(std::vector<double>& z, std::vector<double>& y) const override {
        multiply(z, drow_, tau_);
        if (!y.empty()) multiply(y, de_, tau_);
    }
    bool x_in(std::vector<double>& x) const override {
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = (x[i] / dc_[i]) * sigma_;
        return true;
    }
    bool z_in(std::vector<double>& z) const override {
        for (std::size_t i = 0; i < z.size(); ++i) z[i] = (z[i] / drow_[i]) * tau_;
        return true;
    }
    double rhs_factor() const override { return sigma_; }
    double cost_factor() const override { return tau_; }

  private:
    // v_i by_i / unit (exact in unit, a power of two).
    static void multiply(std::vector<double>& v, const std::vector<double>& by, double unit) {
        for (std::size_t i = 0; i < v.size() && i < by.size(); ++i) v[i] = (v[i] * by[i]) / unit;
    }
    std::vector<double> dc_, drow_, de_;
    double sigma_ = 1, tau_ = 1;  // the factors of the right-hand sides and of f
};

// A_s = (A * drow) * dc, b_s = (b * drow) * sigma, f_s = (f * dc) * tau,
// E_s = (E * de) * dc, g_s = (g * de) * sigma: the row factor first, as
// ruiz() formed the maxima it equilibrated; sigma and tau from the
// equilibrated right-hand sides and costs.
Scaling::Scaling(const Problem& P, std::vector<double> dr, std::vector<double> dc,
                 std::vector<double> de)
    : dc_(std::move(dc)), drow_(P.m), de_(std::move(de)) {
    const int m = P.m, n = P.n, k = P.E.rows;
    for (int i = 0; i < m; ++i) drow_[i] = dr[P.lay.group[i]];
    out_.A.resize(static_cast<std::size_t>(m) * n);
    out_.E.resize(static_cast<std::size_t>(k) * n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < m; ++i)
            out_.A[static_cast<std::size_t>(j) * m + i] = (P.A(i, j) * drow_[i]) * dc_[j];
        for (int i = 0; i < k; ++i)
            out_.E[static_cast<std::size_t>(j) * k + i] = (P.E(i, j) * de_[i]) * dc_[j];
    }
    out_.b.resize(m);
    for (int i = 0; i < m; ++i) out_.b[i] = P.b[i] * drow_[i];
    out_.f.resize(n);
    for (int j = 0; j < n; ++j) out_.f[j] = P.f[j] * dc_[j];
    out_.g.resize(k);
    for (int i = 0; i < k; ++i) out_.g[i] = P.g[i] * de_[i];
    sigma_ = unit_factor(rhs_size({out_.b.data(), m}, {out_.g.data(), k}));
    tau_ = unit_factor(max_abs(out_.f.data(), n));
    for (double& v : out_.b) v = v * sigma_;
    for (double& v : out_.g) v = v * sigma_;
    for (double& v : out_.f) v = v * tau_;
    out_.sizes.assign(P.lay.sizes.begin(), P.lay.sizes.end());
    bind_with_abs_max(out_, n, m, k);
}

}  // namespace

void scaled_abs_max(const Mat& M, const double* row_factor, const double* col_factor, double* row,
                    double* col) {
    const int m = M.rows, n = M.cols;
    for (int i = 0; row && i < m; ++i) row[i] = 0;
    for (int j = 0; j < n; ++j) {
        double column = 0;
        for (int i = 0; i < m; ++i) {
            double v = std::fabs(M(i, j));
            if (row_factor) v = v * row_factor[i];
            if (col_factor) v = v * col_factor[j];
            column = nan_max(column, v);
            if (row) row[i] = nan_max(row[i], v);
        }
        if (col) col[j] = column;
    }
}

void abs_max(const Mat& A, double* row, double* col) {
    scaled_abs_max(A, nullptr, nullptr, row, col);
}

void block_max(const double* v, const Layout& lay, double* out) {
    for (int j = 0; j < lay.count; ++j) out[j] = max_value(v + lay.starts[j], lay.sizes[j]);
}

Problem problem_view(const ProblemArrays& d, std::vector<double> (&maxima)[2], Arena& arena) {
    Problem p;
    p.n = d.n;
    p.m = d.m;
    p.A = {d.A, d.m, d.n};
    p.b = {d.b, d.m};
    p.f = {d.f, d.n};
    p.lay = make_layout(d.cones, d.L, arena);
    p.E = {d.E, d.k, d.n};
    p.g = {d.g, d.k};
    p.lift_rows = d.lift_rows;
    maxima[0].assign(p.m, 0.0);
    maxima[1].assign(p.n, 0.0);
    abs_max(p.A, maxima[0].data(), maxima[1].data());
    p.row_max = {maxima[0].data(), p.m};
    p.col_max = {maxima[1].data(), p.n};
    return p;
}

void bind_with_abs_max(ProblemStorage& out, int n, int m, int k) {
    out.row_max.assign(m, 0.0);
    out.col_max.assign(n, 0.0);
    abs_max({out.A.data(), m, n}, out.row_max.data(), out.col_max.data());
    out.bind(n, m, k);
}

std::unique_ptr<Transform> scale_problem(const Problem& P, Arena& arena) {
    if (P.n == 0) return nullptr;
    const int k = P.E.rows, n = P.n;
    std::vector<double> dr(P.lay.count, 1.0), de(k, 1.0), dc(n, 1.0);
    if (well_scaled(P, arena)) {
        if (unit_factor(rhs_size(P.b, P.g)) == 1 && unit_factor(max_abs(P.f.data, n)) == 1)
            return nullptr;
        return std::unique_ptr<Transform>(
            new Scaling(P, std::move(dr), std::move(dc), std::move(de)));
    }
    // A first, full division of every column by its largest entry makes the
    // result independent of the units the variables came in (Ruiz's passes
    // alone converge to that only slowly).
    {
        Arena::Frame frame(arena);
        Vec ecol = arena.doubles(n);
        if (k > 0) scaled_abs_max(P.E, nullptr, nullptr, nullptr, ecol.data);
        for (int j = 0; j < n; ++j) dc[j] = 1 / unit_if_zero(nan_max(P.col_max[j], ecol[j]));
    }
    ruiz(P, dr, dc, de, arena);
    return std::unique_ptr<Transform>(new Scaling(P, std::move(dr), std::move(dc), std::move(de)));
}

void check_scale(Presolved& pre) {
    const Problem& Q = pre.problem();
    // The sizes before the factors of the right-hand sides and of f, which
    // only change units: what must be representable is the problem's own.
    double rhs = 1, cost = 1;
    for (const auto& step : pre.steps) {
        rhs = rhs * step->rhs_factor();
        cost = cost * step->cost_factor();
    }
    const double b = max_abs(Q.b.data, Q.m) / rhs, f = max_abs(Q.f.data, Q.n) / cost;
    // Each factor floored, so that the size stays positive when b or f is 0.
    const double size = nan_max(kScaleFloor, b) * nan_max(kScaleFloor, f);
    pre.scale_out_of_range = b > kMaxScale || f > kMaxScale || size > kMaxScale;
    pre.scale_size = size;
    pre.scale_b = b;
    pre.scale_f = f;
}

}  // namespace pipeline
}  // namespace vantor
