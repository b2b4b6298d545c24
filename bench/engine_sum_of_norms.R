# Time per iteration of the structured engine against the dense core on a
# sparse sum-of-norms family: points y_i in the plane drawn to their data
# and to their neighbours, min sum ||y_i - a_i|| + 2 sum ||y_{i+1} - y_i||
# (n = 4p - 1 variables, 2p - 1 cones of size 3).  One process, one BLAS
# thread, a warm-up call first.  The time of an iteration is the median
# time between the progress callbacks of a solve run one iteration a call
# (chunk = 1, which does not change the iterates), over the optimisation
# phase's first `measured` iterations: the phases around the iterations
# (presolve, reduction, start), which both engines share, are left out.
# The full solves (their iterations and objectives) run with both engines
# up to n = `full_dense_limit`, above it with the structured engine only.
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

per_iteration <- function(prob, engine, measured = 8L) {
  stamps <- numeric(0)
  stamp <- function(report) {
    if (report$phase == "optimisation") stamps <<- c(stamps, as.numeric(Sys.time()))
  }
  ctl <- socp_control(engine = engine, chunk = 1L, max_iter = measured, progress = stamp)
  socp(prob$f, prob$A, prob$b, prob$cones, control = ctl)  # warm-up
  stamps <- numeric(0)
  socp(prob$f, prob$A, prob$b, prob$cones, control = ctl)
  stats::median(diff(stamps))
}

full_solve <- function(prob, engine) {
  fit <- socp(prob$f, prob$A, prob$b, prob$cones, control = socp_control(engine = engine))
  c(iterations = fit$iterations[["total"]], objective = fit$objective)
}

full_dense_limit <- 1600L
args <- commandArgs(TRUE)
points <- if (length(args)) as.integer(args) else c(50L, 100L, 200L, 400L, 800L)
for (p in points) {
  prob <- chain(p)
  n <- ncol(prob$A)
  structured_fit <- full_solve(prob, "structured")
  dense_fit <- if (n <= full_dense_limit) full_solve(prob, "dense") else c(NA, NA)
  dense <- suppressMessages(per_iteration(prob, "dense"))
  structured <- per_iteration(prob, "structured")
  cat(sprintf(paste("n = %4d  m = %4d  dense %8.4f s/it  structured %8.5f s/it  ratio %6.1f",
                    " iterations %s / %d  objectives %.8g / %.8g\n"),
              n, nrow(prob$A), dense, structured, dense / structured,
              format(dense_fit[[1L]]), structured_fit[[1L]], dense_fit[[2L]],
              structured_fit[[2L]]))
}
