# Fixtures for test-pipeline-numeric.R: the package's test entry for the
# pipeline's linear algebra, and the reference its one-dimensional search is
# held to.

test_numeric <- function(op, ...) {
  .Call("vantor_test_numeric", op, list(...), PACKAGE = "Vantor")
}

# stats::optimize() with a non-finite value counted as the largest double,
# as the pipeline's search counts it.
reference_minimise <- function(fn, interval) {
  stats::optimize(function(t) {
    v <- fn(t)
    if (is.finite(v)) v else .Machine$double.xmax
  }, interval)
}
