# Problems shaped like linear programs, which presolve's bound propagation
# reduces: each row of the table states a case and what presolve finds in
# it; the answer is checked against ECOS's optimum and, independently of
# both solvers, by the dual equation A'z + E'y = f with z in the cones, or
# by the certificate's own checks.

# min f'x over x >= 0 (n half-lines) and the rows `rows` (a'x + b >= 0)
lp_case <- function(f, rows, b, E = NULL, g = NULL, bounds = diag(length(f)),
                    bound_b = rep(0, length(f)), status = "optimal") {
  A <- rbind(bounds, rows)
  list(args = list(f = f, A = A, b = c(bound_b, b), cones = rep(1L, nrow(A)), E = E, g = g),
       status = status)
}

lp_presolve_cases <- list(
  # x1 >= x2 + 1 gives x1 >= 1 from x2 >= 0; with x1 <= 1 the three rows are
  # tight, x1 = 1, x2 = 0 (x3 >= 0 has an interior)
  "implied equality" = lp_case(c(1, -1, 1), rbind(c(1, -1, 0), c(-1, 0, 0)), c(-1, 1)),
  # a chain: x1 <= x2, x2 <= x3, x3 <= 0 with x >= 0 forces x = 0
  "chain to a face" = lp_case(c(1, 2, -3, 1), rbind(c(-1, 1, 0, 0), c(0, -1, 1, 0),
                                                    c(0, 0, -1, 0), c(0, 0, 0, 1)),
                              c(0, 0, 0, 5)),
  # x1 + x2 + x3 = 0 with x >= 0: the equality forces every bound
  "forcing equality" = lp_case(c(1, 1, 2), matrix(0, 0, 3), numeric(0),
                               E = matrix(1, 1, 3), g = 0),
  # 2 - x1 - x2 >= 0 with x1 >= 1, x2 >= 1: the row's largest value is 0,
  # and it forces both bounds
  "forcing row" = lp_case(c(-1, 1), rbind(c(-1, -1)), 2,
                          bounds = rbind(c(1, 0), c(0, 1)), bound_b = c(-1, -1)),
  # x2 fixed by its bounds 3 <= x2 <= 3, x1 free below x2 + 1
  "fixed variable" = lp_case(c(-1, 1), rbind(c(-1, 1)), 1,
                             bounds = rbind(c(0, 1), c(0, -1)), bound_b = c(-3, 3)),
  # x1 + x2 >= -4 is implied by x >= 0, and x1 >= -1 duplicates x1 >= 0
  "redundant rows" = lp_case(c(1, 2), rbind(c(1, 1), c(1, 0), c(1, 2)), c(4, 1, -2)),
  # x1 + x2 >= 1 twice, scaled, and a looser copy
  "duplicate rows" = lp_case(c(1, 3), rbind(c(1, 1), c(2, 2), c(1, 1)), c(-1, -2, 0)),
  # x3 free in an equality x1 - x3 = 1 with x1 + x2 <= 4
  "free variable" = lp_case(c(1, 1, -1), rbind(c(-1, -1, 0)), 4,
                            bounds = rbind(c(1, 0, 0), c(0, 1, 0)), bound_b = c(0, 0),
                            E = rbind(c(1, 0, -1)), g = 1),
  # x1 >= 2, x2 >= 2, x1 + x2 <= 3: the propagation's chain is the certificate
  "infeasible by propagation" = lp_case(c(1, 1), rbind(c(-1, -1)), 3, bound_b = c(-2, -2),
                                        status = "infeasible"),
  # x1 <= x2 - 1, x2 <= x3 - 1, x3 <= 1.5 with x >= 0: x1 has an empty range
  "empty range" = lp_case(c(1, 1, 1), rbind(c(-1, 1, 0), c(0, -1, 1), c(0, 0, -1)),
                          c(-1, -1, 1.5), status = "infeasible"))

test_that("LP-shaped problems reduced by bound propagation keep their optimum and duals", {
  for (nm in names(lp_presolve_cases)) {
    cs <- lp_presolve_cases[[nm]]
    p <- cs$args
    fit <- do.call(socp, p)
    peer <- do.call(peer_ecos, p)
    expect_identical(fit$status, cs$status, label = nm)
    expect_identical(peer$status, cs$status, label = paste(nm, "(ECOS)"))
    if (cs$status == "optimal") {
      expect_equal(fit$objective, peer$objective, tolerance = 1e-6, label = nm)
      res <- kkt_residuals(p, fit$x, fit$z, fit$y)
      expect_lt(max(res), 1e-7, label = paste(nm, names(which.max(res))))
      if (!is.null(p$E)) expect_true(all(is.finite(fit$y)), label = nm)
    } else {
      expect_true(certificate_check(p, fit$certificate)$ok, label = nm)
      expect_gte(min(fit$certificate$z), 0, label = nm)
    }
  }
})

test_that("a half-line forced tight is reported as a face, and a second-order cone is kept", {
  # the forcing row of the table beside the disc ||(x1 - 1, x2 - 1)|| <= 1
  cs <- lp_presolve_cases[["forcing row"]]$args
  A <- rbind(cs$A, rbind(c(1, 0), c(0, 1), c(0, 0)))
  p <- list(f = cs$f, A = A, b = c(cs$b, -1, -1, 1), cones = c(cs$cones, 3L))
  fit <- do.call(socp, p)
  expect_identical(fit$status, "optimal")
  expect_match(fit$note, "3 cone blocks are tight")
  expect_equal(fit$x, c(1, 1), tolerance = 1e-7)
  expect_lt(max(kkt_residuals(p, fit$x, fit$z)), 1e-7)
})
