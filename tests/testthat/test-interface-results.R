# The result as R users handle it: names carried from the data, coef(),
# what print() and summary() show, counts in words, and the cores a batch
# uses by default.

# minimise x1 + x2 subject to ||(x1, x2)|| <= 2 (scalar last) and
# x1 + x2 + x3 = 1 with x3 <= 5.
named_problem <- function() {
  list(f = c(1, 1, 0), A = rbind(c(1, 0, 0), c(0, 1, 0), c(0, 0, 0), c(0, 0, -1)),
       b = c(0, 0, 2, 5), cones = c(3L, 1L), E = matrix(1, 1L, 3L), g = 1)
}
var_names <- c("a", "b", "c")
row_names <- c("h1", "h2", "t", "cap")

test_that("names on f or A's columns, on A's rows or b, on E's rows or g are kept", {
  name_cases <- list(
    f_names = list(edit = function(p) { names(p$f) <- var_names; p }, x = var_names),
    dense_colnames = list(edit = function(p) { colnames(p$A) <- var_names; p }, x = var_names),
    f_before_colnames = list(edit = function(p) {
      names(p$f) <- var_names
      colnames(p$A) <- toupper(var_names)
      p
    }, x = var_names),
    matrix_dimnames = list(edit = function(p) {
      dimnames(p$A) <- list(row_names, var_names)
      p$A <- Matrix::Matrix(p$A, sparse = TRUE)
      p
    }, x = var_names, z = row_names),
    b_names = list(edit = function(p) { names(p$b) <- row_names; p }, z = row_names),
    dense_rownames = list(edit = function(p) { rownames(p$A) <- row_names; p }, z = row_names),
    E_rownames = list(edit = function(p) { rownames(p$E) <- "budget"; p }, y = "budget"),
    g_names = list(edit = function(p) { names(p$g) <- "budget"; p }, y = "budget"),
    none = list(edit = identity)
  )
  plain <- do.call(socp, named_problem())
  for (nm in names(name_cases)) {
    case <- name_cases[[nm]]
    fit <- do.call(socp, case$edit(named_problem()))
    expect_identical(names(fit$x), case$x, info = nm)
    expect_identical(names(fit$z), case$z, info = nm)
    expect_identical(names(fit$y), case$y, info = nm)
    expect_identical(coef(fit), fit$x, info = nm)
    expect_identical(unname(fit$x), plain$x, info = nm)
    expect_identical(unname(fit$z), plain$z, info = nm)
  }
})

test_that("names follow the user's rows with cone_order = \"first\", and name certificates", {
  p <- named_problem()
  p$A <- p$A[c(3L, 1L, 2L, 4L), ]
  p$b <- stats::setNames(p$b[c(3L, 1L, 2L, 4L)], row_names[c(3L, 1L, 2L, 4L)])
  fit <- do.call(socp, c(p, cone_order = "first"))
  expect_identical(names(fit$z), row_names[c(3L, 1L, 2L, 4L)])
  expect_identical(fit$z[["t"]], do.call(socp, named_problem())$z[[3L]])

  # x1 >= 1 and x1 <= 0: the infeasibility certificate z is named by rows.
  infeasible <- list(f = c(x1 = 1), A = matrix(c(1, -1)), b = c(low = -1, high = 0),
                     cones = c(1L, 1L))
  cert <- do.call(socp, infeasible)$certificate
  expect_identical(cert$type, "infeasibility")
  expect_named(cert$z, c("low", "high"))
  # min -x subject to x >= 0: the recession direction d is named by variables.
  rec <- socp(c(x1 = -1), matrix(1), 0, 1L)$certificate
  expect_identical(rec$type, "recession")
  expect_named(rec$d, "x1")
})

# The nearest point to (1, 2) written scalar first (t, x1 - 1, x2 - 2): read
# scalar last it is unbounded, and the other order's solve writes the note.
nearest_first <- list(f = c(0, 0, 1), A = rbind(c(0, 0, 1), c(1, 0, 0), c(0, 1, 0)),
                      b = c(0, -1, -2), cones = 3L)

# Plain data (double f, b, A, E and g without attributes, or A a small
# dgCMatrix without dimension names; whole cone sizes) are
# checked and solved in one native call; the same data with an attribute on
# the cone sizes take R's checks one by one.  Both must give the same
# result on every kind of outcome, the one whose note R writes (the other
# cone order's) among them.
test_that("plain data solved in one call give the result of the checks one by one", {
  plain_cases <- list(
    ball = list(f = c(0.3, -1.2, 0.5), A = rbind(diag(3), 0), b = c(0, 0, 0, 1), cones = 4L),
    infeasible = list(f = 1, A = matrix(c(1, -1)), b = c(-1, 0), cones = c(1, 1)),
    unbounded = list(f = -1, A = matrix(1), b = 0, cones = 1L),
    other_order = nearest_first,
    equality = named_problem(),
    sparse_A = list(f = c(1, 1), A = Matrix::sparseMatrix(i = 1:2, j = 1:2, x = 1, dims = c(3, 2)),
                    b = c(0, 0, 1), cones = 3L)
  )
  drop_clock <- function(fit) {
    fit <- unclass(fit)
    if (!is.null(fit$follow_ups)) fit$follow_ups$seconds <- NULL
    fit[setdiff(names(fit), c("time", "call"))]
  }
  for (nm in names(plain_cases)) {
    p <- plain_cases[[nm]]
    one_call <- socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g)
    checked <- socp(p$f, p$A, p$b, structure(p$cones, tag = "via the checks"), E = p$E, g = p$g)
    expect_s3_class(one_call, "vantor_socp")
    expect_identical(drop_clock(one_call), drop_clock(checked), info = nm)
    expect_identical(one_call$call, quote(socp(f = p$f, A = p$A, b = p$b, cones = p$cones,
                                               E = p$E, g = p$g)), info = nm)
  }
  with(nearest_first, expect_match(socp(f, A, b, cones)$note, "cone_order = \"first\""))
})

test_that("the call is kept as match.call() gives it, however the arguments are given", {
  p <- list(f = c(1, 1), A = rbind(diag(2), 0), b = c(0, 0, 1), cones = 3L)
  f <- p$f
  A <- p$A
  b <- p$b
  k <- p$cones
  full <- quote(socp(f = f, A = A, b = b, cones = k))
  expect_identical(socp(f, A, b, k)$call, full)
  expect_identical(socp(cones = k, b = b, f, A)$call, full)
  expect_identical(Vantor::socp(A = A, f, b, k)$call, full)
  ctl <- socp_control(max_iter = 50L)
  expect_identical(socp(f, A, b, k, control = ctl)$call,
                   quote(socp(f = f, A = A, b = b, cones = k, control = ctl)))
  # A partial name and arguments passed on through `...` are matched by R.
  expect_identical(socp(f, A, b, k, contr = ctl)$call,
                   quote(socp(f = f, A = A, b = b, cones = k, control = ctl)))
  wrapper <- function(...) socp(...)
  expect_identical(wrapper(f, A, b, k)$call, quote(socp(f = ..1, A = ..2, b = ..3, cones = ..4)))
})

test_that("print() and summary() show the time, counts in words and the call without the data", {
  fit <- do.call(socp, named_problem())
  shown <- capture.output(print(fit))
  expect_match(shown[1L], "3 variables, 2 cones \\(4 rows, scalar last\\), 1 equality$")
  expect_true(any(grepl("^Time: [0-9.]+ s$", shown)))

  one <- socp(1, matrix(1), 0, 1L)
  expect_match(capture.output(print(one))[1L], "1 variable, 1 cone \\(1 row, scalar last\\)$")
  expect_output(Vantor:::.log_header(socp_control(verbose = TRUE),
                                     list(n = 1L, m = 1L, cones = 1L, E = matrix(1))),
                "n = 1 variable, m = 1 row in 1 cone \\(scalar last\\), 1 equality\n")
  expect_output(print(socp_classic(1, G = matrix(1), h = 0)),
                "1 variable, 1 cone \\(size 1; each cone's scalar last\\), 1 row\n")
  expect_output(Vantor:::.log_footer(socp(1, matrix(1), 0, 1L, control = socp_control(
    verbose = TRUE, max_iter = 1L))), ", 1 iteration, ")
  expect_error(socp(1, matrix(1, 1L, 2L), 0, 1L), "`A` has 2 columns but `f` has 1 entry",
               class = "vantor_input_error")
  expect_error(socp(c(1, 1), matrix(1, 1L, 2L), c(0, 0), 1L), "`A` has 1 row but `b` has 2 entries",
               class = "vantor_input_error")

  set.seed(3)
  big <- random_socp(40, rep(5L, 20L), 21)
  from_list <- capture.output(print(summary(do.call(socp, big))))
  call_lines <- from_list[seq(which(from_list == "Call:") + 1L, length.out = 2L)]
  expect_match(call_lines[1L], "^socp\\(f = <numeric\\[40\\]>, A = <100 x 40 matrix>")
  expect_match(call_lines[2L], "cones = <integer\\[20\\]>\\)$")
  expect_lt(length(from_list), 60L)
  by_name <- capture.output(print(summary(socp(big$f, big$A, big$b, big$cones))))
  expect_true("socp(f = big$f, A = big$A, b = big$b, cones = big$cones)" %in% by_name)
  expect_true(any(grepl("time: [0-9.]+ s", by_name)))
})

test_that("a batch uses the cores this process may run on", {
  status <- tempfile()
  on.exit(unlink(status))
  writeLines(c("Name:\tR", "Cpus_allowed_list:\t0-3,8,10-11"), status)
  expect_identical(Vantor:::.affinity_cores(status), 7L)
  writeLines("Cpus_allowed_list:\tall", status)
  expect_null(Vantor:::.affinity_cores(status))
  expect_null(Vantor:::.affinity_cores(file.path(tempdir(), "no-such-status")))
  cores <- Vantor:::.batch_threads(NULL)
  expect_true(is.integer(cores) && cores >= 1L)
  if (requireNamespace("parallelly", quietly = TRUE))
    expect_identical(cores, as.integer(parallelly::availableCores()))
})
