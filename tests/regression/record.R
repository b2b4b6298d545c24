# Records socp()'s outcome on every regression problem in fixtures.rds
# beside this script (see README.md: only for an intended, explained change
# of results).  Run with one BLAS thread against the installed package:
#   OPENBLAS_NUM_THREADS=1 R_LIBS=LIB Rscript tests/regression/record.R

here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                      value = TRUE)[[1L]])))
root <- dirname(dirname(here))
suppressPackageStartupMessages({
  library(Vantor)
  library(Matrix)
})
source(file.path(here, "problems.R"))
source(file.path(here, "outcome.R"))

problems <- regression_problems(root)
fixtures <- list()
for (nm in names(problems)) {
  t0 <- proc.time()[["elapsed"]]
  fixtures[[nm]] <- regression_outcome(problems[[nm]])
  o <- fixtures[[nm]]
  cat(sprintf("%-60s %-22s %6.2f s\n", nm, if (is.null(o$error)) o$status else o$error,
              proc.time()[["elapsed"]] - t0))
}
# A stop by the clock would not repeat: such a problem does not belong here.
statuses <- Vantor:::.vocabulary()$statuses
clock_stops <- statuses$code[statuses$name %in% c("time_limit", "interrupted")]
unstable <- vapply(fixtures, function(o) isTRUE(o$status_code %in% clock_stops), TRUE)
if (any(unstable))
  stop("results that depend on the clock: ", paste(names(fixtures)[unstable], collapse = ", "))
saveRDS(fixtures, file.path(here, "fixtures.rds"), version = 3)
cat(sprintf("%d outcomes recorded in %s\n", length(fixtures), file.path(here, "fixtures.rds")))
