// Presolve: the user's problem made into one the phases can start on.
//
// The steps:
// 1. Constant blocks (rows of A all zero) that hold are dropped: they impose
//    nothing, and a block whose slack is a constant on the boundary of its
//    cone would leave the problem without an interior.  Their dual is 0.
// 2. Half-lines a'x + b >= 0 whose bound -b / max|a| is 1e20 times
//    farther than the other constraints' (and than 1) are dropped: as in
//    LP codes, such a bound stands for no bound.  From 1e6 times farther
//    they are dropped for a relaxation, kept when its solution satisfies
//    them.  Their dual is 0, and the result's checks still test them on the
//    user's data.
// 3. Scaling of rows and columns (scaling.cpp).
// 4. Opposite half-lines a'x + b1 >= 0 and -c a'x + b2 >= 0 (c > 0) with
//    b2 = -c b1, which together state a'x + b1 = 0, become one equality row.
//    Such a pair has no strictly feasible point, and the phases could only
//    approach its optimum.  The equality's multiplier y splits back into the
//    pair's duals as z1 = max(y, 0), z2 = max(-y, 0) / c.  The rows are
//    compared entry by entry after the scaling, so that no column is too
//    small to count.
// 5. Bound propagation on the half-lines and equalities (lp_presolve.cpp):
//    half-lines forced tight become equalities, implied ones are dropped,
//    and contradicting bounds give an infeasibility certificate.  It runs
//    on the scaled data, where its tolerances relative to the terms of each
//    sum are meaningful, and after the pairing, whose equalities it reads.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "pipeline/transforms/lp_presolve.h"
#include "pipeline/transforms/presolve_steps.h"
#include "pipeline/transforms/scaling.h"

namespace vantor {
namespace pipeline {

namespace {

// A constant block holds when ||b_h|| - b_t <= kHoldTol ||b||.
const double kHoldTol = 1e-14;

// The rows of the blocks `keep`, in order.
std::vector<int> block_rows(const Layout& lay, const std::vector<int>& keep) {
    std::vector<int> rows;
    for (int j : keep)
        for (int i = lay.starts[j]; i <= lay.tails[j]; ++i) rows.push_back(i);
    return rows;
}

// E = rbind(E, A[r1, ]), g = c(g, -b[r1]).
void stack_equalities(const Problem& P, const std::vector<int>& r1, std::vector<double>& E,
                      std::vector<double>& g) {
    const int k0 = P.E.rows, k = k0 + static_cast<int>(r1.size());
    E.resize(static_cast<std::size_t>(k) * P.n);
    for (int j = 0; j < P.n; ++j) {
        for (int i = 0; i < k0; ++i) E[static_cast<std::size_t>(j) * k + i] = P.E(i, j);
        for (std::size_t p = 0; p < r1.size(); ++p)
            E[static_cast<std::size_t>(j) * k + k0 + p] = P.A(r1[p], j);
    }
    g = copy_of(P.g.data, k0);
    for (int r : r1) g.push_back(-P.b[r]);
}

std::unique_ptr<Transform> drop_constant_blocks(const Problem& P, Arena& arena) {
    Arena::Frame frame(arena);
    const int L = P.lay.count;
    Vec largest = arena.doubles(L);
    block_max(P.row_max.data, P.lay, largest.data);
    ConeParts pc = cone_parts(P.b.data, P.lay, arena);
    std::vector<bool> holds(L);
    int held = 0;
    for (int j = 0; j < L; ++j) {
        const double scale = std::sqrt(pc.hs[j] + pc.t[j] * pc.t[j]);
        holds[j] = largest[j] == 0 && std::sqrt(pc.hs[j]) - pc.t[j] <= kHoldTol * scale;
        held += holds[j];
    }
    // Keep at least one block: the phases need a cone.
    if (held == L) {
        holds[0] = false;
        --held;
    }
    if (held == 0) return nullptr;
    std::vector<int> keep;
    for (int j = 0; j < L; ++j)
        if (!holds[j]) keep.push_back(j);
    return std::unique_ptr<Transform>(new RowSubset(P, keep));
}

// --- Bounds at infinity -----------------------------------------------------

// A half-line a'x + b >= 0 with b > 0 holds wherever a'x > -b: with
// r = b / max|a| it bounds x at a distance of about r.  When r is kFarBound
// times the distance of every other constraint (r_k = max|b_k| / max|a_k|
// of each block and of each row of E) and of 1, the user's unit, the
// bound stands for no bound, as in LP codes.  Kept, it would spread the
// data over 20 orders of magnitude more than the rest: the slacks of the
// constraints that matter would be differences of numbers of its size,
// below their rounding, and the ball and the start searches would be
// measured by it.  The distances do not change with the joint scale of
// (A, b) and are compared with each other, so that a problem whose bounds
// are all large (b scaled up as a whole) keeps them, and one made of such
// bounds alone keeps them all.  Between kRelaxedFarBound and kFarBound the
// drop is a relaxation: its optimum is the problem's when it satisfies the
// dropped bounds, which the solve checks (solve_problem.cpp).

// max|b_k| / max|a_k| of each block; NaN for a constant block.
std::vector<double> block_distances(const Problem& P, Arena& arena) {
    Arena::Frame frame(arena);
    const int L = P.lay.count;
    Vec amax = arena.doubles(L), babs = arena.doubles(P.m), bmax = arena.doubles(L);
    block_max(P.row_max.data, P.lay, amax.data);
    for (int i = 0; i < P.m; ++i) babs[i] = std::fabs(P.b[i]);
    block_max(babs.data, P.lay, bmax.data);
    std::vector<double> r(L);
    for (int j = 0; j < L; ++j)
        r[j] = amax[j] > 0 ? bmax[j] / amax[j] : std::numeric_limits<double>::quiet_NaN();
    return r;
}

// The largest |g_i| / max|E_i| (0 without E).
double equality_distance(const Problem& P) {
    double r = 0;
    for (int i = 0; i < P.E.rows; ++i) {
        double emax = 0;
        for (int j = 0; j < P.n; ++j) emax = std::max(emax, std::fabs(P.E(i, j)));
        if (emax > 0) r = nan_max(r, std::fabs(P.g[i]) / emax);
    }
    return r;
}

// The far bounds are the longest run of the blocks in decreasing distance,
// from the largest, that are all half-lines with b > 0 and whose last is
// far_bound times the largest distance of the rest (and 1); never all
// blocks.  `relaxed` is set when one of them is nearer than kFarBound.
std::unique_ptr<Transform> drop_far_bounds(const Problem& P, double far_bound, bool& relaxed,
                                           Arena& arena) {
    const int L = P.lay.count;
    const std::vector<double> r = block_distances(P, arena);
    std::vector<int> order;
    for (int j = 0; j < L; ++j)
        if (!std::isnan(r[j])) order.push_back(j);
    std::stable_sort(order.begin(), order.end(), [&r](int a, int b) { return r[a] > r[b]; });
    const double floor = std::max(1.0, equality_distance(P));
    const int count = static_cast<int>(order.size());
    int far = 0;
    for (int t = 0; t < count && t + 1 < L; ++t) {
        const int j = order[t];
        if (!(P.lay.sizes[j] == 1 && P.b[P.lay.tails[j]] > 0)) break;
        const double rest = t + 1 < count ? std::max(floor, r[order[t + 1]]) : floor;
        if (r[j] >= far_bound * rest) {
            far = t + 1;
            relaxed = r[j] < kFarBound * rest;
        }
    }
    if (far == 0) return nullptr;
    std::vector<bool> dropped(L, false);
    for (int t = 0; t < far; ++t) dropped[order[t]] = true;
    std::vector<int> keep;
    for (int j = 0; j < L; ++j)
        if (!dropped[j]) keep.push_back(j);
    return std::unique_ptr<Transform>(new RowSubset(P, keep));
}

// --- Opposite half-lines ----------------------------------------------------

// Entries of a scaled row above kZeroEntry count as nonzero; two rows pair
// when they agree entry by entry to the relative kPairTol.
const double kZeroEntry = 1e-12;
const double kPairTol = 1e-12;
// Candidates share their hash rounded to kKeyBits bits (hash_key()).
const int kKeyBits = 30;

// The size-1 blocks whose a is nonzero, their rows and max|a|.
struct Halflines {
    std::vector<int> blocks, rows;
    std::vector<double> nrm;
};

Halflines halflines(const Problem& P) {
    Halflines h;
    for (int j = 0; j < P.lay.count; ++j) {
        if (P.lay.sizes[j] != 1) continue;
        const double nrm = P.row_max[P.lay.tails[j]];
        // A constant row has been dropped already (or is violated, and stays:
        // the phases prove infeasibility from it directly).
        if (!(nrm > 0)) continue;
        h.blocks.push_back(j);
        h.rows.push_back(P.lay.tails[j]);
        h.nrm.push_back(nrm);
    }
    return h;
}

// Sign-free rows: each (a, b) / max|a|, times the sign of its first entry
// of a above kZeroEntry (the first entry when there is none), so that
// opposite rows become equal.  lead holds the signs.
void sign_free_rows(const Problem& P, const Halflines& h, Mat S, std::vector<double>& lead) {
    const int n = P.n;
    for (int i = 0; i < S.rows; ++i) {
        for (int j = 0; j < n; ++j) S(i, j) = P.A(h.rows[i], j) / h.nrm[i];
        S(i, n) = P.b[h.rows[i]] / h.nrm[i];
        int first = 0;
        while (first < n && !(std::fabs(S(i, first)) > kZeroEntry)) ++first;
        if (first == n) first = 0;
        const double w = S(i, first);
        lead[i] = std::isnan(w) ? w : (w > 0) - (w < 0);
        for (int j = 0; j <= n; ++j) S(i, j) = S(i, j) * lead[i];
    }
}

// |S_ij - S_kj| <= kPairTol max(1, |S_ij|) for every j; a NaN there is no
// match.
bool rows_agree(const Mat& S, int i, int k) {
    for (int j = 0; j < S.cols; ++j) {
        const double scale = std::max(1.0, std::fabs(S(i, j)));
        if (!(std::fabs(S(i, j) - S(k, j)) <= kPairTol * scale)) return false;
    }
    return true;
}

// h rounded to a grid of spacing 2^(e - kKeyBits) where |h| lies in
// [2^(e-1), 2^e), and of spacing 2^(1 - kKeyBits) below 1.  The rows are
// scaled to max|a_j| = 1, so a hash much below 1 comes from cancellation,
// whose error is absolute; above 1 the hash's rounding error is relative,
// and so is the grid.  The spacings meet at the powers of two, so that
// close values round apart only across a midpoint of the grid.  The key
// only proposes candidates and rows_agree() decides: a false candidate
// costs one comparison, and a true pair split by a midpoint (its hashes
// differ by about n kPairTol, the spacing is at least 2^-29) stays two
// half-lines, which the phases solve as they are.
double hash_key(double h) {
    int e = 0;
    std::frexp(h, &e);
    const double spacing = std::ldexp(1.0, std::max(e, 1) - kKeyBits);
    return std::round(h / spacing) * spacing;
}

// Row indices grouped by equal key, groups in increasing key order, each
// in increasing index order.  A row whose key is not finite has an
// infinite entry (|b| / max|a| beyond the double range) and agrees with no
// row, so it is no candidate.
std::vector<std::vector<int>> groups_by_key(const std::vector<double>& key) {
    std::map<double, std::vector<int>> groups;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (std::isfinite(key[i])) groups[key[i]].push_back(static_cast<int>(i));
    std::vector<std::vector<int>> out;
    for (auto& group : groups) out.push_back(std::move(group.second));
    return out;
}

// Candidates share the rounded value of one fixed linear functional of the
// row (a hash without string keys); within a group each positive-led row
// takes the first negative-led one that agrees with it.
void match_pairs(const Mat& S, const std::vector<double>& lead, std::vector<int>& first,
                 std::vector<int>& second, Arena& arena) {
    Arena::Frame frame(arena);
    Vec weights = arena.doubles(S.cols), hash = arena.doubles(S.rows);
    for (int j = 0; j < S.cols; ++j) weights[j] = std::sin(static_cast<double>(j + 1));
    gemv(S, weights.data, hash.data);
    std::vector<double> key(S.rows);
    for (int i = 0; i < S.rows; ++i) key[i] = hash_key(hash[i]);
    for (const std::vector<int>& grp : groups_by_key(key)) {
        std::vector<int> pos, neg;
        for (int i : grp) {
            if (lead[i] > 0) pos.push_back(i);
            if (lead[i] < 0) neg.push_back(i);
        }
        for (int i : pos) {
            auto agrees = [&](int k) { return rows_agree(S, i, k); };
            auto hit = std::find_if(neg.begin(), neg.end(), agrees);
            if (hit == neg.end()) continue;
            first.push_back(i);
            second.push_back(*hit);
            neg.erase(hit);
        }
    }
}

// The first row of each pair stated as an equality a'x = -b1 after the
// old ones; the pair's duals come back from its multiplier y.
class PairedHalflines : public RowSubset {
  public:
    PairedHalflines(const Problem& P, const std::vector<int>& keep, std::vector<int> r1,
                    std::vector<int> r2, std::vector<double> ratio)
        : RowSubset(P, keep, std::move(r1)), r2_(std::move(r2)), ratio_(std::move(ratio)) {}
    void dual_back(std::vector<double>& z, std::vector<double>& y) const override {
        spread(z);
        for (std::size_t p = 0; p < eq_rows_.size(); ++p) {
            const double yp = entry_or_nan(y, k0_ + p);
            z[eq_rows_[p]] = nan_max(yp, 0.0);
            z[r2_[p]] = nan_max(-yp, 0.0) / ratio_[p];
        }
        first_rows(y, k0_);
    }

  private:
    std::vector<int> r2_;        // each pair's second row
    std::vector<double> ratio_;  // c with row2 = -c row1
};

// Pairs of size-1 blocks whose rows (a, b) are negative multiples of each
// other, to a relative 1e-12: the first of each pair becomes an equality.
std::unique_ptr<Transform> pair_opposite_halflines(const Problem& P, Arena& arena) {
    const Halflines h = halflines(P);
    if (h.rows.size() < 2) return nullptr;
    std::vector<int> first, second;
    {
        Arena::Frame frame(arena);
        Mat S = arena.matrix(static_cast<int>(h.rows.size()), P.n + 1);
        std::vector<double> lead(S.rows);
        sign_free_rows(P, h, S, lead);
        match_pairs(S, lead, first, second, arena);
    }
    if (first.empty()) return nullptr;
    std::vector<int> r1, r2;
    std::vector<double> ratio;
    std::vector<bool> paired(P.lay.count, false);
    for (std::size_t p = 0; p < first.size(); ++p) {
        r1.push_back(h.rows[first[p]]);
        r2.push_back(h.rows[second[p]]);
        ratio.push_back(h.nrm[second[p]] / h.nrm[first[p]]);
        paired[h.blocks[first[p]]] = paired[h.blocks[second[p]]] = true;
    }
    std::vector<int> keep;
    for (int j = 0; j < P.lay.count; ++j)
        if (!paired[j]) keep.push_back(j);
    if (keep.empty()) return nullptr;
    return std::unique_ptr<Transform>(
        new PairedHalflines(P, keep, std::move(r1), std::move(r2), std::move(ratio)));
}

}  // namespace

RowSubset::RowSubset(const Problem& P, const std::vector<int>& keep, std::vector<int> eq_rows)
    : m_old_(P.m), k0_(P.E.rows), rows_(block_rows(P.lay, keep)), eq_rows_(std::move(eq_rows)) {
    const int m = static_cast<int>(rows_.size()), n = P.n;
    out_.A.resize(static_cast<std::size_t>(m) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) out_.A[static_cast<std::size_t>(j) * m + i] = P.A(rows_[i], j);
    for (int i : rows_) out_.b.push_back(P.b[i]);
    out_.f.assign(P.f.begin(), P.f.end());
    stack_equalities(P, eq_rows_, out_.E, out_.g);
    for (int j : keep) out_.sizes.push_back(P.lay.sizes[j]);
    if (m == 0) {
        stand_in_ = true;
        out_.A.assign(n, 0.0);
        out_.b = {1.0};
        out_.sizes = {1};
    }
    bind_with_abs_max(out_, n, stand_in_ ? 1 : m, k0_ + static_cast<int>(eq_rows_.size()));
}

bool RowSubset::z_in(std::vector<double>& z) const {
    if (stand_in_) return false;
    std::vector<double> kept(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) kept[i] = z[rows_[i]];
    z.swap(kept);
    return true;
}

void RowSubset::spread(std::vector<double>& z) const {
    std::vector<double> full(m_old_, 0.0);
    for (std::size_t i = 0; i < rows_.size(); ++i) full[rows_[i]] = entry_or_nan(z, i);
    z.swap(full);
}

double entry_or_nan(const std::vector<double>& y, std::size_t i) {
    return i < y.size() ? y[i] : std::numeric_limits<double>::quiet_NaN();
}

void first_rows(std::vector<double>& y, int k) {
    y.resize(k, std::numeric_limits<double>::quiet_NaN());
}

Presolved presolve(const Problem& P0, Arena& arena, double far_bound) {
    Presolved pre;
    pre.original = &P0;
    auto add = [&pre](std::unique_ptr<Transform> tr) {
        if (tr) pre.steps.push_back(std::move(tr));
    };
    add(drop_constant_blocks(pre.problem(), arena));
    add(drop_far_bounds(pre.problem(), far_bound, pre.relaxed, arena));
    add(scale_problem(pre.problem(), arena));
    add(pair_opposite_halflines(pre.problem(), arena));
    LpPresolved lp = lp_presolve(pre.problem());
    if (lp.infeasible_z.empty())
        add(std::move(lp.step));
    else
        pre.infeasible_z = std::move(lp.infeasible_z);
    check_scale(pre);
    return pre;
}

double Presolved::objective_factor() const {
    double c = 1;
    for (const auto& step : steps) c = c * (step->rhs_factor() * step->cost_factor());
    return c;
}

// Back through the chain, last step first.  y is mapped together with z
// (the steps split multipliers into cone duals) and left as it is without z.
void to_user(const Presolved& pre, std::vector<double>* x, std::vector<double>* z,
             std::vector<double>* y, std::vector<double>* d) {
    std::vector<double> no_y;
    std::vector<double>& dual_y = y ? *y : no_y;
    for (auto it = pre.steps.rbegin(); it != pre.steps.rend(); ++it) {
        if (x) (*it)->x_back(*x);
        if (d) (*it)->d_back(*d);
        if (z) (*it)->dual_back(*z, dual_y);
    }
}

bool from_user_x(const Presolved& pre, std::vector<double>& x) {
    for (const auto& step : pre.steps)
        if (!step->x_in(x)) return false;
    return true;
}

bool from_user_z(const Presolved& pre, std::vector<double>& z, Arena& arena) {
    for (const auto& step : pre.steps)
        if (!step->z_in(z)) return false;
    return strictly_inside(z.data(), pre.problem().lay, arena);
}

}  // namespace pipeline
}  // namespace vantor
