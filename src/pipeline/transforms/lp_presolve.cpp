// Presolve of the linear part (lp_presolve.h).
//
// The rows it reads: each half-line a'x + b >= 0 (a cone of size 1), and
// each equality e'x = g as the two half-lines e'x - g >= 0 and g - e'x >= 0.
// Cones of size > 1 couple their rows and are left alone; the bounds the
// linear rows imply hold for every variable, whichever cones it also
// appears in.
//
// Every bound carries its proof: multipliers p (>= 0 on half-lines, of any
// sign on equalities) with sum_i p_i row_i(x) = x_j - l for a lower bound
// l, and = u - x_j for an upper bound u.  A single-variable row is a
// bound with a proof of one entry; a row c'x + d >= 0 gives x_k >= l with
// the proof (e_row + sum_{j != k} |c_j| p_j) / c_k, the p_j the bounds
// that maximise the other terms (and x_k <= u for c_k < 0).  So
// propagation keeps, beside the numbers, the chain that derives them, and
// every conclusion is checked on the chain's own sum w = e_row + sum_j
// |c_j| p_j, which satisfies A'w_A + E'w_E = 0 and b'w_A - g'w_E = M, the
// row's largest value over the bounds (so sum_i w_i row_i(x) = M for
// every x):
// - M < 0: the row cannot hold; w is an infeasibility certificate (a
//   lower bound above an upper one likewise gives p_l + p_u);
// - M = 0: every feasible x has slack 0 in each half-line where w > 0,
//   since those slacks are >= 0, the equalities' rows are 0 and their
//   weighted sum is M.  The feasible
//   set has no interior there; the half-lines become equalities, which the
//   reduction eliminates (a forcing row and the bounds it forces, a
//   variable whose bounds coincide, a row whose bounds meet an equality).
//   A dual (z, y) of the new problem gives, with the multipliers y_T of
//   the new equalities set into z, A'z + E'y = f, and z + c w keeps it
//   (and b'z - g'y) for any c: the least c >= 0 with z + c w >= 0 is the
//   dual of the problem as given.
// - of parallel half-lines (rows c'x + d >= 0 with the same direction c),
//   all but the tightest are implied by it and dropped with z = 0.  Other
//   half-lines implied by the bounds are kept: their barrier terms keep
//   the iterates away from the faces they bound, and dropping them cost
//   iterations (a QP recast as a cone with 72 such rows: 118 -> 310).
//
// The step runs on the scaled problem (after presolve's equilibration), so
// that rows and columns are of unit size: the tolerances below are
// relative to the terms each test sums, and bounds beyond kHugeBound count
// as none (the bounds at 1e20 have been dropped already, and one kept at
// 1e10 would swamp every sum it enters).
#include "pipeline/transforms/lp_presolve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "pipeline/transforms/presolve_steps.h"
#include "pipeline/transforms/scaling.h"

namespace vantor {
namespace pipeline {

namespace {

const double kInf = std::numeric_limits<double>::infinity();
// Bounds larger than this (in the scaled data) are not recorded.
const double kHugeBound = 1e7;
// A new bound counts when it moves the old one by this share of max(1, |old|).
const double kTightenShare = 1e-3;
// Coefficients this small beside their row's largest give no bound.
const double kSmallCoef = 1e-7;
// Sweeps over the rows.
const int kPasses = 8;
// Proof entries kept in all (memory and time of the propagation).
const std::size_t kProofBudget = 4000000;
// A row is tight when |M| <= kTightTol times the terms M sums, far below
// the reduction's 1e-9 test of consistent equalities; infeasible when
// M < -kInfeasibleTol times them.
const double kTightTol = 1e-11;
const double kInfeasibleTol = 1e-7;
// A chain is trusted when its sum cancels every variable to this share of
// the largest term.
const double kBalanceTol = 1e-9;
// A chain's entry below this share of the terms it sums is rounding.
const double kCancelTol = 1e-12;
// Half-lines whose weight in the sum of the tight rows' proofs is below this
// share of the largest are left as they are (their slack is bounded by
// M / w_i, which a small w_i does not make small).
const double kTightShare = 1e-6;
// Parallel rows agree in their coefficients rounded to this many bits.
const int kParallelBits = 40;

// A sparse vector over the proof space: P's m rows of A, then its k rows of E.
using Sparse = std::vector<std::pair<int, double>>;

// A row c'x + d >= 0 of the propagation; `base` names it in the proof space
// with weight `sign` (-1 for the reversed equality).
struct LinearRow {
    std::vector<int> cols;
    std::vector<double> coef;
    double d = 0;
    int base = 0;
    double sign = 1;
    bool halfline = false;
};

std::vector<LinearRow> linear_rows(const Problem& P) {
    std::vector<LinearRow> rows;
    auto add = [&](int base, double sign, bool halfline, auto entry, double d) {
        LinearRow r;
        for (int j = 0; j < P.n; ++j) {
            const double c = sign * entry(j);
            if (c != 0) {
                r.cols.push_back(j);
                r.coef.push_back(c);
            }
        }
        if (r.cols.empty()) return;
        r.d = sign * d;
        r.base = base;
        r.sign = sign;
        r.halfline = halfline;
        rows.push_back(std::move(r));
    };
    for (int j = 0; j < P.lay.count; ++j) {
        if (P.lay.sizes[j] != 1) continue;
        const int i = P.lay.tails[j];
        add(
            i, 1.0, true, [&](int c) { return P.A(i, c); }, P.b[i]);
    }
    for (int i = 0; i < P.E.rows; ++i)
        for (double s : {1.0, -1.0})
            add(
                P.m + i, s, false, [&](int c) { return P.E(i, c); }, -P.g[i]);
    // Single-variable rows first: they are the bounds the others build on.
    std::stable_sort(rows.begin(), rows.end(), [](const LinearRow& a, const LinearRow& b) {
        return a.cols.size() == 1 && b.cols.size() != 1;
    });
    return rows;
}

// One side of a variable's range and its proof (an index into proofs).
struct Bound {
    double value;
    int proof = -1;
};

class Propagation {
  public:
    explicit Propagation(const Problem& P);
    void run();
    // A certificate on P's rows, or empty.
    std::vector<double> empty_range() const;
    std::vector<double> row_conclusions(std::vector<double>& tight_sum) const;
    std::vector<bool> redundant(const std::vector<double>& tight_sum, int& parallel_count) const;
    int tightened = 0;

  private:
    bool sweep(const LinearRow& r);
    bool offer(const LinearRow& r, int at, double value);
    const Bound& maximiser(const LinearRow& r, int at) const {
        return r.coef[at] > 0 ? hi_[r.cols[at]] : lo_[r.cols[at]];
    }
    const Bound& minimiser(const LinearRow& r, int at) const {
        return r.coef[at] > 0 ? lo_[r.cols[at]] : hi_[r.cols[at]];
    }
    Sparse chain(const LinearRow& r, int skip) const;
    double offset(const Sparse& w, double& size) const;
    bool balanced(const Sparse& w) const;
    std::vector<double> certificate(const Sparse& w) const;
    void parallel(const std::vector<double>& tight_sum, std::vector<bool>& dropped) const;

    const Problem& P_;
    std::vector<LinearRow> rows_;
    std::vector<Bound> lo_, hi_;
    std::vector<Sparse> proofs_;
    std::size_t entries_ = 0;
    mutable std::vector<double> dense_, gross_;  // scratch of chain()
};

Propagation::Propagation(const Problem& P)
    : P_(P),
      rows_(linear_rows(P)),
      lo_(P.n, {-kInf}),
      hi_(P.n, {kInf}),
      dense_(P.m + P.E.rows),
      gross_(P.m + P.E.rows) {}

void Propagation::run() {
    for (int pass = 0; pass < kPasses; ++pass) {
        bool changed = false;
        for (const LinearRow& r : rows_) changed = sweep(r) || changed;
        if (!changed) break;
    }
}

// The bounds row r gives its variables from the others' bounds: with
// M = d + sum_j max(c_j x_j) over the bounds, x_k >= hi_k - M / c_k for
// c_k > 0 (x_k <= lo_k - M / c_k for c_k < 0); when one term is
// unbounded, only its variable gets a bound.  A coefficient below
// kSmallCoef of the row's largest bounds nothing: its bound would be the
// quotient of the other terms' rounding by it, and its proof would carry the
// multiplier 1 / c_k.
bool Propagation::sweep(const LinearRow& r) {
    const int size = static_cast<int>(r.cols.size());
    double M = r.d;
    int unbounded = -1, count = 0;
    for (int at = 0; at < size; ++at) {
        const double v = maximiser(r, at).value;
        if (std::isinf(v)) {
            unbounded = at;
            ++count;
        } else {
            M = M + r.coef[at] * v;
        }
    }
    if (count > 1) return false;
    const double small = kSmallCoef * max_abs(r.coef.data(), size);
    bool changed = false;
    for (int at = 0; at < size; ++at) {
        if ((count == 1 && at != unbounded) || !(std::fabs(r.coef[at]) >= small)) continue;
        const double rest = count == 1 ? M : M - r.coef[at] * maximiser(r, at).value;
        changed = offer(r, at, -rest / r.coef[at]) || changed;
    }
    return changed;
}

// x_k >= value (c_k > 0) or x_k <= value (c_k < 0) from row r, recorded
// when it tightens the bound by enough.
bool Propagation::offer(const LinearRow& r, int at, double value) {
    const bool lower = r.coef[at] > 0;
    Bound& b = lower ? lo_[r.cols[at]] : hi_[r.cols[at]];
    if (!(std::fabs(value) <= kHugeBound) || entries_ > kProofBudget) return false;
    const double step = kTightenShare * std::max(1.0, std::fabs(b.value));
    if (!std::isinf(b.value) && !(lower ? value > b.value + step : value < b.value - step))
        return false;
    Sparse p = chain(r, at);
    const double scale = 1 / std::fabs(r.coef[at]);
    for (auto& e : p) e.second = e.second * scale;
    entries_ += p.size();
    b.value = value;
    b.proof = static_cast<int>(proofs_.size());
    proofs_.push_back(std::move(p));
    ++tightened;
    return true;
}

// sign e_base + sum_{j != skip} |c_j| p_j over the maximising bounds (all
// of them when skip < 0).  An entry that cancels to kCancelTol of the
// terms it sums is 0: a row that reads a bound it proved itself cancels
// its own entry, and the rounding left there is no multiplier.
Sparse Propagation::chain(const LinearRow& r, int skip) const {
    std::vector<int> touched{r.base};
    dense_[r.base] = r.sign;
    gross_[r.base] = 1;
    for (std::size_t at = 0; at < r.cols.size(); ++at) {
        if (static_cast<int>(at) == skip) continue;
        const double c = std::fabs(r.coef[at]);
        for (const auto& e : proofs_[maximiser(r, static_cast<int>(at)).proof]) {
            if (gross_[e.first] == 0) touched.push_back(e.first);
            dense_[e.first] = dense_[e.first] + c * e.second;
            gross_[e.first] = gross_[e.first] + std::fabs(c * e.second);
        }
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    Sparse w;
    for (int i : touched) {
        if (std::fabs(dense_[i]) > kCancelTol * gross_[i]) w.push_back({i, dense_[i]});
        dense_[i] = 0;
        gross_[i] = 0;
    }
    return w;
}

// b'w_A - g'w_E, and in `size` the sum of the magnitudes of its terms.
double Propagation::offset(const Sparse& w, double& size) const {
    double sum = 0;
    size = 0;
    for (const auto& e : w) {
        const double t =
            e.first < P_.m ? P_.b[e.first] * e.second : -P_.g[e.first - P_.m] * e.second;
        sum = sum + t;
        size = size + std::fabs(t);
    }
    return sum;
}

// w's part on A's rows, dense.
std::vector<double> on_rows(const Sparse& w, int m) {
    std::vector<double> z(m, 0.0);
    for (const auto& e : w)
        if (e.first < m) z[e.first] = e.second;
    return z;
}

std::vector<double> Propagation::empty_range() const {
    for (int j = 0; j < P_.n; ++j) {
        if (std::isinf(lo_[j].value) || std::isinf(hi_[j].value)) continue;
        if (!(lo_[j].value > hi_[j].value)) continue;
        std::vector<double> dense(dense_.size(), 0.0);
        for (int side : {lo_[j].proof, hi_[j].proof})
            for (const auto& e : proofs_[side]) dense[e.first] += e.second;
        Sparse w;
        for (std::size_t i = 0; i < dense.size(); ++i)
            if (dense[i] != 0) w.push_back({static_cast<int>(i), dense[i]});
        std::vector<double> z = certificate(w);
        if (!z.empty()) return z;
    }
    return {};
}

// Does A'w_A + E'w_E vanish, to kBalanceTol of the largest term it sums in
// each column?  The chains cancel each variable exactly in exact
// arithmetic; a long chain of large multipliers may not in floating point.
bool Propagation::balanced(const Sparse& w) const {
    std::vector<double> sum(P_.n, 0.0), size(P_.n, 0.0);
    for (const auto& e : w) {
        const bool on_a = e.first < P_.m;
        for (int j = 0; j < P_.n; ++j) {
            const double t = (on_a ? P_.A(e.first, j) : P_.E(e.first - P_.m, j)) * e.second;
            sum[j] = sum[j] + t;
            size[j] = size[j] + std::fabs(t);
        }
    }
    const double top = max_value(size.data(), P_.n);
    return max_abs(sum.data(), P_.n) <= kBalanceTol * top;
}

// w's part on A's rows when w proves infeasibility: b'w_A - g'w_E < 0 by
// more than kInfeasibleTol of its terms, w balanced, and w_A nonzero (a w
// on E alone would state that E x = g has no solution, which the
// reduction proves with its own certificate).  Else empty.
std::vector<double> Propagation::certificate(const Sparse& w) const {
    double size = 0;
    if (!(offset(w, size) < -kInfeasibleTol * size) || !balanced(w)) return {};
    std::vector<double> z = on_rows(w, P_.m);
    if (!(max_abs(z.data(), P_.m) > 0)) return {};
    return z;
}

// Each row whose largest value over the bounds is (about) 0 or below: an
// infeasibility certificate is returned at once; the chains of the tight
// rows, each scaled to max 1 on A's rows, are summed into tight_sum (over
// the proof space).
std::vector<double> Propagation::row_conclusions(std::vector<double>& tight_sum) const {
    tight_sum.assign(dense_.size(), 0.0);
    for (const LinearRow& r : rows_) {
        double M = r.d, size = std::fabs(r.d);
        for (std::size_t at = 0; at < r.cols.size(); ++at) {
            const double t = r.coef[at] * maximiser(r, static_cast<int>(at)).value;
            M = M + t;
            size = size + std::fabs(t);
        }
        // Unbounded terms make M infinite: no conclusion.
        if (!std::isfinite(M) || !(M <= 1e3 * kTightTol * size)) continue;
        const Sparse w = chain(r, -1);
        const double value = offset(w, size);
        if (value < -kInfeasibleTol * size) {
            std::vector<double> z = certificate(w);
            if (!z.empty()) return z;
        }
        if (!(std::fabs(value) <= kTightTol * size) || !balanced(w)) continue;
        double top = 0;
        for (const auto& e : w)
            if (e.first < P_.m) top = std::max(top, e.second);
        if (top > 0)
            for (const auto& e : w) tight_sum[e.first] += e.second / top;
    }
    return {};
}

// Parallel half-lines c'x + d >= 0 with the same c / max|c| (to 2^-40):
// each but the tightest (least d / max|c|) is implied by it and dropped.
void Propagation::parallel(const std::vector<double>& tight_sum, std::vector<bool>& dropped) const {
    std::map<std::vector<double>, std::pair<double, int>> tightest;
    std::vector<std::pair<std::vector<double>, const LinearRow*>> keyed;
    for (const LinearRow& r : rows_) {
        if (!r.halfline || r.cols.size() < 2 || tight_sum[r.base] > 0) continue;
        const double top = max_abs(r.coef.data(), static_cast<int>(r.coef.size()));
        std::vector<double> key;
        for (std::size_t at = 0; at < r.cols.size(); ++at) {
            key.push_back(r.cols[at]);
            key.push_back(std::round(std::ldexp(r.coef[at] / top, kParallelBits)));
        }
        const double d = r.d / top;
        auto hit = tightest.find(key);
        if (hit == tightest.end() || d < hit->second.first) tightest[key] = {d, r.base};
        keyed.push_back({std::move(key), &r});
    }
    for (const auto& kr : keyed) {
        const int keep = tightest[kr.first].second;
        if (kr.second->base == keep) continue;
        dropped[kr.second->base] = true;
    }
}

// The parallel copies of a tighter half-line, outside the tight rows' chains.
std::vector<bool> Propagation::redundant(const std::vector<double>& tight_sum,
                                         int& parallel_count) const {
    std::vector<bool> dropped(P_.m, false);
    parallel(tight_sum, dropped);
    parallel_count = static_cast<int>(std::count(dropped.begin(), dropped.end(), true));
    return dropped;
}

// The blocks the linear reduction keeps, and the tight half-lines' rows:
// a half-line is left out when it is tight (it becomes an equality) or
// redundant.
struct KeptBlocks {
    std::vector<int> blocks, tight_rows;
};

KeptBlocks kept_blocks(const Problem& P, const std::vector<bool>& tight,
                       const std::vector<bool>& dropped) {
    KeptBlocks kept;
    for (int j = 0; j < P.lay.count; ++j) {
        const int i = P.lay.tails[j];
        if (P.lay.sizes[j] == 1 && (tight[i] || dropped[i])) {
            if (tight[i]) kept.tight_rows.push_back(i);
            continue;
        }
        kept.blocks.push_back(j);
    }
    return kept;
}

// The problem with the tight half-lines T as equalities after P's (in the
// order of P's rows) and the redundant ones dropped; the other blocks kept
// in order.
class LinearReduction : public RowSubset {
  public:
    LinearReduction(const Problem& P, KeptBlocks kept, std::vector<double> tight_sum)
        : RowSubset(P, kept.blocks, std::move(kept.tight_rows)), w_(std::move(tight_sum)) {}
    void dual_back(std::vector<double>& z, std::vector<double>& y) const override;
    int tight() const override { return static_cast<int>(eq_rows_.size()); }

  private:
    std::vector<double> w_;  // the tight rows' chains (P's rows of A, then of E)
};

void LinearReduction::dual_back(std::vector<double>& z, std::vector<double>& y) const {
    spread(z);
    double c = 0;
    for (std::size_t t = 0; t < eq_rows_.size(); ++t) {
        const int i = eq_rows_[t];
        z[i] = entry_or_nan(y, k0_ + t);
        c = nan_max(c, -z[i] / w_[i]);
    }
    for (int i = 0; i < m_old_; ++i) z[i] = z[i] + c * w_[i];
    first_rows(y, k0_);
    for (int i = 0; i < k0_; ++i) y[i] = y[i] + c * w_[m_old_ + i];
}

}  // namespace

LpPresolved lp_presolve(const Problem& P) {
    LpPresolved out;
    Propagation prop(P);
    prop.run();
    out.counts.tightened = prop.tightened;
    out.infeasible_z = prop.empty_range();
    std::vector<double> tight_sum;
    if (out.infeasible_z.empty()) out.infeasible_z = prop.row_conclusions(tight_sum);
    if (!out.infeasible_z.empty()) return out;
    const double top = max_value(tight_sum.data(), P.m);
    std::vector<bool> tight(P.m, false);
    for (int i = 0; i < P.m; ++i) {
        tight[i] = tight_sum[i] > kTightShare * top;
        out.counts.tight += tight[i];
    }
    const std::vector<bool> dropped = prop.redundant(tight_sum, out.counts.parallel);
    out.counts.redundant = static_cast<int>(std::count(dropped.begin(), dropped.end(), true));
    if (out.counts.tight + out.counts.redundant == 0) return out;
    out.step.reset(new LinearReduction(P, kept_blocks(P, tight, dropped), std::move(tight_sum)));
    return out;
}

}  // namespace pipeline
}  // namespace vantor
