# socp() and the peers (ECOS, Clarabel, SCS) on the real-world instances
# (public benchmark libraries, one .rds file each; see the README beside
# them), each solve in a child R process under `timeout`, so that a hang or a
# crash is recorded as such.  Writes the section "Real-world instances" of
# bench/results.md (replacing it, the other sections untouched) and the raw
# results to WORK/realworld/.
#
#   Rscript bench/realworld.R run DATA_DIR WORK               (all solves)
#   Rscript bench/realworld.R report DATA_DIR WORK BENCH_DIR  (scores, results.md)
#   Rscript bench/realworld.R table DATA_DIR WORK             (socp() against the README)
#   Rscript bench/realworld.R solve SOLVER INSTANCE.rds OUT.rds TIME_LIMIT   (one child)
#
# Environment: BENCH_RW_TIME_LIMIT (s per solve, default 120), BENCH_RW_JOBS
# (children run at once, default 4), BENCH_RW_SOLVERS (comma-separated, default
# all four), BENCH_RW_STEP (socp()'s step, default auto), VANTOR_LIB (library
# holding Vantor).
# Every residual is recomputed here from the data and the returned x, z, y
# (kkt_residuals(), certificate_check() in tests/testthat/helper-peers.R).

args <- commandArgs(trailingOnly = TRUE)
self <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
here <- dirname(self)
source(file.path(here, "common.R"))
source(file.path(here, "peers.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(Matrix))

`%||%` <- function(a, b) if (is.null(a)) b else a

SOLVERS <- strsplit(Sys.getenv("BENCH_RW_SOLVERS", "socp,ecos,clarabel,scs"), ",")[[1]]
STEP <- Sys.getenv("BENCH_RW_STEP", "auto")  # socp_control(step): auto (its default), plain or symmetric
MATCH_TOL <- 1e-6
SECTION <- section_markers("realworld")
GRACE <- 60   # s beyond the time limit before the child is killed (start-up, loading)

# A solver's call, prepared: `solve` is the call alone on data already in
# the solver's form, `result` reads its output into the common shape.  The
# problem p is a real-world instance or the warm-up problem.
prepare_solver <- function(solver, p, time_limit) {
  if (solver == "socp") {
    ctl <- Vantor::socp_control(time_limit = time_limit, threads = 1L, step = STEP)
    return(list(
      solve = function() Vantor::socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g, P = p$P,
                                      control = ctl),
      result = function(r, time) {
        list(status = r$status, raw_status = r$status_meaning, objective = r$objective,
             x = r$x, z = r$z, y = r$y, iterations = as.integer(r$iterations[["total"]]),
             time = time, certificate = r$certificate)
      }))
  }
  switch(solver,
         ecos = peer_ecos_prepare(p$f, p$A, p$b, p$cones, p$E, p$g),
         clarabel = peer_clarabel_prepare(p$f, p$A, p$b, p$cones, p$E, p$g,
                                          time_limit = time_limit, P = p$P),
         peer_scs_prepare(p$f, p$A, p$b, p$cones, p$E, p$g, time_limit = time_limit))
}

# A small problem of every kind the instances have (a half-line, a cone,
# an equality, P), solved once before the timed call: the first call of a
# solver in a process pays for loading and first-touch costs that its
# users pay once per R process, not per solve.
WARM_UP <- list(f = c(0, 0, 1), A = Matrix::sparseMatrix(i = c(1, 2, 3, 4), j = c(3, 1, 2, 3),
                                                           x = c(1, -1, -1, 1), dims = c(4, 3)),
                b = c(1, 0.5, 0.25, 0), cones = c(1L, 3L),
                E = matrix(c(1, -1, 0), 1), g = 0, P = NULL)

# One solve, in the child: a warm-up call, the data converted, then the
# solve call alone timed; the result in a common shape, saved to `out`.
solve_one <- function(solver, inst_file, out, time_limit) {
  p <- readRDS(inst_file)
  res <- tryCatch({
    warm <- prepare_solver(solver, WARM_UP, time_limit)
    warm$solve()
    prep <- prepare_solver(solver, p, time_limit)
    t0 <- .clock()
    r <- prep$solve()
    elapsed <- .elapsed_since(t0)
    r <- prep$result(r, elapsed)
    if (solver != "socp") r$certificate <- peer_certificate(r)
    r
  }, error = function(e) list(status = "error", raw_status = conditionMessage(e)))
  saveRDS(res, out)
}

# The README's tables: expected status and objective per instance (f'x, or
# 1/2 x'Px + f'x in the third group's table, which has a column for P's
# nonzeros), and the group: the first twenty rows, the rest of the first
# table, the third group's table.
read_reference <- function(data_dir) {
  path <- file.path(data_dir, "README.md")
  if (!file.exists(path)) return(NULL)
  l <- grep("^\\| [^ |-]", readLines(path), value = TRUE)
  cells <- lapply(strsplit(l, "\\|"), function(v) trimws(v[-1]))
  # instance, family, source, n, m, cones, E rows, [P nonzeros,] peer
  # outcome, objective
  cells <- Filter(function(v) length(v) %in% 9:10 && v[1] != "instance", cells)
  out <- do.call(rbind, lapply(cells, function(v) data.frame(
    name = v[1], expected = sub(" .*", "", v[length(v) - 1L]),
    ref = suppressWarnings(as.numeric(v[length(v)])), with_p_column = length(v) == 10L,
    stringsAsFactors = FALSE)))
  out$group <- ifelse(out$with_p_column, 3L, ifelse(seq_len(nrow(out)) <= 20L, 1L, 2L))
  out
}

# system2() hands its arguments to the shell: every path is quoted, so that
# a directory name (BENCH_REALWORLD, BENCH_WORK) stays one word.
child_command <- function(solver, inst_file, out, time_limit) {
  c("-k", "10", sprintf("%.0f", time_limit + GRACE),
    shQuote(c(file.path(R.home("bin"), "Rscript"), self, "solve", solver, inst_file, out,
              format(time_limit))))
}

# Runs one child; the saved result, or what became of the process.
run_child <- function(task, out_dir, time_limit) {
  out <- file.path(out_dir, sprintf("%s__%s.rds", task$name, task$solver))
  log <- sub("\\.rds$", ".log", out)
  unlink(out)
  code <- system2("timeout", child_command(task$solver, task$file, out, time_limit),
                  stdout = log, stderr = log)
  if (file.exists(out)) return(readRDS(out))
  what <- if (code %in% c(124L, 137L)) "timeout" else sprintf("crash (exit %d)", code)
  list(status = what, raw_status = paste(tail(readLines(log, warn = FALSE), 3), collapse = " "))
}

# The solver's own words where the status alone does not say it all: a
# peer's "other", socp()'s limits and inaccurate outcomes, failures.
status_note <- function(r) {
  plain <- c("optimal", "infeasible", "unbounded")
  if (r$status %in% plain || is.null(r$raw_status)) return("")
  gsub("[|\n]", " ", substr(r$raw_status, 1, 60))
}

# Scores one result against the data and the reference objective.  The
# primal residuals are kkt_residuals()'s (against the data's scale); the
# dual equation (with P: A'z + E'y = f + P x) and the pair's gap are
# pair_check()'s, the gap as a multiple of socp()'s default tolerance at
# the objective (gap_ratio; <= 1 meets it, to rounding).
score <- function(p, r, ref) {
  row <- list(status = r$status, note = status_note(r), obj_diff = NA_real_,
              primal_cone = NA_real_, equality = NA_real_, dual_cone = NA_real_,
              dual_equation = NA_real_, gap_ratio = NA_real_,
              certificate = NA, iterations = r$iterations %||% NA_integer_,
              time = r$time %||% NA_real_)
  if (!is.null(r$certificate)) row$certificate <- certificate_check_qp(p, r$certificate, p$P)$ok
  objective <- r$objective %||% NA
  # socp()'s objective has the quadratic term; a peer's (which names its
  # solver) is f'x
  if (!is.null(r$x) && !is.null(p$P) && !is.null(r$solver))
    objective <- objective + 0.5 * sum(r$x * drop(as.matrix(p$P %*% r$x)))
  if (!is.null(r$x) && is.finite(objective) && !is.na(ref))
    row$obj_diff <- abs(objective - ref) / max(1, abs(ref))
  if (!is.null(r$x) && r$status %in% c("optimal", "optimal_inaccurate", "other",
                                       "user_limit", "target_attained")) {
    k <- kkt_residuals(p, r$x, r$z, r$y)
    row[names(k)] <- as.list(k)
    pair <- pair_check(p, r$x, r$z, r$y, p$P)
    row$dual_equation <- pair[["dual_equation"]]
    tolerance <- max(1e-10, 1e-8 * max(1, abs(objective)))
    row$gap_ratio <- max(0, abs(pair[["gap"]]) - pair[["gap_rounding"]]) / tolerance
  }
  row
}

# Does a scored row meet the bar: the expected status, and for an optimum
# the objective and every residual within MATCH_TOL; for a proof, a
# certificate that passes the independent check.
meets_bar <- function(row, expected) {
  if (!identical(row$status, expected)) return(FALSE)
  if (expected == "optimal") {
    v <- unlist(row[c("obj_diff", "primal_cone", "equality", "dual_cone", "dual_equation")])
    return(all(is.finite(v)) && all(v <= MATCH_TOL) && isTRUE(row$gap_ratio <= 1))
  }
  isTRUE(row$certificate)
}

fmt_e <- function(v) ifelse(is.na(v), "-", ifelse(v == 0, "0", sprintf("%.1e", v)))
fmt_time <- function(t, limit) ifelse(is.na(t), sprintf("> %g s", limit),
                                      ifelse(t < 1, sprintf("%.0f ms", 1e3 * t), sprintf("%.1f s", t)))
fmt_cert <- function(ok) ifelse(is.na(ok), "-", ifelse(ok, "ok", "fails"))

# Iterations and times by solver over all instances: the median iterations,
# and each solver's time and time per iteration against Clarabel's (the
# geometric mean of the ratios, over all instances and over those with
# n <= 1000).
summary_lines <- function(rows, insts) {
  if (!"clarabel" %in% SOLVERS) return(character(0))
  by <- function(s, field) rows[[field]][rows$solver == s][match(insts$name,
                                                                 rows$name[rows$solver == s])]
  per_iteration <- function(s) by(s, "time") / pmax(by(s, "iterations"), 1)
  ratio <- function(num, den, keep) {
    r <- num[keep] / den[keep]
    r <- r[is.finite(r) & r > 0]
    if (length(r)) sprintf("%.2f", exp(mean(log(r)))) else "-"
  }
  small <- insts$n <= 1000
  line <- function(s) {
    time <- by(s, "time")
    sprintf("| %s | %s | %s | %s | %s |", s, format(median(by(s, "iterations"), na.rm = TRUE)),
            ratio(time, by("clarabel", "time"), TRUE), ratio(time, by("clarabel", "time"), small),
            ratio(per_iteration(s), per_iteration("clarabel"), TRUE))
  }
  c(paste("| solver | median iterations | time / Clarabel's (geometric mean) |",
          "the same, n <= 1000 | time per iteration / Clarabel's |"),
    "|---|---|---|---|---|", vapply(SOLVERS, line, ""))
}

# The markdown section, from the scored rows (a data frame) and the instances.
section_lines <- function(rows, insts, limit, stamp) {
  out <- c(SECTION[1], "## Real-world instances", "",
    paste0("Written by `bash bench/run.sh realworld` (bench/realworld.R), ", stamp, ". ",
           "The ", nrow(insts), " instances of `../shared/realworld/` (public benchmark libraries; ",
           "their README gives the sources and the peers' outcomes). Every solve runs in ",
           "a child R process, timed as the solve call alone after a warm-up call on a small ",
           "problem and with the data converted beforehand, with a time limit of ", limit,
           " s (socp_control(time_limit), ",
           "Clarabel's and SCS's own limits; ECOS has none) and is killed ", GRACE,
           " s later (`timeout`); one BLAS thread. socp() at its defaults; ECOS and ",
           "Clarabel at tolerances 1e-8, SCS (first order) at 1e-6."), "",
    paste0("`obj. diff` = |f'x - ref| / max(1, |ref|), ref the README's optimum. Residuals ",
           "are recomputed from the data and the returned x, z, y: `p. cone` = the largest ",
           "max(||head|| - tail, 0) over the blocks of A x + b and `equality` = max|E x - g|, ",
           "both divided by the primal scale max(1, max|b_i|, max|g_i|, max|A_ij|, max|E_ij|); ",
           "`d. cone` = the same cone violation of z divided by max(1, max|z_i|); ",
           "`d. eq.` = max|A'z + E'y - f| divided by the dual scale ",
           "max(1, max|f_j|, max|A_ij|, max|E_ij|) (y by least squares when a solver ",
           "returns none). `cert.` = the certificate returned with infeasible or unbounded ",
           "(z in K, A'z + E'y = 0 for b'z - g'y = -1; or A d in K, E d = 0 for f'd = -1, ",
           "to 1e-6 of the same scales). Iterations are all phases of socp() together; ",
           "time is the wall-clock time of the solver call; `note` = the solver's own status ",
           "where ours alone does not say it (socp()'s status meaning; ECOS's exit flag, ",
           "Clarabel's and SCS's status)."), "")
  bar <- vapply(SOLVERS, function(s) sum(rows$meets[rows$solver == s]), 0)
  out <- c(out, paste0("**socp() meets the bar on ", bar[["socp"]], " of ", nrow(insts),
                       " instances** (the README's status; for an optimum the objective and ",
                       "every residual within 1e-6; for a proof a certificate that passes). ",
                       "The peers on the same bar: ",
                       paste(sprintf("%s %d", SOLVERS[-1], bar[-1]), collapse = ", "), "."), "",
           summary_lines(rows, insts), "",
           "| instance | n | m | expected | solver | status | obj. diff | p. cone | equality | d. cone | d. eq. | cert. | iterations | time | note |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
  for (i in seq_len(nrow(insts))) {
    for (s in SOLVERS) {
      r <- rows[rows$name == insts$name[i] & rows$solver == s, ]
      head <- if (s == SOLVERS[1]) c(insts$name[i], insts$n[i], insts$m[i], insts$expected[i]) else
        c("", "", "", "")
      st <- if (r$meets) r$status else paste0("**", r$status, "**")
      out <- c(out, paste0("| ", paste(c(head, s, st, fmt_e(r$obj_diff), fmt_e(r$primal_cone),
        fmt_e(r$equality), fmt_e(r$dual_cone), fmt_e(r$dual_equation), fmt_cert(r$certificate),
        ifelse(is.na(r$iterations), "-", r$iterations), fmt_time(r$time, limit), r$note),
        collapse = " | "), " |"))
    }
  }
  c(out, "", "A status in bold misses the bar.", SECTION[2])
}

# Replaces the section in results.md (or appends it), keeping the rest.
write_section <- function(path, lines) replace_section(path, "realworld", lines)

load_instances <- function(data_dir) {
  files <- sort(list.files(data_dir, "\\.rds$", full.names = TRUE))
  if (!length(files)) stop("no instances in ", data_dir)
  probs <- setNames(lapply(files, readRDS), sub("\\.rds$", "", basename(files)))
  refs <- read_reference(data_dir)
  insts <- data.frame(name = names(probs), file = files,
                      n = vapply(probs, function(p) ncol(p$A), 0L),
                      m = vapply(probs, function(p) nrow(p$A), 0L), stringsAsFactors = FALSE)
  insts$expected <- refs$expected[match(insts$name, refs$name)]
  insts$ref <- refs$ref[match(insts$name, refs$name)]
  insts$group <- refs$group[match(insts$name, refs$name)]
  list(probs = probs, insts = insts)
}

# Runs every solver on every instance; the results in WORK/realworld/results.rds.
run_all <- function(data_dir, work) {
  limit <- as.numeric(bench_env("BENCH_RW_TIME_LIMIT", "120"))
  jobs <- as.integer(bench_env("BENCH_RW_JOBS", "4"))
  insts <- load_instances(data_dir)$insts
  out_dir <- file.path(work, "realworld")
  dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
  tasks <- expand.grid(solver = SOLVERS, name = insts$name, stringsAsFactors = FALSE)
  tasks$file <- insts$file[match(tasks$name, insts$name)]
  # the largest first, so that the slow ones do not end the run alone
  tasks <- tasks[order(-insts$m[match(tasks$name, insts$name)]), ]
  results <- parallel::mclapply(seq_len(nrow(tasks)), function(k)
    run_child(tasks[k, ], out_dir, limit), mc.cores = jobs, mc.preschedule = FALSE)
  saveRDS(list(tasks = tasks, results = results, limit = limit,
               stamp = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
          file.path(out_dir, "results.rds"))
}

# Scores the saved results and writes the section of BENCH_DIR/results.md.
report_all <- function(data_dir, work, bench_dir) {
  L <- load_instances(data_dir)
  insts <- L$insts
  out_dir <- file.path(work, "realworld")
  run <- readRDS(file.path(out_dir, "results.rds"))
  tasks <- run$tasks
  rows <- do.call(rbind, lapply(seq_len(nrow(tasks)), function(k) {
    t <- tasks[k, ]; i <- match(t$name, insts$name)
    ref <- insts$ref[i]
    if (is.na(ref) && identical(insts$expected[i], "optimal"))
      ref <- peer_reference(run$results, tasks, t$name)
    row <- score(L$probs[[t$name]], run$results[[k]], ref)
    row$meets <- meets_bar(row, insts$expected[i])
    data.frame(name = t$name, solver = t$solver, row, stringsAsFactors = FALSE)
  }))
  write.csv(rows, file.path(out_dir, "scores.csv"), row.names = FALSE)
  write_section(file.path(bench_dir, "results.md"),
                section_lines(rows, insts, run$limit, run$stamp))
  cat(sprintf("realworld: socp() meets the bar on %d of %d instances\n",
              sum(rows$meets[rows$solver == "socp"]), nrow(insts)))
}

# Without a README value: the objective of an interior-point peer that solved it.
peer_reference <- function(results, tasks, name) {
  for (s in c("clarabel", "ecos")) {
    r <- results[[which(tasks$name == name & tasks$solver == s)]]
    if (identical(r$status, "optimal")) return(r$objective)
  }
  NA_real_
}

# socp()'s row per instance against the README's outcome, as a Markdown
# table with the totals by group (printed; the rows to WORK/realworld/socp.csv).
socp_table <- function(data_dir, work) {
  L <- load_instances(data_dir)
  insts <- L$insts
  run <- readRDS(file.path(work, "realworld", "results.rds"))
  k_of <- function(name) which(run$tasks$name == name & run$tasks$solver == "socp")
  rows <- do.call(rbind, lapply(seq_len(nrow(insts)), function(i) {
    row <- score(L$probs[[insts$name[i]]], run$results[[k_of(insts$name[i])]], insts$ref[i])
    row$meets <- meets_bar(row, insts$expected[i])
    row$note <- NULL
    data.frame(name = insts$name[i], group = insts$group[i], expected = insts$expected[i],
               row, stringsAsFactors = FALSE)
  }))
  rows <- rows[order(rows$group, rows$name), ]
  write.csv(rows, file.path(work, "realworld", "socp.csv"), row.names = FALSE)
  cat("| instance | group | expected | socp() | obj. diff | p. cone | equality | d. cone | d. eq. | gap / tol | cert. | time | right |\n")
  cat("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n")
  for (i in seq_len(nrow(rows))) with(rows[i, ], cat(sprintf(
    "| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", name, group, expected,
    status, fmt_e(obj_diff), fmt_e(primal_cone), fmt_e(equality), fmt_e(dual_cone),
    fmt_e(dual_equation), fmt_e(gap_ratio), fmt_cert(certificate),
    if (status == "error") "-" else fmt_time(time, run$limit), if (meets) "yes" else "**no**")))
  cat("\n| group | instances | right |\n|---|---|---|\n")
  for (g in sort(unique(rows$group)))
    cat(sprintf("| %d | %d | %d |\n", g, sum(rows$group == g), sum(rows$meets[rows$group == g])))
  cat(sprintf("| all | %d | %d |\n", nrow(rows), sum(rows$meets)))
}

switch(args[1],
       table = socp_table(args[2], args[3]),
       solve = solve_one(args[2], args[3], args[4], as.numeric(args[5])),
       run = run_all(args[2], args[3]),
       report = report_all(args[2], args[3], args[4]),
       stop("usage: realworld.R run DATA_DIR WORK | report DATA_DIR WORK BENCH_DIR | ",
            "solve SOLVER FILE OUT LIMIT"))
