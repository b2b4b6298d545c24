// Plane search: a damped Newton method on the potential restricted to the
// plane (p, q) -> (u + p du, z + q dz), with the diagonal model Hessian
// diag(hess_pp, hess_qq) of the two barrier sums.  Each cycle halves its step
// until both trial points are strictly inside every cone and the potential is
// not increasing along the step there.  p and q are not confined to [0, 1]:
// only the interior and derivative tests bound them.
#include <cstddef>

#include "iteration.h"
#include "vantor.h"
#include "../blas_lapack.h"

namespace vantor {

namespace {

constexpr int max_cycles = 20;
constexpr int max_tries = 20;
constexpr double decrement_threshold = 0.01;

// Both trial vectors strictly inside every cone: determinant > 0 and tail > 0.
// A NaN fails none of the comparisons, so it passes here and is caught by
// the derivative test.
bool trials_interior(const Problem& problem, const Workspace& work) {
    const double* s = work.trial_slack;
    const double* d = work.trial_dual;
    std::ptrdiff_t start = 0;
    for (int j = 0; j < problem.cone_count; ++j) {
        const std::ptrdiff_t tail = start + problem.cone_sizes[j] - 1;
        double s_sum = 0.0;
        double d_sum = 0.0;
        for (std::ptrdiff_t i = start; i < tail; ++i) {
            s_sum = s_sum - s[i] * s[i];
            d_sum = d_sum - d[i] * d[i];
        }
        const double s_det = s[tail] * s[tail] + s_sum;
        const double d_det = d[tail] * d[tail] + d_sum;
        if (s_det <= 0.0 || d_det <= 0.0 || s[tail] <= 0.0 || d[tail] <= 0.0) return false;
        start = tail + 1;
    }
    return true;
}

}  // namespace

PlaneStep plane_search(const Problem& problem, const Workspace& work, const double* z, double gap,
                       const PlaneRates& rates) {
    const int m = problem.total_size;
    const int one = 1;
    const int l = problem.cone_count;
    const double c1 = rates.slack_gap_rate;
    const double c2 = rates.dual_gap_rate;

    double grad_p = 0.0;
    double grad_q = 0.0;
    auto gradient_at = [&](double p, double q) {
        dgrad(problem.rho, l, gap, c1, c2, work.slack_det, work.slack_cross, work.slack_step_det,
              work.dual_det, work.dual_cross, work.dual_step_det, p, q, &grad_p, &grad_q,
              work.slack_slope, work.slack_det_at, work.dual_slope, work.dual_det_at);
    };

    double p = 0.0;
    double q = 0.0;
    for (int cycles_done = 0;;) {
        gradient_at(p, q);
        double hess_pp = 0.0;
        double hess_qq = 0.0;
        dhess(l, work.slack_step_det, work.dual_step_det, work.slack_slope, work.slack_det_at,
              work.dual_slope, work.dual_det_at, &hess_pp, &hess_qq);
        const double dp = -grad_p / hess_pp;
        const double dq = -grad_q / hess_qq;
        const double p0 = p;
        const double q0 = q;
        double t = 1.0;
        for (int tries_left = max_tries;;) {
            p = t * dp + p0;
            q = t * dq + q0;
            dcopy_(&m, work.slack, &one, work.trial_slack, &one);
            daxpy_(&m, &p, work.slack_step, &one, work.trial_slack, &one);
            dcopy_(&m, z, &one, work.trial_dual, &one);
            daxpy_(&m, &q, work.dual_step, &one, work.trial_dual, &one);
            if (l < 1 || trials_interior(problem, work)) {
                gradient_at(p, q);
                // Accept when the potential is not increasing along the full
                // step at the try's point; a NaN slope rejects.
                const double slope = grad_p * dp + grad_q * dq;
                if (slope <= 0.0) break;
            }
            t = t * 0.5;
            if (--tries_left == 0) {
                p = p0;
                q = q0;
                break;
            }
        }
        if (++cycles_done == max_cycles) break;
        // Squared Newton decrement of the cycle's own model; a NaN ends it.
        const double decrement = (dp * dp) * hess_pp + (dq * dq) * hess_qq;
        if (!(decrement > decrement_threshold)) break;
    }
    PlaneStep step;
    step.p = p;
    step.q = q;
    return step;
}

}  // namespace vantor
