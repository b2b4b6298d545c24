# The native entry points, called through .C exactly as a host does: every
# argument by address, the results read back from the returned list.

# minimise x1 + x2 subject to ||(x1, x2)|| <= 1: one cone of size 3.
disc <- list(sizes = 3L, A = cbind(c(1, 0, 0), c(0, 1, 0)), b = c(0, 0, 1),
             f = c(1, 1), x = c(0, 0), z = c(1, 1, 2))

test_that("socp_getwork reports the array sizes", {
  expect_equal(core_getwork(c(3L, 1L), 2L, 10L, 2L),
               list(rows = 2L, cols = 11L, real = 82L, int = 2L))
  expect_equal(core_getwork(c(3L, 1L), 2L, 10L, 0L),
               list(rows = 0L, cols = 11L, real = 82L, int = 2L))
})

test_that("the disc example solves in one iteration", {
  r <- with(disc, core_socp(sizes, A, b, f, x, z, abs_tol = 1e-6, limit = 10L))
  expect_equal(r$status, 1L)
  expect_equal(r$iterations, 1L)
  expect_equal(r$x, -c(1, 1) / sqrt(2), tolerance = 1e-6)
  expect_equal(drop(crossprod(disc$A, r$z)), disc$f, tolerance = 1e-12)
  expect_equal(r$history[1], 2)
  final_gap <- sum((disc$A %*% r$x + disc$b) * r$z)
  expect_lt(r$history[2], 1e-6)
  expect_equal(r$history[2], final_gap, tolerance = 1e-12)
  expect_true(all(r$history[3:11] == -777))
})

test_that("a limit of 0 stops at the start with only column 0 written", {
  for (mode in 0:2) {
    r <- with(disc, core_socp(sizes, A, b, f, x, z, limit = 0L, mode = mode))
    expect_equal(c(r$status, r$iterations), c(4L, 0L))
    expect_equal(r$x, disc$x)
    expect_equal(r$z, disc$z)
    expect_length(r$history, mode)
    if (mode >= 1) expect_equal(r$history[1], 2)
    # [u,u] = 1, [z,z] = 2: deviation 2 (ln 2 - ln 1) - (ln 2 + ln 1) = ln 2
    if (mode == 2) expect_equal(r$history[2], log(2))
  }
})

test_that("history modes write 0, 1 and 2 rows, columns 0 to k only", {
  for (mode in 0:2) {
    r <- with(disc, core_socp(sizes, A, b, f, x, z, abs_tol = 1e-6, limit = 5L, mode = mode))
    expect_equal(r$iterations, 1L)
    h <- matrix(r$history, nrow = mode)
    if (mode > 0) {
      expect_true(all(h[, 1:2] != -777))
      expect_true(all(h[, 3:6] == -777))
      expect_equal(h[1, 1:2], c(2, sum((disc$A %*% r$x + disc$b) * r$z)))
    }
  }
})

test_that("stopping tests at the start: target, absolute, relative, limit", {
  # A one-variable problem whose start has gap 2, f'x = 1 and -b'z = -1.
  # minimise x subject to (x + 1) >= 0 (a cone of size 1): u = x + 1, z = 1.
  one <- list(sizes = 1L, A = matrix(1), f = 1, x = 1, z = 1)
  run <- function(b, ...) with(one, core_socp(sizes, A, b, f, x, z, limit = 0L, ...))
  cases <- list(
    # absolute test: gap 2 <= 2
    list(args = list(b = 1, abs_tol = 2), status = 1L),
    list(args = list(b = 1, abs_tol = 1.999), status = 4L),
    list(args = list(b = 1, abs_tol = 0, rel_tol = 0), status = 4L),
    # target mode: f'x = 1 < 1.5 decides at once, even with abs met too
    list(args = list(b = 1, abs_tol = 5, rel_tol = -1, target = 1.5), status = 3L),
    # -b'z = -1 >= -1 decides the target
    list(args = list(b = 1, rel_tol = -1, target = -1), status = 3L),
    list(args = list(b = 1, rel_tol = -1, target = 0), status = 4L),
    # rel_tol = 0 turns the target tests off
    list(args = list(b = 1, rel_tol = 0, target = 1.5), status = 4L),
    # relative: -b'z > 0 needs b < 0; b = -0.5 gives u = 0.5, gap 0.5,
    # -b'z = 0.5, ratio 1
    list(args = list(b = -0.5, rel_tol = 1), status = 2L),
    list(args = list(b = -0.5, rel_tol = 0.99), status = 4L)
  )
  for (case in cases) {
    r <- do.call(run, case$args)
    expect_equal(r$status, case$status, info = deparse(case$args))
    expect_equal(r$iterations, 0L)
  }
})

test_that("the relative test tries -b'z before -f'x", {
  # cone of size 1, u = a x + b with a = 1: f = z (A'z = f).
  # x = -2, b = 3: u = 1, z = 1, f = 1, gap 1, f'x = -2, -b'z = -3.
  # -b'z < 0 fails its guard, -f'x = 2 > 0 gives ratio 0.5.
  r <- core_socp(1L, matrix(1), 3, 1, -2, 1, rel_tol = 0.5, limit = 0L)
  expect_equal(r$status, 2L)
  r <- core_socp(1L, matrix(1), 3, 1, -2, 1, rel_tol = 0.49, limit = 0L)
  expect_equal(r$status, 4L)
  # x = 2, b = -1: u = 1, gap 1, -b'z = 1 > 0 with ratio 1; -f'x = -2 fails.
  r <- core_socp(1L, matrix(1), -1, 1, 2, 1, rel_tol = 1, limit = 0L)
  expect_equal(r$status, 2L)
})

test_that("a NaN gap satisfies no test", {
  r <- core_socp(1L, matrix(1), NaN, 1, 1, 1, abs_tol = 1, rel_tol = 1, limit = 0L)
  expect_equal(r$status, 4L)
  r <- core_socp(1L, matrix(1), NaN, 1, 1, 1, rel_tol = -1, target = -1e300, limit = 0L)
  expect_equal(r$status, 4L)
})

test_that("the module exports the eight routines and R's init only", {
  nm <- Sys.which("nm")
  skip_if(nm == "", "nm not available")
  so <- system.file("libs", paste0("Vantor", .Platform$dynlib.ext), package = "Vantor")
  out <- system2(nm, c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
  names <- sort(sub(".* ", "", out))
  expect_equal(names, sort(c("R_init_Vantor", "dgapdev", "dgrad", "dhess", "dsumdiv",
                             "dupge", "dzero", "socp", "socp_getwork")))
})
