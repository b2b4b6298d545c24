# Building the "vantor_socp" result in the user's coordinates.

# `out` is the phases' outcome in the reduced coordinates, P the presolved
# problem, P0 the user's; `red` and `pre` map back (R/reduce.R, R/presolve.R).
.finish <- function(out, P0, P, pre, red, st, call) {
  code <- out$code
  row <- .status_table[code, ]
  x <- if (!is.null(out$v)) red$to_x(out$v)
  z <- out$z
  y <- if (!is.null(z) && all(is.finite(z))) .multipliers(P, P$f - drop(crossprod(P$A, z)))
  user <- .to_user(pre, x = x, z = z, y = y)
  x <- user$x
  z <- user$z %||% rep(NA_real_, P0$m)
  y <- if (!is.null(P0$E)) user$y %||% rep(NA_real_, nrow(P0$E))
  certificate <- .certificate(out, P0, P, pre, red)
  primal <- if (is.null(x)) NA_real_ else sum(P0$f * x)
  dual <- -sum(P0$b * z) + if (is.null(y)) 0 else sum(P0$g * y)
  if (code %in% c(.status$infeasible, .status$infeasible_inaccurate)) {
    primal <- Inf
    dual <- if (code == .status$infeasible) Inf else NA_real_
  }
  if (code %in% c(.status$unbounded, .status$unbounded_inaccurate)) {
    primal <- -Inf
    dual <- if (code == .status$unbounded) -Inf else NA_real_
  }
  gap <- if (!is.finite(primal)) NA_real_ else primal - dual
  # The phases decide on the reduced, scaled pair; the pair the user gets
  # must meet the tolerance as well (after facial reduction the dual point
  # can be large, and its gap is then only as small as the data allow), and
  # satisfy its constraints to .residual_tol of the data's scale.
  if (code == .status$optimal &&
      (!.gap_ok(primal, dual, st$ctrl) || !.residuals_ok(P0, x, z, y))) {
    code <- .status$optimal_inaccurate
    row <- .status_table[code, ]
  }
  tol_met <- NA_character_
  if (code == .status$optimal) {
    tol_met <- if (is.finite(gap) &&
                   gap <= st$ctrl$rel_tol * max(1, min(abs(primal), abs(dual))))
      "relative" else "absolute"
  }
  hist <- .history_frame(st)
  its <- unlist(st$phase_iter)
  its <- c(its, total = sum(its))
  structure(list(
    x = x, z = z, y = y,
    status = row$status, status_code = code, status_meaning = row$meaning,
    tolerance_met = tol_met,
    objective = primal, dual_objective = dual, gap = gap,
    iterations = its, history = hist,
    time = .elapsed(st),
    radius = st$radius, warm_start = st$warm,
    certificate = certificate, residuals = .residuals(P0, x, z, y),
    lapack_info = out$lapack_info %||% NA_integer_,
    note = out$note %||% NA_character_,
    dims = c(n = P0$n, m = P0$m, cones = length(P0$cones),
             equalities = if (is.null(P0$E)) 0L else nrow(P0$E)),
    call = call, control = st$ctrl),
    class = "vantor_socp")
}

# The user's test: gap <= max(abs_tol, rel_tol * max(1, |objective|)).
.gap_ok <- function(p, d, ctrl) {
  gap <- p - d
  is.finite(gap) && gap <= max(ctrl$abs_tol, ctrl$rel_tol * max(1, min(abs(p), abs(d))))
}

# Multipliers y of E x = g for the dual residual r = f - A'z: the least-squares
# solution of E'y = r (0 for the components E does not determine).
.multipliers <- function(P, r) {
  if (is.null(P$E)) return(NULL)
  y <- qr.coef(qr(t(P$E)), r)
  y[is.na(y)] <- 0
  y
}

# The certificate of an infeasible or unbounded outcome, in the user's
# coordinates, with its independent checks.
.certificate <- function(out, P0, P, pre, red) {
  cert <- NULL
  if (!is.null(out$eq_cert) || !is.null(out$cert)) {
    cz <- out$cert %||% numeric(P$m)
    cy <- out$eq_cert %||% .multipliers(P, -drop(crossprod(P$A, cz)))
    user <- .to_user(pre, z = cz, y = cy)
    cert <- if (is.null(out$cert) && !any(user$z != 0))
      list(type = "equality", y = user$y)
    else list(type = "infeasibility", z = user$z, y = user$y)
  } else if (!is.null(out$d) || !is.null(out$d_full)) {
    d <- if (!is.null(out$d_full)) out$d_full else red$to_dx(out$d)
    cert <- list(type = "recession", d = .to_user(pre, d = d)$d)
  }
  if (!is.null(cert)) cert$checks <- .cert_checks(P0, cert)
  cert
}

.history_frame <- function(st) {
  col <- function(nm, empty) if (length(st$hist))
    unlist(lapply(st$hist, `[[`, nm), use.names = FALSE) else empty
  hist <- data.frame(iteration = col("iteration", integer(0)),
                     phase = col("phase", character(0)),
                     phase_iteration = col("phase_iteration", integer(0)),
                     gap = col("gap", numeric(0)), deviation = col("deviation", numeric(0)),
                     stringsAsFactors = FALSE)
  if (!st$ctrl$history) hist$deviation <- NULL
  hist
}

# Residuals of (x, z, y) in the user's data, each against its own scale:
# block j of A x + b against max|A_j| max|x| + max|b_j|, component k of
# A'z + E'y - f against max|f_k|, max|A_k| max|z| and max|E_k| max|y|
# (a scale per column, so that one huge column cannot hide another's
# residual).
.residual_tol <- 1e-6
.residuals_ok <- function(P, x, z, y) {
  if (!length(x) || !all(is.finite(x)) || !all(is.finite(z))) return(FALSE)
  u <- drop(P$A %*% x) + P$b
  p <- .cone_parts(u, P$lay)
  row_scale <- P$abs_max$row * .ainf(x) + abs(P$b)
  blk_scale <- pmax(.block_max(row_scale, P$lay), .Machine$double.xmin)
  if (any(sqrt(p$hs) - p$t > .residual_tol * blk_scale)) return(FALSE)
  r <- drop(crossprod(P$A, z)) - P$f
  col_scale <- pmax(abs(P$f), P$abs_max$col * .ainf(z))
  if (!is.null(P$E) && !is.null(y)) {
    r <- r + drop(crossprod(P$E, y))
    col_scale <- pmax(col_scale, .col_max(abs(P$E)) * .ainf(y))
  }
  all(abs(r) <= .residual_tol * pmax(col_scale, .Machine$double.xmin))
}

.ainf <- function(v) if (length(v)) max(abs(v)) else 0

# How well the returned point satisfies its conditions (NA where not
# applicable): cone violation max(||h|| - t, 0) of A x + b and of z, the
# equality residual and the dual residual A'z + E'y - f.
.residuals <- function(P, x, z, y) {
  out <- c(primal_cone = NA_real_, equality = NA_real_, dual_cone = NA_real_,
           dual_equation = NA_real_)
  if (length(x) && all(is.finite(x))) {
    out[["primal_cone"]] <- max(0, .cone_violation(drop(P$A %*% x) + P$b, P$lay))
    if (!is.null(P$E)) out[["equality"]] <- .ainf(P$E %*% x - P$g)
  }
  if (all(is.finite(z))) {
    out[["dual_cone"]] <- max(0, .cone_violation(z, P$lay))
    r <- drop(crossprod(P$A, z)) - P$f
    if (!is.null(y) && all(is.finite(y))) r <- r + drop(crossprod(P$E, y))
    out[["dual_equation"]] <- .ainf(r)
  }
  out
}

.cert_checks <- function(P, cert) {
  if (cert$type == "infeasibility") {
    r <- drop(crossprod(P$A, cert$z))
    by <- 0
    if (!is.null(cert$y)) {
      r <- r + drop(crossprod(P$E, cert$y))
      by <- sum(P$g * cert$y)
    }
    return(c(cone_violation = max(0, .cone_violation(cert$z, P$lay)),
             "max|A'z + E'y|" = .ainf(r), "b'z - g'y" = sum(P$b * cert$z) - by))
  }
  if (cert$type == "recession") {
    return(c(cone_violation = max(0, .cone_violation(drop(P$A %*% cert$d), P$lay)),
             "max|E d|" = if (is.null(P$E)) 0 else .ainf(P$E %*% cert$d),
             "f'd" = sum(P$f * cert$d)))
  }
  c("max|E'y|" = .ainf(crossprod(P$E, cert$y)), "g'y" = sum(P$g * cert$y))
}
