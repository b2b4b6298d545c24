# socp_batch(): many problems in one call.
#
# Each problem is checked in R as socp() checks it, then the batch is solved
# natively on `threads` threads of this process (src/glue/batch_entry.cpp),
# one BLAS thread per solve while it runs.  The solves are independent and
# each is the one socp() would make with control$threads = 1, so the results
# are identical to the bit to a loop of socp() calls with threads = 1.  With
# a future plan set by the user (future::plan(multisession), a cluster, a
# scheduler through future.batchtools) the problems go to its workers
# instead, in chunks, through future.apply; nothing is scheduled here.

socp_batch <- function(problems, control = socp_control(), threads = NULL) {
  call <- match.call()
  call[[1L]] <- as.name("socp_batch")
  ctrl <- .as_control(control)
  if (!is.list(problems) || is.object(problems))
    .abort(sprintf("`problems` must be a list of problems, not %s", .describe(problems)))
  if (.future_plan_set()) return(.batch_future(problems, ctrl))
  threads <- .batch_threads(threads)
  if (threads > 1L && (!is.null(ctrl$progress) || isTRUE(ctrl$verbose)))
    .abort(paste("`progress` and `verbose` report from R between chunks, which threads",
                 "cannot do: use threads = 1, or socp() for one problem"))
  checked <- lapply(seq_along(problems), function(i) .batch_problem(problems[[i]], i, ctrl))
  if (!length(checked)) return(list())
  threads_before <- .set_blas_threads(1L)
  if (!is.null(threads_before)) on.exit(.set_blas_threads(threads_before), add = TRUE)
  if (threads == 1L) {
    # In this thread, so that the log and the progress callback work.
    out <- lapply(checked, function(P0)
      .result(.native_solve(P0, NULL, NULL, ctrl), P0, ctrl, call))
  } else {
    state <- list(nu0 = 0, budget = as.integer(ctrl$max_iter), phase_iter = integer(4L),
                  elapsed = 0, sec_per_iter = NULL)
    native <- .Call(C_vantor_solve_batch, checked, .native_control(ctrl), state,
                    as.integer(min(threads, length(checked))))
    out <- Map(function(nat, P0) .result(nat, P0, ctrl, call), native, checked)
  }
  names(out) <- names(problems)
  out
}

# Problem i of the batch, checked as socp() checks its arguments; errors
# name the problem.
.batch_problem <- function(p, i, ctrl) {
  tryCatch({
    if (!is.list(p) || is.object(p))
      .abort(sprintf("must be a list with f, A, b and cones, not %s", .describe(p)))
    P0 <- .check_problem(p$f, p$A, p$b, p$cones, p$E, p$g)
    .check_sizes(P0$m, P0$n, length(P0$cones), ctrl$max_iter)
    P0
  }, vantor_input_error = function(e) .abort(sprintf("problems[[%d]]: %s", i, conditionMessage(e))))
}

# NULL: every core the machine has.
.batch_threads <- function(threads) {
  if (is.null(threads)) {
    cores <- parallel::detectCores()
    return(if (is.na(cores)) 1L else as.integer(cores))
  }
  .check_number(threads, "threads", list(kind = "whole", lower = 1, upper = 1e4))
}

.future_plan_set <- function() {
  requireNamespace("future", quietly = TRUE) &&
    !inherits(future::plan(), "sequential") && requireNamespace("future.apply", quietly = TRUE)
}

# The batch on the user's future plan: one socp() call per problem on its
# workers (each a separate R process, with threads = 1 as above).
.batch_future <- function(problems, ctrl) {
  ctrl$threads <- 1L
  out <- future.apply::future_lapply(seq_along(problems), function(i) {
    p <- problems[[i]]
    tryCatch(socp(p$f, p$A, p$b, p$cones, control = ctrl, E = p$E, g = p$g),
             vantor_input_error = function(e)
               .abort(sprintf("problems[[%d]]: %s", i, conditionMessage(e))))
  }, future.seed = NULL, future.packages = "Vantor")
  names(out) <- names(problems)
  out
}
