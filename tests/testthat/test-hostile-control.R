# The control object is checked by one validator wherever it enters: built
# by socp_control(), given as a plain list, or edited after socp_control()
# returned it.  Every refusal is a vantor_input_error naming the entry.

disc <- list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)), b = c(0, 0, 1), cones = 3L)

solve_with <- function(control) socp(disc$f, disc$A, disc$b, disc$cones, control = control)

edited <- function(name, value) {
  ctl <- socp_control()
  if (is.null(value)) ctl[[name]] <- NULL else ctl[name] <- list(value)
  ctl
}

test_that("out-of-range and extreme settings are refused with their range", {
  cases <- list(
    list(args = list(radius = 1e-10), msg = "`radius` must be >= 1e-06 and <= 1e+12, not 1e-10"),
    list(args = list(radius = 1e300), msg = "`radius` must be >= 1e-06 and <= 1e+12"),
    list(args = list(radius_factor = 1e300), msg = "`radius_factor` must be >= 1e-06 and <= 1e+12"),
    list(args = list(radius_factor = 0), msg = "`radius_factor` must be >= 1e-06"),
    list(args = list(nu = 1e300), msg = "`nu` must be > 0 and <= 1e+06, not 1e+300"),
    list(args = list(nu = 0), msg = "`nu` must be > 0"),
    list(args = list(radius_growth = 1), msg = "`radius_growth` must be > 1 and <= 1e+06"),
    list(args = list(radius_growth = 1e300), msg = "`radius_growth` must be > 1 and <= 1e+06"),
    list(args = list(max_radius_rounds = 31), msg = "`radius_growth`^`max_radius_rounds` must be <= 1e+60"),
    list(args = list(max_radius_rounds = 101, radius_growth = 1.01), msg = "`max_radius_rounds` must be >= 0 and <= 100"),
    list(args = list(rel_tol = 2), msg = "`rel_tol` must be >= 0 and <= 1, not 2"),
    list(args = list(abs_tol = Inf), msg = "`abs_tol` must be >= 0 and finite, not Inf"),
    list(args = list(target = Inf), msg = "`target` must be finite"),
    list(args = list(target = as.Date("2020-01-01")), msg = "`target` must be a finite number, not an object of class Date"),
    list(args = list(nu = "a"), msg = "`nu` must be a number > 0 and <= 1e+06, not \"a\" (character)"),
    list(args = list(nu = c(1, 2)), msg = "not a numeric vector of length 2"),
    list(args = list(chunk = 2.5), msg = "`chunk` must be >= 1 and <= 1e+08 (a whole number), not 2.5"),
    list(args = list(threads = NA), msg = "`threads` must be a whole number"),
    list(args = list(cheap_start = "yes"), msg = "`cheap_start` must be TRUE or FALSE"),
    list(args = list(start = "sideways"), msg = "`start` must be one of \"corrected\", \"centred\"")
  )
  for (case in cases) {
    err <- expect_error(do.call(socp_control, case$args), class = "vantor_input_error")
    expect_match(conditionMessage(err), case$msg, fixed = TRUE, label = case$msg)
  }
})

test_that("an edited control object is checked again by socp()", {
  cases <- list(
    list(name = "chunk", value = 0L, msg = "`control$chunk` must be >= 1 and <= 1e+08"),
    list(name = "max_iter", value = NULL, msg = "`control` lacks the entries max_iter"),
    list(name = "nu", value = "a", msg = "`control$nu` must be a number > 0"),
    list(name = "nu", value = NaN, msg = "`control$nu` must be a number > 0 and <= 1e+06, not NaN"),
    list(name = "history", value = NA, msg = "`control$history` must be TRUE or FALSE, not NA"),
    list(name = "start", value = c("corrected", "centred"), msg = "`control$start` must be one of"),
    list(name = "radius", value = 1e-10, msg = "`control$radius` must be >= 1e-06"),
    list(name = "rel_tol", value = 0, msg = "`control$rel_tol` and `control$abs_tol`"),
    list(name = "progress", value = "print", msg = "`control$progress` must be NULL or a function"),
    list(name = "extra", value = 1, msg = "`control` has unknown entries: extra")
  )
  for (case in cases) {
    ctl <- edited(case$name, case$value)
    if (case$name == "rel_tol") ctl$abs_tol <- 0
    err <- expect_error(solve_with(ctl), class = "vantor_input_error")
    expect_match(conditionMessage(err), case$msg, fixed = TRUE, label = case$msg)
  }
})

test_that("malformed control containers are refused", {
  cases <- list(
    list(control = list(nu = 1, nu = 2), msg = "`control` has repeated entries: nu"),
    list(control = list(1), msg = "every entry of `control` must be named"),
    list(control = data.frame(nu = 1), msg = "not an object of class data.frame"),
    list(control = structure(1, class = "vantor_control"), msg = "`control` must be a list"),
    list(control = NULL, msg = "`control` must be a list from socp_control(), not NULL")
  )
  for (case in cases) {
    err <- expect_error(solve_with(case$control), class = "vantor_input_error")
    expect_match(conditionMessage(err), case$msg, fixed = TRUE, label = case$msg)
  }
})

test_that("the ends of the ranges are accepted and solve the disc", {
  # minimise x1 + x2 over the unit disc: -sqrt(2)
  ends <- list(list(radius = 1e-6), list(radius = 1e12), list(radius_factor = 1e-6),
               list(radius_factor = 1e12), list(radius_growth = 1e6, max_radius_rounds = 10L),
               list(nu = 1e3), list(rel_tol = 1e-12), list(start = "cen"))
  for (args in ends) {
    fit <- solve_with(do.call(socp_control, args))
    expect_identical(fit$status, "optimal", label = deparse(args))
    expect_equal(fit$objective, -sqrt(2), tolerance = 1e-6, label = deparse(args))
  }
  # a plain list is completed with the defaults; an unedited object passes
  expect_identical(solve_with(list(start = "centred"))$status, "optimal")
  expect_identical(solve_with(socp_control(chunk = 1e6))$status, "optimal")
  expect_identical(socp_control(chunk = 1e6)$chunk, 10000L)
})
