# Solves every regression problem and compares the outcome with the one
# recorded in fixtures.rds (outcome.R says what must agree).  Prints one
# line per mismatch and ends with "N passed, N failed", one count per
# problem; a problem without a fixture, or a fixture without its problem,
# fails.  Exits with status 1 when any failed.
#   OPENBLAS_NUM_THREADS=1 R_LIBS=LIB Rscript tests/regression/compare.R

here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                      value = TRUE)[[1L]])))
root <- dirname(dirname(here))
suppressPackageStartupMessages({
  library(Vantor)
  library(Matrix)
})
source(file.path(here, "problems.R"))
source(file.path(here, "outcome.R"))

fixtures <- readRDS(file.path(here, "fixtures.rds"))
problems <- tryCatch(regression_problems(root), error = function(e) {
  cat("building the problems failed:", conditionMessage(e), "\n")
  cat(sprintf("0 passed, %d failed\n", length(fixtures)))
  quit(status = 1L)
})
failed <- 0L
for (nm in union(names(fixtures), names(problems))) {
  diffs <- if (is.null(problems[[nm]])) {
    "no problem built for this fixture (its source is missing or changed)"
  } else if (is.null(fixtures[[nm]])) {
    "no fixture recorded for this problem"
  } else {
    regression_differences(regression_outcome(problems[[nm]]), fixtures[[nm]])
  }
  if (length(diffs)) {
    failed <- failed + 1L
    cat(sprintf("MISMATCH %s: %s\n", nm, paste(diffs, collapse = "; ")))
  }
}
total <- length(union(names(fixtures), names(problems)))
cat(sprintf("%d passed, %d failed\n", total - failed, failed))
quit(status = if (failed > 0L) 1L else 0L)
