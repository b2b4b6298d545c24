# Reproduces the measurements behind the defaults of socp_control(): the total
# iteration count of socp() (all phases together) on 8 random dense problems
# and on the three example problems plus the unit-disc problem of ?socp, for
# a grid of settings around the defaults (one setting varied at a time).
# Given the path of the benchmark's generators, it also reproduces the table
# behind the automatic potential weight (nu = NULL): socp() at nu = 5, 12 and
# automatic, and ECOS, on the benchmark families (four seeds per size) and
# on random LPs and mixed problems.  Run with (after installing Vantor)
#   Rscript bench/measure-defaults.R [bench/generate.R]
# CVXOPT's counts in that table come from bench/run_cvxopt.py on the same
# instances.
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

cat("defaults: nu = automatic, radius_factor = 2, start = corrected, cheap_start = TRUE\n")
cat("examples: portfolio, robust_ls, facility, disc\n\n")
measure()
for (nu in c(1, 2, 3, 5, 8, 10, 12, 16, 20)) measure(nu = nu)
for (rf in c(1, 2, 3, 5, 10, 100)) measure(radius_factor = rf)
for (st in c("centred", "corrected")) measure(start = st)
for (cs in c(FALSE, TRUE)) measure(cheap_start = cs)
for (tol in c(1e-6, 1e-8)) measure(rel_tol = tol, abs_tol = tol / 10)

# ---------------------------------------------------------------------------
# The benchmark families.
gen <- commandArgs(trailingOnly = TRUE)[1]
if (!is.na(gen) && file.exists(gen)) {
  # The generator functions only (everything before the list of instances).
  src <- readLines(gen)
  src <- src[seq_len(grep("^[a-z_]+ <- list\\(\\)$", src)[1] - 1L)]
  src <- src[!grepl("^(args|work|quick|here) <-|^source\\(", src)]
  eval(parse(text = src))
  mk <- function(family, size, seed, make) {
    set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
             sample.kind = "Rejection")
    p <- make(size, seed)
    p$family <- family
    p
  }
  inst <- list()
  add <- function(p) inst[[length(inst) + 1L]] <<- p
  for (s in 0:3) {
    o <- 7919L * s
    for (n in c(10, 25, 50, 100, 200))
      add(mk("dense", n, 1000 + n + o, function(n, seed)
        gen_random(n, draw_cones(3L * n, 3L, 10L), "dense", n, seed)))
    for (n in c(5, 10, 25, 50))
      add(mk("small_cones", n, 2000 + n + o, function(n, seed)
        gen_random(n, rep(3L, 20L * n), "small_cones", n, seed)))
    for (n in c(50, 100))
      add(mk("large_cones", n, 3000 + n + o, function(n, seed)
        gen_random(n, rep(as.integer(max(1000, 1.5 * n)), 2L), "large_cones", n, seed)))
    for (n in c(25, 50, 100, 200))
      add(mk("portfolio", n, 4000 + n + o, function(n, seed) gen_portfolio(n, seed)))
    for (n in c(25, 50, 100))
      add(mk("robust_ls", n, 5000 + n + o, function(n, seed) gen_robust_ls(n, seed)))
    for (n in c(25, 50, 100, 200))
      add(mk("sum_dist", n, 6000 + n + o, function(n, seed) gen_sum_dist(n, seed)))
    for (n in c(10, 30, 60))
      add(mk("lp", n, 7000 + n + o, function(n, seed)
        gen_random(n, rep(1L, 3L * n), "lp", n, seed)))
    for (n in c(10, 30, 60))
      add(mk("mixed", n, 8000 + n + o, function(n, seed)
        gen_random(n, draw_cones(3L * n, 1L, 4L), "mixed", n, seed)))
  }
  fam <- vapply(inst, `[[`, "", "family")
  its <- function(nu) vapply(inst, function(p) {
    r <- socp(p$f, p$A, p$b, p$cones, control = socp_control(nu = nu))
    if (r$status == "optimal") r$iterations[["total"]] else NA_real_
  }, 0)
  cols <- list(`nu = 5` = its(5), `nu = 12` = its(12), automatic = its(NULL))
  if (requireNamespace("ECOSolveR", quietly = TRUE)) {
    # ECOS wants each cone's scalar part first and the cones of size 1 first.
    cols$ECOS <- vapply(inst, function(p) {
      end <- cumsum(p$cones); start <- end - p$cones + 1L
      lp <- which(p$cones == 1L); soc <- which(p$cones > 1L)
      perm <- c(start[lp], unlist(lapply(soc, function(j) c(end[j], start[j]:(end[j] - 1L)))))
      q <- as.integer(p$cones[soc])
      r <- ECOSolveR::ECOS_csolve(p$f, -p$A[perm, , drop = FALSE], p$b[perm],
                                  dims = list(l = length(lp), q = if (length(q)) q),
                                  control = ECOSolveR::ecos.control(reltol = 1e-8, abstol = 1e-12,
                                                                    feastol = 1e-8, verbose = 0L))
      as.numeric(r$retcodes[["iter"]])
    }, 0)
  }
  cell <- function(v) sprintf("%5.0f (%4.1f)", sum(v), stats::median(v))
  cat("\niterations, total (median), by family\n")
  cat(sprintf("%-12s", "family"), sprintf("%13s", names(cols)), "\n")
  for (f in c(sort(unique(fam)), "all")) {
    k <- if (f == "all") rep(TRUE, length(fam)) else fam == f
    cat(sprintf("%-12s", f), vapply(cols, function(v) cell(v[k]), ""), "\n")
  }
}
