# One problem's outcome as the fixtures hold it, and the comparison of two.

# Objectives, gaps and radii agree to this, relative to max(1, |recorded|).
regression_tol <- 1e-9

# Solves p (a list of socp() arguments); warnings are muffled, and an error
# is an outcome too (its condition class and message).
regression_outcome <- function(p) {
  fit <- tryCatch(withCallingHandlers(do.call(Vantor::socp, p),
                                      warning = function(w) invokeRestart("muffleWarning")),
                  error = function(e) e)
  if (inherits(fit, "error"))
    return(list(error = class(fit)[[1L]], message = conditionMessage(fit)))
  list(status = fit$status, status_code = fit$status_code, objective = fit$objective,
       dual_objective = fit$dual_objective, gap = fit$gap, iterations = fit$iterations,
       radius = fit$radius, note = fit$note, history_length = nrow(fit$history),
       tolerance_met = fit$tolerance_met, warm_start = fit$warm_start)
}

# The differences between outcome `got` and the recorded `want`, one string
# each ("" none): exact fields must be identical, real ones within
# regression_tol (the gap relative to the objective's size, since it is the
# difference of two objectives).
regression_differences <- function(got, want) {
  exact <- c("error", "message", "status", "status_code", "iterations", "note", "history_length",
             "tolerance_met", "warm_start")
  real <- c(objective = "objective", dual_objective = "dual_objective", gap = "objective",
            radius = "radius")
  out <- character(0)
  for (k in exact) if (!identical(got[[k]], want[[k]]))
    out <- c(out, sprintf("%s %s, recorded %s", k, show_value(got[[k]]), show_value(want[[k]])))
  if (is.null(want$error) && is.null(got$error)) for (k in names(real)) {
    scale <- max(1, abs(want[[real[[k]]]]), na.rm = TRUE)
    if (!same_real(got[[k]], want[[k]], regression_tol * scale))
      out <- c(out, sprintf("%s %.17g, recorded %.17g", k, got[[k]], want[[k]]))
  }
  out
}

# Equal non-finite values (NA, Inf) or finite ones within `tol`.
same_real <- function(a, b, tol) {
  if (length(a) != 1L || length(b) != 1L) return(identical(a, b))
  if (!is.finite(a) || !is.finite(b)) return(identical(a, b))
  abs(a - b) <= tol
}

show_value <- function(v) {
  if (is.null(v)) return("none")
  s <- if (is.null(names(v))) paste(v, collapse = " ")
  else paste(names(v), v, sep = "=", collapse = " ")
  if (is.character(v)) sprintf("\"%s\"", s) else s
}
