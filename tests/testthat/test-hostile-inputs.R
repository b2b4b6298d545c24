# Hostile problem data: corrupted Matrix objects are refused before anything
# reads their slots, objects of the wrong class are named by their class,
# and sizes beyond the core's 32-bit arithmetic are refused before anything
# is allocated.

disc <- list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)), b = c(0, 0, 1), cones = 3L)

# A sparse 10 x 2 constraint matrix of ten size-1 cones, and the same with
# one slot edited the way a careless (or hostile) caller might.
sparse_case <- function(edit) {
  set.seed(1)
  M <- Matrix::Matrix(matrix(rnorm(20), 10, 2), sparse = TRUE)
  edit(M)
}

test_that("a corrupted sparse Matrix is refused, not dereferenced", {
  skip_if_not_installed("Matrix")
  cases <- list(
    list(edit = function(M) { M@p[3] <- M@p[3] + 5L; M }, msg = "'p' slot"),
    list(edit = function(M) { M@i[3] <- 50L; M }, msg = "'i' slot has elements not in"),
    list(edit = function(M) { M@i[1] <- -1L; M }, msg = "'i' slot has elements not in"),
    list(edit = function(M) { M@x <- M@x[-1]; M }, msg = "'i' and 'x' slots"),
    list(edit = function(M) { M@Dim <- c(10L, 3L); M }, msg = "'p' slot"),
    list(edit = function(M) { attr(M, "x") <- as.character(M@x); M }, msg = "slot \"x\"")
  )
  for (case in cases) {
    M <- sparse_case(case$edit)
    err <- expect_error(socp(c(1, 1), M, rep(1, 10), rep(1L, 10)), class = "vantor_input_error")
    expect_match(conditionMessage(err), "`A` is a corrupted dgCMatrix object", fixed = TRUE)
    expect_match(conditionMessage(err), case$msg, fixed = TRUE, label = case$msg)
    err <- expect_error(socp(c(1, 1), rbind(diag(2), 0), c(0, 0, 1), 3L, E = M, g = rep(0, 10)),
                        class = "vantor_input_error")
    expect_match(conditionMessage(err), "`E` is a corrupted dgCMatrix object", fixed = TRUE)
  }
  # the intact object solves: x1 + x2 over a_i'x + 1 >= 0 matches the dense solve
  M <- sparse_case(identity)
  dense <- socp(c(1, 1), as.matrix(M), rep(1, 10), rep(1L, 10))
  expect_identical(socp(c(1, 1), M, rep(1, 10), rep(1L, 10))$x, dense$x)
})

test_that("sparse input is made dense exactly, and slots that would misplace entries are refused", {
  skip_if_not_installed("Matrix")
  shapes <- list(
    random = Matrix::rsparsematrix(7, 5, 0.4),
    empty_columns = Matrix::sparseMatrix(i = c(2, 4), j = c(1, 4), x = c(1.5, -2), dims = c(5, 6)),
    stored_zero = Matrix::sparseMatrix(i = 1:3, j = c(1, 1, 2), x = c(0, 3, 0), dims = c(3, 2)),
    one_entry = Matrix::sparseMatrix(i = 1, j = 1, x = 2.5, dims = c(1, 1)),
    no_entries = Matrix::Matrix(0, 4, 3, sparse = TRUE))
  for (name in names(shapes)) {
    M <- methods::as(shapes[[name]], "CsparseMatrix")
    expect_identical(Vantor:::.dense_from_csc(M), unname(as.matrix(M)), label = name)
  }
  # unsorted or repeated row indices within a column, an NA pointer: no
  # dense matrix, so that validObject() names the fault
  M <- Matrix::sparseMatrix(i = c(1, 3), j = c(1, 1), x = c(1, 2), dims = c(3, 1))
  for (rows in list(c(2L, 0L), c(1L, 1L))) {
    bad <- M
    bad@i <- rows
    expect_null(Vantor:::.dense_from_csc(bad))
  }
  bad <- M
  bad@p <- c(0L, NA)
  expect_null(Vantor:::.dense_from_csc(bad))
})

test_that("type errors say what the object is and what is wanted", {
  cases <- list(
    list(args = list(f = as.Date(c("2020-01-01", "2020-01-02"))),
         msg = "`f` must be a numeric vector, not an object of class Date"),
    list(args = list(f = factor(1:2)), msg = "`f` must be a numeric vector, not an object of class factor"),
    list(args = list(f = c(1i, 1i)), msg = "`f` must be a numeric vector, not a complex vector of length 2"),
    list(args = list(b = Sys.time() + 1:3), msg = "`b` must be a numeric vector, not an object of class POSIXct/POSIXt"),
    list(args = list(A = disc$A > 0), msg = "`A` must be numeric, not a logical matrix (3 x 2)"),
    list(args = list(A = array(1, c(3, 2, 1))), msg = "not a numeric array (3 x 2 x 1)"),
    list(args = list(cones = factor(3)), msg = paste("`cones` must be an integer vector of cone sizes (the rows of `A` and `b` cone by",
                                                         "cone, each cone's scalar last by default), not an object of class factor")),
    list(args = list(E = as.Date("2020-01-01"), g = 1), msg = "`E` must be a numeric matrix (or a Matrix object), not an object of class Date")
  )
  for (case in cases) {
    args <- utils::modifyList(disc, case$args)
    err <- expect_error(do.call(socp, args), class = "vantor_input_error")
    expect_match(conditionMessage(err), case$msg, fixed = TRUE, label = case$msg)
  }
})

test_that("sizes beyond the core's 32-bit arithmetic are refused before allocating", {
  skip_if_not_installed("Matrix")
  huge <- Matrix::sparseMatrix(i = 1, j = 1, x = 1, dims = c(1e6, 1e6))
  err <- expect_error(socp(c(1, 1), huge, c(0, 0, 1), 3L), class = "vantor_input_error")
  expect_match(conditionMessage(err), "more entries than the core's 32-bit sizes allow")
})

test_that("the core's 32-bit workspace sizes are checked in double precision", {
  # socp_getwork wraps: at n = 1e5 its real size comes back negative
  wrapped <- .C("socp_getwork", 1L, 10L, 100000L, 5L, 1L, rows = 0L, cols = 0L,
                real = 0L, int = 0L, PACKAGE = "Vantor")$real
  expect_lt(wrapped, 0L)
  n <- 1e5
  err <- expect_error(socp(rep(1, n), matrix(0, 1, n), 1, 1L), class = "vantor_input_error")
  expect_match(conditionMessage(err),
               "too large for the core's 32-bit workspace sizes: its real workspace", fixed = TRUE)
  expect_match(conditionMessage(err), "above the limit 2147483647", fixed = TRUE)
  # the check itself at the limit: 2 * 32765^2 + 12 * 32765 + 7 + 11 = 2^31,
  # one more than fits, while n = 32764 fits
  check <- Vantor:::.check_core_sizes
  err <- expect_error(check(32765, 1, 1, 5, 1), class = "vantor_input_error")
  expect_match(conditionMessage(err), "would need 2,147,483,648", fixed = TRUE)
  expect_null(check(32764, 1, 1, 5, 1))
  err <- expect_error(check(2, 3, 1, 2^31, 1), class = "vantor_input_error")
  expect_match(conditionMessage(err), "its history", fixed = TRUE)
})

test_that("a required argument left out is named", {
  for (name in c("f", "A", "b", "cones")) {
    args <- disc[setdiff(names(disc), name)]
    err <- expect_error(do.call(socp, args), class = "vantor_input_error")
    expect_match(conditionMessage(err), sprintf("`%s` is missing", name), fixed = TRUE)
  }
})

test_that("a sparse Matrix too wide for the core is refused before it is made dense", {
  skip_if_not_installed("Matrix")
  # 40000 x 40000 would be 12.8 GB dense; 2 n^2 alone exceeds 2^31 - 1
  wide <- Matrix::sparseMatrix(i = 1:3, j = 1:3, x = 1, dims = c(40000, 40000))
  invisible(gc(reset = TRUE))
  err <- expect_error(socp(rep(1, 40000), wide, rep(1, 40000), rep(1L, 40000)),
                      class = "vantor_input_error")
  # and refused from its dimensions: the most R held meanwhile (in MB) is
  # nowhere near the dense matrix's.
  expect_lt(gc()[2L, 6L], 1000)
  expect_match(conditionMessage(err), "would need 3,200,480,011, above the limit 2147483647 (`A` has n = 40000 columns)",
               fixed = TRUE)
})

test_that("socp_classic() refuses a corrupted sparse C instead of reading it", {
  C <- methods::as(Matrix::Matrix(matrix(c(1, 2, 0, 3), 2), sparse = TRUE), "generalMatrix")
  C@p[2] <- C@p[2] + 5L
  expect_error(socp_classic(c(1, 1), soc = list(list(C = C, e = 1))),
               "corrupted", class = "vantor_input_error")
})
