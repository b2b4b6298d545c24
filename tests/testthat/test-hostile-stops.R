# What a solve returns when it is stopped: the last strictly feasible pair
# once one exists, no x before that, and never an internal error or a storm
# of warnings on data at the ends of the double range.

# A progress callback that interrupts the solve in the given phase.
interrupt_in <- function(phase) function(s) {
  if (s$phase == phase)
    signalCondition(structure(class = c("interrupt", "condition"),
                              list(message = "", call = NULL)))
}

test_that("a stop in the optimisation phase returns a strictly feasible x and z", {
  p <- random_socp(20, c(rep(3L, 10L), 5L, 5L), 3)
  stops <- list(
    interrupted = socp_control(progress = interrupt_in("optimisation"), chunk = 1L),
    iteration_limit = socp_control(max_iter = 6L))
  for (nm in names(stops)) {
    fit <- socp(p$f, p$A, p$b, p$cones, control = stops[[nm]])
    expect_identical(fit$status, "user_limit", label = nm)
    expect_lt(cone_violation(drop(p$A %*% fit$x) + p$b, p$cones), 0)
    expect_lt(cone_violation(fit$z, p$cones), 0)
  }
})

test_that("a stop before any feasible point returns no x and says so", {
  # the feasibility phase of a QP recast as cones takes more than 5 iterations
  # (on the blocks without the epigraph variable: the stop comes in that run)
  q <- readRDS(test_path("fixtures", "realworld", "QSCTAP1.rds"))
  stops <- list(
    interrupted = socp_control(progress = interrupt_in("feasibility")),
    iteration_limit = socp_control(max_iter = 5L))
  for (nm in names(stops)) {
    fit <- socp(q$f, q$A, q$b, q$cones, E = q$E, g = q$g, control = stops[[nm]])
    expect_identical(fit$status, "user_limit", label = nm)
    expect_null(fit$x)
    expect_match(fit$note, "no strictly feasible point had been found yet")
    expect_output(print(fit), "no strictly feasible point")
  }
})

test_that("extreme magnitudes end in a status or a clear error, without warnings", {
  calls <- list(
    tiny_A_neg_b = quote(socp(1, matrix(1e-300), -1, 1L)),
    huge_b = quote(socp(c(1, 1), rbind(diag(2), 0), c(0, 0, 1e300), 3L)),
    tiny_A = quote(socp(c(1, 1), rbind(diag(2), 0) * 1e-200, c(0, 0, 1), 3L)),
    huge_f = quote(socp(1e160, matrix(1), 1, 1L)),
    tiny_b = quote(socp(c(1, 1), rbind(diag(2), 0), c(0, 0, 1e-300), 3L)),
    huge_column = quote(socp(c(1, 1), rbind(c(1e200, 0), c(0, 1), c(0, 0)), c(0, 0, 1), 3L)))
  for (nm in names(calls)) {
    warnings <- 0L
    out <- withCallingHandlers(
      tryCatch(eval(calls[[nm]]), vantor_input_error = function(e) e),
      warning = function(w) {
        warnings <<- warnings + 1L
        invokeRestart("muffleWarning")
      })
    expect_identical(warnings, 0L, label = nm)
    if (inherits(out, "vantor_input_error")) {
      expect_match(conditionMessage(out), "scale", label = nm)
    } else {
      expect_s3_class(out, "vantor_socp")
      if (out$status == "optimal")
        expect_lt(max(abs(out$residuals), na.rm = TRUE), 1e-6 * max(1, abs(out$x), abs(out$z)))
    }
  }
  # x = 0 is strictly feasible when b = (0, 0, 1e-300): not infeasible
  fit <- eval(calls$tiny_b)
  expect_false(fit$status %in% c("infeasible", "infeasible_inaccurate"))
})
