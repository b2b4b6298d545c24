// The iteration driver: the body of socp.
//
// Each pass: stopping tests on the current point; primal Newton direction dx;
// slack and dual directions du, dz with the plane coefficients; plane search
// for the step lengths (p, q); x += p dx, z += q dz, u = A x + b afresh, new
// gap and history column.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "iteration.h"
#include "vantor.h"
#include "../blas_lapack.h"

namespace {

using vantor::Problem;
using vantor::Workspace;

// Sum of the cone sizes in 32-bit two's-complement arithmetic.
int total_cone_size(int cone_count, const int* cone_sizes) {
    std::uint32_t m = 0;
    for (int j = 0; j < cone_count; ++j) m += static_cast<std::uint32_t>(cone_sizes[j]);
    return static_cast<int>(m);
}

// u = A x + b, always formed afresh from x so that rounding in the steps never
// accumulates in u.
void form_slack(const Problem& problem, const double* constraint_offset, const double* x,
                double* slack) {
    const int m = problem.total_size;
    const int n = problem.var_count;
    const int one = 1;
    const double unit = 1.0;
    dcopy_(&m, constraint_offset, &one, slack, &one);
    dgemv_("N", &m, &n, &unit, problem.constraint_matrix, &m, x, &one, &unit, slack, &one, 1);
}

// The gap u'z of the current point, and its history column.  With the
// deviation wanted the gap comes out of dgapdev, which forms the same dot
// product, so the iterates do not depend on the history mode.
double measure_gap(const Problem& problem, const double* slack, const double* z, int history_mode,
                   double* history, std::ptrdiff_t column) {
    const int m = problem.total_size;
    const int one = 1;
    if (history_mode == VANTOR_HISTORY_GAP_DEVIATION) {
        double gap = 0.0;
        double deviation = 0.0;
        dgapdev(m, problem.cone_count, problem.cone_sizes, slack, z, &gap, &deviation);
        history[2 * column] = gap;
        history[2 * column + 1] = deviation;
        return gap;
    }
    const double gap = ddot_(&m, slack, &one, z, &one);
    if (history_mode == VANTOR_HISTORY_GAP) history[column] = gap;
    return gap;
}

}  // namespace

extern "C" int socp(const int* cone_count, const int* cone_sizes, const int* var_count,
                    const double* cost, const double* constraint_matrix,
                    const double* constraint_offset, double* x, double* z,
                    const double* abs_tolerance, const double* rel_tolerance, const double* target,
                    int* iterations, const double* potential_weight, int* status,
                    const int* history_mode, double* history, double* real_work, int* int_work) {
    const int l = *cone_count;
    const int n = *var_count;
    const double abs_tol = *abs_tolerance;
    const double rel_tol = *rel_tolerance;
    const double objective_target = *target;
    const double nu = *potential_weight;
    const int mode = *history_mode;
    const int limit = *iterations;

    Problem problem;
    problem.cone_count = l;
    problem.cone_sizes = cone_sizes;
    problem.var_count = n;
    problem.total_size = l > 0 ? total_cone_size(l, cone_sizes) : 0;
    problem.constraint_matrix = constraint_matrix;
    const int two_l = static_cast<int>(2u * static_cast<std::uint32_t>(l));
    problem.rho = static_cast<double>(two_l) + nu * std::sqrt(static_cast<double>(two_l));
    const int m = problem.total_size;

    const Workspace work = vantor::carve_workspace(real_work, n, m, l);

    // The Newton matrix is cleared in every pass by scaling with 0.0, which
    // keeps a NaN or infinity that the caller's buffer may hold.  Store true
    // zeros once, so that the scaling only ever meets finite values.  (For a
    // zero-filled workspace this changes nothing.)
    const std::ptrdiff_t matrix_entries =
        static_cast<std::ptrdiff_t>(n) * static_cast<std::ptrdiff_t>(n);
    for (std::ptrdiff_t i = 0; i < matrix_entries; ++i) work.newton_matrix[i] = 0.0;

    const int one = 1;
    form_slack(problem, constraint_offset, x, work.slack);
    double gap = measure_gap(problem, work.slack, z, mode, history, 0);

    const bool target_mode = rel_tol < 0.0;
    bool use_least_squares = false;
    int k = 0;
    for (;;) {
        // Stopping tests: target, absolute gap, relative gap, limit.  Every
        // comparison is false on a NaN, so a NaN never stops the run early.
        int stop = 0;  // none yet
        if (target_mode) {
            const double primal_objective = ddot_(&n, cost, &one, x, &one);
            if (primal_objective < objective_target) {
                stop = VANTOR_STATUS_TARGET;
            } else {
                const double dual_objective = -ddot_(&m, constraint_offset, &one, z, &one);
                if (dual_objective >= objective_target) stop = VANTOR_STATUS_TARGET;
            }
        }
        if (stop == 0 && abs_tol > 0.0 && gap <= abs_tol) stop = VANTOR_STATUS_ABSOLUTE_GAP;
        if (stop == 0 && rel_tol > 0.0) {
            const double dual_objective = -ddot_(&m, constraint_offset, &one, z, &one);
            if (dual_objective > 0.0 && gap / dual_objective <= rel_tol) {
                stop = VANTOR_STATUS_RELATIVE_GAP;
            } else {
                const double negated_primal = -ddot_(&n, cost, &one, x, &one);
                if (negated_primal > 0.0 && gap / negated_primal <= rel_tol) {
                    stop = VANTOR_STATUS_RELATIVE_GAP;
                }
            }
        }
        if (stop == 0 && k >= limit) stop = VANTOR_STATUS_ITERATION_LIMIT;
        if (stop != 0) {
            *iterations = k;
            *status = stop;
            return VANTOR_STOPPED;
        }

        const int info =
            vantor::primal_newton_direction(problem, work, z, gap, int_work, &use_least_squares);
        if (info != 0) return info;
        const vantor::PlaneRates rates = vantor::dual_direction(problem, work, z);
        const vantor::PlaneStep step = vantor::plane_search(problem, work, z, gap, rates);

        daxpy_(&n, &step.p, work.primal_step, &one, x, &one);
        daxpy_(&m, &step.q, work.dual_step, &one, z, &one);
        form_slack(problem, constraint_offset, x, work.slack);
        gap =
            measure_gap(problem, work.slack, z, mode, history, static_cast<std::ptrdiff_t>(k) + 1);
        k = k + 1;
    }
}
