# One child process of the fuzz run: runs the given cases in order and
# appends to the output file, per case, a START line before the call and a
# DONE line after it (flushed each time), so that the parent can tell which
# case was running when the process died or was killed.
#
#   Rscript child.R <dir> <seed> <time limit> <output file> <classes> <id> [<id> ...]
#
# <classes> is "-" for the default table, else a comma-separated list
# (see fuzz_pool() in cases.R).

args <- commandArgs(trailingOnly = TRUE)
dir <- args[[1L]]
seed <- as.integer(args[[2L]])
time_limit <- as.double(args[[3L]])
out_file <- args[[4L]]
classes <- if (args[[5L]] == "-") NULL else strsplit(args[[5L]], ",", fixed = TRUE)[[1L]]
ids <- as.integer(args[-(1:5)])

suppressPackageStartupMessages({
  library(Vantor)
  library(Matrix)
})
source(file.path(dir, "cases.R"))
source(file.path(dir, "classify.R"))
source(file.path(dir, "edge.R"))
source(file.path(dir, "qp.R"))
source(file.path(dir, "..", "testthat", "helper-socp.R"))
source(file.path(dir, "..", "testthat", "helper-peers.R"))

out <- file(out_file, open = "a")
emit <- function(...) {
  writeLines(paste(..., sep = "\t"), out)
  flush(out)
}
one_line <- function(s) substr(gsub("[\t\r\n]+", " ", s), 1L, 300L)

# setTimeLimit() is not seen by native code: a forked watchdog kills this
# process when a case (with its judging, which may run a peer) runs past
# its limit plus a margin for setTimeLimit() to act first, and the parent
# reports the case as a hang.
start_watchdog <- function(seconds) {
  me <- Sys.getpid()
  parallel::mcparallel({
    Sys.sleep(seconds)
    tools::pskill(me, tools::SIGKILL)
    # with its parent gone the fork would wait on the pipe to it for ever
    tools::pskill(Sys.getpid(), tools::SIGKILL)
  }, silent = TRUE)
}
stop_watchdog <- function(job) {
  tools::pskill(job$pid, tools::SIGKILL)
  invisible(parallel::mccollect(job, wait = TRUE))
}

# A case's size, for picking the smallest failing case of a kind: the
# generator's own measure, else the count of socp()'s numeric entries.
case_size <- function(case) {
  if (!is.null(case$size)) return(case$size)
  parts <- case$args[intersect(c("f", "A", "b", "E", "g"), names(case$args))]
  sum(vapply(parts, function(v) if (is.numeric(v) || methods::is(v, "Matrix")) length(v) else 0, 0))
}

for (id in ids) {
  case <- tryCatch(fuzz_case(id, seed, classes), error = function(e) e)
  if (inherits(case, "error")) {
    emit("DONE", id, paste0("generator/", fuzz_mutation_of(id, classes)), "harness_error",
         one_line(conditionMessage(case)))
    next
  }
  emit("START", id, case$label)
  before_peer <- function() emit("PEER", id, case$label)
  watchdog <- start_watchdog(time_limit + 10)
  # an interrupt the call left pending surfaces in R code after it returned
  # (here, not in the caller's handler): the case's fault, not the child's end
  late <- function(e) list(class = "interface_fault",
                           detail = "an interrupt surfaced after the call had returned")
  verdict <- tryCatch({
    run <- run_case(case, time_limit)
    tryCatch(classify(case, run), error = function(e)
      list(class = "harness_error", detail = paste("while judging:", conditionMessage(e))))
  }, interrupt = late)
  tryCatch(stop_watchdog(watchdog), interrupt = function(e) verdict <<- late(e))
  emit("DONE", id, case$label, verdict$class, one_line(verdict$detail), case_size(case))
}
close(out)
