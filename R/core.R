# The R side of the native solve: the core's 32-bit size limits checked
# before anything is allocated, the call into the pipeline with its
# controls, the outcome's notes in words, the hook served between chunks,
# and the BLAS thread count for the solve.

# The core sizes its arrays in 32-bit signed arithmetic (socp_getwork) and
# wraps silently past 2^31 - 1: at n = 1e5 the real workspace,
# 2n^2 + 12n + 7m + 11L doubles, comes back negative.  So the sizes are
# worked out here in double precision first (the workspace by the native
# formula, .core_work_doubles()), and a problem whose arrays would not fit
# is refused before anything is allocated or called.
.core_sizes <- function(n, m, L, limit, hist_mode) {
  n <- as.double(n)
  m <- as.double(m)
  c(real_work = .core_work_doubles(n, m, L),
    history = as.double(hist_mode) * (as.double(limit) + 1),
    constraint_matrix = m * n, rows = m)
}

# The core's real workspace in doubles (socp_getwork's formula, from the
# native cost entry: src/pipeline/base/cost.h).
.core_work_doubles <- function(n, m, L) .Call(C_vantor_core_doubles, as.double(n), as.double(m),
                                              as.double(L))

# The largest size and count the core's 32-bit signed integers hold.
.int_max <- .Machine$integer.max

# `context` replaces the sizes in the message when given.
.check_core_sizes <- function(n, m, L, limit, hist_mode, context = NULL) {
  n <- as.double(n)
  # Most problems are far inside the limits: one test before the detailed one.
  if (.core_work_doubles(n, m, L) <= .int_max && m * n <= .int_max &&
      (limit + 1) * hist_mode <= .int_max && m <= .int_max)
    return(invisible(NULL))
  sizes <- .core_sizes(n, m, L, limit, hist_mode)
  over <- sizes > .int_max
  if (any(over)) {
    what <- c(real_work = "its real workspace (2n^2 + 12n + 7m + 11L doubles)",
              history = "its history ((iteration limit + 1) x history rows)",
              constraint_matrix = "its constraint matrix (m x n entries)",
              rows = "its row count m")[names(sizes)[over][1L]]
    if (is.null(context))
      context <- sprintf("n = %s, m = %s, L = %s, iteration limit %s",
                         format(n), format(m), format(L), format(limit))
    .abort(sprintf(paste0("the problem is too large for the core's 32-bit workspace sizes: ",
                          "%s would need %s, above the limit %d (%s)"),
                   what, format(sizes[over][1L], big.mark = ",", scientific = FALSE),
                   .int_max, context))
  }
  invisible(sizes)
}

# The solve runs natively (src/pipeline/): presolve, reduction, the
# starting points, both phases, facial reduction, the polish, the
# certificates and the result's checks.  R hands over the checked problem
# and the controls, and takes back the result in the user's
# coordinates.  Between chunks of the core the native code checks for an
# interrupt and calls `.chunk_hook()` when there is a log or a progress
# callback to serve.
# The largest size the native solve works at: the size of the solution
# after equilibrating A (out$scale below), and of a start (.check_x());
# written "1e150" in messages.
.max_scale <- 1e150
.max_scale_text <- "1e150"

# P0 is passed as it is: the native side reads f, A, b, cones, E and g
# (the first six fields, in that order), lift_rows and cone_order.
# `rates` (.flop_rates()) let the time limit refuse a step that its
# estimate says would outlast the time left; `started` (.now() when the
# call began) counts the R layer's own time against the limit.
.native_solve <- function(P0, x0, z0, ctrl, rates = NULL, started = 0) {
  hook <- NULL
  if (ctrl$verbose || !is.null(ctrl$progress)) {
    signalled <- new.env(parent = emptyenv())
    hook <- .chunk_hook(ctrl, signalled)
  }
  out <- .Call(C_vantor_solve, P0, x0, z0, ctrl, .budget_terms(rates, started), hook)
  if (!is.null(hook)) .resignal(signalled$conditions)
  .native_outcome(out)
}

# The native result, or the error it carries signalled: a condition the
# hook returned, or the data's scale out of range.
.native_outcome <- function(out) {
  if (!is.null(out$error) && inherits(out$error, "error")) stop(out$error)
  if (!is.null(out$scale))
    .abort(sprintf(paste("the data's scale is out of range: after equilibrating A the",
                         "solution would be of size about %.1e (largest |b| %.1e, largest",
                         "|f| %.1e); rescale the problem to within %s"),
                   out$scale[1L], out$scale[2L], out$scale[3L], .max_scale_text))
  out
}

# The native budget's terms: the BLAS's rates (zero: unknown) and when the
# call began (.now(); zero: when the native solve starts).
.budget_terms <- function(rates, started = 0) c(if (is.null(rates)) c(0, 0) else rates, started)

# The steady clock in seconds, the native solve's own (proc.time() costs
# 5 us, as much as a tenth of a small solve).
.now <- function() .Call(C_vantor_clock)

# Between chunks: the verbose log's row and the user's progress callback.
# The native code runs the hook at R's top level (R_ToplevelExec), where
# the caller's handlers are not in force and no condition may unwind the
# native frames.  So an error or an interrupt is returned, not signalled
# (the native solve then stops and .native_solve() signals it), and the
# warnings, messages and other conditions the callback signals are muffled
# and kept in `signalled$conditions`, in order, to be signalled again in
# socp()'s own context once the native call has returned (.resignal()):
# suppressWarnings(), withCallingHandlers() and the like around socp()
# then see them, after the solve rather than during it.
.chunk_hook <- function(ctrl, signalled) {
  keep <- function(cond) signalled$conditions <- c(signalled$conditions, list(cond))
  function(info) tryCatch({
    .log_chunk(ctrl, info)
    if (!info$last && !is.null(ctrl$progress))
      withCallingHandlers(
        ctrl$progress(list(phase = info$phase, iterations = info$iterations, gap = info$gap,
                           x = info$x, z = info$z)),
        warning = function(w) {
          keep(w)
          invokeRestart("muffleWarning")
        },
        message = function(m) {
          keep(m)
          invokeRestart("muffleMessage")
        },
        condition = function(cond) {
          if (!inherits(cond, c("error", "interrupt", "warning", "message"))) keep(cond)
        })
    NULL
  }, error = function(e) e, interrupt = function(e) e)
}

# The callback's conditions, signalled again as the callback signalled
# them: a warning with warning() (so options(warn) applies here), a message
# with message(), any other condition with signalCondition().
.resignal <- function(conditions) {
  for (cond in conditions) {
    if (inherits(cond, "warning")) warning(cond)
    else if (inherits(cond, "message")) message(cond)
    else signalCondition(cond)
  }
}

# BLAS threads during a solve: a given count k for the whole solve, by
# default one thread on small cone updates and the BLAS's own setting on
# large ones (the rule and its reasons: src/glue/entry_rules.h).  The count
# is set through RhpcBLASctl when it is installed, and the caller's setting
# is given back on exit.

# Whether RhpcBLASctl is installed, looked up once per R process.
.have_blasctl <- function() {
  if (is.null(.control_cache$blasctl))
    .control_cache$blasctl <- requireNamespace("RhpcBLASctl", quietly = TRUE)
  .control_cache$blasctl
}

# The count socp() wants for a problem of n variables and m rows in L cones,
# or NULL to leave the BLAS as it is.
.blas_threads_for <- function(k, n, m, L) {
  .Call(C_vantor_solve_threads, k, as.double(n), as.double(m), as.double(L))
}

# Sets the BLAS thread count to k; returns the count it replaced, or NULL
# when nothing changed (k NULL, no RhpcBLASctl, or already k).  `old` is
# the count now, when the caller has just read it (.blas_thread_count()).
.set_blas_threads <- function(k, old = .blas_thread_count()) {
  if (is.null(k) || !isTRUE(old >= 1L) || old == k) return(NULL)
  RhpcBLASctl::blas_set_num_threads(k)
  old
}
