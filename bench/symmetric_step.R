# The structured engine's two steps, plain (the barrier Hessian at the
# slack, the core's iteration) and symmetric (at the primal-dual scaling
# point), on the real-world instances of ../shared/realworld up to
# `MAX_ROWS` rows and without P, and on the shipped portfolio: status,
# iterations and objective of each, beside Clarabel's iterations.  One
# process, one BLAS thread, a 60 s limit per solve.  Writes the section
# "Symmetric step" of bench/results.md.
#   VANTOR_LIB=<lib> OPENBLAS_NUM_THREADS=1 Rscript bench/symmetric_step.R DATA_DIR [BENCH_DIR]
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                        value = TRUE)[1])))
source(file.path(here, "common.R"))
source(file.path(here, "peers.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages({ library(Matrix); library(Vantor) })
source(system.file("examples", "problems.R", package = "Vantor"))
if (requireNamespace("RhpcBLASctl", quietly = TRUE)) RhpcBLASctl::blas_set_num_threads(1)

MAX_ROWS <- 3000L
MAX_COLUMNS <- 800L
TIME_LIMIT <- 60

instances <- function(data_dir) {
  files <- Sys.glob(file.path(data_dir, "*.rds"))
  probs <- lapply(files, readRDS)
  keep <- vapply(probs, function(p) is.null(p$P) && p$m <= MAX_ROWS && p$n <= MAX_COLUMNS, TRUE)
  out <- probs[keep]
  names(out) <- sub("\\.rds$", "", basename(files[keep]))
  c(out, list(portfolio_200 = unclass(portfolio_problem(200, 0.15, seed = 1))))
}

run_step <- function(p, step) {
  ctl <- socp_control(engine = "structured", step = step, time_limit = TIME_LIMIT)
  fit <- socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g, control = ctl)
  list(status = fit$status, iterations = fit$iterations[["total"]], objective = fit$objective)
}

rows <- function(probs) {
  do.call(rbind, lapply(names(probs), function(k) {
    p <- probs[[k]]
    plain <- run_step(p, "plain")
    symmetric <- run_step(p, "symmetric")
    peer <- tryCatch(do.call(peer_clarabel, p[c("f", "A", "b", "cones", "E", "g")]),
                     error = function(e) list(iterations = NA_integer_))
    data.frame(name = k, n = length(p$f), m = nrow(p$A), plain = plain$status,
               plain_it = plain$iterations, symmetric = symmetric$status, symmetric_it = symmetric$iterations,
               objective_diff = abs(plain$objective - symmetric$objective) /
                 max(1, abs(plain$objective)),
               clarabel_it = peer$iterations, stringsAsFactors = FALSE)
  }))
}

section <- function(r, stamp) {
  both <- r$plain == "optimal" & r$symmetric == "optimal"
  med <- function(v) format(stats::median(v[both]))
  c(section_markers("symmetric")[1], "## Symmetric step", "",
    paste0("Written by `bench/symmetric_step.R` (", stamp, "): the structured engine ",
           "(`socp_control(engine = \"structured\")`) with `step = \"plain\"` and ",
           "`step = \"symmetric\"` on the ", nrow(r) - 1L, " instances of ../shared/realworld ",
           "without P, with at most ", MAX_ROWS, " rows and ", MAX_COLUMNS, " variables, and ",
           "the shipped 200-asset portfolio; one process, one BLAS thread, ", TIME_LIMIT,
           " s a solve. `obj. diff` = |plain - symmetric| / max(1, |plain|)."), "",
    sprintf(paste("Both optimal on %d; median iterations there: plain %s, symmetric %s,",
                  "Clarabel %s. Same status on %d of %d."),
            sum(both), med(r$plain_it), med(r$symmetric_it), med(r$clarabel_it),
            sum(r$plain == r$symmetric), nrow(r)), "",
    paste("| instance | n | m | plain | iterations | symmetric | iterations | obj. diff |",
          "Clarabel's iterations |"),
    "|---|---|---|---|---|---|---|---|---|",
    sprintf("| %s | %d | %d | %s | %d | %s | %d | %.1e | %s |", r$name, r$n, r$m, r$plain,
            r$plain_it, r$symmetric, r$symmetric_it, r$objective_diff,
            ifelse(is.na(r$clarabel_it), "-", r$clarabel_it)),
    section_markers("symmetric")[2])
}

if (length(args) < 1L) stop("usage: Rscript bench/symmetric_step.R DATA_DIR [BENCH_DIR]")
r <- rows(instances(args[1L]))
lines <- section(r, format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"))
replace_section(file.path(if (length(args) > 1L) args[2L] else here, "results.md"), "symmetric",
                lines)
writeLines(lines[4:6])
