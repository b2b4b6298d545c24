# Iterations of the core from the given starts as a function of the
# potential weight nu (rho = 2L + nu sqrt(2L)), on every instance up to a size.
#   Rscript bench/nu_sweep.R WORKDIR OUT.csv [MAX_N] [NU ...]
# Writes name,nu,iterations,status,primal_obj lines. Used to choose the
# default nu by measurement (see bench/README.md).

args <- commandArgs(trailingOnly = TRUE)
work <- args[1]; out <- args[2]
max_n <- if (length(args) >= 3) as.integer(args[3]) else 200L
nus <- if (length(args) >= 4) as.numeric(args[-(1:3)]) else c(1, 2, 5, 10, 20, 50, 100)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "common.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
ns <- asNamespace("Vantor")
LIMIT <- 2000L
for (d in list_instances(work)) {
  inst <- read_instance(d)
  if (inst$n > max_n) next
  L <- length(inst$cones)
  gw <- .C(ns$C_socp_getwork, L, inst$cones, inst$n, LIMIT, 0L,
           rows = 0L, cols = 0L, rw = 0L, iw = 0L)
  for (nu in nus) {
    r <- .C(ns$C_socp_with_info, L, inst$cones, inst$n, inst$f, inst$A, inst$b,
            x = inst$x0, z = inst$z0, 0, 1e-8, 0, iterations = LIMIT, nu,
            status = 0L, 0L, double(0), double(gw$rw), integer(gw$iw), info = 0L)
    line <- sprintf("%s,%g,%d,%s,%.12e", inst$name, nu,
                    if (r$info == 0L) r$iterations else NA_integer_,
                    if (r$info == 0L) r$status else paste0("info", r$info),
                    sum(inst$f * r$x))
    cat(line, "\n", sep = "", file = out, append = TRUE)
  }
}
