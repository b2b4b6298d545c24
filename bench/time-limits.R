# Time limits and the cost estimate, on the public instances.
#
# For each instance and each time limit T, one socp() call in a fresh R
# process (so that the peak memory is that solve's): the elapsed time
# against T, the status, the iterations, the estimate of the time per
# iteration (socp()'s message, from src/pipeline/base/cost.h) against the
# measured one (the progress callback's clock between chunks, median over
# the chunks), and the estimate of the memory against the process's peak
# resident size (VmHWM, which includes R itself and the data as loaded).
#
# Usage: VANTOR_LIB=<lib> OPENBLAS_NUM_THREADS=1 Rscript bench/time-limits.R [out.tsv]
#   BENCH_TL_LIMITS="5 30 120"   time limits (seconds)
#   BENCH_TL_INSTANCES="..."     instance names in ../shared/realworld
#   BENCH_TL_JOBS=2              solves at once
# Then bench/time-limits.R report out.tsv prints the markdown table.

args <- commandArgs(trailingOnly = TRUE)
lib <- Sys.getenv("VANTOR_LIB", "")
data_dir <- Sys.getenv("BENCH_TL_DATA", "/work/shared/realworld")

worker <- function(file, limit) {
  suppressMessages(library(Matrix))
  library(Vantor, lib.loc = if (nzchar(lib)) lib)
  p <- readRDS(file)
  stamps <- list()
  progress <- function(info)
    stamps[[length(stamps) + 1L]] <<- c(as.double(Sys.time()), info$iterations)
  k <- if (is.null(p$E)) 0L else nrow(p$E)
  # A build without the estimate (an earlier version, for comparison): NA.
  estimate <- function(...) {
    if (!exists(".cost_estimate", asNamespace("Vantor")))
      return(c(iteration_seconds = NA, bytes = NA))
    Vantor:::.cost_estimate(length(p$f), p$cones, k, ...)
  }
  dense <- estimate()
  est <- if (k == 0L) estimate(shares = Vantor:::.cone_shares(as.matrix(p$A), p$cones)) else dense
  t0 <- Sys.time()
  r <- suppressMessages(socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g,
                             control = socp_control(time_limit = limit, progress = progress)))
  elapsed <- as.double(Sys.time() - t0, units = "secs")
  per_iter <- NA_real_
  if (length(stamps) >= 2L) {
    s <- do.call(rbind, stamps)
    d <- diff(s[, 1L]) / pmax(diff(s[, 2L]), 1)
    per_iter <- stats::median(d[diff(s[, 2L]) > 0])
  }
  status <- readLines("/proc/self/status")
  hwm <- as.double(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE))) * 1024
  refused <- !is.na(r$note) && grepl("stopped before the time limit", r$note)
  cat(sprintf("%s\t%d\t%d\t%d\t%d\t%g\t%.2f\t%s\t%d\t%.3g\t%.3g\t%.3g\t%.3g\t%.3g\t%s\n",
              sub("\\.rds$", "", basename(file)), length(p$f), sum(p$cones), length(p$cones), k,
              limit, elapsed, r$status_code, r$iterations[["total"]],
              dense[["iteration_seconds"]], est[["iteration_seconds"]], per_iter, est[["bytes"]],
              hwm, refused))
}

header <- c("instance", "n", "m", "L", "k", "T", "elapsed", "status", "iterations",
            "dense_per_iter", "est_per_iter", "measured_per_iter", "est_bytes", "peak_rss",
            "refused")

report <- function(file) {
  d <- utils::read.delim(file, header = FALSE, col.names = header)
  statuses <- c("optimal", "optimal_inaccurate", "target_attained", "target_unattainable",
                "infeasible", "infeasible_inaccurate", "unbounded", "unbounded_inaccurate",
                "iteration_limit", "time_limit", "interrupted", "solver_error")
  cat("| instance | n | m | L | T (s) | elapsed (s) | status | iterations | dense est. s/iter |",
      " est. s/iter | measured s/iter | est./measured | est. memory | peak RSS | refused |\n",
      sep = "")
  cat("|---|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---|\n")
  mb <- function(b) sprintf("%.0f MB", b / 2^20)
  for (i in seq_len(nrow(d))) {
    x <- d[i, ]
    cat(sprintf(paste("| %s | %d | %d | %d | %g | %.1f | %s | %d | %.3g | %.3g | %s | %s | %s |",
                      "%s | %s |\n"),
                x$instance, x$n, x$m, x$L, x$T, x$elapsed, statuses[x$status], x$iterations,
                x$dense_per_iter, x$est_per_iter,
                if (is.na(x$measured_per_iter)) "-" else sprintf("%.3g", x$measured_per_iter),
                if (is.na(x$measured_per_iter)) "-" else
                  sprintf("%.2f", x$est_per_iter / x$measured_per_iter),
                mb(x$est_bytes), mb(x$peak_rss), if (x$refused) "yes" else ""))
  }
}

if (length(args) >= 1L && args[1L] == "worker") {
  worker(args[2L], as.double(args[3L]))
} else if (length(args) >= 1L && args[1L] == "report") {
  report(args[2L])
} else {
  out <- if (length(args)) args[1L] else "time-limits.tsv"
  limits <- as.double(strsplit(Sys.getenv("BENCH_TL_LIMITS", "5 30 120"), " +")[[1L]])
  instances <- strsplit(Sys.getenv("BENCH_TL_INSTANCES", paste(
    "sched_50_50_orig nql30 CVXQP2_M ecos_MPC02 GOULDQP2 classical_200_1 ash958_lasso",
    "QSCTAP1")), " +")[[1L]]
  jobs <- as.integer(Sys.getenv("BENCH_TL_JOBS", "2"))
  script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  runs <- expand.grid(instance = instances, limit = limits, stringsAsFactors = FALSE)
  lines <- parallel::mclapply(seq_len(nrow(runs)), function(i) {
    file <- file.path(data_dir, paste0(runs$instance[i], ".rds"))
    system2(file.path(R.home("bin"), "Rscript"),
            c(script, "worker", shQuote(file), runs$limit[i]), stdout = TRUE)
  }, mc.cores = jobs, mc.preschedule = FALSE)
  writeLines(unlist(lines), out)
  report(out)
}
