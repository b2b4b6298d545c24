# Structured models: socp() with its automatic choice of engine against
# Clarabel and ECOS, in one process, one BLAS thread, each solver's call
# timed alone after a warm-up call, the peers' data converted beforehand
# (peer_*_prepare()).  The models are bench/structured_defs.R's at size
# factors 1 and 4, and the sum-of-norms chain from n = 200 variables up.
# Writes the section "Structured models" of bench/results.md.
#   OPENBLAS_NUM_THREADS=1 R_LIBS=LIB Rscript bench/structured.R [sizes] [points] [dir]
# `sizes` the models' size factors (default "1,4"), `points` the chain's
# points (default "50,100,200,400,800,1600": n = 4p - 1), `dir` the
# folder of results.md (default this script's; bench/run.sh structured
# passes the tree's).
suppressPackageStartupMessages({
  library(Vantor)
  library(Matrix)
})
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                      value = TRUE)[[1L]])))
source(file.path(here, "common.R"))
source(file.path(here, "peers.R"))
source(file.path(here, "structured_defs.R"))

args <- commandArgs(TRUE)
factors <- as.numeric(strsplit(if (length(args) >= 1L) args[[1L]] else "1,4", ",")[[1L]])
points <- as.integer(strsplit(if (length(args) >= 2L) args[[2L]] else
                                "50,100,200,400,800,1600", ",")[[1L]])
results_dir <- if (length(args) >= 3L) args[[3L]] else here
time_limit <- 120
# A warm-up call of the whole solve for problems below this many seconds;
# above, the warm-up is a call of two iterations (the same code and data
# paths, without doubling a long run).
full_warm_up <- 5
# Beyond this many seconds for the call of two iterations the extra solve
# that times an iteration alone is left out.
long_probe <- 60
repeats_within <- 2

# The steady clock socp() itself reads (finer than proc.time()).
now <- function() Vantor:::.now()

# Median time of `call()` over repeats (at least one, more while they fit
# in `repeats_within` seconds), after the warm-up `warm()`.
timed <- function(call, warm = call) {
  warm()
  times <- numeric(0)
  repeat {
    t0 <- now()
    value <- call()
    times <- c(times, now() - t0)
    if (length(times) >= 5L || sum(times) > repeats_within) break
  }
  list(value = value, time = stats::median(times))
}

# The objective with its quadratic term, from x.
objective_of <- function(p, x) {
  if (is.null(x) || anyNA(x)) return(NA_real_)
  q <- if (is.null(p$P)) 0 else 0.5 * sum(x * as.vector(p$P %*% x))
  sum(p$f * x) + q
}

run_socp <- function(p) {
  ctl <- socp_control(time_limit = time_limit)
  call <- function() do.call(socp, c(p, list(control = ctl)))
  first <- now()
  probe <- do.call(socp, c(p, list(control = socp_control(max_iter = 2L))))
  probe_time <- now() - first
  warm <- if (probe_time < full_warm_up / 10) call else function() probe
  r <- timed(call, warm)
  fit <- r$value
  list(status = fit$status, iterations = fit$iterations[["total"]], time = r$time,
       objective = objective_of(p, fit$x), engine = fit$engine,
       per_iteration = if (probe_time < long_probe) iteration_time(p) else NA_real_)
}

# The time of one iteration alone: an extra, untimed solve of one
# iteration a call (chunk = 1, which leaves the iterates as they are),
# the clock read at each progress report; the median gap between reports
# of the optimisation phase, whose work between iterations is the phase's
# test alone.
iteration_time <- function(p) {
  stamps <- numeric(0)
  stamp <- function(info) if (info$phase == "optimisation") stamps <<- c(stamps, now())
  ctl <- socp_control(time_limit = time_limit, chunk = 1L, progress = stamp)
  do.call(socp, c(p, list(control = ctl)))
  if (length(stamps) < 3L) NA_real_ else stats::median(diff(stamps))
}

# ECOS takes no P: a quadratic term enters as its epigraph, the rotated
# cone x'Px <= 2 t written as ||(F x, (t - 1) / 2)|| <= (t + 1) / 2 with
# P = F'F (here P is diagonal: F its square root on its nonzero rows).
epigraph <- function(p) {
  if (is.null(p$P)) return(p)
  d <- diag(p$P)
  rows <- which(d != 0)
  n <- length(p$f)
  root <- sparseMatrix(i = seq_along(rows), j = rows, x = sqrt(d[rows]),
                       dims = c(length(rows), n))
  cone <- rbind(cbind(root, 0), sparseMatrix(i = c(1, 2), j = c(n + 1, n + 1), x = c(0.5, 0.5)))
  list(f = c(p$f, 0.5), A = rbind(cbind(p$A, 0), cone),
       b = c(p$b, numeric(length(rows)), -0.5, 0.5), cones = c(p$cones, length(rows) + 2L),
       E = if (!is.null(p$E)) cbind(p$E, 0), g = p$g, n = n)
}

run_peer <- function(prepare, p) {
  prep <- prepare()
  r <- timed(prep$solve)
  out <- prep$result(r$value, r$time)
  x <- out$x[seq_along(p$f)]
  list(status = out$status, iterations = out$iterations, time = r$time,
       objective = objective_of(p, x), engine = NA_character_)
}

# socp()'s memory by its own estimate (the pipeline stores A dense): a
# problem beyond `memory_cap` bytes is not run, on a machine shared with
# other work (TV denoising at 4x, n = 8000, took 12.7 GB and was killed).
memory_cap <- 8e9
socp_bytes <- function(p) {
  k <- if (is.null(p$E)) 0L else nrow(p$E)
  Vantor:::.cost_estimate(length(p$f), p$cones, k)[["bytes"]]
}

run_model <- function(name, p) {
  e <- epigraph(p)
  bytes <- socp_bytes(p)
  rows <- list(
    socp = if (bytes > memory_cap) {
      list(status = sprintf("not run (needs about %.1f GB)", bytes / 1e9))
    } else {
      tryCatch(run_socp(p), error = function(err)
        list(status = paste("error:", substr(conditionMessage(err), 1L, 60L))))
    },
    clarabel = run_peer(function() peer_clarabel_prepare(p$f, p$A, p$b, p$cones, p$E, p$g,
                                                         P = p$P), p),
    ecos = run_peer(function() peer_ecos_prepare(e$f, e$A, e$b, e$cones, e$E, e$g), p))
  out <- do.call(rbind, lapply(names(rows), function(s) {
    r <- rows[[s]]
    data.frame(model = name, n = length(p$f), m = nrow(p$A), nnz = nnzero(p$A), solver = s,
               status = r$status %||% NA, iterations = r$iterations %||% NA,
               time = r$time %||% NA, objective = r$objective %||% NA,
               engine = r$engine %||% NA, per_iteration = r$per_iteration %||% NA,
               stringsAsFactors = FALSE)
  }))
  print(out, row.names = FALSE)
  out
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The models at each size factor (above 1 without the chain, whose family
# below covers it, and the lasso, whose 3000 k equality rows the peers'
# preparation and socp()'s dense reduction take minutes over), then the
# chain's family.
model_cases <- function(k) {
  names <- names(structured_models)
  if (k > 1) names <- setdiff(names, c("chain", "lasso_P"))
  lapply(names, function(nm)
    list(name = sprintf("%s x%g", nm, k), make = function() structured_models[[nm]](k)))
}
chain_cases <- lapply(points, function(pt)
  list(name = sprintf("sum of norms p = %d", pt), make = function() chain_model(pt)))
# The lasso last: socp()'s lift of its P over 3000 equality rows takes
# minutes in R before the native solve.
first_cases <- if (1 %in% factors) model_cases(1) else list()
is_lasso <- grepl("^lasso", vapply(first_cases, `[[`, "", "name"))
cases <- c(first_cases[!is_lasso], chain_cases,
           unlist(lapply(setdiff(factors, 1), model_cases), recursive = FALSE),
           first_cases[is_lasso])

fmt_time <- function(t) ifelse(is.na(t), "-", ifelse(t < 1, sprintf("%.4f", t), sprintf("%.2f", t)))

section <- function(table) {
  by_case <- split(table, factor(table$model, unique(table$model)))
  lines <- vapply(by_case, function(d) {
    s <- d[d$solver == "socp", ]
    cl <- d[d$solver == "clarabel", ]
    ec <- d[d$solver == "ecos", ]
    per <- function(r) r$time / max(1, r$iterations)
    sprintf(paste("| %s | %d | %d | %d | %s | %s, %s, %s s | %s, %s, %s s | %s, %s, %s s |",
                  "%s ms | %.3g | %.3g | %.3g | %.2e |"),
            d$model[1], d$n[1], d$m[1], d$nnz[1], s$engine, s$status, s$iterations,
            fmt_time(s$time), cl$status, cl$iterations, fmt_time(cl$time), ec$status,
            ec$iterations, fmt_time(ec$time), format(1000 * s$per_iteration, digits = 3),
            s$per_iteration / per(cl), per(s) / per(cl), s$time / cl$time,
            abs(s$objective - cl$objective) / max(1, abs(cl$objective)))
  }, "")
  chain <- table[table$solver == "socp" & grepl("^sum of norms", table$model), ]
  slope <- if (nrow(chain) >= 2L) stats::coef(stats::lm(log(chain$time) ~ log(chain$n)))[[2L]]
  c(section_markers("structured")[1], "## Structured models", "",
    sprintf("Run of %s on %s: `%s`.", format(Sys.Date()), R.version$platform,
            "OPENBLAS_NUM_THREADS=1 R_LIBS=LIB Rscript bench/structured.R"),
    paste("One process, one BLAS thread; each solver's call timed alone after a warm-up call",
          "(for socp() above 0.5 s a call of two iterations), the median of up to five calls",
          "within 2 s; the peers' data converted beforehand; socp() given the model as",
          "written (A sparse, E and P where the model has them) with time_limit = 120 and",
          "its automatic choice of engine. ECOS solves a quadratic term as its epigraph cone.",
          "A solver's time per iteration is its time over its iterations (setup included);",
          "socp()'s iteration alone is the median time between two iterations of its",
          "optimisation phase, from an extra untimed solve of one iteration a call."),
    "",
    paste("| model | n | m | nnz(A) | socp() engine | socp() status, iterations, time |",
          "Clarabel | ECOS | socp() iteration alone | its ratio to Clarabel's time per",
          "iteration | socp()'s time per iteration / Clarabel's | time / Clarabel's |",
          "objective gap |"),
    "|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    lines, "",
    if (!is.null(slope)) sprintf(paste("Growth of socp()'s time on the sum-of-norms chain",
                                       "(least squares of log time on log n): n^%.2f."), slope),
    section_markers("structured")[2])
}

# The section is rewritten after every case, so that a run cut short
# keeps what it measured.
table <- NULL
for (cs in cases) {
  table <- rbind(table, run_model(cs$name, cs$make()))
  replace_section(file.path(results_dir, "results.md"), "structured", section(table))
}
