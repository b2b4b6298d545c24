# The verbose log of socp(): socp_control(verbose = TRUE).
#
# A header with the problem's size, one row per call of the core (a chunk of
# at most `chunk` iterations) and a footer with the outcome.  It is written
# with cat() to standard output, as the solver packages ECOSolveR, scs and
# clarabel print their logs (Rprintf), so capture.output() and sink() catch
# it.  Nothing is printed when verbose is FALSE.
#
# A row describes the problem the current phase solves (the reduced problem
# with its bounding cone, or a feasibility problem): its primal objective
# f'x and dual objective -b'z (in the optimisation phase shifted by the
# constant that eliminating E x = g takes out of f'x, so that they are the
# user's objective and a bound on it), their gap u'z, the deviation
# from centrality (when the history records it) and the time since socp()
# was called.

# Column formats: the phase left-aligned, the numbers right-aligned.
.log_formats <- c(phase = "%-12s", iter = "%6s", primal = "%15s", dual = "%15s", gap = "%10s",
                  deviation = "%10s", time = "%8s")

.log_line <- function(values) {
  cat(paste(sprintf(.log_formats, values), collapse = " "), "\n", sep = "")
}

# At the start of socp(), once the problem P (from .check_problem()) is known.
# The sizes are the user's, with P's rank for a quadratic term (.cost_figures()).
.log_header <- function(ctrl, P) {
  if (!isTRUE(ctrl$verbose)) return(invisible(NULL))
  U <- .user_problem(P)
  eq <- if (is.null(U$E)) 0L else nrow(U$E)
  cat(sprintf("Vantor socp(): n = %s, m = %s in %s (scalar %s), %s%s\n",
              .count(U$n, "variable"), .count(U$m, "row"), .count(length(U$cones), "cone"),
              P$cone_order %||% "last", .count(eq, "equality", "equalities"), .rank_words(P)))
  .log_line(c("phase", "iter", "primal obj", "dual obj", "gap", "deviation", "time"))
  invisible(NULL)
}

# After a chunk of the core: `info` is what the native solve reports
# (.chunk_hook()): the phase, the iterations so far, the phase problem's
# objectives (in the optimisation phase shifted by c0), the chunk's last gap
# and deviation, and the time since socp() was called.
.log_chunk <- function(ctrl, info) {
  if (!isTRUE(ctrl$verbose)) return(invisible(NULL))
  num <- function(v, digits) if (is.finite(v)) formatC(v, format = "e", digits = digits) else "-"
  .log_line(c(info$phase, as.character(info$iterations), num(info$primal, 7L),
              num(info$dual, 7L), num(info$gap, 2L), num(info$deviation, 2L),
              sprintf("%.2fs", info$elapsed)))
  invisible(NULL)
}

# Before socp() returns: prints the outcome of `fit` and returns it.
.log_footer <- function(fit) {
  if (isTRUE(fit$control$verbose)) {
    cat(sprintf("status: %s (%s)\n", fit$status, fit$status_meaning))
    cat(sprintf("objective %s, %s, %.2f s\n",
                formatC(fit$objective, format = "e", digits = 8L),
                .count(as.integer(fit$iterations[["total"]]), "iteration"), fit$time))
    if (!is.null(fit$engine)) cat(sprintf("engine: %s (%s)\n", fit$engine, fit$engine_reason))
    follow <- fit$follow_ups
    for (i in seq_len(NROW(follow)))
      cat(sprintf("follow-up %s: %s, %s, %.2f s\n", follow$stage[i], follow$status[i],
                  .count(follow$iterations[i], "iteration"), follow$seconds[i]))
  }
  fit
}
