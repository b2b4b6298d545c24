# Input checking.  The native core checks nothing, so everything it will see
# is checked here first, and every failure is an R error of class
# "vantor_input_error" that names the argument and what is wrong.

.abort <- function(msg) {
  stop(structure(class = c("vantor_input_error", "error", "condition"),
                 list(message = msg, call = NULL)))
}

# What an object is, for messages: its class (or type and shape) and, when it
# is one plain value, the value itself.
.describe <- function(v) {
  if (is.null(v)) return("NULL")
  if (is.function(v)) return("a function")
  if (inherits(v, "Matrix")) return(sprintf("a Matrix of class %s", class(v)[1L]))
  if (is.object(v)) return(sprintf("an object of class %s", paste(class(v), collapse = "/")))
  type <- switch(typeof(v), double = "numeric", closure = , builtin = "function", typeof(v))
  if (is.matrix(v)) return(sprintf("a %s matrix (%d x %d)", type, nrow(v), ncol(v)))
  if (is.array(v)) return(sprintf("a %s array (%s)", type, paste(dim(v), collapse = " x ")))
  if (is.list(v)) return(sprintf("a list of length %d", length(v)))
  if (!is.atomic(v)) return(sprintf("an object of type %s", type))
  if (length(v) != 1L)
    return(sprintf("%s %s vector of length %d", if (grepl("^[aeiou]", type)) "an" else "a",
                   type, length(v)))
  if (is.double(v) && is.nan(v)) return("NaN")
  sprintf("%s (%s)", if (is.na(v)) "NA" else deparse(v)[1L], type)
}

.num_vector <- function(v, name, len = NULL) {
  # The common case at once: a plain double vector of finite values.
  if (is.double(v) && is.null(attributes(v)) && length(v) &&
      (is.null(len) || length(v) == len) && all(is.finite(v))) return(v)
  if (is.null(v)) .abort(sprintf("`%s` is missing (NULL)", name))
  if (is.matrix(v) && !is.object(v) && min(dim(v)) == 1L) v <- as.vector(v)
  if (!is.numeric(v) || !is.null(dim(v)))
    .abort(sprintf("`%s` must be a numeric vector, not %s", name, .describe(v)))
  if (length(v) == 0L) .abort(sprintf("`%s` is empty", name))
  if (!is.null(len) && length(v) != len)
    .abort(sprintf("`%s` has length %d but must have length %d", name, length(v), len))
  .finite(v, name)
  as.double(v)
}

.finite <- function(v, name) {
  if (all(is.finite(v))) return(invisible(v))
  if (anyNA(v)) .abort(sprintf("`%s` contains NA or NaN (first at position %d)",
                               name, which(is.na(v))[1L]))
  if (any(is.infinite(v))) .abort(sprintf("`%s` contains Inf (first at position %d)",
                                          name, which(is.infinite(v))[1L]))
  invisible(v)
}

# The core is handed A as one .C vector and indexes it with 32-bit integers,
# so a matrix may hold at most .Machine$integer.max entries, and its n
# columns alone make a workspace of at least 2n^2 + 12n + 11 doubles; both
# are checked on the dimensions, in double precision, before a Matrix is
# made dense.
.check_entry_count <- function(rows, cols, name) {
  if (as.double(rows) * as.double(cols) > .int_max)
    .abort(sprintf(paste0("`%s` is %s x %s: more entries than the core's 32-bit sizes allow ",
                          "(at most %d)"), name, format(rows), format(cols),
                   .int_max))
  .check_core_sizes(cols, 0, 1, 0, 0,
                    context = sprintf("`%s` has n = %s columns", name, format(cols)))
}

# A Matrix object as a dense matrix.  Its slots are checked first: the
# coercion trusts them, and a corrupted column pointer (@p) or row index
# (@i) of a sparse matrix makes it read and write outside its arrays.
.from_matrix_object <- function(M, name) {
  # The sizes first: a dgCMatrix of valid slots is made dense at once below,
  # and one too large for the core would take its whole dense memory first.
  d <- attr(M, "Dim")
  if (is.integer(d) && length(d) == 2L && !anyNA(d) && all(d >= 0L))
    .check_entry_count(d[1L], d[2L], name)
  dense <- .dense_from_csc(M)
  if (!is.null(dense)) return(dense)
  if (!requireNamespace("Matrix", quietly = TRUE))
    .abort(sprintf("`%s` is a Matrix object but the Matrix package is not available", name))
  # A slot removed (attr(M, "x") <- NULL) makes every accessor of M fail.
  lost <- setdiff(methods::slotNames(M), names(attributes(M)))
  if (length(lost))
    .abort(sprintf("`%s` is a corrupted %s object: its slot%s %s %s missing", name,
                   class(M)[1L], if (length(lost) > 1L) "s" else "",
                   paste0("@", lost, collapse = ", "), if (length(lost) > 1L) "are" else "is"))
  problem <- tryCatch({
    methods::validObject(M, complete = TRUE)
    NULL
  }, error = function(e) sub("^invalid class [^:]* object: ", "", conditionMessage(e)))
  if (!is.null(problem))
    .abort(sprintf("`%s` is a corrupted %s object: %s", name, class(M)[1L], problem))
  d <- dim(M)
  .check_entry_count(d[1L], d[2L], name)
  tryCatch(as.matrix(M), error = function(e)
    .abort(sprintf("`%s` (%s) cannot be turned into a dense matrix: %s", name,
                   .describe(M), conditionMessage(e))))
}

# The common sparse class, dgCMatrix, made dense directly once its slots pass
# the checks that make the conversion safe (natively, src/glue/sparse.cpp:
# validObject() and as.matrix() cost more than a small solve); NULL for any
# other class, or for slots that fail, which then go through validObject()
# for its diagnosis.  The slots are read as attributes, which gives NULL
# (refused natively) for one that has been removed.
.dgc_class <- structure("dgCMatrix", package = "Matrix")
.dense_from_csc <- function(M) {
  if (!identical(class(M), .dgc_class)) return(NULL)
  .Call(C_vantor_dense_from_csc, attr(M, "Dim"), attr(M, "p"), attr(M, "i"), attr(M, "x"))
}

.num_matrix <- function(M, name) {
  if (isS4(M) && inherits(M, "Matrix")) M <- .from_matrix_object(M, name)
  # The common case at once: a plain double matrix of finite values, well
  # within the core's 32-bit sizes (the checks below, and their messages,
  # for everything else).
  if (is.double(M) && is.matrix(M) && identical(names(attributes(M)), "dim") && length(M) &&
      length(M) <= .int_max &&
      .core_work_doubles(ncol(M), 0, 1) <= .int_max && all(is.finite(M)))
    return(M)
  if (is.null(M)) .abort(sprintf("`%s` is missing (NULL)", name))
  if (is.data.frame(M)) .abort(sprintf("`%s` must be a numeric matrix, not a data frame", name))
  if (!is.matrix(M)) .abort(sprintf("`%s` must be a numeric matrix (or a Matrix object), not %s",
                                    name, if (is.numeric(M) && is.null(dim(M))) "a vector" else
                                      .describe(M)))
  if (!is.numeric(M)) .abort(sprintf("`%s` must be numeric, not %s", name, .describe(M)))
  if (length(M) == 0L) .abort(sprintf("`%s` has no entries (%d x %d)", name, nrow(M), ncol(M)))
  .check_entry_count(nrow(M), ncol(M), name)
  .finite(M, name)
  storage.mode(M) <- "double"
  attributes(M) <- list(dim = dim(M))
  M
}

.check_cones <- function(cones, m) {
  # The common case at once: a plain vector of whole sizes >= 1 summing to m.
  if (is.integer(cones) && is.null(attributes(cones)) && length(cones) && !anyNA(cones) &&
      min(cones) >= 1L && sum(as.double(cones)) == m) return(cones)
  if (is.double(cones) && is.null(attributes(cones)) && length(cones) &&
      is.finite(sum(cones)) && min(cones) >= 1 && all(cones == round(cones)) &&
      sum(cones) == m) return(as.integer(cones))
  if (is.null(cones)) .abort("`cones` is missing (NULL)")
  if (!is.numeric(cones) || !is.null(dim(cones)) && min(dim(cones)) != 1L)
    .abort(sprintf(paste("`cones` must be an integer vector of cone sizes (the rows of `A`",
                         "and `b` cone by cone, each cone's scalar last by default), not %s"),
                   .describe(cones)))
  cones <- as.vector(cones)
  if (length(cones) == 0L) .abort("`cones` is empty: give at least one cone")
  .finite(cones, "cones")
  if (any(cones != round(cones)))
    .abort(sprintf("`cones` must hold whole numbers (entry %d is %s)",
                   which(cones != round(cones))[1L], format(cones[cones != round(cones)][1L])))
  if (any(cones < 1))
    .abort(sprintf("every cone size must be at least 1 (`cones[%d]` is %s)",
                   which(cones < 1)[1L], format(cones[cones < 1][1L])))
  if (sum(cones) != m)
    .abort(sprintf("the cone sizes in `cones` sum to %s but `A` and `b` have %s",
                   format(sum(cones)), .count(m, "row")))
  as.integer(cones)
}

# The auxiliary problems the phases hand the core are the largest it sees:
# one more variable (the feasibility phase's s), the bounding cone's n + 2
# rows and one recession row, two more cones.  Their sizes must fit the
# core's 32-bit arithmetic (.check_core_sizes()); a chunk is at most
# .max_chunk iterations.
.check_sizes <- function(m, n, L, max_iter) {
  nb <- as.double(n) + 1
  .check_core_sizes(nb, as.double(m) + nb + 2, as.double(L) + 2,
                    min(max_iter, .max_chunk), 2L,
                    context = sprintf(paste0("the phases solve problems of up to n + 1 = %s ",
                                             "variables and m + n + 3 = %s rows for ",
                                             "n = %s, m = %s"),
                                      format(nb), format(as.double(m) + nb + 2), format(n),
                                      format(m)))
}

# `rows_optional`: A may have no rows (b and cones then empty or NULL),
# for socp()'s direct solve of a problem without cone rows.
.check_problem <- function(f, A, b, cones, E, g, rows_optional = FALSE) {
  # missing() sees through the promise socp() passed on, so an argument left
  # out is named here instead of failing as R's "argument is missing".
  if (missing(f) || missing(A) || missing(b) || missing(cones)) {
    absent <- c(f = missing(f), A = missing(A), b = missing(b), cones = missing(cones))
    .abort(sprintf("`%s` is missing: socp() needs f, A, b and cones",
                   names(absent)[absent][1L]))
  }
  plain <- .plain_problem(f, A, b, cones, E, g)
  if (!is.null(plain)) return(plain)
  given <- list(f = f, A = A, b = b, E = E, g = g)
  f <- .num_vector(f, "f")
  if (rows_optional && .has_no_rows(A, b, cones))
    return(.problem_without_rows(f, A, E, g, given))
  A <- .num_matrix(A, "A")
  b <- .num_vector(b, "b")
  n <- length(f)
  if (ncol(A) != n)
    .abort(sprintf("`A` has %s but `f` has %s (one per variable)", .count(ncol(A), "column"),
                   .count(n, "entry", "entries")))
  if (nrow(A) != length(b))
    .abort(sprintf("`A` has %s but `b` has %s", .count(nrow(A), "row"),
                   .count(length(b), "entry", "entries")))
  cones <- .check_cones(cones, nrow(A))
  eq <- .check_equalities(E, g, n)
  list(f = f, A = A, b = b, cones = cones, E = eq$E, g = eq$g, n = n, m = nrow(A),
       labels = .labels(given))
}

# E (a vector for one row) and g, checked against n variables.
.check_equalities <- function(E, g, n) {
  if (is.null(E) != is.null(g))
    .abort(if (is.null(E)) "`g` is given without `E`" else "`E` is given without `g`")
  if (is.null(E)) return(list(E = NULL, g = NULL))
  if (is.numeric(E) && is.null(dim(E)) && length(E) == n) E <- matrix(E, 1L)
  E <- .num_matrix(E, "E")
  if (ncol(E) != n)
    .abort(sprintf("`E` has %s but `f` has %s", .count(ncol(E), "column"),
                   .count(n, "entry", "entries")))
  list(E = E, g = .num_vector(g, "g", nrow(E)))
}

# A (a matrix or Matrix object) with no rows, and b and cones empty.
.has_no_rows <- function(A, b, cones) {
  # (a corrupted Matrix object fails dim(): .num_matrix() says why)
  d <- tryCatch(dim(A), error = function(e) NULL)
  length(d) == 2L && d[1L] == 0L && length(b) == 0L && length(cones) == 0L &&
    (is.numeric(b) || is.null(b)) && (is.numeric(cones) || is.null(cones))
}

# The checked problem of no cone rows: A is 0 x n, and E x = g as usual.
.problem_without_rows <- function(f, A, E, g, given) {
  n <- length(f)
  if (ncol(A) != n)
    .abort(sprintf("`A` has %s but `f` has %s (one per variable)", .count(ncol(A), "column"),
                   .count(n, "entry", "entries")))
  P0 <- list(f = f, A = matrix(0, 0L, n), b = numeric(0), cones = integer(0), E = NULL,
             g = NULL, n = n, m = 0L, labels = .labels(given))
  if (!is.null(E) || !is.null(g)) P0[c("E", "g")] <- .check_equalities(E, g, n)
  P0
}

# The common case at once, as .check_problem() would return it: f, b (and g)
# plain double vectors, A (and E) plain double matrices of their sizes (the
# fast cases of .num_vector() and .num_matrix()) and plain cones.  Such
# data pass every check unchanged and carry no labels.  NULL for anything
# else, which goes through the checks one by one.
.plain_problem <- function(f, A, b, cones, E, g) {
  n <- length(f)
  m <- length(b)
  if (!.plain_vector(f) || !.plain_vector(b) || !.plain_matrix(A, m, n)) return(NULL)
  if ((!is.null(E) || !is.null(g)) && (!.plain_vector(g) || !.plain_matrix(E, length(g), n)))
    return(NULL)
  list(f = f, A = A, b = b, cones = .check_cones(cones, m), E = E, g = g, n = n, m = m,
       labels = .no_labels)
}

# A finite sum says that every entry is finite (an NA, NaN or infinite entry
# makes the sum NA, NaN or infinite) without a vector of flags; finite data
# whose sum overflows are left to the checks.
.plain_vector <- function(v) {
  is.double(v) && is.null(attributes(v)) && length(v) > 0L && is.finite(sum(v))
}

# A rows x cols double matrix with no attribute but its dimensions, within
# the core's 32-bit sizes (.num_matrix()), of finite entries.
.plain_matrix <- function(M, rows, cols) {
  if (!is.double(M) || isS4(M) || length(attributes(M)) != 1L) return(FALSE)
  d <- attr(M, "dim")
  length(d) == 2L && d[[1L]] == rows && d[[2L]] == cols && rows > 0L && cols > 0L &&
    as.double(rows) * cols <= .int_max && 2 * as.double(cols)^2 + 12 * cols + 11 <= .int_max &&
    is.finite(sum(M))
}
.no_labels <- list(x = NULL, z = NULL, y = NULL)

# The names the user gave the variables (on f, else on A's columns), the
# rows (on A's rows, else on b) and the equalities (on E's rows, else on
# g), for x, z and y; NULL where there are none.
.labels <- function(given) {
  E <- given$E
  list(x = names(given$f) %||% colnames(given$A), z = rownames(given$A) %||% names(given$b),
       y = if (!is.null(E)) (if (is.matrix(E) || inherits(E, "Matrix")) rownames(E)) %||%
         names(given$g))
}

# A start is worked with at the scale of the data, and the native solve
# works at sizes up to .max_scale (as for the data's own scale): beyond it
# the squares of the cone arithmetic overflow.  So a larger start is
# refused.
.check_start_scale <- function(name, sizes) {
  if (isTRUE(all(sizes <= .max_scale))) return(invisible(NULL))
  .abort(sprintf(paste("the given `%s` is too large to start from: %s, beyond the %s the",
                       "solve works at; rescale the problem, or leave `%s` out"),
                 name, paste(sprintf("%s %.1e", names(sizes), sizes), collapse = " and "),
                 .max_scale_text, name))
}

# A start need not be strictly feasible, nor z satisfy A'z = f: the solve
# moves a given point inward and corrects z, or sets it aside for the cold
# start (src/pipeline/phases/start.cpp, warm_start()).  Only E x = g is
# asked of x, since the presolve eliminates E.
.check_x <- function(x, P) {
  x <- .num_vector(x, "x", P$n)
  .check_start_scale("x", c("largest |x_j|" = max(abs(x)),
                            "largest entry of A x + b" = max(abs(drop(P$A %*% x) + P$b))))
  if (!is.null(P$E)) {
    r <- max(abs(P$E %*% x - P$g))
    if (r > 1e-8 * max(1, max(abs(P$g)), max(abs(P$E)) * max(abs(x))))
      .abort(sprintf("the given `x` does not satisfy E x = g (largest residual %.3g)", r))
  }
  x
}

# z is given in the user's rows and handed on in the solve's.
.check_z <- function(z, P) {
  z <- .num_vector(z, "z", P$m)
  .check_start_scale("z", c("largest |z_i|" = max(abs(z))))
  .to_solve_rows(z, P$rows)
}
