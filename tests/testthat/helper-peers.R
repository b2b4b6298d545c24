# Independent peer solvers on Vantor's problem form, and independent checks of
# a solution.  Sourced by testthat (helper-*.R) and by bench/ (bench/peers.R).
#
# Vantor's form:  minimise f'x  subject to  u = A x + b in K_1 x ... x K_L,
# E x = g,  each block of u with its tail (the scalar) LAST; a block of size 1
# is a half-line.  Its dual:  maximise -b'z + g'y  subject to
# A'z + E'y = f, z in K.
#
# ECOS, Clarabel and SCS all take  G x + s = h, s in K_peer  (with the
# equalities as a zero cone or as a separate block), write a second-order
# cone with its scalar FIRST and want the half-lines gathered into one
# nonnegative orthant, listed before the second-order cones.  With P the row
# permutation of peer_layout(), s = P u, so G = -P A and h = P b.  Their dual
# (z_peer, y_peer) satisfies G'z_peer + E'y_peer + f = 0, that is
# A'(P'z_peer) - E'y_peer = f: Vantor's z is P'z_peer (z[perm] = z_peer) and
# Vantor's y is -y_peer.  The same map carries their certificates over:
# an infeasibility certificate (z, y) with z in K, A'z + E'y = 0,
# b'z - g'y < 0, and a recession direction x with A x in K, E x = 0, f'x < 0.

PEER_STATUS <- c(optimal = "optimal", infeasible = "infeasible",
                 unbounded = "unbounded", other = "other")

peer_layout <- function(cones) {
  end <- cumsum(cones); start <- end - cones + 1L
  lp <- which(cones == 1L); soc <- which(cones > 1L)
  perm <- c(start[lp], unlist(lapply(soc, function(j) c(end[j], start[j]:(end[j] - 1L)))))
  list(perm = as.integer(perm), l = length(lp), q = as.integer(cones[soc]))
}

.peer_sparse <- function(M) {
  methods::as(methods::as(Matrix::Matrix(M, sparse = TRUE), "generalMatrix"), "CsparseMatrix")
}

# Rows of E x = g to hand to the peers: a linearly independent subset (from
# a pivoted QR of E') when the other rows follow from it, E x = g included.
# Clarabel's factorisation fails outright on dependent rows; the multipliers
# of the dropped rows are 0.  Inconsistent rows are all kept, so that the
# peer sees (and reports) the infeasibility.
.independent_rows <- function(E, g) {
  Ed <- as.matrix(E)
  q <- qr(t(Ed), tol = 1e-10)
  if (q$rank == nrow(Ed)) return(seq_len(nrow(Ed)))
  keep <- sort(q$pivot[seq_len(q$rank)])
  x0 <- qr.coef(qr(Ed[keep, , drop = FALSE]), g[keep])
  x0[is.na(x0)] <- 0
  consistent <- max(abs(Ed %*% x0 - g)) <= 1e-9 * max(1, abs(g), abs(Ed) %*% abs(x0))
  if (consistent) keep else seq_len(nrow(Ed))
}

# The problem in the peers' layout: G = -P A, h = P b.  Every vector is a
# fresh copy (as.double() of a double vector is the vector itself), since
# ECOS_csolve equilibrates c, G and h in place and undoes it only to
# rounding: handed the caller's f, it changed the caller's problem.
.peer_data <- function(f, A, b, cones, E, g) {
  lay <- peer_layout(cones)
  d <- list(f = as.double(f)[seq_along(f)], G = .peer_sparse(-A[lay$perm, , drop = FALSE]),
            h = as.double(b[lay$perm]), lay = lay, E = NULL, g = NULL, me = 0L, eq_rows = NULL)
  if (!is.null(E)) {
    d$me <- nrow(E)
    d$eq_rows <- .independent_rows(E, as.double(g))
    d$E <- .peer_sparse(E[d$eq_rows, , drop = FALSE])
    d$g <- as.double(g)[d$eq_rows]
  }
  d
}

# One result in Vantor's words and layout.  `status` is one of PEER_STATUS;
# for "infeasible" (z, y) is the certificate, for "unbounded" x is the
# recession direction.  `objective` is f'x (Inf / -Inf for the two proofs).
.peer_result <- function(solver, status, raw_status, x, z_peer, y_peer, d, iterations, time) {
  z <- rep(NA_real_, length(d$h))
  if (length(z_peer) == length(z)) z[d$lay$perm] <- z_peer
  y <- NULL
  if (d$me) {
    y <- rep(NA_real_, d$me)
    if (length(y_peer) == length(d$eq_rows)) {
      y[] <- 0
      y[d$eq_rows] <- -as.double(y_peer)
    }
  }
  objective <- switch(status, infeasible = Inf, unbounded = -Inf, sum(d$f * x))
  list(solver = solver, status = status, raw_status = raw_status, objective = objective,
       x = as.double(x), z = z, y = y, iterations = as.integer(iterations), time = time)
}

# Seconds since t0 = .clock(), to the microsecond (proc.time()'s elapsed
# counts whole milliseconds, the length of a small solve).
.clock <- function() as.numeric(Sys.time())
.elapsed_since <- function(t0) .clock() - t0

# Each peer comes in two parts: peer_<name>_prepare() converts the problem
# into the peer's layout once and returns `solve`, the peer's own call on the
# converted data, and `result`, which reads its output back into Vantor's
# words.  The benchmarks time `solve` alone (a user holding the data in the
# peer's format would not convert it for every call); peer_<name>() runs
# the three steps and times the solve.
.peer_run <- function(prep) {
  t0 <- .clock()
  r <- prep$solve()
  time <- .elapsed_since(t0)  # forced here: a promise would count the result's reading
  prep$result(r, time)
}

# ECOS (ECOSolveR::ECOS_csolve).  ECOS has no time limit of its own: run it
# in a process of its own under `timeout` when one is needed.  A prepared
# solve called again sees its data moved by rounding (see .peer_data()).
peer_ecos_prepare <- function(f, A, b, cones, E = NULL, g = NULL, tol = 1e-8, max_iter = 200L) {
  d <- .peer_data(f, A, b, cones, E, g)
  args <- list(c = d$f, G = d$G, h = d$h,
               dims = list(l = d$lay$l, q = if (length(d$lay$q)) d$lay$q, e = 0L),
               control = ECOSolveR::ecos.control(maxit = as.integer(max_iter), feastol = tol,
                                                 abstol = tol, reltol = tol))
  if (!is.null(d$E)) { args$A <- d$E; args$b <- d$g }
  result <- function(r, time) {
    flag <- r$retcodes[["exitFlag"]]
    # 0 optimal, 1 primal infeasible, 2 dual infeasible (unbounded); 10-12 are
    # the same at reduced accuracy, negative flags are failures and limits
    status <- switch(as.character(flag), "0" = "optimal", "1" = "infeasible",
                     "2" = "unbounded", "other")
    .peer_result("ecos", status, paste0("exitFlag ", flag, " (", r$infostring, ")"),
                 r$x, r$z, r$y, d, r$retcodes[["iter"]], time)
  }
  list(solve = function() do.call(ECOSolveR::ECOS_csolve, args), result = result)
}
peer_ecos <- function(...) .peer_run(peer_ecos_prepare(...))

# Clarabel (CRAN clarabel): A x + s = b with the cones in the order
# zero (the equalities), nonnegative, second-order; P, when given, its
# quadratic objective term 1/2 x'Px.
peer_clarabel_prepare <- function(f, A, b, cones, E = NULL, g = NULL, tol = 1e-8,
                                  max_iter = 200L, time_limit = Inf, P = NULL) {
  d <- .peer_data(f, A, b, cones, E, g)
  me <- length(d$eq_rows)
  M <- .peer_sparse(if (me) rbind(d$E, d$G) else d$G)
  rhs <- c(d$g, d$h)
  kc <- list()
  if (me) kc$z <- me
  if (d$lay$l) kc$l <- d$lay$l
  if (length(d$lay$q)) kc$q <- d$lay$q
  ctl <- list(verbose = FALSE, max_iter = as.integer(max_iter), time_limit = time_limit,
              tol_gap_abs = tol, tol_gap_rel = tol, tol_feas = tol,
              tol_infeas_abs = tol, tol_infeas_rel = tol)
  result <- function(r, time) {
    code <- as.integer(r$status)
    raw <- names(clarabel::solver_status_descriptions())[code]
    status <- switch(raw, Solved = "optimal", PrimalInfeasible = "infeasible",
                     DualInfeasible = "unbounded", "other")
    rows <- seq_len(me)
    .peer_result("clarabel", status, raw, r$x, r$z[setdiff(seq_along(r$z), rows)],
                 r$z[rows], d, r$iterations, time)
  }
  Pm <- if (!is.null(P)) .peer_sparse(P)
  list(solve = function() clarabel::clarabel(A = M, b = rhs, q = d$f, P = Pm, cones = kc,
                                             control = ctl),
       result = result)
}
peer_clarabel <- function(...) .peer_run(peer_clarabel_prepare(...))

# SCS (CRAN scs), first order: accurate to about its tolerance only, so it
# is asked for less (default 1e-6) and compared at a looser tolerance.
peer_scs_prepare <- function(f, A, b, cones, E = NULL, g = NULL, tol = 1e-6,
                             max_iter = 100000L, time_limit = Inf) {
  d <- .peer_data(f, A, b, cones, E, g)
  me <- length(d$eq_rows)
  M <- .peer_sparse(if (me) rbind(d$E, d$G) else d$G)
  rhs <- c(d$g, d$h)
  kc <- list(z = me, l = d$lay$l)
  if (length(d$lay$q)) kc$q <- d$lay$q
  ctl <- list(verbose = FALSE, max_iters = as.integer(max_iter), eps_abs = tol, eps_rel = tol,
              time_limit_secs = if (is.finite(time_limit)) time_limit else 0)
  result <- function(r, time) {
    # status_val: 1 solved, -2 infeasible, -1 unbounded; 2, -6, -7 the same
    # "inaccurate", others failures and limits
    status <- switch(as.character(r$info$status_val), "1" = "optimal", "-2" = "infeasible",
                     "-1" = "unbounded", "other")
    rows <- seq_len(me)
    .peer_result("scs", status, r$info$status, r$x, r$y[setdiff(seq_along(r$y), rows)],
                 r$y[rows], d, r$info$iter, time)
  }
  list(solve = function() scs::scs(A = M, b = rhs, obj = d$f, cone = kc, control = ctl),
       result = result)
}
peer_scs <- function(...) .peer_run(peer_scs_prepare(...))

peer_solvers <- list(ecos = peer_ecos, clarabel = peer_clarabel, scs = peer_scs)

# ---------------------------------------------------------------------------
# Independent checks, from the data and the returned vectors alone.

# max_j (||head_j|| - tail_j) over the blocks of v (tail last); <= 0 inside.
cone_violation <- function(v, cones) {
  tails <- cumsum(cones)
  starts <- tails - cones + 1L
  max(vapply(seq_along(cones), function(j) {
    hd <- if (cones[j] > 1L) v[starts[j]:(tails[j] - 1L)] else numeric(0)
    sqrt(sum(hd^2)) - v[tails[j]]
  }, 0))
}

.max_abs <- function(v) if (length(v)) max(abs(v)) else 0
.max_abs_entry <- function(M) if (is.null(M)) 0 else if (methods::is(M, "sparseMatrix"))
  .max_abs(M@x) else .max_abs(M)

# Scales of the data: residuals of A x + b and E x - g are measured against
# max(1, max|b_i|, max|g_i|, max|A_ij|, max|E_ij|), those of A'z + E'y - f
# against max(1, max|f_j|, max|A_ij|, max|E_ij|).
data_scales <- function(p) {
  mat <- max(.max_abs_entry(p$A), .max_abs_entry(p$E))
  c(primal = max(1, .max_abs(p$b), .max_abs(p$g), mat),
    dual = max(1, .max_abs(p$f), mat))
}

# Scaled residuals of a claimed optimal (x, z, y): cone violation of A x + b
# and of z, the equality residual and the dual equation.  A missing y (NULL
# or NA) is replaced by the least-squares y for that z.
kkt_residuals <- function(p, x, z, y = NULL) {
  s <- data_scales(p)
  out <- c(primal_cone = NA_real_, equality = NA_real_, dual_cone = NA_real_,
           dual_equation = NA_real_)
  if (length(x) && all(is.finite(x))) {
    out[["primal_cone"]] <- max(0, cone_violation(drop(as.matrix(p$A %*% x)) + p$b, p$cones)) /
      s[["primal"]]
    out[["equality"]] <- if (is.null(p$E)) 0 else
      .max_abs(drop(as.matrix(p$E %*% x)) - p$g) / s[["primal"]]
  }
  # A problem without cone rows has an empty z, inside its (no) cones.
  if (nrow(p$A) == 0L) z <- numeric(0)
  if ((length(z) || nrow(p$A) == 0L) && all(is.finite(z))) {
    out[["dual_cone"]] <- if (length(z)) max(0, cone_violation(z, p$cones)) / max(1, .max_abs(z))
      else 0
    r <- drop(as.matrix(Matrix::crossprod(p$A, z))) - p$f
    if (!is.null(p$E)) {
      Et <- as.matrix(Matrix::t(p$E))
      if (is.null(y) || !all(is.finite(y))) y <- qr.coef(qr(Et), -r)
      y[is.na(y)] <- 0
      r <- r + drop(Et %*% y)
    }
    out[["dual_equation"]] <- .max_abs(r) / s[["dual"]]
  }
  out
}

# Checks a certificate; list(ok, measures).  "infeasibility" (z, y): z in K
# up to tol relative to max|z|, and, normalised so that b'z - g'y = -1,
# A'z + E'y = 0 to tol relative to the dual scale.  "recession" d: normalised
# so that f'd = -1, A d in K and E d = 0 to tol relative to the primal scale.
# "equality" y (E'y = 0, g'y != 0: E x = g has no solution) is the
# infeasibility certificate (0, y) with the sign of y chosen so that g'y > 0.
certificate_check <- function(p, cert, tol = 1e-6) {
  s <- data_scales(p)
  if (identical(cert$type, "equality") && !is.null(p$E)) {
    y <- cert$y * sign(sum(p$g * cert$y))
    cert <- list(type = "infeasibility", z = numeric(length(p$b)), y = y)
  }
  if (identical(cert$type, "infeasibility")) {
    z <- cert$z; y <- cert$y
    if (!is.null(p$E) && is.null(y)) return(list(ok = FALSE, measures = c(missing_y = 1)))
    gap <- sum(p$b * z) - if (is.null(p$E)) 0 else sum(p$g * y)
    if (!is.finite(gap) || gap >= 0) return(list(ok = FALSE, measures = c("b'z - g'y" = gap)))
    z <- z / -gap
    r <- drop(as.matrix(Matrix::crossprod(p$A, z)))
    if (!is.null(p$E)) r <- r + drop(as.matrix(Matrix::crossprod(p$E, y / -gap)))
    m <- c(cone = max(0, cone_violation(z, p$cones)) / max(1, .max_abs(z)),
           "A'z + E'y" = .max_abs(r) / s[["dual"]])
    return(list(ok = all(m <= tol), measures = m))
  }
  if (identical(cert$type, "recession")) {
    fd <- sum(p$f * cert$d)
    if (!is.finite(fd) || fd >= 0) return(list(ok = FALSE, measures = c("f'd" = fd)))
    d <- cert$d / -fd
    m <- c(cone = max(0, cone_violation(drop(as.matrix(p$A %*% d)), p$cones)) / s[["primal"]],
           "E d" = if (is.null(p$E)) 0 else .max_abs(drop(as.matrix(p$E %*% d))) / s[["primal"]])
    return(list(ok = all(m <= tol), measures = m))
  }
  list(ok = FALSE, measures = c(unknown_type = 1))
}

# A peer result's certificate in the form certificate_check() takes.
peer_certificate <- function(r) {
  switch(r$status, infeasible = list(type = "infeasibility", z = r$z, y = r$y),
         unbounded = list(type = "recession", d = r$x), NULL)
}

# The returned pair's own measures, with a quadratic term 1/2 x'Px when P
# is given (the dual then reads A'z + E'y = f + P x, and the gap of the pair
# is f'x + x'Px + b'z - g'y: the primal objective 1/2 x'Px + f'x less the
# dual one -b'z + g'y - 1/2 x'Px).  Each residual is relative to the size
# of the terms that cancel in it: the cone violation of A x + b (largest
# over the blocks) to max(1, max|b|, max_i (|A||x|)_i), E x - g likewise,
# z's cone violation to max(1, max|z|), the dual equation to
# max(1, max|f|, max_j (|A'||z| + |E'||y| + |P||x|)_j).  `gap` is the
# pair's gap as it is; `gap_rounding` bounds its error in floating point.
pair_check <- function(p, x, z, y = NULL, P = NULL) {
  A <- as.matrix(p$A)
  E <- if (!is.null(p$E)) as.matrix(p$E)
  P <- if (!is.null(P)) as.matrix(P)
  out <- c(primal_cone = NA_real_, equality = NA_real_, dual_cone = NA_real_,
           dual_equation = NA_real_, gap = NA_real_, gap_rounding = NA_real_)
  x_ok <- length(x) == ncol(A) && all(is.finite(x))
  z_ok <- length(z) == nrow(A) && all(is.finite(z))
  y_ok <- is.null(E) || (length(y) == nrow(E) && all(is.finite(y)))
  if (x_ok) {
    if (nrow(A)) {
      u <- drop(A %*% x) + p$b
      out[["primal_cone"]] <- max(0, cone_violation(u, p$cones)) /
        max(1, .max_abs(p$b), .max_abs(abs(A) %*% abs(x)))
    } else out[["primal_cone"]] <- 0
    out[["equality"]] <- if (is.null(E)) 0 else .max_abs(drop(E %*% x) - p$g) /
      max(1, .max_abs(p$g), .max_abs(abs(E) %*% abs(x)))
  }
  if (z_ok) out[["dual_cone"]] <- if (nrow(A)) max(0, cone_violation(z, p$cones)) /
    max(1, .max_abs(z)) else 0
  if (x_ok && z_ok && y_ok) {
    Px <- if (is.null(P)) numeric(ncol(A)) else drop(P %*% x)
    r <- drop(crossprod(A, z)) - p$f - Px
    size <- drop(crossprod(abs(A), abs(z))) + if (is.null(P)) 0 else drop(abs(P) %*% abs(x))
    if (!is.null(E)) {
      r <- r + drop(crossprod(E, y))
      size <- size + drop(crossprod(abs(E), abs(y)))
    }
    out[["dual_equation"]] <- .max_abs(r) / max(1, .max_abs(p$f), .max_abs(size))
    terms <- c(p$f * x, x * Px, p$b * z, if (!is.null(E)) -p$g * y)
    out[["gap"]] <- sum(terms)
    out[["gap_rounding"]] <- 64 * .Machine$double.eps * (sum(abs(terms)) +
      if (is.null(P)) 0 else sum(abs(x) * drop(abs(P) %*% abs(x))))
  }
  out
}

# certificate_check() with a quadratic term: a recession direction must
# also have P d = 0 (normalised so that f'd = -1, to tol relative to
# max(1, max|P_ij|)), else the objective grows along it.
certificate_check_qp <- function(p, cert, P = NULL, tol = 1e-6) {
  out <- certificate_check(p, cert, tol)
  if (is.null(P) || !identical(cert$type, "recession") || !out$ok) return(out)
  d <- cert$d / -sum(p$f * cert$d)
  Pm <- as.matrix(P)
  pd <- .max_abs(drop(Pm %*% d)) / max(1, .max_abs(Pm))
  list(ok = pd <= tol, measures = c(out$measures, "P d" = pd))
}
