# Helper runs of the core for the BLAS bound and the profiles.
#   count_calls.R WORK NAME              one run from (x0, z0) to the relative
#                                        gap 1e-8 (under blascount.so: the call
#                                        counts); prints "iterations m L"
#   count_calls.R --mid WORK NAME PREFIX K
#                                        K iterations from (x0, z0); writes the
#                                        iterate to PREFIX_x.bin, PREFIX_z.bin
#   count_calls.R --summary WORK NAME COUNTS META
#                                        prints the mean plane-search tries and
#                                        dgrad calls per iteration
#   count_calls.R --profile WORK NAME K  K iterations (for callgrind / perf)
#   count_calls.R --time WORK NAME REPS  after a second of warm-up, at least
#                                        REPS runs (and 2 s) to the relative
#                                        gap 1e-8; prints the least seconds per
#                                        iteration (the clock covers the .C
#                                        call alone, as in run_r.R)
args <- commandArgs(trailingOnly = TRUE)
mode <- if (startsWith(args[1], "--")) args[1] else "--count"
if (mode != "--count") args <- args[-1]
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "common.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
inst <- read_instance(file.path(args[1], "instances", args[2]))
L <- length(inst$cones)
NU <- core_nu()

core <- function(limit) {
  ns <- asNamespace("Vantor")
  gw <- .C(ns$C_socp_getwork, L, inst$cones, inst$n, limit, 0L,
           rows = 0L, cols = 0L, rw = 0L, iw = 0L)
  .C(ns$C_socp_with_info, L, inst$cones, inst$n, inst$f, inst$A, inst$b,
     x = inst$x0, z = inst$z0, 0, 1e-8, 0, iterations = limit, NU,
     status = 0L, 0L, double(0), double(gw$rw), integer(gw$iw), info = 0L)
}

if (mode == "--count") {
  r <- core(1000L)
  cat(r$iterations, inst$m, L, "\n")
} else if (mode == "--mid") {
  r <- core(as.integer(args[4]))
  write_dbl(r$x, paste0(args[3], "_x.bin"))
  write_dbl(r$z, paste0(args[3], "_z.bin"))
} else if (mode == "--summary") {
  cnt <- read.table(args[3], col.names = c("len", "count"))
  meta <- scan(args[4], quiet = TRUE)
  k <- meta[1]; m <- meta[2]; Lc <- meta[3]
  cm <- sum(cnt$count[cnt$len == m]); cl <- sum(cnt$count[cnt$len == Lc])
  # a run of k iterations copies length m 1 + 3k + 2 * tries times and
  # length L 4 * dgrad-calls times
  cat(sprintf("%.3f %.3f\n", (cm - 1 - 3 * k) / (2 * k), cl / (4 * k)))
} else if (mode == "--time") {
  # A fresh process runs its first few solves up to 1.8 times slower (page
  # faults in the workspace and BLAS buffers, the CPU clocking up), so it
  # warms up for a second of solves before the clock counts, and then takes
  # at least REPS runs and two seconds of them.
  t_end <- now() + 1
  repeat { core(1000L); if (now() >= t_end) break }
  per <- numeric(0); t_end <- now() + 2
  while (length(per) < as.integer(args[3]) || now() < t_end) {
    t0 <- now(); r <- core(1000L); per <- c(per, (now() - t0) / r$iterations)
  }
  cat(sprintf("%.6e\n", min(per)))
} else if (mode == "--profile") {
  r <- core(as.integer(args[3]))
  cat(r$iterations, "\n")
}
