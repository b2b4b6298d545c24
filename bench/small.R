# socp(), ECOS, Clarabel and SCS on every small instance (n <= 50): the
# balls of n = 3, 10 and 30, the bench families' sizes up to 50 (generate.R,
# mode `small`), the disc (minimise x1 + x2 subject to ||(x1, x2)|| <= 1)
# and the real-world instances with n <= 50; and a loop of 1000 different
# small solves by socp() and by ECOS.  On small problems the fixed cost of a
# call decides the time, so every solver is timed as a user calls it from R:
# socp() on f, A, b and cones from no start at its defaults; each peer on
# the data already in its own layout (the conversion, done once, is outside
# the clock).  Writes the
# section "Small problems" of bench/results.md (replacing it, the other
# sections untouched) and the raw results to WORK/small/.
#
#   Rscript bench/small.R WORK BENCH_DIR REALWORLD_DIR
#
# Environment: BENCH_SMALL_BUDGET (s of timed calls per solver and instance,
# default 0.2), VANTOR_LIB (library holding Vantor).

args <- commandArgs(trailingOnly = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                        value = TRUE)[1])))
source(file.path(here, "generate.R"))   # the generators (and common.R)
source(file.path(here, "peers.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(Matrix))

SOLVERS <- c("socp", "ecos", "clarabel", "scs")
MAX_N <- 50L
TARGET_RATIO <- 1.5   # socp() against ECOS on every instance of this table

# minimise x1 + x2 subject to ||(x1, x2)|| <= 1: u = (x1, x2, 1), tail last
disc_instance <- function() {
  list(name = "disc", f = c(1, 1), A = rbind(diag(2), c(0, 0)), b = c(0, 0, 1),
       cones = 3L, E = NULL, g = NULL)
}

# minimise f'x subject to ||x|| <= 1 (u = (x, 1), tail last), f ~ N(0, 1)
# from the seed n: the smallest problems, where a call's fixed cost is most
# of its time.
ball_problem <- function(n, seed = n) {
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion")
  list(f = stats::rnorm(n), A = rbind(diag(n), 0), b = c(numeric(n), 1), cones = n + 1L,
       E = NULL, g = NULL)
}
BALL_SIZES <- c(3L, 10L, 30L)
ball_instances <- function() {
  lapply(BALL_SIZES, function(n) c(list(name = sprintf("ball_%04d", n)), ball_problem(n)))
}

# The loop: LOOP_COUNT different balls, n = 3 to 10 in turn and f from the
# seed k, solved one after another by socp() and by ECOS (each problem
# already in ECOS's layout, converted before the clock starts), after one
# warm-up solve; the loop is timed LOOP_RUNS times and the median kept.
LOOP_COUNT <- 1000L
LOOP_RUNS <- 5L
loop_problems <- function() {
  lapply(seq_len(LOOP_COUNT), function(k) ball_problem(3L + (k - 1L) %% 8L, seed = 1000L + k))
}

# Each loop times the bare calls; the statuses are read afterwards, from
# one more pass outside the clock.
time_loops <- function() {
  probs <- loop_problems()
  socp <- Vantor::socp
  socp_solve <- function(k) {
    p <- probs[[k]]
    socp(p$f, p$A, p$b, p$cones)
  }
  preps <- lapply(probs, function(p) peer_ecos_prepare(p$f, p$A, p$b, p$cones))
  ecos_solve <- function(k) preps[[k]]$solve()
  time_one_loop <- function(solve, status) {
    solve(1L)
    times <- vapply(seq_len(LOOP_RUNS), function(r) {
      t0 <- now()
      for (k in seq_along(probs)) solve(k)
      now() - t0
    }, 0)
    statuses <- vapply(seq_along(probs), function(k) status(k, solve(k)), "")
    list(time = stats::median(times), optimal = sum(statuses == "optimal"))
  }
  list(socp = time_one_loop(socp_solve, function(k, r) r$status),
       ecos = time_one_loop(ecos_solve, function(k, r) preps[[k]]$result(r, NA_real_)$status))
}

# The bench families' instances of size <= 50, generated into WORK/small.
family_instances <- function(work) {
  dir <- file.path(work, "small")
  unlink(file.path(dir, "instances"), recursive = TRUE)
  capture.output(generate_all(dir, "small"))
  lapply(list_instances(dir), function(d) {
    p <- read_instance(d)
    list(name = p$name, f = p$f, A = p$A, b = p$b, cones = p$cones, E = NULL, g = NULL)
  })
}

# The real-world instances with n <= 50, without those with a quadratic
# term (P): ECOS takes none, and solved without it they would be other
# problems.
realworld_instances <- function(data_dir) {
  files <- sort(list.files(data_dir, "\\.rds$", full.names = TRUE))
  probs <- lapply(files, function(f) {
    p <- readRDS(f)
    list(name = sub("\\.rds$", "", basename(f)), f = p$f, A = p$A, b = p$b,
         cones = as.integer(p$cones), E = p$E, g = p$g, quadratic = !is.null(p$P))
  })
  Filter(function(p) ncol(p$A) <= MAX_N && !p$quadratic, probs)
}

# One solver on one instance: the timed call and, from its result, the status
# and the objective f'x.
prepare <- function(solver, p) {
  if (solver == "socp") {
    socp <- Vantor::socp
    solve <- if (is.null(p$E)) function() socp(p$f, p$A, p$b, p$cones) else
      function() socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g)
    return(list(solve = solve, result = function(r) list(status = r$status,
                                                         objective = r$objective)))
  }
  prep <- get(paste0("peer_", solver, "_prepare"))(p$f, p$A, p$b, p$cones, p$E, p$g)
  list(solve = prep$solve, result = function(r) {
    res <- prep$result(r, NA_real_)
    # a peer's "other" in its own words (ECOS's exit flag, Clarabel's and SCS's status)
    if (res$status == "other")
      res$status <- sprintf("other (%s)", substr(gsub("[|\n]", " ", res$raw_status), 1, 50))
    res[c("status", "objective")]
  })
}

time_one <- function(solver, p, budget) {
  out <- tryCatch({
    s <- prepare(solver, p)
    tm <- time_budget(s$solve, budget)
    c(s$result(tm$result), time = tm$time, calls = tm$calls)
  }, error = function(e) list(status = "error", objective = NA_real_, time = NA_real_,
                              calls = 0L, message = conditionMessage(e)))
  data.frame(name = p$name, solver = solver, status = out$status,
             objective = out$objective, time = out$time, calls = out$calls,
             stringsAsFactors = FALSE)
}

run_all <- function(work, rw_dir, budget) {
  RhpcBLASctl::blas_set_num_threads(1L)
  # The first socp() of a process measures the BLAS's speed (a few ms):
  # done here, it is not taken for the first instance's time.
  invisible(with(disc_instance(), Vantor::socp(f, A, b, cones)))
  probs <- c(ball_instances(), family_instances(work), list(disc_instance()),
             realworld_instances(rw_dir))
  insts <- data.frame(name = vapply(probs, `[[`, "", "name"),
                      n = vapply(probs, function(p) ncol(p$A), 0L),
                      m = vapply(probs, function(p) nrow(p$A), 0L),
                      L = vapply(probs, function(p) length(p$cones), 0L),
                      p = vapply(probs, function(p) if (is.null(p$E)) 0L else nrow(p$E), 0L),
                      stringsAsFactors = FALSE)
  rows <- do.call(rbind, lapply(probs, function(p) {
    r <- do.call(rbind, lapply(SOLVERS, time_one, p = p, budget = budget))
    message(sprintf("%-18s %s", p$name, paste(sprintf("%s %.3g ms", r$solver, 1e3 * r$time),
                                             collapse = "  ")))
    r
  }))
  loops <- time_loops()
  message(sprintf("loop of %d: socp %.3g ms, ecos %.3g ms", LOOP_COUNT, 1e3 * loops$socp$time,
                  1e3 * loops$ecos$time))
  list(insts = insts, rows = rows, loops = loops, budget = budget,
       stamp = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
       blas = paste(extSoftVersion()[["BLAS"]]),
       versions = vapply(c("Vantor", "ECOSolveR", "clarabel", "scs"),
                         function(k) format(packageVersion(k)), ""))
}

fmt_t <- function(t) ifelse(is.na(t), "-", ifelse(t < 1e-3, sprintf("%.0f µs", 1e6 * t),
                            ifelse(t < 1, sprintf("%.3g ms", 1e3 * t), sprintf("%.2f s", t))))
fmt_rel <- function(v) ifelse(is.na(v), "-", ifelse(v == 0, "0", sprintf("%.1e", v)))

# The markdown section from the saved run.
section_lines <- function(run) {
  insts <- run$insts; rows <- run$rows
  get <- function(nm, s, what) rows[[what]][rows$name == nm & rows$solver == s]
  ratio <- vapply(insts$name, function(nm) get(nm, "socp", "time") / get(nm, "ecos", "time"), 0)
  ok <- sum(ratio <= TARGET_RATIO, na.rm = TRUE)
  worst <- which.max(ratio)
  mk <- section_markers("small")
  out <- c(mk[1], "## Small problems", "",
    paste0("Written by `bash bench/run.sh small` (bench/small.R), ", run$stamp, "; one BLAS ",
           "thread (", run$blas, "); Vantor ", run$versions[["Vantor"]], ", ECOSolveR ",
           run$versions[["ECOSolveR"]], ", clarabel ", run$versions[["clarabel"]], ", scs ",
           run$versions[["scs"]], ". Every instance with n <= ", MAX_N, ": the balls (minimise ",
           "f'x subject to ||x|| <= 1, f ~ N(0, 1) from the seed n), the bench families' ",
           "sizes up to 50 (bench/generate.R; robust_ls_0050 and sum_dist_0050 have n = 52), ",
           "the disc (minimise x1 + x2 subject to ||(x1, x2)|| <= 1) and the instances of ",
           "`../shared/realworld/` with n <= ", MAX_N, " and no quadratic term (ECOS takes ",
           "none)."), "",
    paste0("Each time is the whole R call as a user makes it: `socp(f, A, b, cones)` (with E, g ",
           "where the instance has them) from no start at its defaults; ECOS (`ECOS_csolve`), ",
           "Clarabel (`clarabel()`) and SCS (`scs()`) on the data already in their own layout ",
           "(rows permuted, scalar first, sparse G): that conversion is done once, outside the ",
           "timed part, since a user holding data in the peer's format would not convert it ",
           "for each call. ECOS and Clarabel at tolerances 1e-8, SCS (first order) at 1e-6. ",
           "Time = median over up to 7 groups of back-to-back calls, about ", run$budget,
           " s of calls per solver and instance (at least 3 calls), after one warm-up call. ",
           "`m` = cone rows, `p` = equality rows; `obj. diff` = |f'x(socp) - f'x(peer)| / ",
           "max(1, |f'x(peer)|), the peer ECOS, or Clarabel where ECOS is not optimal; a peer's ",
           "`other` with its own status."), "",
    sprintf(paste0("**socp() is within %.1fx of ECOS on %d of %d instances**; the largest ",
                   "ratio is %.1f (%s), the median %.1f."),
            TARGET_RATIO, ok, nrow(insts), ratio[worst], insts$name[worst],
            stats::median(ratio, na.rm = TRUE)), "",
    "| instance | n | m | p | L | socp() | ECOS | Clarabel | SCS | socp() / ECOS | status socp() / ECOS / Clarabel / SCS | obj. diff |",
    "|---|---|---|---|---|---|---|---|---|---|---|---|")
  for (i in seq_len(nrow(insts))) {
    nm <- insts$name[i]
    st <- vapply(SOLVERS, function(s) get(nm, s, "status"), "")
    ref <- c("ecos", "clarabel")[st[c("ecos", "clarabel")] == "optimal"][1]
    diff <- if (st[["socp"]] == "optimal" && !is.na(ref)) {
      o <- get(nm, ref, "objective")
      abs(get(nm, "socp", "objective") - o) / max(1, abs(o))
    } else NA
    out <- c(out, paste0("| ", paste(c(nm, insts$n[i], insts$m[i], insts$p[i], insts$L[i],
      fmt_t(vapply(SOLVERS, function(s) get(nm, s, "time"), 0)),
      ifelse(is.na(ratio[i]), "-", sprintf("%.1f", ratio[i])),
      paste(st, collapse = " / "), fmt_rel(diff)), collapse = " | "), " |"))
  }
  lp <- run$loops
  if (!is.null(lp)) {
    out <- c(out, "", sprintf(paste0(
      "**A loop of %d small solves** (balls of n = 3 to 10 in turn, f from the seed; ",
      "each loop timed %d times after a warm-up call, the median kept; ECOS on the data ",
      "converted beforehand): socp() %s (%s a solve, %d optimal), ECOS %s (%s a solve, ",
      "%d optimal): **ratio %.2f**."),
      LOOP_COUNT, LOOP_RUNS, fmt_t(lp$socp$time), fmt_t(lp$socp$time / LOOP_COUNT),
      lp$socp$optimal, fmt_t(lp$ecos$time), fmt_t(lp$ecos$time / LOOP_COUNT), lp$ecos$optimal,
      lp$socp$time / lp$ecos$time))
  }
  c(out, mk[2])
}

if (sys.nframe() == 0L) {
  work <- args[1]; bench_dir <- args[2]; rw_dir <- args[3]
  budget <- as.numeric(bench_env("BENCH_SMALL_BUDGET", "0.2"))
  run <- run_all(work, rw_dir, budget)
  saveRDS(run, file.path(work, "small", "results.rds"))
  write.csv(run$rows, file.path(work, "small", "times.csv"), row.names = FALSE)
  replace_section(file.path(bench_dir, "results.md"), "small", section_lines(run))
}
