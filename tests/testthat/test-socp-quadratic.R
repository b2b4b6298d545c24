# socp(P = ): minimise 1/2 x'Px + f'x.  The quadratic term is lifted into one
# more cone (R/quadratic.R); these check the optimum against Clarabel's own
# quadratic objective and against the cone form built by hand, the errors on
# a P that is no convex quadratic, the certificates in the user's terms, the
# start, and the batch and sequence paths.

# A feasible, bounded QP: random half-lines around an interior point x0,
# with an optional second-order cone ||x - x0|| <= 3 and equalities.
qp_problem <- function(n, P, seed, soc = FALSE, equalities = 0L) {
  set.seed(seed)
  m <- 2L * n
  A <- matrix(rnorm(m * n), m, n)
  x0 <- rnorm(n)
  b <- runif(m, 0.5, 2) - drop(A %*% x0)
  cones <- rep(1L, m)
  if (soc) {
    A <- rbind(A, diag(n), numeric(n))
    b <- c(b, -x0, 3)
    cones <- c(cones, n + 1L)
  }
  p <- list(f = rnorm(n), A = A, b = b, cones = cones, P = P)
  if (equalities > 0L) {
    p$E <- matrix(rnorm(equalities * n), equalities, n)
    p$g <- drop(p$E %*% x0)
  }
  p
}

qp_objective <- function(p, x) sum(p$f * x) + sum(x * (as.matrix(p$P) %*% x)) / 2

solve_qp <- function(p, ...) socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g, P = p$P, ...)

# The returned pair is an optimum by itself: its dual equation (with P) and
# the named residuals within 1e-9, its gap within the tolerance beyond its
# own rounding.
expect_own_pair <- function(p, fit, label, residuals = c("primal_cone", "dual_cone")) {
  pair <- pair_check(p, fit$x, fit$z, fit$y, p$P)
  expect_lte(pair[["dual_equation"]], 1e-9, label = label)
  if (length(residuals)) expect_lte(max(pair[residuals]), 1e-9, label = label)
  expect_lte(abs(pair[["gap"]]) - pair[["gap_rounding"]], 1e-8 * max(1, abs(fit$objective)),
             label = label)
}

# p solved optimal, at Clarabel's objective, by a pair that is its own optimum.
expect_optimal_like_clarabel <- function(p, label, residuals = c("primal_cone", "dual_cone")) {
  fit <- solve_qp(p)
  peer <- peer_clarabel(p$f, p$A, p$b, p$cones, p$E, p$g, tol = 1e-10, P = p$P)
  expect_equal(fit$status, "optimal", label = label)
  expect_lt(rel_diff(fit$objective, qp_objective(p, peer$x)), 1e-7, label = label)
  expect_own_pair(p, fit, label, residuals)
}

random_psd <- function(n, rank, seed) {
  set.seed(seed)
  M <- matrix(rnorm(rank * n), rank, n)
  crossprod(M)
}

qp_cases <- list(
  low_rank = qp_problem(6, random_psd(6, 2, 11), 1),
  full_rank = qp_problem(6, random_psd(6, 6, 12), 2),
  sparse = qp_problem(8, Matrix::sparseMatrix(i = c(1, 2, 2, 3, 5), j = c(1, 2, 3, 3, 5),
                                              x = c(2, 1, 0.5, 1, 3), dims = c(8, 8),
                                              symmetric = TRUE), 3),
  sparse_general = qp_problem(5, methods::as(Matrix::Matrix(random_psd(5, 3, 13), sparse = TRUE),
                                             "generalMatrix"), 4),
  diagonal = qp_problem(6, diag(c(1, 0, 2, 0, 0.5, 4)), 5),
  with_cone = qp_problem(5, random_psd(5, 5, 14), 6, soc = TRUE),
  with_equalities = qp_problem(7, random_psd(7, 3, 15), 7, equalities = 2L)
)

test_that("socp(P = ) reaches Clarabel's optimum of the same QP", {
  skip_if_not_installed("clarabel")
  for (nm in names(qp_cases)) {
    p <- qp_cases[[nm]]
    fit <- solve_qp(p)
    peer <- peer_clarabel(p$f, p$A, p$b, p$cones, p$E, p$g, tol = 1e-10, P = as.matrix(p$P))
    expect_equal(fit$status, "optimal", label = nm)
    expect_equal(peer$status, "optimal", label = nm)
    expect_lt(rel_diff(fit$objective, qp_objective(p, peer$x)), 1e-7)
    expect_equal(fit$objective, qp_objective(p, fit$x), label = nm)
    # The QP's dual objective -b'z + g'y - 1/2 x'Px closes the gap.
    dual <- -sum(p$b * fit$z) + (if (!is.null(p$E)) sum(p$g * fit$y) else 0) -
      sum(fit$x * (as.matrix(p$P) %*% fit$x)) / 2
    expect_equal(fit$dual_objective, dual, tolerance = 1e-7, label = nm)
    expect_lt(abs(fit$gap), 1e-6 * max(1, abs(fit$objective)))
    expect_equal(fit$x, peer$x, tolerance = 1e-5, label = nm)
    # z and y are the user's rows' duals: P x + f = A'z + E'y.
    expect_length(fit$z, length(p$b))
    expect_equal(fit$z, peer$z, tolerance = 1e-4, label = nm)
    if (!is.null(p$E)) expect_equal(fit$y, peer$y, tolerance = 1e-4, label = nm)
    expect_identical(fit$dims[["n"]], length(p$f))
    expect_lte(fit$quadratic$rank, ncol(p$P))
  }
})

# The QP's own optimality conditions at a returned pair, independently of
# the solve: the dual residual P x + f - A'z - E'y per column against that
# column's scale, z's cone violation, and the gap of the pair against the
# tolerance (both objectives recomputed from x, z, y).
qp_pair_checks <- function(p, fit) {
  P <- as.matrix(p$P)
  Px <- drop(P %*% fit$x)
  r <- Px + p$f - drop(crossprod(p$A, fit$z))
  scale <- pmax(abs(p$f), abs(Px), apply(abs(p$A), 2, max) * max(abs(fit$z)))
  dual <- -sum(p$b * fit$z) - sum(fit$x * Px) / 2
  if (!is.null(p$E)) {
    r <- r - drop(crossprod(p$E, fit$y))
    dual <- dual + sum(p$g * fit$y)
  }
  primal <- sum(p$f * fit$x) + sum(fit$x * Px) / 2
  c(dual_residual = max(abs(r) / scale), cone = cone_violation(fit$z, p$cones),
    gap_over_tol = abs(primal - dual) / max(1e-10, 1e-8 * max(1, abs(primal))),
    reported_gap_error = abs(fit$gap - (primal - dual)) / max(1e-10, 1e-8 * max(1, abs(primal))),
    reported_dual_error = abs(fit$dual_objective - dual) / max(1, abs(dual)))
}

test_that("an optimal QP's pair meets P x + f = A'z + E'y and its own gap", {
  skip_if_not_installed("clarabel")
  # An active second-order cone: the lifted pair met the user's stationarity
  # only to the square root of the gap (max|A'z - f - P x| = 7.3e-5).
  disc <- list(f = c(-3, -1, -2), A = rbind(diag(3), 0), b = c(0, 0, 0, 1), cones = 4L,
               P = matrix(c(2, 1, 0, 1, 2, 1, 0, 1, 2), 3))
  cones <- lapply(c(cone_31 = 31, cone_32 = 32, cone_33 = 33), function(s)
    qp_problem(5, random_psd(5, 3, s), s, soc = TRUE, equalities = s %% 2))
  cases <- c(list(disc = disc), qp_cases[c("with_cone", "with_equalities", "low_rank")], cones)
  for (nm in names(cases)) {
    p <- cases[[nm]]
    fit <- solve_qp(p)
    peer <- peer_clarabel(p$f, p$A, p$b, p$cones, p$E, p$g, tol = 1e-10, P = as.matrix(p$P))
    expect_equal(fit$status, "optimal", label = nm)
    expect_lt(rel_diff(fit$objective, qp_objective(p, peer$x)), 1e-7)
    ch <- qp_pair_checks(p, fit)
    expect_lt(ch[["dual_residual"]], 1e-9, label = nm)
    expect_lte(ch[["cone"]], 1e-9 * max(abs(fit$z)), label = nm)
    expect_lte(ch[["gap_over_tol"]], 1, label = nm)
    expect_lt(ch[["reported_gap_error"]], 1e-3, label = nm)
    expect_lt(ch[["reported_dual_error"]], 1e-12, label = nm)
    expect_equal(fit$z, peer$z, tolerance = 1e-4, label = nm)
    expect_lt(fit$residuals[["dual_equation"]], 1e-9 * max(1, abs(p$f), abs(fit$z)))
  }
})

test_that("a QP without interior ends optimal by its own pair", {
  skip_if_not_installed("clarabel")
  # Equalities written as pairs of half-lines, c'x + d >= 0 and
  # -c'x - d >= 0, besides E x = g: the active rows are dependent and their
  # multipliers not unique (as on Maros-Meszaros QPs without interior).  The
  # polish on the face found negative ones, and the correction at the
  # returned x, its system rank deficient, left z as the lifted solve had
  # it: optimal_inaccurate with the pair's gap 8 to 42 times the tolerance.
  pairs_qp <- function(seed, n = 12L) {
    set.seed(seed)
    A <- matrix(rnorm(2 * n * n), 2 * n, n)
    x0 <- rnorm(n)
    b <- runif(2 * n, 0.5, 2) - drop(A %*% x0)
    C <- matrix(rnorm(4 * n), 4, n)
    d <- -drop(C %*% x0)
    P <- crossprod(matrix(rnorm(3 * n), 3, n))
    p <- list(f = 10 * rnorm(n), A = rbind(A, C, -C), b = c(b, d, -d), P = P)
    p$cones <- rep(1L, nrow(p$A))
    p$E <- matrix(rnorm(2 * n), 2, n)
    p$g <- drop(p$E %*% x0)
    p
  }
  for (seed in c(8, 13, 16, 26, 33)) {
    p <- pairs_qp(seed)
    lab <- paste("seed", seed)
    expect_optimal_like_clarabel(p, lab, c("primal_cone", "equality", "dual_cone"))
  }
})

test_that("an active second-order cone and a nearly singular P end optimal by their own pair", {
  skip_if_not_installed("clarabel")
  # ||x_1:4 - c|| <= 2 active at the optimum, one half-line, 7 variables
  # and P's eigenvalues 1 down to 1e-9: the rows leave x free along a
  # direction that only P's tiny eigenvalues fix, and on the cone's ray the
  # face moves with x.  The correction of z alone left a pair whose gap was
  # 50 to 8000 times the tolerance (or no z solving P x + f = A'z at all):
  # optimal_inaccurate on 23 of 30 such problems.
  cone_qp <- function(seed, n = 7L) {
    set.seed(seed)
    Q <- qr.Q(qr(matrix(rnorm(n * n), n)))
    P <- Q %*% diag(10^-c(0, 1, 3, 3, 6, 9, 9)) %*% t(Q)
    A <- rbind(cbind(diag(4), matrix(0, 4, n - 4)), 0, rnorm(n))
    x0 <- rnorm(n)
    list(f = rnorm(n), A = A, b = c(-x0[1:4], 2, 1 - sum(A[6, ] * x0)), cones = c(5L, 1L),
         P = (P + t(P)) / 2)
  }
  for (seed in c(7, 18, 19, 24, 28)) {
    p <- cone_qp(seed)
    lab <- paste("seed", seed)
    expect_optimal_like_clarabel(p, lab)
  }
})

test_that("the rebuild's faces hold at their edges: a zero cone, P of 1e9 to 1e11", {
  skip_if_not_installed("clarabel")
  # Random QPs of the fuzz harness: a cone of 4 rows whose slack is zero at
  # the optimum (1.5e-8 of its rows' size, with a dual well inside) was
  # taken for a ray; with P of 1e9 to 1e11 against A of 1 the Newton system
  # was singular to LU, and its residual was judged without P x's size.
  # Each ended optimal_inaccurate, its pair's gap 1.1 to 39 times the
  # tolerance.
  cases <- readRDS(test_path("fixtures", "qp_pair_faces.rds"))
  for (nm in names(cases)) {
    p <- cases[[nm]]
    expect_optimal_like_clarabel(p, nm)
  }
})

test_that("a rebuild that moves x off its constraints is never the returned pair", {
  # minimise x^2/2 - 3x subject to 0 <= x <= 1 and x <= 0.8 (optimum 0.8),
  # from a pair that takes x <= 1 for the active row: the Newton rebuild on
  # that face solves its conditions exactly at x = 1, gap 0, but x = 1
  # breaks x <= 0.8 by 0.2; the correction at x = 0.79 keeps x feasible
  # with a gap of 0.46.  Neither meets the tolerance, and the feasible one
  # was ranked below the other by the gap alone.
  f <- -3
  A <- matrix(c(1, -1, -1))
  b <- c(0, 1, 0.8)
  P <- matrix(1)
  fit <- socp(f, A, b, c(1L, 1L, 1L), P = P)
  expect_equal(fit$x, 0.8, tolerance = 1e-7)
  U <- Vantor:::.checked_problem(f, A, b, c(1L, 1L, 1L), NULL, NULL, "last", P)$quad$user
  fit$x <- 0.79
  fit$z <- c(0, 5, 1e-9)
  rebuilt <- Vantor:::.qp_pair(fit, U, P)
  expect_lte(max(0, -(drop(A %*% rebuilt$x) + b)), 1e-12)
})

test_that("a rebuild whose scaling overflows is no pair, and no error", {
  # A QP of the fuzz harness, unbounded by construction, P of 1e12: the
  # lifted solve's z is so large on one cone that the Dikin scaling of the
  # correction overflowed, and the rank-deficient fallback's QR refused the
  # Inf ("NA/NaN/Inf in foreign function call") instead of giving no pair.
  # (Its outcome, optimal_inaccurate at 4.2e12, is no estimate either; the
  # point here is the error.)
  p <- readRDS(test_path("fixtures", "qp_overflowing_dikin.rds"))
  expect_no_error(fit <- solve_qp(p))
  expect_false(identical(fit$status, "optimal"))
})

test_that("a pair whose gap is within its own rounding meets the tolerance", {
  skip_if_not_installed("clarabel")
  # Random QPs of the fuzz harness with P nearly singular and of 1e9 and
  # 1e11 against f of 1: the gap f'x + x'Px + b'z - g'y of an objective of 4
  # and of 440 is a sum of terms of 1e9 and more, whose rounding (64 eps
  # times their sizes, as pair_check() bounds it) is 400 to 1100 times the
  # tolerance.  The pair's computed gap, 4 times the tolerance, is zero as
  # far as double precision tells; it ended optimal_inaccurate.
  cases <- readRDS(test_path("fixtures", "qp_gap_rounding.rds"))
  for (nm in names(cases)) {
    p <- cases[[nm]]
    expect_optimal_like_clarabel(p, nm, residuals = NULL)
  }
})

test_that("a P scaled far from f is solved as Clarabel solves it", {
  skip_if_not_installed("clarabel")
  # P x 1e-12 .. 1e12 with f fixed: the lift's k was set from the
  # unconstrained minimiser alone, off by the square of P's scale, and these
  # ended in solver_error, the iteration limit or a false infeasible.
  for (seed in c(41, 42, 44, 45, 46)) for (s in 10^c(-12, -9, -6, 6, 9, 12)) {
    p <- qp_problem(5, s * random_psd(5, if (seed %% 2) 5 else 3, seed), seed,
                    soc = seed %% 3 == 0, equalities = seed %% 2)
    nm <- sprintf("seed %d, P x %g", seed, s)
    fit <- solve_qp(p)
    peer <- peer_clarabel(p$f, p$A, p$b, p$cones, p$E, p$g, tol = 1e-10, P = as.matrix(p$P))
    expect_equal(fit$status, "optimal", label = nm)
    expect_lt(rel_diff(fit$objective, qp_objective(p, peer$x)), 1e-7)
    ch <- qp_pair_checks(p, fit)
    expect_lt(ch[["dual_residual"]], 1e-6, label = nm)
    expect_lte(ch[["gap_over_tol"]], 1, label = nm)
  }
})

test_that("a feasible QP with P large against f gets no false proof", {
  skip_if_not_installed("clarabel")
  # It ended `infeasible` with a certificate whose own checks read a cone
  # violation of 0.016 and max|A'z| = 2.7e5 against b'z = -8e4.
  A <- matrix(c(-0.5, 2.5, 1, 0.3, -0.2, 1.9), 2)
  b <- c(2.2, 1.3)
  f <- c(4, -0.4, 2.9)
  P <- 1e9 * diag(3)
  fit <- socp(f, A, b, 2L, P = P)
  peer <- peer_clarabel(f, A, b, 2L, tol = 1e-10, P = P)
  expect_true(fit$status %in% c("optimal", "optimal_inaccurate"))
  expect_lt(rel_diff(fit$objective, sum(f * peer$x) + sum(peer$x * (P %*% peer$x)) / 2), 1e-8)
  # the returned pair is the user's: z in its cone, the gap its own
  z <- fit$z
  expect_lte(abs(z[1L]) - z[2L], 1e-9 * max(abs(z)))
  expect_equal(fit$gap, fit$objective - (-sum(b * z) - sum(fit$x * (P %*% fit$x)) / 2))
  expect_lt(abs(fit$gap), 1e-6 * abs(fit$objective))
})

test_that("a P negligible against f is no quadratic term", {
  # 1/2 1e-320 ||x||^2 + x1 - x2 over x >= -1: unbounded along x2 in double
  # precision (the factor of P, 1e-160, failed with "computationally
  # singular").
  fit <- socp(c(1, -1), diag(2), c(1, 1), c(1L, 1L), P = 1e-320 * diag(2))
  expect_identical(fit$status, "unbounded")
  d <- fit$certificate$d
  expect_lt(sum(c(1, -1) * d), 0)
  expect_true(all(d >= 0))
  expect_null(fit$quadratic)
})

test_that("the lifted cone is as small as P's rank and agrees with the hand-built form", {
  p <- qp_cases$low_rank
  fit <- solve_qp(p)
  expect_identical(fit$quadratic$rank, 2L)
  expect_length(fit$quadratic$z, 2L + 2L)
  expect_identical(solve_qp(qp_cases$diagonal)$quadratic$rank, 4L)
  # By hand: ||(F x, (s - 1)/2)|| <= (s + 1)/2 is ||F x||^2 <= s, objective
  # f'x + s/2, with F from P's pivoted Cholesky factor.
  F <- suppressWarnings(chol(p$P, pivot = TRUE))
  F <- F[seq_len(attr(F, "rank")), order(attr(F, "pivot")), drop = FALSE]
  n <- length(p$f)
  r <- nrow(F)
  hand <- socp(c(p$f, 0.5), rbind(cbind(p$A, 0), cbind(F, 0), c(numeric(n), 0.5),
                                  c(numeric(n), 0.5)),
               c(p$b, numeric(r), -0.5, 0.5), c(p$cones, r + 2L))
  expect_equal(fit$objective, hand$objective, tolerance = 1e-7)
  expect_equal(fit$x, hand$x[seq_len(n)], tolerance = 1e-5)
})

test_that("an unconstrained optimum's dual objective is the QP's", {
  # minimise ||x||^2 / 2 - 2 1'x over x >= -1: x = 2, no active row, z = 0,
  # dual objective -1/2 x'Px = -4 = the objective.
  fit <- socp(c(-2, -2), diag(2), c(1, 1), c(1L, 1L), P = diag(2))
  expect_equal(fit$x, c(2, 2), tolerance = 1e-8)
  expect_equal(fit$objective, -4, tolerance = 1e-10)
  expect_equal(fit$dual_objective, -4, tolerance = 1e-8)
})

test_that("P = NULL or P = 0 solves exactly the linear problem", {
  p <- random_socp(4, c(3, 1, 1, 2), 21)
  base <- socp(p$f, p$A, p$b, p$cones)
  drop_call <- function(fit) fit[setdiff(names(fit), c("call", "time"))]
  for (P in list(NULL, matrix(0, 4, 4), Matrix::Matrix(0, 4, 4, sparse = TRUE))) {
    fit <- socp(p$f, p$A, p$b, p$cones, P = P)
    expect_identical(drop_call(fit), drop_call(base))
  }
})

test_that("a P that is no convex quadratic, or malformed, is a clear error", {
  p <- qp_cases$full_rank
  P <- p$P
  bad <- list(
    indefinite = list(diag(c(1, 1, 1, 1, 1, -1)), "positive semidefinite.*smallest eigenvalue"),
    indefinite_dense = list(P - 2 * max(eigen(P)$values) * tcrossprod(c(1, numeric(5))),
                            "positive semidefinite"),
    not_symmetric = list(P + upper.tri(P) * 0.1, "`P` must be symmetric"),
    wrong_size = list(diag(5), "`P` is 5 x 5 but must be n x n = 6 x 6"),
    has_na = list(replace(P, 3, NA), "`P` contains NA"),
    has_inf = list(replace(P, 3, Inf), "`P` contains Inf"),
    not_numeric = list(matrix("a", 6, 6), "`P` must be numeric"),
    data_frame = list(as.data.frame(P), "`P` must be a numeric matrix, not a data frame"))
  for (nm in names(bad)) {
    p$P <- bad[[nm]][[1L]]
    expect_error(solve_qp(p), bad[[nm]][[2L]], class = "vantor_input_error", label = nm)
  }
  # Rounding below the relative tolerance is taken as semidefinite.
  p$P <- P - 1e-13 * max(abs(P)) * diag(6)
  expect_equal(solve_qp(p)$status, "optimal")
})

test_that("an unbounded QP's direction has P d = 0 and f'd < 0", {
  # minimise x1^2 / 2 - x2 over x1 >= -1, x2 - x1 >= 0: x2 grows freely.
  fit <- socp(c(0, -1), rbind(c(1, 0), c(-1, 1)), c(1, 0), c(1L, 1L), P = diag(c(1, 0)))
  expect_equal(fit$status, "unbounded")
  d <- fit$certificate$d
  expect_length(d, 2L)
  expect_lt(abs(d[1L]), 1e-8 * max(abs(d)))
  expect_lt(sum(c(0, -1) * d), 0)
  ch <- fit$certificate$checks
  expect_named(ch, c("cone_violation", "max|E d|", "f'd", "max|P d|"))
  expect_lt(ch[["max|P d|"]], 1e-8 * max(abs(d)))
  expect_lt(ch[["f'd"]], 0)
})

test_that("an infeasible QP's certificate holds for the user's rows", {
  # x1 >= 1 and x1 <= 0, with x1 + x2 = 1.
  fit <- socp(c(1, 1), rbind(c(1, 0), c(-1, 0)), c(-1, 0), c(1L, 1L), P = diag(2),
              E = matrix(c(1, 1), 1L), g = 1)
  expect_equal(fit$status, "infeasible")
  cert <- fit$certificate
  expect_length(cert$z, 2L)
  A <- rbind(c(1, 0), c(-1, 0))
  r <- drop(crossprod(A, cert$z)) + if (!is.null(cert$y)) drop(c(1, 1) * cert$y) else 0
  expect_lt(max(abs(r)), 1e-8 * max(abs(cert$z)))
  expect_true(all(cert$z >= 0))
  expect_lt(sum(c(-1, 0) * cert$z) - if (!is.null(cert$y)) cert$y else 0, 0)
  expect_equal(unname(cert$checks[["max|A'z + E'y|"]]), max(abs(r)))
})

test_that("a lifted solve without a proof is followed by the constraints' own, timed", {
  # ||x - c|| <= 1.42 and a'x >= a'c + 2.5 ||a|| exclude each other (the
  # half-plane lies 2.5 from the disc's centre, beyond its radius), with a
  # third row x1 >= -1000 and a P of eigenvalues 0.33 and 3.7 against an f
  # of scale 0.01: the lifted solve ends without a proof, the constraints
  # alone find one.
  A <- rbind(diag(2), 0, c(0.132203550021034, -0.0081273573652868), c(1, 0))
  b <- c(0.573366636983076, 0.666952938276049, 1.42396137039177, -0.257858962665005, 1000)
  P <- matrix(c(1.64963065368973, 1.65048632756331, 1.65048632756331, 2.38981189130566), 2L)
  fit <- socp(c(-0.0153345090471065, -0.00928408295139554), A, b, c(3L, 1L, 1L), P = P)
  expect_identical(fit$status, "infeasible")
  # then, on a result that is not an optimum, the other cone order: read
  # scalar first, the disc's block becomes ||(x2 + 0.67, 1.42)|| <= x1 + 0.57,
  # which holds for large x1
  follow <- fit$follow_ups
  expect_identical(follow$stage, c("constraints_alone", "other_cone_order"))
  expect_identical(follow$status, c("infeasible", "optimal"))
  expect_match(fit$note, "cone_order = \"first\"")
  # the constraints' iterations and time are the solve's
  expect_lte(follow$iterations[1L], fit$iterations[["total"]])
  expect_identical(max(fit$history$iteration), as.integer(fit$iterations[["total"]]))
  expect_lte(sum(follow$seconds), fit$time)
  # the proof, checked here: z in the cones, A'z = 0, b'z < 0
  z <- fit$certificate$z
  expect_length(z, 5L)
  expect_lt(sqrt(sum(z[1:2]^2)) - z[3], 1e-9 * max(abs(z)))
  expect_true(all(z[4:5] >= 0))
  expect_lt(max(abs(crossprod(A, z))), 1e-8 * max(abs(z)))
  expect_lt(sum(b * z), 0)
})

test_that("a start x (and z) is lifted strictly inside and reaches the same optimum", {
  p <- qp_cases$with_equalities
  cold <- solve_qp(p)
  set.seed(3)
  x0 <- cold$x + 1e-3 * rnorm(length(cold$x))
  # Back onto E x = g.
  x0 <- x0 - drop(crossprod(p$E, solve(tcrossprod(p$E), p$E %*% x0 - p$g)))
  warm <- solve_qp(p, x = x0)
  expect_equal(warm$status, "optimal")
  expect_equal(warm$objective, cold$objective, tolerance = 1e-7)
  expect_false(is.null(warm$start))
  both <- solve_qp(p, x = x0, z = cold$z)
  expect_equal(both$objective, cold$objective, tolerance = 1e-7)
  expect_error(solve_qp(p, x = x0[-1]), "`x` has length 6 but must have length 7",
               class = "vantor_input_error")
  expect_error(solve_qp(p, z = cold$z[-1]), "`z` has length", class = "vantor_input_error")
})

test_that("socp_batch() and socp_sequence() lift each problem's P as socp() does", {
  probs <- unname(qp_cases[c("low_rank", "diagonal")])
  probs[[3L]] <- random_socp(3, c(2, 2), 5)
  single <- lapply(probs, function(p) solve_qp(p, control = socp_control(threads = 1L)))
  batch <- socp_batch(probs, threads = 1L)
  for (i in seq_along(probs)) {
    expect_identical(batch[[i]]$x, single[[i]]$x)
    expect_identical(batch[[i]]$objective, single[[i]]$objective)
  }
  expect_error(socp_batch(list(replace(probs[[1L]], "P", list(-probs[[1L]]$P)))),
               "problems\\[\\[1\\]\\]: `P` must be positive semidefinite")
  # A path in f: each solve warm-started from the one before.
  base <- qp_cases$full_rank
  path <- lapply(c(1, 1.1, 1.2), function(s) replace(base, "f", list(base$f * s)))
  seq_fits <- socp_sequence(path)
  for (i in seq_along(path)) {
    expect_equal(seq_fits[[i]]$status, "optimal")
    expect_equal(seq_fits[[i]]$objective, solve_qp(path[[i]])$objective, tolerance = 1e-7)
    expect_length(seq_fits[[i]]$x, 6L)
  }
  expect_equal(socp_sequence(path[1:2], x = seq_fits[[1L]]$x)[[2L]]$objective,
               seq_fits[[2L]]$objective, tolerance = 1e-7)
})

test_that("a sequence's and a batch's QPs get socp()'s second solve with k rebalanced", {
  skip_if_not_installed("clarabel")
  # Five neighbouring QPs of the fuzz harness (P of 1e-11 against f of 1,
  # a cone of 3 rows and a half-line): the first lifted solve ends
  # solver_error, and socp() solves each by its second solve with k
  # rebalanced, which socp_sequence() and socp_batch() did not make.
  problems <- readRDS(test_path("fixtures", "qp_sequence_rebalanced.rds"))
  runs <- list(sequence = socp_sequence(problems), batch = socp_batch(problems),
               batch_in_turn = socp_batch(problems, threads = 1L))
  for (i in seq_along(problems)) {
    p <- problems[[i]]
    peer <- peer_clarabel(p$f, p$A, p$b, p$cones, tol = 1e-10, P = p$P)
    for (how in names(runs)) {
      fit <- runs[[how]][[i]]
      lab <- sprintf("%s, problem %d", how, i)
      expect_equal(fit$status, "optimal", label = lab)
      expect_lt(rel_diff(fit$objective, qp_objective(p, peer$x)), 1e-7, label = lab)
    }
  }
})

test_that("socp_classic() states a quadratic term and rotated cones", {
  # minimise x1 + x2 subject to 2 x1 x2 >= 1: x = (1, 1)/sqrt(2).
  cp <- socp_classic(c(1, 1), rotated = list(u = c(1, 0), v = c(0, 1), w0 = 1,
                                              W = matrix(0, 1, 2)))
  fit <- do.call(socp, cp)
  expect_equal(fit$objective, sqrt(2), tolerance = 1e-7)
  expect_equal(fit$x, c(1, 1) / sqrt(2), tolerance = 1e-4)
  # 2 (x1 + 1)(x2 + 2) >= ||(x1, x2)||^2 is kept with the offsets, and P and
  # G x <= h reach socp() as given.
  p <- qp_cases$low_rank
  cp <- socp_classic(p$f, G = -p$A, h = p$b, P = p$P,
                     rotated = list(list(u = c(1, numeric(5)), u0 = 5, v = c(0, 1, numeric(4)),
                                         v0 = 5, W = diag(6)[1:2, ])))
  expect_true(!is.null(cp$P))
  with_rot <- do.call(socp, cp)
  expect_equal(with_rot$status, "optimal")
  x <- with_rot$x
  expect_gte(2 * (x[1] + 5) * (x[2] + 5) - sum(x[1:2]^2), -1e-7)
  expect_output(print(cp), "a quadratic objective term")
  expect_error(socp_classic(c(1, 1), rotated = list(list(u = c(1, 0), v = 1))),
               "rotated\\[\\[1\\]\\]\\$v` has length 1", class = "vantor_input_error")
  expect_error(socp_classic(c(1, 1), G = diag(2), h = c(1, 1), P = diag(c(1, -1))),
               "positive semidefinite", class = "vantor_input_error")
})

test_that("a problem with equalities only is solved as the linear system it is", {
  # These were refused ("`A` has no entries").  The truth: the KKT system
  # [P E'; E 0] solved by hand, and certificates checked here.
  none <- list(A = matrix(0, 0L, 4L), b = numeric(0), cones = integer(0))
  solve_rows <- function(f, E = NULL, g = NULL, P = NULL)
    socp(f, none$A, none$b, none$cones, E = E, g = g, P = P)
  set.seed(5)
  C <- matrix(rnorm(40), 10L)
  d <- rnorm(10L)
  E <- rbind(rep(1, 4), c(1, -1, 0, 2))
  g <- c(1, 0.5)
  # equality-constrained least squares: min ||C x - d||^2 / 2, E x = g
  fit <- solve_rows(-drop(crossprod(C, d)), E, g, crossprod(C))
  kkt <- solve(rbind(cbind(crossprod(C), t(E)), cbind(E, matrix(0, 2, 2))),
               c(crossprod(C, d), g))
  expect_identical(fit$status, "optimal")
  expect_equal(fit$x, kkt[1:4], tolerance = 1e-10)
  expect_equal(fit$y, -kkt[5:6], tolerance = 1e-9)
  expect_equal(fit$objective, sum((C %*% fit$x - d)^2) / 2 - sum(d^2) / 2, tolerance = 1e-10)
  expect_lt(abs(fit$gap), 1e-10)
  expect_equal(unname(fit$iterations[["total"]]), 0)
  expect_length(fit$z, 0L)
  # without P: optimal when f = E'y (any feasible x; the least-norm one),
  # else unbounded along a d with E d = 0, f'd < 0
  lp <- solve_rows(drop(crossprod(E, c(2, -1))), E, g)
  expect_identical(lp$status, "optimal")
  expect_equal(lp$objective, sum(g * c(2, -1)), tolerance = 1e-12)
  expect_equal(drop(E %*% lp$x), g, tolerance = 1e-12)
  down <- solve_rows(c(1, 0, 0, 0), E, g)
  expect_identical(down$status, "unbounded")
  dd <- down$certificate$d
  expect_lt(max(abs(E %*% dd)), 1e-12 * max(abs(dd)))
  expect_lt(dd[1L], 0)
  # inconsistent E x = g: y with E'y = 0, g'y > 0
  bad <- solve_rows(rep(1, 4), rbind(E, E[1L, ]), c(g, 2))
  expect_identical(bad$status, "infeasible")
  y <- bad$certificate$y
  expect_lt(max(abs(crossprod(rbind(E, E[1L, ]), y))), 1e-12 * max(abs(y)))
  expect_gt(sum(c(g, 2) * y), 0)
  # no E, P singular: unbounded along P's null space
  free <- socp(c(1, -1), matrix(0, 0L, 2L), numeric(0), integer(0), P = diag(c(1, 0)))
  expect_identical(free$status, "unbounded")
  expect_equal(free$certificate$d[[1L]], 0)
  expect_lt(sum(c(1, -1) * free$certificate$d), 0)
})
