// The result in the user's coordinates, and the checks on it.  The phases
// decide on the reduced, scaled pair; the pair the user gets must meet the
// tolerance as well (after facial reduction the dual point can be large,
// and its gap is then only as small as the data allow) and satisfy its
// constraints to kResidualTol of the data's scale, or `optimal` becomes
// `optimal_inaccurate`.
#include "pipeline/result.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace vantor {
namespace pipeline {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kResidualTol = 1e-6;
// A proof's residuals against its margin, at the data's scale
// (infeasibility_proves(), recession_proves()).
constexpr double kProofTol = 1e-6;
// The share of the sums of |b_i z_i| and |g_i y_i| that b'z - g'y must
// exceed: beyond their rounding (peers' certificates of Netlib's infeasible
// LPs cancel terms of 1e8 to a margin of 1).
constexpr double kCancellation = 1e-10;
// How close an `_inaccurate` optimum must be (close_to_optimum()).
constexpr double kCloseGap = 1e-4;
// A row of E whose part outside the span of the earlier rows is below this
// fraction of its norm counts as dependent (its multiplier is 0).
constexpr double kDependentRow = 1e-7;

double ainf(const std::vector<double>& v) {
    return v.empty() ? 0 : max_abs(v.data(), static_cast<int>(v.size()));
}

bool finite(const std::vector<double>& v) { return all_finite(v.data(), v.size()); }

// u = A x + b.
std::vector<double> slack(const Problem& P, const std::vector<double>& x) {
    std::vector<double> u(P.m);
    affine(P.A, x.data(), P.b.data, u.data());
    return u;
}

// A'z - f (+ E'y).
std::vector<double> dual_residual(const Problem& P, const std::vector<double>& z,
                                  const std::vector<double>* y) {
    std::vector<double> r(P.n);
    gemv_t(P.A, z.data(), r.data());
    for (int i = 0; i < P.n; ++i) r[i] -= P.f[i];
    if (y != nullptr && P.E.rows > 0) {
        std::vector<double> ey(P.n);
        gemv_t(P.E, y->data(), ey.data());
        for (int i = 0; i < P.n; ++i) r[i] += ey[i];
    }
    return r;
}

// max(0, cone violation).
double violation(const double* v, const Layout& lay, Arena& arena) {
    double viol = cone_violation(v, lay, arena);
    return std::isnan(viol) ? viol : std::max(0.0, viol);
}

// Largest |E_ij| of each column.
std::vector<double> column_max_abs(const Mat& M) {
    std::vector<double> out(M.cols, 0.0);
    for (int j = 0; j < M.cols; ++j) out[j] = max_abs(M.col(j), M.rows);
    return out;
}

// Row i of E x - g against max|E_i| max|x| + |g_i|, to `tol`.
bool equalities_ok(const Problem& P, const std::vector<double>& x, double tol) {
    if (P.E.rows == 0) return true;
    std::vector<double> ex(P.E.rows);
    gemv(P.E, x.data(), ex.data());
    const double xmax = ainf(x);
    for (int i = 0; i < P.E.rows; ++i) {
        double rmax = 0;
        for (int j = 0; j < P.n; ++j) rmax = std::max(rmax, std::fabs(P.E(i, j)));
        const double scale = std::max(rmax * xmax + std::fabs(P.g[i]), DBL_MIN);
        if (!(std::fabs(ex[i] - P.g[i]) <= tol * scale)) return false;
    }
    return true;
}

// Block j of A x + b against max|A_j| max|x| + max|b_j|, and E x = g, to
// `tol`.
bool primal_ok(const Problem& P, const std::vector<double>& x, double tol, Arena& arena) {
    Arena::Frame frame(arena);
    if (x.empty() || !finite(x)) return false;
    std::vector<double> u = slack(P, x);
    ConeParts p = cone_parts(u.data(), P.lay, arena);
    const double xmax = ainf(x);
    for (int j = 0; j < P.lay.count; ++j) {
        double scale = -INFINITY;
        for (int i = P.lay.starts[j]; i <= P.lay.tails[j]; ++i)
            scale = std::max(scale, P.row_max[i] * xmax + std::fabs(P.b[i]));
        scale = std::max(scale, DBL_MIN);
        if (!(std::sqrt(p.hs[j]) - p.t[j] <= tol * scale)) return false;
    }
    return equalities_ok(P, x, tol);
}

// The cone violation of z against max|z|; component k of A'z + E'y - f
// against max|f_k|, max|A_k| max|z| and max|E_k| max|y| (a scale per
// column, so that one huge column cannot hide another's residual), each to
// `tol`.
bool dual_ok(const Problem& P, const std::vector<double>& z, const std::vector<double>* y,
             double tol, Arena& arena) {
    if (!finite(z)) return false;
    // A dual point outside the cones gives no bound, however small its gap.
    const double zmax = ainf(z);
    if (!(violation(z.data(), P.lay, arena) <= tol * std::max(zmax, DBL_MIN))) return false;
    std::vector<double> r = dual_residual(P, z, y);
    std::vector<double> emax;
    double ymax = 0;
    if (y != nullptr && P.E.rows > 0) {
        emax = column_max_abs(P.E);
        ymax = ainf(*y);
    }
    for (int k = 0; k < P.n; ++k) {
        double scale = std::max(std::fabs(P.f[k]), P.col_max[k] * zmax);
        if (!emax.empty()) scale = std::max(scale, emax[k] * ymax);
        if (!(std::fabs(r[k]) <= tol * std::max(scale, DBL_MIN))) return false;
    }
    return true;
}

bool residuals_ok(const Problem& P, const std::vector<double>& x, const std::vector<double>& z,
                  const std::vector<double>* y, Arena& arena) {
    return primal_ok(P, x, kResidualTol, arena) && dual_ok(P, z, y, kResidualTol, arena);
}

void residuals(const Problem& P, const Result& res, const std::vector<double>* y, double* out,
               Arena& arena) {
    for (int k = 0; k < 4; ++k) out[k] = kNaN;
    if (res.has_x && !res.x.empty() && finite(res.x)) {
        std::vector<double> u = slack(P, res.x);
        out[0] = violation(u.data(), P.lay, arena);
        if (P.E.rows > 0) {
            std::vector<double> ex(P.E.rows);
            gemv(P.E, res.x.data(), ex.data());
            for (int i = 0; i < P.E.rows; ++i) ex[i] -= P.g[i];
            out[1] = ainf(ex);
        }
    }
    if (finite(res.z)) {
        out[2] = violation(res.z.data(), P.lay, arena);
        const bool use_y = y != nullptr && finite(*y);
        out[3] = ainf(dual_residual(P, res.z, use_y ? y : nullptr));
    }
}

}  // namespace

std::vector<double> multipliers(const Problem& P, const std::vector<double>& r, Arena& arena) {
    // E' = Q R on the rows of E that are independent of the ones before them
    // (Gram-Schmidt with a second pass for orthogonality; a row whose
    // remainder is below kDependentRow of its norm is left out: its
    // multiplier is not determined, and 0 is the least-norm choice), then
    // y = R^-1 Q'r on those rows and 0 on the others.
    Arena::Frame frame(arena);
    const int n = P.n, k = P.E.rows;
    std::vector<double> y(k, 0.0);
    Mat Q = arena.matrix(n, std::min(n, k));
    Mat Rt = arena.matrix(std::min(n, k), std::min(n, k));  // R, column by column
    std::vector<int> kept;
    Vec v = arena.doubles(n);
    for (int j = 0; j < k && static_cast<int>(kept.size()) < n; ++j) {
        for (int i = 0; i < n; ++i) v[i] = P.E(j, i);
        const double norm0 = norm2(v.data, n);
        const int rank = static_cast<int>(kept.size());
        for (int pass = 0; pass < 2; ++pass) {
            for (int q = 0; q < rank; ++q) {
                const double c = dot(Q.col(q), v.data, n);
                for (int i = 0; i < n; ++i) v[i] -= c * Q(i, q);
                Rt(q, rank) += c;
            }
        }
        const double rest = norm2(v.data, n);
        if (!(rest > kDependentRow * norm0)) {
            for (int q = 0; q < rank; ++q) Rt(q, rank) = 0;
            continue;
        }
        for (int i = 0; i < n; ++i) Q(i, rank) = v[i] / rest;
        Rt(rank, rank) = rest;
        kept.push_back(j);
    }
    const int rank = static_cast<int>(kept.size());
    std::vector<double> c(rank);
    for (int q = 0; q < rank; ++q) c[q] = dot(Q.col(q), r.data(), n);
    for (int q = rank - 1; q >= 0; --q) {
        for (int p = q + 1; p < rank; ++p) c[q] -= Rt(q, p) * c[p];
        c[q] /= Rt(q, q);
    }
    for (int q = 0; q < rank; ++q) y[kept[q]] = c[q];
    return y;
}

namespace {

// The certificate's independent checks on the user's data: cone violation,
// the equation it must satisfy, and the sign that makes it a proof.
void certificate_checks(const Problem& P0, Result& res, Arena& arena) {
    double* c = res.cert_checks;
    c[0] = c[1] = c[2] = kNaN;
    const bool with_y = P0.E.rows > 0 && !res.cert_y.empty();
    if (res.certificate == kInfeasibility) {
        std::vector<double> r(P0.n);
        gemv_t(P0.A, res.cert_z.data(), r.data());
        double by = 0;
        if (with_y) {
            std::vector<double> ey(P0.n);
            gemv_t(P0.E, res.cert_y.data(), ey.data());
            for (int i = 0; i < P0.n; ++i) r[i] += ey[i];
            by = dot(P0.g.data, res.cert_y.data(), P0.E.rows);
        }
        c[0] = violation(res.cert_z.data(), P0.lay, arena);
        c[1] = ainf(r);
        c[2] = dot(P0.b.data, res.cert_z.data(), P0.m) - by;
    } else if (res.certificate == kRecession) {
        std::vector<double> ad(P0.m);
        gemv(P0.A, res.cert_d.data(), ad.data());
        c[0] = violation(ad.data(), P0.lay, arena);
        c[1] = 0;
        if (P0.E.rows > 0) {
            std::vector<double> ed(P0.E.rows);
            gemv(P0.E, res.cert_d.data(), ed.data());
            c[1] = ainf(ed);
        }
        c[2] = dot(P0.f.data, res.cert_d.data(), P0.n);
    } else if (res.certificate == kEquality) {
        std::vector<double> ey(P0.n);
        gemv_t(P0.E, res.cert_y.data(), ey.data());
        c[0] = ainf(ey);
        c[1] = dot(P0.g.data, res.cert_y.data(), P0.E.rows);
    }
}

// The user's constraints within P0 (all of it, but for a lifted quadratic
// term's cone and its variable t, which a proof of the constraints never
// needs) and the sizes of their data.
struct ConstraintScales {
    int n = 0, m = 0, blocks = 0;
    double a = 0, b = 0, e = 0, g = 0, f = 0;  // max |A_ij|, |b_i|, |E_ij|, |g_i|, |f_j|
};

ConstraintScales constraint_scales(const Problem& P0) {
    ConstraintScales s;
    const bool lifted = P0.lift_rows > 0;
    s.n = lifted ? P0.n - 1 : P0.n;
    s.m = P0.m - P0.lift_rows;
    s.blocks = P0.lay.count - (lifted ? 1 : 0);
    s.a = s.m > 0 ? max_abs(P0.row_max.data, s.m) : 0;
    s.b = s.m > 0 ? max_abs(P0.b.data, s.m) : 0;
    s.e = P0.E.rows > 0 ? ainf(column_max_abs(P0.E)) : 0;
    s.g = P0.E.rows > 0 ? max_abs(P0.g.data, P0.E.rows) : 0;
    s.f = s.n > 0 ? max_abs(P0.f.data, s.n) : 0;
    return s;
}

double sum_abs_products(const double* a, const double* b, std::size_t n) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += std::fabs(a[i] * b[i]);
    return s;
}

// Over the constraints' blocks of v: the largest violation, and the sum of
// each block's violation times the norm of w's block (w = b: how far b'z
// can move when z is projected onto the cones, the projection moving each
// block by at most its violation).
struct BlockViolation {
    double largest = 0, sum = 0, weighted = 0;
};

BlockViolation block_violation(const double* v, const double* w, const Problem& P0, int blocks,
                               Arena& arena) {
    Arena::Frame frame(arena);
    ConeParts p = cone_parts(v, P0.lay, arena);
    BlockViolation out;
    for (int j = 0; j < blocks; ++j) {
        const double viol = std::max(0.0, std::sqrt(p.hs[j]) - p.t[j]);
        const int start = P0.lay.starts[j], size = P0.lay.sizes[j];
        out.largest = nan_max(out.largest, viol);
        out.sum += viol;
        out.weighted += viol * (w ? norm2(w + start, size) : 0);
    }
    return out;
}

}  // namespace

// An infeasibility certificate (z, y) proves that A x + b in K and E x = g
// have no common solution when z in K, A'z + E'y = 0 and b'z - g'y < 0:
// then 0 <= (A x + b)'z = x'(A'z + E'y) + b'z - g'y < 0 for any such x.
// In floating point each holds to rounding only, and what a near-
// certificate proves is that no solution lies within a radius: with the
// margin mu = g'y - b'z and r = A'z + E'y, a solution x has
// x'r >= mu - (how far b'z moves when z is projected onto K), so
// ||x||_inf >= mu / ||r||_1 roughly.  The certificate is accepted when that
// radius is beyond 1/kProofTol times the data's scale of x,
// max(|b|, |g|) / max(|A|, |E|) (the x at which A x balances b): so
//   max|r| max(|b|, |g|) <= kProofTol mu max(|A|, |E|),
//   sum_j ||b_j|| viol(z_j) <= kProofTol mu,  viol(z) <= kProofTol max|z|,
//   mu > kCancellation (sum |b_i z_i| + sum |g_i y_i|)  (b'z - g'y clear of
//   its rounding, which is below 1e-16 m of those sums).
// Each side scales alike with A, b, E and g, so no scaling of the data
// turns a near-certificate into a proof.  An equality certificate y
// (E'y = 0, g'y > 0) is held to the same rule with z = 0.  Of a lifted
// quadratic term only the user's constraints count: z's part on the extra
// cone is taken as zero (a proof of the constraints needs none), and the
// scales are the constraints' own.
bool infeasibility_proves(const Problem& P0, const std::vector<double>& z,
                          const std::vector<double>& y, Arena& arena) {
    const ConstraintScales s = constraint_scales(P0);
    const bool with_y = P0.E.rows > 0 && !y.empty();
    std::vector<double> r(P0.n, 0.0);
    if (!z.empty() && static_cast<int>(z.size()) != P0.m) return false;
    std::vector<double> zc(z);
    if (!zc.empty()) std::fill(zc.begin() + s.m, zc.end(), 0.0);
    if (!zc.empty()) gemv_t(P0.A, zc.data(), r.data());
    double gy = 0;
    if (with_y) {
        std::vector<double> ey(P0.n);
        gemv_t(P0.E, y.data(), ey.data());
        for (int i = 0; i < P0.n; ++i) r[i] += ey[i];
        gy = dot(P0.g.data, y.data(), P0.E.rows);
    }
    const double bz = zc.empty() ? 0 : dot(P0.b.data, zc.data(), P0.m);
    const double margin = gy - bz;
    const double zmax = ainf(zc);
    const double terms = sum_abs_products(P0.b.data, zc.data(), zc.size()) +
                         (with_y ? sum_abs_products(P0.g.data, y.data(), y.size()) : 0);
    if (!std::isfinite(margin) || !(margin > kCancellation * terms)) return false;
    const BlockViolation viol =
        zc.empty() ? BlockViolation() : block_violation(zc.data(), P0.b.data, P0, s.blocks, arena);
    const double x_scale_num = std::max(s.b, s.g), x_scale_den = std::max(s.a, s.e);
    return viol.largest <= kProofTol * zmax && viol.weighted <= kProofTol * margin &&
           ainf(r) * x_scale_num <= kProofTol * margin * x_scale_den;
}

// A recession direction d proves that the objective is unbounded below
// when A d in K, E d = 0 (and P d = 0 with a quadratic term, which
// certificate() makes exact) and f'd < 0: from any feasible x, x + s d stays
// feasible as f'(x + s d) falls without bound.  A near-direction leaves the
// constraints at the rate of its residual, so the residuals must be
// rounding against the size of the terms they are made of, and the
// descent must outgrow the rounding of f'd:
//   sum_j viol(A d)_j <= kProofTol max|A| max|d|,
//   max|E d| <= kProofTol max|E| max|d|,  -f'd > kProofTol max|f| max|d|.
// Each side scales alike with A, E, f and d.
bool recession_proves(const Problem& P0, const std::vector<double>& d, Arena& arena) {
    Arena::Frame frame(arena);
    const ConstraintScales s = constraint_scales(P0);
    if (static_cast<int>(d.size()) != P0.n || !finite(d)) return false;
    const double margin = -dot(P0.f.data, d.data(), s.n);
    const double dmax = max_abs(d.data(), s.n);
    if (!(margin > kProofTol * s.f * dmax)) return false;
    Vec ad = arena.doubles(P0.m);
    gemv(P0.A, d.data(), ad.data);
    const BlockViolation viol = block_violation(ad.data, nullptr, P0, s.blocks, arena);
    double ed = 0;
    if (P0.E.rows > 0) {
        Vec e = arena.doubles(P0.E.rows);
        gemv(P0.E, d.data(), e.data);
        ed = max_abs(e.data, P0.E.rows);
    }
    return viol.sum <= kProofTol * s.a * dmax && ed <= kProofTol * s.e * dmax;
}

namespace {

bool certificate_sound(const Problem& P0, const Result& res, Arena& arena) {
    if (res.certificate == kEquality)
        return infeasibility_proves(P0, std::vector<double>(), res.cert_y, arena);
    if (res.certificate != kInfeasibility) return false;
    return infeasibility_proves(P0, res.cert_z, res.cert_y, arena);
}

// y with A'z + E'y = 0 to least squares.
std::vector<double> balancing_multipliers(const Problem& P0, const std::vector<double>& z,
                                          Arena& arena) {
    std::vector<double> r(P0.n);
    gemv_t(P0.A, z.data(), r.data());
    for (double& ri : r) ri = -ri;
    return multipliers(P0, r, arena);
}

// An infeasibility certificate of a lifted problem as one of the user's
// constraints alone: z zero on the extra cone, y refitted.  The lifted
// certificate needs the extra cone's dual w on its boundary with w_F = 0;
// rounding leaves w_F off zero, and A'z + E'y = -sqrt(2) F'w_F on the
// user's columns then, which the extra cone's large rows hide in the
// lifted problem's scale.  Padded with zeros it is the lifted problem's
// certificate too.
void onto_constraints(const Problem& P0, std::vector<double>& z, std::vector<double>& y,
                      Arena& arena) {
    if (P0.lift_rows == 0 || static_cast<int>(z.size()) != P0.m) return;
    std::fill(z.end() - P0.lift_rows, z.end(), 0.0);
    if (P0.E.rows > 0) y = balancing_multipliers(P0, z, arena);
}

// Block j of A d counts as at the origin when its norm is within
// kActiveShare of max|A| max|d|.
constexpr double kActiveShare = 1e-6;
// Rounds of the correction of a lifted problem's direction.
constexpr int kDirectionRounds = 4;

// Adds to `held` the user's blocks (all but the extra cone) where A d is at
// the origin or outside its cone; false when there was none to add.
bool hold_blocks(const Problem& P0, const std::vector<double>& d, std::vector<char>& held,
                 Arena& arena) {
    Arena::Frame frame(arena);
    std::vector<double> ad(P0.m);
    gemv(P0.A, d.data(), ad.data());
    const int user_rows = P0.m - P0.lift_rows;
    const double scale = (user_rows > 0 ? max_abs(P0.row_max.data, user_rows) : 0) * ainf(d);
    ConeParts p = cone_parts(ad.data(), P0.lay, arena);
    bool added = false;
    for (int j = 0; j < P0.lay.count - 1; ++j) {
        const double head = std::sqrt(p.hs[j]);
        const bool origin = std::sqrt(p.hs[j] + p.t[j] * p.t[j]) <= kActiveShare * scale;
        if (held[j] || !(origin || head - p.t[j] > 0)) continue;
        held[j] = 1;
        added = true;
    }
    return added;
}

// d less its least-squares part in the span of E's rows, the extra cone's
// rows sqrt(2) F and the rows of the held blocks (tau's entry then 0).
void project_off_rows(const Problem& P0, const std::vector<char>& held, std::vector<double>& d,
                      Arena& arena) {
    Arena::Frame frame(arena);
    std::vector<int> rows;
    for (int j = 0; j < P0.lay.count; ++j) {
        if (j < P0.lay.count - 1 && !held[j]) continue;
        const int end = P0.lay.starts[j] + P0.lay.sizes[j] - (j == P0.lay.count - 1 ? 2 : 0);
        for (int i = P0.lay.starts[j]; i < end; ++i) rows.push_back(i);
    }
    const int k = P0.E.rows, r = static_cast<int>(rows.size());
    Problem span;
    span.n = P0.n;
    span.E = arena.matrix(k + r, P0.n);
    for (int j = 0; j < P0.n; ++j) {
        for (int i = 0; i < k; ++i) span.E(i, j) = P0.E(i, j);
        for (int q = 0; q < r; ++q) span.E(k + q, j) = P0.A(rows[q], j);
    }
    const std::vector<double> c = multipliers(span, d, arena);
    std::vector<double> part(P0.n);
    gemv_t(span.E, c.data(), part.data());
    for (int j = 0; j < P0.n; ++j) d[j] -= part[j];
    d[P0.n - 1] = 0;
}

// A recession direction (d, tau) of a lifted problem as one of the user's:
// d corrected by least squares onto F d = 0 (F'F = P) and E d = 0, keeping
// the blocks of A d at the origin there (and, round by round, those the
// correction pushed outside), and tau = 0.  The lifted cone holds F d = 0
// only to the square root of its violation, and d mapped back is projected
// onto P's null space, which would move E d and A d as much.  The result is
// judged as any direction is (recession_proves()).
void recession_onto_constraints(const Problem& P0, std::vector<double>& d, Arena& arena) {
    if (P0.lift_rows == 0 || static_cast<int>(d.size()) != P0.n) return;
    std::vector<char> held(P0.lay.count, 0);
    const std::vector<double> d0 = d;
    hold_blocks(P0, d0, held, arena);
    for (int round = 0; round < kDirectionRounds; ++round) {
        d = d0;
        project_off_rows(P0, held, d, arena);
        if (!hold_blocks(P0, d, held, arena)) return;
    }
}

// The certificate of an infeasible or unbounded outcome, in the user's
// coordinates, with its independent checks.
void certificate(const Outcome& out, const Problem& P0, const Problem& P, const Presolved& pre,
                 const Reduction& red, Result& res, Arena& arena) {
    const bool eq = !out.has_cert && !red.consistent;
    if (out.has_cert || eq) {
        std::vector<double> cz = out.has_cert ? out.cert : std::vector<double>(P.m, 0.0);
        std::vector<double> cy;
        if (eq) {
            cy = red.eq_cert;
        } else if (P.E.rows > 0) {
            std::vector<double> r(P.n);
            gemv_t(P.A, cz.data(), r.data());
            for (double& ri : r) ri = -ri;
            cy = multipliers(P, r, arena);
        }
        to_user(pre, nullptr, &cz, &cy, nullptr);
        onto_constraints(P0, cz, cy, arena);
        const bool zero = std::all_of(cz.begin(), cz.end(), [](double v) { return v == 0; });
        res.certificate = (!out.has_cert && zero) ? kEquality : kInfeasibility;
        res.cert_z = std::move(cz);
        res.cert_y = std::move(cy);
    } else if (out.has_d || out.d_null) {
        std::vector<double> d;
        if (out.d_null) {
            d = red.d_null;
        } else {
            red.to_dx(out.d.data(), d);
        }
        to_user(pre, nullptr, nullptr, nullptr, &d);
        recession_onto_constraints(P0, d, arena);
        res.certificate = kRecession;
        res.cert_d = std::move(d);
    }
    certificate_checks(P0, res, arena);
}

// Rounds of the polish of a candidate certificate in the user's data.
constexpr int kUserPolish = 3;

// One round of that polish: z onto the closed cones, y refitted to
// A'z + E'y = 0 by least squares, both rescaled to b'z - g'y = -1.
void polish_in_user_data(const Problem& P0, Result& res, Arena& arena) {
    std::vector<double>& z = res.cert_z;
    std::vector<double>& y = res.cert_y;
    project_onto_cones(z.data(), P0.lay);
    onto_constraints(P0, z, y, arena);
    double gy = 0;
    if (P0.E.rows > 0) {
        y = balancing_multipliers(P0, z, arena);
        gy = dot(P0.g.data, y.data(), P0.E.rows);
    }
    const double scale = gy - dot(P0.b.data, z.data(), P0.m);
    if (!(scale > 0)) return;
    for (double& zi : z) zi = zi / scale;
    for (double& yi : y) yi = yi / scale;
}

// The phases' candidate certificate, mapped to the user's data and checked
// there by the rule every certificate meets, first as it is and then after
// each round of the polish: the first that passes makes the outcome
// infeasible.  The candidate held only to the phases' stricter test of
// each block against its own size, which tiny blocks of inactive
// constraints miss by rounding.
void certify_candidate(const Outcome& out, const Problem& P0, const Problem& P,
                       const Presolved& pre, const Reduction& red, Result& res, Arena& arena) {
    Outcome cand;
    cand.has_cert = true;
    cand.cert = out.cert_candidate;
    Result trial;
    certificate(cand, P0, P, pre, red, trial, arena);
    for (int k = 0; k <= kUserPolish; ++k) {
        if (k > 0) {
            polish_in_user_data(P0, trial, arena);
            certificate_checks(P0, trial, arena);
        }
        if (trial.certificate != kInfeasibility || !certificate_sound(P0, trial, arena)) continue;
        res.code = kInfeasible;
        res.notes &= ~kNoteNoInterior;
        res.certificate = trial.certificate;
        res.cert_z = std::move(trial.cert_z);
        res.cert_y = std::move(trial.cert_y);
        std::copy(trial.cert_checks, trial.cert_checks + 3, res.cert_checks);
        return;
    }
}

// A dual point inside its cones whose residual r = A'z + E'y - f moves the
// gap's bound |r'x| <= ||r||_inf ||x||_1 by less than `bound`: against its
// own size the residual of a dual point at the rounding of zero (f = 0, so
// that the dual optimum is z = 0) is large, against the objective nothing.
bool dual_residual_negligible(const Problem& P0, const Result& res, const std::vector<double>* y,
                              double bound, Arena& arena) {
    if (!finite(res.z) || !(violation(res.z.data(), P0.lay, arena) <= 0)) return false;
    const std::vector<double> r = dual_residual(P0, res.z, y);
    double x_one = 0;
    for (double xi : res.x) x_one += std::fabs(xi);
    return std::isfinite(x_one) && ainf(r) * x_one <= bound;
}

// The tolerance is met when |gap| is within it (gap_ok()) and the
// residuals are, or, for a dual point whose residual is large only against
// its own tiny size (dual_residual_negligible()), when the gap's bound
// |gap| + ||r||_inf ||x||_1 is within it.
bool tolerance_met(const Problem& P0, const Result& res, const std::vector<double>* y,
                   const Control& ctrl, Arena& arena) {
    if (!gap_ok(res.primal, res.dual, ctrl)) return false;
    if (residuals_ok(P0, res.x, res.z, y, arena)) return true;
    const double unit = gap_unit(ctrl);
    const double scale = std::max(unit, std::min(std::fabs(res.primal), std::fabs(res.dual)));
    const double tol = std::max(ctrl.abs_tol * unit, ctrl.rel_tol * scale);
    const double left = tol - std::fabs(res.primal - res.dual);
    return primal_ok(P0, res.x, kResidualTol, arena) &&
           dual_residual_negligible(P0, res, y, left, arena);
}

// An `_inaccurate` optimum is an answer only when it is close: x in the
// cones and its dual point in them and on A'z + E'y = f, each to kCloseGap
// of the data's scale, and the relative gap within kCloseGap (or within
// the user's tolerance, were that looser).
bool close_to_optimum(const Problem& P0, const Result& res, const std::vector<double>* y,
                      const Control& ctrl, Arena& arena) {
    const double unit = gap_unit(ctrl);
    const double scale = std::max(unit, std::min(std::fabs(res.primal), std::fabs(res.dual)));
    if (!res.has_x || !res.has_z || !primal_ok(P0, res.x, kCloseGap, arena) ||
        !(dual_ok(P0, res.z, y, kCloseGap, arena) ||
          dual_residual_negligible(P0, res, y, kCloseGap * scale, arena)))
        return false;
    const double gap = res.primal - res.dual;
    return std::isfinite(gap) &&
           std::fabs(gap) <=
               std::max(ctrl.abs_tol * unit, std::max(kCloseGap, ctrl.rel_tol) * scale);
}

// The end-game: a run that failed (LAPACK, a start the core refused) or
// spent the iteration budget after it had reached a pair meeting the
// user's tolerance returns that pair, judged below by the same test as any
// optimum (optimal, or optimal_inaccurate when its residuals fall short).
// A failed run whose pair is close to the optimum (close_to_optimum())
// but outside the tolerance ends optimal_inaccurate: its pair is the
// answer to that accuracy, not a failure.  (At the iteration limit the
// limit is what the user is told.)
void promote_at_optimum(Result& res, const Problem& P0, const std::vector<double>* y,
                        const Control& ctrl, Arena& arena) {
    const bool stopped = res.code == kSolverError || res.code == kIterationLimit;
    if (!stopped || !res.has_x || !res.has_z || !finite(res.x) || !finite(res.z)) return;
    if (gap_ok(res.primal, res.dual, ctrl)) {
        res.code = kOptimal;
        res.notes &= ~kNoteLeftInterior;
    } else if (res.code == kSolverError && close_to_optimum(P0, res, y, ctrl, arena)) {
        res.code = kOptimalInaccurate;
    }
}

// y of E x = g from z: the least-squares solution of E'y = f - A'z.
std::vector<double> equality_multipliers(const Problem& P, const std::vector<double>& z,
                                         Arena& arena) {
    std::vector<double> r(P.n);
    gemv_t(P.A, z.data(), r.data());
    for (int i = 0; i < P.n; ++i) r[i] = P.f[i] - r[i];
    return multipliers(P, r, arena);
}

// A proof's objectives are the infinities it proves (NaN for the dual of an
// inaccurate one); the gap is defined where the primal objective is finite.
void objectives_by_status(Result& res) {
    if (is_infeasible(res.code)) {
        res.primal = INFINITY;
        res.dual = res.code == kInfeasible ? INFINITY : kNaN;
    }
    if (is_unbounded(res.code)) {
        res.primal = -INFINITY;
        res.dual = res.code == kUnbounded ? -INFINITY : kNaN;
    }
    res.gap = std::isfinite(res.primal) ? res.primal - res.dual : kNaN;
}

// With f = 0 nothing is unbounded: every feasible point is optimal, and
// z = 0 (with y = 0) is the dual point that proves it.  Whether an
// unproved unbounded outcome stands at such a point.
bool at_zero_objective(const Problem& P0, const Result& res, Arena& arena) {
    for (int j = 0; j < P0.n; ++j)
        if (P0.f[j] != 0) return false;
    return res.has_x && primal_ok(P0, res.x, kResidualTol, arena);
}

// That optimum: the zero dual point, the objectives 0.
void zero_dual_optimum(const Problem& P0, Result& res) {
    res.code = kOptimal;
    res.has_z = true;
    res.z.assign(P0.m, 0.0);
    if (P0.E.rows > 0) {
        res.has_y = true;
        res.y.assign(P0.E.rows, 0.0);
    }
    res.certificate = kNoCertificate;
    res.cert_d.clear();
    res.primal = res.dual = 0;
}

// The verdict on the outcome in the user's data: a proof that does not
// prove is the inaccurate form; a stopped run at a pair near the optimum
// is promoted; an optimum meets the tolerance with its residuals or is
// inaccurate, and an inaccurate one far from the optimum is a failure.
void judge(Result& res, const Problem& P0, const std::vector<double>* y, const Control& ctrl,
           Arena& arena) {
    if (res.code == kInfeasible && !certificate_sound(P0, res, arena)) {
        res.code = kInfeasibleInaccurate;
        res.certificate = kNoCertificate;
    }
    if (res.code == kUnbounded && !recession_proves(P0, res.cert_d, arena))
        res.code = kUnboundedInaccurate;
    if (res.code == kUnboundedInaccurate && at_zero_objective(P0, res, arena))
        zero_dual_optimum(P0, res);
    objectives_by_status(res);
    promote_at_optimum(res, P0, y, ctrl, arena);
    // Optimal is the returned pair's verdict: it holds when that pair meets
    // the tolerance (tolerance_met()), whatever the phase that made it said.
    if ((res.code == kOptimal || res.code == kOptimalInaccurate) && res.has_x && res.has_z)
        res.code = tolerance_met(P0, res, y, ctrl, arena) ? kOptimal : kOptimalInaccurate;
    // Far from the optimum the solve failed, with P as without (a pair that
    // a later polish on the QP's own optimality conditions repairs is for
    // that polish to promote, once it has checked the repaired pair).
    if (res.code == kOptimalInaccurate && !close_to_optimum(P0, res, y, ctrl, arena)) {
        res.code = kSolverError;
        res.notes |= kNoteFarFromOptimum;
    }
}

}  // namespace

Result finish(const Outcome& out, const Problem& P0, const Problem& P, const Presolved& pre,
              const Reduction& red, const Control& ctrl, Arena& arena, bool with_multipliers) {
    Arena::Frame frame(arena);
    Result res;
    res.code = out.code;
    res.notes = out.notes;
    res.lapack_info = out.lapack_info;
    std::vector<double> x, z, y;
    if (out.has_v) red.to_x(out.v.data(), x);
    bool has_y = false;
    if (out.has_z) {
        z = out.z;
        if (finite(z) && P.E.rows > 0 && !with_multipliers) res.notes |= kNoteNoMultipliers;
        if (finite(z) && P.E.rows > 0 && with_multipliers) {
            y = equality_multipliers(P, z, arena);
            has_y = true;
        }
    }
    to_user(pre, out.has_v ? &x : nullptr, out.has_z ? &z : nullptr, has_y ? &y : nullptr, nullptr);
    res.has_x = out.has_v;
    res.x = std::move(x);
    res.has_z = out.has_z;
    res.has_y = has_y && P0.E.rows > 0;
    res.z = out.has_z ? std::move(z) : std::vector<double>(P0.m, kNaN);
    if (P0.E.rows > 0) res.y = has_y ? std::move(y) : std::vector<double>(P0.E.rows, kNaN);
    certificate(out, P0, P, pre, red, res, arena);
    if (res.code == kInfeasibleInaccurate && !out.cert_candidate.empty())
        certify_candidate(out, P0, P, pre, red, res, arena);
    const std::vector<double>* yp = has_y ? &res.y : nullptr;
    // The dual point of an outcome with a solution, inside its cones: one
    // outside bounds nothing, and the test of any optimum below is of the
    // point the user gets.
    if (res.has_z && has_solution(res.code) && finite(res.z))
        project_onto_cones(res.z.data(), P0.lay);
    res.primal = res.has_x ? dot(P0.f.data, res.x.data(), P0.n) : kNaN;
    res.dual =
        -dot(P0.b.data, res.z.data(), P0.m) + (yp ? dot(P0.g.data, yp->data(), P0.E.rows) : 0);
    judge(res, P0, yp, ctrl, arena);
    if (res.code == kOptimal) {
        const double scale = std::max(1.0, std::min(std::fabs(res.primal), std::fabs(res.dual)));
        res.tolerance_met = std::isfinite(res.gap) && res.gap <= ctrl.rel_tol * scale ? 1 : 2;
    }
    residuals(P0, res, yp, res.residuals, arena);
    return res;
}

}  // namespace pipeline
}  // namespace vantor
