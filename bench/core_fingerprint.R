# Bit-level fingerprint of the core's results, to show that speed work on
# the core changes no floating-point result (same BLAS before and after).
#   Rscript bench/core_fingerprint.R WORKDIR [LIMIT]  > before.txt
#   ... rebuild ...
#   Rscript bench/core_fingerprint.R WORKDIR [LIMIT]  > after.txt
#   diff before.txt after.txt        # must be empty
# For every instance under WORKDIR/instances (bench/generate.R) it runs the
# core from (x0, z0) with history mode 2 for at most LIMIT iterations
# (default 30) and prints the MD5 of the exact bytes of x, z, the history,
# the iteration count, the status and the return code. The Vantor library
# is taken from VANTOR_LIB when set.
args <- commandArgs(trailingOnly = TRUE)
work <- args[1]
limit <- if (length(args) >= 2) as.integer(args[2]) else 30L
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "common.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
ns <- asNamespace("Vantor")
nu <- as.numeric(bench_env("BENCH_NU", "5"))
for (d in list_instances(work)) {
  inst <- read_instance(d)
  L <- length(inst$cones)
  gw <- .C(ns$C_socp_getwork, L, inst$cones, inst$n, limit, 2L,
           rows = 0L, cols = 0L, rw = 0L, iw = 0L)
  r <- .C(ns$C_socp_with_info, L, inst$cones, inst$n, inst$f, inst$A, inst$b,
          x = inst$x0, z = inst$z0, 0, 1e-8, 0, iterations = limit, nu,
          status = 0L, 2L, history = double(gw$rows * gw$cols),
          double(gw$rw), integer(gw$iw), info = 0L)
  f <- tempfile()
  con <- file(f, "wb")
  writeBin(c(r$x, r$z, r$history), con, endian = "little")
  writeBin(c(r$iterations, r$status, r$info), con, endian = "little")
  close(con)
  cat(sprintf("%-18s %s iterations %d status %d info %d\n", inst$name,
              unname(tools::md5sum(f)), r$iterations, r$status, r$info))
  unlink(f)
}
