# Reproduces the measurements behind the defaults of socp_control(): the total
# iteration count of socp() (all phases together) on 8 random dense problems
# and on the three example problems plus the unit-disc problem of ?socp, for
# a grid of settings around the defaults (one setting varied at a time).
# Run with:  Rscript inst/examples/measure-defaults.R   (after installing Vantor)
library(Vantor)
source(system.file("examples", "problems.R", package = "Vantor"))

random_problem <- function(n, cones, seed) {
  set.seed(seed)
  m <- sum(cones)
  tails <- cumsum(cones)
  interior <- function() {
    v <- rnorm(m)
    for (j in seq_along(cones)) {
      hd <- if (cones[j] > 1) (tails[j] - cones[j] + 1):(tails[j] - 1) else integer(0)
      v[tails[j]] <- sqrt(sum(v[hd]^2)) + runif(1, 0.5, 2)
    }
    v
  }
  A <- matrix(rnorm(m * n), m, n)
  x0 <- rnorm(n)
  b <- interior() - drop(A %*% x0)
  list(f = drop(crossprod(A, interior())), A = A, b = b, cones = cones)
}

random <- lapply(1:8, function(s) random_problem(5 + 4 * s, rep(c(3, 4, 1, 6), s), s))
named <- list(portfolio = portfolio_problem(), robust_ls = robust_ls_problem(),
              facility = facility_problem(),
              disc = list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)),
                          b = c(0, 0, 1), cones = 3L))

measure <- function(...) {
  ctl <- socp_control(...)
  run <- function(p) {
    r <- do.call(socp, c(unclass(p), list(control = ctl)))
    if (r$status == "optimal") r$iterations[["total"]] else NA_real_
  }
  its <- vapply(random, run, 0)
  ex <- vapply(named, run, 0)
  set <- list(...)
  cat(sprintf("%-40s random %4s | %s\n",
              paste(names(set), unlist(set), sep = " = ", collapse = ", "),
              format(sum(its)), paste(ex, collapse = " ")))
}

cat("defaults: nu = 12, radius_factor = 2, start = corrected, cheap_start = TRUE\n")
cat("examples: portfolio, robust_ls, facility, disc\n\n")
for (nu in c(1, 2, 3, 5, 8, 10, 12, 16, 20)) measure(nu = nu)
for (rf in c(1, 2, 3, 5, 10, 100)) measure(radius_factor = rf)
for (st in c("centred", "corrected")) measure(start = st)
for (cs in c(FALSE, TRUE)) measure(cheap_start = cs)
for (tol in c(1e-6, 1e-8)) measure(rel_tol = tol, abs_tol = tol / 10)
