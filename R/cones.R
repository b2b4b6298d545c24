# Cone arithmetic in R.
#
# Every length-m vector is a concatenation of blocks, one per cone, and in
# each block the LAST entry is the tail t and the others form the head h; the
# block lies in its cone when ||h|| <= t.  The cone determinant is
# det = t^2 - ||h||^2; a block is strictly inside when det > 0 and t > 0.
#
# These helpers check a user's starting point; the solve's own cone
# arithmetic is native (src/pipeline/base/cones.cpp).

.cone_layout <- function(cones) {
  cones <- as.integer(cones)
  tails <- cumsum(cones)
  starts <- tails - cones + 1L
  # For each distinct cone size s > 1, the blocks of that size as the columns
  # of an (s - 1) x count matrix of head indices: head norms are then column
  # sums, which is much faster than a grouped sum over many small cones.
  classes <- lapply(sort(unique(cones[cones > 1L])), function(s) {
    j <- which(cones == s)
    list(cones = j, idx = outer(0:(s - 2L), starts[j], `+`))
  })
  list(sizes = cones, tails = tails, heads_start = starts,
       group = rep.int(seq_along(cones), cones), m = sum(cones), classes = classes)
}

# Per-cone tail and squared head norm.
.cone_parts <- function(v, lay) {
  t <- v[lay$tails]
  hs <- numeric(length(t))
  for (cl in lay$classes) {
    h <- v[cl$idx]
    hs[cl$cones] <- .colSums(h * h, nrow(cl$idx), ncol(cl$idx))
  }
  list(t = t, hs = hs, det = t * t - hs)
}


# The first block that is not strictly inside, with a relative margin so that
# a point we call interior is interior for the core as well (the core sums
# the determinant in its own order; a margin of a few hundred ulps absorbs
# the difference), with its tail and head norm for error messages; NULL when
# every block is.
.first_outside <- function(v, lay, margin = 256 * .Machine$double.eps) {
  p <- .cone_parts(v, lay)
  bad <- which(!(is.finite(p$det) & p$t > 0 & p$det > margin * p$t * p$t))
  if (!length(bad)) return(NULL)
  j <- bad[1L]
  list(block = j, first = lay$heads_start[j], tail_row = lay$tails[j],
       tail = p$t[j], head_norm = sqrt(p$hs[j]))
}
