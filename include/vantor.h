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
 *
 * The caller's duties.  Nothing is validated: no count, size, pointer or
 * value is checked, and the routines never report a bad argument.  A count
 * that disagrees with an array's length, a negative or zero size, an array
 * shorter than stated below, overlapping output arrays, or sizes whose
 * products leave 32-bit signed range (see socp_getwork) are undefined
 * behaviour: reads and writes outside the arrays, not an error code.
 * In the package the caller is the solve pipeline
 * (src/pipeline/phases/core_run.cpp), which sizes the arrays with
 * socp_getwork and builds the starting points; before it runs, the R layer
 * (R/validate.R, R/core.R) refuses a problem whose largest auxiliary
 * problem would leave the 32-bit range.
 *
 * Threads.  There are no globals, statics or hidden buffers: calls that
 * share no writable array (each with its own x, z, iterations, status,
 * history and work arrays; read-only inputs may be shared) are independent
 * and may run at the same time from different threads, with results
 * identical to the bit to the same calls made one after another, provided
 * the BLAS and LAPACK linked in are themselves thread-safe (OpenBLAS built
 * with pthreads and the reference libraries are).
 *
 * Memory.  The solver's own code allocates nothing; all scratch space is
 * the caller's real_work and int_work.  What the BLAS and LAPACK do inside
 * their calls is up to them: tests/cpp/test_concurrency.cpp counts every
 * heap allocation in the process (malloc and its relatives, operator new)
 * during a call, after a warm-up call, on one BLAS thread, and requires
 * none; with OpenBLAS 0.3.21 on one thread there is none even in the first
 * call (its buffers are mapped with mmap, which is not counted).  On more
 * threads OpenBLAS's threaded routines allocate in every call (its threaded
 * dsyrk takes a 512 KB buffer each time): about 9,400 allocations in a call
 * of 30 iterations at n = 300 on 2 or 4 threads, none at n = 50.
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

/* socp's return value when a stopping test held.  Any other value is the
 * nonzero INFO of the LAPACK solve that failed in the Newton direction:
 * dposvx's when negative (an illegal argument), dgelss's when nonzero
 * (negative: an illegal argument; positive: its SVD did not converge).  A
 * positive dposvx INFO is no failure: the least-squares solve takes over. */
enum vantor_return { VANTOR_STOPPED = 0 };

/* The stopping reasons that socp stores in status when it returns
 * VANTOR_STOPPED.  The tests run on the starting point and after every
 * iteration in the order target, absolute, relative, limit; the first that
 * holds decides, and a comparison involving a NaN never holds. */
enum vantor_status {
    /* abs_tolerance > 0 and gap <= abs_tolerance */
    VANTOR_STATUS_ABSOLUTE_GAP = 1,
    /* rel_tolerance > 0 and gap / (-b'z) <= rel_tolerance with -b'z > 0, or
     * gap / (-f'x) <= rel_tolerance with -f'x > 0 */
    VANTOR_STATUS_RELATIVE_GAP = 2,
    /* rel_tolerance < 0 and f'x < target or -b'z >= target */
    VANTOR_STATUS_TARGET = 3,
    /* k >= the iteration limit (the value of iterations on entry) */
    VANTOR_STATUS_ITERATION_LIMIT = 4
};

/* history_mode: what socp records per iterate, one column each. */
enum vantor_history_mode {
    VANTOR_HISTORY_NONE = 0,         /* nothing; history is never touched */
    VANTOR_HISTORY_GAP = 1,          /* row 0: the gap u'z */
    VANTOR_HISTORY_GAP_DEVIATION = 2 /* row 0: the gap; row 1: dgapdev's deviation */
};

/* The real workspace.  socp carves real_work, once per call, into these 23
 * arrays of doubles, consecutive and in this order; after a call each holds
 * what the last pass left in it.  Lengths and offsets count doubles; an
 * array of length L holds one value per cone, in cone order; c =
 * 12n + n^2 + 5m + L is where the per-cone arrays start.
 *
 *   slice            length  offset            holds
 *   lapack_work      10n     0                 work of dposvx and dgelss
 *   slack            m       10n               u = A x + b
 *   cone_factor      L       10n + m           2 / [u,u]_j
 *   barrier_grad     m       10n + m + L       barrier gradient g at u
 *   potential_grad   m       10n + 2m + L      g + (rho / gap) z
 *   slack_step       m       10n + 3m + L      du = A dx
 *   dual_step        m       10n + 4m + L      dz
 *   newton_rhs       n       10n + 5m + L      scratch, then the Newton
 *                                              right-hand side
 *   primal_step      n       11n + 5m + L      dx
 *   newton_matrix    n^2     12n + 5m + L      H = A' Hess B(u) A, upper
 *                                              triangle, leading dimension n
 *   slack_det        L       c                 [u,u]_j
 *   slack_cross      L       c + L             [u,du]_j
 *   slack_step_det   L       c + 2L            [du,du]_j
 *   dual_det         L       c + 3L            [z,z]_j
 *   dual_cross       L       c + 4L            [z,dz]_j
 *   dual_step_det    L       c + 5L            [dz,dz]_j
 *   slack_slope      L       c + 6L            [u,du]_j + p [du,du]_j
 *   slack_det_at     L       c + 7L            [u + p du, u + p du]_j
 *   dual_slope       L       c + 8L            [z,dz]_j + q [dz,dz]_j
 *   dual_det_at      L       c + 9L            [z + q dz, z + q dz]_j
 *   trial_slack      m       c + 10L           u + p du of the last try
 *   trial_dual       m       c + m + 10L       z + q dz of the last try
 *   factor_matrix    n^2     c + 2m + 10L      dposvx's factor; its first n
 *                                              entries: dgelss's singular
 *                                              values
 *
 * They end at 2n^2 + 12n + 7m + 11L.  The integer workspace int_work is not
 * partitioned: its n ints are dposvx's IWORK. */
enum vantor_real_work_slice {
    VANTOR_SLICE_LAPACK_WORK,
    VANTOR_SLICE_SLACK,
    VANTOR_SLICE_CONE_FACTOR,
    VANTOR_SLICE_BARRIER_GRAD,
    VANTOR_SLICE_POTENTIAL_GRAD,
    VANTOR_SLICE_SLACK_STEP,
    VANTOR_SLICE_DUAL_STEP,
    VANTOR_SLICE_NEWTON_RHS,
    VANTOR_SLICE_PRIMAL_STEP,
    VANTOR_SLICE_NEWTON_MATRIX,
    VANTOR_SLICE_SLACK_DET,
    VANTOR_SLICE_SLACK_CROSS,
    VANTOR_SLICE_SLACK_STEP_DET,
    VANTOR_SLICE_DUAL_DET,
    VANTOR_SLICE_DUAL_CROSS,
    VANTOR_SLICE_DUAL_STEP_DET,
    VANTOR_SLICE_SLACK_SLOPE,
    VANTOR_SLICE_SLACK_DET_AT,
    VANTOR_SLICE_DUAL_SLOPE,
    VANTOR_SLICE_DUAL_DET_AT,
    VANTOR_SLICE_TRIAL_SLACK,
    VANTOR_SLICE_TRIAL_DUAL,
    VANTOR_SLICE_FACTOR_MATRIX,
    VANTOR_SLICE_COUNT
};

/* The workspace sizes socp_getwork reports, term by term:
 * real_work_size = 2n^2 + 12n + 7m + 11L (two n x n matrices; lapack_work,
 * newton_rhs and primal_step; seven arrays of length m; eleven of length L),
 * int_work_size = n.  lapack_work's 10n is also the LWORK socp hands dgelss. */
enum vantor_work_size {
    VANTOR_REAL_WORK_PER_VAR_SQUARED = 2,
    VANTOR_REAL_WORK_PER_VAR = 12,
    VANTOR_REAL_WORK_PER_ROW = 7,
    VANTOR_REAL_WORK_PER_CONE = 11,
    VANTOR_LAPACK_WORK_PER_VAR = 10,
    VANTOR_INT_WORK_PER_VAR = 1
};

/* Sizes of the arrays that socp needs for the given problem shape:
 * history_rows = history_mode, history_cols = iteration_limit + 1,
 * real_work_size = 2n^2 + 12n + 7m + 11L, int_work_size = n (above).
 *
 * In:  cone_count = L >= 1; cone_sizes[0..L-1], each >= 1 (m is their sum);
 *      var_count = n >= 1; iteration_limit >= 0; history_mode in {0, 1, 2}.
 * Out: the four sizes, in elements (doubles for history and real_work,
 *      ints for int_work).
 * The sums and products are formed in 32-bit two's-complement arithmetic
 * and wrap silently: 2n^2 + 12n + 7m + 11L must stay below 2^31 (n below
 * about 32700) and (iteration_limit + 1) * history_mode as well, or the
 * sizes returned are wrong (negative for n = 1e5) and using them is
 * undefined behaviour.  The caller checks the formulas in a wider type
 * first. */
VANTOR_EXPORT void socp_getwork(const int* cone_count, const int* cone_sizes, const int* var_count,
                                const int* iteration_limit, const int* history_mode,
                                int* history_rows, int* history_cols, int* real_work_size,
                                int* int_work_size);

/* Improves a strictly feasible primal-dual pair (x, z) in place until a
 * stopping test holds.  Returns VANTOR_STOPPED (0) with iterations and status
 * written, or the nonzero INFO of a failed LAPACK solve with neither written
 * (enum vantor_return); status is one of enum vantor_status.
 *
 * Arguments (L, m, n as for socp_getwork; "in" is read only, "in/out" is
 * read and overwritten, "out" is written only):
 *   cone_count         in      L >= 1
 *   cone_sizes         in      L ints, each >= 1, summing to m
 *   var_count          in      n >= 1
 *   cost               in      n doubles, f
 *   constraint_matrix  in      m x n doubles, column-major, leading
 *                              dimension m: A
 *   constraint_offset  in      m doubles, b
 *   x                  in/out  n doubles: a point with A x + b strictly
 *                              inside every cone on entry; the last iterate
 *                              on return
 *   z                  in/out  m doubles: strictly inside every cone with
 *                              A'z = f on entry; the last iterate on return
 *   abs_tolerance      in      stop when the gap u'z <= it (ignored if <= 0)
 *   rel_tolerance      in      stop when gap / (-b'z) <= it with -b'z > 0,
 *                              or gap / (-f'x) <= it with -f'x > 0 (ignored
 *                              if 0 or NaN); a negative value selects target
 *                              mode
 *   target             in      target mode only: stop when f'x < target or
 *                              -b'z >= target
 *   iterations         in/out  the iteration limit on entry (>= 0), the
 *                              number of iterations made on return
 *   potential_weight   in      nu > 0 (rho = 2L + nu sqrt(2L))
 *   status             out     the stopping reason (enum vantor_status);
 *                              written on a VANTOR_STOPPED return only
 *   history_mode       in      enum vantor_history_mode: 0 none, 1 the gap,
 *                              2 the gap and the deviation from centrality,
 *                              per iterate
 *   history            out     history_mode x (limit + 1) doubles,
 *                              column-major; columns 0..iterations are
 *                              written, the rest left as they were; not
 *                              touched in mode 0 (may then be any pointer)
 *   real_work          out     real_work_size doubles, any contents on entry
 *                              (NaN included); the slices of enum
 *                              vantor_real_work_slice, readable after the
 *                              call
 *   int_work           out     int_work_size ints: dposvx's IWORK
 * None of the writable arrays may overlap another array.  The strict
 * feasibility of x and z and the identity A'z = f are not checked: a start
 * that violates them gives meaningless iterates (NaN gaps, logarithms of
 * negative determinants), but every loop is bounded (the iteration limit,
 * the plane search's tries and cycles) and every index depends on the sizes
 * alone, so the run still ends and stays within the stated arrays.  A size
 * or length that does not match is undefined behaviour. */
VANTOR_EXPORT int socp(const int* cone_count, const int* cone_sizes, const int* var_count,
                       const double* cost, const double* constraint_matrix,
                       const double* constraint_offset, double* x, double* z,
                       const double* abs_tolerance, const double* rel_tolerance,
                       const double* target, int* iterations, const double* potential_weight,
                       int* status, const int* history_mode, double* history, double* real_work,
                       int* int_work);

/* Scales x by 0.0 through BLAS dscal: finite entries become 0, and what
 * becomes of a NaN or an infinity is the BLAS's choice (the reference dscal
 * keeps them; socp stores true zeros in newton_matrix once per call for
 * that reason). */
VANTOR_EXPORT void dzero(int n, double* x);

/* Sum of the quotients a_i / b_i, accumulated in index order. */
VANTOR_EXPORT double dsumdiv(int n, const double* a, const double* b);

/* Mirrors the upper triangle of the n x n column-major matrix a into its
 * strict lower triangle. */
VANTOR_EXPORT void dupge(int n, double* a);

/* gap = u'z and the deviation from centrality
 * 2L (ln gap - ln L) - sum_j (ln [z,z]_j + ln [u,u]_j). */
VANTOR_EXPORT void dgapdev(int total_size, int cone_count, const int* cone_sizes, const double* u,
                           const double* z, double* gap, double* deviation);

/* Gradient of the potential along the search plane at (p, q), from the
 * per-cone coefficients of the determinant quadratics; also leaves the
 * per-cone half-slopes and determinants at (p, q). */
VANTOR_EXPORT void dgrad(double rho, int cone_count, double gap, double slack_gap_rate,
                         double dual_gap_rate, const double* slack_det, const double* slack_cross,
                         const double* slack_step_det, const double* dual_det,
                         const double* dual_cross, const double* dual_step_det, double p, double q,
                         double* grad_p, double* grad_q, double* slack_slope, double* slack_det_at,
                         double* dual_slope, double* dual_det_at);

/* Second derivatives of the two barrier sums along the plane, at the point
 * whose per-cone values the last dgrad call left. */
VANTOR_EXPORT void dhess(int cone_count, const double* slack_step_det, const double* dual_step_det,
                         const double* slack_slope, const double* slack_det_at,
                         const double* dual_slope, const double* dual_det_at, double* hess_pp,
                         double* hess_qq);

#ifdef __cplusplus
}
#endif

#endif /* VANTOR_H */
