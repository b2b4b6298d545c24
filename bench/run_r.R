# Runs one R-side solver on benchmark instances and appends one CSV line per
# instance to OUT.csv:
#   solver,name,time,iterations,status,primal_obj,dual_obj,reps,inner
#   Rscript bench/run_r.R WORKDIR OUT.csv SOLVER REPS [NAME ...]
# SOLVER is one of
#   core  Vantor's native core (.C C_socp_with_info) from the instance's
#         strictly feasible (x0, z0); the clock covers the .C call alone
#   socp  Vantor's socp() from no start (all phases)
#   ecos  ECOSolveR::ECOS_csolve; the clock covers ECOS_csolve alone
# Every solver is asked for the relative duality gap 1e-8. The Vantor library
# is taken from VANTOR_LIB (a library directory) when set.
# BENCH_NU sets the core's potential weight (default 5, see core_nu() in
# common.R); socp() runs with its own defaults.

args <- commandArgs(trailingOnly = TRUE)
work <- args[1]; out <- args[2]; solver <- args[3]
reps <- as.integer(args[4]); names_wanted <- args[-(1:4)]
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "common.R"))
source(file.path(here, "peers.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))

REL_TOL <- 1e-8
LIMIT <- as.integer(bench_env("BENCH_LIMIT", "1000"))

# The core from the given start. Returns the fields of one result row.
core_prepare <- function(inst) {
  ns <- asNamespace("Vantor")
  L <- length(inst$cones)
  gw <- .C(ns$C_socp_getwork, L, inst$cones, inst$n, LIMIT, 0L,
           rows = 0L, cols = 0L, rw = 0L, iw = 0L)
  rw <- double(gw$rw); iw <- integer(gw$iw); hist <- double(0)
  fn <- ns$C_socp_with_info
  nu <- core_nu()
  function() {
    r <- .C(fn, L, inst$cones, inst$n, inst$f, inst$A, inst$b,
            x = inst$x0, z = inst$z0, 0, REL_TOL, 0,
            iterations = LIMIT, nu, status = 0L, 0L, hist, rw, iw, info = 0L)
    list(iterations = r$iterations,
         status = if (r$info != 0L) paste0("info", r$info) else
           c("abs", "rel", "target", "limit")[r$status],
         pobj = sum(inst$f * r$x), dobj = -sum(inst$b * r$z))
  }
}

# socp() from no start, with its default settings (relative gap 1e-8). The
# reported iterations are all phases together.
socp_prepare <- function(inst) {
  socp <- get("socp", envir = asNamespace("Vantor"))
  ctl <- get("socp_control", envir = asNamespace("Vantor"))(rel_tol = REL_TOL)
  function() {
    r <- socp(inst$f, inst$A, inst$b, inst$cones, control = ctl)
    h <- r$history
    dev0 <- function(p) { d <- h$deviation[h$phase == p]; if (length(d)) d[1] else NA }
    list(iterations = r$iterations[["total"]], status = r$status,
         pobj = r$objective, dobj = r$dual_objective,
         phases = sprintf("%s,%d,%d,%d,%.4g,%.4g", inst$name,
                          as.integer(r$iterations[["feasibility"]]),
                          as.integer(r$iterations[["optimisation"]]),
                          as.integer(r$iterations[["total"]]),
                          dev0("feasibility"), dev0("optimisation")))
  }
}

ecos_prepare <- function(inst) {
  suppressPackageStartupMessages({ library(ECOSolveR); library(Matrix) })
  lay <- peer_layout(inst$cones)
  G <- as(Matrix(-inst$A[lay$perm, , drop = FALSE], sparse = TRUE), "CsparseMatrix")
  h <- inst$b[lay$perm]
  dims <- list(l = lay$l, q = if (length(lay$q)) lay$q else NULL, e = 0L)
  ctl <- ecos.control(maxit = 200L, feastol = 1e-8, reltol = REL_TOL, abstol = 1e-12)
  f <- inst$f
  function() {
    r <- ECOS_csolve(c = f, G = G, h = h, dims = dims, control = ctl)
    list(iterations = r$retcodes[["iter"]],
         status = c("0" = "optimal", "10" = "inaccurate", "1" = "pinf",
                    "2" = "dinf", "-1" = "maxit", "-2" = "numerics")[
                      as.character(r$retcodes[["exitFlag"]])],
         pobj = r$summary[["pcost"]], dobj = r$summary[["dcost"]])
  }
}

prep <- switch(solver, core = core_prepare, socp = socp_prepare,
               ecos = ecos_prepare, stop("unknown solver ", solver))
dirs <- list_instances(work)
if (length(names_wanted)) dirs <- dirs[basename(dirs) %in% names_wanted]
for (d in dirs) {
  inst <- read_instance(d)
  solve <- prep(inst)
  tm <- tryCatch(time_solve(solve, reps), error = function(e) e)
  line <- if (inherits(tm, "error")) {
    sprintf("%s,%s,NA,NA,error: %s,NA,NA,%d,0", solver, inst$name,
            gsub("[,\n]", " ", conditionMessage(tm)), reps)
  } else {
    r <- tm$result
    sprintf("%s,%s,%.6e,%d,%s,%.15e,%.15e,%d,%d", solver, inst$name, tm$time,
            as.integer(r$iterations), r$status, r$pobj, r$dobj, reps, tm$inner)
  }
  cat(line, "\n", sep = "", file = out, append = TRUE)
  if (!inherits(tm, "error") && !is.null(tm$result$phases))
    cat(tm$result$phases, "\n", sep = "",
        file = file.path(dirname(out), paste0("phases_", basename(out))), append = TRUE)
  message(line)
}
