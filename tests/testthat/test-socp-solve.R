# socp() without starting points against ECOS, and the identities every
# optimal result must satisfy.

problems_file <- system.file("examples", "problems.R", package = "Vantor")
source(problems_file, local = TRUE)

random_eq <- function(seed, redundant = FALSE) {
  p <- random_socp(n = 12, cones = c(4, 3, 3, 1, 1, 5), seed = seed)
  set.seed(seed + 100)
  p$E <- matrix(rnorm(3 * 12), 3)
  # a repeated combination of rows (rank 3 of 4) and a variable that no
  # equality involves
  if (redundant) p$E <- rbind(p$E, p$E[1, ] - 2 * p$E[3, ])
  if (redundant) p$E[, 1] <- 0
  # g = E x0 with x0 a point that is strictly feasible (the generator's x0)
  x0 <- qr.solve(p$A, -p$b + {
    u <- numeric(nrow(p$A)); u[cumsum(p$cones)] <- 5; u
  })
  p$g <- drop(p$E %*% x0)
  p
}

solve_table <- list(
  portfolio = portfolio_problem(),
  robust_ls = robust_ls_problem(),
  facility = facility_problem(),          # unbounded feasible set, finite optimum
  random_1 = random_socp(6, c(3, 3, 2, 1), seed = 11),
  random_2 = random_socp(20, rep(c(5, 1, 3), 6), seed = 12),
  random_3 = random_socp(35, rep(c(4, 7), 8), seed = 13),
  equality = random_eq(14),
  redundant_equalities = random_eq(15, redundant = TRUE),
  halfspaces = random_socp(15, c(rep(1, 31), 4, 4), seed = 16)   # dense half-spaces
)

# Every optimum is checked against two independent interior-point solvers at
# 1e-6 relative, and against SCS (first order, accurate to about its own
# tolerance of 1e-6) at 1e-4 wherever SCS reports it solved.
peer_checks <- data.frame(
  solver = c("ecos", "clarabel", "scs"),
  tolerance = c(1e-6, 1e-6, 1e-4),
  must_solve = c(TRUE, TRUE, FALSE),
  stringsAsFactors = FALSE)

test_that("socp matches ECOS, Clarabel and SCS and satisfies its constraints on the problem table", {
  for (pkg in c("ECOSolveR", "clarabel", "scs", "Matrix")) skip_if_not_installed(pkg)
  for (nm in names(solve_table)) {
    p <- unclass(solve_table[[nm]])
    fit <- do.call(socp, p)
    expect_identical(fit$status, "optimal", label = nm)
    for (k in seq_len(nrow(peer_checks))) {
      s <- peer_checks$solver[k]
      peer <- peer_solvers[[s]](p$f, p$A, p$b, p$cones, p$E, p$g)
      if (peer_checks$must_solve[k]) expect_identical(peer$status, "optimal", label = paste(nm, s))
      if (peer$status == "optimal")
        expect_lt(rel_diff(fit$objective, peer$objective), peer_checks$tolerance[k],
                  label = paste(nm, "against", s))
    }
    # x satisfies every cone and equality to 1e-8
    expect_lt(cone_violation(drop(p$A %*% fit$x) + p$b, p$cones), 1e-8)
    if (!is.null(p$E)) expect_lt(max(abs(p$E %*% fit$x - p$g)), 1e-8)
    # z is dual feasible: in the cones and A'z (+ E'y) = f
    expect_lt(cone_violation(fit$z, p$cones), 1e-8)
    dres <- drop(crossprod(p$A, fit$z)) - p$f
    if (!is.null(p$E)) dres <- dres + drop(crossprod(p$E, fit$y))
    expect_lt(max(abs(dres)), 1e-8)
    # the gap is f'x - (dual objective) and meets the tolerance
    expect_equal(fit$gap, fit$objective - fit$dual_objective)
    expect_lte(fit$gap, 1e-8 * max(1, abs(fit$objective)) * (1 + 1e-12))
  }
})

test_that("the end-to-end hand example gives -sqrt(2) at -(1, 1)/sqrt(2)", {
  A <- rbind(c(1, 0), c(0, 1), c(0, 0))
  fit <- socp(c(1, 1), A, c(0, 0, 1), 3L)
  expect_identical(fit$status, "optimal")
  expect_equal(fit$objective, -sqrt(2), tolerance = 1e-8)
  # x is accurate to about the square root of the gap on a curved cone
  expect_equal(fit$x, -c(1, 1) / sqrt(2), tolerance = 1e-4)
  # dual: z = (1, 1, sqrt 2) is the unique optimal dual point
  expect_equal(fit$z, c(1, 1, sqrt(2)), tolerance = 1e-6)
})

test_that("a square invertible A (z pinned by A'z = f) keeps A'z = f to 1e-8", {
  set.seed(7)
  A <- matrix(rnorm(16), 4)
  z0 <- c(0.3, -0.2, 0.1, 1)
  f <- drop(crossprod(A, z0))
  b <- c(0.1, 0.2, -0.3, 2)
  fit <- socp(f, A, b, 4L)
  expect_identical(fit$status, "optimal")
  expect_lt(max(abs(crossprod(A, fit$z) - f)), 1e-8)
  # the only dual point is z0, so the optimum is -b'z0
  expect_equal(fit$objective, -sum(b * z0), tolerance = 1e-7)
})

test_that("a sparse Matrix A gives the same result as its dense copy", {
  skip_if_not_installed("Matrix")
  p <- solve_table$random_1
  dense <- socp(p$f, p$A, p$b, p$cones)
  sparse <- socp(p$f, Matrix::Matrix(p$A, sparse = TRUE), p$b, p$cones)
  expect_identical(sparse$x, dense$x)
})

test_that("rank-deficient A: free directions are dropped, or reported as unbounded", {
  p <- solve_table$random_1
  A2 <- cbind(p$A, p$A[, 1])              # column 7 duplicates column 1
  fit <- socp(c(p$f, p$f[1]), A2, p$b, p$cones)
  ref <- socp(p$f, p$A, p$b, p$cones)
  expect_identical(fit$status, "optimal")
  expect_equal(fit$objective, ref$objective, tolerance = 1e-8)
  # f not orthogonal to the null direction (1, 0, ..., 0, -1): unbounded
  un <- socp(c(p$f, p$f[1] + 1), A2, p$b, p$cones)
  expect_identical(un$status, "unbounded")
  d <- un$certificate$d
  expect_lt(max(abs(A2 %*% d)), 1e-12)
  expect_lt(sum(c(p$f, p$f[1] + 1) * d), 0)
})

test_that("a badly scaled column gives the same optimum", {
  # Scaling column j of A and f_j by s leaves the problem the same (x_j
  # becomes x_j / s): the result must not depend on s.
  p <- solve_table$random_2
  ref <- socp(p$f, p$A, p$b, p$cones)
  for (s in c(1e-3, 1e-7, 1e4)) {
    A2 <- p$A
    A2[, 3] <- A2[, 3] * s
    f2 <- p$f
    f2[3] <- f2[3] * s
    fit <- socp(f2, A2, p$b, p$cones)
    expect_identical(fit$status, "optimal", label = paste("scale", s))
    expect_equal(fit$objective, ref$objective, tolerance = 1e-7, label = paste("scale", s))
    expect_equal(fit$x[3] * s, ref$x[3], tolerance = 1e-5, label = paste("scale", s))
  }
})

test_that("warm start from a neighbouring solution is used and reported", {
  p <- solve_table$random_2
  fit <- socp(p$f, p$A, p$b, p$cones)
  # strictly interior points near the solution: step back towards the start
  x0 <- socp(p$f, p$A, p$b, p$cones, control = socp_control(rel_tol = 1e-2))
  warm <- socp(p$f * 1.01, p$A, p$b, p$cones, x = x0$x, z = x0$z * 1.01)
  expect_true(warm$warm_start)
  expect_identical(warm$status, "optimal")
  cold <- socp(p$f * 1.01, p$A, p$b, p$cones)
  expect_false(cold$warm_start)
  expect_equal(warm$objective, cold$objective, tolerance = 1e-7)
})

test_that("results are bit-identical on repeat and across chunk sizes", {
  p <- solve_table$random_3
  a <- socp(p$f, p$A, p$b, p$cones)
  b <- socp(p$f, p$A, p$b, p$cones)
  expect_identical(a$x, b$x)
  expect_identical(a$z, b$z)
  expect_identical(a$history, b$history)
  # chunks of one iteration follow the same iterates as chunks of 25
  c1 <- socp(p$f, p$A, p$b, p$cones, control = socp_control(chunk = 1))
  expect_identical(c1$x, a$x)
  expect_identical(c1$history$gap, a$history$gap)
})

test_that("socp() sets the BLAS thread count for the solve and gives the caller's back", {
  skip_if_not_installed("RhpcBLASctl")
  get_threads <- RhpcBLASctl::blas_get_num_procs
  set_threads <- RhpcBLASctl::blas_set_num_threads
  before <- get_threads()
  on.exit(set_threads(before), add = TRUE)
  set_threads(3L)
  skip_if(get_threads() != 3L, "the BLAS has no adjustable thread count")
  # the count in force during the solve, seen from the progress callback
  during <- function(p, threads) {
    seen <- NA_integer_
    ctl <- socp_control(threads = threads, chunk = 1L,
                        progress = function(s) seen <<- get_threads())
    fit <- socp(p$f, p$A, p$b, p$cones, control = ctl)
    expect_identical(fit$status, "optimal")
    expect_identical(get_threads(), 3L)
    seen
  }
  small <- random_socp(200, rep(5L, 120L), seed = 11)   # n^2 m / L = 2e5
  large <- random_socp(50, 700L, seed = 12)             # n^2 m / L = 1.75e6
  expect_identical(during(small, NULL), 1L)
  expect_identical(during(large, NULL), 3L)
  expect_identical(during(small, 2L), 2L)
  # one thread gives the same bits whatever the caller's count
  a <- socp(small$f, small$A, small$b, small$cones)
  set_threads(1L)
  b <- socp(small$f, small$A, small$b, small$cones)
  expect_identical(a$x, b$x)
  expect_identical(a$z, b$z)
  # and the caller's count comes back after an error inside the solve
  set_threads(3L)
  boom <- socp_control(chunk = 1L, progress = function(s) stop("boom"))
  expect_error(socp(small$f, small$A, small$b, small$cones, control = boom), "boom")
  expect_identical(get_threads(), 3L)
})

test_that("the history records every iteration with a positive gap", {
  fit <- socp(solve_table$facility$f, solve_table$facility$A,
              solve_table$facility$b, solve_table$facility$cones)
  h <- fit$history
  expect_s3_class(h, "data.frame")
  expect_named(h, c("iteration", "phase", "phase_iteration", "gap", "deviation"))
  expect_equal(max(h$iteration), fit$iterations[["total"]])
  expect_true(all(h$gap > 0))
  expect_true(all(h$deviation >= -1e-8))
  off <- socp(solve_table$facility$f, solve_table$facility$A,
              solve_table$facility$b, solve_table$facility$cones,
              control = socp_control(history = FALSE))
  expect_null(off$history$deviation)
  expect_identical(off$x, fit$x)       # the history mode does not change iterates
})

test_that("a relative tolerance means the same for positive, negative and zero optima", {
  p <- unclass(solve_table$robust_ls)     # optimum about 3.62
  n <- length(p$f)
  # an extra variable w fixed to 1 by an equality shifts the objective by c
  for (shift in c(0, -1e4, -3.619766 * 1000)) {
    f <- c(1000 * p$f, shift)
    A <- cbind(p$A, 0)
    E <- matrix(c(numeric(n), 1), 1)
    fit <- socp(f, A, p$b, p$cones, E = E, g = 1,
                control = socp_control(rel_tol = 1e-6, abs_tol = 0))
    expect_identical(fit$status, "optimal")
    expect_lte(fit$gap, 1e-6 * max(1, abs(fit$objective)))
    expect_equal(fit$objective, 3619.766 + shift, tolerance = 1e-3 / max(1, abs(3619.766 + shift)))
  }
})

test_that("each peer wrapper returns the hand examples' optimum and dual in our layout", {
  for (pkg in c("ECOSolveR", "clarabel", "scs", "Matrix")) skip_if_not_installed(pkg)
  # min x1 + x2 s.t. ||(x1, x2)|| <= 1: -sqrt(2), z = (1, 1, sqrt 2); with the
  # half-line x1 >= -1/2 and x1 = x2 in front: -1 at x = -(1, 1)/2, z = (2, 0, 0, 0)
  # and y = -1 (A'z + E'y = f)
  hand <- list(
    disc = list(p = list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)), b = c(0, 0, 1),
                         cones = 3L),
                objective = -sqrt(2), z = c(1, 1, sqrt(2)), y = NULL),
    halfline_equality = list(p = list(f = c(1, 1), A = rbind(c(1, 0), c(1, 0), c(0, 1), c(0, 0)),
                                      b = c(0.5, 0, 0, 1), cones = c(1L, 3L),
                                      E = matrix(c(1, -1), 1), g = 0),
                             objective = -1, z = c(2, 0, 0, 0), y = -1))
  for (nm in names(hand)) {
    h <- hand[[nm]]
    for (k in seq_len(nrow(peer_checks))) {
      s <- peer_checks$solver[k]
      tol <- peer_checks$tolerance[k]
      r <- do.call(peer_solvers[[s]], h$p)
      lab <- paste(nm, s)
      expect_identical(r$status, "optimal", label = lab)
      expect_equal(r$objective, h$objective, tolerance = tol, label = lab)
      expect_equal(r$z, h$z, tolerance = 10 * tol, label = lab)
      expect_equal(r$y, h$y, tolerance = 10 * tol, label = lab)
    }
  }
})

test_that("the peers leave the caller's problem as it was", {
  # ECOS_csolve equilibrates its data in place: handed the caller's f, it
  # moved it by rounding, and a later solve of "the same" problem differed.
  for (pkg in c("ECOSolveR", "clarabel", "scs", "Matrix")) skip_if_not_installed(pkg)
  for (seed in 31:33) {
    p <- random_socp(20, rep(c(3L, 4L, 5L), each = 5L), seed = seed)
    before <- unserialize(serialize(p, NULL))
    for (s in names(peer_solvers)) {
      peer_solvers[[s]](p$f, p$A, p$b, p$cones)
      expect_identical(p, before, label = paste("seed", seed, s))
    }
  }
})
