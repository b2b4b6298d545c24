# The pipeline's C++ linear algebra against R's own computation on the same
# data: identical bits where the C++ code forms its result as R does.

numeric_check <- function(op, ...) {
  .Call("vantor_numeric_check", op, list(...), PACKAGE = "Vantor")
}

# R's result, or NULL where R signals an error (the C++ side returns false).
or_null <- function(expr) tryCatch(expr, error = function(e) NULL)

set.seed(20261224)
# Entries over several orders of magnitude, so that a different order of
# accumulation shows in the last bits.
random_matrix <- function(m, n) matrix(rnorm(m * n) * 10^runif(m * n, -3, 3), m, n)
hilbert <- function(n) outer(seq_len(n), seq_len(n), function(i, j) 1 / (i + j - 1))

test_that("sums accumulate in long double as R's sum() does", {
  big <- .Machine$double.xmax
  v <- rnorm(1000) * 10^runif(1000, -8, 8)
  w <- rnorm(1000)
  cases <- list(
    list("sum", list(v), sum(v)),
    # 1 survives in long double, not in double
    list("sum", list(c(2^60, 1, -2^60)), 1),
    list("sum", list(c(1, 1e-16, 1e-16)), sum(c(1, 1e-16, 1e-16))),
    # a total beyond the double range is an infinity even if it would round
    # to DBL_MAX
    list("sum", list(c(big, big * 2^-60)), Inf),
    list("sum", list(c(-big, -big * 2^-60)), -Inf),
    list("sum", list(numeric(0)), 0),
    list("dot", list(v, w), sum(v * w)),
    list("sum_squares", list(v), sum(v^2)),
    list("max_abs", list(c(-3, 2, -7.5)), 7.5),
    list("max_abs", list(numeric(0)), 0),
    list("max_abs", list(c(1, NaN, 2)), NaN),
    list("max_abs", list(c(NaN, NA, 1)), NA_real_),
    list("norm2", list(v), Vantor:::.norm2(v)),
    list("norm2", list(c(3e200, 4e200)), Vantor:::.norm2(c(3e200, 4e200))),
    list("norm2", list(c(3e-200, -4e-200)), Vantor:::.norm2(c(3e-200, -4e-200))),
    list("norm2", list(c(0, 0)), 0),
    list("norm2", list(c(1, -Inf)), Inf),
    list("norm2", list(numeric(0)), 0)
  )
  for (case in cases) {
    expect_identical(do.call(numeric_check, c(case[[1]], case[[2]])), case[[3]],
                     label = paste(case[[1]], "of", deparse(case[[2]][[1]])[1]))
  }
  # scaled by the largest entry: no overflow where the squares would overflow
  expect_equal(numeric_check("norm2", c(3e200, 4e200)), 5e200)
})

test_that("products call the BLAS routine R calls for each shape", {
  # (rows, cols) of A and the columns of B: single rows and columns take
  # dgemv paths in R, zero extents give zeros.
  shapes <- list(c(1, 1, 1), c(1, 6, 3), c(6, 1, 3), c(6, 4, 1), c(1, 5, 1),
                 c(7, 5, 3), c(40, 30, 20), c(0, 3, 2), c(3, 0, 2))
  for (s in shapes) {
    m <- s[1]; n <- s[2]; k <- s[3]
    A <- random_matrix(m, n)
    B <- random_matrix(n, k)
    Bt <- random_matrix(m, k)
    x <- rnorm(n)
    y <- rnorm(m)
    label <- paste0("A ", m, " x ", n, ", k = ", k)
    expect_identical(numeric_check("gemv", A, x), drop(A %*% x), label = label)
    expect_identical(numeric_check("gemv_t", A, y), drop(crossprod(A, y)), label = label)
    expect_identical(numeric_check("gemm", A, B), A %*% B, label = label)
    expect_identical(numeric_check("gemm_t", A, Bt), crossprod(A, Bt), label = label)
    expect_identical(numeric_check("crossprod", A), crossprod(A), label = label)
    expect_identical(numeric_check("col_sums", A), colSums(A), label = label)
  }
})

test_that("solve, chol and backsolve match R, failing where R signals an error", {
  spd <- crossprod(random_matrix(30, 6)) + diag(6)
  # chol() reads the upper triangle only
  spd_junk_lower <- spd
  spd_junk_lower[lower.tri(spd)] <- 99
  R6 <- chol(spd)
  R_tall <- rbind(R6, random_matrix(2, 6))
  B6 <- random_matrix(6, 3)
  A30 <- random_matrix(30, 30)
  B30 <- random_matrix(30, 2)
  cases <- list(
    list("solve", list(A30, B30), solve(A30, B30)),
    list("solve", list(spd, B6[, 1, drop = FALSE]), solve(spd, B6[, 1, drop = FALSE])),
    list("solve", list(matrix(-4), matrix(3)), solve(matrix(-4), matrix(3))),
    # rcond 8e-16 just passes, 2e-17 is "computationally singular"
    list("solve", list(hilbert(11), B30[1:11, ]), solve(hilbert(11), B30[1:11, ])),
    list("solve", list(hilbert(12), B30[1:12, ]), or_null(solve(hilbert(12), B30[1:12, ]))),
    list("solve", list(matrix(c(1, 2, 2, 4), 2), diag(2)), NULL),
    list("chol", list(spd), chol(spd)),
    list("chol", list(spd_junk_lower), chol(spd_junk_lower)),
    list("chol", list(matrix(2.5)), chol(matrix(2.5))),
    list("chol", list(diag(c(1, -1, 1))), or_null(chol(diag(c(1, -1, 1))))),
    list("backsolve", list(R6, B6, FALSE), backsolve(R6, B6)),
    list("backsolve", list(R6, B6, TRUE), backsolve(R6, B6, transpose = TRUE)),
    list("backsolve", list(R_tall, B6, TRUE), backsolve(R_tall, B6, transpose = TRUE))
  )
  expect_null(cases[[5]][[3]])
  expect_null(cases[[10]][[3]])
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    expect_identical(do.call(numeric_check, c(case[[1]], case[[2]])), case[[3]],
                     label = paste("case", i, case[[1]]))
  }
})

test_that("minimise evaluates at the points stats::optimize() does", {
  fns <- list(
    quadratic = function(t) (t - 0.3)^2,
    flat = function(t) 1,
    increasing = function(t) t,
    decreasing = function(t) -t,
    kink = function(t) abs(t - 1 / 3),
    periodic = function(t) cos(3 * t),
    infinite_right = function(t) if (t > 2) Inf else (t - 3)^2,
    nan_left = function(t) if (t < 0) NaN else exp(-t) + t^2,
    overflowing = function(t) exp(40 * t) - t,
    steps = function(t) floor(3 * t),
    quartic = function(t) (t - 7)^4 + 1e-3 * t
  )
  intervals <- list(c(-20, 20), c(0, 1), c(-25, 35), c(-1e-8, 1e-8), c(1, 1e6))
  for (name in names(fns)) for (interval in intervals) {
    points <- numeric()
    recorded <- function(t) {
      points <<- c(points, t)
      fns[[name]](t)
    }
    expected <- Vantor:::.minimise(recorded, interval)
    expected_points <- points
    points <- numeric()
    got <- numeric_check("minimise", recorded, interval[1], interval[2])
    label <- paste(name, "on", paste(interval, collapse = ", "))
    expect_identical(got$points, expected_points, label = label)
    expect_identical(points, expected_points, label = label)
    expect_identical(got[c("minimum", "objective")], expected, label = label)
  }
})

test_that("the Householder QR agrees with R's qr() to rounding", {
  # LAPACK's dgeqrf against R's LINPACK default: the same reflectors (the
  # same signs of R's diagonal), so the results agree to rounding only.
  shapes <- list(c(1, 1, 1), c(5, 1, 2), c(9, 9, 1), c(40, 30, 5), c(200, 50, 7))
  for (s in shapes) {
    A <- matrix(rnorm(s[1] * s[2]), s[1], s[2])
    Y <- matrix(rnorm(s[1] * s[3]), s[1], s[3])
    q <- qr(A)
    both <- numeric_check("qr_coef_fitted", A, Y)
    label <- paste0("A ", s[1], " x ", s[2])
    expect_equal(numeric_check("qr_qty", A, Y), qr.qty(q, Y), tolerance = 1e-13, label = label)
    expect_equal(numeric_check("qr_qy", A, Y), qr.qy(q, Y), tolerance = 1e-13, label = label)
    expect_equal(both$coef, qr.coef(q, Y), tolerance = 1e-13, label = label)
    expect_equal(both$fitted, qr.fitted(q, Y), tolerance = 1e-13, label = label)
  }
})

test_that("svd, symmetric eigenvalues and the pivoted QR order match R's bits", {
  tall <- random_matrix(12, 5)
  wide <- t(tall)
  # rank 2: the pivots carry the information
  rank_two <- random_matrix(6, 2) %*% random_matrix(2, 7)
  # eigen(symmetric = TRUE) reads the lower triangle only
  sym <- crossprod(tall)
  sym[upper.tri(sym)] <- 1e3
  # (nu, nv): none, thin, U only, V only, more than the thin factors hold
  for (X in list(tall, wide, matrix(-2))) {
    np <- min(dim(X))
    for (nunv in list(c(0, 0), c(np, np), c(1, 0), c(0, np), c(nrow(X), ncol(X)))) {
      expect_identical(numeric_check("svd", X, nunv[1], nunv[2]), svd(X, nunv[1], nunv[2]),
                       label = paste(dim(X), collapse = " x "))
    }
  }
  expect_null(numeric_check("svd", rbind(tall, NaN), 1, 1))
  for (M in list(sym, crossprod(rank_two), matrix(3))) {
    expect_identical(numeric_check("sym_eigenvalues", M),
                     eigen(M, symmetric = TRUE, only.values = TRUE)$values)
  }
  for (X in list(tall, wide, rank_two, matrix(0, 3, 4))) {
    expect_identical(numeric_check("pivoted_qr_order", X), qr(X, LAPACK = TRUE)$pivot)
  }
})
