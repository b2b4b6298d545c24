# Shared fixtures for the test-socp-* files.

# ECOS as an independent peer.  ECOS states a problem as G x + s = h with s in
# its cones, the nonnegative orthant first and each second-order cone with its
# scalar part FIRST.  Our blocks put the tail last, so with u = A x + b = s:
# G = -A and h = b, each block's rows rotated to bring the tail to the front,
# size-1 cones gathered into the orthant.
ecos_socp <- function(f, A, b, cones, E = NULL, g = NULL) {
  tails <- cumsum(cones)
  starts <- tails - cones + 1L
  lin <- which(cones == 1L)
  soc <- which(cones > 1L)
  rows <- c(tails[lin], unlist(lapply(soc, function(j) c(tails[j], starts[j]:(tails[j] - 1L)))))
  G <- -A[rows, , drop = FALSE]
  h <- b[rows]
  dims <- list(l = length(lin), q = if (length(soc)) as.integer(cones[soc]) else NULL, e = 0L)
  args <- list(c = f, G = methods::as(Matrix::Matrix(G, sparse = TRUE), "generalMatrix"), h = h, dims = dims,
               control = ECOSolveR::ecos.control(feastol = 1e-10, abstol = 1e-10,
                                                 reltol = 1e-10, maxit = 200L))
  if (!is.null(E)) {
    args$A <- methods::as(Matrix::Matrix(E, sparse = TRUE), "generalMatrix")
    args$b <- g
  }
  r <- do.call(ECOSolveR::ECOS_csolve, args)
  list(objective = sum(f * r$x), x = r$x, exitflag = r$retcodes[["exitFlag"]],
       iterations = r$retcodes[["iter"]])
}

# Cone checks in the tail-last layout.
cone_violation <- function(v, cones) {
  tails <- cumsum(cones)
  starts <- tails - cones + 1L
  max(vapply(seq_along(cones), function(j) {
    hd <- if (cones[j] > 1L) v[starts[j]:(tails[j] - 1L)] else numeric(0)
    sqrt(sum(hd^2)) - v[tails[j]]
  }, 0))
}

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
