# Certificates and outcomes that are not an optimum: problems without free
# variables, recession directions, limits and interrupts.

# No free variable reaches the cones: A x + b = b for every admissible x.
.solve_fixed <- function(Q, red) {
  lay <- Q$lay
  viol <- .cone_violation(Q$b, lay)
  if (viol <= 1e-12 * max(1, max(abs(Q$b)))) {
    if (!is.null(red$d_null))
      return(.outcome(.status$unbounded, v = numeric(0), d_full = red$d_null, z = NULL,
                      note = "f has a component along a direction d with A d = 0"))
    return(.outcome(.status$optimal, v = numeric(0), z = numeric(Q$m), tol = "absolute"))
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
  .outcome(.status$infeasible, v = numeric(0), cert = z)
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
  if (!is.finite(fd) || !(fd < 0)) return(list())
  d0 <- d0 / -fd
  d <- .recession_direction(Q, d0)
  if (!is.null(d)) return(list(d = d))
  Qd <- list(A = rbind(Q$A, -Q$f), b = c(numeric(Q$m), -1),
             cones = c(Q$cones, 1L), n = Q$n, m = Q$m + 1L)
  Qd$lay <- .cone_layout(Qd$cones)
  ph <- .phase1(Qd, 10 * .norm2(d0), st, "direction", certify = FALSE)
  if (ph$outcome == "feasible") return(list(d = ph$v))
  if (ph$outcome == "stop") {
    # A limit in the search for a direction: the optimisation phase's last
    # pair is the result.
    stop <- ph$result
    stop$v <- v
    stop$z <- st$z_opt
    stop$note <- NULL
    return(list(stop = stop))
  }
  list()
}

.limit_outcome <- function(r, v, z) {
  switch(r$outcome,
         lapack = .outcome(.status$solver_error, v = v, z = z, lapack_info = r$info),
         time_limit = .outcome(.status$time_limit, v = v, z = z),
         iteration_limit = .outcome(.status$iteration_limit, v = v, z = z),
         bad_start = .outcome(.status$solver_error, v = v, z = z,
                              note = paste("the iterates left the interior of the cones in",
                                           "rounding: the data's conditioning is beyond what",
                                           "the method resolves in double precision")),
         .outcome(.status$solver_error, v = v, z = z))
}

# Interrupted: the last strictly feasible pair the optimisation phase has
# reached (its x and the original cones' part of its z), or no x at all
# when the solve was still looking for a feasible point.
.from_last <- function(st, red, code) {
  last <- st$last
  if (!is.null(last) && last$phase == "optimisation")
    return(.outcome(code, v = last$x, z = last$z[seq_len(red$Q$m)]))
  if (!is.null(st$v_opt)) return(.outcome(code, v = st$v_opt, z = st$z_opt))
  .outcome(code, v = NULL, z = NULL, note = .no_point_yet)
}

.no_point_yet <- "no strictly feasible point had been found yet"
