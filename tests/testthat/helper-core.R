# Shared fixtures for the test-core-* files: the native entry points called
# through .C exactly as a host does, every argument by address, the results
# read back from the returned list.

core_getwork <- function(sizes, n, limit, mode) {
  .C("socp_getwork", length(sizes), as.integer(sizes), as.integer(n),
     as.integer(limit), as.integer(mode), rows = 0L, cols = 0L,
     real = 0L, int = 0L, PACKAGE = "Vantor")[c("rows", "cols", "real", "int")]
}

# One call of socp with a history prefilled with a sentinel.
core_socp <- function(sizes, A, b, f, x, z, abs_tol = 0, rel_tol = 0,
                      target = 0, limit = 10L, nu = 2, mode = 1L,
                      sentinel = -777) {
  w <- core_getwork(sizes, ncol(A), limit, mode)
  .C("socp", length(sizes), as.integer(sizes), ncol(A), as.double(f),
     as.double(A), as.double(b), x = as.double(x), z = as.double(z),
     as.double(abs_tol), as.double(rel_tol), as.double(target),
     iterations = as.integer(limit), as.double(nu), status = -1L,
     as.integer(mode), history = rep(sentinel, w$rows * w$cols),
     double(w$real), integer(w$int), NAOK = TRUE, PACKAGE = "Vantor")
}
