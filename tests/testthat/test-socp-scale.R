# Problems at the edges of scale: the answer must not depend on the units
# of the data.  Each row is a call, the status it must reach and what its
# answer is checked against: the same problem solved at unit scale
# ("reference"), a hand value, or (for unbounded problems) the recession
# direction tested here on the user's data.

# Is every block of u in its second-order cone (tail last), to tol times
# max|u|?
in_cones <- function(u, cones, tol = 1e-9) {
  tails <- cumsum(cones)
  scale <- max(abs(u), .Machine$double.xmin)
  all(vapply(seq_along(cones), function(j) {
    idx <- (tails[j] - cones[j] + 1L):tails[j]
    head <- u[idx[-length(idx)]]
    sqrt(sum(head^2)) - u[tails[j]] <= tol * scale
  }, logical(1)))
}

test_that("the scale of (A, b), of f or of a bound does not change the answer", {
  joint <- function(seed) {
    p <- random_socp(2, c(4, 3), seed)
    list(call = list(p$f, 1e-15 * p$A, 1e-15 * p$b, p$cones),
         reference = list(p$f, p$A, p$b, p$cones))
  }
  tiny_f <- list(f = c(-1.4, -0.6), A = matrix(c(.1, 1.1, -1.2, 1.3, -.7, -1.1), 3),
                 b = c(.1, .2, 2))
  box <- function(M) list(c(1, 1), rbind(c(1, 1), diag(2), -diag(2)), c(-1, rep(M, 4)),
                          rep(1L, 5))
  seeds <- 1:8
  cases <- c(
    lapply(stats::setNames(seeds, paste("joint 1e-15, seed", seeds)),
           function(s) c(joint(s), status = "optimal")),
    list(
      "cost 1e-40" = list(call = list(1e-40 * tiny_f$f, tiny_f$A, tiny_f$b, 3L),
                          reference = list(tiny_f$f, tiny_f$A, tiny_f$b, 3L), status = "optimal"),
      # f'x = 1 on the whole segment x1 + x2 = 1 inside the box; bounds far
      # beyond the other constraints are dropped, for good at 1e20 and as a
      # relaxation whose x satisfies them below
      "box 1e20" = list(call = box(1e20), objective = 1, status = "optimal"),
      "box 1e10" = list(call = box(1e10), objective = 1, status = "optimal"),
      "box 1e6" = list(call = box(1e6), objective = 1, status = "optimal"),
      # the relaxation is unbounded: the far bounds are restored and bound x1
      "box 1e10, min x1" = list(call = replace(box(1e10), 1L, list(c(1, 0))), objective = -1e10,
                                status = "optimal"),
      "unbounded, A = 1e200" = list(call = list(-1, matrix(1e200), 1, 1L), status = "unbounded"),
      "unbounded, A = 1e20" = list(call = list(-1, matrix(1e20), 1, 1L), status = "unbounded")))
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    fit <- do.call(socp, cs$call)
    f <- cs$call[[1L]]
    A <- cs$call[[2L]]
    b <- cs$call[[3L]]
    cones <- cs$call[[4L]]
    expect_true(fit$status %in% cs$status, label = paste(nm, fit$status))
    if (fit$status == "unbounded") {
      d <- fit$certificate$d
      expect_true(in_cones(drop(A %*% d), cones), label = nm)
      expect_lt(sum(f * d), 0, label = nm)
      next
    }
    expect_true(in_cones(drop(A %*% fit$x) + b, cones, 1e-7), label = nm)
    tol <- if (is.null(cs$objective_tol)) 1e-7 else cs$objective_tol
    if (!is.null(cs$objective))
      expect_equal(fit$objective, cs$objective, tolerance = tol, label = nm)
    if (!is.null(cs$reference)) {
      ref <- do.call(socp, cs$reference)
      expect_identical(ref$status, "optimal", label = nm)
      # x to about the square root of the gap's tolerance, as on a curved cone
      expect_equal(fit$x, ref$x, tolerance = 1e-4, label = nm)
      # this call's objective at the reference's x, relative to its own size
      expect_lt(abs(fit$objective / sum(f * ref$x) - 1), 1e-7, label = nm)
    }
  }
  # The dropped bounds' dual is 0, and they are still checked in the result.
  far <- do.call(socp, box(1e20))
  expect_identical(far$z[2:5], rep(0, 4))
  expect_lte(far$residuals[["primal_cone"]], 1e-12)
})
