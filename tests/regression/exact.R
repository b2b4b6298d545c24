# Bit-exact comparison of socp()'s results on the regression problems, for
# refactors that must not change a single bit: `record OUT.rds` stores the
# whole numeric result of every problem (x, z, y, objectives, residuals,
# history, certificate), `compare OUT.rds` solves again and lists each
# problem whose result differs in any bit (time fields left out).
#   OPENBLAS_NUM_THREADS=1 R_LIBS=LIB Rscript tests/regression/exact.R record /tmp/before.rds
#   OPENBLAS_NUM_THREADS=1 R_LIBS=LIB Rscript tests/regression/exact.R compare /tmp/before.rds

here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                      value = TRUE)[[1L]])))
root <- dirname(dirname(here))
suppressPackageStartupMessages({
  library(Vantor)
  library(Matrix)
})
source(file.path(here, "problems.R"))

args <- commandArgs(TRUE)
if (length(args) != 2L || !args[[1L]] %in% c("record", "compare"))
  stop("usage: exact.R record|compare FILE.rds")

# Everything of a fit that a refactor must keep, without the clock's fields.
exact_outcome <- function(p) {
  fit <- tryCatch(withCallingHandlers(do.call(Vantor::socp, p),
                                      warning = function(w) invokeRestart("muffleWarning")),
                  error = function(e) e)
  if (inherits(fit, "error")) return(list(error = conditionMessage(fit)))
  # Which engine ran is listed beside the comparison, not compared (a
  # result recorded before the choice existed does not name one).
  keep <- setdiff(names(fit), c("time", "call", "control", "engine", "engine_reason"))
  out <- without_clock(unclass(fit)[keep])
  attr(out, "engine") <- fit$engine
  out
}

# The clock's fields of a result: the history's times and the follow-up
# solves' seconds (removed from recorded results too, which may hold them).
without_clock <- function(out) {
  if (is.data.frame(out$history)) out$history$time <- NULL
  if (is.data.frame(out$follow_ups)) out$follow_ups$seconds <- NULL
  out
}

problems <- regression_problems(root)
`%||%` <- function(a, b) if (is.null(a)) b else a
got <- lapply(problems, exact_outcome)
engine_of <- vapply(got, function(out) attr(out, "engine") %||% "none", "")
got <- lapply(got, function(out) `attr<-`(out, "engine", NULL))
for (nm in names(engine_of)[engine_of == "structured"])
  cat(sprintf("STRUCTURED %s: %s, objective %s\n", nm, got[[nm]]$status,
              format(got[[nm]]$objective, digits = 10L)))
if (args[[1L]] == "record") {
  saveRDS(got, args[[2L]], version = 3)
  cat(sprintf("%d results recorded in %s\n", length(got), args[[2L]]))
} else {
  want <- lapply(readRDS(args[[2L]]), without_clock)
  differ <- 0L
  for (nm in union(names(want), names(got))) {
    if (!identical(got[[nm]], want[[nm]])) {
      differ <- differ + 1L
      fields <- union(names(got[[nm]]), names(want[[nm]]))
      bad <- fields[!vapply(fields, function(k) identical(got[[nm]][[k]], want[[nm]][[k]]), TRUE)]
      cat(sprintf("DIFFERS %s: %s\n", nm, paste(bad, collapse = ", ")))
    }
  }
  cat(sprintf("%d identical, %d differ\n", length(union(names(want), names(got))) - differ, differ))
  quit(status = if (differ > 0L) 1L else 0L)
}
