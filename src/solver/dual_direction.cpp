// Slack and dual directions and the coefficients of the search plane.
//
// du = A dx and dz = -(potential_grad + Hess B(u) du), with the barrier
// Hessian block f_j J_j + g_j g_j' of cone j.  Because H dx = -A'potential_grad,
// A'dz = -(A'potential_grad + H dx) = 0: moving z along dz keeps A'z = f, and
// du'dz = dx'A'dz = 0, so the gap along the plane is affine in (p, q).
#include <cstddef>

#include "iteration.h"
#include "../blas_lapack.h"

namespace vantor {

namespace {

// The six cone forms of every cone in one pass over its block: head products
// subtracted from 0.0 in order, tail product added last.  Then
// [u + p du, u + p du]_j = slack_det + 2p slack_cross + p^2 slack_step_det,
// and likewise for z + q dz.
void cone_forms(const Problem& problem, const Workspace& work, const double* z) {
    const double* u = work.slack;
    const double* du = work.slack_step;
    const double* dz = work.dual_step;
    std::ptrdiff_t start = 0;
    for (int j = 0; j < problem.cone_count; ++j) {
        const std::ptrdiff_t tail = start + problem.cone_sizes[j] - 1;
        double uu = 0.0, udu = 0.0, dudu = 0.0;
        double zz = 0.0, zdz = 0.0, dzdz = 0.0;
        for (std::ptrdiff_t i = start; i < tail; ++i) {
            uu = uu - u[i] * u[i];
            udu = udu - u[i] * du[i];
            dudu = dudu - du[i] * du[i];
            zz = zz - z[i] * z[i];
            zdz = zdz - z[i] * dz[i];
            dzdz = dzdz - dz[i] * dz[i];
        }
        work.slack_det[j] = u[tail] * u[tail] + uu;
        work.slack_cross[j] = u[tail] * du[tail] + udu;
        work.slack_step_det[j] = du[tail] * du[tail] + dudu;
        work.dual_det[j] = z[tail] * z[tail] + zz;
        work.dual_cross[j] = z[tail] * dz[tail] + zdz;
        work.dual_step_det[j] = dz[tail] * dz[tail] + dzdz;
        start = tail + 1;
    }
}

}  // namespace

PlaneRates dual_direction(const Problem& problem, const Workspace& work, const double* z) {
    const int n = problem.var_count;
    const int m = problem.total_size;
    const int one = 1;
    const double unit = 1.0;
    const double zero = 0.0;
    const double minus_one = -1.0;
    double* du = work.slack_step;
    double* dz = work.dual_step;
    const double* g = work.barrier_grad;

    dgemv_("N", &m, &n, &unit, problem.constraint_matrix, &m, work.primal_step, &one, &zero, du,
           &one, 1);
    dcopy_(&m, work.potential_grad, &one, dz, &one);

    // dz += Hess B(u) du, block by block: f_j J_j du_j, then (g_j'du_j) g_j.
    std::ptrdiff_t start = 0;
    for (int j = 0; j < problem.cone_count; ++j) {
        const int size = problem.cone_sizes[j];
        const std::ptrdiff_t tail = start + size - 1;
        const double* factor = work.cone_factor + j;
        const int head = size - 1;
        daxpy_(&head, factor, du + start, &one, dz + start, &one);
        dz[tail] = dz[tail] - *factor * du[tail];
        const double projection = ddot_(&size, g + start, &one, du + start, &one);
        daxpy_(&size, &projection, g + start, &one, dz + start, &one);
        start = tail + 1;
    }
    dscal_(&m, &minus_one, dz, &one);

    PlaneRates rates;
    rates.slack_gap_rate = ddot_(&m, du, &one, z, &one);
    rates.dual_gap_rate = ddot_(&m, work.slack, &one, dz, &one);

    cone_forms(problem, work, z);
    return rates;
}

}  // namespace vantor
