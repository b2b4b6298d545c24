# Optimisation phase: the bounded problem from a strictly feasible x, the
# potential weight's rule, the polish of the dual point onto A'z = f and the
# decision between optimal, a larger radius and a tighter gap.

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

# Between chunks of a run of the core on `prob` from (x0, z0): with the
# automatic nu, adapt it (.nu_adapt()) from the gap's fall since the last
# change, every .nu_window iterations or more of `phase`.  Returns the
# function to call with each chunk's iterate.
.nu_adapter <- function(st, prob, phase, x0, z0) {
  if (!st$nu_auto) return(function(x, z) NULL)
  L <- length(prob$cones)
  gap0 <- sum(prob$f * x0) + sum(prob$b * z0)
  it0 <- st$phase_iter[[phase]]
  function(x, z) {
    k <- st$phase_iter[[phase]] - it0
    if (k < .nu_window) return(NULL)
    gap <- sum(prob$f * x) + sum(prob$b * z)
    if (gap0 > 0 && gap > 0)
      st$ctrl$nu <- .nu_adapt(st$ctrl$nu, (gap / gap0)^(1 / k), L, st$nu0)
    gap0 <<- gap
    it0 <<- st$phase_iter[[phase]]
    NULL
  }
}

.nu_adapt <- function(nu, ratio, L, nu_max) {
  s <- 2 * L / .rho(L, nu)
  if (!is.finite(ratio)) return(nu)
  if (ratio > sqrt(s)) max(min(5, nu_max), nu / 2)
  else if (ratio <= s) min(nu_max, 1.5 * nu)
  else nu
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

# z_K itself as the dual point when no correction keeps it in the cones but
# A'z_K = f already holds to .dual_tol of the data's scale (the phases' A
# has unit columns).  With nearly dependent columns (condition 1e4 and more)
# the core's iterates keep A'z = f only to about 1e-8 relative (rounding,
# amplified by the conditioning), and the least-norm correction of such a
# residual leaves the cones by 1e-4: the correction, not z_K, is the worse
# dual point.  The scale has no floor
# of 1: with a tiny f that would pass any z_K.
.dual_tol <- 1e-7
.near_dual_feasible <- function(Q, zK) {
  res <- Q$f - drop(crossprod(Q$A, zK))
  all(is.finite(res)) && .strictly_inside(zK, Q$lay, 0) &&
    max(abs(res)) <= .dual_tol * max(abs(Q$f), abs(zK))
}

.gap_ok <- function(p, d, ctrl) {
  gap <- p - d
  is.finite(gap) && gap <= max(ctrl$abs_tol, ctrl$rel_tol * max(1, min(abs(p), abs(d))))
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

# The dual start of the bounded problem for a new radius (or the first run):
# the original cones' part z_K as given, the bounding cone's head taking up
# f - A'z_K and its tail the potential-minimising one for this R.
.bounded_dual <- function(Q, v, zK, R, rho) {
  uK <- drop(Q$A %*% v) + Q$b
  h <- Q$f - drop(crossprod(Q$A, zK))
  tau <- .best_tail(sum(uK * zK) + sum(v * h), R, .norm2(h), rho)
  c(zK, h, tau)
}

# Between chunks of the optimisation phase: with the automatic nu, adapt it
# (.nu_adapter()); nu changes only every .nu_window iterations, counted from
# the start of the run, so that the iterates do not depend on the chunk
# size.  Then: when the iterate runs off towards the bound, is x/||x||
# already a recession direction?  (A cheap O(mn) test; it spares converging
# the bounded problem of an unbounded one.)
.optimisation_early <- function(Q, st, prob, v, zfull, R) {
  adapt <- .nu_adapter(st, prob, "optimisation", v, zfull)
  function(x, z) {
    adapt(x, z)
    nx <- .norm2(x)
    if (nx <= R / 2) return(NULL)
    d <- .recession_direction(Q, x / nx)
    if (!is.null(d)) list(kind = "unbounded", d = d)
  }
}

.phase2 <- function(Q, v, z0, R, st) {
  ctrl <- st$ctrl
  m <- Q$m
  if (st$nu_auto) st$ctrl$nu <- st$nu0
  rho <- .rho(length(Q$cones) + 1L, st$ctrl$nu)
  R <- max(R, 4 * .norm2(v))
  zK <- z0
  zfull <- NULL
  tight <- 1
  rounds <- 0L
  retries <- 0L
  repeat {
    prob <- .bounded(Q$A, Q$b, Q$f, Q$cones, R)
    prob$c0 <- Q$c0          # the objective shift of the eliminated equalities (the log)
    st$radius <- R
    if (is.null(zfull)) {
      if (is.null(zK)) zK <- .centred_dual(Q, v, R, rho, ctrl$start == "corrected")
      zfull <- .bounded_dual(Q, v, zK, R, rho)
    }
    tol <- .core_tol(ctrl, tight, Q$c0, sum(Q$f * v) + Q$c0)
    early <- .optimisation_early(Q, st, prob, v, zfull, R)
    r <- .core_run(prob, v, zfull, tol, st, "optimisation", early = early,
                   chunk = if (!st$nu_auto) min(ctrl$chunk, 5L)
                           else if (ctrl$chunk >= .nu_window) .nu_window else 1L)
    v <- r$x
    zfull <- r$z
    zK <- r$z[seq_len(m)]
    st$v_opt <- v
    st$z_opt <- zK
    pol <- .polish(Q, zK)
    if (!pol$ok && .near_dual_feasible(Q, zK)) pol <- list(ok = TRUE, z = zK)
    zrep <- if (pol$ok) pol$z else zK
    if (r$outcome == "early") return(.outcome(.status$unbounded, v = v, z = NULL, d = r$value$d))
    if (r$outcome != "stopped") return(.limit_outcome(r, v = v, z = zrep))
    pobj <- sum(Q$f * v) + Q$c0
    dobj <- if (pol$ok) -sum(Q$b * pol$z) + Q$c0 else -Inf
    # The bound counts as active when x is in the outer half of the ball, or
    # when no dual point could be polished even at a tightened gap (then the
    # bounding cone's dual head stayed large: with a tiny f, say, the core's
    # tolerance is met long before x feels the bound).
    active <- .norm2(v) > R / 2 || (!pol$ok && tight < 1e-2)
    if (r$status == 3L && pobj < ctrl$target)
      return(.outcome(.status$target_attained, v = v, z = zrep))
    if (r$status == 3L && pol$ok && dobj >= ctrl$target)
      return(.outcome(.status$target_unattainable, v = v, z = zrep))
    if (r$status != 3L && pol$ok && .gap_ok(pobj, dobj, ctrl))
      return(.outcome(.status$optimal, v = v, z = pol$z))
    if (active) {
      d <- .recession(Q, v, st)
      if (!is.null(d$d)) return(.outcome(.status$unbounded, v = v, z = NULL, d = d$d))
      if (!is.null(d$stop)) return(d$stop)
      if (rounds >= ctrl$max_radius_rounds)
        return(.outcome(.status$unbounded_inaccurate, v = v, z = NULL, d = v / .norm2(v),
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
        return(.outcome(.status$optimal_inaccurate, v = v, z = zrep))
    }
    if (st$budget <= 0L) return(.limit_outcome(list(outcome = "iteration_limit"), v = v, z = zrep))
  }
}
