// Primal Newton direction.
//
// With z fixed, the part of the potential that depends on x is
// rho ln(u'z) + B(u), u = A x + b, B(u) = -sum_j ln [u,u]_j.  Its gradient in x
// is A'(g + (rho/gap) z) with the barrier gradient g; the Newton matrix keeps
// the barrier's curvature only, H = sum_j A_j' (f_j J_j + g_j g_j') A_j with
// f_j = 2/[u,u]_j and J_j = diag(+1 on the head, -1 on the tail).
#include <cstddef>

#include "iteration.h"
#include "vantor.h"
#include "../blas_lapack.h"

namespace vantor {

namespace {

// Cone factors f_j = 2/[u,u]_j and the barrier gradient: g_j,r = f_j u_j,r,
// g_j,t = -f_j u_j,t.  The determinant is summed as everywhere else (head
// squares subtracted from 0.0 in order, tail square last), so it is bit for
// bit the one the plane coefficients use.
void barrier_gradient(const Problem& problem, const Workspace& work) {
    const double* u = work.slack;
    double* g = work.barrier_grad;
    std::ptrdiff_t start = 0;
    for (int j = 0; j < problem.cone_count; ++j) {
        const std::ptrdiff_t tail = start + problem.cone_sizes[j] - 1;
        double head_sum = 0.0;
        for (std::ptrdiff_t i = start; i < tail; ++i) head_sum = head_sum - u[i] * u[i];
        const double det = u[tail] * u[tail] + head_sum;
        const double factor = 2.0 / det;
        work.cone_factor[j] = factor;
        for (std::ptrdiff_t i = start; i < tail; ++i) g[i] = factor * u[i];
        g[tail] = (-factor) * u[tail];
        start = tail + 1;
    }
}

// Upper triangle of H, one cone at a time: the head rows by one rank-(N_j-1)
// update, the tail row by a negative rank-one update, and the gradient term
// (A_j'g_j)(A_j'g_j)' by another rank-one update.
void assemble_newton_matrix(const Problem& problem, const Workspace& work) {
    const int n = problem.var_count;
    const int m = problem.total_size;
    const int one = 1;
    const double unit = 1.0;
    const double zero = 0.0;
    const double* a = problem.constraint_matrix;
    double* h = work.newton_matrix;

    // n*n in 32-bit arithmetic; the caller keeps n*n below 2^31.
    const int entries = static_cast<int>(static_cast<unsigned>(n) * static_cast<unsigned>(n));
    dzero(entries, h);
    std::ptrdiff_t start = 0;
    for (int j = 0; j < problem.cone_count; ++j) {
        const int size = problem.cone_sizes[j];
        const std::ptrdiff_t tail = start + size - 1;
        const double* factor = work.cone_factor + j;
        if (size >= 2) {
            const int head_rows = size - 1;
            dsyrk_("U", "T", &n, &head_rows, factor, a + start, &m, &unit, h, &n, 1, 1);
        }
        const double minus_factor = -*factor;
        dsyr_("U", &n, &minus_factor, a + tail, &m, h, &n, 1);
        dgemv_("T", &size, &n, &unit, a + start, &m, work.barrier_grad + start, &one, &zero,
               work.newton_rhs, &one, 1);
        dsyr_("U", &n, &unit, work.newton_rhs, &one, h, &n, 1);
        start = tail + 1;
    }
}

// Minimum-norm least-squares solve of the full symmetric H by SVD, for an
// H that Cholesky could not factor (singular or nearly so).
int least_squares_solve(const Problem& problem, const Workspace& work) {
    const int n = problem.var_count;
    const int one = 1;
    const int work_length = VANTOR_LAPACK_WORK_PER_VAR * n;
    const double relative_cutoff = -1.0;  // machine precision
    int rank = 0;
    int info = 0;
    dupge(n, work.newton_matrix);
    dgelss_(&n, &n, &one, work.newton_matrix, &n, work.newton_rhs, &n, work.factor_matrix,
            &relative_cutoff, &rank, work.lapack_work, &work_length, &info);
    dcopy_(&n, work.newton_rhs, &one, work.primal_step, &one);
    return info;
}

}  // namespace

int primal_newton_direction(const Problem& problem, const Workspace& work, const double* z,
                            double gap, int* int_work, bool* use_least_squares) {
    const int n = problem.var_count;
    const int m = problem.total_size;
    const int one = 1;
    const double zero = 0.0;
    const double minus_one = -1.0;

    barrier_gradient(problem, work);

    // potential_grad = g + (rho/gap) z
    const double gap_weight = problem.rho / gap;
    dcopy_(&m, work.barrier_grad, &one, work.potential_grad, &one);
    daxpy_(&m, &gap_weight, z, &one, work.potential_grad, &one);

    assemble_newton_matrix(problem, work);

    // newton_rhs = -A'(g + (rho/gap) z)
    dgemv_("T", &m, &n, &minus_one, problem.constraint_matrix, &m, work.potential_grad, &one, &zero,
           work.newton_rhs, &one, 1);

    if (!*use_least_squares) {
        // fact "N" leaves H and the right-hand side untouched, so the
        // least-squares solve below can reuse both after a failure.
        char equilibrated = 'N';
        double scale = 1.0;
        double reciprocal_condition = 0.0;
        double forward_error = 0.0;
        double backward_error = 0.0;
        int info = 0;
        dposvx_("N", "U", &n, &one, work.newton_matrix, &n, work.factor_matrix, &n, &equilibrated,
                &scale, work.newton_rhs, &n, work.primal_step, &n, &reciprocal_condition,
                &forward_error, &backward_error, work.lapack_work, int_work, &info, 1, 1, 1);
        if (info == 0) return 0;
        if (info < 0) return info;
        // info in 1..n: not positive definite; n + 1: numerically singular.
        // Either way the Cholesky result is discarded.
    }
    const int info = least_squares_solve(problem, work);
    *use_least_squares = true;
    return info;
}

}  // namespace vantor
