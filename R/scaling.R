# Scaling: equilibration of the rows of each cone block and of the columns.
#
# A positive factor on a whole cone block keeps the cone (||d h|| <= d t
# exactly when ||h|| <= t), and a positive factor on a column is a change of
# the variable's unit, so
#     A_s = D_r A D_c,  b_s = D_r b,  f_s = D_c f,  E_s = D_e E D_c,  g_s = D_e g
# states the same problem, with x = D_c x_s, z = D_r z_s, y = D_e y_s and the
# same objective value.  The factors come from Ruiz's iteration on the
# largest entries: every pass divides each block (each row of E) and each
# column by the square root of its largest entry, which drives all of them
# towards 1.  Only maxima are formed, never squares, so any finite data in
# the double range is scaled without overflow or underflow.  The core's
# iterates do not depend on these factors (its potential is invariant under
# both); what they fix is everything around it that measures sizes: the
# bounding ball, the start searches, the ranks and the certificate tests.

.ruiz_passes <- 10L

.scale_problem <- function(P) {
  if (P$n == 0L) return(NULL)
  grp <- P$lay$group
  L <- length(P$cones)
  k <- if (is.null(P$E)) 0L else nrow(P$E)
  if (.well_scaled(P)) return(NULL)
  dr <- rep(1, L)
  de <- rep(1, k)
  # A first, full division of every column by its largest entry makes the
  # result independent of the units the variables came in (Ruiz's passes
  # alone converge to that only slowly).
  dc <- 1 / .unit_if_zero(pmax(P$abs_max$col, if (k > 0L) .col_max(abs(P$E)) else 0))
  Aa <- abs(P$A)
  Ea <- if (k > 0L) abs(P$E)
  for (pass in seq_len(.ruiz_passes)) {
    As <- Aa * dr[grp]
    As <- As * rep(dc, each = nrow(As))
    rmax <- .block_max(.row_max(As), P$lay)
    cmax <- .col_max(As)
    if (k > 0L) {
      Es <- Ea * de
      Es <- Es * rep(dc, each = k)
      emax <- .row_max(Es)
      cmax <- pmax(cmax, .col_max(Es))
      de <- de / sqrt(.unit_if_zero(emax))
    }
    dr <- dr / sqrt(.unit_if_zero(rmax))
    dc <- dc / sqrt(.unit_if_zero(cmax))
  }
  drow <- dr[grp]
  Q <- P
  Q$A <- P$A * drow
  Q$A <- Q$A * rep(dc, each = nrow(Q$A))
  Q$abs_max <- .abs_max(Q$A)
  Q$b <- P$b * drow
  Q$f <- P$f * dc
  if (k > 0L) {
    Q$E <- (P$E * de) * rep(dc, each = k)
    Q$g <- P$g * de
  }
  list(problem = Q,
       x = function(x) x * dc,
       d = function(d) d * dc,
       x_in = function(x) x / dc,
       z_in = function(z) z / drow,
       dual = function(z, y) list(z = z * drow, y = if (length(y)) y * de else y))
}

# Data whose cone blocks and columns already have largest entries between
# 1 / .scale_spread and .scale_spread are left as they are: the start
# searches were tuned on such data, and equilibrating it changed nothing but
# the starts (random dense problems: a median of 29 iterations against 24,
# a portfolio 69 against 58).
.scale_spread <- 10
.well_scaled <- function(P) {
  sizes <- c(.block_max(P$abs_max$row, P$lay), P$abs_max$col)
  if (!is.null(P$E)) sizes <- c(sizes, .row_max(abs(P$E)))
  sizes <- sizes[sizes > 0]
  !length(sizes) || (max(sizes) <= .scale_spread && min(sizes) >= 1 / .scale_spread)
}

.unit_if_zero <- function(v) {
  v[!(v > 0) | !is.finite(v)] <- 1
  v
}

.row_max <- function(M) {
  if (!ncol(M)) return(numeric(nrow(M)))
  M[cbind(seq_len(nrow(M)), max.col(M, ties.method = "first"))]
}
.col_max <- function(M) {
  if (!nrow(M)) return(numeric(ncol(M)))
  vapply(seq_len(ncol(M)), function(j) max(M[, j]), 0)
}
.block_max <- function(v, lay) {
  # The largest entry of each block: its tail against its head's, within a
  # class of equal sizes by columns (few large cones) or by head position
  # (many small ones).
  out <- v[lay$tails]
  for (cl in lay$classes) {
    idx <- cl$idx
    head_max <- if (nrow(idx) > ncol(idx)) {
      vapply(seq_len(ncol(idx)), function(k) max(v[idx[, k]]), 0)
    } else {
      do.call(pmax, lapply(seq_len(nrow(idx)), function(r) v[idx[r, ]]))
    }
    out[cl$cones] <- pmax(out[cl$cones], head_max)
  }
  out
}

# After equilibration A's entries are about 1, so the optimum's size is about
# max|b| max|f| (and x's about max|b|).  Beyond .max_scale the gap, its
# squares and the start searches overflow: refuse with the figure.
.max_scale <- 1e150
.check_scale <- function(Q) {
  size <- max(abs(Q$b), 1e-300) * max(abs(Q$f), 1e-300)
  if (max(abs(Q$b)) > .max_scale || max(abs(Q$f)) > .max_scale || size > .max_scale)
    .abort(sprintf(paste("the data's scale is out of range: after equilibrating A the",
                         "solution would be of size about %.1e (largest |b| %.1e, largest",
                         "|f| %.1e); rescale the problem to within 1e150"),
                   size, max(abs(Q$b)), max(abs(Q$f))))
}
