# socp(): solve  minimise f'x  subject to  A x + b in K,  E x = g,
# where K is a product of second-order cones (each block's tail last).
#
# The R layer validates the arguments and the settings, hands the checked
# problem to the native solve in one call (.native_solve()) on the BLAS
# thread count chosen for its size, and builds the "vantor_socp" result
# from what comes back.  The solve itself (presolve, reduction, starting
# points, the feasibility and optimisation phases, certificates, the
# result's checks) is the C++ pipeline in src/pipeline/, by layer: base/
# (problem data, cone arithmetic, linear algebra), transforms/ (the
# problem rewritten for the core and mapped back) and phases/ (the runs of
# the core).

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
  rates <- .cost_check(P0, ctrl)
  native <- .native_solve(P0, x0, z0, ctrl, rates)
  fit <- .result(native, P0, ctrl, call)
  if (ctrl$verbose) .log_footer(fit) else fit
}
