# Feasible sets that are thin, optima that are not attained, equalities that
# are nearly dependent and constant rows that no x satisfies: each row of the
# table states the call, the status a sound solve returns and how its answer
# is checked independently of the solver.

face_rows <- rbind(c(1, 0), c(0, 1), c(0, 0))

# 1 <= x1 + x2 <= 1 + w inside ||x|| <= 2: without interior as w -> 0
slab_case <- function(w) {
  list(args = list(f = c(1, 2), A = rbind(face_rows, c(1, 1), c(-1, -1)),
                   b = c(0, 0, 2, -1, 1 + w), cones = c(3L, 1L, 1L)),
       status = "optimal",
       reference = socp(c(1, 2), face_rows, c(0, 0, 2), 3L, E = matrix(1, 1, 2), g = 1))
}

# E (3 x 5) whose last two rows differ by 1e-13 (condition about 1e13), E x = g
# consistent, inside the ball ||x|| <= 2
near_dependent_case <- function(seed) {
  set.seed(seed)
  E <- matrix(rnorm(15), 3, 5)
  E[3, ] <- E[2, ] + 1e-13 * rnorm(5)
  args <- list(f = rnorm(5), A = rbind(diag(5), rep(0, 5)), b = c(rep(0, 5), 2), cones = 6L,
               E = E, g = drop(E %*% (0.3 * rnorm(5))))
  list(args = args, status = "optimal", reference = do.call(peer_ecos, args))
}

face_cases <- c(
  list(
    # min x1 subject to x1 x2 >= 1: the infimum 0 is not attained
    infimum = list(args = list(f = c(1, 0), A = rbind(c(0, 0), c(1, -1), c(1, 1)),
                               b = c(2, 0, 0), cones = 3L),
                   # (optimal_inaccurate only within 1e-4 of it, else the
                   # solve failed: x1 x2 >= 1 holds x2 near 1 / x1)
                   status = c("optimal", "optimal_inaccurate", "solver_error"), infimum = 0),
    # x >= 0 and the constant row 0 x - 1 >= 0 beside a 3-cone
    constant_row = list(args = list(f = c(1, 2), A = rbind(diag(2), c(0, 0), face_rows),
                                    b = c(0, 0, -1, 0, 0, 2), cones = c(1L, 1L, 1L, 3L)),
                        status = "infeasible", exact = c(0, 0, 1, 0, 0, 0))),
  setNames(lapply(c(1e-12, 1e-10, 1e-8), slab_case), paste("slab", c(1e-12, 1e-10, 1e-8))),
  setNames(lapply(1:3, near_dependent_case), paste("near-dependent E, seed", 1:3)))

# z in K, A'z + E'y = 0 and b'z - g'y < 0, computed here from the data.
independent_certificate <- function(p, cert) {
  ey <- if (is.null(p$E)) 0 else drop(crossprod(p$E, cert$y))
  gy <- if (is.null(p$E)) 0 else sum(p$g * cert$y)
  c(cone = cone_violation(cert$z, p$cones),
    equation = max(abs(drop(crossprod(p$A, cert$z)) + ey)),
    sign = sum(p$b * cert$z) - gy)
}

test_that("thin, unattained, nearly dependent and constant cases are solved soundly", {
  for (nm in names(face_cases)) {
    cs <- face_cases[[nm]]
    p <- cs$args
    fit <- do.call(socp, p)
    expect_true(fit$status %in% cs$status, label = paste(nm, fit$status))
    if (fit$status == "optimal") {
      # a met tolerance: a feasible pair with a gap that is not negative
      tol <- 1e-8 * max(1, abs(fit$objective))
      expect_gte(fit$gap, -tol, label = nm)
      expect_lt(fit$gap, tol, label = nm)
      expect_lt(cone_violation(drop(p$A %*% fit$x) + p$b, p$cones), 1e-7, label = nm)
      expect_lt(cone_violation(fit$z, p$cones), 1e-6 * max(abs(fit$z)), label = nm)
    }
    if (!is.null(cs$reference)) {
      expect_identical(cs$reference$status, "optimal", label = nm)
      expect_lt(rel_diff(fit$objective, cs$reference$objective), 1e-7, label = nm)
      if (!is.null(p$E)) expect_lt(max(abs(p$E %*% fit$x - p$g)), 1e-8, label = nm)
    }
    if (!is.null(cs$infimum)) expect_lt(fit$objective - cs$infimum, 1e-3, label = nm)
    if (!is.null(cs$infimum) && fit$status == "optimal_inaccurate")
      expect_lt(fit$objective - cs$infimum, 1e-4, label = nm)
    if (fit$status == "infeasible") {
      chk <- independent_certificate(p, fit$certificate)
      expect_lte(chk[["cone"]], 0, label = nm)
      expect_identical(chk[["equation"]], 0, label = nm)
      expect_lt(chk[["sign"]], 0, label = nm)
      expect_identical(fit$certificate$z, cs$exact, label = nm)
    }
  }
})
