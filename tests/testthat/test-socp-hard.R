# Problems without a comfortable interior, badly scaled or nearly degenerate
# data: each case has an answer worked out by hand or checked by a peer.

disc_rows <- rbind(c(1, 0), c(0, 1), c(0, 0))

# A problem strictly feasible at x0 and dual feasible at z0 whose columns 5
# and 6 are nearly dependent (A[, 6] = A[, 5] + noise / cond).
collinear_problem <- function(cond, seed, n = 8L, cones = c(3L, 3L, 4L, 1L, 1L, 2L)) {
  set.seed(seed)
  m <- sum(cones)
  A <- matrix(rnorm(m * n), m, n)
  A[, 6] <- A[, 5] + rnorm(m) / cond
  inside <- function() unlist(lapply(cones, function(N) {
    h <- rnorm(N - 1L)
    c(h, sqrt(sum(h^2)) + runif(1, 0.5, 2))
  }))
  u0 <- inside()
  z0 <- inside()
  list(f = drop(crossprod(A, z0)), A = A, b = u0 - drop(A %*% rnorm(n)), cones = cones)
}

no_interior_cases <- list(
  # two unit discs centred at (+-1, 0) touching at the origin; min x2 = 0
  touching_discs = list(args = list(f = c(0, 1), A = rbind(disc_rows, disc_rows),
                                    b = c(-1, 0, 1, 1, 0, 1), cones = c(3L, 3L)),
                        objective = 0, x = c(0, 0)),
  # x >= 0 and x1 + x2 <= 0: the single point x = 0
  single_point = list(args = list(f = c(1, 0), A = rbind(c(1, 0), c(0, 1), c(-1, -1)),
                                  b = c(0, 0, 0), cones = c(1L, 1L, 1L)),
                      objective = 0, x = c(0, 0)),
  # x1 + x2 <= 1 and 2 x1 + 2 x2 >= 2 (an equality stated twice), x >= 0: min x1 + 2 x2 = 1
  implicit_equality = list(args = list(f = c(1, 2), A = rbind(c(-1, -1), c(2, 2), diag(2)),
                                       b = c(1, -2, 0, 0), cones = rep(1L, 4L)),
                           objective = 1, x = c(1, 0)),
  # x1 + x2 + x3 <= 1, x1 + x2 >= 1 and x >= 0 imply x3 = 0 and x1 + x2 = 1,
  # though no two rows are opposite: min x1 + 2 x2 + 3 x3 = 1 at (1, 0, 0)
  implied_by_three = list(args = list(f = c(1, 2, 3),
                                      A = rbind(c(-1, -1, -1), c(1, 1, 0), diag(3)),
                                      b = c(1, -1, 0, 0, 0), cones = rep(1L, 5L)),
                          objective = 1, x = c(1, 0, 0))
)

test_that("feasible sets without interior are solved, not called infeasible", {
  for (nm in names(no_interior_cases)) {
    cs <- no_interior_cases[[nm]]
    fit <- do.call(socp, cs$args)
    expect_true(fit$status %in% c("optimal", "optimal_inaccurate"), label = nm)
    expect_equal(fit$objective, cs$objective, tolerance = 1e-6, label = nm)
    expect_equal(fit$x, cs$x, tolerance = 1e-4, label = nm)
    expect_lt(cone_violation(drop(cs$args$A %*% fit$x) + cs$args$b, cs$args$cones), 1e-7)
    expect_lt(cone_violation(fit$z, cs$args$cones), 1e-7 * max(1, abs(fit$z)))
  }
  # where the dual optimum is not attained (touching discs), the status says so
  expect_identical(do.call(socp, no_interior_cases$touching_discs$args)$status,
                   "optimal_inaccurate")
})

test_that("nearly dependent columns give the peers' optimum and no false certificate", {
  # ECOS at condition 1e4; at 1e6 ECOS itself drifts by 1e-4, Clarabel does not
  for (cs in list(list(cond = 1e4, peer = peer_ecos), list(cond = 1e6, peer = peer_clarabel))) {
    for (seed in 1:5) {
      p <- collinear_problem(cs$cond, seed)
      fit <- socp(p$f, p$A, p$b, p$cones)
      ref <- cs$peer(p$f, p$A, p$b, p$cones)
      lab <- sprintf("condition %g, seed %d", cs$cond, seed)
      expect_identical(ref$status, "optimal", label = lab)
      expect_identical(fit$status, "optimal", label = lab)
      expect_lt(abs(fit$objective - ref$objective) / max(1, abs(ref$objective)), 1e-6)
      expect_lt(fit$residuals[["dual_equation"]], 1e-8 * max(1, abs(p$f)))
    }
  }
})

test_that("scaling the rows of a cone block changes nothing", {
  p <- random_socp(8, c(3L, 1L, 4L, 2L, 1L, 3L), 1)
  ref <- socp(p$f, p$A, p$b, p$cones)
  set.seed(3)
  for (range in list(c(-6, 6), c(-6, 0), c(0, 6))) {
    d <- rep(10^runif(length(p$cones), range[1], range[2]), p$cones)
    fit <- socp(p$f, p$A * d, p$b * d, p$cones)
    expect_identical(fit$status, "optimal")
    expect_equal(fit$objective, ref$objective, tolerance = 1e-7)
    # z of the scaled problem is z / d of the original
    expect_lt(max(abs(crossprod(p$A * d, fit$z) - p$f)), 1e-8 * max(1, abs(p$f)))
  }
})

test_that("a rank-0 A or a tiny objective is not optimal when unbounded", {
  cases <- list(
    zero_A = list(f = 1, A = matrix(0), b = 1, cones = 1L),
    zero_A_wide = list(f = c(1, 1), A = matrix(0, 3, 2), b = c(0, 0, 1), cones = 3L),
    # x2 >= 0, x1 >= -1, minimise -1e-12 x1: unbounded along x1
    tiny_f = list(f = c(-1e-12, 0), A = rbind(c(0, 1), c(1, 0)), b = c(0, 1), cones = c(1L, 1L)))
  for (nm in names(cases)) {
    p <- cases[[nm]]
    fit <- do.call(socp, p)
    expect_identical(fit$status, "unbounded", label = nm)
    d <- fit$certificate$d
    expect_lte(cone_violation(drop(p$A %*% d), p$cones), 1e-9 * max(abs(d)))
    expect_lt(sum(p$f * d), 0)
  }
})

test_that("entries near the ends of the double range are solved or refused clearly", {
  # 1e200 x >= 1: x* = 1e-200, within the absolute tolerance of any x near it
  big <- socp(1, matrix(1e200), -1, 1L)
  expect_true(big$status %in% c("optimal", "optimal_inaccurate"))
  expect_lt(abs(big$objective - 1e-200), 1e-10)
  expect_gte(1e200 * big$x - 1, 0)
  # 1e-300 x + 1 >= 0: x* = -1e300, an optimum of size 1e300
  expect_error(socp(1, matrix(1e-300), 1, 1L), "scale is out of range", class = "vantor_input_error")
  # a column of size 1e300 beside one of size 1: an unbounded LP
  wide <- socp(c(-1, 0), diag(c(1, 1e300)), c(0, 0), c(1L, 1L))
  expect_identical(wide$status, "unbounded")
  # f of size 1e160
  expect_error(socp(1e160, matrix(1), 1, 1L), "scale is out of range", class = "vantor_input_error")
})
