# The pipeline's C++ linear algebra and one-dimensional search against R's
# functions (to a tolerance: the pipeline chooses its own accumulation) and
# against hand-worked values.

# R's result, or NULL where R signals an error (the C++ side returns false).
or_null <- function(expr) tryCatch(expr, error = function(e) NULL)

set.seed(20261224)
# Entries over several orders of magnitude, so that a different order of
# accumulation shows in the last bits.
random_matrix <- function(m, n) matrix(rnorm(m * n) * 10^runif(m * n, -3, 3), m, n)
hilbert <- function(n) outer(seq_len(n), seq_len(n), function(i, j) 1 / (i + j - 1))

test_that("sums, maxima and the norm follow IEEE rules", {
  big <- .Machine$double.xmax
  v <- rnorm(1000) * 10^runif(1000, -8, 8)
  w <- rnorm(1000)
  expect_equal(test_numeric("dot", v, w), sum(v * w), tolerance = 1e-12)
  expect_equal(test_numeric("sum_squares", v), sum(v^2), tolerance = 1e-14)
  expect_equal(test_numeric("norm2", v), sqrt(sum(v^2)), tolerance = 1e-14)
  cases <- list(
    list("dot", list(numeric(0), numeric(0)), 0),
    # the total is rounded once, to the nearest double: DBL_MAX here, and
    # Inf only where the exact total is beyond it
    list("dot", list(c(big, big * 2^-60), c(1, 1)), big),
    list("dot", list(c(big, big), c(1, 1)), Inf),
    list("max_abs", list(c(-3, 2, -7.5)), 7.5),
    list("max_abs", list(numeric(0)), 0),
    list("max_abs", list(c(1, -Inf, 2)), Inf),
    # 4 * sqrt(0.75^2 + 1) is 5 exactly
    list("norm2", list(c(3, -4)), 5),
    list("norm2", list(c(0, 0)), 0),
    list("norm2", list(c(1, -Inf)), Inf),
    list("norm2", list(numeric(0)), 0)
  )
  for (case in cases) {
    expect_identical(do.call(test_numeric, c(case[[1]], case[[2]])), case[[3]],
                     label = paste(case[[1]], "of", deparse(case[[2]][[1]])[1]))
  }
  # a NaN anywhere propagates, whatever its position or payload
  for (x in list(c(1, NaN, 2), c(NaN, 1), c(3, NA), c(NaN, NA, 1))) {
    expect_true(is.na(test_numeric("max_abs", x)))
    expect_true(is.na(test_numeric("norm2", x)))
  }
  # scaled by the largest entry: no overflow or underflow of the squares
  expect_equal(test_numeric("norm2", c(3e200, 4e200)), 5e200, tolerance = 1e-15)
  expect_equal(test_numeric("norm2", c(3e-200, -4e-200)), 5e-200, tolerance = 1e-15)
  # long double accumulation keeps what a double total would lose
  skip_if(.Machine$sizeof.longdouble <= 8, "long double is double here")
  expect_identical(test_numeric("dot", c(2^60, 1, -2^60), c(1, 1, 1)), 1)
})

test_that("products agree with R's for every shape", {
  # (rows, cols) of A and the columns of B: single rows and columns take
  # dgemv, zero extents give zeros.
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
    pairs <- list(list(test_numeric("gemv", A, x), drop(A %*% x)),
                  list(test_numeric("gemv_t", A, y), drop(crossprod(A, y))),
                  list(test_numeric("gemm", A, B), A %*% B),
                  list(test_numeric("gemm_t", A, Bt), crossprod(A, Bt)),
                  list(test_numeric("crossprod", A), crossprod(A)),
                  list(test_numeric("col_sums", A), colSums(A)))
    for (p in pairs) expect_equal(p[[1]], p[[2]], tolerance = 1e-13, label = label)
  }
})

test_that("solve, chol and backsolve agree with R's, failing on singular data", {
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
    list("solve", list(matrix(-4), matrix(3)), matrix(-0.75)),
    # reciprocal condition 2e-17, below DBL_EPSILON; exactly singular; NaN
    list("solve", list(hilbert(12), B30[1:12, ]), NULL),
    list("solve", list(matrix(c(1, 2, 2, 4), 2), diag(2)), NULL),
    list("solve", list(matrix(c(1, NaN, 0, 1), 2), diag(2)), NULL),
    list("chol", list(spd), chol(spd)),
    list("chol", list(spd_junk_lower), chol(spd_junk_lower)),
    list("chol", list(matrix(2.5)), matrix(sqrt(2.5))),
    list("chol", list(diag(c(1, -1, 1))), NULL),
    list("backsolve", list(R6, B6, FALSE), backsolve(R6, B6)),
    list("backsolve", list(R6, B6, TRUE), backsolve(R6, B6, transpose = TRUE)),
    list("backsolve", list(R_tall, B6, TRUE), backsolve(R_tall, B6, transpose = TRUE))
  )
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    got <- do.call(test_numeric, c(case[[1]], case[[2]]))
    label <- paste("case", i, case[[1]])
    if (is.null(case[[3]])) expect_null(got, label = label)
    else expect_equal(got, case[[3]], tolerance = 1e-12, label = label)
  }
  # reciprocal condition 8e-16 just passes: LU's residual is then small
  # against |H| |x| though x itself has few correct digits
  H <- hilbert(11)
  x <- test_numeric("solve", H, B30[1:11, ])
  expect_false(is.null(x))
  expect_lt(max(abs(H %*% x - B30[1:11, ])) / (norm(H, "I") * max(abs(x))), 1e-14)
})

test_that("minimise finds the minimum to its tolerance, as optimize() does", {
  # (function, interval, the minimiser where it is known)
  cases <- list(
    list(function(t) (t - 0.3)^2, c(0, 1), 0.3),
    list(function(t) (t - 0.3)^2, c(-20, 20), 0.3),
    list(function(t) 1, c(-20, 20), NA),
    list(function(t) t, c(-25, 35), -25),
    list(function(t) -t, c(0, 1), 1),
    list(function(t) -t, c(-1e-8, 1e-8), 1e-8),
    list(function(t) abs(t - 1 / 3), c(0, 1), 1 / 3),
    list(function(t) cos(3 * t), c(0, 2), pi / 3),
    # a non-finite value counts as worse than every finite one
    list(function(t) if (t > 2) Inf else (t - 3)^2, c(-20, 20), 2),
    list(function(t) if (t < 0) NaN else exp(-t) + t^2, c(-20, 20), 0.351734),
    list(function(t) exp(40 * t) - t, c(-25, 35), -log(40) / 40),
    list(function(t) (t - 7)^4 + 1e-3 * t, c(1, 1e6), NA),
    list(function(t) floor(3 * t), c(-20, 20), NA)
  )
  for (i in seq_along(cases)) {
    fn <- cases[[i]][[1]]
    interval <- cases[[i]][[2]]
    known <- cases[[i]][[3]]
    count <- 0L
    counted <- function(t) {
      count <<- count + 1L
      fn(t)
    }
    got <- test_numeric("minimise", counted, interval[1], interval[2])
    label <- paste("case", i, "on", paste(interval, collapse = ", "))
    ref <- reference_minimise(fn, interval)
    v <- fn(got$minimum)
    expect_true(got$minimum >= interval[1] && got$minimum <= interval[2], label = label)
    expect_identical(got$objective, if (is.finite(v)) v else .Machine$double.xmax,
                     label = label)
    expect_identical(length(got$points), count, label = label)
    expect_lt(count, 100, label = label)
    # the argument to about 2 (sqrt(eps) |x| + eps^(1/4) / 3)
    tol <- 2 * (sqrt(.Machine$double.eps) * abs(got$minimum) + .Machine$double.eps^0.25 / 3)
    if (!is.na(known)) expect_lte(abs(got$minimum - known), 2 * tol, label = label)
    expect_lte(abs(got$minimum - ref$minimum), 2 * tol, label = label)
    expect_lte(got$objective, ref$objective + 1e-9 * max(1, abs(ref$objective)),
               label = label)
  }
  expect_identical(test_numeric("minimise", function(t) Inf, 0, 1)$objective,
                   .Machine$double.xmax)
  # a bracket that is no finite interval returns at once, with no minimum
  for (bounds in list(c(NaN, 1), c(0, NaN), c(-Inf, 1), c(0, Inf), c(1, 0))) {
    got <- test_numeric("minimise", function(t) t^2, bounds[1], bounds[2])
    expect_true(is.na(got$minimum), label = deparse(bounds))
    expect_identical(got$objective, .Machine$double.xmax, label = deparse(bounds))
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
    both <- test_numeric("qr_coef_fitted", A, Y)
    label <- paste0("A ", s[1], " x ", s[2])
    expect_equal(test_numeric("qr_qty", A, Y), qr.qty(q, Y), tolerance = 1e-13, label = label)
    expect_equal(test_numeric("qr_qy", A, Y), qr.qy(q, Y), tolerance = 1e-13, label = label)
    expect_equal(both$coef, qr.coef(q, Y), tolerance = 1e-13, label = label)
    expect_equal(both$fitted, qr.fitted(q, Y), tolerance = 1e-13, label = label)
  }
})

test_that("svd, symmetric eigenvalues and the pivoted QR order agree with R's", {
  tall <- random_matrix(12, 5)
  wide <- t(tall)
  # rank 2: the pivots carry the information
  rank_two <- random_matrix(6, 2) %*% random_matrix(2, 7)
  # eigen(symmetric = TRUE) reads the lower triangle only, as the pipeline does
  sym <- crossprod(tall)
  sym[upper.tri(sym)] <- 1e3
  # (nu, nv): none, thin, U only, V only, more than the thin factors hold
  for (X in list(tall, wide, matrix(-2))) {
    np <- min(dim(X))
    for (nunv in list(c(0, 0), c(np, np), c(1, 0), c(0, np), c(nrow(X), ncol(X)))) {
      expect_equal(test_numeric("svd", X, nunv[1], nunv[2]), svd(X, nunv[1], nunv[2]),
                   tolerance = 1e-12, label = paste(dim(X), collapse = " x "))
    }
  }
  expect_null(test_numeric("svd", rbind(tall, NaN), 1, 1))
  for (M in list(sym, crossprod(rank_two), matrix(3))) {
    expect_equal(test_numeric("sym_eigenvalues", M),
                 eigen(M, symmetric = TRUE, only.values = TRUE)$values, tolerance = 1e-12)
  }
  expect_null(test_numeric("sym_eigenvalues", matrix(c(1, NaN, NaN, 1), 2)))
  for (X in list(tall, wide, rank_two, matrix(0, 3, 4))) {
    expect_identical(test_numeric("pivoted_qr_order", X), qr(X, LAPACK = TRUE)$pivot)
  }
})
