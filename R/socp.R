# socp(): solve  minimise f'x  subject to  A x + b in K,  E x = g,
# where K is a product of second-order cones (each block's scalar, its
# tail, last by default; cone_order = "first" takes it first), or with P
# given  minimise 1/2 x'Px + f'x  over the same constraints.
#
# The R layer validates the arguments and the settings, hands the checked
# problem to the native solve in one call (.native_solve()) on the BLAS
# thread count chosen for its size, and has the "vantor_socp" result built
# from what comes back (natively: src/glue/fit_entry.cpp).  On a small
# problem the fixed cost of a call is most of its time, so the common case
# (plain data, no start or P: .plain_checked()) is recognised,
# solved and its result built in one native call (src/glue/plain_entry.cpp)
# that decides nothing R would: any other input, and any result that needs
# R's words or errors, comes back to the R layer.  The solve itself (presolve, reduction, starting
# points, the feasibility and optimisation phases, certificates, the
# result's checks, and the follow-up solves a result calls for, all under
# one budget of time and iterations that starts with the call) is the C++
# pipeline in src/pipeline/, by layer: base/
# (problem data, cone arithmetic, linear algebra), transforms/ (the
# problem rewritten for the core and mapped back) and phases/ (the runs of
# the core).

socp <- function(f, A, b, cones, x = NULL, z = NULL, control = socp_control(),
                 E = NULL, g = NULL, cone_order = c("last", "first"), P = NULL) {
  started <- .now()
  # (The defaults validated once: socp_control()'s cached object.)
  ctrl <- if (missing(control)) .default_control() else .as_control(control)
  # The settings read as a plain list: `$` and c() on the classed object
  # look for a method first, which costs more than the reading itself.
  settings <- unclass(ctrl)
  if (!(missing(f) || missing(A) || missing(b) || missing(cones))) {
    threads <- .blas_thread_count()
    out <- .Call(C_vantor_socp_plain, sys.call(), .socp_formals, f, b, A, E, g, cones,
                 cone_order, P, x, z, settings, ctrl, c(threads, .flop_rates(threads), started),
                 .Options, .cost_limit_defaults)
    if (inherits(out, "vantor_socp")) return(out)
    if (!is.null(out)) return(.plain_result(out, ctrl, started))
  }
  call <- .Call(C_vantor_matched_call, sys.call(), .socp_formals)
  if (is.null(call)) {
    call <- match.call()
    call[[1L]] <- quote(socp)
  }
  verbose <- settings$verbose
  P0 <- if (!verbose && !(missing(f) || missing(A) || missing(b) || missing(cones)))
    .plain_checked(f, A, b, cones, E, g, cone_order, P, x, z)
  plain <- !is.null(P0)
  if (!plain) {
    P0 <- .checked_problem(f, A, b, cones, E, g, cone_order, P, rows_optional = TRUE)
    if (P0$m == 0L) {
      fit <- .solve_without_rows(P0, P0$quadratic, ctrl, call, started)
      fit$time <- .now() - started
      return(fit)
    }
    if (verbose) .log_header(ctrl, P0)
    .check_sizes(P0$m, P0$n, length(P0$cones), settings$max_iter)
    start <- .check_start(x, z, P0)
  }
  # The thread count, read again for the rates only when it was changed.
  threads <- .blas_thread_count()
  threads_before <- .set_blas_threads(.blas_threads_for(settings$threads, P0$n, P0$m,
                                                         length(P0$cones)), threads)
  if (!is.null(threads_before)) {
    on.exit(.set_blas_threads(threads_before), add = TRUE)
    threads <- .blas_thread_count()
  }
  rates <- .cost_check(P0, settings, threads = threads)
  if (plain) return(.plain_solve(P0, settings, rates, started, ctrl, call))
  native <- .native_solve(P0, start$x, start$z, .first_attempt_control(settings, P0), rates,
                          started)
  fit <- .rebalanced_solve(.fit_result(native, P0, ctrl, call), P0, ctrl, call, rates, started)
  fit$time <- .now() - started
  if (verbose) .log_footer(fit) else fit
}

# The solve of a plain problem (.plain_checked()) and its result, with the
# whole call's time.  Without a progress callback both are one native call,
# which leaves to R only the results that need it (an error to signal, the
# note of a follow-up solve).
.plain_solve <- function(P0, settings, rates, started, ctrl, call) {
  if (is.null(settings$progress)) {
    out <- .Call(C_vantor_solve_fit, P0, settings, c(rates, started), ctrl, call)
    if (inherits(out, "vantor_socp")) return(out)
    out <- .native_outcome(out)
  } else {
    out <- .native_solve(P0, NULL, NULL, settings, rates, started)
  }
  fit <- .result(out, P0, ctrl, call)
  fit$time <- .now() - started
  fit
}

# The result of the one-call solve of plain data (src/glue/plain_entry.cpp)
# finished here from the native result.
.plain_result <- function(out, ctrl, started) {
  fit <- .result(.native_outcome(out$native), out$problem, ctrl, out$call)
  fit$time <- .now() - started
  fit
}

# socp()'s formals by name, for its call as match.call() gives it
# (natively, for arguments given by position or full name).
.socp_formals <- names(formals(socp))

# The checked problem of the common case (.plain_problem()'s plain data, E
# and g among them, no start, no quadratic term, the default cone order), recognised natively in
# one pass; NULL for anything else, which goes through the checks one by
# one.  The arguments are looked at in the order the checks look at them,
# so that of two arguments whose evaluation fails, the same one reports.
.plain_checked <- function(f, A, b, cones, E, g, cone_order, P, x, z) {
  P0 <- .Call(C_vantor_plain_problem, f, b, A, E, g, cones)
  if (is.null(P0) || !(identical(cone_order, .cone_orders) || identical(cone_order, "last")) ||
      !is.null(P) || !is.null(x) || !is.null(z)) return(NULL)
  P0
}

# The problem as the native solve takes it: checked, each cone's rows in
# the solve's order (scalar last), and a quadratic term lifted into one
# more cone (R/quadratic.R).  The lift comes after the reordering, so that
# the lifted problem's rows are all in the solve's order and the user's
# problem it keeps (P0$quad$user) carries the map back to the user's rows.
# With `rows_optional`, a problem without cone rows (A of no rows: E x = g
# alone) is returned unlifted, its quadratic term in P0$quadratic, for the
# direct solve (R/no_rows.R).
.checked_problem <- function(f, A, b, cones, E, g, cone_order, P, rows_optional = FALSE) {
  P0 <- .in_solve_order(.check_problem(f, A, b, cones, E, g, rows_optional),
                        .check_cone_order(cone_order))
  quadratic <- .check_quadratic(P, P0)
  if (P0$m == 0L) return(c(P0, list(quadratic = quadratic)))
  if (is.null(quadratic)) P0 else .lift_quadratic(P0, quadratic)
}
