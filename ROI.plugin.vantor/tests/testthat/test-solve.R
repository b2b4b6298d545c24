test_that("the conic examples of ROI's documentation reach their optima", {
  # ROI's ?C_constraint: x1 == sqrt(2), ||(x2, x3)|| <= x1, minimise the sum.
  ex_c <- OP(c(1, 1, 1),
             C_constraint(L = rbind(c(1, 0, 0), diag(x = -1, 3)), cones = c(K_zero(1), K_soc(3)),
                          rhs = c(sqrt(2), rep(0, 3))),
             bounds = free(3))
  # The ECOS, Clarabel and SCS plug-ins' Example_01 to Example_03.
  ex_1 <- OP(L_objective(c(1, 1)), C_constraint(rbind(0, -diag(2)), K_soc(3), c(1, 0, 0)),
             maximum = TRUE)
  ex_2 <- cases$soc_min
  lc <- rbind(c(12, 6, -5), c(13, -3, -5), c(12, -12, 6),
              c(3, -6, 10), c(3, -6, -2), c(-1, -9, -2), c(1, 19, -3))
  ex_3 <- OP(L_objective(c(-2, 1, 5)),
             C_constraint(lc, K_soc(c(3, 4)), c(-12, -3, -2, 27, 0, 3, -42)),
             bounds = free(3))
  expected <- list(
    list(ex_c, sqrt(2) - 2, c(sqrt(2), -1, -1)),
    list(ex_1, sqrt(2), c(1, 1) / sqrt(2)),
    list(ex_2, -1, c(0, 1)),
    list(ex_3, -38.34637, c(-5.014767, -5.766924, -8.521796)))
  for (e in expected) {
    sol <- ROI_solve(e[[1]], solver = "vantor")
    expect_equal(solution(sol, "status_code"), 0L)
    expect_equal(solution(sol, "objval"), e[[2]], tolerance = 1e-6)
    # x is accurate to about the square root of the gap on a curved boundary.
    expect_equal(solution(sol), e[[3]], tolerance = 1e-3)
  }
})

test_that("optima, solutions and duals agree with ECOS and Clarabel", {
  skip_without_peers()
  for (nm in names(cases)) {
    op <- cases[[nm]]
    ours <- ROI_solve(op, solver = "vantor")
    expect_equal(solution(ours, "status_code"), 0L, label = nm)
    ecos <- ROI_solve(op, solver = "ecos")
    for (s in peers) {
      peer <- if (s == "ecos") ecos else ROI_solve(op, solver = s)
      expect_equal(solution(peer, "status_code"), 0L, label = paste(nm, s))
      expect_equal(solution(ours, "objval"), solution(peer, "objval"),
                   tolerance = 1e-6, label = paste(nm, s))
      expect_equal(solution(ours), solution(peer), tolerance = 1e-3, label = paste(nm, s))
    }
    expect_equal(solution(ours, "dual"), ecos_duals(op, ecos), tolerance = 1e-5, label = nm)
    # The objective ROI reports is the OP's own at the returned point.
    expect_equal(solution(ours, "objval"), objective(op)(solution(ours)))
  }
})

test_that("the duals solve ROI's dual equations by hand", {
  # maximise x1 + x2: x1 + 2 x2 <= 4 and x1 - x2 == 1 hold at (2, 1) with
  # multipliers 2/3 and 1/3 (their rows sum to the objective).
  op <- OP(c(1, 1), L_constraint(rbind(c(1, 2), c(1, -1)), c("<=", "=="), c(4, 1)),
           maximum = TRUE)
  sol <- ROI_solve(op, solver = "vantor")
  expect_equal(solution(sol), c(2, 1), tolerance = 1e-7)
  expect_equal(solution(sol, "dual"), c(2, 1) / 3, tolerance = 1e-7)
  # maximise x1 + x2 over ||x|| <= 1, ROI's rows s = (1, x1, x2) with the
  # scalar first: L'w = (1, 1) forces w = (w1, -1, -1), and w1 = sqrt(2)
  # makes the dual objective rhs'w equal the optimum.
  op <- OP(c(1, 1), C_constraint(rbind(0, -diag(2)), K_soc(3), c(1, 0, 0)), maximum = TRUE)
  sol <- ROI_solve(op, solver = "vantor")
  expect_equal(solution(sol, "dual"), c(sqrt(2), -1, -1), tolerance = 1e-7)
})

test_that("infeasible and unbounded problems get the peers' status", {
  skip_without_peers()
  problems <- list(
    infeasible = list(
      OP(c(1, 1), L_constraint(rbind(c(1, 1)), "<=", -1)),
      OP(c(1, 0), C_constraint(rbind(0, -diag(2), c(-1, 0)), c(K_soc(3), K_lin(1)), c(1, 0, 0, -2)),
         bounds = free(2))),
    unbounded = list(
      OP(c(1, 0), L_constraint(rbind(c(1, -1)), "<=", 1), maximum = TRUE),
      OP(c(0, 1), C_constraint(rbind(c(-1, 0), c(0, -1)), K_soc(2), c(0, 0)), bounds = free(2)),
      OP(c(1, 0), L_constraint(rbind(c(1, 1)), "==", 1),
         bounds = V_bound(li = 1, lb = -Inf, nobj = 2))))
  symbols <- list(infeasible = c(vantor = "infeasible", ecos = "ECOS_PINF",
                                 clarabel = "CLARABEL_PRIMAL_INFEASIBLE"),
                  unbounded = c(vantor = "unbounded", ecos = "ECOS_DINF",
                                clarabel = "CLARABEL_DUAL_INFEASIBLE"))
  for (kind in names(problems)) for (op in problems[[kind]]) {
    for (s in c("vantor", peers)) {
      sol <- ROI_solve(op, solver = s)
      expect_equal(solution(sol, "status_code"), 1L, label = paste(kind, s))
      expect_equal(solution(sol, "status")$msg$symbol, symbols[[kind]][[s]],
                   label = paste(kind, s))
    }
    expect_true(all(is.na(solution(ROI_solve(op, solver = "vantor")))))
  }
})

test_that("controls reach socp_control() under ROI's and Vantor's names", {
  op <- cases$mixed_min
  sol <- ROI_solve(op, solver = "vantor", max_iter = 2L)
  expect_equal(solution(sol, "status")$msg$symbol, "user_limit")
  expect_equal(solution(sol, "status_code"), 1L)
  expect_equal(solution(sol, "msg")$control$max_iter, 2L)
  sol <- ROI_solve(op, solver = "vantor", control = list(rel_tol = 1e-4, radius_factor = 3))
  expect_equal(solution(sol, "msg")$control$rel_tol, 1e-4)
  expect_equal(solution(sol, "msg")$control$radius_factor, 3)
  expect_error(ROI_solve(op, solver = "vantor", max_iter = -1), "max_iter")
  call <- ROI_solve(op, solver = "vantor", dry_run = TRUE)
  expect_true(is.call(call))
  expect_equal(eval(call)$x, solution(ROI_solve(op, solver = "vantor")))
})
