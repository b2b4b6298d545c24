# socp(): solve  minimise f'x  subject to  A x + b in K,  E x = g,
# where K is a product of second-order cones (each block's tail last), from R,
# without starting points from the user.
#
# How a solve proceeds
# --------------------
# The native core needs a strictly feasible x, a strictly feasible z with
# A'z = f, and a problem on which A'z = f does not pin z to a single point.
# The stages below provide all three; each has its file:
#
#   R/validate.R      the user's data checked (P0)
#   R/presolve.R      constant blocks dropped, opposite half-lines made
#                     equalities, facial reduction; the map back
#   R/scaling.R       cone blocks, equality rows and columns equilibrated (P)
#   R/reduce.R        equalities eliminated, null directions split off (Q)
#   R/start.R         the bounding cone and the starting points
#   R/feasibility.R   the feasibility phase and infeasibility certificates
#   R/optimisation.R  the optimisation phase, the polish and its decisions
#   R/certificates.R  recession directions, limits and interrupts
#   R/result.R        the result, mapped back to the user's coordinates
#
# 0. Presolve and scaling (R/presolve.R, R/scaling.R): see there.
#
# 1. Reduction.  Equalities E x = g are eliminated: x = x_p + N w with x_p the
#    minimum-norm solution (from an SVD) and N a basis of the null space of
#    E that solves for r basic variables in terms of the free ones, so that
#    sparse rows of A stay sparse (.null_basis()); the core only ever sees
#    cones and the returned x satisfies E x = g to rounding.  Directions d
#    with A N d = 0 are split off in the same way: if f has a component
#    along them the problem is unbounded whenever it is feasible (d itself
#    is the certificate, A d = 0); otherwise they do not change anything and
#    are dropped.  The columns of A N are then scaled to unit norm
#    (x = x_p + N D^-1 v), so that nothing below depends on the units of the
#    variables.  Finally, pairs of dense half-spaces (size-1 cones) become
#    size-2 cones by a rotation of their rows (.pair_orthant()), which halves
#    the potential's weight on them; dual vectors are rotated back at the
#    end.  The problem the phases see has a matrix of full column rank with
#    unit columns, in v.
#
# 2. The bounding cone.  Every auxiliary problem gets one more cone,
#    ||v|| <= R (head v, tail R; written ||x|| <= R below).  It makes a strictly
#    feasible dual point available in closed form: for ANY interior z_K of the
#    original cones, putting h = f - A'z_K in the bounding cone's head and a
#    tail tau > ||h|| gives A'z = f exactly.  Its n + 1 extra rows also stop
#    A'z = f from pinning z (the core's dual direction would otherwise be
#    rounding noise).
#
# 3. Centring.  Starting points are chosen to minimise the core's own
#    potential  rho ln(u'z) - sum ln det u - sum ln det z,  since the number
#    of iterations a potential-reduction method needs is bounded by how far
#    the potential has to fall.  For a given u, the dual point
#    z_K = mu * (-grad barrier(u)) is exactly centred with u in every original
#    cone.  With start = "corrected" it is then moved by a fraction alpha of
#    the correction of least barrier (Dikin) norm that would make
#    A'z_K = f, so that the bounding cone's dual head, and with it that
#    cone's distance from the centre, shrinks.  mu and alpha come from
#    one-dimensional searches on the potential, and the bounding cone's tail
#    tau has a closed form (the root of a quadratic, .best_tail()).
#
# 4. Feasibility phase, skipped when x = 0 or the user's x is strictly
#    feasible, or when x = A^+(gamma e - b) is for some gamma on a grid
#    (u = gamma P e + (I - P) b, P the projection onto the range of A, is
#    inside for large gamma whenever P e is; .cheap_start()).  Otherwise:
#    minimise s subject to A x + b + s e in K, ||x|| <= R, where e holds 1 in
#    every tail, in the core's target mode with target 0, from x = 0 and the
#    s that minimises the start potential.  Its dual constraint is
#    A'z_K + h = 0, e'z_K = 1, again closed form.  f'x = s < 0 means x is
#    strictly feasible.  When instead the dual objective reaches 0, the run
#    goes on to a small gap; between chunks the dual point, normalised and
#    projected onto A'z = 0, is tried as a certificate of infeasibility
#    (z in K, A'z = 0, b'z < 0; .infeasibility_cert() says how strictly);
#    if none is found because the ball was too small, R grows.
#
# 5. Optimisation phase: the bounded problem from the feasible x and the
#    dual start of 3.  When the core stops, z_K is polished onto A'z = f by
#    the correction of least Dikin norm (of the size of the bounding cone's
#    dual head, small when the bound is inactive).  If the polished z is in
#    the cones and the gap meets the user's tolerance, the answer is optimal.
#    If the bound is active (||x|| > R/2 or the polish fails), x/||x|| is
#    tried as a recession direction (directly, then by a feasibility run for
#    A d in int K, f'd <= -1), and otherwise R grows by `radius_growth` and
#    the run continues from the last iterate (x and z_K stay valid; only tau
#    is recomputed).  Between chunks, an iterate running towards the bound is
#    tested as a recession direction, which ends unbounded problems early.
#
# Tolerances.  The user's test is
#     gap <= max(abs_tol, rel_tol * max(1, |objective|)),
# the same whatever the sign of the optimum.  The core's relative test uses
# the dual objective when it is positive and the primal one when it is
# negative, so it cannot see the "max(1, .)" part; it gets
#     abs_tolerance = max(abs_tol, rel_tol),  rel_tolerance = rel_tol,
# and each of its stops implies the user's test on the bounded problem's gap,
# which bounds the original gap.  When eliminating E x = g shifts the
# objective by a constant c0 = f'x_p, the core's objective is not the user's,
# so its relative test is turned off and its absolute tolerance is set from
# the current estimate of |f'x| (.core_tol()).  The final decision is taken
# in R on the polished pair.

# The potential weight.  The core's potential is rho ln(gap) - barrier with
# rho = 2L + nu sqrt(2L), and the Newton direction aims at the central point
# whose gap is 2L/rho = 1/(1 + nu/sqrt(2L)) times the current one.  With a
# fixed nu that target ratio tends to 1 as L grows (0.86 for 500 cones at
# nu = 5), and the iteration count grows like sqrt(L); measured on the
# benchmark families, the best fixed nu grows about like L^(1/4) (12 for a
# few cones, 20-30 for 50-200, 30-50 for 500-1000).  Hence the start value
# 8 L^(1/4), in [8, 50]; the optimisation phase then adapts it
# (src/pipeline/optimisation.cpp).
.nu_start <- function(L) min(50, max(8, 8 * L^0.25))

# Rounds of facial reduction after a feasibility phase that found no
# interior (each round can expose a smaller face).
.max_face_rounds <- 3L

# The state of one solve, shared by the stages (an environment, so that the
# core's chunks, the phases and an interrupt handler see the same one):
#   t0          start time (elapsed seconds), for the time limit
#   ctrl        the control object in use; ctrl$nu is the current weight
#   nu_auto     TRUE when nu follows the adaptive rule (.nu_adapt())
#   nu0         the first potential weight
#   budget      iterations left of ctrl$max_iter
#   hist        the history, one entry per core chunk
#   phase_iter  iterations per phase
#   last        the last iterate the core handed back (phase, x, z)
#   v_opt, z_opt  the optimisation phase's last iterate, once it has run
#   radius      the bounding radius last used
#   sec_per_iter  seconds per core iteration, last measured (the chunk sizes)
#   warm        TRUE when the user's x and z were used as the start
.new_state <- function(ctrl, t0, L) {
  st <- new.env(parent = emptyenv())
  st$t0 <- t0
  # nu = NULL (the default): the potential weight follows .nu_start() and
  # adapts during the optimisation phase (.nu_adapt()); a number is used as
  # given, unchanged, in every phase.
  st$nu_auto <- is.null(ctrl$nu)
  st$ctrl <- ctrl
  if (st$nu_auto) st$ctrl$nu <- .nu_start(L)
  st$nu0 <- st$ctrl$nu
  st$budget <- ctrl$max_iter
  st$hist <- list()
  st$phase_iter <- list(feasibility = 0L, optimisation = 0L, certificate = 0L,
                        direction = 0L)
  st$last <- NULL
  st$radius <- NA_real_
  st$warm <- FALSE
  st
}

socp <- function(f, A, b, cones, x = NULL, z = NULL, control = socp_control(),
                 E = NULL, g = NULL) {
  t0 <- proc.time()[["elapsed"]]
  call <- match.call()
  call[[1L]] <- as.name("socp")
  ctrl <- .as_control(control)
  P0 <- .check_problem(f, A, b, cones, E, g)
  .log_header(ctrl, P0)
  .check_sizes(P0$m, P0$n, length(P0$cones), ctrl$max_iter)
  x0 <- if (!is.null(x)) .check_x(x, P0)
  z0 <- if (!is.null(z)) .check_z(z, P0)
  pre <- .presolve(P0)
  P <- pre$problem
  x0 <- if (!is.null(x0)) .from_user_x(pre, x0)
  z0 <- if (!is.null(z0)) .from_user_z(pre, z0, P)
  threads_before <- .set_blas_threads(.blas_threads_for(ctrl$threads, P$n, P$m,
                                                         length(P$cones)))
  if (!is.null(threads_before)) on.exit(.set_blas_threads(threads_before), add = TRUE)

  st <- .new_state(ctrl, t0, length(P$cones))
  # One solve of P from (x0, z0); an interrupt returns the last iterate.
  run <- function(x0, z0) tryCatch(.solve(P, red, x0, red$from_z(z0), st),
                                   interrupt = function(e) .from_last(st, red, .status$interrupted))
  red <- .reduce(P)
  out <- run(x0, z0)
  # No interior: reduce to the face that the feasibility phase's dual point
  # exposes, and solve again (R/presolve.R, .face_transform()).
  tight <- 0L
  for (round in seq_len(.max_face_rounds)) {
    tr <- if (!is.null(out$face)) .face_transform(P, red$to_z(out$face))
    if (is.null(tr)) break
    pre$steps[[length(pre$steps) + 1L]] <- tr
    P <- tr$problem
    tight <- tight + tr$tight
    red <- .reduce(P)
    out <- run(NULL, NULL)
  }
  if (tight > 0L && is.null(out$note))
    out$note <- sprintf(paste("the feasible set has no interior: %d cone blocks are tight",
                              "at every feasible point and were solved on that face"), tight)
  out$z <- red$to_z(out$z)
  out$cert <- red$to_z(out$cert)
  st$ctrl <- ctrl
  .log_footer(.finish(out, P0, P, pre, red, st, call))
}

.solve <- function(P, red, x0, z0, st) {
  if (!red$consistent)
    return(.outcome(.status$infeasible, v = NULL, eq_cert = red$eq_cert,
                    note = "the equality constraints E x = g have no solution"))
  v <- if (!is.null(x0) && red$Q$n > 0L) red$to_v(x0)
  .native_solve(red$Q, red, v, z0, st)
}
