// Derivatives of the potential along the search plane
//
//   Phi(p, q) = rho ln(gap + p c1 + q c2) - sum_j ln D_j(p) - sum_j ln E_j(q),
//
// with the cone determinants along the plane as quadratics,
//   D_j(p) = [u,u]_j + 2p [u,du]_j + p^2 [du,du]_j,
//   E_j(q) = [z,z]_j + 2q [z,dz]_j + q^2 [dz,dz]_j.
// Everything is computed from the per-cone coefficients, in O(L).
#include "vantor.h"
#include "../blas_lapack.h"

extern "C" {

void dgrad(double rho, int cone_count, double gap, double slack_gap_rate, double dual_gap_rate,
           const double* slack_det, const double* slack_cross, const double* slack_step_det,
           const double* dual_det, const double* dual_cross, const double* dual_step_det, double p,
           double q, double* grad_p, double* grad_q, double* slack_slope, double* slack_det_at,
           double* dual_slope, double* dual_det_at) {
    const int one = 1;
    const double two_p = p + p;
    const double p_squared = p * p;
    const double two_q = q + q;
    const double q_squared = q * q;

    // sigma_j = [u,du]_j + p [du,du]_j = D_j'(p) / 2, and D_j(p).
    dcopy_(&cone_count, slack_cross, &one, slack_slope, &one);
    daxpy_(&cone_count, &p, slack_step_det, &one, slack_slope, &one);
    dcopy_(&cone_count, slack_det, &one, slack_det_at, &one);
    daxpy_(&cone_count, &two_p, slack_cross, &one, slack_det_at, &one);
    daxpy_(&cone_count, &p_squared, slack_step_det, &one, slack_det_at, &one);
    // tau_j = [z,dz]_j + q [dz,dz]_j = E_j'(q) / 2, and E_j(q).
    dcopy_(&cone_count, dual_cross, &one, dual_slope, &one);
    daxpy_(&cone_count, &q, dual_step_det, &one, dual_slope, &one);
    dcopy_(&cone_count, dual_det, &one, dual_det_at, &one);
    daxpy_(&cone_count, &two_q, dual_cross, &one, dual_det_at, &one);
    daxpy_(&cone_count, &q_squared, dual_step_det, &one, dual_det_at, &one);

    const double plane_gap = (p * slack_gap_rate + gap) + q * dual_gap_rate;

    double slack_sum = 0.0;
    for (int j = 0; j < cone_count; ++j) slack_sum = slack_sum + slack_slope[j] / slack_det_at[j];
    *grad_p = (rho * slack_gap_rate) / plane_gap - (slack_sum + slack_sum);

    double dual_sum = 0.0;
    for (int j = 0; j < cone_count; ++j) dual_sum = dual_sum + dual_slope[j] / dual_det_at[j];
    *grad_q = (rho * dual_gap_rate) / plane_gap - (dual_sum + dual_sum);
}

// d^2/dp^2 (-ln D) = -(D'' D - D'^2) / D^2 with D' = 2 sigma, D'' = 2 [du,du]:
// each term is ([du,du] D - 2 sigma^2) / D^2, the sum scaled by -2 at the end.
// The second derivatives of rho ln G are left out of the model on purpose.
void dhess(int cone_count, const double* slack_step_det, const double* dual_step_det,
           const double* slack_slope, const double* slack_det_at, const double* dual_slope,
           const double* dual_det_at, double* hess_pp, double* hess_qq) {
    *hess_pp = 0.0;
    *hess_qq = 0.0;
    for (int j = 0; j < cone_count; ++j) {
        const double sigma = slack_slope[j];
        const double d = slack_det_at[j];
        *hess_pp = (slack_step_det[j] * d - (sigma * sigma + sigma * sigma)) / (d * d) + *hess_pp;
        const double tau = dual_slope[j];
        const double e = dual_det_at[j];
        *hess_qq = (dual_step_det[j] * e - (tau * tau + tau * tau)) / (e * e) + *hess_qq;
    }
    *hess_pp = *hess_pp * (-2.0);
    *hess_qq = (-2.0) * *hess_qq;
}

}  // extern "C"
