# socp(): solve  minimise f'x  subject to  A x + b in K,  E x = g,
# where K is a product of second-order cones (each block's tail last), from R,
# without starting points from the user.
#
# How a solve proceeds
# --------------------
# The native core needs a strictly feasible x, a strictly feasible z with
# A'z = f, and a problem on which A'z = f does not pin z to a single point.
# The layers below provide all three.
#
# 1. Reduction.  Equalities E x = g are eliminated: x = x_p + N w with x_p the
#    minimum-norm solution (from an SVD) and N a basis of the null space of
#    E that solves for r basic variables in terms of the free ones, so that
#    sparse rows of A stay sparse (.null_basis()); the core only ever sees
#    cones and the returned x satisfies E x = g to rounding.  Directions d
#    with A N d = 0 are split off in the same way: if f has a component
#    along them the problem is unbounded whenever it is feasible (d itself
#    is the certificate, A d = 0); otherwise they do not change anything and
#    are dropped.  The columns of A N are then scaled to unit norm
#    (x = x_p + N D^-1 v), so that nothing below depends on the units of the
#    variables.  Finally, pairs of dense half-spaces (size-1 cones) become
#    size-2 cones by a rotation of their rows (.pair_orthant()), which halves
#    the potential's weight on them; dual vectors are rotated back at the
#    end.  The problem the phases see has a matrix of full column rank with
#    unit columns, in v.
#
# 2. The bounding cone.  Every auxiliary problem gets one more cone,
#    ||v|| <= R (head v, tail R; written ||x|| <= R below).  It makes a strictly
#    feasible dual point available in closed form: for ANY interior z_K of the
#    original cones, putting h = f - A'z_K in the bounding cone's head and a
#    tail tau > ||h|| gives A'z = f exactly.  Its n + 1 extra rows also stop
#    A'z = f from pinning z (the core's dual direction would otherwise be
#    rounding noise).
#
# 3. Centring.  Starting points are chosen to minimise the core's own
#    potential  rho ln(u'z) - sum ln det u - sum ln det z,  since the number
#    of iterations a potential-reduction method needs is bounded by how far
#    the potential has to fall.  For a given u, the dual point
#    z_K = mu * (-grad barrier(u)) is exactly centred with u in every original
#    cone.  With start = "corrected" it is then moved by a fraction alpha of
#    the correction of least barrier (Dikin) norm that would make
#    A'z_K = f, so that the bounding cone's dual head, and with it that
#    cone's distance from the centre, shrinks.  mu and alpha come from
#    one-dimensional searches on the potential, and the bounding cone's tail
#    tau has a closed form (the root of a quadratic, .best_tail()).
#
# 4. Feasibility phase, skipped when x = 0 or the user's x is strictly
#    feasible, or when x = A^+(gamma e - b) is for some gamma on a grid
#    (u = gamma P e + (I - P) b, P the projection onto the range of A, is
#    inside for large gamma whenever P e is; .cheap_start()).  Otherwise:
#    minimise s subject to A x + b + s e in K, ||x|| <= R, where e holds 1 in
#    every tail, in the core's target mode with target 0, from x = 0 and the
#    s that minimises the start potential.  Its dual constraint is
#    A'z_K + h = 0, e'z_K = 1, again closed form.  f'x = s < 0 means x is
#    strictly feasible.  When instead the dual objective reaches 0, the run
#    goes on to a small gap; between chunks the dual point, normalised and
#    projected onto A'z = 0, is tried as a certificate of infeasibility
#    (z in K, A'z = 0, b'z < 0; .infeasibility_cert() says how strictly);
#    if none is found because the ball was too small, R grows.
#
# 5. Optimisation phase: the bounded problem from the feasible x and the
#    dual start of 3.  When the core stops, z_K is polished onto A'z = f by
#    the correction of least Dikin norm (of the size of the bounding cone's
#    dual head, small when the bound is inactive).  If the polished z is in
#    the cones and the gap meets the user's tolerance, the answer is optimal.
#    If the bound is active (||x|| > R/2 or the polish fails), x/||x|| is
#    tried as a recession direction (directly, then by a feasibility run for
#    A d in int K, f'd <= -1), and otherwise R grows by `radius_growth` and
#    the run continues from the last iterate (x and z_K stay valid; only tau
#    is recomputed).  Between chunks, an iterate running towards the bound is
#    tested as a recession direction, which ends unbounded problems early.
#
# Tolerances.  The user's test is
#     gap <= max(abs_tol, rel_tol * max(1, |objective|)),
# the same whatever the sign of the optimum.  The core's relative test uses
# the dual objective when it is positive and the primal one when it is
# negative, so it cannot see the "max(1, .)" part; it gets
#     abs_tolerance = max(abs_tol, rel_tol),  rel_tolerance = rel_tol,
# and each of its stops implies the user's test on the bounded problem's gap,
# which bounds the original gap.  When eliminating E x = g shifts the
# objective by a constant c0 = f'x_p, the core's objective is not the user's,
# so its relative test is turned off and its absolute tolerance is set from
# the current estimate of |f'x| (.core_tol()).  The final decision is taken
# in R on the polished pair.

socp <- function(f, A, b, cones, x = NULL, z = NULL, control = socp_control(),
                 E = NULL, g = NULL) {
  t0 <- proc.time()[["elapsed"]]
  call <- match.call()
  call[[1L]] <- as.name("socp")
  ctrl <- .as_control(control)
  P0 <- .check_problem(f, A, b, cones, E, g)
  .check_sizes(P0$m, P0$n, length(P0$cones), ctrl$max_iter)
  x0 <- if (!is.null(x)) .check_x(x, P0)
  z0 <- if (!is.null(z)) .check_z(z, P0)
  pre <- .presolve(P0)
  P <- pre$problem
  x0 <- if (!is.null(x0)) .from_user_x(pre, x0)
  z0 <- if (!is.null(z0)) .from_user_z(pre, z0, P)
  threads_before <- .set_blas_threads(.blas_threads_for(ctrl$threads, P$n, P$m,
                                                         length(P$cones)))
  if (!is.null(threads_before)) on.exit(.set_blas_threads(threads_before), add = TRUE)

  st <- new.env(parent = emptyenv())
  st$t0 <- t0
  # nu = NULL (the default): the potential weight follows .nu_start() and
  # adapts during the optimisation phase (.nu_adapt()); a number is used as
  # given, unchanged, in every phase.
  st$nu_auto <- is.null(ctrl$nu)
  st$ctrl <- ctrl
  if (st$nu_auto) st$ctrl$nu <- .nu_start(length(P$cones))
  st$nu0 <- st$ctrl$nu
  st$budget <- ctrl$max_iter
  st$hist <- list()
  st$phase_iter <- list(feasibility = 0L, optimisation = 0L, certificate = 0L,
                        direction = 0L)
  st$last <- NULL
  st$radius <- NA_real_
  st$warm <- FALSE

  red <- .reduce(P)
  out <- tryCatch(.solve(P, red, x0, red$from_z(z0), st),
                  interrupt = function(e) .from_last(st, red, 11L))
  out$z <- red$to_z(out$z)
  out$cert <- red$to_z(out$cert)
  st$ctrl <- ctrl
  .finish(out, P0, P, pre, red, st, call)
}

# The potential weight.  The core's potential is rho ln(gap) - barrier with
# rho = 2L + nu sqrt(2L), and the Newton direction aims at the central point
# whose gap is 2L/rho = 1/(1 + nu/sqrt(2L)) times the current one.  With a
# fixed nu that target ratio tends to 1 as L grows (0.86 for 500 cones at
# nu = 5), and the iteration count grows like sqrt(L); measured on the
# benchmark families, the best fixed nu grows about like L^(1/4) (12 for a
# few cones, 20-30 for 50-200, 30-50 for 500-1000).  Hence the start value
# 8 L^(1/4), in [8, 50].
.nu_start <- function(L) min(50, max(8, 8 * L^0.25))

# Adapting nu every .nu_window = 3 iterations of the optimisation phase.
# Some problems (the long-only portfolio: many active bounds) do not follow
# an aggressive target: the iterates leave the centre and the gap then falls
# by 1-3% an iteration for a hundred iterations.  So after each window the
# gap's per-iteration ratio r is compared with the target ratio s = 2L/rho of
# the nu just used: r > sqrt(s) (less than half the aimed-for progress, on a
# log scale) halves nu, down to 5; r <= s (the target met) raises it by half,
# up to the start value.  L counts the core's cones (with the bounding cone).
# Simulated on the core from the benchmark's starts, windows of 3 took 1362
# iterations on the tuning set against 1447 for windows of 5 (and 2010 for a
# fixed nu = 12, 1889 for nu = 5); the cost is a native call per window.
.nu_window <- 3L
.nu_adapt <- function(nu, ratio, L, nu_max) {
  s <- 2 * L / .rho(L, nu)
  if (!is.finite(ratio)) return(nu)
  if (ratio > sqrt(s)) max(min(5, nu_max), nu / 2)
  else if (ratio <= s) min(nu_max, 1.5 * nu)
  else nu
}

`%||%` <- function(a, b) if (is.null(a)) b else a

.norm2 <- function(v) sqrt(sum(v * v))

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

# ---------------------------------------------------------------------------
# Reduction: equalities and null directions.
.reduce <- function(P) {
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
  n1 <- ncol(AE)
  Vr <- NULL
  d_null <- NULL
  rank <- n1
  smin <- smax <- 1
  gram <- NULL
  if (n1 > 0) {
    # Rank and extreme singular values of A N.  The eigenvalues of the Gram
    # matrix A'A give them for a fraction of the cost of an SVD of A (about
    # 0.15 s against 0.85 s for the SVD and a QR at m = 2400, n = 800), but
    # only to an absolute eps * smax^2: they are trusted when A is well
    # conditioned (smin^2 > 1e-10 smax^2, so smin to about 1e-4 relative,
    # plenty for the radius it sets, and the rank is then certainly n).
    # Otherwise the SVD decides the rank, and its right singular vectors
    # split off the null directions.
    M <- crossprod(AE)
    ev <- eigen(M, symmetric = TRUE, only.values = TRUE)$values
    if (is.finite(ev[1L]) && ev[n1] > 1e-10 * ev[1L]) {
      smax <- sqrt(ev[1L])
      smin <- sqrt(ev[n1])
      gram <- M
    } else {
      sv <- svd(AE, nu = 0, nv = 0)
      smax <- max(sv$d)
      tol <- max(dim(AE)) * .Machine$double.eps * smax
      rank <- sum(sv$d > tol)
      smin <- if (rank > 0) sv$d[rank] else 1
    }
    if (rank < n1) {
      V <- svd(AE, nu = 0, nv = n1)$v
      Vr <- V[, seq_len(rank), drop = FALSE]
      Vn <- V[, setdiff(seq_len(n1), seq_len(rank)), drop = FALSE]
      fn <- drop(crossprod(Vn, fE))
      if (max(abs(fn)) > 1e-10 * max(1, max(abs(fE)))) {
        # -Vn fn in the scaled coordinates: A N D^-1 d = 0 and f'd < 0.
        dw <- -drop(Vn %*% fn) / cs
        d_null <- if (is.null(N)) dw else drop(N %*% dw)
        d_null <- d_null / .norm2(d_null)
      }
      AE <- AE %*% Vr
      fE <- drop(crossprod(Vr, fE))
    }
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
            c0 = sum(P$f * xp), cache = new.env(parent = emptyenv()))
  # The Cholesky factor of A'A serves the least-squares solves of the cheap
  # start when A is well conditioned; a QR factorisation is formed only when
  # a projection needs it (.qr_of()).
  if (!is.null(gram)) Q$gram_chol <- tryCatch(chol(gram), error = function(e) NULL)
  # x = x_p + N D^-1 Vr v, and back: v = Vr' D (x - x_p)[free] (N is the
  # identity on the free variables, Vr is orthonormal; NULL stands for the
  # identity).
  to_dx <- function(d) {
    w <- if (is.null(Vr)) d else drop(Vr %*% d)
    w <- w / cs
    if (is.null(N)) w else drop(N %*% w)
  }
  list(Q = Q, xp = xp, consistent = consistent, eq_cert = eq_cert,
       d_null = d_null, rank = rank, smin = smin, smax = smax, col_scale = cs,
       to_x = function(v) xp + to_dx(v),
       # dual vectors between the user's rows and the phases' rows
       to_z = function(z) if (is.null(pr) || is.null(z)) z else pr$unrotate(z),
       from_z = function(z) if (is.null(pr) || is.null(z)) z else pr$rotate(z),
       to_v = function(x) {
         w <- x - xp
         w <- if (is.null(N)) w else w[free]
         w <- w * cs
         if (is.null(Vr)) w else drop(crossprod(Vr, w))
       },
       to_dx = to_dx)
}

# ---------------------------------------------------------------------------
.solve <- function(P, red, x0, z0, st) {
  ctrl <- st$ctrl
  Q <- red$Q
  if (!red$consistent)
    return(.outcome(5L, v = NULL, eq_cert = red$eq_cert,
                    note = "the equality constraints E x = g have no solution"))
  if (Q$n == 0L) return(.solve_fixed(Q, red))
  v <- if (!is.null(x0)) red$to_v(x0)
  st$warm <- !is.null(x0) && !is.null(z0)
  R <- ctrl$radius %||%
    (ctrl$radius_factor * max(1, .norm2(Q$b) / red$smin))
  if (!is.null(v)) R <- max(R, 4 * .norm2(v))
  if (is.null(v)) {
    if (.strictly_inside(Q$b, Q$lay)) {
      v <- numeric(Q$n)
    } else if (ctrl$cheap_start && !is.null(v <- .cheap_start(Q, R, .rho(length(Q$cones) + 1L, ctrl$nu)))) {
      R <- max(R, 4 * .norm2(v))
    } else {
      ph <- .phase1(Q, R * .feasibility_ball, st, "feasibility", certify = TRUE)
      if (ph$outcome != "feasible") return(ph$result)
      v <- ph$v
      R <- max(R, 4 * .norm2(v))
    }
  }
  if (!is.null(red$d_null))
    return(.outcome(7L, v = v, z = NULL, d = NULL, d_full = red$d_null,
                    note = "f has a component along a direction d with A d = 0"))
  .phase2(Q, v, z0, R, st)
}

# The feasibility phase's ball is this many times the optimisation phase's
# first radius.  Its only job there is to keep the dual strictly feasible;
# a ball that excludes the feasible set's interior makes the phase converge,
# slowly, to a positive minimum of s over the ball (a QP recast as cones:
# no feasible point after 465 iterations at the first radius, one after 10
# at 100 times it), while the iteration count grows only with the logarithm
# of the radius.  Factors of 30 and 1e3 each failed on other public
# instances (bench/README.md).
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

# The QR factorisation of the reduced A, formed on first use.
.qr_of <- function(Q) {
  if (is.null(Q$cache$qr)) Q$cache$qr <- qr(Q$A)
  Q$cache$qr
}

# Least squares with the reduced A (full column rank) for the columns of Y:
# the coefficients A^+ Y and the fitted values A A^+ Y.  The normal
# equations are accurate enough here (cond(A)^2 <= 1e10 when the factor
# exists, and the start they give is checked for strict feasibility).
.least_squares <- function(Q, Y) {
  Rc <- Q$gram_chol
  if (is.null(Rc)) {
    q <- .qr_of(Q)
    return(list(coef = qr.coef(q, Y), fitted = qr.fitted(q, Y)))
  }
  coef <- backsolve(Rc, backsolve(Rc, crossprod(Q$A, Y), transpose = TRUE))
  list(coef = coef, fitted = Q$A %*% coef)
}

# No free variable reaches the cones: A x + b = b for every admissible x.
.solve_fixed <- function(Q, red) {
  lay <- Q$lay
  viol <- .cone_violation(Q$b, lay)
  if (viol <= 1e-12 * max(1, max(abs(Q$b)))) {
    if (!is.null(red$d_null))
      return(.outcome(7L, v = numeric(0), d_full = red$d_null, z = NULL,
                      note = "f has a component along a direction d with A d = 0"))
    return(.outcome(1L, v = numeric(0), z = numeric(Q$m), tol = "absolute"))
  }
  # Certificate: z_j = (-h_j/||h_j||, 1) on each violated block gives
  # b_j'z_j = t_j - ||h_j|| < 0, and A'z = 0 because A (reduced) is zero.
  p <- .cone_parts(Q$b, lay)
  z <- numeric(Q$m)
  for (j in which(sqrt(p$hs) > p$t)) {
    idx <- lay$heads_start[j]:lay$tails[j]
    h <- Q$b[idx[-length(idx)]]
    z[idx] <- c(if (length(h)) -h / sqrt(sum(h^2)), 1)
  }
  z <- z / -sum(Q$b * z)
  .outcome(5L, v = numeric(0), cert = z)
}

# ---------------------------------------------------------------------------
# Problems with the bounding cone appended.
.bounded <- function(A, b, f, cones, R) {
  n <- ncol(A)
  list(A = rbind(A, diag(n), 0), b = c(b, numeric(n), R), f = f,
       cones = c(as.integer(cones), n + 1L))
}

# Feasibility phase on Q (A, b, cones, lay): minimise s s.t. A x + b + s e in
# K and ||x|| <= R.  Returns outcome "feasible" with v and R, or a finished
# result.
.phase1 <- function(Q, R, st, phase, certify) {
  A <- Q$A
  b <- Q$b
  lay <- Q$lay
  m <- nrow(A)
  n <- ncol(A)
  L <- length(lay$sizes)
  ctrl <- st$ctrl
  e <- numeric(m)
  e[lay$tails] <- 1
  rho <- .rho(L + 1L, ctrl$nu)
  p <- .cone_parts(b, lay)
  smin <- max(sqrt(p$hs) - p$t)
  scale <- max(1, abs(smin))

  # Start: x = 0, z_K = -grad B(u)/c with e'z_K = 1, h = -A'z_K, and the s
  # that minimises the potential.
  start_z <- function(s0, R) {
    u <- b + s0 * e
    w <- .neg_barrier_grad(u, lay)
    zK <- w / sum(w[lay$tails])
    h <- -drop(crossprod(A, zK))
    list(u = u, zK = zK, h = h, G = sum(u * zK))
  }
  phi <- function(q, R) {
    s0 <- smin + scale * exp(q)
    sz <- start_z(s0, R)
    hn <- .norm2(sz$h)
    tau <- .best_tail(sz$G, R, hn, rho)
    rho * log(sz$G + R * tau) - sum(log(.cone_det(sz$u, lay))) - 2 * log(R) -
      sum(log(.cone_det(sz$zK, lay))) - log(tau^2 - hn^2)
  }
  opt <- stats::optimize(phi, c(-20, 20), R = R)
  s0 <- smin + scale * exp(opt$minimum)
  sz <- start_z(s0, R)
  xs <- c(numeric(n), s0)
  zK <- sz$zK
  h <- sz$h
  if (ctrl$start == "corrected") {
    # As in the optimisation phase: move z_K by a fraction alpha of the
    # least-Dikin-norm correction Delta with A'Delta = -A'z_K and e'Delta = 0,
    # which keeps e'z_K = 1 and shrinks the bounding cone's dual head to
    # (1 - alpha) h; alpha minimises the potential.
    A1 <- cbind(A, e)
    sol <- tryCatch(solve(.dikin_gram(zK, A1, lay), c(-drop(crossprod(A, zK)), 0)),
                    error = function(err) NULL)
    if (!is.null(sol) && all(is.finite(sol))) {
      D <- .dikin_apply(zK, drop(A1 %*% sol), lay)
      lu <- sum(log(.cone_det(sz$u, lay))) + 2 * log(R)
      pot <- function(alpha) {
        z <- zK + alpha * D
        pp <- .cone_parts(z, lay)
        if (!all(pp$t > 0 & pp$det > 0)) return(1e300)
        hn <- (1 - alpha) * .norm2(h)
        G <- sum(sz$u * z)
        tau <- .best_tail(G, R, hn, rho)
        val <- rho * log(G + R * tau) - lu - sum(log(pp$det)) - log(tau^2 - hn^2)
        if (is.finite(val)) val else 1e300
      }
      a <- stats::optimize(pot, c(0, 1))
      z <- zK + a$minimum * D
      if (a$objective < opt$objective && .strictly_inside(z, lay)) {
        zK <- z
        h <- (1 - a$minimum) * h
      }
    }
  }
  rounds <- 0L
  repeat {
    # The bounding cone covers x only, not s.
    prob <- list(A = rbind(cbind(A, e), cbind(diag(n), 0), 0), b = c(b, numeric(n), R),
                 f = c(numeric(n), 1), cones = c(lay$sizes, n + 1L))
    uK <- drop(A %*% xs[seq_len(n)]) + b + xs[n + 1L] * e
    tau <- .best_tail(sum(uK * zK) + sum(xs[seq_len(n)] * h), R, .norm2(h), rho)
    z <- c(zK, h, tau)
    tol <- list(abs = 1e-13 * scale, rel = -1, target = 0)
    # Between chunks, a dual point that already passes as a certificate of
    # infeasibility ends the run.
    early <- if (certify) function(x, z) {
      cert <- .infeasibility_cert(Q, z[seq_len(m)])
      if (cert$ok) cert else NULL
    }
    r <- .core_run(prob, xs, z, tol, st, phase, early = early, chunk = min(ctrl$chunk, 5L))
    xs <- r$x
    zK <- r$z[seq_len(m)]
    h <- r$z[m + seq_len(n)]
    st$radius <- R
    if (r$outcome == "early")
      return(list(outcome = "stop", result = .outcome(5L, v = xs[seq_len(n)], cert = r$value$z)))
    if (r$outcome != "stopped")
      return(list(outcome = "stop", result = .limit_outcome(r, v = xs[seq_len(n)], z = NULL)))
    if (r$status == 3L && xs[n + 1L] < 0)
      return(list(outcome = "feasible", v = xs[seq_len(n)], R = R))
    if (!certify)
      return(list(outcome = "none"))
    # The dual objective reached 0 (or the gap vanished with s >= 0): drive
    # the gap down and try the dual point as a certificate.
    if (r$status == 3L) {
      tol2 <- list(abs = 1e-12 * scale, rel = 1e-10, target = 0)
      r2 <- .core_run(prob, xs, r$z, tol2, st, "certificate", early = early,
                      chunk = min(ctrl$chunk, 5L))
      if (r2$outcome == "early")
        return(list(outcome = "stop", result = .outcome(5L, v = r2$x[seq_len(n)],
                                                         cert = r2$value$z)))
      xs <- r2$x
      zK <- r2$z[seq_len(m)]
      h <- r2$z[m + seq_len(n)]
      if (r2$outcome %in% c("lapack", "time_limit"))
        return(list(outcome = "stop", result = .limit_outcome(r2, v = xs[seq_len(n)], z = NULL)))
    }
    cert <- .infeasibility_cert(Q, zK)
    if (cert$ok)
      return(list(outcome = "stop", result = .outcome(5L, v = xs[seq_len(n)], cert = cert$z)))
    if (rounds >= ctrl$max_radius_rounds || st$budget <= 0L)
      return(list(outcome = "stop",
                  result = .outcome(6L, v = xs[seq_len(n)], cert = NULL,
                                    note = paste("no strictly feasible point was found;",
                                                 "if the feasible set has no interior,",
                                                 "state equalities with E and g"))))
    rounds <- rounds + 1L
    R <- R * ctrl$radius_growth
  }
}

# z_K from the feasibility phase, normalised to b'z = -1 and projected onto
# A'z = 0 (the projection is the size of the bounding cone's dual head).
.infeasibility_cert <- function(Q, zK) {
  c <- -sum(Q$b * zK)
  if (!(c > 0)) return(list(ok = FALSE, z = NULL))
  zc <- zK / c
  q <- .qr_of(Q)
  qty <- qr.qty(q, zc)
  qty[-seq_len(Q$n)] <- 0
  zc2 <- zc - qr.qy(q, qty)
  bz <- sum(Q$b * zc2)
  # Accept only a certificate that is one to rounding: every block inside
  # its cone up to a relative 1e-8 of its own size (a tolerance relative to
  # the whole z would let tiny blocks lie far outside), the projection small,
  # and b'z = -1 reached without huge entries: max|z| max|b| <= 1e9.  A
  # problem that is feasible but has no interior (an equality written as
  # two inequalities) has near-certificates whose entries grow without
  # bound, and the last test turns them away.
  p <- .cone_parts(zc2, Q$lay)
  blk <- sqrt(p$hs + p$t^2)
  viol <- sqrt(p$hs) - p$t
  ok <- bz < 0 &&
    all(viol <= 1e-8 * blk + 1e-15 * max(abs(zc2))) &&
    max(abs(zc2 - zc)) <= 1e-6 * max(abs(zc)) &&
    max(abs(zc2)) * max(abs(Q$b)) / -bz <= 1e9
  if (ok) zc2 <- zc2 / -bz
  list(ok = ok, z = if (ok) zc2 else zc)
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

# The dual point of the bounded problem's original cones, moved onto A'z = f.
# The correction Delta solves A'Delta = r (r = f - A'z_K, the bounding cone's
# dual head) with the least Dikin norm ||Delta||_z^2 = Delta' H Delta, H the
# barrier Hessian at z_K: Delta = W A (A'W A)^{-1} r with W = H^{-1}, which in
# block j is z_j z_j' - (det_j / 2) J_j (J_j = -1 on the head, +1 on the
# tail).  When ||Delta||_z < 1, z_K + Delta is strictly inside the cones: the
# correction is routed into the blocks whose dual is large (the active
# constraints) and away from those that are nearly zero.  The minimum
# Euclidean correction is the fallback.
.polish_cone_tol <- 1e-9
.polish <- function(Q, zK) {
  res <- Q$f - drop(crossprod(Q$A, zK))
  lay <- Q$lay
  M <- .dikin_gram(zK, Q$A, lay)
  lam <- tryCatch(solve(M, res), error = function(e) NULL)
  if (!is.null(lam) && all(is.finite(lam))) {
    z <- zK + .dikin_apply(zK, drop(Q$A %*% lam), lay)
    if (sum(res * lam) < 0.81 && .cone_violation(z, lay) <= 0) return(list(ok = TRUE, z = z))
  }
  q <- .qr_of(Q)
  y <- backsolve(qr.R(q), res[q$pivot], transpose = TRUE)
  z <- zK + qr.qy(q, c(y, numeric(Q$m - Q$n)))
  # Relative to z alone: with a tiny f, an absolute floor would pass a z
  # that lies outside the cones by as much as its own size.  Where the dual
  # feasible set is thin (no interior, or nearly), no exact A'z = f stays
  # strictly inside, and a violation of 1e-9 of z's size is as close as the
  # data allow; it is reported in the residuals.
  ok <- all(is.finite(z)) && .cone_violation(z, lay) <= .polish_cone_tol * max(abs(z))
  list(ok = ok, z = z)
}

.gap_ok <- function(p, d, ctrl) {
  gap <- p - d
  is.finite(gap) && gap <= max(ctrl$abs_tol, ctrl$rel_tol * max(1, min(abs(p), abs(d))))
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
  opt <- stats::optimize(phi, log(mu0) + c(-30, 30))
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
  a <- stats::optimize(pot, c(0, 1), mu = mu)
  lm2 <- stats::optimize(function(lm) pot(a$minimum, exp(lm)), lmu + c(-10, 10))
  mu2 <- exp(lm2$minimum)
  a2 <- stats::optimize(pot, c(0, 1), mu = mu2)
  if (a2$objective < a$objective) {
    mu <- mu2
    a <- a2
  }
  z <- mu * w + a$minimum * (Df - mu * Dw)
  # Keep whichever start has the lower potential (and is inside the cones).
  if (a$objective < pot(0, exp(lmu)) && .strictly_inside(z, lay)) z else plain
}

# The tolerances handed to the core (see the comment at the top).  When the
# reduction shifted the objective by c0 != 0, the core's relative test would
# measure the gap against the wrong objective, so it is turned off and the
# absolute tolerance is set from the current estimate of |f'x|; the run is
# repeated (from where it stopped) if the estimate was too optimistic.
.core_tol <- function(ctrl, tight, c0, pest) {
  if (!is.null(ctrl$target))
    return(list(abs = ctrl$abs_tol * tight, rel = -1, target = ctrl$target - c0))
  if (c0 == 0)
    return(list(abs = max(ctrl$abs_tol, ctrl$rel_tol) * tight, rel = ctrl$rel_tol * tight,
                target = 0))
  list(abs = max(ctrl$abs_tol, ctrl$rel_tol * max(1, abs(pest))) * tight, rel = 0, target = 0)
}

.phase2 <- function(Q, v, z0, R, st) {
  ctrl <- st$ctrl
  A <- Q$A
  m <- Q$m
  n <- Q$n
  L <- length(Q$lay$sizes)
  if (st$nu_auto) st$ctrl$nu <- st$nu0
  rho <- .rho(L + 1L, st$ctrl$nu)
  R <- max(R, 4 * .norm2(v))
  zK <- z0
  zfull <- NULL
  tight <- 1
  rounds <- 0L
  retries <- 0L
  repeat {
    prob <- .bounded(A, Q$b, Q$f, Q$cones, R)
    st$radius <- R
    if (is.null(zfull)) {
      # New radius (or first run): the original cones' dual part is kept (or
      # centred), the bounding cone's head takes up f - A'z_K and its tail is
      # the potential-minimising one for this R.
      if (is.null(zK)) zK <- .centred_dual(Q, v, R, rho, ctrl$start == "corrected")
      uK <- drop(A %*% v) + Q$b
      h <- Q$f - drop(crossprod(A, zK))
      tau <- .best_tail(sum(uK * zK) + sum(v * h), R, .norm2(h), rho)
      zfull <- c(zK, h, tau)
    }
    tol <- .core_tol(ctrl, tight, Q$c0, sum(Q$f * v) + Q$c0)
    # Between chunks: with the automatic nu, adapt it (.nu_adapt()) from the
    # gap's fall since the last change.  nu changes only every .nu_window
    # iterations, counted from the start of the run, so that the iterates do
    # not depend on the chunk size (chunks of 1 when the user asks for fewer
    # than .nu_window).  Then: when the iterate runs off towards the bound,
    # is x/||x|| already a strict recession direction?  (A cheap O(mn) test;
    # it spares converging the bounded problem of an unbounded one.)
    gap0 <- NA_real_
    it0 <- st$phase_iter$optimisation
    early <- function(x, z) {
      if (st$nu_auto) {
        gap <- sum(prob$f * x) + sum(prob$b * z)
        k <- st$phase_iter$optimisation - it0
        if (is.na(gap0)) gap0 <<- sum(prob$f * v) + sum(prob$b * zfull)
        if (k >= .nu_window) {
          if (gap0 > 0 && gap > 0)
            st$ctrl$nu <- .nu_adapt(st$ctrl$nu, (gap / gap0)^(1 / k), L + 1L, st$nu0)
          gap0 <<- gap
          it0 <<- st$phase_iter$optimisation
        }
      }
      nx <- .norm2(x)
      if (nx <= R / 2) return(NULL)
      d <- .recession_direction(Q, x / nx)
      if (!is.null(d)) list(kind = "unbounded", d = d)
    }
    r <- .core_run(prob, v, zfull, tol, st, "optimisation", early = early,
                   chunk = if (!st$nu_auto) min(ctrl$chunk, 5L)
                           else if (ctrl$chunk >= .nu_window) .nu_window else 1L)
    v <- r$x
    zfull <- r$z
    zK <- r$z[seq_len(m)]
    st$v_opt <- v
    st$z_opt <- zK
    pol <- .polish(Q, zK)
    zrep <- if (pol$ok) pol$z else zK
    if (r$outcome == "early") return(.outcome(7L, v = v, z = NULL, d = r$value$d))
    if (r$outcome != "stopped") return(.limit_outcome(r, v = v, z = zrep))
    pobj <- sum(Q$f * v) + Q$c0
    dobj <- if (pol$ok) -sum(Q$b * pol$z) + Q$c0 else -Inf
    # The bound counts as active when x is in the outer half of the ball, or
    # when no dual point could be polished even at a tightened gap (then the
    # bounding cone's dual head stayed large: with a tiny f, say, the core's
    # tolerance is met long before x feels the bound).
    active <- .norm2(v) > R / 2 || (!pol$ok && tight < 1e-2)
    if (r$status == 3L && pobj < ctrl$target)
      return(.outcome(3L, v = v, z = zrep))
    if (r$status == 3L && pol$ok && dobj >= ctrl$target)
      return(.outcome(4L, v = v, z = zrep))
    if (r$status != 3L && pol$ok && .gap_ok(pobj, dobj, ctrl))
      return(.outcome(1L, v = v, z = pol$z))
    if (active) {
      d <- .recession(Q, v, st)
      if (!is.null(d$d)) return(.outcome(7L, v = v, z = NULL, d = d$d))
      if (!is.null(d$stop)) return(d$stop)
      if (rounds >= ctrl$max_radius_rounds)
        return(.outcome(8L, v = v, z = NULL, d = v / .norm2(v),
                        note = "the bound ||x|| <= R stayed active as R grew"))
      rounds <- rounds + 1L
      R <- R * ctrl$radius_growth
      zfull <- NULL
    } else {
      # The bound is inactive but the gap is above the tolerance: either the
      # objective estimate behind the core's tolerance was too large (run
      # again with the new estimate) or the polish widened the gap a little
      # (ask the core for a tighter gap).
      needed <- .core_tol(ctrl, tight, Q$c0, pobj)$abs
      if (Q$c0 == 0 || needed >= tol$abs) tight <- tight / 10
      retries <- retries + 1L
      if (tight < 1e-3 || retries > 8L || st$budget <= 0L)
        return(.outcome(2L, v = v, z = zrep))
    }
    if (st$budget <= 0L) return(.limit_outcome(list(outcome = "iteration_limit"), v = v, z = zrep))
  }
}

# d as a certificate of unboundedness, scaled to f'd = -1, or NULL: A d in
# the cones and f'd < 0, each with a margin relative to the data (the
# phases' A has unit columns).  The cone test is on the closed cones: the
# recession directions of many problems lie on their boundary (a block of
# A d that is zero), and d = x / ||x|| from a large iterate approaches them
# to about ||b|| / ||x||.
.recession_tol <- 1e-9
.recession_direction <- function(Q, d) {
  d <- d / .norm2(d)
  fd <- sum(Q$f * d)
  if (!is.finite(fd) || !(fd < -1e-6 * .norm2(Q$f))) return(NULL)
  Ad <- drop(Q$A %*% d)
  if (!(.cone_violation(Ad, Q$lay) <= .recession_tol * max(abs(Ad)))) return(NULL)
  d / -fd
}

# Is the problem unbounded?  v is the bounded problem's solution with the bound
# active; d = v / ||v|| scaled to f'd = -1 is the natural candidate.
.recession <- function(Q, v, st) {
  d0 <- v / .norm2(v)
  fd <- sum(Q$f * d0)
  if (!(fd < 0)) return(list())
  d0 <- d0 / -fd
  d <- .recession_direction(Q, d0)
  if (!is.null(d)) return(list(d = d))
  Qd <- list(A = rbind(Q$A, -Q$f), b = c(numeric(Q$m), -1),
             cones = c(Q$cones, 1L), n = Q$n, m = Q$m + 1L)
  Qd$lay <- .cone_layout(Qd$cones)
  ph <- .phase1(Qd, 10 * .norm2(d0), st, "direction", certify = FALSE)
  if (ph$outcome == "feasible") return(list(d = ph$v))
  if (ph$outcome == "stop") return(list(stop = ph$result))
  list()
}

.limit_outcome <- function(r, v, z) {
  switch(r$outcome,
         lapack = .outcome(12L, v = v, z = z, lapack_info = r$info),
         time_limit = .outcome(10L, v = v, z = z),
         iteration_limit = .outcome(9L, v = v, z = z),
         bad_start = .outcome(12L, v = v, z = z,
                              note = "internal error: no interior starting point could be formed"),
         .outcome(12L, v = v, z = z))
}

# Interrupted: return the last iterate that the core handed back (the last
# iterate of the optimisation phase when it has started).
.from_last <- function(st, red, code) {
  if (!is.null(st$v_opt)) return(.outcome(code, v = st$v_opt, z = st$z_opt))
  last <- st$last
  v <- if (!is.null(last)) last$x[seq_len(red$Q$n)]
  .outcome(code, v = v, z = NULL)
}
