# The core solving random strictly feasible problems, checked against the
# ECOS solver as an independent peer and against the invariants that every
# iterate must keep (x strictly feasible, A'z = f).

core_solve <- function(p, limit, abs_tol = 0, rel_tol = 0, nu = 2, mode = 1L) {
  core_socp(p$sizes, p$A, p$b, p$f, p$x, p$z, abs_tol = abs_tol, rel_tol = rel_tol,
            limit = limit, nu = nu, mode = mode)
}

# A point strictly inside every cone: random head, tail above its norm.
interior_point <- function(sizes) {
  unlist(lapply(sizes, function(size) {
    head <- rnorm(size - 1)
    c(head, sqrt(sum(head^2)) + runif(1, 0.5, 2))
  }))
}

random_problem <- function(seed, n, sizes) {
  set.seed(seed)
  m <- sum(sizes)
  A <- matrix(rnorm(m * n), m, n)
  x <- rnorm(n)
  b <- interior_point(sizes) - drop(A %*% x)
  z <- interior_point(sizes)
  list(sizes = sizes, A = A, b = b, f = drop(crossprod(A, z)), x = x, z = z)
}

# ECOS's optimum (peer_ecos() in helper-peers.R states the problem its way).
ecos_optimum <- function(p) {
  sol <- peer_ecos(p$f, p$A, p$b, p$sizes, tol = 1e-10)
  expect_identical(sol$status, "optimal")
  sol$objective
}

cases <- data.frame(
  seed = 1:8,
  n = c(1, 2, 5, 10, 20, 30, 40, 50),
  cones = c(2, 3, 4, 6, 10, 14, 18, 24),
  nu = c(1, 2, 5, 10, 2, 5, 2, 10),
  mode = c(0, 1, 2, 0, 1, 2, 1, 2)
)

test_that("random strictly feasible problems reach a relative gap of 1e-8", {
  skip_if_not_installed("ECOSolveR")
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    set.seed(100 + case$seed)
    # sizes 1 to 8, at least one cone of size 1, and rows enough that A'z = f
    # leaves the dual room to move (m > n)
    sizes <- c(1L, sample(1:8, case$cones - 1, replace = TRUE))
    while (sum(sizes) < 2 * case$n) sizes <- c(sizes, sample(2:8, 1))
    p <- random_problem(case$seed, case$n, sizes)
    peer <- ecos_optimum(p)
    tol <- 1e-8 * max(1, abs(peer))
    r <- core_solve(p, limit = 50L, abs_tol = tol, nu = case$nu, mode = case$mode)
    label <- sprintf("case %d (n = %d, m = %d)", i, case$n, sum(sizes))
    expect_equal(r$status, 1L, info = label)
    expect_lte(r$iterations, 50L)
    expect_equal(sum(p$f * r$x), peer, tolerance = 1e-6, info = label)
    expect_lt(cone_violation(drop(p$A %*% r$x + p$b), sizes), 0)
    expect_lt(cone_violation(r$z, sizes), 0)
    if (case$mode > 0) {
      h <- matrix(r$history, nrow = case$mode)
      expect_true(all(diff(h[1, seq_len(r$iterations + 1)]) < 0), info = label)
    }
  }
})

test_that("every iterate stays strictly feasible and keeps A'z = f", {
  p <- random_problem(7, 12, c(1L, 3L, 5L, 8L, 4L, 2L, 1L, 6L))
  full <- core_solve(p, limit = 50L, abs_tol = 1e-9)
  scale <- max(abs(p$A)) * max(abs(p$z)) * nrow(p$A)
  for (k in seq_len(full$iterations)) {
    # A run with limit k performs exactly the first k iterations of the full run.
    r <- core_solve(p, limit = k, abs_tol = 1e-9)
    expect_equal(r$iterations, k)
    expect_lt(cone_violation(drop(p$A %*% r$x + p$b), p$sizes), 0)
    expect_lt(cone_violation(r$z, p$sizes), 0)
    expect_lt(max(abs(crossprod(p$A, r$z) - p$f)), 1e-12 * scale)
    # the gap u'z equals f'x + b'z on a dual-feasible point
    u <- drop(p$A %*% r$x + p$b)
    fx <- sum(p$f * r$x)
    bz <- sum(p$b * r$z)
    expect_lt(abs(sum(u * r$z) - (fx + bz)), 1e-12 * (abs(fx) + abs(bz) + scale))
  }
  expect_identical(r$x, full$x)
  expect_identical(r$z, full$z)
})

test_that("the history mode does not change the iterates", {
  p <- random_problem(3, 6, c(2L, 4L, 1L, 5L))
  runs <- lapply(0:2, function(mode) core_solve(p, limit = 40L, abs_tol = 1e-9, mode = mode))
  for (r in runs[-1]) {
    expect_identical(r$x, runs[[1]]$x)
    expect_identical(r$z, runs[[1]]$z)
    expect_identical(r$iterations, runs[[1]]$iterations)
  }
  h1 <- runs[[2]]$history
  h2 <- matrix(runs[[3]]$history, nrow = 2)
  k <- runs[[1]]$iterations
  expect_identical(h1[1:(k + 1)], h2[1, 1:(k + 1)])
  # the deviation is never negative on interior points
  expect_true(all(h2[2, 1:(k + 1)] > -1e-9))
})
