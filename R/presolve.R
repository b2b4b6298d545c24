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
# 2. Scaling of rows and columns (R/scaling.R).
# 3. Opposite half-lines a'x + b1 >= 0 and -c a'x + b2 >= 0 (c > 0) with
#    b2 = c b1, which together state a'x + b1 = 0, become one equality row.
#    Such a pair has no strictly feasible point, and the phases could only
#    approach its optimum.  The equality's multiplier y splits back into the
#    pair's duals as z1 = max(y, 0), z2 = max(-y, 0) / c.  The rows are
#    compared entry by entry after the scaling, so that no column is too
#    small to count.

.presolve <- function(P) {
  steps <- list()
  for (step in list(.drop_constant_blocks, .scale_problem, .pair_opposite_halflines)) {
    tr <- step(P)
    if (is.null(tr)) next
    P <- tr$problem
    steps[[length(steps) + 1L]] <- tr
  }
  .check_scale(P)
  list(problem = P, steps = steps)
}

# The problem with the blocks `keep` (indices of cones) and the equalities
# E, g in place of the old ones.
.subproblem <- function(P, keep, E, g) {
  rows <- unlist(lapply(keep, function(j) P$lay$heads_start[j]:P$lay$tails[j]))
  cones <- P$cones[keep]
  A <- P$A[rows, , drop = FALSE]
  list(f = P$f, A = A, b = P$b[rows], cones = cones, E = E, g = g, n = P$n,
       m = length(rows), lay = .cone_layout(cones), rows = rows, abs_max = .abs_max(A))
}

# Identity maps for a transform that changes only rows.
.same_x <- function(x) x

.drop_constant_blocks <- function(P) {
  lay <- P$lay
  constant <- .block_max(P$abs_max$row, lay) == 0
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
  # Each row (a, b) scaled by the largest entry of a: a constant row has
  # been dropped already (or is violated, and stays for the certificate).
  W <- cbind(P$A[rows, , drop = FALSE], P$b[rows])
  nrm <- P$abs_max$row[rows]
  ok <- nrm > 0
  if (sum(ok) < 2L) return(NULL)
  ones <- ones[ok]
  rows <- rows[ok]
  W <- W[ok, , drop = FALSE] / nrm[ok]
  # Sign-free rows: each scaled so that its first nonzero entry of a is positive;
  # opposite rows become equal.  Candidates share the rounded value of one
  # fixed linear functional of the row (a hash without string keys), and a
  # pair is taken only when the rows agree entry by entry to 1e-12.
  first_nz <- max.col(abs(W[, seq_len(P$n), drop = FALSE]) > 1e-12, ties.method = "first")
  lead <- sign(W[cbind(seq_len(nrow(W)), first_nz)])
  S <- W * lead
  key <- signif(drop(S %*% sin(seq_len(ncol(S)))), 9L)
  first <- integer(0)
  second <- integer(0)
  for (grp in split(seq_along(key), key)) {
    pos <- grp[lead[grp] > 0]
    neg <- grp[lead[grp] < 0]
    for (i in pos) {
      hit <- neg[vapply(neg, function(k) max(abs(S[i, ] - S[k, ]) / pmax(1, abs(S[i, ]))) <= 1e-12,
                        TRUE)]
      if (!length(hit)) next
      first <- c(first, i)
      second <- c(second, hit[1L])
      neg <- setdiff(neg, hit[1L])
    }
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

# Facial reduction.  A z_r in K with A'z_r = 0 and b'z_r = 0 (the feasibility
# phase's dual point when min s = 0) gives u'z_r = 0 for every feasible slack
# u = A x + b, so u_j'z_rj = 0 in every block: where z_rj is nonzero, u_j
# lies on the face of its cone orthogonal to z_rj.  A half-line is then an
# equality; a block with z_rj inside its cone is zero (N_j equalities); a
# block with z_rj on the boundary lies on the ray of d = (-h_r/||h_r||, 1),
# that is O'u_j = 0 for an orthonormal basis O of d's complement and
# d'u_j >= 0 (N_j - 1 equalities and one half-line).  The reduced problem has
# the same feasible set, with an interior when this was the only obstacle.
# Its duals map back as z_j = y_j (or O y_j + w d / ||d||); those need not
# lie in the cones, but z + c z_r (c >= 0) keeps A'z and b'z, and a large
# enough c brings every reduced block in.
.face_tol <- 1e-6
.face_transform <- function(P, zr) {
  lay <- P$lay
  pp <- .cone_parts(zr, lay)
  hn <- sqrt(pp$hs)
  tight <- pp$t > .face_tol * max(pp$t)
  if (!any(tight)) return(NULL)
  ray <- tight & P$cones > 1L & pp$t - hn <= .face_tol * pp$t
  blocks <- lapply(seq_along(P$cones), function(j) .face_block(P, j, tight[j], ray[j], zr))
  E <- do.call(rbind, c(list(P$E), lapply(blocks, `[[`, "E")))
  g <- c(P$g, unlist(lapply(blocks, `[[`, "g")))
  A <- do.call(rbind, lapply(blocks, `[[`, "A"))
  b <- unlist(lapply(blocks, `[[`, "b"))
  cones <- unlist(lapply(blocks, `[[`, "cones"))
  if (is.null(A)) {
    # Every block is tight: x is fixed by equalities alone.  The phases need
    # a cone, so one constant half-line 1 >= 0 stands in (its dual is 0).
    A <- matrix(0, 1L, P$n)
    b <- 1
    cones <- 1L
  }
  Q <- list(f = P$f, A = A, b = b, cones = cones,
            E = E, g = g, n = P$n, m = nrow(A), lay = .cone_layout(cones),
            abs_max = .abs_max(A))
  k0 <- if (is.null(P$E)) 0L else nrow(P$E)
  zr[!tight[lay$group]] <- 0
  list(problem = Q, x = .same_x, d = .same_x, x_in = .same_x,
       z_in = function(z) NULL, tight = sum(tight),
       dual = function(z, y) .face_dual(P, blocks, z, y, k0, zr, tight))
}

# Block j of the face-reduced problem: its cone rows (A, b, cones) and its
# equality rows (E, g).
.face_block <- function(P, j, tight, ray, zr) {
  rows <- P$lay$heads_start[j]:P$lay$tails[j]
  Aj <- P$A[rows, , drop = FALSE]
  bj <- P$b[rows]
  if (!tight) return(list(A = Aj, b = bj, cones = P$cones[j]))
  if (!ray) return(list(E = Aj, g = -bj, basis = NULL))
  h <- zr[rows[-length(rows)]]
  d <- c(-h / sqrt(sum(h^2)), 1) / sqrt(2)
  O <- qr.Q(qr(cbind(d, diag(length(d)))))[, -1L, drop = FALSE]
  list(A = crossprod(d, Aj), b = sum(d * bj), cones = 1L,
       E = crossprod(O, Aj), g = -drop(crossprod(O, bj)), basis = O, ray = d)
}

.face_dual <- function(P, blocks, z, y, k0, zr, tight) {
  zo <- numeric(P$m)
  at_z <- 0L
  at_y <- k0
  for (j in seq_along(blocks)) {
    rows <- P$lay$heads_start[j]:P$lay$tails[j]
    bl <- blocks[[j]]
    nz <- if (is.null(bl$A)) 0L else nrow(bl$A)
    ny <- if (is.null(bl$E)) 0L else nrow(bl$E)
    zj <- z[at_z + seq_len(nz)]
    yj <- y[at_y + seq_len(ny)]
    zo[rows] <- if (!tight[j]) zj else if (is.null(bl$basis)) yj else
      drop(bl$basis %*% yj) + zj * bl$ray
    at_z <- at_z + nz
    at_y <- at_y + ny
  }
  list(z = zo + .face_shift(zo, zr, P$lay) * zr, y = if (k0 > 0L) y[seq_len(k0)])
}

# The least c >= 0, to a factor of 2, that brings z + c z_r into the cones.
.face_shift <- function(z, zr, lay) {
  if (!(.cone_violation(z, lay) > 0)) return(0)
  c <- 1e-12 * max(abs(z)) / max(abs(zr))
  for (k in 1:200) {
    if (!(.cone_violation(z + c * zr, lay) > 0)) return(c)
    c <- 2 * c
  }
  0
}
