# The time limit on a grid: dense problems sized to cost from 0.01 s to
# about 100 s an iteration (by socp()'s own estimate, src/pipeline/base/
# cost.h), under limits from 0.01 s to 60 s, with equalities, with a
# quadratic term P, with the other cone order's follow-up solve reached
# (a first block infeasible read scalar last, feasible read scalar first)
# and with the constraints-alone follow-up of a lifted QP reached.  Each
# row is one socp() call in this process, its wall time from the call to
# its return; a row holds when that time is within the limit plus one
# iteration: the largest of the estimate, the longest chunk's time per
# iteration (the progress callback's clock) and, where chunks are too few to
# time, the call's time over its iterations (an upper bound).  A warm-up
# call first: a process's first socp() call also loads RhpcBLASctl and
# measures the BLAS's rates, which it reports on its own line.
#
# Usage: VANTOR_LIB=<lib> OPENBLAS_NUM_THREADS=1 Rscript bench/time-limit-grid.R [out.md]
#   BENCH_TLG_ROWS="dense:0.01:0.01 ..."   kind:seconds-per-iteration:limit rows

lib <- Sys.getenv("VANTOR_LIB", "")
suppressPackageStartupMessages(library(Vantor, lib.loc = if (nzchar(lib)) lib))
if (requireNamespace("RhpcBLASctl", quietly = TRUE)) RhpcBLASctl::blas_set_num_threads(1)

# Cones of 21 rows over a twentieth of the rows, half-lines for the rest,
# b strictly inside (the cold start is immediate) unless `outside`.
dense_problem <- function(n, k = 0L, seed = 1) {
  set.seed(seed)
  m <- n + 200L
  big <- max(1L, n %/% 50L)
  cones <- c(rep(21L, big), rep(1L, m - 21L * big))
  A <- matrix(rnorm(m * n), m)
  b <- numeric(m)
  b[cumsum(cones)] <- 10 * sqrt(n)
  p <- list(f = drop(crossprod(A, runif(m))), A = A, b = b, cones = cones)
  if (k > 0L) {
    p$E <- matrix(rnorm(k * n), k)
    p$g <- drop(p$E %*% rnorm(n, sd = 0.01))
  }
  p
}

# The dense problem with a PSD P of rank n / 2.
quadratic_problem <- function(n) {
  p <- dense_problem(n)
  F <- matrix(rnorm(n * (n %/% 2L)), n %/% 2L)
  p$P <- crossprod(F) / n
  p
}

# A first block (x1, -1) of two rows: |x1| <= -1 read scalar last, 1 <= |x1|
# read scalar first; the rest bounded by |x_i| <= 100, so that the other
# reading solves.
other_order_problem <- function(n) {
  p <- dense_problem(n)
  first <- rbind(c(1, numeric(n - 1L)), 0)
  list(f = p$f, A = rbind(first, p$A, diag(n), -diag(n)),
       b = c(0, -1, p$b, rep(100, 2L * n)), cones = c(2L, p$cones, rep(1L, 2L * n)))
}

# A disc and a half-plane that exclude each other, with a P of
# eigenvalues 0.33 and 3.7 against an f of scale 0.01: the lifted solve
# finds no proof, the constraints alone do.
fallback_problem <- function(n) {
  list(f = c(-0.0153345090471065, -0.00928408295139554),
       A = rbind(diag(2), 0, c(0.132203550021034, -0.0081273573652868), c(1, 0)),
       b = c(0.573366636983076, 0.666952938276049, 1.42396137039177, -0.257858962665005, 1000),
       cones = c(3L, 1L, 1L),
       P = matrix(c(1.64963065368973, 1.65048632756331, 1.65048632756331, 2.38981189130566),
                  2L))
}

builders <- list(dense = function(n) dense_problem(n), equalities = function(n)
  dense_problem(n, k = n %/% 10L), quadratic = quadratic_problem,
  other_order = other_order_problem, fallback = fallback_problem)

# The estimate of one iteration for the problem's shape.
iteration_estimate <- function(p) {
  k <- if (is.null(p$E)) 0L else nrow(p$E)
  extra <- if (is.null(p$P)) integer(0) else ncol(p$P) %/% 2L + 2L
  n <- ncol(p$A) + length(extra)
  Vantor:::.cost_estimate(n, c(p$cones, extra), k)[["iteration_seconds"]]
}

# The n whose iteration the estimate puts nearest `seconds` (bisection on
# the dense problem's shape).
size_for <- function(kind, seconds) {
  if (kind == "fallback") return(2L)
  lo <- 20L
  hi <- 20000L
  shape <- function(n) {
    m <- n + 200L
    big <- max(1L, n %/% 50L)
    extra <- if (kind == "quadratic") n %/% 2L + 2L
    rows <- if (kind == "other_order") c(2L, rep(1L, 2L * n)) else integer(0)
    c(rep(21L, big), rep(1L, m - 21L * big), extra, rows)
  }
  while (hi - lo > 1L) {
    mid <- (lo + hi) %/% 2L
    est <- Vantor:::.cost_estimate(mid, shape(mid), 0L)[["iteration_seconds"]]
    if (est < seconds) lo <- mid else hi <- mid
  }
  hi
}

run_row <- function(kind, seconds, limit, cache) {
  n <- size_for(kind, seconds)
  key <- paste(kind, n)
  if (is.null(cache[[key]])) {
    for (k in ls(cache)) rm(list = k, envir = cache)
    gc()
    cache[[key]] <- builders[[kind]](n)
  }
  p <- cache[[key]]
  stamps <- numeric(0)
  steps <- integer(0)
  progress <- function(info) {
    stamps[length(stamps) + 1L] <<- proc.time()[["elapsed"]]
    steps[length(steps) + 1L] <<- info$iterations
  }
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressMessages(socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g, P = p$P,
                               control = socp_control(time_limit = limit, progress = progress)))
  wall <- proc.time()[["elapsed"]] - t0
  its <- fit$iterations[["total"]]
  measured <- if (length(stamps) >= 2L && diff(range(steps)) > 0)
    max(diff(stamps) / pmax(diff(steps), 1)) else if (its > 0) fit$time / its else NA_real_
  est <- iteration_estimate(p)
  one <- max(est, measured, na.rm = TRUE)
  follow <- if (is.null(fit$follow_ups)) "" else
    paste(sprintf("%s: %s", fit$follow_ups$stage, fit$follow_ups$status), collapse = "; ")
  data.frame(kind = kind, n = ncol(p$A), m = nrow(p$A), est = est, measured = measured,
             limit = limit, wall = wall, status = fit$status,
             iterations = fit$iterations[["total"]], follow = follow,
             holds = wall <= limit + one, stringsAsFactors = FALSE)
}

default_rows <- paste(
  "fallback:0:0.01 dense:0.01:0.01 dense:0.01:0.1 dense:0.01:1 dense:0.1:0.1 dense:0.1:1",
  "dense:0.1:5 dense:1:1 dense:1:5 dense:1:10 dense:10:5 dense:10:30 dense:10:60",
  "dense:100:10 dense:100:60 equalities:0.1:0.1 equalities:0.1:1 equalities:3:5",
  "equalities:3:10 quadratic:0.1:0.5 quadratic:3:5 quadratic:3:30 other_order:0.01:0.05",
  "other_order:0.01:0.2 other_order:1:5 other_order:1:20")
rows <- strsplit(strsplit(Sys.getenv("BENCH_TLG_ROWS", default_rows), " +")[[1L]], ":")
first <- system.time(socp(c(1, 1), rbind(diag(2), 0), c(0, 0, 1), 3L))[["elapsed"]]
cat(sprintf("first call of the process (loading, the BLAS's rates): %.3f s\n", first))
cache <- new.env()
out <- do.call(rbind, lapply(rows, function(r) {
  row <- run_row(r[1L], as.double(r[2L]), as.double(r[3L]), cache)
  cat(sprintf("%-12s n=%5d limit %6g: %7.2f s, %s, %d iterations %s\n", row$kind, row$n,
              row$limit, row$wall, row$status, row$iterations, if (row$holds) "" else "OVER"))
  row
}))

fmt <- function(x) ifelse(is.na(x), "-", sprintf("%.3g", x))
lines <- c(
  "| model | n | m | est. s/iter | measured s/iter | limit (s) | returned (s) | status | iterations | follow-ups | within limit + 1 iteration |",
  "|---|---:|---:|---:|---:|---:|---:|---|---:|---|---|",
  sprintf("| %s | %d | %d | %s | %s | %g | %.3g | %s | %d | %s | %s |", out$kind, out$n, out$m,
          fmt(out$est), fmt(out$measured), out$limit, out$wall, out$status, out$iterations,
          out$follow, ifelse(out$holds, "yes", "**no**")))
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) writeLines(lines, args[1L])
writeLines(lines)
summary_line <- sprintf("%d of %d rows within the limit plus one iteration; the process's first call took %.3f s",
                        sum(out$holds), nrow(out), first)
if (length(args)) cat(summary_line, "\n", file = args[1L], append = TRUE)
cat(summary_line, "\n")
