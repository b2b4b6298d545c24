# The corners of the interface where R's conventions decide the outcome:
# graphical and printing arguments, conditions from the progress callback,
# a corrupted Matrix object, a start too large to work from, and
# socp_classic()'s problems in socp_batch().  One table: each call with its
# expected status (or error class and message), and the warnings (w) and
# messages (m) that reach a handler around it, in order, as a pattern.

disc <- list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)), b = c(0, 0, 1), cones = 3L)
solve_disc <- function(...) socp(disc$f, disc$A, disc$b, disc$cones, ...)
noisy <- function(s) {
  warning("from the callback")
  message("from the callback")
}
failing <- function(s) {
  warning("before the error")
  stop("in the callback")
}
classic <- socp_classic(f = c(1, 1), soc = list(list(C = diag(2), e = 1)))
without_slot <- function(slot) {
  A <- Matrix::sparseMatrix(i = 1:2, j = 1:2, x = c(1, 1))
  attr(A, slot) <- NULL
  A
}

# The status of what a call returns (a fit, a summary, a batch, a plot's
# invisible fit), or the class of its error; and the w/m sequence of the
# conditions seen on the way, each muffled.
outcome <- function(expr) {
  seen <- character(0)
  value <- tryCatch(withCallingHandlers(expr,
    warning = function(w) {
      seen <<- c(seen, "w")
      invokeRestart("muffleWarning")
    },
    message = function(m) {
      seen <<- c(seen, "m")
      invokeRestart("muffleMessage")
    }), error = function(e) e)
  status <- if (inherits(value, "error")) class(value)[1L] else
    if (inherits(value, "summary.vantor_socp")) value$res$status else
      if (inherits(value, "vantor_socp")) value$status else
        paste(vapply(value, `[[`, "", "status"), collapse = " ")
  list(status = status, message = if (inherits(value, "error")) conditionMessage(value) else "",
       signals = paste(seen, collapse = ""))
}

# One row of the table: a call, its status (or error class), a pattern of
# its error message and of the conditions seen.
row <- function(call, status, message = "", signals = "^$")
  list(call = call, status = status, message = message, signals = signals)

test_that("the interface's corners follow R's conventions", {
  skip_if_not_installed("Matrix")
  fit <- solve_disc()
  empty <- solve_disc(control = socp_control(history = FALSE))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  quiet <- function(expr) {
    utils::capture.output(value <- expr)
    value
  }
  cases <- list(
    row(quote(plot(fit, main = "t")), "optimal"),
    row(quote(plot(fit, xlab = "k", ylim = c(1e-12, 10), log = "", type = "l", col = "red")),
        "optimal"),
    row(quote(plot(fit, lty = 2, lwd = 3, pch = 1, cex = 1, sub = "s")), "optimal"),
    row(quote(plot(empty, main = "t")), "optimal"),
    row(quote(quiet(print(summary(fit), digits = 20))), "optimal"),
    row(quote(quiet(print(fit, digits = 22))), "optimal"),
    row(quote(quiet(print(fit, digits = 0))), "optimal"),
    row(quote(quiet(print(fit, digits = "3"))), "optimal"),
    row(quote(quiet(print(summary(fit), digits = "a"))), "vantor_input_error",
        "`digits` must be a number"),
    row(quote(solve_disc(control = socp_control(progress = noisy, chunk = 2L))), "optimal",
        signals = "^(wm)+$"),
    row(quote(suppressWarnings(solve_disc(control = socp_control(progress = noisy)))),
        "optimal", signals = "^m+$"),
    row(quote(suppressMessages(solve_disc(control = list(progress = noisy)))), "optimal",
        signals = "^w+$"),
    row(quote(solve_disc(control = socp_control(progress = failing))), "simpleError",
        "in the callback", signals = "^w$"),
    row(quote(solve_disc(control = socp_control(progress = function(...) NULL))), "optimal"),
    row(quote(socp_control(progress = function() NULL)), "vantor_input_error",
        "`progress` must be a function of one argument"),
    row(quote(solve_disc(control = list(progress = function() NULL))), "vantor_input_error",
        "`progress` must be a function of one argument"),
    row(quote(socp(c(1, 1), without_slot("x"), c(0, 0), c(1L, 1L))), "vantor_input_error",
        "`A` is a corrupted dgCMatrix object: its slot @x is missing"),
    row(quote(socp(c(1, 1), without_slot("Dim"), c(0, 0), c(1L, 1L))), "vantor_input_error",
        "`A` is a corrupted dgCMatrix object: its slot @Dim is missing"),
    row(quote(socp(c(1, 1), diag(2), c(0, 0), c(1L, 1L), x = c(1e300, 1e300))),
        "vantor_input_error", "largest [|]x_j[|] 1.0e[+]300 .* beyond the 1e150"),
    row(quote(socp(c(1, 1), diag(2), c(0, 0), c(1L, 1L), x = c(Inf, 1))), "vantor_input_error",
        "`x` contains Inf"),
    row(quote(socp(c(1, 1), diag(2), c(0, 0), c(1L, 1L), x = c(1e10, 1e10))), "optimal"),
    row(quote(socp(c(1, 1), diag(2), c(0, 0), c(1L, 1L), z = c(1e300, 1e300))),
        "vantor_input_error", "largest [|]z_i[|] 1.0e[+]300"),
    row(quote(socp_batch(list(classic), threads = 1L)), "optimal"),
    row(quote(socp_batch(list(classic, classic), threads = 2L)), "optimal optimal"),
    row(quote(socp_batch(list(structure(list(), class = "other")))), "vantor_input_error",
        "problems\\[\\[1\\]\\]: must be a list")
  )
  for (case in cases) {
    label <- deparse1(case$call)
    got <- outcome(eval(case$call))
    expect_identical(got$status, case$status, label = label)
    expect_match(got$message, case$message, label = label)
    expect_match(got$signals, case$signals, label = label)
  }
})

test_that("plot's xlim reaches the panels, and a batch of socp_classic() problems is socp()'s", {
  fit <- solve_disc()
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot(fit, xlim = c(2, 5))
  expect_equal(graphics::par("usr")[1:2], c(2, 5) + c(-1, 1) * 0.04 * 3)
  expect_identical(socp_batch(list(classic), threads = 1L)[[1L]]$x,
                   do.call(socp, classic)$x)
})
