# Problems without cone rows: minimise 1/2 x'Px + f'x subject to E x = g
# alone (P and E each optional; equality-constrained least squares is of
# this kind).  There is nothing for the interior-point method to do: the
# problem is a linear system, solved here directly and reported in the
# same "vantor_socp" object as every other solve (no iterations, no
# history, z empty).
#
# With x0 the least-norm solution of E x = g and Z an orthonormal basis of
# E's null space, x = x0 + Z w and the objective is 1/2 w'H w + c'w + const
# with H = Z'PZ, c = Z'(P x0 + f).
#  - E x = g has no solution when its residual r = g - E x0 is beyond
#    rounding: y = r has E'y = 0 and g'y = ||r||^2 > 0 (the equality
#    certificate).
#  - Else the problem is unbounded when c has a part c_0 in H's null space
#    beyond rounding: d = -Z c_0 has E d = 0, P d = 0 (d'Pd = c_0'H c_0 = 0
#    and P is semidefinite) and f'd = -||c_0||^2 < 0.
#  - Else w = -H^+ c is a minimiser and y the least-squares solution of
#    E'y = P x + f, which holds at it: the dual objective g'y - 1/2 x'Px
#    equals the objective.

# The relative size below which a residual is rounding.
.direct_tol <- 1e-9

.solve_without_rows <- function(P0, Q, ctrl, call, started) {
  n <- P0$n
  P <- if (is.null(Q)) matrix(0, n, n) else Q$P
  E <- P0$E
  x0 <- if (is.null(E)) numeric(n) else .least_norm_rows(t(E), P0$g)
  if (!is.null(E)) {
    r <- P0$g - drop(E %*% x0)
    if (max(abs(r)) > .direct_tol * (max(abs(E)) * max(abs(x0)) + max(abs(P0$g))))
      return(.direct_fit(P0, P, ctrl, call, started, code = 5L, cert_y = r))
  }
  Z <- .null_basis(E, n)
  c <- drop(crossprod(Z, drop(P %*% x0) + P0$f))
  eig <- eigen(crossprod(Z, P %*% Z), symmetric = TRUE)
  range <- eig$values > .psd_tol * max(abs(eig$values), 0)
  V <- eig$vectors[, range, drop = FALSE]
  c_null <- c - drop(V %*% crossprod(V, c))
  if (max(abs(c_null), 0) > .direct_tol * max(abs(P0$f), abs(P %*% x0), 1e-300))
    return(.direct_fit(P0, P, ctrl, call, started, code = 7L, d = -drop(Z %*% c_null)))
  w <- -drop(V %*% (crossprod(V, c) / eig$values[range]))
  .direct_fit(P0, P, ctrl, call, started, code = 1L, x = x0 + drop(Z %*% w))
}

# The result of the direct solve through .result(), as a native result of
# no iterations: the optimum x, or an equality certificate y, or a
# recession direction d.
.direct_fit <- function(P0, P, ctrl, call, started, code, x = NULL, cert_y = NULL, d = NULL) {
  E <- P0$E
  y <- if (!is.null(x) && !is.null(E)) .least_norm_rows(E, drop(P %*% x) + P0$f)
  checks <- c(NaN, NaN, NaN)
  if (!is.null(cert_y)) checks[1:2] <- c(max(abs(crossprod(E, cert_y))), sum(P0$g * cert_y))
  if (!is.null(d))
    checks <- c(0, if (is.null(E)) 0 else max(abs(E %*% d)), sum(P0$f * d))
  native <- list(
    code = code, x = x, z = numeric(0), y = y,
    objectives = c(NaN, NaN, NaN), tolerance_met = 0L, residuals = rep(NA_real_, 4L),
    certificate = if (!is.null(cert_y)) 1L else if (!is.null(d)) 3L else 0L,
    cert_z = numeric(0), cert_y = cert_y, cert_d = d, cert_checks = checks, notes = 0L,
    tight = 0L, state = list(phase_iter = integer(length(.phase_names())), radius = NA_real_,
                             warm = FALSE, history = .empty_history(), start = 0L),
    seconds = .now() - started)
  fit <- .result(native, P0, ctrl, call)
  fit$objective <- switch(as.character(code), "5" = Inf, "7" = -Inf, NaN)
  fit$dual_objective <- fit$objective
  fit$gap <- NaN
  if (!is.null(d) && any(P != 0)) fit$certificate$checks[["max|P d|"]] <- max(abs(P %*% d))
  if (!is.null(x)) fit <- .direct_optimum(fit, P0, P)
  fit
}

# The optimum's objectives, residuals and status, judged as every QP pair
# is (.judge_qp_pair(), with no cone rows).
.direct_optimum <- function(fit, P0, P) {
  x <- fit$x
  fit$objective <- sum(P0$f * x) + sum(x * drop(P %*% x)) / 2
  fit$dual_objective <- (if (is.null(P0$E)) 0 else sum(P0$g * fit$y)) - sum(x * drop(P %*% x)) / 2
  fit$gap <- fit$objective - fit$dual_objective
  fit <- .judge_qp_pair(fit, P0, P)
  fit$residuals[c("primal_cone", "dual_cone")] <- NA_real_
  fit
}

# The history of a solve of no iterations.
.empty_history <- function() {
  data.frame(iteration = integer(0), phase = character(0), phase_iteration = integer(0),
             gap = numeric(0), deviation = numeric(0), stringsAsFactors = FALSE)
}
