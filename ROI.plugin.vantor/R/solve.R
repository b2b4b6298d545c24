# Solving a ROI problem with Vantor::socp().
#
# ROI's conic form is  L x + s = rhs,  s in K,  with K a product of zero
# cones (equalities), half-lines and second-order cones whose scalar comes
# FIRST, and variable bounds beside it (by default x >= 0).  socp() solves
#     minimise f'x  subject to  A x + b in K,  E x = g,
# with each cone's scalar LAST.  So, with s = rhs - L x:
#   zero rows                 ->  E = L, g = rhs;
#   half-lines and SOC blocks ->  A = -L, b = rhs, each SOC block's first
#                                 row moved to the end of the block;
#   finite bounds             ->  half-lines x_j - l_j >= 0 and u_j - x_j >= 0,
#                                 and l_j = u_j as an equality (a fixed
#                                 variable has no interior);
#   a maximisation            ->  f is minus the objective.
# A quadratic objective (Q_objective, 1/2 x'Qx + c'x in ROI's convention) is
# socp()'s P = Q; a maximisation minimises -1/2 x'Qx - c'x, which is convex
# only when -Q is positive semidefinite (else refused: maximising a convex
# quadratic is not a convex problem).
#
# Duals.  socp()'s dual is z in K, A'z + E'y = f.  ROI's conic dual is
# w in K* (free on zero rows), L'w + (bound multipliers) = -f.  With A = -L
# on the cone rows and E = L on the zero rows this gives w = z on the cone
# rows (with each SOC block's scalar put back first) and w = -y on the
# zero rows.  solution(., "dual") returns w, one entry per row of
# constraints(x), in ROI's row order.

.cone_code <- function(K) K$cone[[1L]]

# A malformed OP is refused with Vantor's documented input-error class
# ("vantor_input_error", ?socp), as malformed socp() arguments are.
.abort <- function(msg) {
  stop(structure(class = c("vantor_input_error", "error", "condition"),
                 list(message = msg, call = NULL)))
}

# socp()'s problem from a ROI OP, with the maps that take socp()'s duals
# back to ROI's rows.
.as_socp_problem <- function(x) {
  f <- as.vector(terms(objective(x))[["L"]])
  n <- length(f)
  .check_op(x, f)
  Q <- .quadratic_term(x, n)
  if (maximum(x)) {
    f <- -f
    if (!is.null(Q)) Q <- -Q
  }
  con <- .conic_constraints(x, n)
  bnd <- .bound_rows(x, n)
  A <- rbind(con$A, bnd$A)
  b <- c(con$b, bnd$b)
  cones <- c(con$cones, rep.int(1L, nrow(bnd$A)))
  # socp() takes at least one cone.  With none (equalities and free
  # variables alone) a constant block, 1 >= 0, states the problem without
  # constraining x.
  if (!length(cones)) {
    A <- matrix(0, 1L, n)
    b <- 1
    cones <- 1L
  }
  E <- rbind(con$E, bnd$E)
  g <- c(con$g, bnd$g)
  if (!nrow(E)) E <- g <- NULL
  list(f = f, A = A, b = b, cones = cones, E = E, g = g, P = Q, cone_rows = con$rows,
       zero_rows = con$zero_rows, free_rows = con$free_rows, n_rows = con$n_rows)
}

# The OP's Q as a dense symmetric matrix, NULL for a linear objective.
# x'Qx sees only Q's symmetric part, which is what is handed on.  A
# minimised Q must be positive semidefinite and a maximised one negative
# semidefinite, checked here so that the error names Q as the OP has it
# (socp() calls its term P); the tolerance is socp()'s.
.quadratic_term <- function(x, n) {
  Q <- terms(objective(x))[["Q"]]
  if (is.null(Q)) return(NULL)
  Q <- as.matrix(Q)
  if (!identical(dim(Q), c(n, n)))
    .abort(sprintf("the OP's Q is %d x %d but its objective has %d variables", nrow(Q), ncol(Q), n))
  .check_numbers(Q, "quadratic term Q", finite = TRUE)
  if (!any(Q != 0)) return(NULL)
  Q <- (Q + t(Q)) / 2
  .check_convex_quadratic(Q, maximum(x))
  Q
}

.check_convex_quadratic <- function(Q, maximise) {
  eig <- eigen(Q, symmetric = TRUE, only.values = TRUE)$values
  wrong <- if (maximise) max(eig) else -min(eig)
  if (wrong <= 1e-10 * max(abs(eig))) return(invisible(NULL))
  if (maximise)
    .abort(sprintf(paste("the OP maximises a quadratic objective whose Q has a positive",
                         "eigenvalue (%.3g): maximising a convex quadratic is not a convex",
                         "problem; Vantor maximises 1/2 x'Qx + c'x only for a negative",
                         "semidefinite Q"), max(eig)))
  .abort(sprintf(paste("the OP minimises a quadratic objective whose Q has a negative",
                       "eigenvalue (%.3g): Q must be positive semidefinite, since minimising",
                       "an indefinite quadratic is not a convex problem"), min(eig)))
}

# The rows of constraints(x) as cone rows (A, b, cones, with `rows` the ROI
# row of each), equality rows (E, g, from ROI rows `zero_rows`) and rows
# that constrain nothing (`free_rows`: a half-line whose rhs is +Inf).
.conic_constraints <- function(x, n) {
  if (is.null(constraints(x)) || !length(constraints(x)))
    return(list(A = matrix(0, 0L, n), b = numeric(0), cones = integer(0),
                E = matrix(0, 0L, n), g = numeric(0), rows = integer(0),
                zero_rows = integer(0), free_rows = integer(0), n_rows = 0L))
  cc <- .as_c_constraint(constraints(x))
  L <- as.matrix(slam::as.simple_triplet_matrix(cc$L))
  type <- cc$cones$cone
  zero_code <- .cone_code(K_zero(1L))
  soc_code <- .cone_code(K_soc(1L))
  if (!all(type %in% c(zero_code, .cone_code(K_lin(1L)), soc_code)))
    stop("Vantor solves zero, nonnegative and second-order cone constraints only")
  free <- .free_rows(type, cc$rhs)
  zero <- which(type == zero_code)
  conic <- setdiff(which(type != zero_code), free)
  # One block per half-line row, one per second-order cone id; the block's
  # first row (the scalar) goes last.
  key <- ifelse(type == soc_code, paste0("q", cc$cones$id), paste0("l", seq_along(type)))
  blocks <- split(conic, factor(key[conic], levels = unique(key[conic])))
  rows <- unlist(lapply(blocks, function(r) c(r[-1L], r[1L])), use.names = FALSE)
  list(A = -L[rows, , drop = FALSE], b = cc$rhs[rows], cones = unname(lengths(blocks)),
       E = L[zero, , drop = FALSE], g = cc$rhs[zero], rows = rows,
       zero_rows = zero, free_rows = free, n_rows = length(type))
}

# ROI's conic form of the constraints.  ROI's own conversion negates the
# ">=" rows only, and would read a ">" row as "<=": the strict senses are
# taken as their closures first (the infimum over the closure is the
# problem's).
.as_c_constraint <- function(con) {
  if (inherits(con, "L_constraint")) {
    con$dir[con$dir == "<"] <- "<="
    con$dir[con$dir == ">"] <- ">="
  }
  as.C_constraint(con)
}

# The rows with an infinite rhs.  A half-line rhs - L x >= 0 with rhs = +Inf
# (a "<=" Inf or ">=" -Inf row) holds for every x: it is dropped.  With
# rhs = -Inf no x satisfies it, and an equality or a cone row with an
# infinite rhs has no meaning: those are refused.
.free_rows <- function(type, rhs) {
  lin <- type == .cone_code(K_lin(1L))
  impossible <- which(lin & rhs == -Inf)
  if (length(impossible))
    .abort(sprintf(paste("row %d of the OP's constraints can hold for no x: its rhs is",
                         "infinite on the wrong side (L x <= -Inf or L x >= Inf)"),
                   impossible[1L]))
  other <- which(!lin & is.infinite(rhs))
  if (length(other))
    .abort(sprintf("row %d of the OP's constraints is %s with an infinite rhs", other[1L],
                   if (type[other[1L]] == .cone_code(K_zero(1L))) "an equality" else
                     "a second-order cone row"))
  which(lin & rhs == Inf)
}

# Finite variable bounds as half-line rows, equal ones as equalities.
.bound_rows <- function(x, n) {
  lower <- .dense_bound(bounds(x)$lower, n, 0)
  upper <- .dense_bound(bounds(x)$upper, n, Inf)
  fixed <- which(is.finite(lower) & lower == upper)
  lo <- setdiff(which(is.finite(lower)), fixed)
  up <- setdiff(which(is.finite(upper)), fixed)
  I <- diag(1, n)
  list(A = rbind(I[lo, , drop = FALSE], -I[up, , drop = FALSE]),
       b = c(-lower[lo], upper[up]),
       E = I[fixed, , drop = FALSE], g = lower[fixed])
}

.dense_bound <- function(v, n, default) {
  out <- rep.int(default, n)
  if (length(v$ind)) out[v$ind] <- v$val
  out
}

# ROI's duals (one per row of constraints(x)) from socp()'s z and y; a row
# that constrains nothing has multiplier 0.
.roi_duals <- function(P, fit) {
  w <- rep(NA_real_, P$n_rows)
  w[P$free_rows] <- 0
  if (length(P$cone_rows)) w[P$cone_rows] <- fit$z[seq_along(P$cone_rows)]
  if (length(P$zero_rows)) w[P$zero_rows] <- -fit$y[seq_along(P$zero_rows)]
  w
}

# The control list as socp_control() arguments: entries it does not know
# (ROI has already warned about them) are dropped.
.as_socp_control <- function(control) {
  control <- control[intersect(names(control), names(formals(socp_control)))]
  do.call(socp_control, control)
}

.solve_op <- function(x, control = list()) {
  P <- .as_socp_problem(x)
  args <- list(f = P$f, A = P$A, b = P$b, cones = P$cones,
               control = .as_socp_control(control), E = P$E, g = P$g, P = P$P)
  if (isTRUE(control$dry_run)) return(as.call(c(list(socp), args)))
  fit <- do.call(socp, args)
  optimum <- tryCatch(objective(x)(fit$x), error = function(e) NA_real_)
  ROI_plugin_canonicalize_solution(solution = fit$x, optimum = optimum,
                                   status = fit$status_code, solver = .solver,
                                   message = fit, dual = .roi_duals(P, fit))
}

ROI_plugin_solution_dual.vantor_solution <- function(x) attr(x, "meta")$dual
