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
.log_header <- function(ctrl, P) {
  if (!isTRUE(ctrl$verbose)) return(invisible(NULL))
  eq <- if (is.null(P$E)) 0L else nrow(P$E)
  cat(sprintf("Vantor socp(): n = %d variables, m = %d rows in %d cones, %d equalities\n",
              P$n, P$m, length(P$cones), eq))
  .log_line(c("phase", "iter", "primal obj", "dual obj", "gap", "deviation", "time"))
  invisible(NULL)
}

# After a chunk of the core: `H` is the chunk's history matrix (gap in row 1,
# deviation in row 2 when recorded), `prob` the phase's problem (f, b), x and
# z the chunk's last iterate, `st` the solve's state (st$t0, st$budget).
.log_chunk <- function(st, phase, H, prob, x, z) {
  if (!isTRUE(st$ctrl$verbose)) return(invisible(NULL))
  last <- ncol(H)
  gap <- if (last) H[1L, last] else NA_real_
  deviation <- if (last && nrow(H) >= 2L) H[2L, last] else NA_real_
  c0 <- if (is.null(prob$c0)) 0 else prob$c0
  num <- function(v, digits) if (is.finite(v)) formatC(v, format = "e", digits = digits) else "-"
  .log_line(c(phase, as.character(st$ctrl$max_iter - st$budget),
              num(sum(prob$f * x) + c0, 7L), num(-sum(prob$b * z) + c0, 7L),
              num(gap, 2L), num(deviation, 2L),
              sprintf("%.2fs", .elapsed(st))))
  invisible(NULL)
}

# Before socp() returns: prints the outcome of `fit` and returns it.
.log_footer <- function(fit) {
  if (isTRUE(fit$control$verbose)) {
    cat(sprintf("status: %s (%s)\n", fit$status, fit$status_meaning))
    cat(sprintf("objective %s, %d iterations, %.2f s\n",
                formatC(fit$objective, format = "e", digits = 8L),
                as.integer(fit$iterations[["total"]]), fit$time))
  }
  fit
}
