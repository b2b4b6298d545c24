# Every bad input gives its own clear error before the core is called.

good <- list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)), b = c(0, 0, 1), cones = 3L)

with_arg <- function(...) utils::modifyList(good, list(...), keep.null = TRUE)

bad_inputs <- list(
  list(args = with_arg(f = c(1, 1, 1)), msg = "`A` has 2 columns but `f` has 3"),
  list(args = with_arg(b = c(0, 1)), msg = "`A` has 3 rows but `b` has 2"),
  list(args = with_arg(A = c(1, 0, 0)), msg = "`A` must be a numeric matrix"),
  list(args = with_arg(cones = 0L), msg = "cone size must be at least 1"),
  list(args = with_arg(cones = c(4L, -1L)), msg = "cone size must be at least 1"),
  list(args = with_arg(cones = 2L), msg = "sum to 2 but `A` and `b` have 3 rows"),
  list(args = with_arg(cones = 1.5), msg = "whole numbers"),
  list(args = with_arg(cones = integer(0)), msg = "`cones` is empty"),
  list(args = with_arg(f = c(1, NA)), msg = "`f` contains NA"),
  list(args = with_arg(b = c(0, NaN, 1)), msg = "`b` contains NA or NaN"),
  list(args = with_arg(A = rbind(c(1, 0), c(0, Inf), c(0, 0))), msg = "`A` contains Inf"),
  list(args = with_arg(cones = NA_integer_), msg = "`cones` contains NA"),
  list(args = with_arg(f = c("1", "1")), msg = "`f` must be a numeric vector"),
  list(args = with_arg(A = matrix("a", 3, 2)), msg = "`A` must be numeric"),
  list(args = with_arg(cones = "3"), msg = "`cones` must be an integer vector"),
  list(args = with_arg(b = list(0, 0, 1)), msg = "`b` must be a numeric vector"),
  list(args = with_arg(x = c(0, 0, 0)), msg = "`x` has length 3"),
  list(args = with_arg(z = c(1, 1, NA)), msg = "`z` contains NA"),
  list(args = with_arg(E = matrix(1, 1, 2)), msg = "`E` is given without `g`"),
  list(args = with_arg(E = matrix(1, 1, 3), g = 1), msg = "`E` has 3 columns"),
  list(args = with_arg(E = matrix(1, 1, 2), g = c(1, 2)), msg = "`g` has length 2"),
  list(args = with_arg(control = list(nu = -1)), msg = "`nu` must be > 0"),
  list(args = with_arg(control = list(bogus = 1)), msg = "unknown entries: bogus"),
  list(args = with_arg(control = list(rel_tol = 0, abs_tol = 0)), msg = "must be positive"),
  list(args = with_arg(control = "fast"), msg = "`control` must be a list")
)

test_that("each bad input gives its own error naming the argument", {
  for (case in bad_inputs) {
    err <- expect_error(do.call(socp, case$args), class = "vantor_input_error")
    expect_match(conditionMessage(err), case$msg, fixed = TRUE, label = case$msg)
  }
})

test_that("data in other forms check to the same problem as plain data", {
  # Plain data take a shortcut past the checks one by one; every other form
  # of the same values goes through them, and both must give one problem.
  check <- function(a) Vantor:::.check_problem(a$f, a$A, a$b, a$cones, a$E, a$g)
  with_eq <- with_arg(E = matrix(c(1, -1), 1L), g = 0)
  forms <- list(
    integer_f = list(with_arg(f = c(1L, 1L)), good),
    integer_A = list(with_arg(A = rbind(c(1L, 0L), c(0L, 1L), c(0L, 0L))), good),
    A_with_attribute = list(with_arg(A = structure(good$A, note = "kept out")), good),
    sparse_A = list(with_arg(A = Matrix::Matrix(good$A, sparse = TRUE)), good),
    column_b = list(with_arg(b = matrix(good$b)), good),
    double_cones = list(with_arg(cones = 3), good),
    cones_as_column = list(with_arg(cones = matrix(3L)), good),
    E_as_vector = list(with_arg(E = c(1, -1), g = 0), with_eq),
    integer_E = list(with_arg(E = matrix(c(1L, -1L), 1L), g = 0), with_eq),
    sparse_E = list(with_arg(E = Matrix::Matrix(matrix(c(1, -1), 1L), sparse = TRUE), g = 0),
                    with_eq),
    integer_g = list(with_arg(E = matrix(c(1, -1), 1L), g = 0L), with_eq))
  for (nm in names(forms)) {
    plain <- forms[[nm]][[2L]]
    expect_identical(Vantor:::.plain_problem(plain$f, plain$A, plain$b, plain$cones, plain$E,
                                             plain$g), check(plain), info = nm)
    expect_identical(check(forms[[nm]][[1L]]), check(plain), info = nm)
  }
  expect_null(Vantor:::.plain_problem(good$f, forms$integer_A[[1L]]$A, good$b, good$cones,
                                      NULL, NULL))
})

test_that("a start off A'z = f + E'y is taken, not refused, and solves as the cold start", {
  # with E x = g the dual condition is A'z + E'y = f: z = (2, 1, 3) has
  # A'z - f = (1, 0), which E = (1, 0) absorbs but E = (0, 1) does not
  for (E in list(matrix(c(1, 0), 1), matrix(c(0, 1), 1))) {
    cold <- socp(good$f, good$A, good$b, good$cones, E = E, g = 0)
    warm <- socp(good$f, good$A, good$b, good$cones, z = c(2, 1, 3), E = E, g = 0)
    expect_identical(warm$status, cold$status)
    expect_equal(warm$objective, cold$objective, tolerance = 1e-7)
    expect_true(warm$start %in% Vantor:::.vocabulary()$starts$name)
  }
})

test_that("socp_control rejects bad settings", {
  expect_error(socp_control(max_iter = -1), "`max_iter`")
  expect_error(socp_control(chunk = 0), "`chunk`")
  expect_error(socp_control(time_limit = -1), "`time_limit`")
  expect_error(socp_control(history = NA), "`history`")
  expect_error(socp_control(target = "low"), "`target`")
  expect_error(socp_control(progress = 1), "`progress`")
  expect_error(socp_control(threads = 0), "`threads`")
  expect_error(socp_control(threads = 1.5), "`threads`")
  expect_s3_class(socp_control(), "vantor_control")
  expect_output(print(socp_control()), "nu")
})
