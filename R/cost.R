# What a solve will cost, said before it starts.  The figures come from the
# pipeline's own formulas (src/pipeline/base/cost.h, through
# .Call(C_vantor_cost_estimate)), which the time limit uses too: the memory
# of the core's workspace and of the pipeline's copies, and the time of one
# iteration from its flops at this BLAS's measured rates.
#
# The notice's thresholds: 1 GiB, where memory starts to matter on a
# laptop and beside other jobs, and 1 s an iteration, where a solve of the
# usual 20 to 60 iterations stops being interactive (half a minute or
# more).  Either alone brings the message.
.cost_notice_bytes <- 2^30
.cost_notice_seconds <- 1

# The BLAS's thread count now, NA when it cannot be read (or set: without
# RhpcBLASctl).  OpenBLAS's is read natively, the same routine
# RhpcBLASctl reads, without its search for the routine on every call.
.blas_thread_count <- function() {
  if (!.have_blasctl()) return(NA_integer_)
  .Call(C_vantor_blas_threads) %||% RhpcBLASctl::blas_get_num_procs()
}

# c(dense, rank_one): flops per second of a dsyrk and of a dsyr on this
# BLAS with `threads` threads (its count now unless the caller has just
# read it), measured once per R process and thread count (a few
# milliseconds).  The cache is a list by .rates_slot().
.flop_rates <- function(threads = .blas_thread_count()) {
  slot <- .rates_slot(threads)
  cache <- .control_cache$flop_rates
  rates <- if (slot <= length(cache)) cache[[slot]]
  if (is.null(rates)) {
    rates <- .Call(C_vantor_flop_rates)
    if (is.null(cache)) cache <- list()
    cache[[slot]] <- rates
    .control_cache$flop_rates <- cache
  }
  rates
}

# The cache's slot for a thread count: 1 for an unknown one (NA, or below
# 1), k + 1 for k.
.rates_slot <- function(threads) {
  if (is.na(threads) || threads < 1) 1L else as.integer(threads) + 1L
}

# The estimate for a problem of n variables, cones of the given sizes and k
# equality rows: a named vector of bytes, core_bytes, pipeline_bytes,
# iteration_seconds, setup_seconds, svd_seconds, dense_flops and
# rank_one_flops.  `shares` (.cone_shares()), when given, make the rank-one
# updates of sparse rows cost their share of a pass; without, every row
# counts as dense (an upper bound).
.cost_estimate <- function(n, cones, k, rates = .flop_rates(), shares = NULL) {
  cones <- as.integer(cones)
  .Call(C_vantor_cost_estimate, as.double(c(n, sum(as.double(cones)), length(cones), k)), cones,
        if (!is.null(shares)) as.double(shares), rates)
}

# Each cone's share of the columns in which its rows of A have a nonzero
# entry (the BLAS's rank-one update skips the zeros of its vector).  One
# pass over A's nonzeros.
.cone_shares <- function(A, cones) {
  n <- ncol(A)
  at <- which(A != 0)
  cone_of_row <- rep.int(seq_along(cones), cones)
  rows <- (at - 1) %% nrow(A) + 1
  cols <- (at - 1) %/% nrow(A)
  pairs <- unique((cone_of_row[rows] - 1) * as.double(n) + cols)
  tabulate(pairs %/% n + 1, length(cones)) / max(1, n)
}

# Whether the estimate is worth a message.  The thresholds can be set
# through the options vantor.cost_notice_bytes and
# vantor.cost_notice_seconds (for tests).
.cost_is_large <- function(est) {
  bytes <- getOption("vantor.cost_notice_bytes", .cost_notice_bytes)
  seconds <- getOption("vantor.cost_notice_seconds", .cost_notice_seconds)
  est[["bytes"]] > bytes || isTRUE(est[["iteration_seconds"]] > seconds)
}

.format_bytes <- function(bytes) {
  units <- c("B", "KB", "MB", "GB", "TB")
  i <- max(1L, min(length(units), floor(log(max(bytes, 1), 1024)) + 1L))
  sprintf("%.3g %s", bytes / 1024^(i - 1L), units[i])
}

.format_seconds <- function(s) if (is.na(s)) "unknown time" else sprintf("%.3g s", s)

# The sizes in the messages are the user's: with a quadratic term, the n
# and m of the problem as given, and P's rank, which the solve's estimate
# counts as one more cone of rank + 2 rows over one more variable.
.cost_figures <- function(est, P0) {
  U <- .user_problem(P0)
  sprintf("about %s of memory and %s an iteration (n = %s variables, m = %s rows%s)",
          .format_bytes(est[["bytes"]]), .format_seconds(est[["iteration_seconds"]]),
          format(U$n, big.mark = ","), format(U$m, big.mark = ","), .rank_words(P0))
}

# The problem as the user gave it, before a quadratic term was lifted.
.user_problem <- function(P0) P0$quad$user %||% P0

.rank_words <- function(P0) {
  if (is.null(P0$quad)) "" else sprintf(", P of rank %s", format(nrow(P0$quad$F), big.mark = ","))
}

.dense_method_text <- paste("the method is dense: every iteration forms and factors a dense",
                            "n x n matrix, whatever the sparsity of A")

# Memory the solve may use, in bytes: the smaller of MemAvailable and the
# room left under a cgroup's limit (v2 memory.max, v1 limit_in_bytes); NA
# when neither is known.  The option vantor.memory_available stands in for
# the machine (for tests).
.memory_available <- function() {
  given <- getOption("vantor.memory_available")
  if (!is.null(given)) return(as.double(given))
  known <- c(.meminfo_available(), .cgroup_room())
  known <- known[!is.na(known)]
  if (length(known)) min(known) else NA_real_
}

# A usage figure, 0 where it cannot be read.
.or_zero <- function(x) if (is.na(x)) 0 else x

.read_number <- function(path) {
  v <- tryCatch(suppressWarnings(as.double(readLines(path, n = 1L, warn = FALSE))),
                error = function(e) NA_real_)
  if (length(v) == 1L && is.finite(v)) v else NA_real_
}

.meminfo_available <- function() {
  lines <- tryCatch(readLines("/proc/meminfo", warn = FALSE), error = function(e) character())
  hit <- grep("^MemAvailable:", lines, value = TRUE)
  if (!length(hit)) return(NA_real_)
  kb <- suppressWarnings(as.double(gsub("[^0-9]", "", hit[1L])))
  if (is.finite(kb)) 1024 * kb else NA_real_
}

# Room under the cgroup's memory limit; NA without one (v2 writes "max",
# v1 a number near 2^63).
.cgroup_room <- function() {
  v2 <- .read_number("/sys/fs/cgroup/memory.max")
  if (!is.na(v2)) return(v2 - .or_zero(.read_number("/sys/fs/cgroup/memory.current")))
  v1 <- .read_number("/sys/fs/cgroup/memory/memory.limit_in_bytes")
  if (!is.na(v1) && v1 < 2^60)
    return(v1 - .or_zero(.read_number("/sys/fs/cgroup/memory/memory.usage_in_bytes")))
  NA_real_
}

# Below this estimate the machine's memory is not read: the smallest
# machines and containers that run R have about 1 GiB, so a solve of under
# a quarter of that cannot be what makes memory run short, and reading
# /proc/meminfo and the cgroup files costs about 0.3 ms, as long as the
# whole solve of a small problem.  The option vantor.memory_check_bytes
# sets it (for tests).
.memory_check_bytes <- 2^28

# The defaults of the limits below which a solve is neither checked nor
# announced, in the order the native reader of the options takes them
# (src/glue/entry_rules.h).
.cost_limit_defaults <- c(.memory_check_bytes, .cost_notice_bytes, .cost_notice_seconds)

.check_memory <- function(est, P0) {
  if (est[["bytes"]] <= getOption("vantor.memory_check_bytes", .memory_check_bytes))
    return(invisible(NULL))
  available <- .memory_available()
  if (is.na(available) || est[["bytes"]] <= available) return(invisible(NULL))
  U <- .user_problem(P0)
  .abort(sprintf(paste("the solve would need %s of memory, more than the %s available",
                       "(n = %s variables, m = %s rows in %s cones%s: the core's workspace %s,",
                       "the pipeline's copies of the data, factors and SVD work %s); %s"),
                 .format_bytes(est[["bytes"]]), .format_bytes(available),
                 format(U$n, big.mark = ","), format(U$m, big.mark = ","),
                 format(length(U$cones), big.mark = ","), .rank_words(P0),
                 .format_bytes(est[["core_bytes"]]), .format_bytes(est[["pipeline_bytes"]]),
                 .dense_method_text))
}

# The estimate with the rank-one updates of sparse rows at their share of a
# pass, from A's nonzeros (one pass over A, worth it only for a large
# estimate).  Without equalities only: the reduction's null basis of E
# mixes columns, so A's sparsity says little about that of A N, and the
# dense figure stands as the upper bound.
.sparse_cost <- function(P0, k, rates) {
  shares <- if (k == 0L) .cone_shares(P0$A, P0$cones)
  .cost_estimate(P0$n, P0$cones, k, rates, shares)
}

# Whether the estimate is surely below the memory check's threshold and
# both of the notice's, from a bound in closed form (cheaper than the
# estimate itself; src/glue/entry_rules.h).
.surely_small_cost <- function(P0, rates) {
  .Call(C_vantor_surely_small, as.double(c(P0$n, P0$m, length(P0$cones),
                                           if (is.null(P0$E)) 0 else nrow(P0$E))),
        as.double(rates), .Options, .cost_limit_defaults)
}

# Before a solve of P0: the estimate, the memory check (an error before
# anything is allocated), the message when the estimate is large (not when
# `quiet`) and, with verbose, the log line.  Returns the BLAS's rates (at
# `threads` threads) for the native solve's time limit.  Without verbose,
# a problem whose bound (.surely_small_cost()) is below every threshold has
# nothing to check or say, and its estimate is not made.
.cost_check <- function(P0, ctrl, quiet = FALSE, threads = .blas_thread_count()) {
  rates <- .flop_rates(threads)
  if (!isTRUE(ctrl$verbose) && .surely_small_cost(P0, rates)) return(rates)
  k <- if (is.null(P0$E)) 0L else nrow(P0$E)
  est <- .cost_estimate(P0$n, P0$cones, k, rates)
  .check_memory(est, P0)
  if ((isTRUE(ctrl$verbose) || !quiet) && .cost_is_large(est)) est <- .sparse_cost(P0, k, rates)
  engine <- if (isTRUE(ctrl$verbose) || (!quiet && .cost_is_large(est)))
    .expected_engine(P0, ctrl, rates)
  if (!is.null(engine) && engine[["name"]] == "structured")
    est[["iteration_seconds"]] <- engine[["seconds"]]
  if (isTRUE(ctrl$verbose)) {
    cat(sprintf("cost estimate: %s\n", .cost_figures(est, P0)))
    cat(sprintf("engine expected: %s (%s)\n", engine[["name"]], engine[["reason"]]))
  } else if (!quiet && .cost_is_large(est)) {
    message(sprintf("Vantor: this solve needs %s; %s.", .cost_figures(est, P0),
                    .engine_text(engine)))
  }
  rates
}

# The engine the solve is expected to choose (engine_choice.h), judged on A
# as given: c(name, reason, seconds) with seconds the estimate of one of its
# iterations.  The solve chooses again on the reduced problem.
.expected_engine <- function(P0, ctrl, rates) {
  # The symmetric step runs on the structured engine whatever `engine` says.
  engine <- if (identical(ctrl$step, "symmetric")) "structured" else ctrl$engine
  setting <- match(engine, .control_fields()$engine$choices) - 1L
  out <- .Call(C_vantor_engine_choice, P0$A, as.integer(P0$cones), setting,
               identical(ctrl$step, "symmetric"), as.double(rates))
  list(name = out[[1L]], reason = out[[2L]], seconds = as.double(out[[3L]]))
}

.engine_text <- function(engine) {
  if (engine[["name"]] != "structured") return(.dense_method_text)
  sprintf("its iterations are expected to run in the structured engine (%s)", engine[["reason"]])
}
