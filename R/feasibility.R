# Feasibility phase: a strictly feasible x, or a certificate of
# infeasibility, from the auxiliary problem  minimise s  subject to
# A x + b + s e in K, ||x|| <= R.

# Feasibility phase on Q (A, b, cones, lay): minimise s s.t. A x + b + s e in
# K and ||x|| <= R.  Returns outcome "feasible" with v and R, or a finished
# result.
# |min s| below this fraction of the data's scale counts as 0.
.flat_tol <- 1e-7

# The feasibility phase's start: x = 0, z_K = -grad B(u)/c with e'z_K = 1,
# h = -A'z_K, and the s that minimises the potential; with start =
# "corrected", z_K moved as in .feasibility_correction().  Returns xs = (x, s),
# z_K and h.
.feasibility_start <- function(Q, R, rho, e, smin, scale, corrected) {
  A <- Q$A
  b <- Q$b
  lay <- Q$lay
  n <- ncol(A)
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
  opt <- .minimise(phi, c(-20, 20), R = R)
  s0 <- smin + scale * exp(opt$minimum)
  sz <- start_z(s0, R)
  xs <- c(numeric(n), s0)
  zK <- sz$zK
  h <- sz$h
  if (corrected) {
    moved <- .feasibility_correction(Q, R, rho, e, sz$u, zK, h, opt$objective)
    zK <- moved$zK
    h <- moved$h
  }
  list(xs = xs, zK = zK, h = h)
}

# As in the optimisation phase: z_K moved by a fraction alpha of the
# least-Dikin-norm correction Delta with A'Delta = -A'z_K and e'Delta = 0,
# which keeps e'z_K = 1 and shrinks the bounding cone's dual head to
# (1 - alpha) h; alpha minimises the potential, and the move is kept when
# the potential falls below `value` (that of the plain start).
.feasibility_correction <- function(Q, R, rho, e, u, zK, h, value) {
  A <- Q$A
  lay <- Q$lay
  A1 <- cbind(A, e)
  sol <- tryCatch(solve(.dikin_gram(zK, A1, lay), c(-drop(crossprod(A, zK)), 0)),
                  error = function(err) NULL)
  if (!is.null(sol) && all(is.finite(sol))) {
    D <- .dikin_apply(zK, drop(A1 %*% sol), lay)
    lu <- sum(log(.cone_det(u, lay))) + 2 * log(R)
    pot <- function(alpha) {
      z <- zK + alpha * D
      pp <- .cone_parts(z, lay)
      if (!all(pp$t > 0 & pp$det > 0)) return(1e300)
      hn <- (1 - alpha) * .norm2(h)
      G <- sum(u * z)
      tau <- .best_tail(G, R, hn, rho)
      val <- rho * log(G + R * tau) - lu - sum(log(pp$det)) - log(tau^2 - hn^2)
      if (is.finite(val)) val else 1e300
    }
    a <- .minimise(pot, c(0, 1))
    z <- zK + a$minimum * D
    if (a$objective < value && .strictly_inside(z, lay)) {
      zK <- z
      h <- (1 - a$minimum) * h
    }
  }
  list(zK = zK, h = h)
}

.phase1 <- function(Q, R, st, phase, certify) {
  m <- Q$m
  n <- Q$n
  ctrl <- st$ctrl
  e <- numeric(m)
  e[Q$lay$tails] <- 1
  rho <- .rho(length(Q$cones) + 1L, ctrl$nu)
  p <- .cone_parts(Q$b, Q$lay)
  smin <- max(sqrt(p$hs) - p$t)
  scale <- max(1, abs(smin))
  it <- .feasibility_start(Q, R, rho, e, smin, scale, ctrl$start == "corrected")
  rounds <- 0L
  grown <- FALSE
  it_start <- st$phase_iter[[phase]]
  stop_with <- function(result) list(outcome = "stop", result = result)
  infeasible <- function(cert) stop_with(.outcome(.status$infeasible, v = it$xs[seq_len(n)],
                                                  cert = cert))
  # Between chunks, a dual point that already passes as a certificate of
  # infeasibility ends the run; and a run that has not found a feasible
  # point after .feasibility_patience iterations goes on in a ball
  # .feasibility_ball times larger, once: the first ball may exclude the
  # interior.
  early <- function(x, z) {
    if (!grown && st$phase_iter[[phase]] - it_start >= .feasibility_patience)
      return(list(kind = "grow"))
    if (!certify) return(NULL)
    cert <- .infeasibility_cert(Q, z[seq_len(m)])
    if (cert$ok) cert else NULL
  }
  grow <- function(r) identical(r$outcome, "early") && identical(r$value$kind, "grow")
  repeat {
    prob <- .feasibility_problem(Q, e, R)
    z <- .feasibility_dual(Q, e, it, R, rho)
    tol <- list(abs = 1e-13 * scale, rel = -1, target = 0)
    r <- .core_run(prob, it$xs, z, tol, st, phase, early = early, chunk = min(ctrl$chunk, 5L))
    it <- .feasibility_iterate(r, m, n)
    st$radius <- R
    if (grow(r)) {
      grown <- TRUE
      R <- R * .feasibility_ball
      next
    }
    if (r$outcome == "early") return(infeasible(r$value$z))
    if (r$outcome != "stopped") return(stop_with(.feasibility_limit(r)))
    if (r$status == 3L && it$xs[n + 1L] < 0)
      return(list(outcome = "feasible", v = it$xs[seq_len(n)], R = R))
    if (!certify) return(list(outcome = "none"))
    # The dual objective reached 0 (or the gap vanished with s >= 0): drive
    # the gap down and try the dual point as a certificate.
    if (r$status == 3L) {
      tol2 <- list(abs = 1e-12 * scale, rel = 1e-10, target = 0)
      r2 <- .core_run(prob, it$xs, r$z, tol2, st, "certificate", early = early,
                      chunk = min(ctrl$chunk, 5L))
      it <- .feasibility_iterate(r2, m, n)
      if (grow(r2)) {
        grown <- TRUE
        R <- R * .feasibility_ball
        next
      }
      if (r2$outcome == "early") return(infeasible(r2$value$z))
      if (r2$outcome %in% c("lapack", "time_limit")) return(stop_with(.feasibility_limit(r2)))
    }
    cert <- .infeasibility_cert(Q, it$zK)
    if (cert$ok) return(infeasible(cert$z))
    # min s = 0 to rounding: the feasible set has no interior, a larger ball
    # would not change that, and z_K (in K, A'z_K = 0 and b'z_K = 0 to the
    # gap) names the constraints that are tight at every feasible point.
    flat <- abs(it$xs[n + 1L]) <= .flat_tol * scale
    if (flat || rounds >= ctrl$max_radius_rounds || st$budget <= 0L)
      return(stop_with(.outcome(.status$infeasible_inaccurate, v = it$xs[seq_len(n)],
                                cert = NULL, face = if (flat) it$zK, note = .no_interior_note)))
    rounds <- rounds + 1L
    R <- R * ctrl$radius_growth
  }
}

.no_interior_note <- paste("no strictly feasible point was found; if the feasible set has",
                           "no interior, state equalities with E and g")

# The feasibility problem in the core's form: variables (x, s), the cones
# A x + b + s e, and the bounding cone ||x|| <= R (on x only, not s).
.feasibility_problem <- function(Q, e, R) {
  n <- Q$n
  list(A = rbind(cbind(Q$A, e), cbind(diag(n), 0), 0), b = c(Q$b, numeric(n), R),
       f = c(numeric(n), 1), cones = c(Q$cones, n + 1L))
}

# Its dual start from the iterate (x, s), z_K and h: the bounding cone's
# tail is the potential-minimising one for this R.
.feasibility_dual <- function(Q, e, it, R, rho) {
  n <- Q$n
  x <- it$xs[seq_len(n)]
  uK <- drop(Q$A %*% x) + Q$b + it$xs[n + 1L] * e
  tau <- .best_tail(sum(uK * it$zK) + sum(x * it$h), R, .norm2(it$h), rho)
  c(it$zK, it$h, tau)
}

# A core run's iterate split into xs = (x, s), z_K and the bounding head h.
.feasibility_iterate <- function(r, m, n) {
  list(xs = r$x, zK = r$z[seq_len(m)], h = r$z[m + seq_len(n)])
}

# A limit reached before a feasible point: no x to report (the phase's x
# violates the cones by its s).
.feasibility_limit <- function(r) {
  out <- .limit_outcome(r, v = NULL, z = NULL)
  out$note <- paste(c(out$note, .no_point_yet), collapse = "; ")
  out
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
