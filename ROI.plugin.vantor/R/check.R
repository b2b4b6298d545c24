# The OP's fields checked against each other before socp()'s problem is
# built from them: OP() checks them when it is called, but an OP edited
# afterwards (op$constraints <- ..., op$bounds <- ...) reaches the plug-in
# unchecked, and a disagreement would otherwise surface as a base R error
# far from its cause, or not at all (a rhs of the wrong length is recycled).
# Each refusal is a "vantor_input_error" naming the field.

.check_op <- function(x, f) {
  n <- length(f)
  if (!n) .abort("the OP's objective has no variables")
  .check_numbers(f, "objective", finite = TRUE)
  con <- constraints(x)
  if (!is.null(con) && length(con)) .check_constraints(con, n)
  .check_bounds(bounds(x), n)
  if (!is.null(types(x)) && length(types(x)) != n)
    .abort(sprintf("the OP's types have %d entries but its objective has %d variables",
                   length(types(x)), n))
  invisible(NULL)
}

# No NA or NaN; and with `finite`, no infinite value.
.check_numbers <- function(v, what, finite = FALSE) {
  bad <- which(is.na(v) | finite & is.infinite(v))
  if (length(bad))
    .abort(sprintf("the OP's %s has %s at entry %d", what, format(v[bad[1L]]), bad[1L]))
}

.check_constraints <- function(con, n) {
  L <- slam::as.simple_triplet_matrix(con$L)
  if (L$ncol != n)
    .abort(sprintf("the OP's constraints have %d columns but its objective has %d variables",
                   L$ncol, n))
  if (length(con$rhs) != L$nrow)
    .abort(sprintf("the OP's constraints have %d rows but %d entries in rhs", L$nrow,
                   length(con$rhs)))
  if (inherits(con, "L_constraint")) {
    if (length(con$dir) != L$nrow)
      .abort(sprintf("the OP's constraints have %d rows but %d entries in dir", L$nrow,
                     length(con$dir)))
    senses <- c("<=", ">=", "==", "<", ">")
    bad <- which(!con$dir %in% senses)
    if (length(bad))
      .abort(sprintf("the OP's constraints have dir[%d] = %s, not one of %s", bad[1L],
                     deparse(con$dir[bad[1L]]), paste0('"', senses, '"', collapse = ", ")))
  }
  if (inherits(con, "C_constraint") && length(con$cones$cone) != L$nrow)
    .abort(sprintf("the OP's constraints have %d rows but their cones cover %d", L$nrow,
                   length(con$cones$cone)))
  bad <- which(!is.finite(L$v))
  if (length(bad))
    .abort(sprintf("the OP's constraint matrix L has %s in row %d, column %d",
                   format(L$v[bad[1L]]), L$i[bad[1L]], L$j[bad[1L]]))
  .check_numbers(con$rhs, "constraints' rhs")
}

.check_bounds <- function(bnd, n) {
  if (is.null(bnd)) return(invisible(NULL))
  if (!is.null(bnd$nobj) && bnd$nobj != n)
    .abort(sprintf("the OP's bounds are for %d variables but its objective has %d",
                   bnd$nobj, n))
  for (side in c("lower", "upper")) {
    b <- bnd[[side]]
    if (length(b$ind) != length(b$val))
      .abort(sprintf("the OP's %s bounds have %d indices but %d values", side,
                     length(b$ind), length(b$val)))
    out <- which(is.na(b$ind) | b$ind < 1 | b$ind > n | b$ind != round(b$ind))
    if (length(out))
      .abort(sprintf("the OP's %s bounds name variable %s, outside 1..%d", side,
                     format(b$ind[out[1L]]), n))
    .check_numbers(b$val, paste(side, "bounds"))
    wrong <- which(b$val == (if (side == "lower") Inf else -Inf))
    if (length(wrong))
      .abort(sprintf("the OP's %s bound of variable %d is %s: no x satisfies it", side,
                     b$ind[wrong[1L]], format(b$val[wrong[1L]])))
  }
  invisible(NULL)
}
