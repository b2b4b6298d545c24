# socp(): solve  minimise f'x  subject to  A x + b in K,  E x = g,
# where K is a product of second-order cones (each block's tail last), from R,
# without starting points from the user.
#
# How a solve proceeds
# --------------------
# The native core needs a strictly feasible x, a strictly feasible z with
# A'z = f, and a problem on which A'z = f does not pin z to a single point.
# The stages below provide all three.  R checks the arguments and builds the
# result; everything between runs natively, in one call (src/pipeline/):
#
#   R/validate.R, R/control.R   the user's data and settings checked (P0)
#   presolve.cpp      constant blocks dropped, opposite half-lines made
#                     equalities, facial reduction; the map back
#   scaling.cpp       cone blocks, equality rows and columns equilibrated (P)
#   reduce.cpp        equalities eliminated, null directions split off (Q)
#   start.cpp         the bounding cone and the starting points
#   feasibility.cpp   the feasibility phase and infeasibility certificates
#   optimisation.cpp  the optimisation phase, the polish and its decisions
#   certificates.cpp  recession directions, limits and interrupts
#   core_run.cpp      the core's runs in chunks: time limit, log, progress
#   solve_problem.cpp the stages in order, with the facial reduction rounds
#   result.cpp        the result mapped back to the user's data and checked
#   R/result.R        the "vantor_socp" object
#
# 0. Presolve and scaling (src/pipeline/presolve.cpp, scaling.cpp): see there.
#
# 1. Reduction.  Equalities E x = g are eliminated: x = x_p + N w with x_p the
#    minimum-norm solution (from an SVD) and N a basis of the null space of
#    E that solves for r basic variables in terms of the free ones, so that
#    sparse rows of A stay sparse (null_basis()); the core only ever sees
#    cones and the returned x satisfies E x = g to rounding.  Directions d
#    with A N d = 0 are split off in the same way: if f has a component
#    along them the problem is unbounded whenever it is feasible (d itself
#    is the certificate, A d = 0); otherwise they do not change anything and
#    are dropped.  The columns of A N are then scaled to unit norm
#    (x = x_p + N D^-1 v), so that nothing below depends on the units of the
#    variables.  Finally, pairs of dense half-spaces (size-1 cones) become
#    size-2 cones by a rotation of their rows (pair_orthant()), which halves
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
#    tau has a closed form (the root of a quadratic, best_tail()).
#
# 4. Feasibility phase, skipped when x = 0 or the user's x is strictly
#    feasible, or when x = A^+(gamma e - b) is for some gamma on a grid
#    (u = gamma P e + (I - P) b, P the projection onto the range of A, is
#    inside for large gamma whenever P e is; cheap_start()).  Otherwise:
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
# the current estimate of |f'x| (core_tol()).  The final decision is taken
# on the polished pair, mapped back to the user's data (result.cpp).

socp <- function(f, A, b, cones, x = NULL, z = NULL, control = socp_control(),
                 E = NULL, g = NULL) {
  call <- match.call()
  call[[1L]] <- as.name("socp")
  ctrl <- .as_control(control)
  P0 <- .check_problem(f, A, b, cones, E, g)
  if (ctrl$verbose) .log_header(ctrl, P0)
  .check_sizes(P0$m, P0$n, length(P0$cones), ctrl$max_iter)
  x0 <- if (!is.null(x)) .check_x(x, P0)
  z0 <- if (!is.null(z)) .check_z(z, P0)
  threads_before <- .set_blas_threads(.blas_threads_for(ctrl$threads, P0$n, P0$m,
                                                         length(P0$cones)))
  if (!is.null(threads_before)) on.exit(.set_blas_threads(threads_before), add = TRUE)
  native <- .native_solve(P0, x0, z0, ctrl)
  fit <- .result(native, P0, ctrl, call)
  if (ctrl$verbose) .log_footer(fit) else fit
}
