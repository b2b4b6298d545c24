# Quadratic objectives (ROI's Q_objective, 1/2 x'Qx + c'x) against
# ROI.plugin.clarabel, on small QPs built here and on Maros-Meszaros QPs
# (fixtures/, copied from the shared real-world instances: their cone form
# keeps the QP's P in qp$P over the first qp$nx variables).

# Clarabel's duals in ROI's row order: ROI.plugin.clarabel appends the rows
# of the non-default lower bounds and of the upper bounds to the constraints
# and sorts all of them by (cone, id); its z follows that order.
clarabel_duals <- function(op, sol) {
  cc <- as.C_constraint(constraints(op))
  n <- length(objective(op))
  lower <- rep(0, n)
  lower[bounds(op)$lower$ind] <- bounds(op)$lower$val
  cones <- c(cc$cones, K_lin(sum(is.finite(lower))), K_lin(length(bounds(op)$upper$ind)))
  w <- numeric(length(cones$cone))
  w[order(cones$cone, cones$id)] <- sol$message$z
  w[seq_along(cc$cones$cone)]
}

# A Maros-Meszaros fixture as a ROI QP over free variables: the cone block
# that holds the epigraph variable is dropped, the rest keeps its rows (each
# scalar moved first, as ROI writes cones).
maros_op <- function(name) {
  p <- readRDS(test_path("fixtures", paste0(name, ".rds")))
  nx <- p$qp$nx
  A <- as.matrix(p$A)
  ends <- cumsum(p$cones)
  starts <- ends - p$cones + 1L
  blocks <- lapply(seq_along(p$cones), function(k) starts[k]:ends[k])
  kept <- Filter(function(r) all(A[r, -seq_len(nx)] == 0), blocks)
  rows <- unlist(lapply(kept, function(r) c(r[length(r)], r[-length(r)])))
  L <- -A[rows, seq_len(nx), drop = FALSE]
  rhs <- p$b[rows]
  K <- do.call(c, lapply(lengths(kept), function(k) if (k == 1L) K_lin(1L) else K_soc(k)))
  if (!is.null(p$E)) {
    L <- rbind(L, as.matrix(p$E)[, seq_len(nx), drop = FALSE])
    rhs <- c(rhs, p$g)
    K <- c(K, K_zero(nrow(p$E)))
  }
  OP(Q_objective(Q = as.matrix(p$qp$P), L = p$f[seq_len(nx)]), C_constraint(L, K, rhs),
     bounds = free(nx))
}

qp_ops <- list(
  box = OP(Q_objective(Q = rbind(c(2, 1), c(1, 4)), L = c(-3, 1)),
           L_constraint(rbind(c(1, 1)), "<=", 1),
           bounds = V_bound(li = 1:2, lb = c(-1, -1), ui = 1:2, ub = c(2, 2))),
  equality_soc = OP(Q_objective(Q = diag(c(1, 2, 0)), L = c(1, -1, 1)),
                    C_constraint(rbind(c(0, 0, -1), c(-1, 0, 0), c(0, -1, 0), c(1, 1, 1)),
                                 c(K_soc(3), K_zero(1)), c(0, 0, 0, 2)),
                    bounds = free(3)),
  concave_max = OP(Q_objective(Q = -diag(c(2, 1)), L = c(1, 1)),
                   L_constraint(rbind(c(1, 2)), "<=", 1), bounds = free(2), maximum = TRUE),
  HS52 = maros_op("HS52"), QPTEST = maros_op("QPTEST"), DUALC5 = maros_op("DUALC5"),
  TAME = maros_op("TAME"), DUAL1 = maros_op("DUAL1"))
# Optimum and x only: CVXQP3_S's duals are not unique, and HS35MOD's
# solution has a weakly active bound (slack and multiplier both zero), where
# the peers' multipliers differ by more than 1e-6.
qp_ops_primal <- list(HS35MOD = maros_op("HS35MOD"), CVXQP3_S = maros_op("CVXQP3_S"))

# With an active second-order cone the duals are not polished on the face
# (?socp, "Quadratic objectives") and come from the lifted solve, to about
# the square root of its gap.
dual_tol <- c(equality_soc = 1e-4)

clarabel_tight <- list(tol_gap_abs = 1e-10, tol_gap_rel = 1e-10, tol_feas = 1e-10)

test_that("QPs reach Clarabel's optimum and duals", {
  skip_without_peers()
  for (nm in names(qp_ops)) {
    op <- qp_ops[[nm]]
    ours <- ROI_solve(op, solver = "vantor")
    peer <- ROI_solve(op, solver = "clarabel", control = clarabel_tight)
    expect_equal(solution(ours, "status_code"), 0L, label = nm)
    expect_equal(solution(ours, "objval"), solution(peer, "objval"), tolerance = 1e-6, label = nm)
    expect_equal(solution(ours, "objval"), objective(op)(solution(ours)))
    expect_equal(solution(ours, "dual"), clarabel_duals(op, peer),
                 tolerance = if (nm %in% names(dual_tol)) dual_tol[[nm]] else 1e-6, label = nm)
  }
  for (nm in names(qp_ops_primal)) {
    op <- qp_ops_primal[[nm]]
    ours <- ROI_solve(op, solver = "vantor")
    peer <- ROI_solve(op, solver = "clarabel", control = clarabel_tight)
    expect_equal(solution(ours, "objval"), solution(peer, "objval"), tolerance = 1e-6, label = nm)
    expect_equal(solution(ours), solution(peer), tolerance = 1e-3, label = nm)
  }
})

test_that("a maximised convex quadratic and an indefinite Q are refused", {
  convex_max <- OP(Q_objective(Q = diag(2), L = c(1, 1)), L_constraint(rbind(c(1, 1)), "<=", 1),
                   maximum = TRUE)
  expect_error(ROI_solve(convex_max, solver = "vantor"),
               "maximising a convex quadratic is not a convex problem",
               class = "vantor_input_error")
  indefinite <- OP(Q_objective(Q = diag(c(1, -1)), L = c(1, 1)),
                   L_constraint(rbind(c(1, 1)), "<=", 1))
  # named Q, as the OP has it, not P as socp() calls its term
  err <- tryCatch(ROI_solve(indefinite, solver = "vantor"), vantor_input_error = identity)
  expect_match(conditionMessage(err), "Q has a negative eigenvalue \\(-1\\).*Q must be positive")
  expect_false(grepl("`P`", conditionMessage(err), fixed = TRUE))
  # x'Qx sees Q's symmetric part alone: Q = (2, 0; 2, 2) is (2, 1; 1, 2),
  # whose minimum of 1/2 x'Qx - x1 - x2 is at x = (1, 1)/3, -1/3 by hand
  lopsided <- OP(Q_objective(Q = matrix(c(2, 2, 0, 2), 2), L = c(-1, -1)),
                 L_constraint(rbind(c(1, 1)), "<=", 1))
  fit <- ROI_solve(lopsided, solver = "vantor")
  expect_equal(solution(fit), c(1, 1) / 3, tolerance = 1e-6)
  expect_equal(solution(fit, "objval"), -1 / 3, tolerance = 1e-7)
  # A zero Q is the linear objective.
  lp <- OP(Q_objective(Q = matrix(0, 2, 2), L = c(1, 1)), L_constraint(rbind(c(1, 1)), ">=", 1))
  expect_equal(solution(ROI_solve(lp, solver = "vantor"), "objval"), 1, tolerance = 1e-7)
})
