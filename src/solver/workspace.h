// The partition of the caller's real workspace into the solver's working
// arrays.  The layout is part of the interface (a caller may read the slices
// after a call), so it is fixed here, in one place, and nowhere else.
#ifndef VANTOR_WORKSPACE_H
#define VANTOR_WORKSPACE_H

#include <cstddef>

namespace vantor {

struct Workspace {
    double* lapack_work;     // 10n: work array of both LAPACK solves
    double* slack;           // m: u = A x + b
    double* cone_factor;     // L: 2 / [u,u]_j
    double* barrier_grad;    // m: gradient g of the barrier at u
    double* potential_grad;  // m: g + (rho / gap) z
    double* slack_step;      // m: du = A dx
    double* dual_step;       // m: dz
    double* newton_rhs;      // n: scratch, then the Newton right-hand side
    double* primal_step;     // n: dx
    double* newton_matrix;   // n x n: H = A' Hess B(u) A, upper triangle
    double* slack_det;       // L: [u,u]_j
    double* slack_cross;     // L: [u,du]_j
    double* slack_step_det;  // L: [du,du]_j
    double* dual_det;        // L: [z,z]_j
    double* dual_cross;      // L: [z,dz]_j
    double* dual_step_det;   // L: [dz,dz]_j
    double* slack_slope;     // L: [u,du]_j + p [du,du]_j
    double* slack_det_at;    // L: [u + p du, u + p du]_j
    double* dual_slope;      // L: [z,dz]_j + q [dz,dz]_j
    double* dual_det_at;     // L: [z + q dz, z + q dz]_j
    double* trial_slack;     // m: u + p du of the latest try
    double* trial_dual;      // m: z + q dz of the latest try
    double* factor_matrix;   // n x n: Cholesky factor, or singular values
};

// Consecutive slices in the order above; 2n^2 + 12n + 7m + 11L doubles.
inline Workspace carve_workspace(double* real_work, int var_count, int total_size, int cone_count) {
    const std::ptrdiff_t n = var_count;
    const std::ptrdiff_t m = total_size;
    const std::ptrdiff_t l = cone_count;
    double* next = real_work;
    auto take = [&next](std::ptrdiff_t length) {
        double* slice = next;
        next += length;
        return slice;
    };
    Workspace w;
    w.lapack_work = take(10 * n);
    w.slack = take(m);
    w.cone_factor = take(l);
    w.barrier_grad = take(m);
    w.potential_grad = take(m);
    w.slack_step = take(m);
    w.dual_step = take(m);
    w.newton_rhs = take(n);
    w.primal_step = take(n);
    w.newton_matrix = take(n * n);
    w.slack_det = take(l);
    w.slack_cross = take(l);
    w.slack_step_det = take(l);
    w.dual_det = take(l);
    w.dual_cross = take(l);
    w.dual_step_det = take(l);
    w.slack_slope = take(l);
    w.slack_det_at = take(l);
    w.dual_slope = take(l);
    w.dual_det_at = take(l);
    w.trial_slack = take(m);
    w.trial_dual = take(m);
    w.factor_matrix = take(n * n);
    return w;
}

}  // namespace vantor

#endif  // VANTOR_WORKSPACE_H
