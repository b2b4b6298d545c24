# The structured engine (socp_control(engine = "structured")) against the
# dense core: the same outcome, objective and iteration counts (within two)
# on dense and sparse problems, with P, infeasible and unbounded.

# Sum of norms along a chain of p points in the plane, each drawn to its
# datum and to its neighbour: sparse, 2p - 1 cones of size 3.
engine_chain <- function(p, seed) {
  set.seed(seed)
  m <- 6L * p - 3L
  n <- 4L * p - 1L
  A <- matrix(0, m, n)
  b <- numeric(m)
  for (i in seq_len(p)) {
    r <- 3L * (i - 1L)
    A[r + 1L, 2L * i - 1L] <- -1
    A[r + 2L, 2L * i] <- -1
    b[r + 1:2] <- rnorm(2L)
    A[r + 3L, 2L * p + i] <- 1
  }
  for (i in seq_len(p - 1L)) {
    r <- 3L * (p + i - 1L)
    A[r + 1L, c(2L * i + 1L, 2L * i - 1L)] <- c(1, -1)
    A[r + 2L, c(2L * i + 2L, 2L * i)] <- c(1, -1)
    A[r + 3L, 3L * p + i] <- 1
  }
  list(f = c(rep(0, 2L * p), rep(1, p), rep(2, p - 1L)), A = A, b = b,
       cones = rep(3L, 2L * p - 1L))
}

engine_cases <- list(
  dense_small_cones = random_socp(8, c(3, 4, 5, 2, 1), 101),
  dense_large_cone = random_socp(10, c(30, 3), 102),
  half_lines = random_socp(5, rep(1, 20), 103),
  chain = engine_chain(25L, 104),
  with_P = c(random_socp(6, c(4, 4, 3), 105), list(P = diag(6))),
  infeasible = list(f = 1, A = matrix(c(1, 0, 1), 3), b = c(0, 1, -3), cones = c(2L, 1L)),
  unbounded = list(f = -1, A = matrix(1), b = 0, cones = 1L)
)

# Each variant against the dense core: the same status and objective; the
# structured engine's plain step also within two iterations of the core's.
engine_variants <- list(
  structured = list(control = socp_control(engine = "structured"), same_iterations = TRUE),
  symmetric = list(control = socp_control(step = "symmetric"), same_iterations = FALSE)
)

test_that("the structured engine and its symmetric step reach the dense core's outcome", {
  for (name in names(engine_cases)) {
    p <- engine_cases[[name]]
    dense <- do.call(socp, p)
    for (variant in names(engine_variants)) {
      v <- engine_variants[[variant]]
      fit <- do.call(socp, c(p, list(control = v$control)))
      label <- paste(name, variant)
      expect_identical(fit$status, dense$status, label = label)
      if (is.finite(dense$objective))
        expect_lt(rel_diff(fit$objective, dense$objective), 1e-6, label = label)
      if (v$same_iterations)
        expect_lte(abs(fit$iterations[["total"]] - dense$iterations[["total"]]), 2L,
                   label = label)
    }
  }
})

test_that("the symmetric step solves a portfolio in the peers' order of iterations", {
  source(system.file("examples", "problems.R", package = "Vantor"), local = TRUE)
  p <- unclass(portfolio_problem(60, 0.15, seed = 3))
  fit <- do.call(socp, c(p, list(control = socp_control(step = "symmetric"))))
  peer <- do.call(peer_clarabel, p)
  expect_identical(fit$status, "optimal")
  expect_lt(rel_diff(fit$objective, peer$objective), 1e-6)
  expect_lte(fit$iterations[["total"]], 2 * peer$iterations + 10)
})

test_that("the symmetric step keeps the target, the history, batches and sequences", {
  source(system.file("examples", "problems.R", package = "Vantor"), local = TRUE)
  p <- unclass(portfolio_problem(60, 0.15, seed = 3))
  ctl <- socp_control(step = "symmetric")
  fit <- do.call(socp, c(p, list(control = ctl)))
  expect_identical(nrow(fit$history), as.integer(fit$iterations[["total"]]) + 1L)
  target <- fit$objective + 1e-3
  hit <- do.call(socp, c(p, list(control = socp_control(step = "symmetric", target = target))))
  expect_identical(hit$status, "target_attained")
  expect_lt(sum(p$f * hit$x), target)
  expect_lt(cone_violation(drop(p$A %*% hit$x) + p$b, p$cones), 0)
  expect_lt(max(abs(p$E %*% hit$x - p$g)), 1e-9)
  runs <- list(batch = socp_batch(list(p, p), control = ctl),
               sequence = socp_sequence(list(p, p), control = ctl))
  for (kind in names(runs))
    expect_equal(vapply(runs[[kind]], `[[`, 0, "objective"), rep(fit$objective, 2),
                 tolerance = 1e-7, label = kind)
})

test_that("engine defaults to the dense core and takes only its two choices", {
  expect_identical(socp_control()$step, "plain")
  expect_error(socp_control(step = "long"), "step")
  expect_identical(socp_control()$engine, "dense")
  expect_identical(socp_control(engine = "struct")$engine, "structured")
  expect_error(socp_control(engine = "sparse"), "engine")
})
