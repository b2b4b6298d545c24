# The pipeline's C++ presolve (src/pipeline/presolve.cpp, scaling.cpp)
# against the R implementation (R/presolve.R, R/scaling.R): the same
# presolved data and the same maps, bit for bit; the face transform equal up
# to the choice of an orthonormal basis, checked by its row space and by
# the identity its dual map must keep.

presolve_check <- function(P0, vectors = list()) {
  .Call("vantor_presolve_check", P0, vectors, PACKAGE = "Vantor")
}
check_problem <- function(f, A, b, cones, E = NULL, g = NULL) {
  Vantor:::.check_problem(f, A, b, cones, E, g)
}
problem_fields <- c("f", "A", "b", "cones", "E", "g", "abs_max")

set.seed(20261224)
signs <- function(k) sample(c(-1, 1), k, replace = TRUE)
# Entries between 0.5 and 2 in size: blocks and columns are well scaled.
unit_matrix <- function(m, n) matrix(signs(m * n) * runif(m * n, 0.5, 2), m, n)
spread_rows_cols <- function(A, lo = -6, hi = 6) {
  A * outer(10^runif(nrow(A), lo, hi), 10^runif(ncol(A), lo, hi))
}
# A point strictly inside every cone: tails well above the head norms.
interior <- function(cones) {
  unlist(lapply(cones, function(s) c(rnorm(s - 1L), s + 1)))
}

# Opposite half-lines (a, b1) and -c (a, b1), c > 0.  Row 1 is (a, 0.3);
# row 2 is its opposite but for a relative 1e-10 in b (the same hash key,
# no pair); row 6 is -3.7 times row 1 (the pair), row 10 another opposite
# (left, as row 1 is taken); rows 7-9 are (a2, 1) and two opposites (the
# first pairs).
halfline_problem <- function(with_E) {
  n <- 4
  a <- rnorm(n)
  a[1] <- abs(a[1])
  a2 <- rnorm(n)
  a2[1] <- abs(a2[1])
  A <- rbind(a, -a, unit_matrix(3, n), -3.7 * a, a2, -2 * a2, -a2, -5 * a)
  b <- c(0.3, -0.3 * (1 + 1e-10), interior(3L), -3.7 * 0.3, 1, -2, -1, -1.5)
  cones <- c(1L, 1L, 3L, 1L, 1L, 1L, 1L, 1L)
  E <- if (with_E) unit_matrix(2, n)
  g <- if (with_E) rnorm(2)
  check_problem(rnorm(n), unname(A), b, cones, E, g)
}

read_realworld <- function(name) {
  p <- readRDS(test_path("fixtures", "realworld", paste0(name, ".rds")))
  check_problem(p$f, p$A, p$b, p$cones, p$E, p$g)
}

presolve_cases <- list(
  well_scaled = function() {
    cones <- c(1L, 3L, 2L, 1L)
    check_problem(rnorm(5), unit_matrix(7, 5), rnorm(7), cones)
  },
  well_scaled_E = function() {
    check_problem(rnorm(4), unit_matrix(6, 4), rnorm(6), c(3L, 3L), unit_matrix(2, 4), rnorm(2))
  },
  bad_rows_cols = function() {
    cones <- c(2L, 1L, 4L, 1L, 1L)
    check_problem(rnorm(6) * 10^runif(6, -6, 6), spread_rows_cols(unit_matrix(9, 6)),
                  rnorm(9) * 10^runif(9, -6, 6), cones)
  },
  bad_rows_cols_E = function() {
    E <- spread_rows_cols(unit_matrix(3, 5))
    E[2, ] <- E[2, ] * 1e-9
    check_problem(rnorm(5), spread_rows_cols(unit_matrix(8, 5)), rnorm(8), c(4L, 1L, 3L), E,
                  rnorm(3))
  },
  zero_column = function() {
    A <- spread_rows_cols(unit_matrix(6, 4))
    A[, 3] <- 0
    check_problem(rnorm(4), A, rnorm(6), c(3L, 1L, 2L))
  },
  constant_blocks_hold = function() {
    A <- spread_rows_cols(unit_matrix(10, 3), -3, 3)
    A[, 1] <- A[, 1] * 1e7  # badly scaled whatever the draw
    A[2:4, ] <- 0   # size-3 block, b inside
    A[5, ] <- 0     # half-line 1 >= 0
    A[6:8, ] <- 0   # size-3 block on its boundary (3, 4, 5)
    b <- c(rnorm(1), 0.1, 0.2, 1, 1, 3, 4, 5, rnorm(2))
    check_problem(rnorm(3), A, b, c(1L, 3L, 1L, 3L, 2L), NULL, NULL)
  },
  constant_blocks_fail = function() {
    A <- unit_matrix(7, 3)
    A[2, ] <- 0     # half-line -1 >= 0: violated, stays
    A[3:5, ] <- 0   # (1, 1, 1): outside, stays
    b <- c(rnorm(1), -1, 1, 1, 1, rnorm(2))
    check_problem(rnorm(3), A, b, c(1L, 1L, 3L, 2L))
  },
  all_constant_hold = function() {
    check_problem(rnorm(2), matrix(0, 4, 2), c(1, 0.5, 0.5, 2), c(1L, 3L))
  },
  halflines_exact = function() halfline_problem(FALSE),
  halflines_E = function() halfline_problem(TRUE),
  halflines_scaled = function() {
    P <- halfline_problem(FALSE)
    rows <- 10^runif(nrow(P$A), -5, 5)
    check_problem(P$f, P$A * rows, P$b * rows, P$cones)
  },
  halflines_all_paired = function() {
    a <- rnorm(3)
    check_problem(rnorm(3), rbind(a, -a), c(1, -1), c(1L, 1L))
  },
  out_of_range = function() {
    check_problem(rnorm(3), unit_matrix(4, 3), c(1e200, 1, 1, 1), c(1L, 3L))
  }
)
realworld <- c("CVXQP1_S", "DUALC1", "HS118", "HS21", "LOTSCHD", "PRIMALC1", "QAFIRO")

# Maps back and forward on random vectors of the right sizes.
map_vectors <- function(P0, P) {
  k <- if (is.null(P$E)) 0L else nrow(P$E)
  list(x = rnorm(P$n), z = rnorm(P$m), y = if (k > 0L) rnorm(k), d = rnorm(P$n),
       x0 = rnorm(P0$n), z0 = interior(P0$cones))
}

expect_presolve_matches <- function(P0, label) {
  pre <- tryCatch(Vantor:::.presolve(P0), vantor_input_error = function(e) e)
  if (inherits(pre, "error")) {
    # R refuses with the figures; the C++ side reports them.
    out <- presolve_check(P0)
    expect_true(out$scale$out_of_range, label = label)
    figures <- sprintf("%.1e (largest |b| %.1e, largest |f| %.1e)", out$scale$size,
                       out$scale$b, out$scale$f)
    expect_true(grepl(figures, conditionMessage(pre), fixed = TRUE), label = label)
    return(invisible())
  }
  P <- pre$problem
  v <- map_vectors(P0, P)
  out <- presolve_check(P0, v)
  expect_false(out$scale$out_of_range, label = label)
  expect_identical(out$abs_max0, P0$abs_max, label = paste(label, "abs_max of P0"))
  expect_identical(out$steps, length(pre$steps), label = paste(label, "steps"))
  for (nm in problem_fields)
    expect_identical(out$problem[[nm]], P[[nm]], label = paste(label, nm))
  user <- Vantor:::.to_user(pre, x = v$x, z = v$z, y = v$y, d = v$d)
  expect_identical(out$user, user, label = paste(label, "to_user"))
  # z without y: the multipliers come back as NA, as in R.
  no_y <- presolve_check(P0, v[c("x", "z")])$user
  expect_identical(no_y$z, Vantor:::.to_user(pre, z = v$z)$z, label = paste(label, "z alone"))
  expect_identical(no_y$y, Vantor:::.to_user(pre, z = v$z)$y, label = paste(label, "y alone"))
  expect_identical(out$x0, Vantor:::.from_user_x(pre, v$x0), label = paste(label, "x0"))
  expect_identical(out$z0, Vantor:::.from_user_z(pre, v$z0, P), label = paste(label, "z0"))
  invisible(pre)
}

test_that("presolve matches the R implementation bit for bit", {
  for (nm in names(presolve_cases)) expect_presolve_matches(presolve_cases[[nm]](), nm)
})

test_that("the cases take the steps they are meant to", {
  steps <- function(nm) presolve_check(presolve_cases[[nm]]())$steps
  expect_identical(steps("well_scaled"), 0L)
  expect_identical(steps("bad_rows_cols"), 1L)
  # dropped, then scaled
  expect_identical(steps("constant_blocks_hold"), 2L)
  expect_identical(steps("constant_blocks_fail"), 0L)
  # the pairs found: rows 1 and 6, 7 and 8
  P0 <- presolve_cases$halflines_exact()
  P <- presolve_check(P0)$problem
  expect_identical(nrow(P$E), 2L)
  expect_identical(P$cones, c(1L, 3L, 1L, 1L))
  expect_identical(sign(P$E[, 1]), c(1, 1))
  Pall <- presolve_check(presolve_cases$all_constant_hold())$problem
  expect_identical(Pall$cones, 1L)
})

test_that("presolve matches on the real-world instances", {
  skip_if_not_installed("Matrix")
  for (nm in realworld) expect_presolve_matches(read_realworld(nm), nm)
})

test_that("the pairing's keys round as R's signif() does", {
  v <- c(rnorm(2e4) * 10^runif(2e4, -320, 308), rnorm(2e4), round(rnorm(2e3), 9),
         round(rnorm(2e3) * 1e3, 6) + 5e-10, 0.5e-8 * (1:2e3), 123456789.5, 1234567885,
         .Machine$double.xmax, -.Machine$double.xmax, 5e-324, 1e-310, 0, -0, Inf, -Inf, NaN)
  P0 <- check_problem(1, matrix(1), 1, 1L)
  expect_identical(presolve_check(P0, list(signif = v))$signif, signif(v, 9L))
})

# --- Facial reduction -------------------------------------------------------

# A well-scaled problem (presolve leaves it as it is) with a z_r in K that
# A and b annihilate: blocks named by kinds "free" (z_r = 0), "zero" (z_r
# inside, or a tight half-line), "ray" (z_r on the boundary).
face_problem <- function(kinds, sizes, n = 5, with_E = FALSE) {
  zr <- unlist(unname(Map(function(kind, s) {
    h <- rnorm(s - 1L)
    switch(kind, free = numeric(s), zero = c(0.2 * h, 1),
           ray = c(h, sqrt(sum(h^2))) / sqrt(sum(h^2)))
  }, kinds, sizes)))
  m <- sum(sizes)
  A <- unit_matrix(m, n)
  b <- interior(sizes)
  if (any(zr != 0)) {
    A <- A - zr %*% crossprod(zr, A) / sum(zr^2)
    b <- b - zr * sum(zr * b) / sum(zr^2)
  }
  E <- if (with_E) unit_matrix(2, n)
  P0 <- check_problem(rnorm(n), A, b, as.integer(sizes), E, if (with_E) rnorm(2))
  list(P0 = P0, zr = zr)
}

face_cases <- list(
  mixed = list(c("free", "zero", "ray", "free", "zero"), c(3, 3, 4, 1, 1)),
  mixed_E = list(c("ray", "free", "zero", "ray"), c(2, 3, 1, 3), TRUE),
  no_ray = list(c("free", "zero", "zero"), c(3, 2, 1)),
  all_tight = list(c("zero", "zero"), c(3, 1), TRUE),
  all_tight_ray = list(c("ray", "zero"), c(3, 1)),
  none_tight = list(c("free", "free"), c(3, 1))
)

# The rows of M2 lie in the row space of M1 (and the other way round).
expect_same_row_space <- function(M1, M2, label) {
  expect_identical(dim(M1), dim(M2), label = label)
  scale <- max(1, abs(M1))
  expect_lt(max(abs(qr.resid(qr(t(M1)), t(M2)))), 1e-12 * scale, label = label)
  expect_lt(max(abs(qr.resid(qr(t(M2)), t(M1)))), 1e-12 * scale, label = label)
}

test_that("the face transform states the face the R implementation states", {
  for (nm in names(face_cases)) {
    fc <- face_cases[[nm]]
    fp <- face_problem(fc[[1]], fc[[2]], with_E = length(fc) > 2L)
    pre <- Vantor:::.presolve(fp$P0)
    P <- pre$problem
    # z_r in the presolved coordinates (scaling keeps A'z_r = 0, b'z_r = 0)
    zr <- fp$zr
    for (step in pre$steps) zr <- step$z_in(zr)
    tr <- Vantor:::.face_transform(P, zr)
    probe <- presolve_check(fp$P0, list(zr = zr))
    if (is.null(tr)) {
      expect_null(probe$face, label = nm)
      next
    }
    Q <- tr$problem
    fz <- interior(Q$cones)
    fy <- rnorm(nrow(Q$E))
    face <- presolve_check(fp$P0, list(zr = zr, fz = fz, fy = fy))$face
    expect_identical(face$tight, tr$tight, label = paste(nm, "tight"))
    # The kept blocks and the rays' half-lines d'A_j, d'b_j are formed alike.
    for (field in c("f", "A", "b", "cones", "abs_max"))
      expect_identical(face$problem[[field]], Q[[field]], label = paste(nm, field))
    if (!"ray" %in% fc[[1]]) {
      expect_identical(face$problem$E, Q$E, label = paste(nm, "E"))
      expect_identical(face$problem$g, Q$g, label = paste(nm, "g"))
      expect_identical(face$z, tr$dual(fz, fy)$z, label = paste(nm, "dual z"))
    } else {
      expect_same_row_space(cbind(face$problem$E, face$problem$g), cbind(Q$E, Q$g),
                            paste(nm, "equalities"))
    }
    expect_identical(face$y, tr$dual(fz, fy)$y, label = paste(nm, "dual y"))
    # The dual map keeps A'z + E'y (with the face's own E), and brings z
    # into the cones.
    lhs <- crossprod(P$A, face$z) + if (!is.null(P$E)) crossprod(P$E, face$y) else 0
    rhs <- crossprod(face$problem$A, fz) + crossprod(face$problem$E, fy)
    expect_lt(max(abs(lhs - rhs)), 1e-9 * max(1, abs(face$z)), label = paste(nm, "A'z + E'y"))
    expect_lte(Vantor:::.cone_violation(face$z, P$lay), 0, label = paste(nm, "z in K"))
  }
})
