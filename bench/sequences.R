# Sequences of related problems: each sequence solved cold (a loop of
# socp()), warm (socp_sequence(), each solve started from the previous
# one's last well-centred iterate) and by loops of Clarabel and of ECOS on
# the same problems.  Writes the section "Sequences" of bench/results.md
# (the other sections untouched) and the raw results to WORK/sequences/.
#
#   Rscript bench/sequences.R WORK BENCH_DIR
#
# The sequences, 30 problems each:
#   frontier  long-only portfolios of 200 assets (inst/examples/problems.R's
#             portfolio_problem), sigma_max from 0.08 to 0.25 (b changes);
#   penalty   the same assets, maximise mu'w - lambda w'Sigma w over w >= 0,
#             sum w = 1, lambda from 0.5 to 50 on a log scale (f changes);
#   lasso     minimise ||y - X beta||^2 / N + lambda ||beta||_1, N = 1000
#             observations and 100 coefficients (10 of them non-zero),
#             lambda from 0.9 to 0.01 of the smallest that gives beta = 0.
# And the single warm solve of a 500-asset portfolio at sigma_max = 0.16
# from the optimum (x, z) at 0.15.  VANTOR_LIB: library holding Vantor.

args <- commandArgs(trailingOnly = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                        value = TRUE)[1])))
source(file.path(here, "common.R"))
source(file.path(here, "peers.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages({ library(Matrix); library(Vantor) })
examples <- system.file("examples", "problems.R", package = "Vantor")
if (!nzchar(examples)) examples <- file.path(here, "..", "inst", "examples", "problems.R")
source(examples)

SEQ_LENGTH <- 30L

frontier_sequence <- function(p = 200L, seed = 1L) {
  lapply(seq(0.08, 0.25, length.out = SEQ_LENGTH),
         function(s) unclass(portfolio_problem(p, s, seed = seed)))
}

# portfolio_problem's assets (the same draws), in the penalty form: the
# variables (w, t) with w'Sigma w <= t as ||(2 F w, t - 1)|| <= t + 1.
penalty_sequence <- function(p = 200L) {
  set.seed(1)
  k <- 3
  B <- matrix(rnorm(p * k, sd = 0.08), p, k)
  d <- runif(p, 0.05, 0.2)
  F <- rbind(t(B), diag(d))
  mu <- 0.03 + 0.5 * sqrt(colSums(F^2)) * runif(p, 0.3, 1)
  r <- nrow(F)
  A <- rbind(cbind(diag(p), 0),                      # w >= 0
             cbind(2 * F, 0), c(numeric(p), 1), c(numeric(p), 1))
  b <- c(numeric(p), numeric(r), -1, 1)
  cones <- c(rep(1L, p), r + 2L)
  lapply(exp(seq(log(0.5), log(50), length.out = SEQ_LENGTH)), function(lambda)
    list(f = c(-mu, lambda), A = A, b = b, cones = cones,
         E = matrix(c(rep(1, p), 0), 1), g = 1))
}

# Variables (beta, s, t): minimise t + lambda sum(s) with -s <= beta <= s and
# the mean squared residual ||y - X beta||^2 / N <= t as
# ||(2 (y - X beta) / sqrt(N), t - 1)|| <= t + 1.
lasso_sequence <- function(n_obs = 1000L, q = 100L, seed = 11L) {
  set.seed(seed)
  X <- matrix(rnorm(n_obs * q), n_obs)
  beta <- c(rnorm(10, sd = 2), numeric(q - 10))
  y <- drop(X %*% beta) + rnorm(n_obs)
  I <- diag(q); Z <- matrix(0, q, q)
  A <- rbind(cbind(I, I, 0), cbind(-I, I, 0),
             cbind(-2 * X / sqrt(n_obs), matrix(0, n_obs, q), 0), c(numeric(2 * q), 1),
             c(numeric(2 * q), 1))
  b <- c(numeric(2 * q), 2 * y / sqrt(n_obs), -1, 1)
  cones <- c(rep(1L, 2 * q), n_obs + 2L)
  lambda_max <- 2 * max(abs(crossprod(X, y))) / n_obs
  lapply(lambda_max * exp(seq(log(0.9), log(0.01), length.out = SEQ_LENGTH)), function(lambda)
    list(f = c(numeric(q), rep(lambda, q), 1), A = A, b = b, cones = cones))
}

fit_summary <- function(fits, time) {
  list(time = time, iterations = vapply(fits, function(f) f$iterations[["total"]], 0),
       status = vapply(fits, `[[`, "", "status"), objective = vapply(fits, `[[`, 0, "objective"),
       start = vapply(fits, function(f) if (is.null(f$start)) "cold" else f$start, ""))
}

timed <- function(expr) {
  gc()
  t0 <- now()
  value <- expr
  list(value = value, time = now() - t0)
}

# A loop of a peer over the sequence, the data converted before the clock.
peer_loop <- function(probs, prepare) {
  preps <- lapply(probs, function(p) do.call(prepare, p))
  gc()
  times <- numeric(length(preps))
  res <- lapply(seq_along(preps), function(i) {
    t0 <- now()
    r <- preps[[i]]$solve()
    times[i] <<- now() - t0
    preps[[i]]$result(r, times[i])
  })
  list(time = sum(times), iterations = vapply(res, `[[`, 0L, "iterations"),
       status = vapply(res, `[[`, "", "status"), objective = vapply(res, `[[`, 0, "objective"))
}

run_sequence <- function(probs) {
  do.call(socp, probs[[1]])                          # warm-up
  cold <- timed(lapply(probs, function(p) do.call(socp, p)))
  warm <- timed(socp_sequence(probs))
  list(cold = fit_summary(cold$value, cold$time), warm = fit_summary(warm$value, warm$time),
       clarabel = peer_loop(probs, peer_clarabel_prepare),
       ecos = peer_loop(probs, peer_ecos_prepare),
       dims = c(n = length(probs[[1]]$f), m = nrow(probs[[1]]$A)))
}

single_warm <- function() {
  near <- unclass(portfolio_problem(500, 0.15, seed = 1))
  target <- unclass(portfolio_problem(500, 0.16, seed = 1))
  opt <- do.call(socp, near)
  cold <- do.call(socp, target)
  warm <- do.call(socp, c(target, list(x = opt$x, z = opt$z)))
  list(cold = cold$iterations[["total"]], warm = warm$iterations[["total"]],
       cold_time = cold$time, warm_time = warm$time, start = warm$start,
       same = identical(cold$status, warm$status),
       obj_diff = abs(warm$objective - cold$objective) / abs(cold$objective))
}

run_all <- function() {
  seqs <- list(frontier = frontier_sequence(), penalty = penalty_sequence(),
               lasso = lasso_sequence())
  runs <- lapply(names(seqs), function(k) {
    message("sequence ", k)
    run_sequence(seqs[[k]])
  })
  names(runs) <- names(seqs)
  list(runs = runs, single = single_warm(),
       cores = parallel::detectCores(), stamp = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
       blas = paste(extSoftVersion()[["BLAS"]]),
       versions = vapply(c("Vantor", "clarabel", "ECOSolveR"),
                         function(k) format(packageVersion(k)), ""))
}

fmt_s <- function(t) ifelse(t < 1, sprintf("%.0f ms", 1e3 * t), sprintf("%.2f s", t))

statuses <- function(s) {
  tab <- table(s)
  paste(sprintf("%d %s", as.integer(tab), names(tab)), collapse = ", ")
}

sequence_rows <- function(name, r) {
  cold <- r$cold
  rel <- max(abs(r$warm$objective - cold$objective) / abs(cold$objective))
  starts <- table(r$warm$start)
  row <- function(what, s, note = "") {
    paste0("| ", paste(c(name, what, sum(s$iterations), sprintf("%.2f", sum(s$iterations) /
           sum(cold$iterations)), fmt_s(s$time), sprintf("%.2f", s$time / r$clarabel$time),
           statuses(s$status), note), collapse = " | "), " |")
  }
  c(row("loop of `socp()` (cold)", cold),
    row("`socp_sequence()` (warm)", r$warm,
        sprintf("statuses %s cold's; objectives within %.1e of cold's (relative); starts: %s",
                if (identical(r$warm$status, cold$status)) "=" else "**differ from**", rel,
                paste(sprintf("%s %d", names(starts), as.integer(starts)), collapse = ", "))),
    row("loop of Clarabel", r$clarabel), row("loop of ECOS", r$ecos))
}

section_lines <- function(run) {
  s <- run$single
  mk <- section_markers("sequences")
  c(mk[1], "## Sequences", "",
    paste0("Written by `bash bench/run.sh sequences` (bench/sequences.R), ", run$stamp,
           "; one BLAS thread (", run$blas, "), ", run$cores, " cores; Vantor ",
           run$versions[["Vantor"]], ", clarabel ", run$versions[["clarabel"]], ", ECOSolveR ",
           run$versions[["ECOSolveR"]], ". Three sequences of ", SEQ_LENGTH, " related ",
           "problems: **frontier**, long-only portfolios of 200 assets (portfolio_problem, ",
           "sigma_max from 0.08 to 0.25: b changes; n = ", run$runs$frontier$dims[["n"]],
           ", m = ", run$runs$frontier$dims[["m"]], "); **penalty**, the same assets with ",
           "maximise mu'w - lambda w'Sigma w, lambda from 0.5 to 50 (f changes); **lasso**, ",
           "1000 observations and 100 coefficients, lambda from 0.9 to 0.01 of the smallest ",
           "penalty with beta = 0 (f changes; n = ", run$runs$lasso$dims[["n"]], ", m = ",
           run$runs$lasso$dims[["m"]], "). Cold: a loop of `socp()` at its defaults; warm: ",
           "`socp_sequence(problems)`, one call; both timed whole. The peers at tolerances ",
           "1e-8, each solve timed alone on data converted to its layout beforehand."), "",
    "| sequence | method | iterations | / cold | time | / Clarabel | statuses | note |",
    "|---|---|---|---|---|---|---|---|",
    unlist(lapply(names(run$runs), function(k) sequence_rows(k, run$runs[[k]]))), "",
    paste0("A single warm solve: the 500-asset portfolio at sigma_max = 0.16 started from ",
           "the optimum (x, z) at 0.15 takes ", s$warm, " iterations (", fmt_s(s$warm_time),
           ", start \"", s$start, "\") against ", s$cold, " cold (", fmt_s(s$cold_time),
           "); statuses ", if (s$same) "equal" else "**differ**", ", objectives within ",
           sprintf("%.1e", s$obj_diff), " relative."), mk[2])
}

if (sys.nframe() == 0L) {
  work <- args[1]; bench_dir <- args[2]
  run <- run_all()
  dir.create(file.path(work, "sequences"), recursive = TRUE, showWarnings = FALSE)
  saveRDS(run, file.path(work, "sequences", "results.rds"))
  replace_section(file.path(bench_dir, "results.md"), "sequences", section_lines(run))
}
