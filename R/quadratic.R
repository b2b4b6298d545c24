# Quadratic objectives: minimise 1/2 x'Px + f'x over socp()'s constraints.
#
# The core minimises a linear objective over cones, so the quadratic term is
# lifted into one cone.  With F'F = P (F of r = rank P rows), one more
# variable t and a constant k > 0,
#     1/2 ||F x||^2 <= t   <=>   ||(sqrt(2) F x, t/k - k)|| <= t/k + k
# (both sides squared: (t/k + k)^2 - (t/k - k)^2 = 4t >= 2||F x||^2, and
# t/k + k >= 0 follows), and the problem becomes
#     minimise f'x + t  subject to  A x + b in K,  E x = g,  that cone,
# with n + 1 variables and one cone of r + 2 rows after the user's.  The
# lifted problem's cost grows with r: P is factored at its rank (a diagonal P
# directly, one row per nonzero entry; otherwise by its eigen-decomposition,
# eigenvalues below .psd_tol times the largest cut).
#
# k balances the cone: it is the rotated cone 2 u v >= ||F x||^2 with
# u = t/k, v = k, and a solve whose optimum has u and v of very different
# sizes (t in the thousands against v = 1 on a least-squares fit) crawls or
# fails, while no scaling of t's column or of the block's rows changes their
# ratio.  So k^2 is the size t is expected to have at the optimum
# (.cone_balance()), and a solve that fails with one guess is solved again
# with k rebalanced (.rebalanced_solve()).
#
# Mapping back.  At an optimum t = 1/2 x'Px, and the extra cone's dual
# w = (w_F, w_-, w_+) satisfies (w_- + w_+)/k = 1 (t's dual equation) and,
# by complementarity, w = (-F x, -(t/k - k), t/k + k) / 2 with F x scaled by
# sqrt(2), so that sqrt(2) F'w_F = -P x: the lifted dual equation
# A'z + E'y + sqrt(2) F'w_F = f is the QP's optimality condition
# P x + f = A'z + E'y, and the user's z and y are the lifted ones on the
# user's rows.  The lifted dual objective -b'z + g'y + k (w_- - w_+) =
# -b'z + g'y - t is the QP's dual objective.  Certificates carry over: an
# infeasibility certificate of the lifted problem has w_- = -w_+ (t's
# equation with no right-hand side), so w_F = 0 and (z, y) proves the
# user's constraints infeasible (b'z - g'y is the lifted value less
# 2 k w_+ <= 0); a recession direction (d, tau) has
# ||(sqrt(2) F d, tau/k)|| <= tau/k, so F d = 0 (P d = 0) and
# f'd < -tau <= 0.

# Eigenvalues below .psd_tol * max|eigenvalue| are taken as zero; one below
# -.psd_tol * max|eigenvalue| makes P indefinite.  P's symmetry is asked to
# the same relative accuracy.
.psd_tol <- 1e-10

# The checked quadratic term: NULL when there is none (P NULL or zero, the
# linear path unchanged), else list(P = the symmetric dense P, F = its
# factor, r x n).  A P negligible against f is zero as well: when
# max|P| X is below .negligible_quadratic times max|f|, X the data's scale
# of x (.data_x_scale()), the quadratic term changes the objective below
# rounding wherever x is of a size double precision holds (P = 1e-320 I
# against an f of 1: its factor, of 1e-160, cannot be worked with).
.negligible_quadratic <- 1e-30
.check_quadratic <- function(P, P0) {
  n <- P0$n
  if (is.null(P)) return(NULL)
  if (is.numeric(P) && is.null(dim(P)) && length(P) == 1L && n == 1L) P <- matrix(P, 1L, 1L)
  P <- .num_matrix(P, "P")
  if (nrow(P) != n || ncol(P) != n)
    .abort(sprintf("`P` is %d x %d but must be n x n = %d x %d (one row and column per variable)",
                   nrow(P), ncol(P), n, n))
  scale <- max(abs(P))
  if (scale * .data_x_scale(P0) <= .negligible_quadratic * max(abs(P0$f))) return(NULL)
  asym <- max(abs(P - t(P)))
  if (asym > .psd_tol * scale)
    .abort(sprintf("`P` must be symmetric: its largest |P - t(P)| is %.3g (largest |P| %.3g)",
                   asym, scale))
  P <- (P + t(P)) / 2
  list(P = P, F = .psd_factor(P))
}

# F with F'F = P, of P's rank; an indefinite P is refused.  The
# decomposition is of P's support only (the rows and columns with a nonzero
# entry: a quadratic term on some of the variables leaves the others out).
.psd_factor <- function(P) {
  d <- diag(P)
  # Zeros add nothing to a sum: equal sums mean no off-diagonal entry.
  if (sum(abs(P)) == sum(abs(d))) {
    .check_psd(min(d), max(abs(d)))
    keep <- which(d > .psd_tol * max(abs(d)))
    return(sqrt(d[keep]) * diag(1, nrow(P))[keep, , drop = FALSE])
  }
  support <- which(rowSums(P != 0) > 0)
  eig <- eigen(P[support, support, drop = FALSE], symmetric = TRUE)
  top <- max(abs(eig$values))
  .check_psd(min(eig$values), top)
  keep <- which(eig$values > .psd_tol * top)
  factor <- matrix(0, length(keep), nrow(P))
  factor[, support] <- t(eig$vectors[, keep, drop = FALSE]) * sqrt(eig$values[keep])
  factor
}

.check_psd <- function(lowest, top) {
  if (lowest < -.psd_tol * top)
    .abort(sprintf(paste("`P` must be positive semidefinite: its smallest eigenvalue is %.3g",
                         "(largest |eigenvalue| %.3g); minimising an indefinite quadratic is",
                         "not a convex problem"), lowest, top))
}

# The checked problem with its quadratic term lifted into one more cone
# (above); `quad` keeps the user's problem and the term for mapping back.
.lift_quadratic <- function(P0, Q, balance = .cone_balance(Q, P0), k = sqrt(balance[[1L]])) {
  n <- P0$n
  r <- nrow(Q$F)
  cone_rows <- rbind(cbind(sqrt(2) * Q$F, 0), c(numeric(n), 1 / k), c(numeric(n), 1 / k))
  lifted <- list(f = c(P0$f, 1), A = rbind(cbind(P0$A, 0), cone_rows),
                 b = c(P0$b, numeric(r), -k, k), cones = c(P0$cones, r + 2L),
                 E = if (!is.null(P0$E)) cbind(P0$E, 0), g = P0$g, n = n + 1L,
                 m = P0$m + r + 2L)
  # The lifted rows are all in the solve's order: the map back to the
  # user's rows and the names stay with the user's problem (P0$rows,
  # P0$labels), applied once the extra cone is taken off (.unlift_result()).
  lifted$cone_order <- P0$cone_order
  lifted$lift_rows <- r + 2L
  lifted$labels <- list(y = P0$labels$y)
  lifted$quad <- list(user = P0, P = Q$P, F = Q$F, k = k, balance = balance)
  lifted
}

# k of the extra cone (above): k^2 is the size t is expected to have at
# the optimum, 1/2 x'Px there.  When the minimiser of 1/2 x'Px + f'x on
# E x = g (the least-norm one) lies in the cones, it is the optimum and
# k^2 its value.  Otherwise the constraints hold x, and two sizes bound
# the guess: the minimiser's value f'P^+f / 2 (as a QP's optimum often
# has it: the constraints move x but little), and the quadratic at the
# data's scale of x, X^2 tr(P) / (2 rank P) with X at least 1
# (.data_x_scale(); as a P large against f has it, whose minimiser is
# near 0 but infeasible), each at least 1.  The larger is the first guess,
# the smaller the second, for a solve that fails at the first
# (.rebalanced_solve()); a minimiser in the cones gives its value twice.
# The minimiser's value alone is off by the square of P's scale against
# f's: with P scaled by s and f fixed it moves as 1/s while t moves as s,
# and the lifted solve then fails.
.cone_balance <- function(Q, P0) {
  x <- .unconstrained_minimiser(Q, P0)
  s <- drop(P0$A %*% x) + P0$b
  scale <- max(abs(P0$A)) * max(abs(x)) + max(abs(P0$b))
  at_minimiser <- sum(x * drop(Q$P %*% x)) / 2
  at_scale <- max(1, .data_x_scale(P0))^2 * sum(diag(Q$P)) / (2 * nrow(Q$F))
  guesses <- pmax(1, c(at_minimiser, at_scale))
  guesses[!is.finite(guesses)] <- 1
  t <- if (all(is.finite(s)) && .cone_violation(s, P0$cones) <= 1e-9 * scale && at_minimiser > 0)
    rep(at_minimiser, 2L) else sort(guesses, decreasing = TRUE)
  pmin(1e200, pmax(1e-200, t))
}

# A minimiser of 1/2 x'Px + f'x subject to E x = g (0 where it is not
# finite).  Without E, from P's factor F'F = P, whose rows are orthogonal
# (F = diag(sqrt(lambda)) V'): x = -P^+ f = -F' diag(1 / lambda^2) F f, the
# least-norm one, in O(r n); with E, from the KKT system [P E'; E 0] by
# least squares.
.unconstrained_minimiser <- function(Q, P0) {
  me <- if (is.null(P0$E)) 0L else nrow(P0$E)
  if (me == 0L) {
    lambda <- rowSums(Q$F^2)
    x <- -drop(crossprod(Q$F, drop(Q$F %*% P0$f) / lambda^2))
    return(replace(x, !is.finite(x), 0))
  }
  P <- Q$P
  kkt <- rbind(cbind(P, t(P0$E)), cbind(P0$E, matrix(0, me, me)))
  sol <- qr.coef(qr(kkt, tol = 1e-10), c(-P0$f, P0$g))
  x <- sol[seq_len(P0$n)]
  replace(x, !is.finite(x), 0)
}

# The size of x the constraints set: the median distance from the origin
# of the blocks' boundaries, ||b_j|| / ||A_j||, and of the equalities'
# hyperplanes, |g_i| / ||E_i|| (those that do not pass through it); 1 when
# every one does.
.data_x_scale <- function(P0) {
  block <- rep.int(seq_along(P0$cones), P0$cones)
  d <- if (length(block))
    sqrt(drop(rowsum(P0$b^2, block, reorder = FALSE)) /
           drop(rowsum(rowSums(P0$A^2), block, reorder = FALSE)))
  if (!is.null(P0$E)) d <- c(d, abs(P0$g) / sqrt(rowSums(P0$E^2)))
  d <- d[is.finite(d) & d > 0]
  if (length(d)) stats::median(d) else 1
}

# The solve's start in the lifted problem's terms: t strictly inside its cone
# (t = x'Px + 1 gives 4t - 2||F x||^2 = 2 x'Px + 4 > 0), and the extra
# cone's dual as at an optimum through x (above) with its scalar raised
# strictly inside: w = (-F x / sqrt(2), -a, k + a), a = x'Px / (4k) + k/2,
# for which (w_- + w_+)/k = 1 and ||w_F||^2 + a^2 < (k + a)^2 (that is
# x'Px / 2 < k^2 + 2 k a).  With no x, w_F = 0.
.check_start <- function(x, z, P0) {
  q <- P0$quad
  if (is.null(q)) {
    return(list(x = if (!is.null(x)) .check_x(x, P0), z = if (!is.null(z)) .check_z(z, P0)))
  }
  xu <- if (!is.null(x)) .check_x(x, q$user)
  zu <- if (!is.null(z)) .check_z(z, q$user)
  Fx <- if (!is.null(xu)) drop(q$F %*% xu) else numeric(nrow(q$F))
  xPx <- sum(Fx^2)
  k <- q$k
  a <- xPx / (4 * k) + k / 2
  list(x = if (!is.null(xu)) .check_x(c(xu, xPx + 1), P0),
       z = if (!is.null(zu)) .check_z(c(zu, -Fx / sqrt(2), -a, k + a), P0))
}

# The "vantor_socp" result of a solve; a lifted problem's in the user's
# terms.  (When the lifted solve found neither a point nor a proof, the
# native solve has already tried the constraints alone: src/pipeline/
# follow_up.h.)
.fit_result <- function(native, P0, ctrl, call) {
  fit <- .result(native, P0, ctrl, call)
  if (is.null(P0$quad)) fit else .unlift_result(fit, P0)
}

# A lifted solve that ends without a clean outcome (optimal_inaccurate, an
# inaccurate proof, the iteration limit, a solver error) is most often one
# whose k was far from the optimum's sqrt(t): the iterates crawl with u and
# v of the rotated cone far apart.  It is solved once more, within the
# iterations and time left, with k^2 = 1/2 x'Px at its last x when that is
# more than 10 times off k^2 (after an inaccurate optimum, a limit or an
# error, whose x is near the optimum; an inaccurate proof's is not), else
# the other estimate of .cone_balance();
# the second solve starts from the first one's x when that is near the
# optimum, else cold.  When k is a guess (the minimiser is infeasible) the
# first solve has half the iterations (.first_attempt_control()), and one
# that spends them near an optimum with k about right is continued from
# its x with the rest.  The second result is kept when it is better, and
# the second solve is listed in follow_ups.
.rebalanced_solve <- function(fit, P0, ctrl, call, rates, started, native_ctrl = ctrl) {
  q <- P0$quad
  if (is.null(q) || !fit$status_code %in% c(2L, 6L, 8L, 9L, 12L)) return(fit)
  x <- fit$x
  near_optimum <- fit$status_code %in% c(2L, 9L, 12L) && length(x) && all(is.finite(x))
  tx <- if (near_optimum) sum(x * drop(q$P %*% x)) / 2 else NA_real_
  far <- function(t) is.finite(t) && t > 0 && abs(log10(t / q$k^2)) > 1
  t_new <- if (far(tx)) tx else if (fit$status_code == 9L && near_optimum) q$k^2 else
    if (far(q$balance[[2L]])) q$balance[[2L]] else return(fit)
  left <- ctrl$max_iter - fit$iterations[["total"]]
  if (left < 1L || .now() - started >= ctrl$time_limit) return(fit)
  lifted <- .lift_quadratic(q$user, q[c("P", "F")], q$balance, sqrt(t_new))
  start <- if (is.finite(tx)) tryCatch(.check_start(unname(x), NULL, lifted)$x,
                                       error = function(e) NULL)
  again <- native_ctrl
  again$max_iter <- as.integer(left)
  second <- .fit_result(.native_solve(lifted, start, NULL, again, rates, started), lifted,
                        ctrl, call)
  row <- data.frame(stage = if (t_new == q$k^2) "lifted_continued" else "lift_rebalanced",
                    status = second$status, status_code = second$status_code,
                    iterations = second$iterations[["total"]], seconds = second$time,
                    objective = second$objective, stringsAsFactors = FALSE)
  kept <- if (.outcome_rank(second) < .outcome_rank(fit)) second else fit
  kept$iterations <- fit$iterations + second$iterations
  table <- rbind(fit$follow_ups, second$follow_ups, row)
  if (is.null(kept$follow_ups))
    return(structure(append(unclass(kept), list(follow_ups = table),
                            after = match("time", names(kept))), class = class(kept)))
  kept$follow_ups <- table
  kept
}

# The controls of a lifted problem's first solve: half the iterations when
# its k is a guess (.cone_balance() has two), so that a second solve with
# k rebalanced has the rest.
.first_attempt_control <- function(ctrl, P0) {
  q <- P0$quad
  if (!is.null(q) && q$balance[[1L]] != q$balance[[2L]] && ctrl$max_iter >= 2L)
    ctrl$max_iter <- ctrl$max_iter %/% 2L
  ctrl
}

# Outcomes from best to worst for .rebalanced_solve(): an optimum, a sound
# proof or a target, an inaccurate optimum, anything else.
.outcome_rank <- function(fit) {
  code <- fit$status_code
  if (code == 1L) 1L else if (code %in% c(3L, 4L, 5L, 7L)) 2L else if (code == 2L) 3L else 4L
}

# x without t, z without the extra cone's rows (kept in fit$quadratic), the
# objective 1/2 x'Px + f'x, and the certificate checked on the user's data.
# An optimum's pair is made the user's own (.qp_pair()); the history stays
# the lifted problem's.
.unlift_result <- function(fit, lifted) {
  q <- lifted$quad
  U <- q$user
  extra <- U$m + seq_len(nrow(q$F) + 2L)
  fit$quadratic <- list(rank = nrow(q$F), t = if (length(fit$x)) fit$x[U$n + 1L],
                        z = fit$z[extra])
  if (length(fit$x)) fit$x <- fit$x[seq_len(U$n)]
  fit$z <- fit$z[seq_len(U$m)]
  if (is.finite(fit$objective) && length(fit$x) && all(is.finite(fit$x))) {
    fit$objective <- sum(U$f * fit$x) + sum(fit$x * drop(q$P %*% fit$x)) / 2
    if (fit$status %in% c("optimal", "optimal_inaccurate") && all(is.finite(fit$z)))
      fit <- .qp_pair(fit, U, q$P)
    fit$gap <- fit$objective - fit$dual_objective
  }
  if (!is.null(fit$certificate)) {
    fit$certificate <- .unlift_certificate(fit$certificate, q)
    if (!.certificate_proves(fit$certificate, U, q$P)) fit <- .without_proof(fit)
  }
  .in_user_rows(fit, U)
}

# The lifted pair meets the lifted problem's conditions, but the user's
# stationarity P x + f = A'z + E'y holds only through the extra cone's
# complementarity, w_F = -F x / sqrt(2), that is to about the square root of
# the gap.  So the pair is rebuilt in the user's terms, and its dual
# objective, residuals and status are then those of the returned pair.
# Several rebuilds compete (.qp_candidates()), each judged by its own gap
# and residuals (.judge_qp_pair()): the first that meets the tolerance is
# kept, else the best by status and then |gap|.  None is best everywhere:
# the polish on the face of active half-lines is exact where that face has
# unique multipliers, but where it has dependent rows (a feasible set
# without interior) its multipliers are large along the dependence and
# the rounding of A_a x + b_a = 0 times them is the gap; the correction of
# the solve's own z keeps that z's spread.
.qp_pair <- function(fit, U, P) {
  best <- NULL
  for (candidate in .qp_candidates(fit, U, P)) {
    # A rebuild whose factorisation fails (LAPACK on a singular or
    # overflowed system) gives no pair; the others still compete.
    pair <- tryCatch(candidate(), error = function(e) NULL)
    if (is.null(pair)) next
    judged <- .judged_qp_pair(fit, pair, U, P)
    if (is.null(best) || .pair_rank(judged, U) < .pair_rank(best, U)) best <- judged
    if (best$status_code == 1L) break
  }
  best
}

# The rebuilt pairs in the order they are tried, as functions (each costs a
# factorisation; they are made only while none meets the tolerance): the
# polish on the first face of half-lines (.face_points()) where its
# multipliers are nonnegative, z corrected onto the stationarity at the
# returned x (.correct_duals()), the polish on the other face, then z
# corrected at each face's x with the correction confined to
# the face's rows, x made stationary where no row sees it
# (.stationary_in_null_space()), and Newton's method on the faces of every
# kind (.complementary_pair()).  A function may return NULL: no pair.
.qp_candidates <- function(fit, U, P) {
  point <- .face_points(fit, U, P)
  polished <- function(i) function() {
    pt <- point(i)
    if (!is.null(pt) && pt$multipliers_ok) pt[c("x", "z", "y")]
  }
  at_face <- function(i) function() {
    pt <- point(i)
    if (is.null(pt)) return(NULL)
    duals <- .correct_duals(pt$x, fit$z[pt$rows], .face_problem(U, pt$rows), P)
    z <- numeric(U$m)
    z[pt$rows] <- duals$z
    list(x = pt$x, z = z, y = duals$y)
  }
  corrected <- function() c(list(x = fit$x), .correct_duals(fit$x, fit$z, U, P))
  stationary <- function() {
    x <- .stationary_in_null_space(fit$x, U, P)
    c(list(x = x), .correct_duals(x, fit$z, U, P))
  }
  faces <- seq_len(attr(point, "count"))
  c(lapply(head(faces, 1L), polished), list(corrected), lapply(faces[-1L], polished),
    lapply(faces, at_face),
    if (U$m + NROW(U$E) < U$n) list(stationary), list(function() .complementary_pair(fit, U, P)))
}

# The pair that solves the optimality conditions on the faces the returned
# pair picks out, by Newton's method from it.  A block is active when its
# dual's larger spectral value (t + ||h|| of a block (h, t)) exceeds its
# slack's smaller one (t - ||h||, the slack's distance from the boundary).
# An active half-line has s_j = 0 and a multiplier; an active
# larger cone whose slack keeps one spectral value far above the other
# lies on a ray: s_j on the boundary, t - ||h|| = 0, and z_j = beta (-e, 1)
# with e = h / ||h|| (so s_j'z_j = 0 and z_j is in the cone for beta >= 0);
# any other active cone is zero, s_j = 0 with a free multiplier; an
# inactive block has z_j = 0.  With x, the betas, the multipliers and y as
# unknowns, these and P x + f = A'z + E'y, E x = g are as many equations,
# whose Jacobian [H -G'; G 0] has G's rows the active rows' gradients
# ((-e, 1)'A_j for a ray) and H = P + sum beta_j / ||h_j|| A_h'(I - e e')A_h.
# The polish on a face of half-lines is its linear case; on a ray the face
# itself moves with x, which the correction of z alone cannot follow.  NULL
# when no block is active or the iteration does not converge.
.complementary_pair <- function(fit, U, P) {
  faces <- .active_kinds(drop(U$A %*% fit$x) + U$b, fit$z, U$cones,
                         .row_sizes(U$A, fit$x, U$b))
  if (!any(faces$kind != "inactive")) return(NULL)
  u <- .kkt_unknowns(fit, faces, U)
  # Each step factors a dense system of the unknowns' size: the iteration
  # stops once it has spent a quarter of the solve's own time (a second
  # at least), and is not begun when one step would take longer (at 1e9
  # flops a second).
  started <- .now()
  budget <- max(1, fit$time / 4)
  if (length(u)^3 / 3 > 1e9 * budget) return(NULL)
  best <- NULL
  for (iteration in 1:8) {
    if (.now() - started > budget) break
    sys <- .kkt_system(u, faces, U, P)
    if (is.null(sys) || !all(is.finite(sys$residual)) || !all(is.finite(sys$jacobian))) break
    norm <- max(abs(sys$residual)) / sys$scale
    if (!is.null(best) && norm >= best$norm) break
    best <- list(u = u, norm = norm)
    if (norm <= 1e-15) break
    step <- .newton_step(sys$jacobian, -sys$residual)
    if (is.null(step) || !all(is.finite(step))) break
    u <- u + step
  }
  if (is.null(best) || best$norm > 1e-12) return(NULL)
  .kkt_pair(best$u, faces, U)
}

# The solution of J step = r, J equilibrated symmetrically (D J D with D
# the inverse square roots of its rows' largest entries: P far larger than
# A leaves the plain system singular to LU); by least squares where LU
# fails.
.newton_step <- function(J, r) {
  d <- 1 / sqrt(pmax(apply(abs(J), 1L, max), .Machine$double.xmin))
  scaled <- d * t(d * t(J))
  w <- tryCatch(solve(scaled, d * r), error = function(e) {
    v <- qr.coef(qr(scaled), d * r)
    replace(v, is.na(v), 0)
  })
  d * w
}

# Each block's kind (inactive, half-line, ray, zero) and rows; a slack
# whose larger spectral value is below 1e-6 of its rows' size (`sizes`,
# |A_i| |x| + |b_i|) is zero, not a ray.
.active_kinds <- function(s, z, cones, sizes) {
  ends <- cumsum(cones)
  starts <- ends - cones + 1L
  spectral <- function(v, j) {
    h <- if (cones[j] > 1L) sqrt(sum(v[starts[j]:(ends[j] - 1L)]^2)) else 0
    c(v[ends[j]] + h, v[ends[j]] - h)
  }
  kind <- vapply(seq_along(cones), function(j) {
    ls <- spectral(s, j)
    lz <- spectral(z, j)
    if (!(lz[1L] > ls[2L])) return("inactive")
    if (cones[j] == 1L) return("half_line")
    ray <- ls[1L] > 100 * max(ls[2L], 0) && ls[1L] > 1e-6 * max(sizes[starts[j]:ends[j]])
    if (ray) "ray" else "zero"
  }, "")
  list(kind = kind, starts = starts, ends = ends)
}

.row_sizes <- function(A, x, b) drop(abs(A) %*% abs(x)) + abs(b)

# The unknowns (x, beta per ray, each half-line's and zero cone's
# multipliers, y) at the returned pair.
.kkt_unknowns <- function(fit, faces, U) {
  duals <- unlist(lapply(seq_along(faces$kind), function(j) {
    rows <- faces$starts[j]:faces$ends[j]
    switch(faces$kind[j], inactive = NULL, ray = fit$z[faces$ends[j]], fit$z[rows])
  }))
  c(fit$x, duals, if (!is.null(U$E)) fit$y)
}

# z on the user's rows and the pieces of the system at unknowns u: the
# active rows' gradients G (one per ray, half-line or zero cone's row) and
# the rays' directions.
.kkt_parts <- function(u, faces, U) {
  n <- U$n
  x <- u[seq_len(n)]
  s <- drop(U$A %*% x) + U$b
  z <- numeric(U$m)
  at <- n
  G <- list()
  curvature <- matrix(0, n, n)
  for (j in which(faces$kind != "inactive")) {
    rows <- faces$starts[j]:faces$ends[j]
    Aj <- U$A[rows, , drop = FALSE]
    if (faces$kind[j] == "ray") {
      head <- rows[-length(rows)]
      h <- sqrt(sum(s[head]^2))
      if (!(h > 0)) return(NULL)
      e <- s[head] / h
      beta <- u[at + 1L]
      at <- at + 1L
      dbar <- c(-e, 1)
      z[rows] <- beta * dbar
      G[[length(G) + 1L]] <- drop(crossprod(dbar, Aj))
      Ah <- U$A[head, , drop = FALSE]
      curvature <- curvature + beta / h * (crossprod(Ah) - tcrossprod(crossprod(Ah, e)))
    } else {
      z[rows] <- u[at + seq_along(rows)]
      at <- at + length(rows)
      G[[length(G) + 1L]] <- Aj
    }
  }
  list(x = x, s = s, z = z, G = do.call(rbind, G), curvature = curvature,
       y = if (!is.null(U$E)) u[at + seq_len(nrow(U$E))])
}

# The residual of the optimality conditions on the faces, its scale and
# the Jacobian.
.kkt_system <- function(u, faces, U, P) {
  parts <- .kkt_parts(u, faces, U)
  if (is.null(parts)) return(NULL)
  s <- parts$s
  on_face <- unlist(lapply(which(faces$kind != "inactive"), function(j) {
    rows <- faces$starts[j]:faces$ends[j]
    if (faces$kind[j] == "ray") s[faces$ends[j]] - sqrt(sum(s[rows[-length(rows)]]^2)) else s[rows]
  }))
  grad <- drop(P %*% parts$x) + U$f
  Ey <- if (!is.null(U$E)) drop(crossprod(U$E, parts$y)) else 0
  stationarity <- grad - drop(crossprod(U$A, parts$z)) - Ey
  G <- rbind(parts$G, U$E)
  k <- NROW(G)
  jacobian <- rbind(cbind(P + parts$curvature, -t(G)), cbind(G, matrix(0, k, k)))
  scale <- max(1, abs(U$f), abs(U$b), max(abs(U$A), abs(P)) * max(abs(parts$x)),
               drop(crossprod(abs(U$A), abs(parts$z))))
  list(residual = c(stationarity, on_face, if (!is.null(U$E)) drop(U$E %*% parts$x) - U$g),
       scale = scale, jacobian = jacobian)
}

.kkt_pair <- function(u, faces, U) {
  parts <- .kkt_parts(u, faces, U)
  if (!is.null(parts)) list(x = parts$x, z = parts$z, y = parts$y)
}

# x moved within the null space N of the constraints' rows (A and E), where
# no row sees it, to the objective's stationarity there: N'(P (x + N w) + f)
# = 0, by least squares where N'PN is singular.  The lifted solve fixes
# those directions only through P, to about the square root of its gap, and
# where P is nearly singular on them x is far off while the objective is
# not; no z then meets P x + f = A'z + E'y.
.stationary_in_null_space <- function(x, U, P) {
  N <- .null_basis(rbind(U$A, U$E), U$n)
  if (ncol(N) == 0L) return(x)
  H <- crossprod(N, P %*% N)
  w <- qr.coef(qr(H, tol = 1e-14), -drop(crossprod(N, drop(P %*% x) + U$f)))
  x + drop(N %*% replace(w, is.na(w), 0))
}

# The user's problem on the rows of a face: those half-lines alone.
.face_problem <- function(U, rows) {
  U$A <- U$A[rows, , drop = FALSE]
  U$b <- U$b[rows]
  U$cones <- rep.int(1L, length(rows))
  U$m <- length(rows)
  U
}

# The fit with a rebuilt pair: its objective, dual objective and verdict.
.judged_qp_pair <- function(fit, pair, U, P) {
  fit[c("x", "z", "y")] <- pair[c("x", "z", "y")]
  xPx <- sum(fit$x * drop(P %*% fit$x))
  fit$objective <- sum(U$f * fit$x) + xPx / 2
  fit$dual_objective <- -sum(U$b * fit$z) + (if (!is.null(U$E)) sum(U$g * fit$y) else 0) -
    xPx / 2
  .judge_qp_pair(fit, U, P)
}

# Rank of a judged pair, smaller better: its status (optimal, inaccurate,
# far), then whether x keeps its constraints to 1e-6 of the data's scale (a
# rebuild that moved x off them is no estimate of the solution, whatever
# its gap), then the larger of |gap| relative to the objective and its dual
# residuals relative to the data.
.pair_rank <- function(fit, U) {
  res <- fit$residuals
  data <- max(1, abs(c(U$b, U$f, U$g)), max(abs(U$A), abs(U$E %||% 0)) * max(abs(fit$x)))
  off <- max(res[c("primal_cone", "equality")], na.rm = TRUE) > 1e-6 * data
  gap <- abs(fit$objective - fit$dual_objective) /
    max(1, min(abs(fit$objective), abs(fit$dual_objective)))
  worst <- max(gap, res[c("dual_cone", "dual_equation")] / data)
  fit$status_code + 0.5 * off + 0.25 * (if (is.finite(worst)) min(worst, 1) else 1)
}

# z + Delta with Z'A'Delta = Z'r, r = P x + f - A'z and Z a basis of E's
# null space, of least Dikin norm at z: Delta = W^(1/2) v for the least-norm
# v with (W^(1/2) A Z)'v = Z'r, W the inverse barrier Hessian at z (from the
# QR factors of W^(1/2) A Z, whose condition is the square root of the
# normal matrix's).  A correction of Dikin norm below 1 stays inside the
# cones; a larger one is kept when it leaves them by at most 1e-9 of z's
# size, else the least Euclidean correction is tried, else z stays.  y is
# then the least-squares solution of E'y = P x + f - A'z.
.correct_duals <- function(x, z, U, P) {
  grad <- drop(P %*% x) + U$f
  Z <- .null_basis(U$E, U$n)
  r <- drop(crossprod(Z, grad - drop(crossprod(U$A, z))))
  size <- max(abs(grad), drop(crossprod(abs(U$A), abs(z))))
  AZ <- U$A %*% Z
  inside <- function(v) .cone_violation(v, U$cones) <= 1e-9 * max(abs(v))
  for (dikin in c(TRUE, FALSE)) {
    B <- if (dikin) .dikin_sqrt(z, AZ, U$cones) else AZ
    v <- .least_norm(B, r, size)
    if (is.null(v)) next
    cand <- z + if (dikin) drop(.dikin_sqrt(z, matrix(v), U$cones)) else v
    if (all(is.finite(cand)) && inside(cand)) {
      z <- cand
      break
    }
  }
  # With fewer rows than Z's columns (z = 0 on a block the core left it at,
  # say) no correction solves the equation: the least-squares z projected
  # onto the cones, kept when it leaves a smaller residual.
  if (nrow(AZ) < ncol(AZ)) {
    ls <- qr.coef(qr(t(AZ)), drop(crossprod(Z, grad)))
    ls <- .project_onto_cones(replace(ls, is.na(ls), 0), U$cones)
    fit_of <- function(v) max(abs(crossprod(AZ, v) - crossprod(Z, grad)))
    if (all(is.finite(ls)) && fit_of(ls) < fit_of(z)) z <- ls
  }
  y <- if (!is.null(U$E)) .least_norm_rows(U$E, grad - drop(crossprod(U$A, z)))
  list(z = z, y = y)
}

# An orthonormal basis of the null space of E (n x n - rank E; the identity
# without E).
.null_basis <- function(E, n) {
  if (is.null(E)) return(diag(1, n))
  q <- qr(t(E), tol = 1e-10)
  if (q$rank == 0L) return(diag(1, n))
  if (q$rank >= n) return(matrix(0, n, 0L))
  qr.Q(q, complete = TRUE)[, (q$rank + 1L):n, drop = FALSE]
}

# The least-norm v with B'v = r (B of full column rank: Householder QR
# without a rank decision, whose columns may differ in size by far more
# than a rank test allows), or NULL when it does not solve B'v = r.  A rank
# deficient B (the rows of a face that fix x only with P's help, or
# dependent ones) has a v only when r lies in its range: then a basic
# solution, from QR of B' with each column's rank test against its own size.
# `size` is that of the terms r was computed from: an r at their rounding
# is solved to that rounding.
.least_norm <- function(B, r, size = 0) {
  if (ncol(B) == 0L) return(numeric(nrow(B)))
  if (!all(is.finite(B)) || !all(is.finite(r))) return(NULL)
  scale <- function(v) max(abs(r), crossprod(abs(B), abs(v)), 1e-3 * size)
  solves <- function(v) !is.null(v) && all(is.finite(v)) &&
    max(abs(crossprod(B, v) - r)) <= 1e-10 * scale(v)
  v <- if (nrow(B) >= ncol(B)) .least_norm_full_rank(B, r)
  if (solves(v)) return(v)
  v <- qr.coef(qr(t(B), tol = 1e-10), r)
  v <- replace(v, is.na(v), 0)
  if (solves(v)) v
}

.least_norm_full_rank <- function(B, r) {
  q <- qr(B, LAPACK = TRUE)
  # A zero on R's diagonal: B is rank deficient.
  w <- tryCatch(backsolve(qr.R(q), r[q$pivot], transpose = TRUE), error = function(e) NULL)
  if (!is.null(w)) drop(qr.qy(q, c(w, numeric(nrow(B) - ncol(B)))))
}

# The least-squares y of E'y = r (dependent rows of E get 0).
.least_norm_rows <- function(E, r) {
  y <- qr.coef(qr(t(E), tol = 1e-10), r)
  replace(y, is.na(y), 0)
}

# W^(1/2) V block by block, W = z z' - (det/2) J the inverse barrier
# Hessian at z (J = -1 on a head, +1 on a tail): with w the square root of z
# in the cone's algebra (tail w_t = sqrt((t + sqrt det)/2), head h/(2 w_t)),
# W^(1/2) v = (2 w (w'v) - sqrt(det) J v) / sqrt 2.
.dikin_sqrt <- function(z, V, cones) {
  block <- rep.int(seq_along(cones), cones)
  ends <- cumsum(cones)
  tail <- z[ends]
  heads <- sqrt(drop(rowsum(replace(z^2, ends, 0), block, reorder = FALSE)))
  root_det <- sqrt(pmax(0, (tail - heads) * (tail + heads)))
  wt <- sqrt(pmax(0, (tail + root_det) / 2))
  w <- z / (2 * wt[block])
  w[ends] <- wt
  wv <- unname(rowsum(w * V, block, reorder = FALSE))
  sign <- replace(rep(-1, length(z)), ends, 1)
  (2 * w * wv[block, , drop = FALSE] + root_det[block] * -sign * V) / sqrt(2)
}

# The pair's residuals in the user's problem (cone violation of A x + b,
# max|E x - g|, cone violation of z, max|P x + f - A'z - E'y|), and the
# status its gap and residuals earn: optimal when the gap meets the
# tolerance and every residual is within 1e-6 of its scale (a block of
# A x + b against max|A_j| max|x| + max|b_j|, z against max|z|, column k
# of the dual equation against |f_k|, max|P_k| max|x| and its columns of A
# and E times max|z| and max|y|), else optimal_inaccurate.
.judge_qp_pair <- function(fit, U, P) {
  x <- fit$x
  z <- fit$z
  y <- fit$y
  col_max <- function(M) if (is.null(M) || nrow(M) == 0L) 0 else apply(abs(M), 2L, max)
  s <- drop(U$A %*% x) + U$b
  r <- drop(P %*% x) + U$f - drop(crossprod(U$A, z)) -
    (if (!is.null(U$E)) drop(crossprod(U$E, y)) else 0)
  ex <- if (!is.null(U$E)) max(abs(drop(U$E %*% x) - U$g)) else NA_real_
  fit$residuals[] <- c(.cone_violation(s, U$cones), ex, .cone_violation(z, U$cones), max(abs(r)))
  xmax <- max(abs(x))
  row_scale <- .block_max(if (U$m) apply(abs(U$A), 1L, max) * xmax + abs(U$b), U$cones)
  zmax <- if (length(z)) max(abs(z)) else 0
  col_scale <- pmax(abs(U$f), col_max(P) * xmax, col_max(U$A) * zmax,
                    col_max(U$E) * (if (length(y)) max(abs(y)) else 0))
  within <- function(tol) all(.block_violation(s, U$cones) <= tol * row_scale) &&
    fit$residuals[["dual_cone"]] <= tol * zmax && all(abs(r) <= tol * col_scale) &&
    (is.null(U$E) || all(abs(drop(U$E %*% x) - U$g) <= tol * (col_max(t(U$E)) * xmax + abs(U$g))))
  .with_gap_verdict(fit, within(1e-6), within(.close_tol), .gap_rounding(fit, U, P))
}

# A bound on the rounding of the pair's gap f'x + x'Px + b'z - g'y, computed
# from terms far larger than itself where P is large against f (x'Px of
# 1e9 for an objective of 4): 64 eps times the sum of the terms' sizes.  A
# gap within it is zero as far as double precision tells.
.gap_rounding <- function(fit, U, P) {
  x <- fit$x
  terms <- c(U$f * x, x * drop(P %*% x), U$b * fit$z, if (!is.null(U$E)) U$g * fit$y)
  64 * .Machine$double.eps * (sum(abs(terms)) + sum(abs(x) * drop(abs(P) %*% abs(x))))
}
# x, z and the certificate's z and d in the user's rows and with the user's
# names, and the user's problem's sizes.
.in_user_rows <- function(fit, U) {
  fit$x <- .named(fit$x, U$labels$x)
  fit$z <- .named(.to_user_rows(fit$z, U$rows), U$labels$z)
  cert <- fit$certificate
  if (!is.null(cert$z)) cert$z <- .named(.to_user_rows(cert$z, U$rows), U$labels$z)
  if (!is.null(cert$d)) cert$d <- .named(cert$d, U$labels$x)
  if (!is.null(cert)) fit$certificate <- cert
  fit$dims <- .dims(U)
  fit
}

.unlift_certificate <- function(cert, q) {
  U <- q$user
  if (cert$type == "infeasibility") {
    cert$z <- cert$z[seq_len(U$m)]
    r <- drop(crossprod(U$A, cert$z))
    by <- 0
    if (!is.null(cert$y)) {
      r <- r + drop(crossprod(U$E, cert$y))
      by <- sum(U$g * cert$y)
    }
    cert$checks[] <- c(.cone_violation(cert$z, U$cones), max(abs(r)), sum(U$b * cert$z) - by)
  } else if (cert$type == "recession") {
    # F d = 0 holds to about the square root of the lifted cone's violation
    # (||(sqrt(2) F d, tau)|| <= tau): d is projected onto P's null space,
    # which moves A d and f'd by as little.
    d <- drop(qr.resid(qr(t(q$F)), cert$d[seq_len(U$n)]))
    cert$d <- d
    cert$checks[] <- c(.cone_violation(drop(U$A %*% d), U$cones),
                       if (is.null(U$E)) 0 else max(abs(U$E %*% d)), sum(U$f * d))
    cert$checks <- c(cert$checks, "max|P d|" = max(abs(q$P %*% d)))
  }
  cert
}

# Whether a certificate in the user's terms proves: normalised to a margin
# of 1 (b'z - g'y = -1, or f'd = -1), its residuals within 1e-6 of the
# data's scale (max(1, largest |A|, |E|, |f|) for A'z + E'y = 0 and z's
# cones; max(1, largest |A|, |E|, |b|, |g|, |P|) for A d in K, E d = 0 and
# P d = 0).  The lifted solve's own test is on the lifted problem, where
# the extra cone's rows can carry what the user's rows do not.
.certificate_proves <- function(cert, U, P) {
  mx <- function(M) if (is.null(M) || !length(M)) 0 else max(abs(M))
  if (cert$type == "infeasibility") {
    margin <- -cert$checks[["b'z - g'y"]]
    scale <- max(1, mx(U$A), mx(U$E), mx(U$f))
    return(is.finite(margin) && margin > 0 &&
             max(cert$checks[["cone_violation"]], cert$checks[["max|A'z + E'y|"]]) <=
               1e-6 * scale * margin)
  }
  if (cert$type == "recession") {
    margin <- -cert$checks[["f'd"]]
    scale <- max(1, mx(U$A), mx(U$E), mx(U$b), mx(U$g), mx(P))
    return(is.finite(margin) && margin > 0 &&
             max(cert$checks[c("cone_violation", "max|E d|", "max|P d|")]) <= 1e-6 * scale * margin)
  }
  TRUE
}

# A proof that does not prove: the inaccurate form of its status, without
# the certificate (as the native result has for an unsound one).
.without_proof <- function(fit) {
  code <- if (fit$status_code == 5L) 6L else if (fit$status_code == 7L) 8L else fit$status_code
  statuses <- .vocabulary()$statuses
  fit$status <- statuses$status[code]
  fit$status_code <- code
  fit$status_meaning <- statuses$meaning[code]
  fit$dual_objective <- NaN
  fit$gap <- NaN
  fit["certificate"] <- list(NULL)
  fit
}

# Where every active block is a half-line, the face it identifies gives the
# optimum exactly: x, the active rows' multipliers and y solve
#     P x + f = A_a'z_a + E'y,   A_a x + b_a = 0,   E x = g
# (a half-line is active when its dual exceeds its slack, or, failing
# that face, when it does so relative to the largest of each: with P large
# against A the duals that matter are large and a slack of 1 is a tight
# one), here for the step dx from the returned x, so that where the system
# is singular (P singular on the face, dependent active rows) the
# least-squares solution leaves x where the face does not fix it.  A face's
# point is kept when the system is solved and A x + b lies in the cones to
# rounding of the data's scale; its multipliers are the pair's when they
# are nonnegative (`multipliers_ok`).  An active block of a larger cone
# leaves the face curved: no point.  Returned as a function of the face's
# number (attribute `count`: how many), each point solved when asked for.
.face_points <- function(fit, U, P) {
  s <- drop(U$A %*% fit$x) + U$b
  ends <- cumsum(U$cones)
  z <- fit$z[ends]
  faces <- unique(list(z > s[ends], z / max(abs(z)) > s[ends] / max(abs(s))))
  faces <- Filter(function(active) !anyNA(active) && !any(active & U$cones > 1L), faces)
  # Each face's point is solved when first asked for, once.
  points <- vector("list", length(faces))
  solved <- logical(length(faces))
  structure(function(i) {
    if (!solved[i]) {
      points[i] <<- list(.polish_on_face(fit$x, s, ends[faces[[i]]], U, P))
      solved[i] <<- TRUE
    }
    points[[i]]
  }, count = length(faces))
}

.polish_on_face <- function(x, s, rows, U, P) {
  n <- U$n
  k <- length(rows)
  me <- if (is.null(U$E)) 0L else nrow(U$E)
  Aa <- U$A[rows, , drop = FALSE]
  # The objective divided by sigma (the multipliers with it), so that the
  # system's blocks are of one size when P is larger than the rows.
  sigma <- max(1, max(abs(P)) / max(abs(Aa), if (me) abs(U$E), 1))
  kkt <- rbind(cbind(P / sigma, -t(Aa), if (me) -t(U$E)),
               cbind(rbind(Aa, U$E), matrix(0, k + me, k + me)))
  rhs <- c(-(drop(P %*% x) + U$f) / sigma, -s[rows], if (me) U$g - drop(U$E %*% x))
  scale <- function(sol) max(abs(kkt)) * max(1, abs(x), abs(sol)) +
    max(abs(c(U$f / sigma, U$b[rows], U$g)))
  solves <- function(sol) all(is.finite(sol)) && max(abs(kkt %*% sol - rhs)) <= 1e-9 * scale(sol)
  # LU first; a singular system by least squares.
  sol <- tryCatch(solve(kkt, rhs), error = function(e) NA_real_)
  if (!solves(sol)) {
    sol <- qr.coef(qr(kkt), rhs)
    sol <- replace(sol, is.na(sol), 0)
    if (!solves(sol)) return(NULL)
  }
  x <- x + sol[seq_len(n)]
  za <- sigma * sol[n + seq_len(k)]
  data_scale <- max(abs(U$A)) * max(abs(x)) + max(abs(U$b))
  if (.cone_violation(drop(U$A %*% x) + U$b, U$cones) > 1e-9 * data_scale) return(NULL)
  z <- numeric(U$m)
  z[rows] <- pmax(za, 0)
  list(x = x, z = z, y = if (me) sigma * sol[n + k + seq_len(me)], rows = rows,
       multipliers_ok = !any(za < -1e-9 * max(1, abs(za))))
}

# The tolerance verdict on the pair's gap, |gap| <= max(abs_tol, rel_tol
# max(1, min(|objective|, |dual objective|)), the gap's own `rounding`),
# with its residuals' (`ok`):
# optimal when both hold; optimal_inaccurate when the pair is close (`close`:
# its residuals, and its gap relative to the objective, within .close_tol,
# as the native verdict asks); else solver_error with the note that x is no
# estimate of the solution.
.close_tol <- 1e-4
.far_note <- function() .vocabulary()$notes[["256"]]

.with_gap_verdict <- function(fit, ok, close = ok, rounding = 0) {
  ctrl <- fit$control
  gap <- fit$objective - fit$dual_objective
  scale <- max(1, min(abs(fit$objective), abs(fit$dual_objective)))
  met <- is.finite(gap) && abs(gap) <= max(ctrl$abs_tol, ctrl$rel_tol * scale, rounding)
  near <- close && is.finite(gap) && abs(gap) <= .close_tol * scale
  code <- if (ok && met) 1L else if (near) 2L else 12L
  statuses <- .vocabulary()$statuses
  fit$status <- statuses$status[code]
  fit$status_code <- code
  fit$status_meaning <- statuses$meaning[code]
  if (code == 12L) fit$note <- paste(c(if (!is.na(fit$note)) fit$note, .far_note()),
                                     collapse = "; ")
  fit$tolerance_met <- if (code != 1L) NA_character_ else
    if (gap <= ctrl$rel_tol * scale) "relative" else "absolute"
  fit
}

# Per block of v, ||head|| - scalar (each block's scalar last); the largest
# of them, or 0, is the cone violation.
.block_violation <- function(v, cones) {
  if (!length(cones)) return(numeric(0))
  ends <- cumsum(cones)
  heads <- v^2
  heads[ends] <- 0
  drop(sqrt(rowsum(heads, rep.int(seq_along(cones), cones), reorder = FALSE))) - v[ends]
}

.cone_violation <- function(v, cones) max(0, .block_violation(v, cones))

# v's nearest point in the cones, block by block: a head beyond its scalar
# meets the cone halfway, ((1 + t/||h||)/2) (h, ||h||); a block in the polar
# cone (||h|| <= -t) becomes 0.
.project_onto_cones <- function(v, cones) {
  block <- rep.int(seq_along(cones), cones)
  ends <- cumsum(cones)
  t <- v[ends]
  h <- sqrt(drop(rowsum(replace(v^2, ends, 0), block, reorder = FALSE)))
  c <- ifelse(h <= t, 1, ifelse(h <= -t, 0, (1 + t / h) / 2))
  out <- c[block] * v
  out[ends] <- ifelse(h <= t, t, c * h)
  out
}

# The largest entry of v per block.
.block_max <- function(v, cones) {
  ends <- cumsum(cones)
  vapply(seq_along(cones), function(j) max(v[(ends[j] - cones[j] + 1L):ends[j]]), 0)
}
