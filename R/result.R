# Building the "vantor_socp" result in the user's coordinates.

.finish <- function(out, P, red, st, call) {
  code <- out$code
  row <- .status_table[code, ]
  n <- P$n
  m <- P$m
  x <- if (!is.null(out$v)) red$to_x(out$v) else rep(NA_real_, n)
  z <- if (!is.null(out$z)) out$z else rep(NA_real_, m)
  y <- NULL
  if (!is.null(P$E)) {
    y <- rep(NA_real_, nrow(P$E))
    if (all(is.finite(z))) {
      y <- qr.coef(qr(t(P$E)), P$f - drop(crossprod(P$A, z)))
      y[is.na(y)] <- 0
    }
  }
  primal <- sum(P$f * x)
  dual <- -sum(P$b * z) + if (is.null(y)) 0 else sum(P$g * y)
  certificate <- NULL
  if (code %in% c(5L, 6L)) {
    if (!is.null(out$eq_cert)) {
      certificate <- list(type = "equality", y = out$eq_cert)
    } else if (!is.null(out$cert)) {
      cz <- out$cert
      cy <- NULL
      if (!is.null(P$E)) {
        cy <- qr.coef(qr(t(P$E)), -drop(crossprod(P$A, cz)))
        cy[is.na(cy)] <- 0
      }
      certificate <- list(type = "infeasibility", z = cz, y = cy)
    }
    primal <- Inf
    dual <- if (code == 5L) Inf else NA_real_
  }
  if (code %in% c(7L, 8L)) {
    d <- if (!is.null(out$d_full)) out$d_full else red$to_dx(out$d)
    certificate <- list(type = "recession", d = d)
    primal <- -Inf
    dual <- if (code == 7L) -Inf else NA_real_
  }
  gap <- if (code %in% 5:8) NA_real_ else primal - dual
  tol_met <- NA_character_
  if (code == 1L) {
    tol_met <- if (is.finite(gap) &&
                   gap <= st$ctrl$rel_tol * max(1, min(abs(primal), abs(dual))))
      "relative" else "absolute"
  }
  col <- function(nm, empty) if (length(st$hist))
    unlist(lapply(st$hist, `[[`, nm), use.names = FALSE) else empty
  hist <- data.frame(iteration = col("iteration", integer(0)),
                     phase = col("phase", character(0)),
                     phase_iteration = col("phase_iteration", integer(0)),
                     gap = col("gap", numeric(0)), deviation = col("deviation", numeric(0)),
                     stringsAsFactors = FALSE)
  if (!st$ctrl$history) hist$deviation <- NULL
  residuals <- .residuals(P, x, z, y)
  if (!is.null(certificate)) certificate$checks <- .cert_checks(P, certificate)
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
    certificate = certificate, residuals = residuals,
    lapack_info = out$lapack_info %||% NA_integer_,
    note = out$note %||% NA_character_,
    dims = c(n = n, m = m, cones = length(P$cones),
             equalities = if (is.null(P$E)) 0L else nrow(P$E)),
    call = call, control = st$ctrl),
    class = "vantor_socp")
}

.ainf <- function(v) if (length(v)) max(abs(v)) else 0

# How well the returned point satisfies its conditions (NA where not
# applicable): cone violation max(||h|| - t, 0) of A x + b and of z, the
# equality residual and the dual residual A'z + E'y - f.
.residuals <- function(P, x, z, y) {
  out <- c(primal_cone = NA_real_, equality = NA_real_, dual_cone = NA_real_,
           dual_equation = NA_real_)
  if (all(is.finite(x))) {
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
