# Generates the benchmark instances with a fixed seed per instance, so every
# run (and every machine) regenerates the same problems.
#   Rscript bench/generate.R WORKDIR [quick | small]
# writes WORKDIR/instances/<name>/ (format: bench/common.R); `quick` takes
# the smallest size of each family, `small` every size up to 50.  Sourced
# from another script (sys.nframe() > 0), it defines the generators only.
#
# Every instance comes with a strictly feasible primal-dual pair (x0, z0),
# A'z0 = f, for the runs of the core from given starts.

here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "common.R"))
SMALL_SIZE <- 50L   # the largest size of mode `small`

# A point strictly inside the product of cones: random head, tail above the
# head's norm by a margin in [0.5, 1.5] (in units of `scale`).
interior_point <- function(cones, scale = 1) {
  unlist(lapply(cones, function(N) {
    h <- rnorm(N - 1L)
    c(h, sqrt(sum(h^2)) + runif(1, 0.5, 1.5)) * scale
  }))
}

# Cone sizes drawn from lo..hi until they add up to at least `m`.
draw_cones <- function(m, lo, hi) {
  cones <- integer(0)
  while (sum(cones) < m) cones <- c(cones, sample(lo:hi, 1L))
  cones
}

# Random dense instance: A ~ N(0, 1/n), u0 = A x0 + b and z0 both random
# interior points, f = A'z0. Both sides strictly feasible, so the optimum is
# attained and finite.
gen_random <- function(n, cones, family, size, seed) {
  m <- sum(cones)
  A <- matrix(rnorm(m * n), m, n) / sqrt(n)
  x0 <- rnorm(n)
  u0 <- interior_point(cones)
  b <- u0 - drop(A %*% x0)
  z0 <- interior_point(cones)
  f <- drop(crossprod(A, z0))
  list(family = family, size = size, seed = seed, cones = cones,
       A = A, b = b, f = f, x0 = x0, z0 = z0)
}

# Long-only portfolio with a risk limit: maximise mu'w subject to 1'w = 1,
# w >= 0, ||R w|| <= sigma, with Sigma = R'R a dense factor-model covariance.
# The budget is eliminated: w = E x + e_n with E = [I; -1'], x in R^(n-1).
# Cones: n of size 1 (w_i >= 0), then one of size n + 1 (R w; sigma).
# Start: equal weights (x0 = 1/n), inside since sigma exceeds their risk.
# Dual start: v = 0 on the risk cone, tail 1, and y_i = f_i + y_n > 0 on
# the size-1 cones, which gives A'z0 = f.
gen_portfolio <- function(nassets, seed) {
  n <- nassets; k <- 5L
  F <- matrix(rnorm(n * k), n, k) * 0.1
  Sigma <- tcrossprod(F) + diag(runif(n, 0.01, 0.04)^2 * 4)
  R <- chol(Sigma)
  mu <- runif(n, 0.02, 0.15)
  E <- rbind(diag(n - 1L), rep(-1, n - 1L))
  en <- c(rep(0, n - 1L), 1)
  risk_eq <- sqrt(sum(Sigma) / n^2)
  sigma <- 0.5 * (risk_eq + min(sqrt(diag(Sigma))))
  A <- rbind(E, R %*% E, rep(0, n - 1L))
  b <- c(en, drop(R %*% en), sigma)
  cones <- c(rep(1L, n), n + 1L)
  f <- -(mu[-n] - mu[n])
  x0 <- rep(1 / n, n - 1L)
  yn <- max(0, -min(f)) + 1
  z0 <- c(f + yn, yn, rep(0, n), 1)
  list(family = "portfolio", size = n, seed = seed, cones = cones,
       A = A, b = b, f = f, x0 = x0, z0 = z0)
}

# Robust least squares: minimise ||M x - y|| + r ||x|| over x in R^n, with
# M (2n x n) dense, as: minimise t + r s, ||M x - y|| <= t, ||x|| <= s.
# Variables (x, t, s); two cones of sizes 2n + 1 and n + 1.
# r is a tenth of the value above which x = 0 is optimal.
gen_robust_ls <- function(n, seed) {
  p <- 2L * n
  M <- matrix(rnorm(p * n), p, n) / sqrt(n)
  y <- drop(M %*% rnorm(n)) + rnorm(p) * 0.5
  r <- 0.1 * sqrt(sum(crossprod(M, y)^2)) / sqrt(sum(y^2))
  nv <- n + 2L
  A <- rbind(cbind(M, 0, 0), c(rep(0, n), 1, 0),
             cbind(diag(n), 0, 0), c(rep(0, n), 0, 1))
  b <- c(-y, 0, rep(0, n), 0)
  cones <- c(p + 1L, n + 1L)
  f <- c(rep(0, n), 1, r)
  x0 <- c(rep(0, n), sqrt(sum(y^2)) + 1, 1)
  z0 <- c(rep(0, p), 1, rep(0, n), r)   # heads 0, tails 1 and r
  list(family = "robust_ls", size = n, seed = seed, cones = cones,
       A = A, b = b, f = f, x0 = x0, z0 = z0)
}

# Sum of distances (Fermat-Weber): minimise sum_i w_i ||x - a_i|| over x in
# R^2, as minimise w't subject to ||x - a_i|| <= t_i. Variables (x, t),
# n = K + 2; K cones of size 3. A is sparse: 3 nonzeros per cone.
# Start: x0 = 0, t_i = ||a_i|| + 1. Dual start: heads v_i with sum v_i = 0
# (the x-part of A'z = f) and ||v_i|| <= w_i / 2, tails w_i.
gen_sum_dist <- function(K, seed) {
  d <- 2L
  a <- matrix(rnorm(K * d), K, d)
  w <- runif(K, 0.5, 2)
  n <- d + K
  A <- matrix(0, 3L * K, n)
  b <- numeric(3L * K)
  for (i in seq_len(K)) {
    r <- 3L * (i - 1L)
    A[r + 1L, 1L] <- 1; A[r + 2L, 2L] <- 1; A[r + 3L, d + i] <- 1
    b[r + 1:2] <- -a[i, ]
  }
  cones <- rep(3L, K)
  f <- c(0, 0, w)
  x0 <- c(0, 0, sqrt(rowSums(a^2)) + 1)
  v <- matrix(rnorm(K * d), K, d)
  v <- sweep(v, 2L, colMeans(v))
  v <- v * (0.5 * min(w / sqrt(rowSums(v^2))))
  z0 <- as.vector(t(cbind(v, w)))
  list(family = "sum_dist", size = K, seed = seed, cones = cones,
       A = A, b = b, f = f, x0 = x0, z0 = z0)
}

# The instances of one mode: a list of (family, size, make).
instance_specs <- function(quick) {
  specs <- list()
  add <- function(family, size, make) {
    specs[[length(specs) + 1L]] <<- list(family = family, size = size, make = make)
  }
  dense_n <- if (quick) c(10, 25, 50) else c(10, 25, 50, 100, 200, 400, 800)
  for (n in dense_n)
    add("dense", n, function(n, seed) {
      cones <- draw_cones(3L * n, 3L, 10L)
      gen_random(n, cones, "dense", n, seed)
    })
  # many small cones: L = 20 n cones of size 3, dense A
  small_n <- if (quick) c(25) else c(25, 50, 100, 200)
  for (n in small_n)
    add("small_cones", n, function(n, seed)
      gen_random(n, rep(3L, 20L * n), "small_cones", n, seed))
  # few large cones: two cones of size max(1000, 1.5 n)
  large_n <- if (quick) c(50) else c(50, 100, 200, 400, 800)
  for (n in large_n)
    add("large_cones", n, function(n, seed) {
      N <- as.integer(max(1000, 1.5 * n))
      gen_random(n, c(N, N), "large_cones", n, seed)
    })
  for (n in (if (quick) c(50) else c(50, 100, 200, 400, 1000)))
    add("portfolio", n, function(n, seed) gen_portfolio(n, seed))
  for (n in (if (quick) c(50) else c(50, 100, 200, 400, 800)))
    add("robust_ls", n, function(n, seed) gen_robust_ls(n, seed))
  for (n in (if (quick) c(50) else c(50, 100, 200, 400, 800)))
    add("sum_dist", n, function(n, seed) gen_sum_dist(n, seed))
  # linear inequalities: 2n dense half-spaces (cones of size 1) and n/10 cones
  # of size 5, A dense
  for (n in (if (quick) c(50) else c(50, 100, 200, 400)))
    add("halfspaces", n, function(n, seed)
      gen_random(n, c(rep(1L, 2L * n), rep(5L, n %/% 10L)), "halfspaces", n, seed))

  specs
}

fam_seed <- c(dense = 1000L, small_cones = 2000L, large_cones = 3000L,
              portfolio = 4000L, robust_ls = 5000L, sum_dist = 6000L,
              halfspaces = 7000L)

# Writes the instances of a mode (full, quick or small) into WORK/instances.
generate_all <- function(work, mode) {
  specs <- instance_specs(quick = mode == "quick")
  if (mode == "small") specs <- Filter(function(s) s$size <= SMALL_SIZE, specs)
  dir.create(file.path(work, "instances"), recursive = TRUE, showWarnings = FALSE)
  for (s in specs) {
    seed <- fam_seed[[s$family]] + as.integer(s$size)
    set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
             sample.kind = "Rejection")
    inst <- s$make(s$size, seed)
    inst$name <- sprintf("%s_%04d", s$family, as.integer(s$size))
    # sanity: the starts are strictly feasible and A'z0 = f
    u0 <- drop(inst$A %*% inst$x0) + inst$b
    mu <- cone_margin(u0, inst$cones); mz <- cone_margin(inst$z0, inst$cones)
    res <- max(abs(crossprod(inst$A, inst$z0) - inst$f)) / max(1, max(abs(inst$f)))
    if (any(c(mu, mz) <= 0) || res > 1e-12)
      stop("bad start for ", inst$name, ": ", paste(c(mu, mz, res), collapse = " "))
    write_instance(file.path(work, "instances", inst$name), inst)
    cat(sprintf("%-18s n = %4d  m = %5d  L = %4d\n", inst$name, ncol(inst$A),
                nrow(inst$A), length(inst$cones)))
  }
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  generate_all(if (length(args) >= 1) args[1] else file.path(tempdir(), "vantor-bench"),
               if (length(args) >= 2) args[2] else "full")
}
