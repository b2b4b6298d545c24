# Presolve: the user's problem made into one the phases can start on.
#
# Each step is a transform: it returns the new problem and the maps that take
# a primal point x, a dual pair (z, y) and a recession direction d of the new
# problem back to the old one.  .presolve() chains them, and .to_user()
# undoes the chain in reverse, so every result reaches the user in the
# coordinates of the data as given.
#
# The steps:
# 1. Constant blocks (rows of A all zero) that hold are dropped: they impose
#    nothing, and a block whose slack is a constant on the boundary of its
#    cone would leave the problem without an interior.  Their dual is 0.
# 2. Opposite half-lines a'x + b1 >= 0 and -c a'x + b2 >= 0 (c > 0) with
#    b2 = c b1, which together state a'x + b1 = 0, become one equality row.
#    Such a pair has no strictly feasible point, and the phases could only
#    approach its optimum.  The equality's multiplier y splits back into the
#    pair's duals as z1 = max(y, 0), z2 = max(-y, 0) / c.
# 3. Scaling of rows and columns (R/scaling.R).

.presolve <- function(P) {
  steps <- list()
  for (step in list(.drop_constant_blocks, .pair_opposite_halflines, .scale_problem)) {
    tr <- step(P)
    if (is.null(tr)) next
    P <- tr$problem
    steps[[length(steps) + 1L]] <- tr
  }
  list(problem = P, steps = steps)
}

# The problem with the blocks `keep` (indices of cones) and the equalities
# E, g in place of the old ones.
.subproblem <- function(P, keep, E, g) {
  rows <- unlist(lapply(keep, function(j) P$lay$heads_start[j]:P$lay$tails[j]))
  cones <- P$cones[keep]
  list(f = P$f, A = P$A[rows, , drop = FALSE], b = P$b[rows], cones = cones,
       E = E, g = g, n = P$n, m = length(rows), lay = .cone_layout(cones), rows = rows)
}

# Identity maps for a transform that changes only rows.
.same_x <- function(x) x

.drop_constant_blocks <- function(P) {
  lay <- P$lay
  zero_row <- rowSums(P$A != 0) == 0
  constant <- vapply(seq_along(P$cones), function(j)
    all(zero_row[lay$heads_start[j]:lay$tails[j]]), TRUE)
  if (!any(constant)) return(NULL)
  pc <- .cone_parts(P$b, lay)
  scale <- sqrt(pc$hs + pc$t^2)
  holds <- constant & sqrt(pc$hs) - pc$t <= 1e-14 * scale
  # Keep at least one block: the phases need a cone.
  if (all(holds)) holds[which.max(holds)] <- FALSE
  if (!any(holds)) return(NULL)
  Q <- .subproblem(P, which(!holds), P$E, P$g)
  m_old <- P$m
  list(problem = Q, x = .same_x, d = .same_x, x_in = .same_x,
       z_in = function(z) z[Q$rows],
       dual = function(z, y) {
         zo <- numeric(m_old)
         zo[Q$rows] <- z
         list(z = zo, y = y)
       })
}

# Pairs of size-1 blocks whose rows (a, b) are negative multiples of each
# other, to a relative 1e-12: the first of each pair becomes an equality.
.pair_opposite_halflines <- function(P) {
  ones <- which(P$cones == 1L)
  if (length(ones) < 2L) return(NULL)
  rows <- P$lay$tails[ones]
  W <- cbind(P$A[rows, , drop = FALSE], P$b[rows])
  nrm <- apply(abs(W), 1L, max)
  ok <- nrm > 0
  if (sum(ok) < 2L) return(NULL)
  ones <- ones[ok]
  rows <- rows[ok]
  W <- W[ok, , drop = FALSE] / nrm[ok]
  # A sign-free key: the row scaled so that its first nonzero entry is
  # positive, rounded to 12 digits; opposite rows share the key.
  lead <- apply(W, 1L, function(w) sign(w[which(abs(w) > 1e-12)[1L]]))
  key <- apply(round(W * lead, 12L), 1L, paste, collapse = ",")
  first <- integer(0)
  second <- integer(0)
  for (grp in split(seq_along(key), key)) {
    pos <- grp[lead[grp] > 0]
    neg <- grp[lead[grp] < 0]
    k <- min(length(pos), length(neg))
    if (k == 0L) next
    first <- c(first, pos[seq_len(k)])
    second <- c(second, neg[seq_len(k)])
  }
  if (!length(first)) return(NULL)
  r1 <- rows[first]
  r2 <- rows[second]
  ratio <- nrm[ok][second] / nrm[ok][first]   # c with row2 = -c row1
  E <- rbind(P$E, P$A[r1, , drop = FALSE])
  g <- c(P$g, -P$b[r1])
  keep <- setdiff(seq_along(P$cones), c(ones[first], ones[second]))
  if (!length(keep)) return(NULL)
  Q <- .subproblem(P, keep, E, g)
  m_old <- P$m
  k0 <- if (is.null(P$E)) 0L else nrow(P$E)
  list(problem = Q, x = .same_x, d = .same_x, x_in = .same_x,
       z_in = function(z) z[Q$rows],
       dual = function(z, y) {
         zo <- numeric(m_old)
         zo[Q$rows] <- z
         yp <- y[k0 + seq_along(r1)]
         zo[r1] <- pmax(yp, 0)
         zo[r2] <- pmax(-yp, 0) / ratio
         list(z = zo, y = if (k0 > 0L) y[seq_len(k0)])
       })
}

# Back through the chain of transforms, last one first.
.to_user <- function(pre, x = NULL, z = NULL, y = NULL, d = NULL) {
  for (tr in rev(pre$steps)) {
    if (!is.null(x)) x <- tr$x(x)
    if (!is.null(d)) d <- tr$d(d)
    if (!is.null(z)) {
      zy <- tr$dual(z, y %||% numeric(0))
      z <- zy$z
      y <- zy$y
    }
  }
  list(x = x, z = z, y = if (length(y)) y, d = d)
}

# A user's starting point in the presolved coordinates (a warm start).
.from_user_x <- function(pre, x) {
  for (tr in pre$steps) x <- tr$x_in(x)
  x
}

.from_user_z <- function(pre, z, P) {
  for (tr in pre$steps) z <- tr$z_in(z)
  if (.strictly_inside(z, P$lay)) z
}
