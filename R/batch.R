# socp_batch(): many problems in one call.
#
# Each problem is checked in R as socp() checks it, then solved natively
# (src/glue/batch_entry.cpp), one BLAS thread per solve while the batch
# runs.  The solves are independent and each is the one socp() would make
# with control$threads = 1, so the results are identical to the bit to a
# loop of socp() calls with threads = 1, whichever way they are spread:
#   - on `threads` threads of this process, each with its own arena;
#   - or, where the BLAS serialises calls from several threads, on as many
#     forked processes, each solving a contiguous share natively.  OpenBLAS
#     (its pthreads build) takes one global lock for the buffer of every
#     level-3 and LAPACK call, and the core makes several such calls an
#     iteration, so threads would mostly wait on each other there
#     (bench/defaults.md, "The batch's workers").
# With a future plan set by the user (future::plan(multisession), a
# cluster, a scheduler through future.batchtools) the problems go to its
# workers instead, through future.apply; nothing is scheduled here.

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
  if (!length(problems)) return(list())
  threads_before <- .set_blas_threads(1L)
  if (!is.null(threads_before)) on.exit(.set_blas_threads(threads_before), add = TRUE)
  workers <- if (threads > 1L && .blas_serialises() && .can_fork()) "processes" else "threads"
  out <- .batch_solve(problems, ctrl, call, threads, workers)
  names(out) <- names(problems)
  out
}

# The batch on `threads` threads of this process, or on as many forked
# processes.
.batch_solve <- function(problems, ctrl, call, threads, workers) {
  if (workers == "processes") return(.batch_forked(problems, ctrl, call, threads))
  checked <- lapply(seq_along(problems), function(i) .batch_problem(problems[[i]], i, ctrl))
  rates <- .flop_rates()
  if (threads == 1L) {
    # In this thread, so that the log and the progress callback work.
    return(lapply(checked, function(P0)
      .fit_result(.native_solve(P0, NULL, NULL, ctrl, rates), P0, ctrl, call)))
  }
  native <- .Call(C_vantor_solve_batch, checked, ctrl, .budget_terms(rates),
                  as.integer(min(threads, length(checked))))
  Map(function(nat, P0) .fit_result(nat, P0, ctrl, call), native, checked)
}

# Contiguous shares of the problems, one per forked process, each checked and
# solved there (one native call per share); the first input error, by
# problem, is signalled here.  An interrupt ends the batch with no results.
.batch_forked <- function(problems, ctrl, call, processes) {
  n <- length(problems)
  k <- min(processes, n)
  shares <- split(seq_len(n), ceiling(seq_len(n) * k / n))
  parts <- parallel::mclapply(shares, function(idx) tryCatch({
    checked <- lapply(idx, function(i) .batch_problem(problems[[i]], i, ctrl))
    native <- .Call(C_vantor_solve_batch, checked, ctrl, .budget_terms(.flop_rates()), 1L)
    Map(function(nat, P0) .fit_result(nat, P0, ctrl, call), native, checked)
  }, vantor_input_error = function(e) e), mc.cores = length(shares), mc.preschedule = FALSE)
  for (part in parts) {
    if (inherits(part, "vantor_input_error")) stop(part)
    if (inherits(part, "try-error") || !is.list(part))
      .abort(sprintf("a worker process of the batch failed: %s", conditionMessage(
        attr(part, "condition") %||% simpleError(as.character(part)))))
  }
  unlist(parts, recursive = FALSE, use.names = FALSE)
}

# OpenBLAS's global buffer lock (above); the library R uses is named in
# extSoftVersion().
.blas_serialises <- function() grepl("openblas", extSoftVersion()[["BLAS"]], ignore.case = TRUE)

.can_fork <- function() .Platform$OS.type == "unix"

# Problem i of the batch, checked as socp() checks its arguments; errors
# name the problem.  A problem is a plain list, or socp_classic()'s result
# (a list of socp()'s arguments, cone_order among them); its P, when it
# has one, is lifted as socp() lifts it.
.batch_problem <- function(p, i, ctrl) {
  tryCatch({
    if (!is.list(p) || is.object(p) && !inherits(p, "vantor_classic"))
      .abort(sprintf("must be a list with f, A, b and cones, not %s", .describe(p)))
    P0 <- .checked_problem(p$f, p$A, p$b, p$cones, p$E, p$g, p$cone_order %||% "last", p$P)
    .check_sizes(P0$m, P0$n, length(P0$cones), ctrl$max_iter)
    .cost_check(P0, ctrl, quiet = TRUE)
    P0
  }, vantor_input_error = function(e) .abort(sprintf("problems[[%d]]: %s", i, conditionMessage(e))))
}

# NULL: every core this process may run on (.available_cores()).
.batch_threads <- function(threads) {
  if (is.null(threads)) return(.available_cores())
  .check_number(threads, "threads", list(kind = "whole", lower = 1, upper = 1e4))
}

# The cores this process may use: parallelly::availableCores() when it is
# installed (it also honours the limits of schedulers, containers and
# options such as mc.cores); else, on Linux, the CPUs of the affinity mask
# (parallel::detectCores() counts the whole machine, 15 cores under a mask
# of 4); else detectCores().
.available_cores <- function() {
  if (requireNamespace("parallelly", quietly = TRUE))
    return(max(1L, as.integer(parallelly::availableCores())))
  cores <- .affinity_cores() %||% parallel::detectCores()
  if (is.na(cores)) 1L else max(1L, as.integer(cores))
}

# The CPU count of the affinity mask ("Cpus_allowed_list:  0-3,8" in
# /proc/self/status), or NULL where there is none to read.
.affinity_cores <- function(status = "/proc/self/status") {
  lines <- tryCatch(readLines(status, warn = FALSE), error = function(e) NULL,
                    warning = function(w) NULL)
  line <- grep("^Cpus_allowed_list:", lines, value = TRUE)
  if (length(line) != 1L) return(NULL)
  ranges <- strsplit(strsplit(trimws(sub("^[^:]*:", "", line)), ",")[[1L]], "-")
  bounds <- lapply(ranges, function(r) suppressWarnings(as.integer(r)))
  if (!length(bounds) || anyNA(unlist(bounds))) return(NULL)
  sum(vapply(bounds, function(r) r[length(r)] - r[1L] + 1L, 1L))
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
    tryCatch(socp(p$f, p$A, p$b, p$cones, control = ctrl, E = p$E, g = p$g,
                  cone_order = p$cone_order %||% "last", P = p$P),
             vantor_input_error = function(e)
               .abort(sprintf("problems[[%d]]: %s", i, conditionMessage(e))))
  }, future.seed = NULL, future.packages = "Vantor")
  names(out) <- names(problems)
  out
}
