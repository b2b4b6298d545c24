# The cost said before a solve: the message above the thresholds, the
# memory error beyond the machine, and a time limit that holds to about
# one iteration.

# Runs `code` with the cached BLAS rates replaced by `rates` (flops per
# second of the dense and the rank-one updates), as if measured so.
with_rates <- function(rates, code) {
  cache <- Vantor:::.control_cache
  slot <- Vantor:::.rates_slot(Vantor:::.blas_thread_count())
  old <- cache$flop_rates
  cache$flop_rates[slot] <- list(rates)
  on.exit(cache$flop_rates <- old)
  force(code)
}

# Runs `code` with the options `opts` set.
with_options <- function(opts, code) {
  old <- options(opts)
  on.exit(options(old))
  force(code)
}

test_that("the estimate is large above either threshold and not below", {
  est <- c(bytes = 2e9, iteration_seconds = 0.1)
  expect_true(Vantor:::.cost_is_large(est))
  est[["bytes"]] <- 1e8
  expect_false(Vantor:::.cost_is_large(est))
  est[["iteration_seconds"]] <- 5
  expect_true(Vantor:::.cost_is_large(est))
  est[["iteration_seconds"]] <- NA
  expect_false(Vantor:::.cost_is_large(est))
  expect_true(with_options(list(vantor.cost_notice_bytes = 1e7), Vantor:::.cost_is_large(est)))
})

test_that("the estimate grows with the problem as the core's work does", {
  rates <- c(1e10, 1e9)
  small <- Vantor:::.cost_estimate(100, rep(3L, 50), 0, rates)
  large <- Vantor:::.cost_estimate(1000, rep(3L, 500), 0, rates)
  # n^2 (m + L) with n and m ten times larger: about a thousand times
  expect_gt(large[["iteration_seconds"]] / small[["iteration_seconds"]], 300)
  expect_gt(large[["bytes"]], 50 * small[["bytes"]])
  # sparse rows cost less than dense ones, never more
  sparse <- Vantor:::.cost_estimate(1000, rep(3L, 500), 0, rates, shares = rep(0.01, 500))
  expect_lt(sparse[["iteration_seconds"]], large[["iteration_seconds"]])
  expect_identical(sparse[["bytes"]], large[["bytes"]])
  expect_equal(Vantor:::.cone_shares(rbind(c(1, 0, 0), c(0, 0, 0), c(0, 2, 3)), c(1L, 2L)),
               c(1, 2) / 3)
})

test_that("the closed-form bound that skips the estimate is above the estimate", {
  # With the thresholds just below the estimate, the bound must not call
  # the problem small: shapes from one variable to a few hundred, one cone
  # or many, rows of one, equalities up to n and beyond.
  rates <- c(3e10, 2e9)
  shapes <- list(list(n = 1L, cones = 2L, k = 0L), list(n = 3L, cones = 4L, k = 0L),
                 list(n = 10L, cones = rep(1L, 40), k = 2L), list(n = 40L, cones = 200L, k = 0L),
                 list(n = 25L, cones = rep(3L, 30), k = 25L), list(n = 5L, cones = 6L, k = 9L),
                 list(n = 300L, cones = c(rep(1L, 50), 301L), k = 40L))
  for (sh in shapes) {
    P0 <- list(n = sh$n, m = sum(sh$cones), cones = sh$cones,
               E = if (sh$k > 0L) matrix(0, sh$k, sh$n))
    est <- Vantor:::.cost_estimate(sh$n, sh$cones, sh$k, rates)
    below <- function(v) v * (1 - 1e-9)
    label <- sprintf("n = %d, L = %d, k = %d", sh$n, length(sh$cones), sh$k)
    for (opts in list(list(vantor.memory_check_bytes = below(est[["bytes"]])),
                      list(vantor.cost_notice_bytes = below(est[["bytes"]])),
                      list(vantor.cost_notice_seconds = below(est[["iteration_seconds"]]))))
      expect_false(with_options(opts, Vantor:::.surely_small_cost(P0, rates)), label = label)
    # and at the defaults such problems are small
    if (sh$n <= 40L) expect_true(Vantor:::.surely_small_cost(P0, rates), label = label)
  }
})

test_that("socp() says what a large solve costs, and says nothing below the thresholds", {
  p <- random_socp(8, c(3, 3, 1, 1), seed = 3)
  expect_no_message(socp(p$f, p$A, p$b, p$cones))
  with_options(list(vantor.cost_notice_bytes = 1), {
    expect_message(socp(p$f, p$A, p$b, p$cones),
                   "memory and .* an iteration \\(n = 8 variables, m = 8 rows\\).*method is dense")
    # with the log, the figures are in it and there is no message
    expect_no_message(out <- capture.output(socp(p$f, p$A, p$b, p$cones,
                                                 control = socp_control(verbose = TRUE))))
    expect_true(any(grepl("^cost estimate: about .* of memory", out)))
    # the batch stays quiet
    expect_no_message(socp_batch(list(p, p), threads = 1))
    # with P the sizes are the user's (the solve lifts P's factor of rank 3
    # into one more cone of 5 rows over one more variable)
    P <- crossprod(matrix(rnorm(24), 3, 8))
    expect_message(socp(p$f, p$A, p$b, p$cones, P = P),
                   "\\(n = 8 variables, m = 8 rows, P of rank 3\\)")
    out <- capture.output(socp(p$f, p$A, p$b, p$cones, P = P,
                               control = socp_control(verbose = TRUE)))
    expect_match(out[1L], "n = 8 variables, m = 8 rows in 4 cones .*, P of rank 3$")
    expect_true(any(grepl("^cost estimate: .*\\(n = 8 variables, m = 8 rows, P of rank 3\\)", out)))
  })
})

test_that("a solve that would not fit in memory is refused before it starts", {
  p <- random_socp(8, c(3, 3, 1, 1), seed = 3)
  # a small estimate is not checked against the machine at all
  fit <- with_options(list(vantor.memory_available = 1e4), socp(p$f, p$A, p$b, p$cones))
  expect_identical(fit$status, "optimal")
  with_options(list(vantor.memory_available = 1e4, vantor.memory_check_bytes = 0), {
    expect_error(socp(p$f, p$A, p$b, p$cones),
                 "would need .* of memory, more than the 9.77 KB available \\(n = 8 variables",
                 class = "vantor_input_error")
    expect_error(socp_batch(list(p), threads = 1), "problems\\[\\[1\\]\\]: the solve would need")
    expect_error(socp(p$f, p$A, p$b, p$cones, P = diag(8)),
                 "\\(n = 8 variables, m = 8 rows in 4 cones, P of rank 8:",
                 class = "vantor_input_error")
  })
  fit <- with_options(list(vantor.memory_available = 1e12), socp(p$f, p$A, p$b, p$cones))
  expect_identical(fit$status, "optimal")
})

test_that("the machine's available memory is read when it is known", {
  avail <- Vantor:::.memory_available()
  expect_true(is.na(avail) || avail > 0)
  if (file.exists("/proc/meminfo")) expect_gt(Vantor:::.meminfo_available(), 0)
})

test_that("a step estimated to outlast the time left is not started, and the note says so", {
  p <- random_socp(8, c(3, 3, 1, 1), seed = 3)
  solve <- function(rates, limit = 60)
    with_rates(rates, suppressMessages(socp(p$f, p$A, p$b, p$cones,
                                            control = socp_control(time_limit = limit))))
  # a BLAS of one flop a second: the reduction alone (a few hundred flops)
  # would take longer than the minute allowed
  fit <- solve(c(1, 1))
  expect_identical(fit$status_code, 10L)
  expect_lt(fit$time, 5)
  expect_match(fit$note, "would take longer than the time limit left \\(estimated at .* s, with")
  expect_null(fit$x)
  # fast level-3 updates but slow rank-one updates: the reduction runs, and
  # the first iteration is refused
  fit <- solve(c(1e12, 1))
  expect_identical(fit$status_code, 10L)
  expect_equal(fit$iterations[["total"]], 0)
  expect_match(fit$note, "its next step \\(an iteration, .*\\) would take longer than the time limit left")
  # without a time limit the estimate refuses nothing
  expect_identical(solve(c(1, 1), Inf)$status, "optimal")
})

test_that("a short time limit on a large problem holds to about one iteration", {
  # The test command runs it; R CMD check, where every second counts, not.
  skip_if(nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")), "under R CMD check")
  set.seed(7)
  n <- 700
  m <- 1500
  A <- matrix(rnorm(m * n), m, n)
  b <- runif(m, 1, 2)
  f <- drop(crossprod(A, runif(m)))
  cones <- rep(1L, m)
  est <- Vantor:::.cost_estimate(n, cones, 0)
  limit <- 0.5
  t0 <- Sys.time()
  fit <- suppressMessages(socp(f, A, b, cones, control = socp_control(time_limit = limit)))
  elapsed <- as.double(Sys.time() - t0, units = "secs")
  expect_identical(fit$status_code, 10L)
  expect_lt(elapsed, limit + 2 * est[["iteration_seconds"]] + 1)
})

test_that("a follow-up solve runs within the time the first left of the limit", {
  skip_if(nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")), "under R CMD check")
  # Read scalar last the first block, |x1| <= -1, is infeasible at once; read
  # scalar first it is 1 <= |x1|, and the whole problem (20 dense cones of
  # 21 rows over 300 bounded variables) takes some 40 iterations to solve.
  set.seed(1)
  n <- 300
  blocks <- lapply(1:20, function(j) rbind(matrix(rnorm(20 * n), 20), 0))
  A <- rbind(c(1, numeric(n - 1)), 0, do.call(rbind, blocks), diag(n), -diag(n))
  b <- c(0, -1, rep(c(numeric(20), 10), 20), rep(100, 2 * n))
  cones <- c(2L, rep(21L, 20), rep(1L, 2 * n))
  f <- rnorm(n)
  free <- socp(f, A, b, cones)
  expect_identical(free$status, "infeasible")
  expect_identical(free$follow_ups$status, "optimal")
  expect_match(free$note, "with cone_order = \"first\" .* solve to optimal")
  # a limit that ends during the follow-up: the first solve's verdict
  # stands, without the note, and the call returns within about one
  # iteration of the limit
  per_iteration <- free$follow_ups$seconds / free$follow_ups$iterations
  limit <- free$time - 0.75 * free$follow_ups$seconds
  fit <- socp(f, A, b, cones, control = socp_control(time_limit = limit))
  expect_identical(fit$status, "infeasible")
  expect_identical(fit$follow_ups$status, "user_limit")
  expect_true(is.na(fit$note))
  expect_lt(fit$time, limit + 3 * per_iteration + 0.05)
})
