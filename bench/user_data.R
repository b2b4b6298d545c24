# Four of the README's speed claims, measured again on data a user would
# write instead of only on the data that first produced them: other seeds,
# other penalties, the model written plainly.  Writes the section "Claims on
# users' data" of bench/results.md (the other sections untouched) and the
# raw results to WORK/user_data/.
#
#   Rscript bench/user_data.R WORK BENCH_DIR
#
# Every solver is timed the same way, in this one process: the solve call
# alone, the data converted to the solver's layout beforehand, after one
# warm-up call, the median of at least three timed calls (time_budget() of
# common.R; the 1000-asset portfolio: one timed call after the warm-up),
# one BLAS thread.  VANTOR_LIB: library holding Vantor.
#
# The claims:
#   portfolio  socp() against ECOS on the portfolio family (generate.R's
#              gen_portfolio, budget eliminated) at its seeds and at others,
#              and on a dense 500-asset portfolio written plainly (the budget
#              as E, w >= 0, ||R w|| <= sigma with R the dense Cholesky
#              factor of the covariance);
#   disc       socp() against ECOS on the README's disc;
#   lasso      socp(P =) against the hand-built epigraph form (quadratic.R's
#              lasso_forms) over seeds and penalties;
#   frontier   socp_sequence() against a loop of socp() on sequences.R's
#              frontier of 30 portfolios (and its lasso path) at other seeds.

args <- commandArgs(trailingOnly = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                        value = TRUE)[1])))
source(file.path(here, "generate.R"))   # gen_portfolio (and common.R)
source(file.path(here, "peers.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages({
  library(Matrix)
  library(Vantor)
})
source(file.path(here, "sequences.R"))  # frontier and lasso sequences (run_all only if main)
source(file.path(here, "quadratic.R"))  # lasso_forms

control <- socp_control(threads = 1L)

# socp() and ECOS on one problem, each timed alone after a warm-up call.
versus_ecos <- function(p, min_calls = 3L) {
  socp_call <- function() socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g, control = control)
  ecos <- peer_ecos_prepare(p$f, p$A, p$b, p$cones, p$E, p$g)
  ts <- time_budget(socp_call, 0.2, min_calls = min_calls)
  te <- time_budget(ecos$solve, 0.2, min_calls = min_calls)
  er <- ecos$result(te$result, te$time)
  data.frame(n = length(p$f), m = nrow(p$A), socp_status = ts$result$status,
             socp_it = ts$result$iterations[["total"]], socp_time = ts$time,
             ecos_status = er$status, ecos_it = er$iterations, ecos_time = te$time,
             ecos_over_socp = te$time / ts$time,
             obj_diff = abs(ts$result$objective - er$objective) / max(1, abs(er$objective)))
}

seeded <- function(seed, make) {
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion", sample.kind = "Rejection")
  make()
}

# The family's instance as generate.R writes it (its seed 4000 + size), or
# the same generator at another seed.
family_portfolio <- function(size, seed) {
  inst <- seeded(seed, function() gen_portfolio(size, seed))
  list(f = inst$f, A = inst$A, b = inst$b, cones = inst$cones)
}

# The same assets as gen_portfolio draws them, written as a user writes
# the model: maximise mu'w subject to 1'w = 1, w >= 0, ||R w|| <= sigma.
plain_portfolio <- function(n, seed) {
  seeded(seed, function() {
    loadings <- matrix(rnorm(n * 5L), n, 5L) * 0.1
    Sigma <- tcrossprod(loadings) + diag(runif(n, 0.01, 0.04)^2 * 4)
    mu <- runif(n, 0.02, 0.15)
    sigma <- 0.5 * (sqrt(sum(Sigma) / n^2) + min(sqrt(diag(Sigma))))
    unclass(socp_classic(f = -mu, soc = list(list(C = chol(Sigma), e = sigma)),
                         G = -diag(n), h = numeric(n), E = matrix(1, 1, n), g = 1))
  })
}

portfolio_runs <- function() {
  cases <- list()
  add <- function(form, size, seed, p, min_calls = 3L) {
    message(sprintf("portfolio %s %d seed %d", form, size, seed))
    cases[[length(cases) + 1L]] <<- cbind(data.frame(form = form, size = size, seed = seed),
                                          versus_ecos(p, min_calls))
  }
  for (size in c(200L, 400L)) {
    add("family", size, 4000L + size, family_portfolio(size, 4000L + size))
    for (seed in 1:3) add("family", size, seed, family_portfolio(size, seed))
  }
  add("family", 1000L, 5000L, family_portfolio(1000L, 5000L), min_calls = 1L)
  add("family", 1000L, 1L, family_portfolio(1000L, 1L), min_calls = 1L)
  for (seed in 1:3) add("plain", 500L, seed, plain_portfolio(500L, seed))
  do.call(rbind, cases)
}

disc_runs <- function() {
  disc <- list(f = c(1, 1), A = rbind(diag(2), c(0, 0)), b = c(0, 0, 1), cones = 3L)
  do.call(rbind, lapply(1:3, function(k) cbind(data.frame(repeat_run = k),
                                               versus_ecos(disc))))
}

lasso_runs <- function() {
  rows <- list()
  for (seed in 1:3) for (frac in c(0.01, 0.03, 0.1, 0.3)) {
    set.seed(seed)                      # quadratic.R's data at seed 1
    A <- matrix(rnorm(1000 * 100), 1000)
    beta <- c(rnorm(10), numeric(90))
    b <- drop(A %*% beta) + 0.5 * rnorm(1000)
    fm <- lasso_forms(A, b, frac * 2 * max(abs(crossprod(A, b))))
    run <- function(p) time_budget(function()
      socp(p$f, p$A, p$b, p$cones, P = p$P, control = control), 0.2)
    hand <- run(fm$hand)
    quad <- run(fm$quad)
    rows[[length(rows) + 1L]] <- data.frame(
      seed = seed, fraction = frac, hand_status = hand$result$status,
      hand_it = hand$result$iterations[["total"]], hand_time = hand$time,
      quad_status = quad$result$status, quad_it = quad$result$iterations[["total"]],
      quad_time = quad$time, speedup = hand$time / quad$time,
      obj_diff = abs(hand$result$objective - quad$result$objective - fm$offset) /
        max(1, abs(hand$result$objective)))
  }
  do.call(rbind, rows)
}

# Cold (a loop of socp()) against warm (socp_sequence()), each timed once
# after a warm-up solve of the first problem.
cold_and_warm <- function(kind, seed, probs) {
  message(sprintf("sequence %s seed %d", kind, seed))
  do.call(socp, probs[[1]])
  gc()
  t0 <- now()
  cold <- lapply(probs, function(p) do.call(socp, p))
  t_cold <- now() - t0
  gc()
  t0 <- now()
  warm <- socp_sequence(probs)
  t_warm <- now() - t0
  its <- function(fits) sum(vapply(fits, function(f) f$iterations[["total"]], 0))
  starts <- table(vapply(warm, function(f) if (is.null(f$start)) "cold" else f$start, ""))
  data.frame(sequence = kind, seed = seed, cold_it = its(cold), warm_it = its(warm),
             it_ratio = its(warm) / its(cold), cold_time = t_cold, warm_time = t_warm,
             time_ratio = t_warm / t_cold,
             same_status = identical(vapply(cold, `[[`, "", "status"),
                                     vapply(warm, `[[`, "", "status")),
             starts = paste(sprintf("%s %d", names(starts), as.integer(starts)), collapse = ", "))
}

# A frontier of `points` portfolios of `assets` (portfolio_problem's
# factor model, sigma_max from 0.08 to 0.25), as sequences.R's frontier is
# at 200 and 30.
factor_frontier <- function(assets, points, seed) {
  lapply(seq(0.08, 0.25, length.out = points),
         function(s) unclass(portfolio_problem(assets, s, seed = seed)))
}

# The plain portfolio's model (dense Cholesky factor, budget as E) over 30
# risk limits, from near the equal-weight risk to the riskiest asset's.
plain_frontier <- function(n, seed) {
  seeded(seed, function() {
    loadings <- matrix(rnorm(n * 5L), n, 5L) * 0.1
    Sigma <- tcrossprod(loadings) + diag(runif(n, 0.01, 0.04)^2 * 4)
    mu <- runif(n, 0.02, 0.15)
    R <- chol(Sigma)
    low <- 0.3 * sqrt(min(diag(Sigma))) + 0.7 * sqrt(sum(Sigma) / n^2)
    lapply(seq(low, sqrt(max(diag(Sigma))), length.out = SEQ_LENGTH), function(s)
      unclass(socp_classic(f = -mu, soc = list(list(C = R, e = s)), G = -diag(n),
                           h = numeric(n), E = matrix(1, 1, n), g = 1)))
  })
}

frontier_runs <- function() {
  frontier <- function(label, seed, probs) cold_and_warm(paste0("frontier, ", label), seed, probs)
  rows <- c(lapply(1:5, function(seed)
              frontier("200 assets, 30 points", seed, frontier_sequence(seed = seed))),
            list(frontier("100 assets, 30 points", 1L, factor_frontier(100L, 30L, 1L)),
                 frontier("400 assets, 30 points", 1L, factor_frontier(400L, 30L, 1L)),
                 frontier("200 assets, 10 points", 1L, factor_frontier(200L, 10L, 1L))),
            lapply(1:2, function(seed)
              frontier("plain, 200 assets, 30 points", seed, plain_frontier(200L, seed))),
            lapply(11:13, function(seed)
              cold_and_warm("lasso path", seed, lasso_sequence(seed = seed))))
  do.call(rbind, rows)
}

run_all <- function() {
  list(disc = disc_runs(), lasso = lasso_runs(), frontier = frontier_runs(),
       portfolio = portfolio_runs(),
       stamp = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
       blas = paste(extSoftVersion()[["BLAS"]]),
       versions = vapply(c("Vantor", "ECOSolveR"), function(k) format(packageVersion(k)), ""))
}

fmt_t <- function(t) ifelse(t < 1e-3, sprintf("%.0f \u00b5s", 1e6 * t),
                            ifelse(t < 1, sprintf("%.1f ms", 1e3 * t), sprintf("%.2f s", t)))
span <- function(v, digits = 2) sprintf(paste0("%.", digits, "f to %.", digits, "f"),
                                        min(v), max(v))
md_table <- function(header, rows) {
  c(paste0("| ", paste(header, collapse = " | "), " |"),
    paste0("|", paste(rep("---", length(header)), collapse = "|"), "|"),
    paste0("| ", vapply(rows, paste, "", collapse = " | "), " |"))
}

portfolio_lines <- function(t) {
  rows <- lapply(seq_len(nrow(t)), function(i) with(t[i, ], c(
    form, size,
    if (form == "family" && seed == 4000L + size) paste(seed, "(generator's)") else seed,
    n, m, paste(socp_status, ecos_status, sep = " / "), paste(socp_it, ecos_it, sep = " / "),
    fmt_t(socp_time), fmt_t(ecos_time), sprintf("%.2f", ecos_over_socp),
    sprintf("%.1e", obj_diff))))
  fam <- t[t$form == "family", ]
  plain <- t[t$form == "plain", ]
  c(paste0("**Portfolios.** `family`: generate.R's gen_portfolio (budget eliminated, cones of ",
           "size 1 and one of size n + 1, as the family of the full run); `plain`: the same kind ",
           "of assets written as a user writes the model, `socp_classic(f = -mu, soc = ",
           "list(list(C = chol(Sigma), e = sigma)), G = -diag(n), h = 0, E = 1', g = 1)`. ",
           "ECOS / socp above 1: socp() faster."), "",
    md_table(c("form", "assets", "seed", "n", "m", "status socp() / ECOS",
               "iterations socp() / ECOS", "socp()", "ECOS", "ECOS / socp", "obj. diff"), rows),
    "", sprintf(paste0("ECOS / socp: %s on the family (all seeds, 200 to 1000 assets), %s at its ",
                       "own seeds, %s at the others; %s on the plain 500-asset portfolio."),
                span(fam$ecos_over_socp), span(fam$ecos_over_socp[fam$seed == 4000L + fam$size]),
                span(fam$ecos_over_socp[fam$seed != 4000L + fam$size]),
                span(plain$ecos_over_socp)))
}

disc_lines <- function(t) {
  rows <- lapply(seq_len(nrow(t)), function(i) with(t[i, ], c(
    repeat_run, fmt_t(socp_time), fmt_t(ecos_time), sprintf("%.1f", 1 / ecos_over_socp))))
  c(paste0("**The disc** (minimise x1 + x2 subject to ||(x1, x2)|| <= 1, the README's ",
           "example), three runs of the same timing:"), "",
    md_table(c("run", "socp()", "ECOS", "socp() / ECOS"), rows), "",
    sprintf("socp() takes %s times ECOS's time on the disc.", span(1 / t$ecos_over_socp, 1)))
}

lasso_lines <- function(t) {
  rows <- lapply(seq_len(nrow(t)), function(i) with(t[i, ], c(
    seed, fraction, paste(hand_status, quad_status, sep = " / "),
    paste(hand_it, quad_it, sep = " / "), fmt_t(hand_time), fmt_t(quad_time),
    sprintf("%.2f", speedup), sprintf("%.1e", obj_diff))))
  c(paste0("**Lasso with P** (quadratic.R's lasso_forms: 1000 x 100 data, 10 non-zero ",
           "coefficients, noise 0.5; lambda = fraction x 2 max|A'b|; seed 1 and fraction 0.1 are ",
           "quadratic.R's case). Speed-up: the hand-built epigraph's time over socp(P =)'s."), "",
    md_table(c("seed", "fraction", "status hand / P", "iterations hand / P", "hand", "P",
               "speed-up", "obj. diff"), rows), "",
    sprintf("socp(P =) is %sx faster than the hand-built form over these %d cases.",
            span(t$speedup, 1), nrow(t)))
}

sequence_lines <- function(t) {
  rows <- lapply(seq_len(nrow(t)), function(i) with(t[i, ], c(
    sequence, seed, cold_it, warm_it, sprintf("%.2f", it_ratio), fmt_t(cold_time),
    fmt_t(warm_time), sprintf("%.2f", time_ratio), if (same_status) "equal" else "**differ**",
    starts)))
  fr <- t[grepl("^frontier", t$sequence), ]
  base <- fr[fr$sequence == "frontier, 200 assets, 30 points", ]
  c(paste0("**Sequences.** Frontiers of long-only portfolios (portfolio_problem's factor ",
           "model, sigma_max from 0.08 to 0.25: sequences.R's frontier at 200 assets, 30 points ",
           "and seed 1; here also at other seeds, sizes and spacings, and the plain portfolio's ",
           "model above over 30 risk limits); and sequences.R's lasso path of 30 penalties ",
           "(seed 11) at seeds 12 and 13. Cold: a loop of socp(); warm: socp_sequence(); each ",
           "timed once after a warm-up solve of the first problem."), "",
    md_table(c("sequence", "seed", "iterations cold", "warm", "warm / cold", "time cold", "warm",
               "warm / cold", "statuses", "warm starts"), rows), "",
    sprintf(paste0("Warm against cold iterations on the frontiers: %s at 200 assets and 30 ",
                   "points over the seeds (time %s), %s over every frontier tried."),
            span(base$it_ratio), span(base$time_ratio), span(fr$it_ratio)))
}

section_lines <- function(run) {
  mk <- section_markers("user-data")
  c(mk[1], "## Claims on users' data", "",
    paste0("Written by `bash bench/run.sh userdata` (bench/user_data.R), ", run$stamp,
           "; one BLAS thread (", run$blas, "); Vantor ", run$versions[["Vantor"]],
           ", ECOSolveR ", run$versions[["ECOSolveR"]], ". Four claims of the README measured ",
           "again on data other than those that first produced them. Every solver is timed the ",
           "same way in one process: the solve call alone, the data converted to its layout ",
           "beforehand, after a warm-up call, the median of at least three timed calls (the ",
           "1000-asset portfolios: one); socp() at its defaults with `threads = 1`, ECOS at ",
           "tolerances 1e-8. obj. diff: relative difference of the objectives."), "",
    portfolio_lines(run$portfolio), "", disc_lines(run$disc), "", lasso_lines(run$lasso), "",
    sequence_lines(run$frontier), mk[2])
}

if (sys.nframe() == 0L) {
  work <- args[1]
  bench_dir <- args[2]
  run <- run_all()
  dir.create(file.path(work, "user_data"), recursive = TRUE, showWarnings = FALSE)
  saveRDS(run, file.path(work, "user_data", "results.rds"))
  replace_section(file.path(bench_dir, "results.md"), "user-data", section_lines(run))
}
