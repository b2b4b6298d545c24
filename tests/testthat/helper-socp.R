# Shared fixtures for the test-socp-* files.

# The peers (ECOS, Clarabel, SCS) and cone_violation() are in helper-peers.R.

# A random problem that is strictly feasible (x0 = 0 interior after shifting
# b) and bounded (f = A'z0 with z0 interior), so its optimum is finite.
random_socp <- function(n, cones, seed) {
  set.seed(seed)
  m <- sum(cones)
  A <- matrix(rnorm(m * n), m, n)
  x0 <- rnorm(n)
  tails <- cumsum(cones)
  u0 <- rnorm(m)
  for (j in seq_along(cones)) {
    idx <- (tails[j] - cones[j] + 1L):tails[j]
    hd <- idx[-length(idx)]
    u0[tails[j]] <- sqrt(sum(u0[hd]^2)) + runif(1, 0.5, 2)
  }
  b <- u0 - drop(A %*% x0)
  z0 <- rnorm(m)
  for (j in seq_along(cones)) {
    idx <- (tails[j] - cones[j] + 1L):tails[j]
    hd <- idx[-length(idx)]
    z0[tails[j]] <- sqrt(sum(z0[hd]^2)) + runif(1, 0.5, 2)
  }
  f <- drop(crossprod(A, z0))
  list(f = f, A = A, b = b, cones = as.integer(cones))
}

rel_diff <- function(a, b) abs(a - b) / max(1, abs(b))
