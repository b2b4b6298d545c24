# Calling the native core.
#
# One call of the core improves a strictly feasible pair (x, z), A'z = f, until
# a stopping test holds.  Every argument is coerced to the exact C type here
# and the work arrays are zero-filled; the history array is filled with NaN
# first so that, after a LAPACK failure (when the core leaves `iterations`
# untouched), the number of completed iterations can still be read off it.
#
# Chunking.  The core cannot be interrupted inside a call, so a run is made of
# calls of at most `chunk` iterations each, every call resuming from the last
# iterate of the one before.  Between calls R checks the clock (time_limit),
# runs the user's progress callback and lets a pending interrupt through.
# The state the core carries from one iteration to the next is x and z (the
# slack and the gap are recomputed from them), so a chunked run follows the
# same iterates, bit for bit, as one uninterrupted call, with one exception:
# after a failed Cholesky factorisation the core switches to least squares for
# the rest of that call, whereas the next chunk starts with the
# positive-definite solve again.

# The core sizes its arrays in 32-bit signed arithmetic (socp_getwork) and
# wraps silently past 2^31 - 1: at n = 1e5 the real workspace,
# 2n^2 + 12n + 7m + 11L doubles, comes back negative.  So the sizes are
# worked out here in double precision first, and a problem whose arrays
# would not fit is refused before anything is allocated or called.
.core_sizes <- function(n, m, L, limit, hist_mode) {
  n <- as.double(n)
  m <- as.double(m)
  c(real_work = 2 * n^2 + 12 * n + 7 * m + 11 * as.double(L),
    history = as.double(hist_mode) * (as.double(limit) + 1),
    constraint_matrix = m * n, rows = m)
}

# `context` replaces the sizes in the message when given.
.check_core_sizes <- function(n, m, L, limit, hist_mode, context = NULL) {
  sizes <- .core_sizes(n, m, L, limit, hist_mode)
  over <- sizes > .Machine$integer.max
  if (any(over)) {
    what <- c(real_work = "its real workspace (2n^2 + 12n + 7m + 11L doubles)",
              history = "its history ((iteration limit + 1) x history rows)",
              constraint_matrix = "its constraint matrix (m x n entries)",
              rows = "its row count m")[names(sizes)[over][1L]]
    if (is.null(context))
      context <- sprintf("n = %s, m = %s, L = %s, iteration limit %s",
                         format(n), format(m), format(L), format(limit))
    .abort(sprintf(paste0("the problem is too large for the core's 32-bit workspace sizes: ",
                          "%s would need %s, above the limit %d (%s)"),
                   what, format(sizes[over][1L], big.mark = ",", scientific = FALSE),
                   .Machine$integer.max, context))
  }
  invisible(sizes)
}

.core_call <- function(prob, x, z, abs_tol, rel_tol, target, limit, nu, hist_mode) {
  L <- length(prob$cones)
  n <- ncol(prob$A)
  .check_core_sizes(n, sum(as.double(prob$cones)), L, limit, hist_mode)
  cones <- as.integer(prob$cones)
  gw <- .C(C_socp_getwork, as.integer(L), cones, as.integer(n), as.integer(limit),
           as.integer(hist_mode), rows = integer(1L), cols = integer(1L),
           rsize = integer(1L), isize = integer(1L))
  hlen <- gw$rows * gw$cols
  r <- .C(C_socp_with_info, as.integer(L), cones, as.integer(n),
          as.double(prob$f), prob$A_flat, as.double(prob$b),
          x = as.double(x), z = as.double(z),
          as.double(abs_tol), as.double(rel_tol), as.double(target),
          iterations = as.integer(limit), as.double(nu), status = 0L,
          as.integer(hist_mode), history = rep(NaN, max(1L, hlen)),
          double(gw$rsize), integer(max(1L, gw$isize)), info = 0L,
          NAOK = TRUE)
  H <- matrix(r$history[seq_len(hlen)], nrow = gw$rows)
  if (r$info != 0L) {
    done <- sum(!is.na(H[1L, ])) - 1L
    iters <- max(0L, done)
  } else iters <- r$iterations
  list(x = r$x, z = r$z, iterations = iters, status = if (r$info == 0L) r$status else NA_integer_,
       info = r$info, history = H[, seq_len(iters + 1L), drop = FALSE])
}

# Run the core on `prob` from (x, z) for at most `budget` iterations, in
# chunks.  `st` is the solve's state environment: it holds the deadline, the
# iteration budget left, the accumulated history and the last iterate (which
# an interrupt handler further up returns).
.core_run <- function(prob, x, z, tol, st, phase, early = NULL,
                      chunk = st$ctrl$chunk) {
  hist_mode <- if (st$ctrl$history) 2L else 1L
  # Never hand the core a point it does not support.
  lay <- .cone_layout(prob$cones)
  u <- drop(prob$A %*% x) + prob$b
  if (!all(is.finite(x)) || !all(is.finite(z)) || !.strictly_inside(u, lay, 0) ||
      !.strictly_inside(z, lay, 0))
    return(list(outcome = "bad_start", x = x, z = z))
  # A as a plain double vector once per run: as.double() of a matrix copies
  # it (the dim attribute goes), and .C copies it again in every chunk.
  prob$A_flat <- as.double(prob$A)
  first <- TRUE
  repeat {
    lim <- min(chunk, st$budget, .chunk_for_time(st, prob))
    t_call <- proc.time()[["elapsed"]]
    r <- .core_call(prob, x, z, tol$abs, tol$rel, tol$target, lim, st$ctrl$nu, hist_mode)
    k <- r$iterations
    if (k > 0L) st$sec_per_iter <- (proc.time()[["elapsed"]] - t_call) / k
    H <- r$history
    cols <- if (first) seq_len(ncol(H)) else seq_len(ncol(H))[-1L]
    if (length(cols)) {
      st$hist[[length(st$hist) + 1L]] <- list(
        iteration = st$ctrl$max_iter - st$budget + cols - 1L,
        phase = rep.int(phase, length(cols)),
        phase_iteration = st$phase_iter[[phase]] + cols - 1L,
        gap = H[1L, cols],
        deviation = if (hist_mode == 2L) H[2L, cols] else rep(NA_real_, length(cols)))
    }
    first <- FALSE
    st$phase_iter[[phase]] <- st$phase_iter[[phase]] + k
    st$budget <- st$budget - k
    x <- r$x
    z <- r$z
    st$last <- list(phase = phase, x = x, z = z)
    .log_chunk(st, phase, H, prob, x, z)
    if (r$info != 0L)
      return(list(outcome = "lapack", info = r$info, x = x, z = z))
    if (r$status != 4L)
      return(list(outcome = "stopped", status = r$status, x = x, z = z))
    if (st$budget <= 0L)
      return(list(outcome = "iteration_limit", x = x, z = z))
    if (!is.null(st$ctrl$progress))
      st$ctrl$progress(list(phase = phase, iterations = st$ctrl$max_iter - st$budget,
                            gap = H[1L, ncol(H)], x = x, z = z))
    if (.elapsed(st) >= st$ctrl$time_limit)
      return(list(outcome = "time_limit", x = x, z = z))
    if (!is.null(early)) {
      e <- early(x, z)
      if (!is.null(e)) return(list(outcome = "early", x = x, z = z, value = e))
    }
  }
}

.elapsed <- function(st) proc.time()[["elapsed"]] - st$t0

# The most iterations one native call may take so that the time limit and
# Ctrl-C act within about .chunk_seconds (and the time limit within one
# iteration of its value), from the time per iteration measured so far.
# Before any measurement, a problem whose Newton matrix costs n^2 m >= 1e8
# flops an iteration (a tenth of a second or more) is given one iteration.
.chunk_seconds <- 1
.chunk_for_time <- function(st, prob) {
  spi <- st$sec_per_iter
  if (is.null(spi)) {
    work <- as.double(ncol(prob$A))^2 * nrow(prob$A)
    return(if (work >= 1e8) 1L else .Machine$integer.max)
  }
  if (!(spi > 0)) return(.Machine$integer.max)
  left <- st$ctrl$time_limit - .elapsed(st)
  n_it <- min(.chunk_seconds, left) / spi
  as.integer(max(1, min(n_it, .Machine$integer.max)))
}

# BLAS threads during a solve.  The core's BLAS calls are one rank update
# per cone and term, of about n^2 m/L flops for the average cone, so a
# threaded BLAS pays a hand-off per call that only large updates repay.
# Measured with OpenBLAS on 15 cores (socp(), 2 to 15 threads against one):
# 1.3-2.2 times slower where n^2 m/L < 1e6 (dense n = 100, 200; portfolio
# 200; 4000 cones of size 3 at n = 200), even at the portfolio of 400 assets
# (3e5), and 1.1-2.9 times faster above it (dense n = 400, 800; portfolio
# 1000; two cones of size 1000; robust least squares at n = 400, 800).  And
# the split of a call among threads changes the order of some sums, so the
# last bits of the result depend on the thread count and, with OpenBLAS's
# default of one thread per core, on the machine.  Hence: a given count k is
# used for the whole solve (k = 1: the same bits on every machine); by
# default one thread below .threads_auto_work and the BLAS's own setting
# from there on.  The count is set through RhpcBLASctl when it is
# installed, and the caller's setting is given back on exit.
.threads_auto_work <- 1e6

# The count socp() wants for a problem of n variables and m rows in L cones,
# or NULL to leave the BLAS as it is.
.blas_threads_for <- function(k, n, m, L) {
  if (!is.null(k)) return(k)
  if (as.double(n)^2 * m / L >= .threads_auto_work) NULL else 1L
}

# Sets the BLAS thread count to k; returns the count it replaced, or NULL
# when nothing changed (k NULL, no RhpcBLASctl, or already k).
.set_blas_threads <- function(k) {
  if (is.null(k) || !requireNamespace("RhpcBLASctl", quietly = TRUE)) return(NULL)
  old <- RhpcBLASctl::blas_get_num_procs()
  if (!isTRUE(old >= 1L) || old == k) return(NULL)
  RhpcBLASctl::blas_set_num_threads(k)
  old
}
