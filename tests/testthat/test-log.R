# The verbose log's pieces: header, chunk rows, footer.

disc <- list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)), b = c(0, 0, 1), cones = 3L)
disc_size <- list(n = 2L, m = 3L, cones = 3L, E = NULL)

# What the native solve reports after a chunk (.chunk_hook()).
chunk_info <- function(phase = "optimisation", iterations = 10L, primal = -1, dual = -1,
                       gap = 0.25, deviation = 0.1)
  list(phase = phase, iterations = iterations, primal = primal, dual = dual, gap = gap,
       deviation = deviation, last = FALSE, elapsed = 0.5, x = c(-0.5, -0.5),
       z = c(0.5, 0.5, 1))

test_that("verbose = FALSE prints nothing", {
  expect_silent(Vantor:::.log_header(socp_control(), disc_size))
  expect_silent(Vantor:::.log_chunk(socp_control(), chunk_info()))
  fit <- socp(disc$f, disc$A, disc$b, disc$cones)
  expect_silent(out <- Vantor:::.log_footer(fit))
  expect_identical(out, fit)
})

test_that("the header gives the problem's size and the columns", {
  size <- list(n = 4L, m = 9L, cones = c(3L, 3L, 1L, 1L, 1L), E = matrix(0, 2L, 4L))
  expect_output(Vantor:::.log_header(socp_control(verbose = TRUE), size),
                paste0("n = 4 variables, m = 9 rows in 5 cones \\(scalar last\\), ",
                       "2 equalities\n",
                       ".*phase.*iter.*gap.*deviation.*time"))
  expect_output(Vantor:::.log_header(socp_control(verbose = TRUE), disc_size), "0 equalities")
})

test_that("a chunk's row holds the phase's objectives, gap and deviation at its last iterate", {
  ctrl <- socp_control(verbose = TRUE)
  expect_output(Vantor:::.log_chunk(ctrl, chunk_info()),
                paste0("optimisation +10 +-1\\.0000000e\\+00 +-1\\.0000000e\\+00 ",
                       "+2\\.50e-01 +1\\.00e-01 +0\\.50s"))
  # Without the deviation (history = FALSE) the column shows "-".
  expect_output(Vantor:::.log_chunk(ctrl, chunk_info("feasibility", deviation = NA_real_)),
                "feasibility .* 2\\.50e-01 +- +0\\.50s")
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
