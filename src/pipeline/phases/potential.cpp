/*
 * Evaluates the objective that the searches for a starting point minimise. The bounded and the
 * core potential both end in potential(), which takes a gap and log-determinant terms; the bounded
 * one first gets its ball's share of each from bounded_gap().
 */
#include "pipeline/phases/potential.h"

#include <cmath>

namespace vantor {
namespace pipeline {

double potential(double rho, double gap, std::initializer_list<double> terms) {
    double value = rho * std::log(gap);
    for (double term : terms) value -= term;
    return value;
}

BoundedGap bounded_gap(double G, double R, double hn, double rho) {
    const double tau = best_tail(G, R, hn, rho);
    // Finite only for tau > hn: hn = 3 and tau = 5 give ln 16.
    return {G + R * tau, std::log(tau * tau - hn * hn)};
}

double bounded_primal_terms(const Reduced& Q, const double* u, const double* v, double R,
                            Arena& arena) {
    return sum_log_det(u, Q.lay, arena) + std::log(R * R - sum_squares(v, Q.n));
}

double bounded_potential(const Reduced& Q, const double* u, double lu, const double* v,
                         const double* zK, const double* h, double hn, double R, double rho,
                         Arena& arena) {
    Arena::Frame frame(arena);
    ConeParts p = cone_parts(zK, Q.lay, arena);
    for (int j = 0; j < Q.lay.count; ++j) {
        // Written as a negation so that NaN is rejected too, before any logarithm is taken.
        if (!(p.t[j] > 0 && p.det[j] > 0)) return kBig;
    }
    long double sld = 0;
    for (int j = 0; j < Q.lay.count; ++j) sld += std::log(p.det[j]);
    double G = dot(u, zK, Q.m);
    // A null v stands for v = 0, where v'h vanishes, so h may then be null as well.
    if (v != nullptr) G += dot(v, h, Q.n);
    const BoundedGap ball = bounded_gap(G, R, hn, rho);
    const double value = potential(rho, ball.gap, {lu, static_cast<double>(sld), ball.log_det});
    return std::isfinite(value) ? value : kBig;
}

double core_potential(const CoreProblem& prob, const double* x, const double* z, double rho,
                      Outside outside, Arena& arena) {
    Arena::Frame frame(arena);
    Vec u = arena.doubles(prob.A.rows);
    affine(prob.A, x, prob.b.data, u.data);
    // kAsComputed skips both cone tests, so a negative u'z comes back as NaN.
    if (outside == Outside::kInfinite &&
        (!strictly_inside(u.data, prob.lay, arena) || !strictly_inside(z, prob.lay, arena)))
        return INFINITY;
    return potential(rho, dot(u.data, z, prob.A.rows),
                     {sum_log_det(u.data, prob.lay, arena), sum_log_det(z, prob.lay, arena)});
}

}  // namespace pipeline
}  // namespace vantor
