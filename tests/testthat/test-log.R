# The verbose log's pieces: header, chunk rows, footer.

disc <- list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)), b = c(0, 0, 1), cones = 3L)
disc_size <- list(n = 2L, m = 3L, cones = 3L, E = NULL)

log_state <- function(verbose, used = 10L) {
  st <- new.env(parent = emptyenv())
  st$ctrl <- socp_control(verbose = verbose)
  st$budget <- st$ctrl$max_iter - used
  st$t0 <- proc.time()[["elapsed"]]
  st
}

test_that("verbose = FALSE prints nothing", {
  st <- log_state(FALSE)
  H <- rbind(c(1, 0.5), c(0.3, 0.2))
  expect_silent(Vantor:::.log_header(socp_control(), disc_size))
  expect_silent(Vantor:::.log_chunk(st, "optimisation", H, disc, c(0, 0), c(0, 0, 1)))
  fit <- socp(disc$f, disc$A, disc$b, disc$cones)
  expect_silent(out <- Vantor:::.log_footer(fit))
  expect_identical(out, fit)
})

test_that("the header gives the problem's size and the columns", {
  size <- list(n = 4L, m = 9L, cones = c(3L, 3L, 1L, 1L, 1L), E = matrix(0, 2L, 4L))
  expect_output(Vantor:::.log_header(socp_control(verbose = TRUE), size),
                paste0("n = 4 variables, m = 9 rows in 5 cones, 2 equalities\n",
                       ".*phase.*iter.*gap.*deviation.*time"))
  expect_output(Vantor:::.log_header(socp_control(verbose = TRUE), disc_size), "0 equalities")
})

test_that("a chunk's row holds the phase's objectives, gap and deviation at its last iterate", {
  st <- log_state(TRUE, used = 10L)
  H <- rbind(c(1, 0.5, 0.25), c(0.3, 0.2, 0.1))
  # x = -(1, 1)/2 and z = (1/2, 1/2, 1): f'x = -1 and -b'z = -1.
  x <- c(-0.5, -0.5)
  z <- c(0.5, 0.5, 1)
  expect_output(Vantor:::.log_chunk(st, "optimisation", H, disc, x, z),
                paste0("optimisation +10 +-1\\.0000000e\\+00 +-1\\.0000000e\\+00 ",
                       "+2\\.50e-01 +1\\.00e-01 +[0-9.]+s"))
  # Without the deviation row (history = FALSE) the column shows "-".
  expect_output(Vantor:::.log_chunk(st, "feasibility", H[1L, , drop = FALSE], disc, x, z),
                "feasibility .* 2\\.50e-01 +- +[0-9.]+s")
})

test_that("the footer gives status, objective, iterations and time, and returns the fit", {
  expect_output(fit <- socp(disc$f, disc$A, disc$b, disc$cones,
                            control = socp_control(verbose = TRUE)),
                "phase +iter +primal obj.*\noptimisation .*\nstatus: optimal")
  expect_silent(socp(disc$f, disc$A, disc$b, disc$cones))
  expect_output(out <- Vantor:::.log_footer(fit),
                sprintf(paste0("status: optimal \\(duality gap within tolerance\\)\n",
                               "objective -1\\.41421356e\\+00, %d iterations, [0-9.]+ s"),
                        fit$iterations[["total"]]))
  expect_identical(out, fit)
  capture.output(shown <- withVisible(Vantor:::.log_footer(fit)))
  expect_true(shown$visible)
})

test_that("verbose is validated and kept", {
  expect_true(socp_control(verbose = TRUE)$verbose)
  expect_false(socp_control()$verbose)
  expect_true(Vantor:::.as_control(list(verbose = TRUE))$verbose)
  for (bad in list(NA, "yes", c(TRUE, FALSE), 1))
    expect_error(socp_control(verbose = bad), "`verbose` must be TRUE or FALSE")
})
