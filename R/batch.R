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
    # A lifted QP's solve that ends without a clean outcome gets its second
    # solve with k rebalanced, as in socp().
    return(.solve_in_turn(checked, function(i) {
      P0 <- checked[[i]]
      started <- .now()
      native <- .native_solve(P0, NULL, NULL, .first_attempt_control(ctrl, P0), rates, started)
      fit <- .rebalanced_solve(.fit_result(native, P0, ctrl, call), P0, ctrl, call, rates, started)
      list(fit = fit, interrupted = .interrupted(native, fit))
    }, ctrl, call))
  }
  native <- .Call(C_vantor_solve_batch, checked, ctrl, .budget_terms(rates),
                  as.integer(min(threads, length(checked))))
  Map(function(nat, P0) .batch_fit(nat, P0, ctrl, call, rates), native, checked)
}

# A problem's result from the native batch; a lifted QP's that ends without
# a clean outcome gets its second solve with k rebalanced, as in socp(), in
# the iterations and time the first left.
.batch_fit <- function(native, P0, ctrl, call, rates) {
  fit <- .fit_result(native, P0, ctrl, call)
  .rebalanced_solve(fit, P0, ctrl, call, rates, .now() - fit$time)
}

# The checked problems solved one after another in this R process
# (socp_sequence(), socp_batch() on one thread) until the user interrupts.
# The native solve takes a Ctrl-C at its next chunk and returns its run so
# far as interrupted (code 11), or records the interrupt in a follow-up
# solve's row and keeps its result; a Ctrl-C that comes while R runs
# between solves is caught here.  Either way the loop ends there, as one
# call of socp() would, and the problems not started come back interrupted
# with no point, as on threads (src/glue/batch_entry.cpp).  solve_one(i)
# returns list(fit, interrupted) for problem i.
.solve_in_turn <- function(checked, solve_one, ctrl, call) {
  out <- vector("list", length(checked))
  for (i in seq_along(checked)) {
    step <- tryCatch(solve_one(i), interrupt = function(e) NULL)
    if (!is.null(step)) out[[i]] <- step$fit
    if (is.null(step) || step$interrupted) break
  }
  idle <- which(vapply(out, is.null, TRUE))
  out[idle] <- lapply(checked[idle], function(P0)
    .fit_result(.Call(C_vantor_not_started, ctrl), P0, ctrl, call))
  out
}

# Whether the user interrupted a native solve: its own run, or a follow-up
# solve's (the native solve's own, or the result's second solve of a
# lifted QP).
.interrupted <- function(native, fit = NULL) {
  .is_interrupted(native$code) || any(.is_interrupted(native$follow_ups$code)) ||
    any(.is_interrupted(fit$follow_ups$status_code))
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
    rates <- .flop_rates()
    native <- .Call(C_vantor_solve_batch, checked, ctrl, .budget_terms(rates), 1L)
    Map(function(nat, P0) .batch_fit(nat, P0, ctrl, call, rates), native, checked)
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
    p <- .problem_elements(p)
    P0 <- .checked_problem(p[["f"]], p[["A"]], p[["b"]], p[["cones"]], p[["E"]], p[["g"]],
                           p[["cone_order"]] %||% "last", p[["P"]])
    .check_sizes(P0$m, P0$n, length(P0$cones), ctrl$max_iter)
    .cost_check(P0, ctrl, quiet = TRUE)
    P0
  }, vantor_input_error = function(e) .abort(sprintf("problems[[%d]]: %s", i, conditionMessage(e))))
}

# The elements a problem of a batch or a sequence may have: socp()'s
# arguments of the same names.
.problem_names <- c("f", "A", "b", "cones", "E", "g", "P", "cone_order")

# Problem p as a plain list of its elements, each named exactly as socp()'s
# argument (R's `$` matches a prefix, and would take an element `Prior`
# for P): an element of any other name, or of none, is refused, so that a
# misspelt one is not left out unseen.
.problem_elements <- function(p) {
  if (!is.list(p) || is.object(p) && !inherits(p, "vantor_classic"))
    .abort(sprintf("must be a list with f, A, b and cones, not %s", .describe(p)))
  given <- names(p) %||% character(length(p))
  known <- paste0("`", .problem_names, "`", collapse = ", ")
  if (!all(nzchar(given)))
    .abort(sprintf("element %d has no name; a problem's elements are named %s",
                   which(!nzchar(given))[1L], known))
  unknown <- setdiff(given, .problem_names)
  if (length(unknown))
    .abort(sprintf("unknown element%s %s; a problem's elements are %s",
                   if (length(unknown) > 1L) "s" else "",
                   paste0("`", unknown, "`", collapse = ", "), known))
  twice <- given[duplicated(given)]
  if (length(twice)) .abort(sprintf("element `%s` is given twice", twice[1L]))
  unclass(p)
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
    tryCatch({
      p <- .problem_elements(problems[[i]])
      socp(p[["f"]], p[["A"]], p[["b"]], p[["cones"]], control = ctrl, E = p[["E"]],
           g = p[["g"]], cone_order = p[["cone_order"]] %||% "last", P = p[["P"]])
    }, vantor_input_error = function(e)
      .abort(sprintf("problems[[%d]]: %s", i, conditionMessage(e))))
  }, future.seed = NULL, future.packages = "Vantor")
  names(out) <- names(problems)
  out
}
