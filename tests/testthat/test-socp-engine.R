# The structured engine (socp_control(engine = "structured")) against the
# dense core: the same outcome, objective and iteration counts (within two)
# on dense and sparse problems, with E and P, infeasible and unbounded; the
# symmetric step; and the automatic choice between the engines.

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
  with_E = c(random_socp(7, c(4, 3, 3), 106), list(E = matrix(1, 1, 7), g = 1)),
  chain_with_E = c(engine_chain(20L, 107), list(E = cbind(diag(2), matrix(0, 2, 77)),
                                                g = c(0.5, -0.5))),
  infeasible = list(f = 1, A = matrix(c(1, 0, 1), 3), b = c(0, 1, -3), cones = c(2L, 1L)),
  unbounded = list(f = -1, A = matrix(1), b = 0, cones = 1L)
)

# Each variant against the dense core: the same status and objective; the
# structured engine's plain step also within two iterations of the core's.
engine_variants <- list(
  structured = list(control = socp_control(engine = "structured", step = "plain"),
                    same_iterations = TRUE),
  symmetric = list(control = socp_control(step = "symmetric"), same_iterations = FALSE)
)

test_that("the structured engine and its symmetric step reach the dense core's outcome", {
  for (name in names(engine_cases)) {
    p <- engine_cases[[name]]
    dense <- do.call(socp, c(p, list(control = socp_control(engine = "dense"))))
    expect_identical(dense$engine, "dense", label = name)
    for (variant in names(engine_variants)) {
      v <- engine_variants[[variant]]
      fit <- do.call(socp, c(p, list(control = v$control)))
      label <- paste(name, variant)
      expect_identical(fit$engine, "structured", label = label)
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

test_that("engine chooses automatically by default and takes only its three choices", {
  expect_identical(socp_control()$step, "auto")
  expect_error(socp_control(step = "long"), "step")
  expect_identical(socp_control()$engine, "auto")
  expect_identical(socp_control(engine = "struct")$engine, "structured")
  expect_error(socp_control(engine = "sparse"), "engine")
})

# The automatic choice: the dense core for a small problem and for a dense
# A (without the engine's analysis), the structured engine where its
# sparse factor makes an iteration far cheaper; the result and the
# verbose log name it.  A problem presolve solves runs neither.
test_that("the automatic choice follows the cost of each engine", {
  cases <- list(
    list(p = engine_cases$dense_small_cones, engine = "dense", reason = "small"),
    list(p = random_socp(220, rep(c(3, 5), 60), 108), engine = "dense", reason = "A is dense"),
    list(p = engine_chain(100L, 109), engine = "structured", reason = "estimated per iteration"),
    list(p = list(f = 1, A = matrix(1), b = 1, cones = 1L, E = matrix(1), g = 2), engine = "none",
         reason = "before any iteration"))
  for (case in cases) {
    fit <- do.call(socp, case$p)
    expect_identical(fit$engine, case$engine, label = case$reason)
    expect_match(fit$engine_reason, case$reason, fixed = TRUE)
  }
  forced <- do.call(socp, c(cases[[3L]]$p, list(control = socp_control(engine = "dense"))))
  expect_identical(forced$engine, "dense")
  expect_match(forced$engine_reason, "socp_control(engine = \"dense\")", fixed = TRUE)
  log <- capture.output(do.call(socp, c(cases[[3L]]$p,
                                        list(control = socp_control(verbose = TRUE)))))
  expect_true(any(startsWith(log, "engine expected: structured")))
  expect_true(any(startsWith(log, "engine: structured (estimated per iteration")))
})

# The automatic choice of the structured engine runs the iterations the
# forced one runs, bit for bit, and keeps the dense core's outcome.
test_that("the chosen structured engine is the forced one", {
  p <- engine_chain(60L, 110)
  auto <- do.call(socp, p)
  forced <- do.call(socp, c(p, list(control = socp_control(engine = "structured"))))
  dense <- do.call(socp, c(p, list(control = socp_control(engine = "dense"))))
  expect_identical(auto$engine, "structured")
  expect_identical(auto$x, forced$x)
  expect_identical(auto$history$gap, forced$history$gap)
  expect_identical(auto$status, dense$status)
  expect_lt(rel_diff(auto$objective, dense$objective), 1e-7)
})

# Limits, interrupts and warm starts reach the structured engine's runs as
# they reach the core's: each ends the run with its last iterate.
test_that("the structured engine stops at the limits and takes a warm start", {
  p <- engine_chain(60L, 111)
  ctl <- function(...) socp_control(engine = "structured", ...)
  lim <- do.call(socp, c(p, list(control = ctl(max_iter = 4L))))
  expect_identical(lim$status_code, 9L)
  expect_true(all(is.finite(lim$x)))
  tl <- do.call(socp, c(p, list(control = ctl(time_limit = 0))))
  expect_identical(tl$status_code, 10L)
  calls <- 0
  stop_at_second <- function(info) {
    calls <<- calls + 1
    if (calls == 2) signalCondition(structure(class = c("interrupt", "condition"), list()))
  }
  it <- do.call(socp, c(p, list(control = ctl(chunk = 2L, progress = stop_at_second))))
  expect_identical(it$status_code, 11L)
  expect_true(all(is.finite(it$x)))
  full <- do.call(socp, c(p, list(control = ctl())))
  warm <- do.call(socp, c(p, list(x = full$x, z = full$z, control = ctl())))
  expect_identical(warm$status, "optimal")
  expect_lt(rel_diff(warm$objective, full$objective), 1e-7)
  expect_identical(nrow(full$history), full$iterations[["total"]] + 1L)
})
