// The partition of the caller's real workspace into the solver's working
// arrays.  The layout is part of the interface (a caller may read the slices
// after a call): include/vantor.h states it, and the carving below follows
// that header's order and sizes, checked at compile time.
#ifndef VANTOR_WORKSPACE_H
#define VANTOR_WORKSPACE_H

#include <cstddef>

#include "vantor.h"

namespace vantor {

// The slices, named, ordered and sized as include/vantor.h states them.
struct Workspace {
    double* lapack_work;
    double* slack;
    double* cone_factor;
    double* barrier_grad;
    double* potential_grad;
    double* slack_step;
    double* dual_step;
    double* newton_rhs;
    double* primal_step;
    double* newton_matrix;
    double* slack_det;
    double* slack_cross;
    double* slack_step_det;
    double* dual_det;
    double* dual_cross;
    double* dual_step_det;
    double* slack_slope;
    double* slack_det_at;
    double* dual_slope;
    double* dual_det_at;
    double* trial_slack;
    double* trial_dual;
    double* factor_matrix;
};

// Length in doubles of a slice of real_work (include/vantor.h states the
// layout; enum vantor_real_work_slice gives the order).
constexpr std::ptrdiff_t slice_length(int slice, std::ptrdiff_t n, std::ptrdiff_t m,
                                      std::ptrdiff_t l) {
    switch (slice) {
        case VANTOR_SLICE_LAPACK_WORK:
            return VANTOR_LAPACK_WORK_PER_VAR * n;
        case VANTOR_SLICE_NEWTON_MATRIX:
        case VANTOR_SLICE_FACTOR_MATRIX:
            return n * n;
        case VANTOR_SLICE_NEWTON_RHS:
        case VANTOR_SLICE_PRIMAL_STEP:
            return n;
        case VANTOR_SLICE_SLACK:
        case VANTOR_SLICE_BARRIER_GRAD:
        case VANTOR_SLICE_POTENTIAL_GRAD:
        case VANTOR_SLICE_SLACK_STEP:
        case VANTOR_SLICE_DUAL_STEP:
        case VANTOR_SLICE_TRIAL_SLACK:
        case VANTOR_SLICE_TRIAL_DUAL:
            return m;
        default:  // the eleven per-cone arrays
            return l;
    }
}

// Offset of a slice from the start of real_work: the slices before it end
// to end.  At VANTOR_SLICE_COUNT it is the size socp_getwork reports.
constexpr std::ptrdiff_t slice_offset(int slice, std::ptrdiff_t n, std::ptrdiff_t m,
                                      std::ptrdiff_t l) {
    std::ptrdiff_t offset = 0;
    for (int s = 0; s < slice; ++s) offset += slice_length(s, n, m, l);
    return offset;
}

// The layout ends where socp_getwork's formula says, term by term.
static_assert(slice_offset(VANTOR_SLICE_COUNT, 0, 1, 0) == VANTOR_REAL_WORK_PER_ROW,
              "seven arrays of length m");
static_assert(slice_offset(VANTOR_SLICE_COUNT, 0, 0, 1) == VANTOR_REAL_WORK_PER_CONE,
              "eleven arrays of length L");
static_assert(slice_offset(VANTOR_SLICE_COUNT, 1, 0, 0) ==
                      VANTOR_REAL_WORK_PER_VAR_SQUARED + VANTOR_REAL_WORK_PER_VAR &&
                  slice_offset(VANTOR_SLICE_COUNT, 2, 0, 0) ==
                      4 * VANTOR_REAL_WORK_PER_VAR_SQUARED + 2 * VANTOR_REAL_WORK_PER_VAR,
              "two n x n matrices and 12n doubles");

inline Workspace carve_workspace(double* real_work, int var_count, int total_size, int cone_count) {
    const std::ptrdiff_t n = var_count;
    const std::ptrdiff_t m = total_size;
    const std::ptrdiff_t l = cone_count;
    auto slice = [&](int s) { return real_work + slice_offset(s, n, m, l); };
    Workspace w;
    w.lapack_work = slice(VANTOR_SLICE_LAPACK_WORK);
    w.slack = slice(VANTOR_SLICE_SLACK);
    w.cone_factor = slice(VANTOR_SLICE_CONE_FACTOR);
    w.barrier_grad = slice(VANTOR_SLICE_BARRIER_GRAD);
    w.potential_grad = slice(VANTOR_SLICE_POTENTIAL_GRAD);
    w.slack_step = slice(VANTOR_SLICE_SLACK_STEP);
    w.dual_step = slice(VANTOR_SLICE_DUAL_STEP);
    w.newton_rhs = slice(VANTOR_SLICE_NEWTON_RHS);
    w.primal_step = slice(VANTOR_SLICE_PRIMAL_STEP);
    w.newton_matrix = slice(VANTOR_SLICE_NEWTON_MATRIX);
    w.slack_det = slice(VANTOR_SLICE_SLACK_DET);
    w.slack_cross = slice(VANTOR_SLICE_SLACK_CROSS);
    w.slack_step_det = slice(VANTOR_SLICE_SLACK_STEP_DET);
    w.dual_det = slice(VANTOR_SLICE_DUAL_DET);
    w.dual_cross = slice(VANTOR_SLICE_DUAL_CROSS);
    w.dual_step_det = slice(VANTOR_SLICE_DUAL_STEP_DET);
    w.slack_slope = slice(VANTOR_SLICE_SLACK_SLOPE);
    w.slack_det_at = slice(VANTOR_SLICE_SLACK_DET_AT);
    w.dual_slope = slice(VANTOR_SLICE_DUAL_SLOPE);
    w.dual_det_at = slice(VANTOR_SLICE_DUAL_DET_AT);
    w.trial_slack = slice(VANTOR_SLICE_TRIAL_SLACK);
    w.trial_dual = slice(VANTOR_SLICE_TRIAL_DUAL);
    w.factor_matrix = slice(VANTOR_SLICE_FACTOR_MATRIX);
    return w;
}

}  // namespace vantor

#endif  // VANTOR_WORKSPACE_H
