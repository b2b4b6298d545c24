# Everyday models (bench/model_defs.R: portfolios of 30 and 500 assets,
# lasso, least absolute deviations, Huber regression, minimum enclosing
# ball, Chebyshev centre, an infeasible and an unbounded model, least norm
# under equalities, sparse total-variation denoising), each solved
#   directly: socp(), and ECOS and Clarabel on the same data in their own
#             layout (converted before the clock starts);
#   through ROI: ROI_solve() with the plug-ins vantor, ecos and clarabel
#             (timed whole: ROI's conversion is part of what a user waits for).
# Writes the section "Everyday models" of bench/results.md and the raw
# results to WORK/models/results.rds.
#
#   Rscript bench/models.R WORK BENCH_DIR
#
# VANTOR_LIB: library holding Vantor and ROI.plugin.vantor.  Each time is the
# median over repeated calls, about BENCH_MODELS_BUDGET seconds (default 0.5)
# of calls per solver and model after one warm-up call; a call of over a
# second is timed once.

args <- commandArgs(trailingOnly = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                        value = TRUE)[1])))
source(file.path(here, "common.R"))
source(file.path(here, "peers.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages({
  library(Matrix); library(Vantor); library(ROI)
  for (p in c("ROI.plugin.vantor", "ROI.plugin.ecos", "ROI.plugin.clarabel"))
    if (!requireNamespace(p, quietly = TRUE)) stop("models: the ROI plug-in ", p, " is missing")
})
source(file.path(here, "model_defs.R"), keep.source = TRUE)
BUDGET <- as.numeric(Sys.getenv("BENCH_MODELS_BUDGET", "0.5"))

# Lines of a function's source, blank lines, comment lines and the closing
# brace of a braced body left out.
code_lines <- function(fn) {
  src <- trimws(as.character(attr(fn, "srcref")))
  sum(nzchar(src) & !startsWith(src, "#") & !src %in% c("}", "})"))
}

# Median time of `call()` (a fresh `prepare()` before each, outside the
# clock) and the last value.
time_calls <- function(call, prepare = function() NULL) {
  p <- prepare()
  t0 <- now()
  value <- call(p)
  first <- now() - t0
  if (first > 1) return(list(value = value, time = first))
  times <- numeric(0)
  while (length(times) < 3L || (sum(times) < BUDGET && length(times) < 50L)) {
    p <- prepare()
    t0 <- now()
    value <- call(p)
    times <- c(times, now() - t0)
  }
  list(value = value, time = stats::median(times))
}

# ROI's status: "optimal" for its success code, else the plug-in's symbol.
roi_status <- function(s) {
  if (s$status$code == 0L) "optimal" else as.character(s$status$msg$symbol)
}

run_model <- function(name, model) {
  message("model ", name)
  d <- model$data()
  prob <- unclass(model$socp(d))
  op <- model$roi(d)
  sign <- if (isTRUE(op$maximum)) -1 else 1
  direct <- list(
    socp = time_calls(function(p) do.call(socp, prob)),
    ecos = time_calls(function(p) p$result(p$solve(), 0),
                      function() do.call(peer_ecos_prepare, prob)),
    clarabel = time_calls(function(p) p$result(p$solve(), 0),
                          function() do.call(peer_clarabel_prepare, prob)))
  roi <- lapply(c(roi_vantor = "vantor", roi_ecos = "ecos", roi_clarabel = "clarabel"), function(s)
    time_calls(function(p) ROI_solve(op, solver = s)))
  fit <- direct$socp$value
  list(name = name, n = length(prob$f), m = nrow(prob$A), p = NROW(prob$E),
       lines = c(socp = code_lines(model$socp), roi = code_lines(model$roi)),
       status = c(socp = fit$status, ecos = direct$ecos$value$status,
                  clarabel = direct$clarabel$value$status,
                  vapply(roi, function(r) roi_status(r$value), "")),
       objective = c(socp = fit$objective, ecos = direct$ecos$value$objective,
                     clarabel = direct$clarabel$value$objective,
                     vapply(roi, function(r) sign * r$value$objval, 0)),
       iterations = c(socp = fit$iterations[["total"]], ecos = direct$ecos$value$iterations,
                      clarabel = direct$clarabel$value$iterations),
       time = c(socp = direct$socp$time, ecos = direct$ecos$time,
                clarabel = direct$clarabel$time, vapply(roi, `[[`, 0, "time")))
}

fmt_s <- function(t) ifelse(t < 1e-3, sprintf("%.0f µs", 1e6 * t),
                            ifelse(t < 1, sprintf("%.3g ms", 1e3 * t), sprintf("%.2f s", t)))

# Largest |objective - reference| / max(1, |reference|) over the solvers that
# report an optimum, the reference ECOS's (Clarabel's where ECOS has none).
objective_diff <- function(r) {
  ok <- setNames(r$status %in% c("optimal", "optimal_inaccurate"), names(r$status))
  ref <- if (ok[["ecos"]]) r$objective[["ecos"]] else r$objective[["clarabel"]]
  if (!any(ok)) return("-")
  sprintf("%.1e", max(abs(r$objective[ok] - ref) / max(1, abs(ref))))
}

model_row <- function(r) {
  roi <- c("roi_vantor", "roi_ecos", "roi_clarabel")
  roi_st <- unique(r$status[4:6])
  paste0("| ", paste(c(r$name, r$n, r$m, r$p, sprintf("%d / %d", r$lines[["socp"]],
                                                       r$lines[["roi"]]),
                       paste(r$status[1:3], collapse = " / "),
                       if (length(roi_st) == 1L) roi_st else paste(r$status[4:6], collapse = " / "),
                       paste(r$iterations, collapse = " / "),
                       fmt_s(r$time[c("socp", "ecos", "clarabel")]),
                       sprintf("%.2f", r$time[["socp"]] / r$time[["ecos"]]),
                       fmt_s(r$time[roi]), objective_diff(r)), collapse = " | "), " |")
}

section_lines <- function(run) {
  mk <- section_markers("models")
  port <- run$rows[["portfolio_500"]]
  c(mk[1], "## Everyday models", "",
    paste0("Written by `bash bench/run.sh models` (bench/models.R, the models in ",
           "bench/model_defs.R), ", run$stamp, "; one BLAS thread (", run$blas, "), ",
           run$cores, " cores, **shared with other jobs while it ran** (times vary from run ",
           "to run; iteration counts do not); Vantor ", run$versions[["Vantor"]],
           ", ECOSolveR ", run$versions[["ECOSolveR"]], ", clarabel ",
           run$versions[["clarabel"]], ", ROI ", run$versions[["ROI"]], "."), "",
    paste0("Each model is written once for `socp()` (with `socp_classic()` where it reads ",
           "better) and once as a ROI `OP`; `lines` counts the lines of each (blank and comment ",
           "lines left out), the model code a user writes. Direct: `socp()` at its defaults; ",
           "ECOS (`ECOS_csolve`) and Clarabel (`clarabel()`) at tolerances 1e-8 on the same data ",
           "already in their own layout (converted outside the clock). Through ROI: ",
           "`ROI_solve(op, solver = s)` for the plug-ins vantor, ecos and clarabel at their ",
           "defaults, timed whole (ROI's conversion included). Time = median of repeated calls ",
           "(about ", BUDGET, " s of calls each, after a warm-up; a call of over a second timed ",
           "once). `obj. diff` = largest |f'x - f'x(ECOS)| / max(1, |f'x(ECOS)|) over the six ",
           "runs that report an optimum. n, m, p: variables, cone rows and equalities of ",
           "`socp()`'s problem."), "",
    "| model | n | m | p | lines socp() / ROI | status socp() / ECOS / Clarabel | status through ROI (vantor / ecos / clarabel) | iterations socp() / ECOS / Clarabel | socp() | ECOS | Clarabel | socp() / ECOS | ROI: vantor | ROI: ecos | ROI: clarabel | obj. diff |",
    "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    vapply(run$rows, model_row, ""), "",
    paste0("The 500-asset portfolio: socp() took ", port$iterations[["socp"]],
           " iterations against ECOS's ", port$iterations[["ecos"]], " and Clarabel's ",
           port$iterations[["clarabel"]], ", and ",
           sprintf("%.2f", port$time[["socp"]] / port$time[["ecos"]]),
           " times ECOS's time (", fmt_s(port$time[["socp"]]), " against ",
           fmt_s(port$time[["ecos"]]), ")."), mk[2])
}

run_all <- function() {
  rows <- lapply(names(MODELS), function(k) run_model(k, MODELS[[k]]))
  names(rows) <- names(MODELS)
  list(rows = rows, cores = parallel::detectCores(),
       stamp = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
       blas = paste(extSoftVersion()[["BLAS"]]),
       versions = vapply(c("Vantor", "ECOSolveR", "clarabel", "ROI"),
                         function(k) format(packageVersion(k)), ""))
}

if (sys.nframe() == 0L) {
  work <- args[1]; bench_dir <- args[2]
  run <- run_all()
  dir.create(file.path(work, "models"), recursive = TRUE, showWarnings = FALSE)
  saveRDS(run, file.path(work, "models", "results.rds"))
  replace_section(file.path(bench_dir, "results.md"), "models", section_lines(run))
}
