// A run of the structured engine: the core's driver loop (solver/driver.cpp)
// with the engine's iteration, the same stopping tests in the same order on
// the starting point and after every iteration, and the same history.
#include <cstddef>

#include "pipeline/engine/structured_engine.h"
#include "blas_lapack.h"
#include "vantor.h"

namespace vantor {
namespace pipeline {
namespace engine {

namespace {

struct Objectives {
    const double* cost;
    const double* b;
    int n, m;
    double primal(const double* x) const {
        const int one = 1;
        return ddot_(&n, cost, &one, x, &one);
    }
    double dual(const double* z) const {
        const int one = 1;
        return -ddot_(&m, b, &one, z, &one);
    }
};

// The core's stopping tests in its order: target, absolute gap, relative
// gap, limit; 0 when none holds (a NaN never stops the run).
int stop_reason(const Objectives& obj, const RunSettings& s, const double* x, const double* z,
                double gap, int k, int limit) {
    if (s.rel_tol < 0.0) {
        if (obj.primal(x) < s.target || obj.dual(z) >= s.target) return VANTOR_STATUS_TARGET;
    }
    if (s.abs_tol > 0.0 && gap <= s.abs_tol) return VANTOR_STATUS_ABSOLUTE_GAP;
    if (s.rel_tol > 0.0) {
        const double dual = obj.dual(z);
        if (dual > 0.0 && gap / dual <= s.rel_tol) return VANTOR_STATUS_RELATIVE_GAP;
        const double negated_primal = -obj.primal(x);
        if (negated_primal > 0.0 && gap / negated_primal <= s.rel_tol)
            return VANTOR_STATUS_RELATIVE_GAP;
    }
    if (k >= limit) return VANTOR_STATUS_ITERATION_LIMIT;
    return 0;
}

// The gap u'z and its history column, as the core measures them.
double measure_gap(const vantor::Problem& problem, const double* u, const double* z, int mode,
                   double* history, std::ptrdiff_t column) {
    if (mode == VANTOR_HISTORY_GAP_DEVIATION) {
        double gap = 0.0;
        double deviation = 0.0;
        dgapdev(problem.total_size, problem.cone_count, problem.cone_sizes, u, z, &gap, &deviation);
        history[2 * column] = gap;
        history[2 * column + 1] = deviation;
        return gap;
    }
    const int one = 1;
    const double gap = ddot_(&problem.total_size, u, &one, z, &one);
    if (mode == VANTOR_HISTORY_GAP) history[column] = gap;
    return gap;
}

}  // namespace

int StructuredEngine::run(const double* cost, const double* b, double* x, double* z,
                          const RunSettings& settings, int* iterations, int* status,
                          double* history) {
    if (!ready()) return kNewtonSystemFailed;
    set_weight(settings.nu);
    const Objectives obj{cost, b, problem_.var_count, problem_.total_size};
    const int limit = *iterations;
    form_slack(x, b);
    double gap = measure_gap(problem_, slack(), z, settings.history_mode, history, 0);
    for (int k = 0;; ++k) {
        const int stop = stop_reason(obj, settings, x, z, gap, k, limit);
        if (stop != 0) {
            *iterations = k;
            *status = stop;
            return VANTOR_STOPPED;
        }
        if (!iterate(x, z, gap, settings.symmetric)) return kNewtonSystemFailed;
        if (settings.symmetric) restore_dual_equation(cost, z);
        form_slack(x, b);
        gap = measure_gap(problem_, slack(), z, settings.history_mode, history,
                          static_cast<std::ptrdiff_t>(k) + 1);
    }
}

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor
