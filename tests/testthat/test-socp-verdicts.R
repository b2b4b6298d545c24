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
