# Verdicts that must prove what they claim, whatever the data's scale: a
# certificate of infeasibility or a recession direction is checked here
# from the data alone (helper-peers.R), and a peer confirms the truth.

test_that("a P large against f cannot hide a false proof of infeasibility", {
  # The constraints are feasible (Clarabel finds the linear objective
  # unbounded over them) and P is positive definite, so the QP has an
  # optimum; the lifted problem's extra cone, with rows of size sqrt(P),
  # once hid a residual A'z of 3.6 to 7e6 against a margin of 1 to 2e6.
  A <- matrix(c(-0.5, 2.5, 1, 0.3, -0.2, 1.9), 2)
  b <- c(2.2, 1.3)
  f <- c(4, -0.4, 2.9)
  expect_false(identical(peer_clarabel(f, A, b, 2L)$status, "infeasible"))
  p <- list(f = f, A = A, b = b, cones = 2L, E = NULL, g = NULL)
  for (s in c(1e8, 1e9, 1e12)) {
    fit <- socp(f, A, b, 2L, P = s * diag(3))
    expect_false(identical(fit$status, "infeasible"), label = paste("P =", s, "I"))
    if (!is.null(fit$certificate) && fit$certificate$type == "infeasibility")
      expect_true(certificate_check(p, fit$certificate)$ok, label = paste("P =", s, "I"))
  }
})

# An unbounded QP with equalities by construction: d* in the null spaces of
# P and E with A d* >= 0 and f'd* < 0 (f's other parts lie in the ranges of
# P and E', where they do not bound the objective along d*).
unbounded_qp <- function(seed) {
  set.seed(seed)
  n <- sample(5:8, 1)
  r <- sample(1:(n - 3), 1)
  k <- sample(1:(n - r - 1), 1)
  basis <- qr.Q(qr(matrix(rnorm(n * n), n)))
  d <- basis[, 1]
  rows <- t(basis[, 1 + seq_len(r), drop = FALSE]) * 10^runif(r, -2, 2)
  factor <- matrix(rnorm(r * r), r) %*% rows
  E <- t(basis[, 1 + r + seq_len(k), drop = FALSE] %*% matrix(rnorm(k * k), k))
  x0 <- rnorm(n)
  m <- sample(2:6, 1)
  A <- matrix(rnorm(m * n), m)
  A <- A - outer(drop(A %*% d), d) + outer(abs(rnorm(m)) * (runif(m) < 0.5), d)
  P <- crossprod(factor) * 10^runif(1, -3, 3)
  list(f = -d * 10^runif(1, -2, 1) + drop(crossprod(E, rnorm(k))) + drop(P %*% rnorm(n)),
       A = A, b = -drop(A %*% x0) + runif(m), cones = rep(1L, m), E = E,
       g = drop(E %*% x0), P = P)
}

test_that("an unbounded QP with equalities returns a direction that is one", {
  # The direction of the lifted problem holds P d = 0 only to the square
  # root of its cone's violation; mapped back onto P's null space it left
  # A d outside its cones (by 1e-3 of |A||d| on seed 1) and E d off zero.
  proved <- 0L
  for (seed in 1:25) {
    p <- unbounded_qp(seed)
    fit <- socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g, P = p$P)
    expect_false(fit$status %in% c("infeasible", "optimal"), label = paste("seed", seed))
    if (fit$status != "unbounded") next
    proved <- proved + 1L
    d <- fit$certificate$d
    size <- max(abs(d))
    lab <- paste("seed", seed)
    expect_lt(sum(p$f * d), 0, label = lab)
    expect_lte(cone_violation(drop(p$A %*% d), p$cones), 1e-9 * max(abs(p$A)) * size,
               label = lab)
    expect_lte(max(abs(p$E %*% d)), 1e-12 * max(abs(p$E)) * size, label = lab)
    expect_lte(max(abs(p$P %*% d)), 1e-9 * max(abs(p$P)) * size, label = lab)
  }
  # 19 of the 25 are proved (seed 8 spends its iterations in the search for
  # the direction and ends at the iteration limit); none ends infeasible or
  # optimal
  expect_gte(proved, 19L)
})

test_that("with f = 0 nothing is unbounded: a feasible point is the optimum, z = 0 its proof", {
  # A fuzz case of f = 0 with equalities that ended unbounded_inaccurate.
  A <- matrix(c(0.8397, 0.766, 0.2025, -1.3354, 1.1827, -2.0767, 0.3856, 1.2289, -0.0827,
                -1.5735, 0.921, 0.0946, 1.4506, 0.2132, 0.1592, -2.0584, 1.964, -1.1293,
                1.0008, 0.1047, -0.7935, -0.6541, 0.1057, -0.8911, 0.16, 0.2792, 0.1523,
                1.0033, -0.1049, -1.9987, 0.3271, -1.5771, 1.3555, 0.3565, 0.8726, 0.0262,
                0.4388, 0.3646, 0.0698, -2.2656, -0.2848, -0.4713, -1.1373, -1.8582, -1.0711,
                -1.3214, -0.1628, 0.8059, -0.7374, -0.5525, -1.3707, -0.1255, -0.0449,
                -0.3268), 9L)
  b <- c(0.1166, 2.2955, -4.4688, 4.5135, 1.1764, 0.6426, -0.0059, 5.3566, 1.126)
  E <- matrix(c(0.8331, 0.0606, -0.7, 1.1657, 0.0767, -0.4748, 0.0343, 0.0667, -0.3887,
                -1.8209, -1.7068, 1.6081), 2L)
  g <- c(-0.2278, -1.0703)
  cones <- c(4L, 1L, 1L, 1L, 2L)
  fit <- socp(numeric(6), A, b, cones, E = E, g = g)
  expect_identical(fit$status, "optimal")
  expect_equal(fit$objective, 0)
  # x feasible, checked here
  expect_lt(cone_violation(drop(A %*% fit$x) + b, cones), 1e-8 * max(1, abs(fit$x)))
  expect_lt(max(abs(E %*% fit$x - g)), 1e-8 * max(1, abs(fit$x)))
  expect_equal(fit$dual_objective, 0)
})
