# Starting points: the bounding cone that makes a dual start available in
# closed form, the potential-minimising centred dual points, and a strictly
# feasible primal point without a feasibility phase where one is cheap.

# The feasibility phase's ball grows by this factor, once, when no feasible
# point has been found after .feasibility_patience iterations.  The ball's
# only job there is to keep the dual strictly feasible; one that excludes the
# feasible set's interior makes the phase converge, slowly, to a positive
# minimum of s over the ball (a QP recast as cones: no feasible point after
# 465 iterations at the first radius, one after 10 at 100 times it), while
# easy problems find a point in a few iterations at the first radius and
# would pay for a larger ball in both phases (random dense problems: 5
# against 2 feasibility iterations, 24 against 19 in the optimisation).
.feasibility_patience <- 20L
.feasibility_ball <- 100

# A strictly feasible point without a feasibility phase, when one is easy to
# find: x(gamma) = A^+(gamma e - b) gives u = gamma P e + (I - P) b with P
# the projection onto the range of A, which is strictly inside for large
# gamma whenever P e is.  Among the gammas on a grid that work, the one whose
# start (with the centred dual point) has the lowest potential is taken.
.cheap_start <- function(Q, R, rho) {
  lay <- Q$lay
  e <- numeric(Q$m)
  e[lay$tails] <- 1
  ls <- .least_squares(Q, cbind(e, Q$b))
  pe <- ls$fitted[, 1L]
  if (!.strictly_inside(pe, lay)) return(NULL)
  ae <- ls$coef[, 1L]
  ab <- ls$coef[, 2L]
  if (anyNA(ae) || anyNA(ab)) return(NULL)
  rb <- Q$b - ls$fitted[, 2L]
  g0 <- max(1e-8, max(abs(rb)))
  best <- NULL
  bestval <- Inf
  for (k in -6:30) {
    gam <- g0 * 2^k
    v <- gam * ae - ab
    u <- drop(Q$A %*% v) + Q$b
    if (!.strictly_inside(u, lay)) next
    Rg <- max(R, 4 * .norm2(v))
    lu <- sum(log(.cone_det(u, lay))) + log(Rg^2 - sum(v^2))
    val <- .centred_scale(Q, v, u, Rg, rho, offset = lu)$value
    if (is.finite(val) && val < bestval) {
      bestval <- val
      best <- v
    } else if (!is.null(best)) break
  }
  best
}

# Problems with the bounding cone appended.
.bounded <- function(A, b, f, cones, R) {
  n <- ncol(A)
  list(A = rbind(A, diag(n), 0), b = c(b, numeric(n), R), f = f,
       cones = c(as.integer(cones), n + 1L))
}

# The inverse barrier Hessian at z, W = H(z)^{-1}: in block j,
# W_j = z_j z_j' - (det_j / 2) J_j, J_j = -1 on the head and +1 on the tail.
# The start searches need A'W A and W times a vector, never W A itself, so
# A'W A is formed as S'S - A' diag(det/2 J) A with S (L x n) the block sums
# z_j'A_j: two products with A, not the four m x n temporaries of W A.
.dikin_gram <- function(z, A, lay) {
  S <- rowsum(z * A, lay$group, reorder = FALSE)
  crossprod(S) - crossprod(A, .dikin_diagonal(z, lay) * A)
}

.dikin_apply <- function(z, v, lay) {
  zv <- rowsum(z * v, lay$group, reorder = FALSE)
  z * zv[lay$group] - .dikin_diagonal(z, lay) * v
}

# The diagonal part of W, (det_j / 2) J_j, row by row.
.dikin_diagonal <- function(z, lay) {
  sgn <- rep(-1, length(z))
  sgn[lay$tails] <- 1
  (.cone_det(z, lay) / 2)[lay$group] * sgn
}

# The scale mu of the dual point z_K = mu w, w = -grad B(u), that is exactly
# centred with u in every original cone, with the bounding cone's dual head
# f - mu A'w and its best tail: mu minimises the potential of the bounded
# problem at x = v, less `offset` (the terms that do not depend on mu).  Since
# u_j'w_j = 2 in every cone, the original cones' share of the gap is 2 L mu.
.centred_scale <- function(Q, v, u, R, rho, offset = 0) {
  lay <- Q$lay
  w <- .neg_barrier_grad(u, lay)
  Aw <- drop(crossprod(Q$A, w))
  L <- length(lay$sizes)
  ldw <- sum(log(.cone_det(w, lay)))
  fn <- max(.norm2(Q$f), 1e-12)
  mu0 <- fn / max(.norm2(Aw), fn / R, 1e-300)
  phi <- function(lmu) {
    mu <- exp(lmu)
    h <- Q$f - mu * Aw
    hn <- .norm2(h)
    G <- 2 * L * mu + sum(v * h)
    tau <- .best_tail(G, R, hn, rho)
    rho * log(G + R * tau) - 2 * L * lmu - ldw - log(tau^2 - hn^2) - offset
  }
  opt <- .minimise(phi, log(mu0) + c(-30, 30))
  list(w = w, Aw = Aw, lmu = opt$minimum, value = opt$objective)
}

# The centred dual start for the bounded problem at x = v.
.centred_dual <- function(Q, v, R, rho, corrected = TRUE) {
  u <- drop(Q$A %*% v) + Q$b
  lay <- Q$lay
  cs <- .centred_scale(Q, v, u, R, rho)
  w <- cs$w
  Aw <- cs$Aw
  lmu <- cs$lmu
  plain <- exp(lmu) * w
  if (!corrected) return(plain)
  # Corrected: z_K = mu w + alpha Delta(mu), where Delta(mu) is the
  # correction of least Dikin norm at mu w that makes A'z_K = f (see
  # .polish()).  The barrier Hessian at w = -grad B(u) is the inverse of the
  # one at u, so W = H(w)^{-1} = H(u) and A'W A is the Newton matrix at x;
  # Delta(mu) = D_f - mu D_w is affine in mu.  alpha = 1 empties the bounding
  # cone's dual head, alpha = 0 is the plain start; (mu, alpha) minimise the
  # potential.
  M <- .dikin_gram(w, Q$A, lay)
  sol <- tryCatch(solve(M, cbind(Q$f, Aw)), error = function(e) NULL)
  if (is.null(sol) || !all(is.finite(sol))) return(plain)
  Df <- .dikin_apply(w, drop(Q$A %*% sol[, 1L]), lay)
  Dw <- .dikin_apply(w, drop(Q$A %*% sol[, 2L]), lay)
  lu <- sum(log(.cone_det(u, lay))) + log(R^2 - sum(v^2))
  uK <- u
  big <- 1e300
  pot <- function(alpha, mu) {
    z <- mu * w + alpha * (Df - mu * Dw)
    p <- .cone_parts(z, lay)
    if (!all(p$t > 0 & p$det > 0)) return(big)
    h <- (1 - alpha) * (Q$f - mu * Aw)
    hn <- .norm2(h)
    G <- sum(uK * z) + sum(v * h)
    tau <- .best_tail(G, R, hn, rho)
    val <- rho * log(G + R * tau) - lu - sum(log(p$det)) - log(tau^2 - hn^2)
    if (is.finite(val)) val else big
  }
  # Coordinate descent from the plain start's mu: alpha, then mu, then alpha
  # (a full two-dimensional search found starts no better in iterations).
  mu <- exp(lmu)
  a <- .minimise(pot, c(0, 1), mu = mu)
  lm2 <- .minimise(function(lm) pot(a$minimum, exp(lm)), lmu + c(-10, 10))
  mu2 <- exp(lm2$minimum)
  a2 <- .minimise(pot, c(0, 1), mu = mu2)
  if (a2$objective < a$objective) {
    mu <- mu2
    a <- a2
  }
  z <- mu * w + a$minimum * (Df - mu * Dw)
  # Keep whichever start has the lower potential (and is inside the cones).
  if (a$objective < pot(0, exp(lmu)) && .strictly_inside(z, lay)) z else plain
}
