# The pipeline's C++ reduction (src/pipeline/reduce.cpp) against the R
# pipeline's .reduce() on the same presolved problems: the reduced problem,
# the fields and the maps must agree to the bit.

reduce_check <- function(P, vectors) {
  .Call("vantor_reduce_check", P, vectors, PACKAGE = "Vantor")
}

presolved <- function(p) {
  Vantor:::.presolve(Vantor:::.check_problem(p$f, p$A, p$b, p$cones, p$E, p$g))$problem
}

# R's reduction of P in the form the C++ entry returns it.
r_reduction <- function(P, vectors) {
  red <- Vantor:::.reduce(P)
  Q <- red$Q
  list(Q = list(A = Q$A, b = Q$b, f = Q$f, cones = Q$cones, c0 = Q$c0, gram_chol = Q$gram_chol),
       xp = red$xp, consistent = red$consistent, eq_cert = red$eq_cert, d_null = red$d_null,
       rank = red$rank, smin = red$smin, smax = red$smax, col_scale = red$col_scale,
       to_x = red$to_x(vectors$v), to_dx = red$to_dx(vectors$d), to_v = red$to_v(vectors$x),
       to_z = red$to_z(vectors$z), from_z = red$from_z(vectors$z))
}

# Vectors to map, sized by R's reduction (v and d in the reduced
# coordinates, x presolved, z over the rows).
map_arguments <- function(P) {
  nq <- ncol(Vantor:::.reduce(P)$Q$A)
  list(v = rnorm(nq), d = rnorm(nq), x = rnorm(P$n), z = abs(rnorm(P$m)))
}

# Compares the C++ reduction of P with R's, field by field; returns the C++ one.
expect_same_reduction <- function(P, label) {
  vectors <- map_arguments(P)
  want <- r_reduction(P, vectors)
  got <- reduce_check(P, vectors)
  for (k in setdiff(names(want), "Q"))
    expect_identical(got[[k]], want[[k]], label = paste(label, k))
  for (k in names(want$Q))
    expect_identical(got$Q[[k]], want$Q[[k]], label = paste(label, "Q", k))
  invisible(got)
}

set.seed(20261224)
rand <- function(m, n) matrix(rnorm(m * n) * 10^runif(m * n, -1, 1), m, n)
x0 <- rnorm(10)
# A problem with the tails of b large enough for b to be strictly inside,
# and E x = g consistent unless g is shifted.
problem <- function(A, cones, f = rnorm(ncol(A)), E = NULL, shift = 0) {
  b <- rnorm(nrow(A))
  b[cumsum(cones)] <- 10 + abs(b[cumsum(cones)]) * 10
  g <- if (!is.null(E)) drop(E %*% x0[seq_len(ncol(A))]) + shift
  list(f = f, A = A, b = b, cones = cones, E = E, g = g)
}
# Column 2 nearly parallel to column 1, at condition about kappa.
collinear <- function(kappa) {
  A <- rand(12, 8)
  A[, 2] <- A[, 1] + A[, 2] / kappa
  A
}
cones <- c(3, 4, 1, 4)
e_rows <- rand(2, 8)
e_dependent <- rbind(e_rows, e_rows[1, ] + 2 * e_rows[2, ])
# Equalities on variables 4..8 only: they leave the columns 1..3 of A (the
# null direction of a_deficient, the nearly parallel columns) as they are.
e_tail <- cbind(matrix(0, 2, 3), rand(2, 5))
a_deficient <- rand(12, 8)
a_deficient[, 3] <- a_deficient[, 1] - 2 * a_deficient[, 2]
# Half-spaces (blocks 1, 2, 3, 4, 6, 7 of pair_cones, on rows 1, 2, 3, 4, 8,
# 9) with 10, 1, 8, 7, 10 and 10 nonzero entries of 10: dense (at least
# 0.8 n) are blocks 1, 3, 6 and 7, paired as (1, 3) and (6, 7).
pair_cones <- c(1, 1, 1, 1, 3, 1, 1, 3)
a_pair <- rand(12, 10)
a_pair[2, -1] <- 0
a_pair[3, 1:2] <- 0
a_pair[4, 1:3] <- 0

has_gram <- function(r) !is.null(r$Q$gram_chol)
cases <- list(
  list(name = "no equalities", p = problem(rand(12, 8), cones),
       check = function(r) is.null(r$eq_cert) && has_gram(r)),
  list(name = "E of full row rank", p = problem(rand(12, 8), cones, E = e_rows),
       check = function(r) r$consistent && ncol(r$Q$A) == 6L),
  list(name = "E with dependent rows", p = problem(rand(12, 8), cones, E = e_dependent),
       check = function(r) r$consistent && ncol(r$Q$A) == 6L),
  list(name = "inconsistent E", p = problem(rand(12, 8), cones, E = e_dependent, shift = c(0, 0, 1)),
       check = function(r) !r$consistent && !is.null(r$eq_cert)),
  list(name = "E = 0 (rank 0)", p = problem(rand(12, 8), cones, E = matrix(0, 1, 8)),
       check = function(r) r$consistent && ncol(r$Q$A) == 8L),
  list(name = "E with more rows than variables, rank 4",
       p = problem(rand(12, 8), cones, E = rand(10, 4) %*% rand(4, 8)),
       check = function(r) r$consistent && ncol(r$Q$A) == 4L),
  list(name = "E leaves one variable", p = problem(rand(12, 8), cones, E = rand(7, 8)),
       check = function(r) ncol(r$Q$A) == 1L),
  list(name = "a single row and E", p = problem(rand(1, 4), 1, E = rand(1, 4)),
       check = function(r) r$rank == 1L && !is.null(r$d_null)),
  list(name = "E fixes every variable", p = problem(rand(12, 8), cones, E = rand(8, 8)),
       check = function(r) ncol(r$Q$A) == 0L),
  list(name = "collinear columns at 1e4", p = problem(collinear(1e4), cones),
       check = function(r) !has_gram(r) && r$rank == 8L),
  list(name = "collinear columns at 1e6", p = problem(collinear(1e6), cones),
       check = function(r) !has_gram(r) && r$rank == 8L),
  list(name = "collinear columns and E", p = problem(collinear(1e6), cones, E = e_tail),
       check = function(r) !has_gram(r) && r$rank == 6L),
  list(name = "rank-deficient A, f along the null direction", p = problem(a_deficient, cones),
       check = function(r) r$rank == 7L && !is.null(r$d_null)),
  list(name = "rank-deficient A, f in the row space",
       p = problem(a_deficient, cones, f = drop(crossprod(a_deficient, rnorm(12)))),
       check = function(r) r$rank == 7L && is.null(r$d_null)),
  list(name = "fewer rows than variables", p = problem(rand(5, 8), c(2, 3)),
       check = function(r) r$rank == 5L && !is.null(r$d_null)),
  list(name = "a zero column", p = problem(local({ a <- rand(12, 8); a[, 5] <- 0; a }), cones),
       check = function(r) r$col_scale[5] == 1 && r$rank == 7L),
  list(name = "rank-deficient A after E", p = problem(a_deficient, cones, E = e_tail),
       check = function(r) r$rank == 5L && !is.null(r$d_null)),
  list(name = "dense half-spaces paired, sparse ones not", p = problem(a_pair, pair_cones),
       check = function(r) identical(r$Q$cones, c(2L, 1L, 1L, 3L, 2L, 3L))),
  list(name = "pairing after equalities", p = problem(a_pair, pair_cones, E = rand(2, 10)),
       check = function(r) any(r$Q$cones == 2L)),
  list(name = "sparse half-spaces only", p = problem(diag(8) * runif(8, 1, 2), rep(1, 8)),
       check = function(r) identical(r$Q$cones, rep(1L, 8)))
)
names(cases) <- vapply(cases, `[[`, "", "name")

test_that("the C++ reduction matches R's bit for bit on each kind of problem", {
  for (case in cases) {
    got <- expect_same_reduction(presolved(case$p), case$name)
    # the case reaches the branch it is meant for
    expect_true(case$check(got), label = paste(case$name, "takes its branch"))
  }
})

test_that("the C++ reduction matches R's on the real-world fixtures", {
  skip_if_not_installed("Matrix")
  requireNamespace("Matrix", quietly = TRUE)
  files <- list.files(test_path("fixtures", "realworld"), "\\.rds$", full.names = TRUE)
  expect_gt(length(files), 0L)
  for (file in files) {
    p <- readRDS(file)
    expect_same_reduction(presolved(p), basename(file))
  }
})

test_that("the maps invert each other and keep the slack", {
  P <- presolved(cases[["pairing after equalities"]]$p)
  vectors <- map_arguments(P)
  r <- reduce_check(P, vectors)
  # x = x_p + N D^-1 v satisfies E x = g, and A x + b is the rotation back
  # of the reduced slack Q$A v + Q$b.
  x <- r$to_x
  expect_equal(drop(P$E %*% x), P$g, tolerance = 1e-12)
  slack <- drop(r$Q$A %*% vectors$v) + r$Q$b
  back <- reduce_check(P, list(z = slack))$to_z
  expect_equal(back, drop(P$A %*% x) + P$b, tolerance = 1e-12)
  expect_equal(reduce_check(P, list(x = x))$to_v, vectors$v, tolerance = 1e-12)
  z_old <- reduce_check(P, list(z = vectors$z))$to_z
  expect_equal(reduce_check(P, list(z = z_old))$from_z, vectors$z, tolerance = 1e-15)
})

test_that("vectors of the wrong length are refused", {
  P <- presolved(cases[["no equalities"]]$p)
  expect_error(reduce_check(P, list(v = rnorm(3))), "entries")
  expect_error(reduce_check(P, list(z = rnorm(P$m + 1))), "entries")
  expect_identical(reduce_check(P, list())$to_x, NULL)
})
