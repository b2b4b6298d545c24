# Warm starts: any given x and z either become a start or are set aside for
# the cold one, and the outcome is the cold solve's; the result says which
# start was used.  And socp_sequence(), which chains them.

source(system.file("examples", "problems.R", package = "Vantor"))

portfolio <- function(sigma, scale_f = 1) {
  p <- unclass(portfolio_problem(20, sigma, seed = 4))
  p$f <- p$f * scale_f
  p
}
solve_from <- function(p, start = NULL) do.call(socp, c(p, list(x = start$x, z = start$z)))

opt_15 <- solve_from(portfolio(0.15))
opt_16 <- solve_from(portfolio(0.16))
# x >= 1 and x <= 2 (optimum on the boundary x = 1), then x >= 1 and x <= -2
lp_feasible <- list(f = 1, A = matrix(c(1, -1)), b = c(-1, 2), cones = c(1L, 1L))
lp_infeasible <- utils::modifyList(lp_feasible, list(b = c(-1, -2)))

warm_cases <- list(
  boundary = list(problem = portfolio(0.15), start = opt_15),
  infeasible_for_new_b = list(problem = portfolio(0.15), start = opt_16),
  z_off_new_f = list(problem = portfolio(0.15, scale_f = 1.2), start = opt_15),
  problem_infeasible = list(problem = lp_infeasible, start = solve_from(lp_feasible)),
  only_z = list(problem = portfolio(0.16), start = list(z = opt_15$z))
)

test_that("a given start gives the cold solve's outcome and says which start it used", {
  starts <- Vantor:::.vocabulary()$starts$name
  for (name in names(warm_cases)) {
    case <- warm_cases[[name]]
    cold <- solve_from(case$problem)
    warm <- solve_from(case$problem, case$start)
    expect_identical(warm$status, cold$status, label = name)
    if (identical(cold$status, "optimal"))
      expect_equal(warm$objective, cold$objective, tolerance = 1e-7, label = name)
    expect_true(warm$start %in% starts[-1], label = name)
    expect_identical(warm$warm_start, warm$start %in% c("given", "adjusted"), label = name)
    expect_type(warm$start_meaning, "character")
    expect_null(cold$start)
  }
  # a start for a problem with no strictly feasible point has nothing to move to
  warm <- solve_from(lp_infeasible, warm_cases$problem_infeasible$start)
  expect_identical(warm$start, "not_usable")
})

test_that("a neighbour's optimum, moved inward, costs no more iterations than cold", {
  cold <- solve_from(portfolio(0.16))
  warm <- solve_from(portfolio(0.16), opt_15)
  expect_identical(warm$start, "adjusted")
  expect_lte(warm$iterations[["total"]], cold$iterations[["total"]])
})

frontier <- lapply(c(0.12, 0.13, 0.14, 0.15, 0.16), portfolio)
names(frontier) <- paste0("sigma_", seq_along(frontier))

test_that("socp_sequence() gives a loop of socp()'s outcomes in fewer iterations", {
  seq_fits <- socp_sequence(frontier)
  loop <- lapply(frontier, solve_from)
  expect_named(seq_fits, names(frontier))
  expect_true(all(vapply(seq_fits, inherits, TRUE, "vantor_socp")))
  expect_identical(vapply(seq_fits, `[[`, "", "status"), vapply(loop, `[[`, "", "status"))
  expect_equal(vapply(seq_fits, `[[`, 0, "objective"), vapply(loop, `[[`, 0, "objective"),
               tolerance = 1e-7)
  iterations <- function(fits) sum(vapply(fits, function(f) f$iterations[["total"]], 0))
  expect_lt(iterations(seq_fits), iterations(loop))
  expect_null(seq_fits[[1]]$start)   # the first is cold
  expect_true(all(vapply(seq_fits[-1], function(f) !is.null(f$start), TRUE)))
})

test_that("socp_sequence() reports progress, takes a first start and checks its input", {
  expect_output(socp_sequence(frontier[1:2], control = socp_control(verbose = TRUE)),
                "problem 2 of 2: optimal")
  first <- socp_sequence(frontier[2], x = opt_15$x, z = opt_15$z)[[1]]
  expect_false(is.null(first$start))
  expect_identical(socp_sequence(list()), list())
  expect_error(socp_sequence(frontier[[1]]), class = "vantor_input_error")
  expect_error(socp_sequence(list(frontier[[1]], lp_feasible)), "differs in shape")
  expect_error(socp_sequence(list(frontier[[1]], list(f = 1))), "problems\\[\\[2\\]\\]")
})

# Portfolios (weights w, risk t) in the penalty form, maximise mu'w - lambda t
# with w'Sigma w <= t as ||(2 F w, t - 1)|| <= t + 1, for growing lambda:
# each warm start's dual strays from A'z = f and the warm run is abandoned
# after its trial.  Each w_i >= 0.8 / p and t <= 100 leave the cold start
# no point of its own short of a few feasibility iterations.
penalty_portfolios <- function(p, lambdas) {
  set.seed(1)
  F <- rbind(t(matrix(rnorm(p * 3, sd = 0.08), p, 3)), diag(runif(p, 0.05, 0.2)))
  mu <- 0.03 + 0.5 * sqrt(colSums(F^2)) * runif(p, 0.3, 1)
  A <- rbind(cbind(diag(p), 0), cbind(2 * F, 0), c(numeric(p), 1), c(numeric(p), 1),
             c(numeric(p), -1))
  b <- c(rep(-0.8 / p, p), numeric(nrow(F)), -1, 1, 100)
  lapply(lambdas, function(lambda)
    list(f = c(-mu, lambda), A = A, b = b, cones = c(rep(1L, p), nrow(F) + 2L, 1L),
         E = matrix(c(rep(1, p), 0), 1), g = 1))
}

test_that("a limit after an abandoned warm start returns the best strictly feasible point", {
  path <- penalty_portfolios(30, exp(seq(log(0.5), log(50), length.out = 12))[1:3])
  optimum <- do.call(peer_clarabel, path[[3L]])$objective
  for (max_iter in 25:27) {
    fit <- socp_sequence(path, control = socp_control(max_iter = max_iter))[[3L]]
    expect_identical(fit$start, "abandoned", info = max_iter)
    expect_identical(fit$status_code, 9L, info = max_iter)
    # the warm run's last iterate, checked here: inside the cones, on
    # E x = g, above the optimum and near it
    p <- path[[3L]]
    expect_lt(cone_violation(drop(p$A %*% fit$x) + p$b, p$cones), 0)
    expect_lt(abs(sum(fit$x[1:30]) - 1), 1e-12)
    expect_equal(fit$objective, sum(p$f * fit$x))
    expect_gt(fit$objective, optimum)
    expect_lt(fit$objective - optimum, 0.01)
  }
})

test_that("socp_sequence() solves the rest cold after two warm starts in a row are lost", {
  path <- penalty_portfolios(30, exp(seq(log(0.5), log(50), length.out = 6)))
  fits <- socp_sequence(path)
  starts <- vapply(fits, function(f) if (is.null(f$start)) "none" else f$start, "")
  lost <- which(starts == "abandoned")
  expect_gte(length(lost), 2L)  # the fixture's premise: its starts lose
  second_in_row <- lost[which(diff(lost) == 1L)[1L]] + 1L
  expect_true(all(starts[-seq_len(second_in_row)] == "none"))
  cold <- lapply(path, function(p) do.call(peer_clarabel, p)$objective)
  expect_equal(vapply(fits, `[[`, 0, "objective"), unlist(cold), tolerance = 1e-7)
})
