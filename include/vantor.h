/*
 * Vantor: second-order cone programming by primal-dual potential reduction.
 *
 * The problem, with L cones of sizes N_1..N_L (m = N_1 + ... + N_L) and n
 * variables:
 *   primal: minimise f'x subject to u = A x + b in the product of the cones;
 *   dual:   maximise -b'z subject to A'z = f and z in the same cones.
 * Block j of a length-m vector holds its head first and its tail last; the
 * block lies strictly inside its cone when ||head|| < tail.
 *
 * The two entry points take every argument by address, as R's .C hands them
 * over.  The six kernels take their counts and real scalars by value.
 * Nothing here allocates, prints or keeps state between calls.
 */
#ifndef VANTOR_H
#define VANTOR_H

#if defined(__GNUC__)
#define VANTOR_EXPORT __attribute__((visibility("default")))
#else
#define VANTOR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the arrays that socp needs for the given problem shape:
 * history_rows = history_mode, history_cols = iteration_limit + 1,
 * real_work_size = 2n^2 + 12n + 7m + 11L, int_work_size = n. */
VANTOR_EXPORT void socp_getwork(const int* cone_count, const int* cone_sizes,
                                const int* var_count,
                                const int* iteration_limit,
                                const int* history_mode, int* history_rows,
                                int* history_cols, int* real_work_size,
                                int* int_work_size);

/* Improves a strictly feasible primal-dual pair (x, z) in place until a
 * stopping test holds.  Returns 0 with iterations and status written, or the
 * nonzero info code of a failed LAPACK solve with neither written.
 * Status: 1 absolute gap met, 2 relative gap met, 3 objective target decided,
 * 4 iteration limit (the value of iterations on entry) reached. */
VANTOR_EXPORT int socp(const int* cone_count, const int* cone_sizes,
                       const int* var_count, const double* cost,
                       const double* constraint_matrix,
                       const double* constraint_offset, double* x, double* z,
                       const double* abs_tolerance, const double* rel_tolerance,
                       const double* target, int* iterations,
                       const double* potential_weight, int* status,
                       const int* history_mode, double* history,
                       double* real_work, int* int_work);

/* x = 0 by scaling with 0.0 through BLAS dscal. */
VANTOR_EXPORT void dzero(int n, double* x);

/* Sum of the quotients a_i / b_i, accumulated in index order. */
VANTOR_EXPORT double dsumdiv(int n, const double* a, const double* b);

/* Mirrors the upper triangle of the n x n column-major matrix a into its
 * strict lower triangle. */
VANTOR_EXPORT void dupge(int n, double* a);

/* gap = u'z and the deviation from centrality
 * 2L (ln gap - ln L) - sum_j (ln [z,z]_j + ln [u,u]_j). */
VANTOR_EXPORT void dgapdev(int total_size, int cone_count,
                           const int* cone_sizes, const double* u,
                           const double* z, double* gap, double* deviation);

/* Gradient of the potential along the search plane at (p, q), from the
 * per-cone coefficients of the determinant quadratics; also leaves the
 * per-cone half-slopes and determinants at (p, q). */
VANTOR_EXPORT void dgrad(double rho, int cone_count, double gap,
                         double slack_gap_rate, double dual_gap_rate,
                         const double* slack_det, const double* slack_cross,
                         const double* slack_step_det, const double* dual_det,
                         const double* dual_cross, const double* dual_step_det,
                         double p, double q, double* grad_p, double* grad_q,
                         double* slack_slope, double* slack_det_at,
                         double* dual_slope, double* dual_det_at);

/* Second derivatives of the two barrier sums along the plane, at the point
 * whose per-cone values the last dgrad call left. */
VANTOR_EXPORT void dhess(int cone_count, const double* slack_step_det,
                         const double* dual_step_det, const double* slack_slope,
                         const double* slack_det_at, const double* dual_slope,
                         const double* dual_det_at, double* hess_pp,
                         double* hess_qq);

#ifdef __cplusplus
}
#endif

#endif /* VANTOR_H */
