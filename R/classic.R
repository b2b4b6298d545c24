# The classic statement of a second-order cone program,
#     minimise f'x  s.t.  ||C_i x + d_i|| <= c_i'x + e_i  (i = 1..k),
#                         G x <= h,   E x = g,
# turned into the form socp() takes: block i of A x + b is (C_i x + d_i,
# c_i'x + e_i) with the tail last, and every row of G x <= h becomes a cone of
# size 1, h_j - G_j x >= 0.

socp_classic <- function(f, soc = list(), G = NULL, h = NULL, E = NULL, g = NULL) {
  f <- .num_vector(f, "f")
  n <- length(f)
  if (!is.list(soc)) .abort("`soc` must be a list of cone constraints, each a list(C, d, c, e)")
  if (length(soc) && all(c("C") %in% names(soc)) && !is.list(soc[[1L]])) soc <- list(soc)
  if (is.null(G) != is.null(h))
    .abort(if (is.null(G)) "`h` is given without `G`" else "`G` is given without `h`")
  blocks_a <- list()
  blocks_b <- list()
  cones <- integer(0)
  for (i in seq_along(soc)) {
    s <- soc[[i]]
    nm <- function(part) sprintf("soc[[%d]]$%s", i, part)
    if (!is.list(s)) .abort(sprintf("`soc[[%d]]` must be a list with entries C, d, c, e", i))
    bad <- setdiff(names(s), c("C", "d", "c", "e"))
    if (length(bad))
      .abort(sprintf("`soc[[%d]]` has unknown entries: %s", i, paste(bad, collapse = ", ")))
    C <- s$C
    if (is.null(C)) C <- matrix(0, 0L, n)
    if (is.numeric(C) && is.null(dim(C)) && length(C) == n) C <- matrix(C, 1L)
    if (inherits(C, "Matrix")) C <- .from_matrix_object(C, nm("C"))
    if (!is.matrix(C) || !is.numeric(C)) .abort(sprintf("`%s` must be a numeric matrix", nm("C")))
    if (ncol(C) != n)
      .abort(sprintf("`%s` has %s but `f` has %s", nm("C"), .count(ncol(C), "column"),
                     .count(n, "entry", "entries")))
    .finite(C, nm("C"))
    k <- nrow(C)
    d <- if (is.null(s$d)) numeric(k) else .num_vector_or_empty(s$d, nm("d"), k)
    cc <- if (is.null(s$c)) numeric(n) else .num_vector(s$c, nm("c"), n)
    e <- if (is.null(s$e)) 0 else .num_vector(s$e, nm("e"), 1L)
    blocks_a[[i]] <- rbind(C, cc)
    blocks_b[[i]] <- c(d, e)
    cones <- c(cones, k + 1L)
  }
  if (!is.null(G)) {
    if (is.numeric(G) && is.null(dim(G)) && length(G) == n) G <- matrix(G, 1L)
    G <- .num_matrix(G, "G")
    if (ncol(G) != n) .abort(sprintf("`G` has %s but `f` has %s", .count(ncol(G), "column"),
                                     .count(n, "entry", "entries")))
    h <- .num_vector(h, "h", nrow(G))
    blocks_a[[length(blocks_a) + 1L]] <- -G
    blocks_b[[length(blocks_b) + 1L]] <- h
    cones <- c(cones, rep.int(1L, nrow(G)))
  }
  if (!length(cones)) .abort("give at least one cone constraint in `soc` or a `G x <= h`")
  A <- do.call(rbind, blocks_a)
  dimnames(A) <- NULL
  out <- list(f = f, A = A, b = unlist(blocks_b, use.names = FALSE), cones = cones)
  if (!is.null(E)) {
    if (is.null(g)) .abort("`E` is given without `g`")
    out$E <- E
    out$g <- g
  } else if (!is.null(g)) .abort("`g` is given without `E`")
  structure(out, class = c("vantor_classic", "list"))
}

.num_vector_or_empty <- function(v, name, len) {
  if (len == 0L) {
    if (length(v)) .abort(sprintf("`%s` must be empty because its C has no rows", name))
    return(numeric(0))
  }
  .num_vector(v, name, len)
}

print.vantor_classic <- function(x, ...) {
  cat("Cone program in socp() form: ", .count(length(x$f), "variable"), ", ",
      .count(length(x$cones), "cone"), " (", .plural(length(x$cones), "size", "sizes"), " ",
      paste(utils::head(x$cones, 10L), collapse = ", "),
      if (length(x$cones) > 10L) ", ...", "; each cone's scalar last), ",
      .count(nrow(x$A), "row"),
      if (!is.null(x$E)) paste0(", ", .count(NROW(x$E), "equality", "equalities")), "\n",
      sep = "")
  cat("Solve it with do.call(socp, <this object>)\n")
  invisible(x)
}
