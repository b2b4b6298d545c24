// Starting points.  Every start minimises the core's own potential
//   rho ln(u'z) - sum ln det u - sum ln det z
// over a one- or two-parameter family, since the number of iterations a
// potential-reduction method needs is bounded by how far the potential has
// to fall.  The bounding cone's dual tail always takes its closed form
// (best_tail()).
#include "pipeline/phases/start.h"

#include <cfloat>
#include <cmath>

#include "pipeline/base/sparse_rows.h"
#include "pipeline/phases/potential.h"

namespace vantor {
namespace pipeline {

namespace {

// Least squares with the reduced A (full column rank) for the columns of Y:
// coef = A^+ Y and fitted = A A^+ Y, by the Cholesky factor of A'A when it
// exists, dense or sparse (the normal equations are accurate enough there:
// cond(A)^2 <= 1e6), by the QR factorisation otherwise.
void least_squares(const Reduced& Q, const Mat& Y, Mat coef, Mat fitted, Arena& arena) {
    if (Q.gram_factor) {
        gemm_t(Q.A, Y, coef);
        if (Q.gram_factor->solve(coef)) {
            gemm(Q.A, coef, fitted);
            return;
        }
    }
    if (Q.gram_chol.data == nullptr) {
        qr_coef_fitted(qr_of(Q, arena), Y, coef, fitted, arena);
        return;
    }
    gemm_t(Q.A, Y, coef);
    backsolve(Q.gram_chol, coef, true);
    backsolve(Q.gram_chol, coef, false);
    gemm(Q.A, coef, fitted);
}

// The scale of the centred dual point at u = A v + b: w = -grad B(u), and
// log(mu) minimising the bounded problem's potential less `offset`.  Since
// u_j'w_j = 2 in every cone, the original cones' share of the gap is 2 L mu.
struct CentredScale {
    Vec w, Aw;
    Minimum opt;
};

CentredScale centred_scale(const Reduced& Q, const double* v, const double* u, double R, double rho,
                           double offset, Arena& arena) {
    const int n = Q.n;
    CentredScale cs{arena.doubles(Q.m), arena.doubles(n), {0, 0}};
    neg_barrier_grad(u, Q.lay, cs.w.data, arena);
    gemv_t(Q.A, cs.w.data, cs.Aw.data);
    const int L = Q.lay.count;
    const double ldw = sum_log_det(cs.w.data, Q.lay, arena);
    const double fn = std::max(norm2(Q.f.data, n), 1e-12);
    const double mu0 = fn / std::max(std::max(norm2(cs.Aw.data, n), fn / R), 1e-300);
    Vec h = arena.doubles(n);
    auto phi = [&](double lmu) {
        double mu = std::exp(lmu);
        for (int i = 0; i < n; ++i) h[i] = Q.f[i] - mu * cs.Aw[i];
        double hn = norm2(h.data, n);
        double G = 2 * L * mu + dot(v, h.data, n);
        const BoundedGap ball = bounded_gap(G, R, hn, rho);
        return potential(rho, ball.gap, {2 * L * lmu, ldw, ball.log_det, offset});
    };
    double c = std::log(mu0);
    cs.opt = minimise(phi, c + -30, c + 30);
    return cs;
}

}  // namespace

double start_potential(const Reduced& Q, const double* v, const double* u, double R, double rho,
                       Arena& arena) {
    Arena::Frame frame(arena);
    const int n = Q.n;
    const double Rg = covering_radius(R, v, n);
    const double lu = bounded_primal_terms(Q, u, v, Rg, arena);
    return centred_scale(Q, v, u, Rg, rho, lu, arena).opt.objective;
}

bool cheap_start(const Reduced& Q, double R, double rho, std::vector<double>& best, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Mat Y = arena.matrix(m, 2);
    for (int j = 0; j < Q.lay.count; ++j) Y(Q.lay.tails[j], 0) = 1;
    for (int i = 0; i < m; ++i) Y(i, 1) = Q.b[i];
    Mat coef = arena.matrix(n, 2), fitted = arena.matrix(m, 2);
    least_squares(Q, Y, coef, fitted, arena);
    if (!strictly_inside(fitted.col(0), Q.lay, arena)) return false;
    const double* ae = coef.col(0);
    const double* ab = coef.col(1);
    for (int i = 0; i < 2 * n; ++i)
        if (std::isnan(coef.data[i])) return false;
    Vec rb = arena.doubles(m);
    for (int i = 0; i < m; ++i) rb[i] = Q.b[i] - fitted(i, 1);
    const double g0 = std::max(1e-8, max_abs(rb.data, m));
    bool found = false;
    double bestval = INFINITY;
    Vec v = arena.doubles(n), u = arena.doubles(m);
    for (int k = -6; k <= 30; ++k) {
        double gam = g0 * std::ldexp(1.0, k);
        for (int i = 0; i < n; ++i) v[i] = gam * ae[i] - ab[i];
        affine(Q.A, v.data, Q.b.data, u.data);
        if (!strictly_inside(u.data, Q.lay, arena)) continue;
        double val = start_potential(Q, v.data, u.data, R, rho, arena);
        if (std::isfinite(val) && val < bestval) {
            bestval = val;
            best.assign(v.begin(), v.end());
            found = true;
        } else if (found) {
            break;
        }
    }
    return found;
}

void pull_in(const Reduced& Q, double R, double rho, std::vector<double>& v, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Vec u = arena.doubles(m), du = arena.doubles(m), w = arena.doubles(n);
    // u = A v + b and the direction du = -A v from one product.
    gemv(Q.A, v.data(), du.data);
    for (int i = 0; i < m; ++i) {
        u[i] = du[i] + Q.b[i];
        du[i] = -du[i];
    }
    const double tmax = std::min(1.0, max_step(u.data, du.data, Q.lay));
    if (!(tmax > 0)) return;
    Vec ut = arena.doubles(m);
    auto potential_at = [&](double t) {
        for (int i = 0; i < n; ++i) w[i] = (1 - t) * v[i];
        affine(Q.A, w.data, Q.b.data, ut.data);
        if (!strictly_inside(ut.data, Q.lay, arena)) return kBig;
        return start_potential(Q, w.data, ut.data, R, rho, arena);
    };
    Minimum best = minimise(potential_at, 0, tmax);
    if (!(best.objective < potential_at(0))) return;
    for (int i = 0; i < n; ++i) v[i] = (1 - best.minimum) * v[i];
}

void centred_dual(const Reduced& Q, const double* v, double R, double rho, bool corrected,
                  double* zK, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Vec u = arena.doubles(m);
    affine(Q.A, v, Q.b.data, u.data);
    CentredScale cs = centred_scale(Q, v, u.data, R, rho, 0, arena);
    const double lmu = cs.opt.minimum;
    const double mu_plain = std::exp(lmu);
    for (int i = 0; i < m; ++i) zK[i] = mu_plain * cs.w[i];
    if (!corrected) return;
    // Corrected: z_K = mu w + alpha Delta(mu), Delta(mu) the correction of
    // least Dikin norm at mu w that makes A'z_K = f.  The barrier Hessian at
    // w = -grad B(u) is the inverse of the one at u, so A'W A is the Newton
    // matrix at x, and Delta(mu) = D_f - mu D_w is affine in mu.  alpha = 1
    // empties the bounding cone's dual head, alpha = 0 is the plain start.
    Mat sol = arena.matrix(n, 2), D = arena.matrix(m, 2);
    for (int i = 0; i < n; ++i) {
        sol(i, 0) = Q.f[i];
        sol(i, 1) = cs.Aw[i];
    }
    if (!dikin_correction(cs.w.data, Q.A, Q.lay, sol, D, arena)) return;
    const Vec Df{D.col(0), m}, Dw{D.col(1), m};
    const double lu = bounded_primal_terms(Q, u.data, v, R, arena);
    Vec z = arena.doubles(m), h = arena.doubles(n);
    auto pot = [&](double alpha, double mu) {
        for (int i = 0; i < m; ++i) z[i] = mu * cs.w[i] + alpha * (Df[i] - mu * Dw[i]);
        for (int i = 0; i < n; ++i) h[i] = (1 - alpha) * (Q.f[i] - mu * cs.Aw[i]);
        return bounded_potential(Q, u.data, lu, v, z.data, h.data, norm2(h.data, n), R, rho, arena);
    };
    // Coordinate descent from the plain start's mu: alpha, then mu, then
    // alpha (a full two-dimensional search found starts no better in
    // iterations).
    double mu = mu_plain;
    Minimum a = minimise([&](double al) { return pot(al, mu); }, 0, 1);
    Minimum lm2 =
        minimise([&](double lm) { return pot(a.minimum, std::exp(lm)); }, lmu + -10, lmu + 10);
    const double mu2 = std::exp(lm2.minimum);
    Minimum a2 = minimise([&](double al) { return pot(al, mu2); }, 0, 1);
    if (a2.objective < a.objective) {
        mu = mu2;
        a = a2;
    }
    for (int i = 0; i < m; ++i) z[i] = mu * cs.w[i] + a.minimum * (Df[i] - mu * Dw[i]);
    Vec chosen = arena.copy(z.data, m);
    // Keep whichever start has the lower potential (and is inside the cones).
    if (a.objective < pot(0, mu_plain) && strictly_inside(chosen.data, Q.lay, arena))
        std::copy(chosen.begin(), chosen.end(), zK);
}

namespace {

// z_K moved by a fraction alpha of the least-Dikin-norm correction Delta
// with A'Delta = -A'z_K and e'Delta = 0, which keeps e'z_K = 1 and shrinks
// the bounding cone's dual head to (1 - alpha) h; alpha minimises the
// potential, and the move is kept when the potential falls below `value`
// (that of the plain start).
void feasibility_correction(const Reduced& Q, double R, double rho, const double* e,
                            const double* u, FeasibilityStart& fs, double value, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Mat A1 = arena.matrix(m, n + 1);
    std::copy(Q.A.data, Q.A.data + Q.A.count(), A1.data);
    std::copy(e, e + m, A1.col(n));
    Mat sol = arena.matrix(n + 1, 1), D = arena.matrix(m, 1);
    gemv_t(Q.A, fs.zK.data(), sol.data);
    for (int i = 0; i < n; ++i) sol[i] = -sol[i];
    if (!dikin_correction(fs.zK.data(), A1, Q.lay, sol, D, arena)) return;
    const double lu = sum_log_det(u, Q.lay, arena) + 2 * std::log(R);
    const double hnorm = norm2(fs.h.data(), n);
    Vec z = arena.doubles(m);
    auto pot = [&](double alpha) {
        for (int i = 0; i < m; ++i) z[i] = fs.zK[i] + alpha * D[i];
        return bounded_potential(Q, u, lu, nullptr, z.data, nullptr, (1 - alpha) * hnorm, R, rho,
                                 arena);
    };
    Minimum a = minimise(pot, 0, 1);
    for (int i = 0; i < m; ++i) z[i] = fs.zK[i] + a.minimum * D[i];
    if (a.objective < value && strictly_inside(z.data, Q.lay, arena)) {
        fs.zK.assign(z.begin(), z.end());
        for (double& hi : fs.h) hi = (1 - a.minimum) * hi;
    }
}

}  // namespace

FeasibilityStart feasibility_start(const Reduced& Q, double R, double rho, const double* e,
                                   double smin, double scale, bool corrected, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Vec u = arena.doubles(m), w = arena.doubles(m), zK = arena.doubles(m), h = arena.doubles(n);
    // x = 0, z_K = -grad B(u) / c with e'z_K = 1 and h = -A'z_K at u = b + s0 e;
    // returns the gap u'z_K.
    auto start_z = [&](double s0) {
        for (int i = 0; i < m; ++i) u[i] = Q.b[i] + s0 * e[i];
        neg_barrier_grad(u.data, Q.lay, w.data, arena);
        long double c = 0;
        for (int j = 0; j < Q.lay.count; ++j) c += w[Q.lay.tails[j]];
        double cd = static_cast<double>(c);
        for (int i = 0; i < m; ++i) zK[i] = w[i] / cd;
        gemv_t(Q.A, zK.data, h.data);
        for (int i = 0; i < n; ++i) h[i] = -h[i];
        return dot(u.data, zK.data, m);
    };
    const double log_R2 = 2 * std::log(R);
    auto phi = [&](double q) {
        double G = start_z(smin + scale * std::exp(q));
        const BoundedGap ball = bounded_gap(G, R, norm2(h.data, n), rho);
        return potential(rho, ball.gap,
                         {sum_log_det(u.data, Q.lay, arena), log_R2,
                          sum_log_det(zK.data, Q.lay, arena), ball.log_det});
    };
    Minimum opt = minimise(phi, -20, 20);
    const double s0 = smin + scale * std::exp(opt.minimum);
    start_z(s0);
    FeasibilityStart fs;
    fs.xs.assign(n + 1, 0.0);
    fs.xs[n] = s0;
    fs.zK.assign(zK.begin(), zK.end());
    fs.h.assign(h.begin(), h.end());
    if (corrected) feasibility_correction(Q, R, rho, e, u.data, fs, opt.objective, arena);
    return fs;
}

void bounded_dual(const Reduced& Q, const double* v, const double* zK, double R, double rho,
                  double* z, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Vec u = arena.doubles(m);
    affine(Q.A, v, Q.b.data, u.data);
    std::copy(zK, zK + m, z);
    double* h = z + m;
    dual_residual(Q, zK, h);
    double G = dot(u.data, zK, m) + dot(v, h, n);
    z[m + n] = best_tail(G, R, norm2(h, n), rho);
}

namespace {

// The bounded problem's potential at the pair (v, z_K) at radius R, its
// head h = f - A'z_K and its best tail.
double pair_potential(const Reduced& Q, const double* v, const double* zK, double R, double rho,
                      Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    const double r2 = R * R - sum_squares(v, n);
    Vec u = arena.doubles(m), h = arena.doubles(n);
    affine(Q.A, v, Q.b.data, u.data);
    if (!(r2 > 0) || !strictly_inside(u.data, Q.lay, arena) || !strictly_inside(zK, Q.lay, arena))
        return kBig;
    dual_residual(Q, zK, h.data);
    const double lu = bounded_primal_terms(Q, u.data, v, R, arena);
    return bounded_potential(Q, u.data, lu, v, zK, h.data, norm2(h.data, n), R, rho, arena);
}

// The least t in [0, 1] with A (v0 + t (vc - v0)) + b strictly inside, vc
// strictly feasible: 0 when v0 is, else from the step out of vc towards v0.
double segment_start(const Reduced& Q, const double* v0, const double* vc, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m;
    Vec u0 = arena.doubles(m), uc = arena.doubles(m);
    affine(Q.A, v0, Q.b.data, u0.data);
    if (strictly_inside(u0.data, Q.lay, arena)) return 0;
    affine(Q.A, vc, Q.b.data, uc.data);
    for (int i = 0; i < m; ++i) u0[i] -= uc[i];
    return 1 - std::min(1.0, max_step(uc.data, u0.data, Q.lay));
}

// z_K <- s z_K + alpha Delta(s), Delta(s) the least-Dikin-norm correction at
// s z_K with A'(s z_K + Delta(s)) = f: the barrier Hessian scales as s^-2,
// so Delta(s) = D_f - s D_z is affine in s (as in centred_dual()).  A
// change of f larger than the Dikin ball at z_K can be corrected only at a
// larger scale, that is a larger gap; alpha, then s, then alpha minimise the
// potential at v.  z_K unchanged when that does not lower it; returns the
// potential reached.
double correct_dual(const Reduced& Q, const double* v, std::vector<double>& zK, double R,
                    double rho, double value, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Mat sol = arena.matrix(n, 2), D = arena.matrix(m, 2);
    gemv_t(Q.A, zK.data(), sol.col(1));
    for (int i = 0; i < n; ++i) sol(i, 0) = Q.f[i];
    if (!dikin_correction(zK.data(), Q.A, Q.lay, sol, D, arena)) return value;
    const Vec Df{D.col(0), m}, Dz{D.col(1), m};
    Vec t = arena.doubles(m), z = arena.doubles(m);
    auto at = [&](double alpha, double scale) {
        for (int i = 0; i < m; ++i) z[i] = scale * zK[i] + alpha * (Df[i] - scale * Dz[i]);
    };
    auto pot = [&](double alpha, double scale) {
        at(alpha, scale);
        return pair_potential(Q, v, z.data, R, rho, arena);
    };
    // The fraction is searched only where z stays inside (a search over
    // [0, 1] would see a plateau of kBig past the cones' edge).
    auto reach = [&](double scale) {
        for (int i = 0; i < m; ++i) {
            z[i] = scale * zK[i];
            t[i] = Df[i] - scale * Dz[i];
        }
        return std::min(1.0, 0.99 * max_step(z.data, t.data, Q.lay));
    };
    Minimum a = minimise([&](double al) { return pot(al, 1); }, 0, reach(1));
    Minimum ls = minimise([&](double l) { return pot(a.minimum, std::exp(l)); }, -10, 10);
    const double scale = std::exp(ls.minimum);
    Minimum a2 = minimise([&](double al) { return pot(al, scale); }, 0, reach(scale));
    double best_scale = 1;
    if (a2.objective < a.objective) {
        a = a2;
        best_scale = scale;
    }
    if (!(a.objective < value)) return value;
    at(a.minimum, best_scale);
    zK.assign(z.begin(), z.end());
    return a.objective;
}

// z_K moved towards the dual point exactly centred with u = A v + b at the
// same share of the gap, z_K <- (1 - s) z_K + s mu (-grad B(u)) with
// u'(mu (-grad B(u))) = u'z_K, s minimising the potential: a neighbour's
// pair is complementary for its data, not for the new b.  Returns the
// potential reached.
double recentre_dual(const Reduced& Q, const double* v, std::vector<double>& zK, double R,
                     double rho, double value, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m;
    Vec u = arena.doubles(m), w = arena.doubles(m), z = arena.doubles(m);
    affine(Q.A, v, Q.b.data, u.data);
    neg_barrier_grad(u.data, Q.lay, w.data, arena);
    const double mu = dot(u.data, zK.data(), m) / (2.0 * Q.lay.count);
    auto pot = [&](double s) {
        for (int i = 0; i < m; ++i) z[i] = (1 - s) * zK[i] + s * mu * w[i];
        return pair_potential(Q, v, z.data, R, rho, arena);
    };
    Minimum a = minimise(pot, 0, 1);
    if (!(a.objective < value)) return value;
    for (int i = 0; i < m; ++i) zK[i] = (1 - a.minimum) * zK[i] + a.minimum * mu * w[i];
    return a.objective;
}

}  // namespace

WarmStart warm_start(const Reduced& Q, const double* vw, const double* zw,
                     const std::vector<double>& vc, double R, double rho, bool corrected,
                     Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    WarmStart cold;
    cold.v = vc;
    cold.R = covering_radius(R, vc.data(), n);
    std::vector<double> zc(m);
    centred_dual(Q, vc.data(), cold.R, rho, corrected, zc.data(), arena);
    const double cold_value = pair_potential(Q, vc.data(), zc.data(), cold.R, rho, arena);
    const double* v0 = vw != nullptr ? vw : vc.data();
    WarmStart ws;
    ws.R = covering_radius(cold.R, v0, n);
    ws.v.resize(n);
    ws.zK.resize(m);
    // The pair at t on the segment from the given pair to the cold one;
    // without a given z, the centred dual at the moved v.
    // (The search takes the plain centred dual, the chosen t the corrected
    // one when the setting asks for it.)
    auto pair_at = [&](double t, bool correct) {
        for (int i = 0; i < n; ++i) ws.v[i] = v0[i] + t * (vc[i] - v0[i]);
        if (zw != nullptr) {
            for (int i = 0; i < m; ++i) ws.zK[i] = zw[i] + t * (zc[i] - zw[i]);
        } else {
            centred_dual(Q, ws.v.data(), ws.R, rho, correct, ws.zK.data(), arena);
        }
    };
    auto pot = [&](double t, bool correct = false) {
        pair_at(t, correct);
        return pair_potential(Q, ws.v.data(), ws.zK.data(), ws.R, rho, arena);
    };
    const double t0 = segment_start(Q, v0, vc.data(), arena);
    const double given = t0 == 0 ? pot(0) : kBig;
    Minimum best = minimise(pot, t0, 1);
    const double t = best.objective < given ? best.minimum : 0;
    double value = pot(t, corrected);
    const double before = value;
    value = recentre_dual(Q, ws.v.data(), ws.zK, ws.R, rho, value, arena);
    value = correct_dual(Q, ws.v.data(), ws.zK, ws.R, rho, value, arena);
    if (!(value < cold_value)) return cold;
    ws.choice = t == 0 && value == before ? kStartGiven : kStartAdjusted;
    return ws;
}

}  // namespace pipeline
}  // namespace vantor
