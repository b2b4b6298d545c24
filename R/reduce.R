# Reduction: the presolved problem in the coordinates the phases work in.
#
# Equalities E x = g are eliminated (x = x_p + N w), directions with A N d = 0
# are split off (a certificate of unboundedness when f has a component along
# them, dropped otherwise), the columns are scaled to unit norm and pairs of
# dense half-spaces become size-2 cones.  .reduce() returns the reduced
# problem Q and the maps of x and z between the two coordinate systems.

# A basis of the null space of E that keeps the sparsity of A.  An orthonormal
# basis (the SVD's) mixes every variable into every column, so A N is dense
# even when A is as sparse as the rows w_i >= 0 of a portfolio, and the core's
# rank-one updates then sweep the whole Newton matrix for each such row where
# they would touch one column (3.6x the time per iteration on a 400-asset
# portfolio with its budget as E).  Instead, r basic variables are solved for
# in terms of the other, free ones: with E's row space spanned by Vr' (r x n,
# from the SVD) and the basic columns B chosen by QR with column pivoting (so
# that Vr'_B is as well conditioned as the data allow),
# N = [-Vr'_B^-1 Vr'_F ; I] in the order of the variables.  Then E N = 0, N is the identity on the
# free variables, and a row of A that involves only free variables stays as
# sparse in A N as it was in A.
.null_basis <- function(Vr) {
  n <- nrow(Vr)
  r <- ncol(Vr)
  if (r == 0L) return(structure(diag(n), free = seq_len(n)))
  Et <- t(Vr)
  basic <- qr(Et, LAPACK = TRUE)$pivot[seq_len(r)]
  free <- setdiff(seq_len(n), basic)
  N <- matrix(0, n, length(free))
  N[cbind(free, seq_along(free))] <- 1
  if (length(free)) N[basic, ] <- -solve(Et[, basic, drop = FALSE], Et[, free, drop = FALSE])
  structure(N, free = free)
}

# Pairs of dense size-1 cones as size-2 cones.  For rows a1, a2 of A (after
# the reduction) the block ((a1 - a2)/sqrt 2, (a1 + a2)/sqrt 2) lies in the
# size-2 cone exactly when a1 x + b1 >= 0 and a2 x + b2 >= 0, and its
# barrier -ln(2 u1 u2) is that of the pair up to a constant, but the pair
# then counts as one cone where it counted as two of barrier -2 ln u_i: the
# potential's weight on these constraints halves, and the method needs fewer
# iterations (random problems with 2n dense half-spaces and n/10 cones of
# size 5: 121 against 69 at n = 400, 57 against 38 at n = 200).  The map is
# a rotation of rows, so A'A, the column norms, the primal variables and the
# gap are unchanged, and a dual z of the paired problem is one of the
# original after the inverse rotation.  Only dense rows are paired: the
# core's dsyr skips the zero entries of a sparse row (w_i >= 0 costs one
# column of the Newton matrix), but the pair's head goes through dsyrk,
# which sweeps the whole triangle, so pairing sparse rows would make every
# iteration dearer (2x on a 400-asset portfolio).
.pair_orthant <- function(A, cones) {
  tails <- cumsum(cones)
  n <- ncol(A)
  ones <- which(cones == 1L)
  if (length(ones) < 2L || n == 0L) return(NULL)
  nnz <- rowSums(A[tails[ones], , drop = FALSE] != 0)
  ones <- ones[nnz >= 0.8 * n]
  np <- length(ones) %/% 2L
  if (np == 0L) return(NULL)
  j1 <- ones[2L * seq_len(np) - 1L]
  j2 <- ones[2L * seq_len(np)]
  # The new blocks in the order of the old cones, each pair where its first
  # member was: new row k is row i1[k], or on a pair's rows
  # w * row i1[k] + w2[k] * row i2[k] with w = 1/sqrt 2, w2 = -w (head), w (tail).
  keep <- setdiff(seq_along(cones), j2)
  size <- ifelse(keep %in% j1, 2L, cones[keep])
  m <- sum(cones)
  i1 <- i2 <- integer(m)
  w2 <- numeric(m)                   # 0 on rows that are copied
  k <- 0L
  for (j in keep) {
    if (j %in% j1) {
      r1 <- tails[j]
      r2 <- tails[j2[match(j, j1)]]
      i1[k + 1:2] <- r1
      i2[k + 1:2] <- r2
      w2[k + 1:2] <- c(-1, 1) / sqrt(2)
      k <- k + 2L
    } else {
      rows <- (tails[j] - cones[j] + 1L):tails[j]
      i1[k + seq_along(rows)] <- i2[k + seq_along(rows)] <- rows
      k <- k + length(rows)
    }
  }
  paired <- w2 != 0
  w <- 1 / sqrt(2)
  rotate <- function(X) {
    M <- as.matrix(X)
    Y <- M[i1, , drop = FALSE]
    Y[paired, ] <- w * M[i1[paired], , drop = FALSE] + w2[paired] * M[i2[paired], , drop = FALSE]
    if (is.matrix(X)) Y else drop(Y)
  }
  # The inverse rotation is the transpose: z_old[i] = sum_k W[k, i] z_new[k].
  unrotate <- function(y) {
    z <- numeric(m)
    z[i1[!paired]] <- y[!paired]
    h <- which(paired)[c(TRUE, FALSE)]   # heads; the tail of each pair follows
    z[i1[h]] <- (y[h] + y[h + 1L]) / sqrt(2)
    z[i2[h]] <- (y[h + 1L] - y[h]) / sqrt(2)
    z
  }
  list(cones = size, rotate = rotate, unrotate = unrotate)
}

# Reduction: equalities and null directions.
# Squared condition number below which A'A's eigenvalues are trusted and A
# is used as it is.  Nearly dependent columns at condition 1e4 left 4 of 20
# random problems optimal_inaccurate with the columns as they are, none once
# orthogonalised.
.gram_cond2 <- 1e-6

# Equalities E x = g eliminated: x = x_p + N w with x_p the minimum-norm
# solution and N from .null_basis() (NULL for the identity when there are
# none); or a certificate y (E'y = 0, g'y = 1) that they have no solution.
.eliminate_equalities <- function(P) {
  n <- P$n
  xp <- numeric(n)
  N <- NULL                          # NULL stands for the identity
  free <- NULL
  consistent <- TRUE
  eq_cert <- NULL
  if (!is.null(P$E)) {
    s <- svd(P$E, nu = nrow(P$E), nv = n)
    tol <- max(dim(P$E)) * .Machine$double.eps * max(s$d, 0)
    r <- sum(s$d > tol)
    if (r > 0) {
      xp <- drop(s$v[, seq_len(r), drop = FALSE] %*%
                   (drop(crossprod(s$u[, seq_len(r), drop = FALSE], P$g)) / s$d[seq_len(r)]))
    }
    res <- drop(P$E %*% xp) - P$g
    if (max(abs(res)) > 1e-9 * max(1, max(abs(P$g)), max(abs(P$E)) * max(abs(xp)))) {
      consistent <- FALSE
      # y with E'y = 0 and g'y != 0 proves that E x = g has no solution.
      y <- -res
      if (r > 0) {
        U <- s$u[, seq_len(r), drop = FALSE]
        y <- y - drop(U %*% crossprod(U, y))
      }
      eq_cert <- y / sum(P$g * y)
    }
    N <- .null_basis(s$v[, seq_len(r), drop = FALSE])
    free <- attr(N, "free")
  }
  list(xp = xp, N = N, free = free, consistent = consistent, eq_cert = eq_cert)
}

# Rank, extreme singular values and, for an ill-conditioned or
# rank-deficient A, the change of variables w = Tv v (v = Tinv w) to
# orthonormal columns, with a null direction d (A d = 0, f'd < 0) when f
# has a component along the null space.
.column_basis <- function(AE, fE) {
  n1 <- ncol(AE)
  Tv <- Tinv <- NULL
  d_null <- NULL
  rank <- n1
  smin <- smax <- 1
  gram <- NULL
  if (n1 > 0) {
    # Rank and extreme singular values of A N.  The eigenvalues of the Gram
    # matrix A'A give them for a fraction of the cost of an SVD of A (about
    # 0.15 s against 0.85 s for the SVD and a QR at m = 2400, n = 800), but
    # only to an absolute eps * smax^2: they are trusted when A is well
    # conditioned (smin^2 > .gram_cond2 smax^2, condition below 1e3, so smin
    # to about 1e-10 relative and the rank certainly n).  Otherwise the SVD
    # decides the rank, and its right singular vectors split off the null
    # directions and orthogonalise the columns.
    M <- crossprod(AE)
    ev <- eigen(M, symmetric = TRUE, only.values = TRUE)$values
    if (is.finite(ev[1L]) && ev[n1] > .gram_cond2 * ev[1L]) {
      smax <- sqrt(ev[1L])
      smin <- sqrt(ev[n1])
      gram <- M
    } else {
      # Ill-conditioned (condition above 1e3) or rank-deficient: the SVD
      # A = U S V' gives the rank, the null directions V_n, and a change of
      # variables v = S_r V_r' w to the columns U_r, orthonormal.  The core's
      # iterates are invariant under it in exact arithmetic, but in floating
      # point the Newton matrix U_r'H U_r no longer carries the condition
      # number squared, and the bounding ball ||v|| <= R bounds ||A w||, the
      # size of the slack, instead of a nearly free direction of w (nearly
      # dependent columns at condition 1e6: a ball of radius 1e11, and the
      # phases broke down in rounding).
      sv <- svd(AE, nu = 0, nv = n1)
      tol <- max(dim(AE)) * .Machine$double.eps * max(sv$d)
      rank <- sum(sv$d > tol)
      Vr <- sv$v[, seq_len(rank), drop = FALSE]
      Vn <- sv$v[, setdiff(seq_len(n1), seq_len(rank)), drop = FALSE]
      if (rank < n1) {
        fn <- drop(crossprod(Vn, fE))
        if (max(abs(fn)) > 1e-10 * max(1, max(abs(fE)))) {
          # -Vn fn: A d = 0 and f'd < 0.
          d_null <- -drop(Vn %*% fn)
        }
      }
      sr <- sv$d[seq_len(rank)]
      Tv <- Vr / rep(sr, each = n1)        # w = Tv v
      Tinv <- t(Vr * rep(sr, each = n1))   # v = Tinv w
      AE <- AE %*% Tv
      fE <- drop(crossprod(Tv, fE))
    }
  }
  list(A = AE, f = fE, Tv = Tv, Tinv = Tinv, d_null = d_null, rank = rank,
       smin = smin, smax = smax, gram = gram)
}

.reduce <- function(P) {
  eq <- .eliminate_equalities(P)
  xp <- eq$xp
  N <- eq$N
  free <- eq$free
  AE <- if (is.null(N)) P$A else P$A %*% N
  bE <- if (is.null(N)) P$b else P$b + drop(P$A %*% xp)
  fE <- if (is.null(N)) P$f else drop(crossprod(N, P$f))
  # Column equilibration: v = D w with D the column norms of A N, so that the
  # phases see columns of unit norm.  The core's iterates do not depend on
  # how x is scaled, but the bounding ball ||v|| <= R, its radius and the
  # start searches do: without this a variable measured in other units than
  # the rest (a column 1e3 times smaller) made the ball far too small in its
  # direction, and the solve failed.
  cs <- if (ncol(AE)) sqrt(colSums(AE * AE)) else numeric(0)
  cs[!(cs > 0)] <- 1
  AE <- AE / rep(cs, each = nrow(AE))
  fE <- fE / cs
  cb <- .column_basis(AE, fE)
  AE <- cb$A
  fE <- cb$f
  Tv <- cb$Tv
  Tinv <- cb$Tinv
  rank <- cb$rank
  smin <- cb$smin
  smax <- cb$smax
  gram <- cb$gram
  d_null <- NULL
  if (!is.null(cb$d_null)) {
    # the null direction in the user's variables
    dw <- cb$d_null / cs
    d_null <- if (is.null(N)) dw else drop(N %*% dw)
    d_null <- d_null / .norm2(d_null)
  }
  # c0 = f'x_p: the reduced objective f_r'v differs from f'x by this constant,
  # which the tolerances and the target must take into account.
  pr <- .pair_orthant(AE, P$cones)
  if (!is.null(pr)) {
    AE <- pr$rotate(AE)
    bE <- pr$rotate(bE)
  }
  cones <- if (is.null(pr)) P$cones else pr$cones
  Q <- list(A = AE, b = bE, f = fE, cones = cones,
            lay = if (is.null(pr)) P$lay else .cone_layout(cones), n = ncol(AE), m = P$m,
            c0 = sum(P$f * xp))
  # The Cholesky factor of A'A serves the least-squares solves of the cheap
  # start when A is well conditioned; the native phases form a QR
  # factorisation only when a projection needs it.
  if (!is.null(gram)) Q$gram_chol <- tryCatch(chol(gram), error = function(e) NULL)
  # x = x_p + N D^-1 Tv v, and back: v = Tinv D (x - x_p)[free] (N is the
  # identity on the free variables; NULL stands for the identity).
  to_dx <- function(d) {
    w <- if (is.null(Tv)) d else drop(Tv %*% d)
    w <- w / cs
    if (is.null(N)) w else drop(N %*% w)
  }
  list(Q = Q, xp = xp, consistent = eq$consistent, eq_cert = eq$eq_cert,
       d_null = d_null, rank = rank, smin = smin, smax = smax, col_scale = cs,
       to_x = function(v) xp + to_dx(v),
       # dual vectors between the user's rows and the phases' rows
       to_z = function(z) if (is.null(pr) || is.null(z)) z else pr$unrotate(z),
       from_z = function(z) if (is.null(pr) || is.null(z)) z else pr$rotate(z),
       to_v = function(x) {
         w <- x - xp
         w <- if (is.null(N)) w else w[free]
         w <- w * cs
         if (is.null(Tinv)) w else drop(Tinv %*% w)
       },
       to_dx = to_dx)
}
