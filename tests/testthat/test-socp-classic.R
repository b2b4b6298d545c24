# socp_classic() against hand-built A, b and cones.

test_that("cone constraints and linear inequalities become blocks, tail last", {
  C <- matrix(c(1, 2, 3, 4), 2)
  p <- socp_classic(f = c(1, -1),
                    soc = list(list(C = C, d = c(5, 6), c = c(7, 8), e = 9)),
                    G = rbind(c(1, 0), c(0, 1), c(1, 1)), h = c(1, 2, 3))
  expect_identical(p$cones, c(3L, 1L, 1L, 1L))
  expect_equal(p$A, rbind(C, c(7, 8), -rbind(c(1, 0), c(0, 1), c(1, 1))))
  expect_equal(p$b, c(5, 6, 9, 1, 2, 3))
  expect_output(print(p), "2 variables, 4 cones")
})

test_that("a classic problem solves to its hand value", {
  # minimise x1 + x2 subject to ||x|| <= 1 and x1 >= -0.5: optimum at
  # x1 = -0.5, x2 = -sqrt(0.75)
  p <- socp_classic(f = c(1, 1), soc = list(list(C = diag(2), e = 1)),
                    G = matrix(c(-1, 0), 1), h = 0.5)
  fit <- do.call(socp, p)
  expect_identical(fit$status, "optimal")
  expect_equal(fit$x, c(-0.5, -sqrt(0.75)), tolerance = 1e-6)
  expect_equal(fit$objective, -0.5 - sqrt(0.75), tolerance = 1e-8)
  # the names of f name x, through socp(), a batch and a sequence
  named <- socp_classic(f = c(a = 1, b = 1), soc = list(list(C = diag(2), e = 1)),
                        G = matrix(c(-1, 0), 1), h = 0.5)
  expect_named(named$f, c("a", "b"))
  fits <- list(do.call(socp, named), socp_batch(list(named), threads = 1L)[[1L]],
               socp_sequence(list(named))[[1L]])
  for (fit in fits) expect_equal(fit$x, c(a = -0.5, b = -sqrt(0.75)), tolerance = 1e-6)
})

test_that("socp_classic checks its pieces and names them", {
  expect_error(socp_classic(c(1, 1), soc = list(list(C = diag(3)))), "soc\\[\\[1\\]\\]\\$C")
  expect_error(socp_classic(c(1, 1), soc = list(list(C = diag(2), d = 1))), "soc\\[\\[1\\]\\]\\$d")
  expect_error(socp_classic(c(1, 1), soc = list(list(C = diag(2), q = 1))), "unknown entries: q")
  expect_error(socp_classic(c(1, 1), G = diag(2)), "`G` is given without `h`")
  expect_error(socp_classic(c(1, 1)), "at least one cone")
})
