# Many small problems at once: a batch of random problems with n = 20 and 15
# cones, solved (a) by a loop of socp() calls, (b) by a loop of ECOS calls
# from R on the data already in ECOS's layout (converted once, before the
# clock starts) and (c) by socp_batch(problems, threads = NULL) where the
# package has it; (c) must return the loop's x exactly.  Writes the section
# "Batches" of bench/results.md (replacing it, the other sections untouched)
# and the raw results to WORK/batch/.
#
#   Rscript bench/batch.R WORK BENCH_DIR [COUNT]
#
# COUNT (or BENCH_BATCH_COUNT; default 1000) problems are timed and the times
# scaled to BATCH_SIZE = 10,000; COUNT = 10000 runs the whole batch.  The
# problems come from one seeded stream, so the first COUNT are the same for
# every COUNT.  VANTOR_LIB: library holding Vantor.

args <- commandArgs(trailingOnly = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                        value = TRUE)[1])))
source(file.path(here, "generate.R"))   # the generators (and common.R)
source(file.path(here, "peers.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(Matrix))

BATCH_SIZE <- 10000L
BATCH_N <- 20L
BATCH_CONES <- rep(c(3L, 4L, 5L), each = 5L)   # 15 cones, m = 60 = 3 n
BATCH_SEED <- 9000L
# socp_batch() is timed this many times (the median is reported): one call
# takes under a second, where the scheduling of the forked processes and
# the collection of their results vary from run to run.
BATCH_RUNS <- 5L

# The first `count` problems of the batch: the random dense family's
# construction (A ~ N(0, 1/n), A x0 + b and z0 random interior points,
# f = A'z0), so every problem is strictly feasible on both sides and bounded.
batch_problems <- function(count) {
  set.seed(BATCH_SEED, kind = "Mersenne-Twister", normal.kind = "Inversion",
           sample.kind = "Rejection")
  lapply(seq_len(count), function(i) {
    p <- gen_random(BATCH_N, BATCH_CONES, "batch", i, BATCH_SEED)
    list(f = p$f, A = p$A, b = p$b, cones = p$cones)
  })
}

# A loop over the problems: `solve(k)` returns list(x, status) of problem k.
time_loop <- function(solve, count) {
  solve(1L)   # warm-up
  out <- vector("list", count)
  invisible(gc())   # every method starts from a collected heap
  t0 <- now()
  for (k in seq_len(count)) out[[k]] <- solve(k)
  list(time = now() - t0, x = lapply(out, `[[`, "x"),
       status = vapply(out, `[[`, "", "status"))
}

socp_loop <- function(probs) {
  socp <- Vantor::socp
  time_loop(function(k) {
    p <- probs[[k]]
    r <- socp(p$f, p$A, p$b, p$cones)
    list(x = r$x, status = r$status)
  }, length(probs))
}

ECOS_FLAG <- c("0" = "optimal", "1" = "infeasible", "2" = "unbounded")

ecos_loop <- function(probs) {
  preps <- lapply(probs, function(p) peer_ecos_prepare(p$f, p$A, p$b, p$cones))
  time_loop(function(k) {
    r <- preps[[k]]$solve()
    flag <- as.character(r$retcodes[["exitFlag"]])
    list(x = r$x, status = if (flag %in% names(ECOS_FLAG)) ECOS_FLAG[[flag]] else
      paste("exitFlag", flag))
  }, length(probs))
}

# socp_batch() on the same problems, or NULL when the package has none.
batch_run <- function(probs) {
  ns <- asNamespace("Vantor")
  if (!exists("socp_batch", envir = ns, inherits = FALSE)) return(NULL)
  socp_batch <- get("socp_batch", envir = ns)
  socp_batch(probs[1:min(2L, length(probs))], threads = NULL)   # warm-up
  times <- numeric(BATCH_RUNS)
  for (k in seq_len(BATCH_RUNS)) {
    res <- NULL
    invisible(gc())
    t0 <- now()
    res <- socp_batch(probs, threads = NULL)
    times[k] <- now() - t0
  }
  list(time = stats::median(times), times = times, x = lapply(res, `[[`, "x"),
       status = vapply(res, function(r) as.character(r$status), ""))
}

status_summary <- function(st) {
  tab <- table(st)
  paste(sprintf("%s %d", names(tab), as.integer(tab)), collapse = ", ")
}

run_all <- function(count) {
  RhpcBLASctl::blas_set_num_threads(1L)
  probs <- batch_problems(count)
  # a copy kept apart: no solver may change the problems it is handed
  # (ECOS_csolve scales its data in place), or the loops would not solve
  # the same problems and x could not be compared bit for bit
  pristine <- unserialize(serialize(probs, NULL))
  message(sprintf("batch: %d problems, n = %d, m = %d", count, BATCH_N, sum(BATCH_CONES)))
  loop <- socp_loop(probs)
  message(sprintf("socp() loop: %.2f s", loop$time))
  ecos <- ecos_loop(probs)
  message(sprintf("ECOS loop: %.2f s", ecos$time))
  batch <- batch_run(probs)
  if (!is.null(batch)) {
    batch$identical <- sum(mapply(identical, batch$x, loop$x))
    message(sprintf("socp_batch(): %.2f s, %d of %d x identical to the loop's",
                    batch$time, batch$identical, count))
  }
  intact <- identical(probs, pristine)
  if (!intact) message("batch: a solver changed the problems it was handed")
  obj <- vapply(seq_len(count), function(k) sum(probs[[k]]$f * loop$x[[k]]), 0)
  obj_ecos <- vapply(seq_len(count), function(k) sum(probs[[k]]$f * ecos$x[[k]]), 0)
  both <- loop$status == "optimal" & ecos$status == "optimal"
  list(count = count, loop = loop, ecos = ecos, batch = batch, intact = intact,
       obj_diff = if (any(both)) max(abs(obj - obj_ecos)[both] / pmax(1, abs(obj_ecos[both]))) else NA,
       cores = parallel::detectCores(),
       stamp = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
       blas = paste(extSoftVersion()[["BLAS"]]),
       versions = vapply(c("Vantor", "ECOSolveR"), function(k) format(packageVersion(k)), ""))
}

fmt_s <- function(t) ifelse(t < 1, sprintf("%.0f ms", 1e3 * t), sprintf("%.2f s", t))
fmt_us <- function(t) ifelse(t < 1e-3, sprintf("%.0f µs", 1e6 * t), sprintf("%.2f ms", 1e3 * t))

# The markdown section from the saved run.
section_lines <- function(run) {
  scale <- BATCH_SIZE / run$count
  ref <- run$loop$time
  row <- function(what, r, note) {
    paste0("| ", paste(c(what, format(run$count, big.mark = ","), fmt_s(r$time),
                         fmt_s(r$time * scale), fmt_us(r$time / run$count),
                         sprintf("%.2f", ref / r$time), sprintf("%.2f", run$ecos$time / r$time),
                         status_summary(r$status), note), collapse = " | "), " |")
  }
  mk <- section_markers("batch")
  timed <- if (run$count == BATCH_SIZE) "all 10,000 problems are timed" else
    sprintf("the first %s problems are timed and the time for 10,000 is that time x %g",
            format(run$count, big.mark = ","), scale)
  out <- c(mk[1], "## Batches", "",
    paste0("Written by `bash bench/run.sh batch` (bench/batch.R), ", run$stamp, "; one BLAS ",
           "thread (", run$blas, "), ", run$cores, " cores; Vantor ", run$versions[["Vantor"]],
           ", ECOSolveR ", run$versions[["ECOSolveR"]], ". A batch of 10,000 random problems ",
           "with n = ", BATCH_N, " and ", length(BATCH_CONES), " cones, five each of sizes ",
           "3, 4 and 5 (m = ", sum(BATCH_CONES), "), built like the random dense family of ",
           "bench/generate.R (A ~ N(0, 1/n), A x0 + b and z0 random interior points, f = A'z0: ",
           "strictly feasible on both sides, so bounded), from one stream seeded with ",
           BATCH_SEED, "; ", timed, " (`BENCH_BATCH_COUNT`)."), "",
    paste0("Each method starts from a collected heap (`gc()`). ",
           "Each loop calls the solver once per problem from R, after one warm-up call, and ",
           "keeps x and the status: `socp(f, A, b, cones)` at its defaults; `ECOS_csolve` at ",
           "tolerances 1e-8 on the data already in ECOS's layout (converted once, before the ",
           "clock starts, as a user holding data in ECOS's format would). ",
           "`socp_batch(problems, threads = NULL)` takes the list of problems (fields f, A, b, ",
           "cones) in one call, after a warm-up call on two problems; it is timed ",
           length(run$batch$times), " times and its time is the median (the runs took ",
           paste(fmt_s(sort(run$batch$times)), collapse = ", "), "); its x must equal the ",
           "loop's bit for bit. The problems ",
           if (run$intact) "were" else "**were not**", " the same after all runs as before ",
           "(no solver changed its input). Largest ",
           "|f'x(socp) - f'x(ECOS)| / max(1, |f'x(ECOS)|) over the problems both solve: ",
           sprintf("%.1e", run$obj_diff), "."), "",
    "| method | problems timed | time | time for 10,000 | per problem | socp() loop / this | ECOS loop / this | statuses | note |",
    "|---|---|---|---|---|---|---|---|---|",
    row("loop of `socp()`", run$loop, ""),
    row("loop of ECOS (`ECOS_csolve`)", run$ecos, ""))
  out <- c(out, if (is.null(run$batch))
    "| `socp_batch()` | - | - | - | - | - | - | - | skipped: the package has no `socp_batch()` |" else
    row("`socp_batch(threads = NULL)`", run$batch,
        sprintf("x identical to the loop's on %d of %d", run$batch$identical, run$count)))
  c(out, mk[2])
}

if (sys.nframe() == 0L) {
  work <- args[1]; bench_dir <- args[2]
  count <- as.integer(if (length(args) >= 3) args[3] else bench_env("BENCH_BATCH_COUNT", "1000"))
  stopifnot(!is.na(count), count >= 1L, count <= BATCH_SIZE)
  run <- run_all(count)
  dir.create(file.path(work, "batch"), recursive = TRUE, showWarnings = FALSE)
  saveRDS(run, file.path(work, "batch", "results.rds"))
  replace_section(file.path(bench_dir, "results.md"), "batch", section_lines(run))
}
