# Fuzz cases for socp(): a table of mutations applied to a few valid
# problems.  fuzz_case(id, seed) is a pure function of its arguments, so a
# case seen failing in a large run is rebuilt exactly by its id and seed.

# ---- valid base problems -------------------------------------------------

# A strictly feasible, bounded random problem: u0 = A x0 + b and z0 inside
# the cones, f = A'z0 (+ E'y0), g = E x0, so x0 and z0 are feasible and
# the optimum is finite.
fuzz_random_problem <- function(n, cones, equalities = 0L) {
  m <- sum(cones)
  A <- matrix(stats::rnorm(m * n), m, n)
  x0 <- stats::rnorm(n)
  inside <- function() {
    v <- stats::rnorm(m)
    tails <- cumsum(cones)
    for (j in seq_along(cones)) {
      head <- seq_len(cones[j] - 1L) + tails[j] - cones[j]
      v[tails[j]] <- sqrt(sum(v[head]^2)) + stats::runif(1, 0.5, 2)
    }
    v
  }
  u0 <- inside()
  z0 <- inside()
  P <- list(f = drop(crossprod(A, z0)), A = A, b = u0 - drop(A %*% x0),
            cones = as.integer(cones))
  if (equalities > 0L) {
    E <- matrix(stats::rnorm(equalities * n), equalities, n)
    P$f <- P$f + drop(crossprod(E, stats::rnorm(equalities)))
    P$E <- E
    P$g <- drop(E %*% x0)
  }
  structure(P, start = list(x = x0, z = z0))
}

fuzz_bases <- list(
  disc = function() list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)),
                         b = c(0, 0, 1), cones = 3L),
  mixed = function() fuzz_random_problem(5L, c(3L, 3L, 1L, 1L)),
  equality = function() fuzz_random_problem(6L, c(4L, 1L, 1L, 1L, 2L), equalities = 2L),
  lp = function() fuzz_random_problem(4L, rep(1L, 9L)),
  large_cone = function() fuzz_random_problem(6L, c(12L, 1L)),
  infeasible = function() list(f = 1, A = matrix(c(1, -1), 2), b = c(-1, -1), cones = c(1L, 1L)),
  unbounded = function() list(f = c(-1, 0), A = rbind(c(1, 0), c(0, 1)), b = c(0, 0),
                              cones = c(1L, 1L))
)

# ---- helpers for mutations -----------------------------------------------

pick <- function(v) v[[sample.int(length(v), 1L)]]

# A random position of a vector or matrix.
poke <- function(v, value) {
  v[sample.int(length(v), 1L)] <- value
  v
}

extreme <- function() pick(c(1e-300, 1e-200, 1e-100, 1e-30, 1e30, 1e100, 1e160, 1e200, 1e300))

# A general column-compressed matrix (dgCMatrix, or ngCMatrix for a logical
# pattern), whose slots every corruption below can edit.  Matrix() alone may
# return a diagonal or unit-triangular class that stores no entries.
as_sparse <- function(M)
  methods::as(methods::as(Matrix::Matrix(M, sparse = TRUE), "generalMatrix"), "CsparseMatrix")

# A field of socp_control() edited after the object was built.
edit_control <- function(name, value) {
  ctl <- Vantor::socp_control()
  if (is.null(value)) ctl[[name]] <- NULL else ctl[name] <- list(value)
  ctl
}

# ---- the mutation table --------------------------------------------------
#
# Each entry maps a valid problem P (a list of socp() arguments) to the
# arguments of the case.  Groups: types, non-finite entries, lengths, cone
# sizes, extreme magnitudes, Matrix objects (valid and corrupted), empty
# inputs, control objects, starting points, degenerate data.

fuzz_mutations <- list(
  # types
  f_character = function(P) { P$f <- as.character(P$f); P },
  f_date = function(P) { P$f <- as.Date(seq_along(P$f), origin = "2020-01-01"); P },
  f_factor = function(P) { P$f <- factor(P$f); P },
  f_list = function(P) { P$f <- as.list(P$f); P },
  f_complex = function(P) { P$f <- complex(real = P$f); P },
  f_matrix = function(P) { P$f <- matrix(P$f, 1L); P },
  f_logical = function(P) { P$f <- P$f > 0; P },
  A_data_frame = function(P) { P$A <- as.data.frame(P$A); P },
  A_character = function(P) { P$A[] <- as.character(P$A); P },
  A_logical = function(P) { P$A <- P$A != 0; P },
  A_vector = function(P) { P$A <- as.vector(P$A); P },
  A_list = function(P) { P$A <- lapply(seq_len(ncol(P$A)), function(j) P$A[, j]); P },
  A_array3 = function(P) { P$A <- array(P$A, c(dim(P$A), 1L)); P },
  A_function = function(P) { P$A <- sum; P },
  b_complex = function(P) { P$b <- complex(real = P$b); P },
  b_posixct = function(P) { P$b <- as.POSIXct(P$b, origin = "1970-01-01"); P },
  cones_character = function(P) { P$cones <- as.character(P$cones); P },
  cones_factor = function(P) { P$cones <- factor(P$cones); P },
  cones_list = function(P) { P$cones <- as.list(P$cones); P },
  cones_double = function(P) { P$cones <- as.double(P$cones); P },
  E_date = function(P) { P$E <- as.Date("2020-01-01"); P$g <- 1; P },
  g_character = function(P) {
    P$E <- matrix(1, 1L, length(P$f)); P$g <- "0"; P
  },
  # non-finite entries
  f_na = function(P) { P$f <- poke(P$f, pick(list(NA, NaN, Inf, -Inf))); P },
  A_na = function(P) { P$A <- poke(P$A, pick(list(NA, NaN, Inf, -Inf))); P },
  b_na = function(P) { P$b <- poke(P$b, pick(list(NA, NaN, Inf, -Inf))); P },
  cones_na = function(P) { P$cones <- poke(P$cones, pick(list(NA, NaN, Inf))); P },
  E_na = function(P) {
    if (is.null(P$E)) { P$E <- matrix(1, 1L, length(P$f)); P$g <- 0 }
    P$E <- poke(P$E, pick(list(NA, NaN, Inf))); P
  },
  g_na = function(P) {
    if (is.null(P$E)) { P$E <- matrix(1, 1L, length(P$f)); P$g <- 0 }
    P$g <- poke(P$g, pick(list(NA, NaN, -Inf))); P
  },
  x_na = function(P) { P$x <- poke(numeric(length(P$f)), pick(list(NA, NaN, Inf))); P },
  # lengths
  f_longer = function(P) { P$f <- c(P$f, 1); P },
  f_shorter = function(P) { P$f <- P$f[-1L]; P },
  b_longer = function(P) { P$b <- c(P$b, 1); P },
  b_shorter = function(P) { P$b <- P$b[-1L]; P },
  cones_sum_off = function(P) { P$cones[1L] <- P$cones[1L] + pick(c(-1L, 1L)); P },
  g_longer = function(P) {
    if (is.null(P$E)) { P$E <- matrix(1, 1L, length(P$f)); P$g <- 0 }
    P$g <- c(P$g, 0); P
  },
  E_wrong_cols = function(P) { P$E <- matrix(1, 1L, length(P$f) + 1L); P$g <- 0; P },
  E_without_g = function(P) { P$E <- matrix(1, 1L, length(P$f)); P$g <- NULL; P },
  x_wrong_length = function(P) { P$x <- numeric(length(P$f) + 1L); P },
  z_wrong_length = function(P) { P$z <- rep(1, length(P$b) - 1L); P },
  # cone sizes
  cones_zero = function(P) { P$cones <- c(0L, P$cones); P },
  cones_negative = function(P) { P$cones <- c(P$cones, -1L, 1L); P },
  cones_fraction = function(P) { P$cones[1L] <- P$cones[1L] - 0.5; P$cones <- c(P$cones, 0.5); P },
  cones_huge = function(P) { P$cones <- c(P$cones, pick(c(1e10, 2^31, 1e300))); P },
  cones_empty = function(P) { P$cones <- integer(0); P },
  # extreme magnitudes
  f_scaled = function(P) { P$f <- P$f * extreme(); P },
  A_scaled = function(P) { P$A <- P$A * extreme(); P },
  b_scaled = function(P) { P$b <- P$b * extreme(); P },
  all_scaled = function(P) {
    s <- extreme(); P$A <- P$A * s; P$b <- P$b * s; P$f <- P$f * s
    if (!is.null(P$E)) { P$E <- P$E * s; P$g <- P$g * s }
    P
  },
  one_entry_extreme = function(P) {
    v <- pick(c("f", "A", "b")); P[[v]] <- poke(P[[v]], pick(c(-1, 1)) * extreme()); P
  },
  f_huge_1e160 = function(P) { P$f <- P$f * pick(c(1e160, 1e200)); P },
  A_tiny_1e300 = function(P) {
    list(f = 1, A = matrix(1e-300), b = pick(c(1, -1)), cones = 1L)
  },
  columns_apart = function(P) { P$A[, 1L] <- P$A[, 1L] * extreme(); P },
  # Matrix objects
  A_sparse = function(P) { P$A <- as_sparse(P$A); P },
  A_Matrix_any_class = function(P) { P$A <- Matrix::Matrix(P$A, sparse = TRUE); P },
  A_triplet = function(P) { P$A <- methods::as(as_sparse(P$A), "TsparseMatrix"); P },
  A_dense_Matrix = function(P) { P$A <- Matrix::Matrix(P$A, sparse = FALSE); P },
  A_pattern = function(P) { P$A <- methods::as(as_sparse(P$A != 0), "nMatrix"); P },
  A_sparse_bad_p = function(P) {
    M <- as_sparse(P$A); k <- sample.int(length(M@p) - 1L, 1L) + 1L
    M@p[k] <- M@p[k] + pick(c(-3L, 5L, 1000L)); P$A <- M; P
  },
  A_sparse_bad_i = function(P) {
    M <- as_sparse(P$A); M@i <- poke(M@i, pick(c(-1L, nrow(M), 100000L))); P$A <- M; P
  },
  A_sparse_bad_x = function(P) {
    M <- as_sparse(P$A); M@x <- M@x[-1L]; P$A <- M; P
  },
  A_sparse_bad_dim = function(P) {
    M <- as_sparse(P$A); M@Dim <- M@Dim + c(0L, 1L); P$A <- M; P
  },
  A_sparse_x_character = function(P) {
    M <- as_sparse(P$A); attr(M, "x") <- as.character(M@x); P$A <- M; P
  },
  E_sparse_bad_p = function(P) {
    E <- if (is.null(P$E)) matrix(1, 1L, length(P$f)) else P$E
    M <- as_sparse(E); M@p[length(M@p)] <- M@p[length(M@p)] + 7L
    P$E <- M; P$g <- numeric(nrow(E)); P
  },
  A_huge_sparse = function(P) {
    P$A <- Matrix::sparseMatrix(i = 1, j = 1, x = 1, dims = c(1e6, 1e6)); P
  },
  # empty inputs
  A_no_rows = function(P) { P$A <- P$A[0L, , drop = FALSE]; P$b <- numeric(0); P },
  A_no_cols = function(P) { P$A <- P$A[, 0L, drop = FALSE]; P$f <- numeric(0); P },
  f_empty = function(P) { P$f <- numeric(0); P },
  E_no_rows = function(P) { P$E <- matrix(0, 0L, length(P$f)); P$g <- numeric(0); P },
  f_null = function(P) { P$f <- NULL; P },
  # control objects
  control_edited = function(P) {
    name <- pick(c("rel_tol", "abs_tol", "max_iter", "nu", "history", "chunk", "radius",
                   "radius_factor", "radius_growth", "max_radius_rounds", "start",
                   "cheap_start", "time_limit", "threads", "target", "progress"))
    value <- pick(list(0, -1, NA, NaN, "a", NULL, 1e300, 1e-300, c(1, 2), list(), TRUE, Inf, 2.5))
    P$control <- edit_control(name, value); P
  },
  control_extra = function(P) { ctl <- Vantor::socp_control(); ctl$extra <- 1; P$control <- ctl; P },
  control_list = function(P) {
    P$control <- pick(list(list(bogus = 1), list(1), list(nu = 1, nu = 2), "fast",
                           data.frame(nu = 1), NULL, list(rel_tol = 0, abs_tol = 0)))
    P
  },
  control_legal_extremes = function(P) {
    P$control <- do.call(Vantor::socp_control, pick(list(
      list(nu = pick(c(1e-3, 0.1, 1e5, 1e6))), list(radius = pick(c(1e-6, 1e12))),
      list(radius_factor = pick(c(1e-6, 1e12))), list(radius_growth = 1e6, max_radius_rounds = 10L),
      list(max_iter = pick(c(0L, 1L, 3L))), list(chunk = 1L), list(rel_tol = 1, abs_tol = 0),
      list(rel_tol = 0, abs_tol = 1e-300), list(time_limit = 0), list(target = pick(c(-1e300, 0, 1e300))),
      list(start = "centred", cheap_start = FALSE), list(history = FALSE, threads = 1L))))
    P
  },
  # starting points
  x_infeasible = function(P) { P$x <- rep(1e6, length(P$f)); P },
  x_character = function(P) { P$x <- as.character(numeric(length(P$f))); P },
  z_bad = function(P) { P$z <- rep(pick(c(-1, 0, 1)), length(P$b)); P },
  # the generator's strictly feasible pair (random bases only), as given or
  # nudged off A'z = f or out of the interior
  warm_start = function(P) {
    start <- attr(P, "start")
    if (is.null(start)) return(P)
    P$x <- start$x
    P$z <- start$z
    nudge <- pick(c("none", "x", "z"))
    if (nudge == "x") P$x <- P$x * pick(c(1 + 1e-12, 10, 1e6))
    if (nudge == "z") P$z <- P$z * (1 + pick(c(1e-12, 1e-6, 1)) * stats::rnorm(length(P$z)))
    attr(P, "start") <- NULL
    P
  },
  # degenerate data
  A_zero = function(P) { P$A[] <- 0; P },
  A_zero_column = function(P) { P$A[, 1L] <- 0; P },
  A_duplicated_rows = function(P) {
    P$A <- rbind(P$A, P$A); P$b <- c(P$b, P$b); P$cones <- c(P$cones, P$cones); P
  },
  f_zero = function(P) { P$f[] <- 0; P },
  b_zero = function(P) { P$b[] <- 0; P },
  E_rank_deficient = function(P) {
    e <- stats::rnorm(length(P$f)); P$E <- rbind(e, e); P$g <- c(1, 1); P
  },
  E_inconsistent = function(P) {
    e <- stats::rnorm(length(P$f)); P$E <- rbind(e, e); P$g <- c(1, 2); P
  },
  E_pins_x = function(P) {
    n <- length(P$f); P$E <- diag(n); P$g <- stats::rnorm(n); P
  },
  unchanged = function(P) P
)

# The mutations a run draws from: `classes` names mutations of this table,
# of fuzz_edge_mutations (edge.R) or of fuzz_qp_mutations (qp.R), or whole
# tables, "hostile" (this one), "edge" and "qp"; the default is "hostile"
# and "qp".
fuzz_pool <- function(classes = NULL) {
  tables <- list(hostile = names(fuzz_mutations),
                 edge = if (exists("fuzz_edge_mutations")) names(fuzz_edge_mutations),
                 qp = if (exists("fuzz_qp_mutations")) names(fuzz_qp_mutations))
  if (is.null(classes)) return(c(tables$hostile, tables$qp))
  pool <- unlist(lapply(classes, function(k) if (k %in% names(tables)) tables[[k]] else k))
  unknown <- setdiff(pool, unlist(tables))
  if (length(unknown)) stop("unknown fuzz classes: ", paste(unknown, collapse = ", "))
  unique(pool)
}

# The arguments of case `id` of the run seeded with `seed`: mutation number
# (id - 1) mod (pool size) + 1 of the pool, so every mutation recurs
# evenly; the base problem and the mutation's random choices from a stream
# seeded by both.  A case of edge.R or qp.R is a list of its own (args and
# an oracle, or a call or args and a judge); its label adds its choices
# after ":".
fuzz_mutation_of <- function(id, classes = NULL) {
  pool <- fuzz_pool(classes)
  pool[(id - 1L) %% length(pool) + 1L]
}

fuzz_case <- function(id, seed, classes = NULL) {
  mutation <- fuzz_mutation_of(id, classes)
  set.seed(seed * 100003 + id)
  base <- names(fuzz_bases)[sample.int(length(fuzz_bases), 1L)]
  P <- fuzz_bases[[base]]()
  label <- paste(base, mutation, sep = "/")
  if (mutation %in% names(fuzz_mutations))
    return(list(id = id, label = label, args = fuzz_mutations[[mutation]](P)))
  table <- if (mutation %in% names(fuzz_qp_mutations)) fuzz_qp_mutations else fuzz_edge_mutations
  mutated <- table[[mutation]](P)
  if (!is.null(mutated$label)) label <- paste(label, mutated$label, sep = ":")
  mutated$label <- NULL
  c(list(id = id, label = label), mutated)
}
