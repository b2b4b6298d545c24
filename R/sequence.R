# socp_sequence(): related problems solved in order, each warm-started.
#
# The problems share their shapes (n, m and the cones) while b, f or A
# change, as along an efficient frontier or a regularisation path.  Each
# solve starts from the previous solve's last well-centred iterate (the
# native solve keeps the last one whose gap is still a set fraction of
# |f'x|; src/pipeline/phases/optimisation.cpp), not from its optimum: an
# optimum lies on the cones' boundary, where the potential is huge, while a
# centred point near the neighbour's optimum is close to the new problem's
# central path.  The start is then judged by the potential against the cold
# start as in socp() (the result's `start` says which was used).  A warm
# run whose gap has not halved after its trial (24 iterations) is
# abandoned for the cold start, so a start that loses costs up to that
# trial over a cold solve; after `.warm_losses_to_stop` such losses in a
# row the rest of the sequence is solved cold, since along a path whose
# changes defeat the start (f changing, so that the neighbour's dual point
# no longer satisfies A'z = f) every later start tends to lose too.
.warm_losses_to_stop <- 2L

socp_sequence <- function(problems, x = NULL, z = NULL, control = socp_control()) {
  call <- match.call()
  call[[1L]] <- as.name("socp_sequence")
  ctrl <- .as_control(control)
  if (!is.list(problems) || is.object(problems))
    .abort(sprintf("`problems` must be a list of problems, not %s", .describe(problems)))
  if (!length(problems)) return(list())
  checked <- lapply(seq_along(problems), function(i) .batch_problem(problems[[i]], i, ctrl))
  .check_same_shapes(checked)
  P1 <- checked[[1L]]
  threads_before <- .set_blas_threads(.blas_threads_for(ctrl$threads, P1$n, P1$m,
                                                         length(P1$cones)))
  if (!is.null(threads_before)) on.exit(.set_blas_threads(threads_before), add = TRUE)
  start <- .check_start(x, z, P1)
  solve_ctrl <- ctrl
  solve_ctrl$verbose <- FALSE
  rates <- .flop_rates()
  losses <- 0L
  out <- .solve_in_turn(checked, function(i) {
    P0 <- checked[[i]]
    started <- .now()
    native <- .native_solve(P0, .start_for(start$x, P0, .check_x), start$z,
                            .first_attempt_control(solve_ctrl, P0), rates, started)
    # A lifted QP's solve that ends without a clean outcome gets its second
    # solve with k rebalanced, as in socp().
    fit <- .rebalanced_solve(.fit_result(native, P0, ctrl, call), P0, ctrl, call, rates, started,
                             solve_ctrl)
    if (ctrl$verbose) .log_sequence(i, length(checked), fit)
    if (!is.null(start)) {
      losses <<- if (identical(fit$start, "abandoned")) losses + 1L else 0L
      if (ctrl$verbose && losses == .warm_losses_to_stop)
        cat(sprintf("socp_sequence(): %d warm starts in a row abandoned; the rest solved cold\n",
                    losses))
    }
    start <<- if (losses < .warm_losses_to_stop) .next_start(native)
    list(fit = fit, interrupted = .interrupted(native, fit))
  }, ctrl, call)
  names(out) <- names(problems)
  out
}

# The problems of a sequence keep the first one's sizes and cones.
.check_same_shapes <- function(checked) {
  shape <- function(P) list(P$n, P$m, as.integer(P$cones), if (is.null(P$E)) 0L else nrow(P$E))
  first <- shape(checked[[1L]])
  for (i in seq_along(checked)[-1L]) {
    if (!identical(shape(checked[[i]]), first))
      .abort(sprintf(paste("problems[[%d]] differs in shape from problems[[1]]: a sequence",
                           "keeps n, m, the cones, the equality count and the rank of P; use",
                           "socp_batch()",
                           "for unrelated problems"), i))
  }
  invisible(NULL)
}

# A start that does not suit the next problem (x off its E x = g) is
# dropped, leaving that solve cold.
.start_for <- function(v, P0, check) {
  if (is.null(v)) return(NULL)
  tryCatch(check(v, P0), vantor_input_error = function(e) NULL)
}

# The next problem's start: the solve's well-centred iterate, else its
# final point when it has one (the solve moves it inward), else none; in
# the solve's rows, as the native result gives them (a quadratic term's
# lifted ones).
.next_start <- function(native) {
  if (!is.null(native$centred)) return(native$centred)
  finite <- function(v) if (!is.null(v) && all(is.finite(v))) v
  list(x = finite(native$x), z = finite(native$z))
}

.log_sequence <- function(i, count, fit) {
  cat(sprintf("socp_sequence(): problem %d of %d: %s, %s, %s start, %.2f s\n",
              i, count, fit$status, .count(as.integer(fit$iterations[["total"]]), "iteration"),
              fit$start %||% "cold", fit$time))
}
