# Time per iteration of the structured engine against the dense core on a
# sparse sum-of-norms family: points y_i in the plane drawn to their data
# and to their neighbours, min sum ||y_i - a_i|| + 2 sum ||y_{i+1} - y_i||
# (n = 4p - 1 variables, 2p - 1 cones of size 3).  One process, one BLAS
# thread, a warm-up call first; the time of an iteration is the difference
# of two solves stopped at k1 and k2 iterations over k2 - k1, so that the
# phases around the iterations (presolve, reduction, start) cancel.
#   OPENBLAS_NUM_THREADS=1 R_LIBS=LIB Rscript bench/engine_sum_of_norms.R [p ...]
suppressPackageStartupMessages(library(Vantor))

chain <- function(p, seed = 1) {
  set.seed(seed)
  m <- 6 * p - 3
  n <- 4 * p - 1
  A <- matrix(0, m, n)
  b <- numeric(m)
  a <- matrix(rnorm(2 * p), 2)
  for (i in seq_len(p)) {
    r <- 3 * (i - 1)
    A[r + 1, 2 * i - 1] <- -1
    A[r + 2, 2 * i] <- -1
    b[r + 1:2] <- a[, i]
    A[r + 3, 2 * p + i] <- 1
  }
  for (i in seq_len(p - 1)) {
    r <- 3 * (p + i - 1)
    A[r + 1, c(2 * i + 1, 2 * i - 1)] <- c(1, -1)
    A[r + 2, c(2 * i + 2, 2 * i)] <- c(1, -1)
    A[r + 3, 3 * p + i] <- 1
  }
  list(f = c(rep(0, 2 * p), rep(1, p), rep(2, p - 1)), A = A, b = b,
       cones = rep(3L, 2 * p - 1))
}

solve_time <- function(prob, engine, iterations) {
  ctl <- socp_control(engine = engine, max_iter = iterations)
  t0 <- proc.time()[["elapsed"]]
  fit <- socp(prob$f, prob$A, prob$b, prob$cones, control = ctl)
  list(time = proc.time()[["elapsed"]] - t0, iterations = fit$iterations[["total"]])
}

per_iteration <- function(prob, engine, k1 = 2L, k2 = 6L) {
  solve_time(prob, engine, k1)  # warm-up
  a <- solve_time(prob, engine, k1)
  b <- solve_time(prob, engine, k2)
  (b$time - a$time) / (b$iterations - a$iterations)
}

args <- commandArgs(TRUE)
points <- if (length(args)) as.integer(args) else c(50L, 100L, 200L, 400L, 800L)
for (p in points) {
  prob <- chain(p)
  full_dense <- socp(prob$f, prob$A, prob$b, prob$cones)
  full_structured <- socp(prob$f, prob$A, prob$b, prob$cones,
                          control = socp_control(engine = "structured"))
  dense <- per_iteration(prob, "dense")
  structured <- per_iteration(prob, "structured")
  cat(sprintf(paste("n = %4d  m = %4d  dense %8.4f s/it  structured %8.5f s/it  ratio %6.1f",
                    " iterations %d / %d  objectives %.8g / %.8g\n"),
              ncol(prob$A), nrow(prob$A), dense, structured, dense / structured,
              full_dense$iterations[["total"]], full_structured$iterations[["total"]],
              full_dense$objective,
              full_structured$objective))
}
