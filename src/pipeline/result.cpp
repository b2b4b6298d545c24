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

// Block j of A x + b against max|A_j| max|x| + max|b_j|; the cone violation
// of z against max|z|; component k of A'z + E'y - f against max|f_k|,
// max|A_k| max|z| and max|E_k| max|y| (a scale per column, so that one huge
// column cannot hide another's residual).
bool residuals_ok(const Problem& P, const std::vector<double>& x, const std::vector<double>& z,
                  const std::vector<double>* y, Arena& arena) {
    Arena::Frame frame(arena);
    if (x.empty() || !finite(x) || !finite(z)) return false;
    std::vector<double> u = slack(P, x);
    ConeParts p = cone_parts(u.data(), P.lay, arena);
    const double xmax = ainf(x);
    for (int j = 0; j < P.lay.count; ++j) {
        double scale = -INFINITY;
        for (int i = P.lay.starts[j]; i <= P.lay.tails[j]; ++i)
            scale = std::max(scale, P.row_max[i] * xmax + std::fabs(P.b[i]));
        scale = std::max(scale, DBL_MIN);
        if (std::sqrt(p.hs[j]) - p.t[j] > kResidualTol * scale) return false;
    }
    // z in the cones to the same relative accuracy: a dual point outside
    // them gives no bound, however small its gap.
    const double zmax = ainf(z);
    if (!(violation(z.data(), P.lay, arena) <= kResidualTol * std::max(zmax, DBL_MIN)))
        return false;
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
        if (!(std::fabs(r[k]) <= kResidualTol * std::max(scale, DBL_MIN))) return false;
    }
    return true;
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

// An infeasibility certificate (z, y) proves that A x + b in K and E x = g
// have no common solution when z in K, A'z + E'y = 0 and b'z - g'y < 0:
// then 0 <= (A x + b)'z = b'z - g'y < 0 for any such x.  In floating point
// each holds to rounding only, so the first two must hold to kResidualTol
// of the certificate's own scale (max|z|, max|A| max|z| + max|E| max|y|) and
// the sign with the same margin against max|b| max|z| + max|g| max|y|, the
// size of the terms that b'z - g'y cancels.  An equality certificate y
// (E'y = 0, g'y > 0) is held to the same rule.  Nearly dependent data can
// yield a candidate that fails it (a y of rounding errors); the outcome is
// then not a proof.
bool certificate_sound(const Problem& P0, const Result& res) {
    const double* c = res.cert_checks;
    const double ymax = ainf(res.cert_y);
    const double emax = P0.E.rows > 0 ? ainf(column_max_abs(P0.E)) : 0;
    const double gmax = P0.E.rows > 0 ? max_abs(P0.g.data, P0.E.rows) : 0;
    if (res.certificate == kEquality)
        return c[1] > kResidualTol * gmax * ymax && c[0] <= kResidualTol * emax * ymax;
    if (res.certificate != kInfeasibility) return false;
    const double zmax = ainf(res.cert_z);
    const double amax = P0.m > 0 ? max_abs(P0.row_max.data, P0.m) : 0;
    const double bmax = P0.m > 0 ? max_abs(P0.b.data, P0.m) : 0;
    return c[0] <= kResidualTol * zmax && c[1] <= kResidualTol * (amax * zmax + emax * ymax) &&
           -c[2] > kResidualTol * (bmax * zmax + gmax * ymax);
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
    double gy = 0;
    if (P0.E.rows > 0) {
        std::vector<double> r(P0.n);
        gemv_t(P0.A, z.data(), r.data());
        for (double& ri : r) ri = -ri;
        y = multipliers(P0, r, arena);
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
        if (trial.certificate != kInfeasibility || !certificate_sound(P0, trial)) continue;
        res.code = kInfeasible;
        res.notes &= ~kNoteNoInterior;
        res.certificate = trial.certificate;
        res.cert_z = std::move(trial.cert_z);
        res.cert_y = std::move(trial.cert_y);
        std::copy(trial.cert_checks, trial.cert_checks + 3, res.cert_checks);
        return;
    }
}

// The end-game: a run that failed (LAPACK, a start the core refused) or
// spent the iteration budget after it had reached a pair meeting the
// user's tolerance returns that pair, judged below by the same test as any
// optimum (optimal, or optimal_inaccurate when its residuals fall short).
void promote_at_optimum(Result& res, const Control& ctrl) {
    const bool stopped = res.code == kSolverError || res.code == kIterationLimit;
    if (!stopped || !res.has_x || !res.has_z || !finite(res.x) || !finite(res.z) ||
        !gap_ok(res.primal, res.dual, ctrl))
        return;
    res.code = kOptimal;
    res.notes &= ~kNoteLeftInterior;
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
    res.primal = res.has_x ? dot(P0.f.data, res.x.data(), P0.n) : kNaN;
    res.dual =
        -dot(P0.b.data, res.z.data(), P0.m) + (yp ? dot(P0.g.data, yp->data(), P0.E.rows) : 0);
    if (res.code == kInfeasible && !certificate_sound(P0, res)) {
        res.code = kInfeasibleInaccurate;
        res.certificate = kNoCertificate;
    }
    objectives_by_status(res);
    promote_at_optimum(res, ctrl);
    // The tolerance is met when |gap| is within it (gap_ok()) and the
    // residuals are.
    if (res.code == kOptimal &&
        (!gap_ok(res.primal, res.dual, ctrl) || !residuals_ok(P0, res.x, res.z, yp, arena)))
        res.code = kOptimalInaccurate;
    if (res.code == kOptimal) {
        const double scale = std::max(1.0, std::min(std::fabs(res.primal), std::fabs(res.dual)));
        res.tolerance_met = std::isfinite(res.gap) && res.gap <= ctrl.rel_tol * scale ? 1 : 2;
    }
    residuals(P0, res, yp, res.residuals, arena);
    return res;
}

}  // namespace pipeline
}  // namespace vantor
