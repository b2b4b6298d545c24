# The two engines on the regression problems: each problem solved with
# socp_control(engine = "dense") and with engine = "structured" (the given
# control's other settings kept), listing every problem whose status
# differs, whose objective differs by more than 1e-6 relative, or whose
# iteration count differs by more than two (inputs that both refuse agree).
#   OPENBLAS_NUM_THREADS=1 R_LIBS=LIB Rscript tests/regression/engines.R [OUT.rds]
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                      value = TRUE)[[1L]])))
root <- dirname(dirname(here))
suppressPackageStartupMessages({
  library(Vantor)
  library(Matrix)
})
source(file.path(here, "problems.R"))

with_engine <- function(p, engine) {
  ctl <- if (is.null(p$control)) socp_control() else p$control
  ctl$engine <- engine
  ctl$step <- "plain"  # the core's step on both, so that they run the same iteration
  p$control <- ctl
  fit <- tryCatch(suppressWarnings(suppressMessages(do.call(Vantor::socp, p))),
                  error = function(e) e)
  if (inherits(fit, "error")) return(list(status = "error", objective = NA_real_, iterations = NA))
  list(status = fit$status, objective = fit$objective, iterations = fit$iterations[["total"]])
}

problems <- regression_problems(root)
rows <- lapply(names(problems), function(nm) {
  d <- with_engine(problems[[nm]], "dense")
  s <- with_engine(problems[[nm]], "structured")
  data.frame(problem = nm, dense_status = d$status, structured_status = s$status,
             dense_objective = d$objective, structured_objective = s$objective,
             dense_iterations = d$iterations, structured_iterations = s$iterations)
})
table <- do.call(rbind, rows)
objective_gap <- with(table, abs(structured_objective - dense_objective) /
                        pmax(1, abs(dense_objective)))
same_objective <- with(table, (is.na(dense_objective) & is.na(structured_objective)) |
                         dense_objective == structured_objective |
                         (!is.na(objective_gap) & objective_gap <= 1e-6))
# Inputs that socp() refuses are refused by both: their errors agree.
both_errors <- table$dense_status == "error" & table$structured_status == "error"
off <- with(table, dense_status != structured_status | !same_objective |
              abs(structured_iterations - dense_iterations) > 2L)
off[is.na(off)] <- TRUE
off[both_errors] <- FALSE
print(table[off, ], row.names = FALSE)
cat(sprintf("%d agree, %d differ (status, objective to 1e-6 or iterations within two)\n",
            sum(!off), sum(off)))
args <- commandArgs(TRUE)
if (length(args)) saveRDS(table, args[[1L]])
