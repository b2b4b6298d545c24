# Row order of the peers: both ECOS and CVXOPT write a second-order cone with
# its scalar part FIRST and take constraints as G x + s = h, s in the cones;
# ECOS (and CVXOPT's Gl/hl) want the cones of size 1 as a nonnegative
# orthant, listed before the second-order cones. Vantor's u = A x + b has
# each block's tail LAST. So s = P u with P the row permutation below,
# G = -P A and h = P b.
peer_layout <- function(cones) {
  end <- cumsum(cones); start <- end - cones + 1L
  lp <- which(cones == 1L); soc <- which(cones > 1L)
  perm <- c(start[lp], unlist(lapply(soc, function(j)
    c(end[j], if (cones[j] > 1L) start[j]:(end[j] - 1L)))))
  list(perm = as.integer(perm), l = length(lp), q = as.integer(cones[soc]))
}
