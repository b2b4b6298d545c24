# Valid problems whose answer is known by construction or from Clarabel:
# random QPs with a quadratic term P (scaled 1e-12 to 1e12 against f,
# nearly singular, of low rank), bounded, infeasible and unbounded, with
# and without equalities, equalities alone; the cones written in either
# order; warm starts from a neighbour's solution; sequences; interrupts.
# Sourced after cases.R, classify.R and edge.R.  Every result is judged by
# judge_fit() (classify.R's terms):
#   optimal          its own pair (x, z, y) must meet the tolerance it claims
#                    (pair_check(): cones, E x = g and A'z + E'y = f + P x to
#                    1e-6 of their scales, the pair's gap within the
#                    tolerance) and match Clarabel's optimum (to the gap
#                    allowed and 1e-6 relative): else wrong_status
#   infeasible,      the certificate must pass certificate_check_qp() and
#   unbounded        Clarabel must not solve the problem: else
#                    bad_certificate
#   *_inaccurate     with a feasible x (to 1e-4 of the scales) within 1e-4
#                    relative of Clarabel's optimum: else inaccurate_off
#   anything else    on a problem Clarabel solves: unsolved (an `optimal`
#                    at most is a solve; a classed error too is unsolved)

# ---- random data ---------------------------------------------------------

# A point strictly inside the cones (tails last).
qp_interior <- function(cones) {
  v <- stats::rnorm(sum(cones))
  tails <- cumsum(cones)
  for (j in seq_along(cones)) {
    head <- seq_len(cones[j] - 1L) + tails[j] - cones[j]
    v[tails[j]] <- sqrt(sum(v[head]^2)) + stats::runif(1L, 0.2, 2)
  }
  v
}

qp_cones <- function() {
  k <- sample.int(4L, 1L)
  cones <- c(sample(2:5, k, replace = TRUE), rep(1L, sample(0:4, 1L)))
  as.integer(cones[sample.int(length(cones))])
}

# A positive semidefinite n x n matrix whose range avoids the columns of
# `null` (P null = 0): full rank, low rank, nearly singular (eigenvalues
# down to 1e-9 .. 1e-15 of the largest) or diagonal, times `scale`.
qp_psd <- function(n, kind, scale = 1, null = NULL) {
  Q <- qr.Q(qr(matrix(stats::rnorm(n * n), n)))
  if (!is.null(null)) Q <- qr.Q(qr(cbind(null, Q)))[, seq_len(n)]
  free <- n - if (is.null(null)) 0L else ncol(null)
  eig <- switch(kind,
    full = stats::runif(n, 0.1, 3),
    low_rank = c(stats::runif(max(1L, free %/% 2L), 0.1, 3), numeric(n)),
    near_singular = 10^-c(0, stats::runif(n - 1L, 0, sample(9:15, 1L))),
    diagonal = stats::runif(n, 0, 3))[seq_len(n)]
  eig <- sample(eig)
  if (!is.null(null)) eig <- c(numeric(ncol(null)), eig[seq_len(free)])
  if (kind == "diagonal" && is.null(null)) return(diag(scale * eig, n))
  M <- Q %*% (eig * t(Q))
  scale * (M + t(M)) / 2
}

qp_scale <- function() if (stats::runif(1L) < 0.3) 1 else 10^sample(-12:12, 1L)

# Bounded: A x0 + b and z0 strictly inside, f = A'z0 + E'y0 (so x = 0,
# z0 is dual feasible for any P >= 0) and the optimum finite.
qp_bounded <- function(n, cones, me, P) {
  m <- sum(cones)
  A <- matrix(stats::rnorm(m * n), m, n)
  x0 <- stats::rnorm(n)
  prob <- list(f = drop(crossprod(A, qp_interior(cones))), A = A,
               b = qp_interior(cones) - drop(A %*% x0), cones = cones, P = P)
  qp_with_equalities(prob, me, x0, d = NULL)
}

# Infeasible: z0 inside with A'z0 + E'y0 = 0 and b'z0 - g'y0 = -margin.
qp_infeasible <- function(n, cones, me, P) {
  m <- sum(cones)
  z0 <- qp_interior(cones)
  A <- matrix(stats::rnorm(m * n), m, n)
  E <- if (me) matrix(stats::rnorm(me * n), me, n)
  y0 <- stats::rnorm(me)
  lhs <- drop(crossprod(z0, A)) + if (me) drop(crossprod(y0, E)) else 0
  A <- A - outer(z0, lhs) / sum(z0^2)
  g <- if (me) drop(E %*% stats::rnorm(n))
  b <- stats::rnorm(m)
  margin <- 10^stats::runif(1L, -2, 1)
  b <- b - z0 * (sum(b * z0) - sum(g * y0) + margin) / sum(z0^2)
  prob <- list(f = stats::rnorm(n), A = A, b = b, cones = cones, P = P)
  if (me) {
    prob$E <- E
    prob$g <- g
  }
  prob
}

# Unbounded: a direction d with A d inside the cones, E d = 0, P d = 0,
# f'd < 0, from a strictly feasible x0.
qp_unbounded <- function(n, cones, me, kind, scale) {
  m <- sum(cones)
  d <- stats::rnorm(n)
  A <- matrix(stats::rnorm(m * n), m, n)
  A <- A + outer(qp_interior(cones) - drop(A %*% d), d) / sum(d^2)
  x0 <- stats::rnorm(n)
  f <- stats::rnorm(n)
  f <- f - d * (sum(f * d) + 10^stats::runif(1L, -2, 1)) / sum(d^2)
  P <- if (n > 1L && kind != "none") qp_psd(n, if (kind == "diagonal") "full" else kind, scale,
                                          null = matrix(d / sqrt(sum(d^2))))
  prob <- list(f = f, A = A, b = qp_interior(cones) - drop(A %*% x0), cones = cones, P = P)
  qp_with_equalities(prob, min(me, n - 1L), x0, d)
}

# Adds E x = g through x0 (E d = 0 when a direction d is given), E'y0 in f.
qp_with_equalities <- function(prob, me, x0, d) {
  if (me < 1L) return(prob)
  n <- length(x0)
  E <- matrix(stats::rnorm(me * n), me, n)
  if (!is.null(d)) E <- E - outer(drop(E %*% d), d) / sum(d^2)
  prob$E <- E
  prob$g <- drop(E %*% x0)
  if (is.null(d)) prob$f <- prob$f + drop(crossprod(E, stats::rnorm(me)))
  prob
}

# Equality-constrained least squares: E x = g alone, P positive definite.
qp_equality_only <- function(n, scale) {
  me <- sample.int(n - 1L, 1L)
  E <- matrix(stats::rnorm(me * n), me, n)
  list(f = stats::rnorm(n), A = matrix(0, 0L, n), b = numeric(0), cones = integer(0),
       E = E, g = drop(E %*% stats::rnorm(n)), P = qp_psd(n, "full", scale), truth = "bounded")
}

# A lasso with P: min ||B x - c||^2 + lam 1't over (x, t), -t <= x <= t.
qp_lasso <- function(p, k, lam = NULL) {
  B <- matrix(stats::rnorm(k * p), k, p)
  c0 <- stats::rnorm(k)
  lam_max <- 2 * max(abs(crossprod(B, c0)))
  if (is.null(lam)) lam <- lam_max * stats::runif(1L, 0.01, 0.9)
  P <- matrix(0, 2L * p, 2L * p)
  P[seq_len(p), seq_len(p)] <- 2 * crossprod(B)
  I <- diag(p)
  list(f = c(-2 * drop(crossprod(B, c0)), rep(lam, p)),
       A = rbind(cbind(I, I), cbind(-I, I)), b = numeric(2L * p), cones = rep(1L, 2L * p),
       P = P, lam_max = lam_max, truth = "bounded")
}

# ---- the cone order --------------------------------------------------------

# Row indices taking a vector written with each cone's scalar first to the
# scalar-last order (and back).
first_to_last <- function(cones) {
  tails <- cumsum(cones)
  unlist(lapply(seq_along(cones), function(j) {
    s <- tails[j] - cones[j] + 1L
    if (cones[j] == 1L) s else c((s + 1L):tails[j], s)
  }))
}
last_to_first <- function(cones) order(first_to_last(cones))

# socp()'s arguments for a problem (in the scalar-last order) written in
# `cone_order`.
qp_args <- function(prob, cone_order = "last") {
  args <- prob[intersect(c("f", "A", "b", "cones", "E", "g", "P"), names(prob))]
  args <- args[!vapply(args, is.null, TRUE)]
  if (cone_order == "first" && length(prob$cones)) {
    back <- last_to_first(prob$cones)
    args$A <- prob$A[back, , drop = FALSE]
    args$b <- prob$b[back]
    args$cone_order <- "first"
  }
  args
}

# A fit's dual vectors in the scalar-last order.
fit_in_last_order <- function(fit, prob, cone_order) {
  if (cone_order != "first" || !length(prob$cones)) return(fit)
  to_last <- first_to_last(prob$cones)
  if (length(fit$z) == length(to_last)) fit$z <- fit$z[to_last]
  cz <- fit$certificate$z
  if (length(cz) == length(to_last)) fit$certificate$z <- cz[to_last]
  fit
}

# ---- the peer --------------------------------------------------------------

# Clarabel on the problem (P as its own quadratic term), at 1e-8; its
# objective with the quadratic term.  NULL when it fails outright.
qp_peer <- function(prob) {
  before_peer()
  Pm <- if (!is.null(prob$P)) Matrix::forceSymmetric(Matrix::Matrix(prob$P, sparse = TRUE),
                                                     uplo = "U")
  e <- tryCatch(if (length(prob$cones)) {
    peer_clarabel(prob$f, prob$A, prob$b, prob$cones, prob$E, prob$g, P = Pm)
  } else {
    peer_clarabel_equalities(prob, Pm)
  }, error = function(e) NULL)
  if (is.null(e) || e$status != "optimal") return(e)
  if (!is.null(prob$P)) e$objective <- e$objective + 0.5 * sum(e$x * drop(prob$P %*% e$x))
  # a peer's optimum counts only with its own pair within 1e-6 (x and z in
  # the cones, E x = g, A'z + E'y = f + P x), on a problem that is not
  # infeasible or unbounded by construction: Clarabel reports "Solved" on
  # some unbounded problems with its dual residual at 1e-4
  k <- pair_check(prob, e$x, e$z, e$y, prob$P)
  sound <- k[c("primal_cone", "equality", "dual_cone", "dual_equation")]
  if (!all(is.finite(sound)) || max(sound) > .qp_feas_tol ||
      isTRUE(prob$truth %in% c("infeasible", "unbounded")))
    e$status <- "other"
  e
}

# Clarabel on E x = g alone (the peers' wrappers need a cone row).
peer_clarabel_equalities <- function(prob, Pm) {
  r <- clarabel::clarabel(A = .peer_sparse(prob$E), b = prob$g, q = prob$f, P = Pm,
                          cones = list(z = nrow(prob$E)),
                          control = list(verbose = FALSE, tol_gap_abs = 1e-8, tol_gap_rel = 1e-8,
                                         tol_feas = 1e-8))
  raw <- names(clarabel::solver_status_descriptions())[as.integer(r$status)]
  list(status = if (raw == "Solved") "optimal" else "other", raw_status = raw, x = r$x,
       z = numeric(0), y = -r$z, objective = sum(prob$f * r$x))
}

# ---- judging a result -------------------------------------------------------

.qp_feas_tol <- 1e-6
.qp_peer_rel <- 1e-6
.qp_inaccurate_rel <- 1e-4

# The class of one socp() result on a valid problem (prob in the scalar-last
# order, the fit's vectors already in that order); `peer` is a function that
# returns Clarabel's result (called at most once, when needed).
judge_fit <- function(fit, prob, peer, limits_are_defaults = TRUE) {
  peer_result <- local({
    cached <- NULL
    function() {
      if (is.null(cached)) cached <<- list(peer())
      cached[[1L]]
    }
  })
  solved <- function() isTRUE(peer_result()$status == "optimal")
  status <- fit$status
  truth <- prob$truth
  claims <- c("optimal", "infeasible", "unbounded")
  if (!is.null(truth) && status %in% claims && truth != "bounded" && status != truth)
    return(list(class = if (status == "optimal") "wrong_status" else "bad_certificate",
                detail = sprintf("%s on a problem %s by construction", status, truth)))
  if (identical(truth, "bounded") && status %in% c("infeasible", "unbounded"))
    return(list(class = "bad_certificate",
                detail = sprintf("%s on a problem feasible and bounded by construction", status)))
  if (status == "optimal") {
    bad <- optimal_fault(fit, prob, peer_result())
    if (!is.null(bad)) return(list(class = "wrong_status", detail = bad))
    return(list(class = "certified", detail = status))
  }
  if (status %in% c("infeasible", "unbounded")) {
    bad <- certificate_fault(fit, prob, peer_result())
    if (!is.null(bad)) return(list(class = "bad_certificate", detail = paste(status, bad)))
    return(list(class = "certified", detail = status))
  }
  if (grepl("_inaccurate$", status)) {
    bad <- inaccurate_fault(fit, prob, peer_result())
    if (!is.null(bad)) return(list(class = "inaccurate_off", detail = paste(status, bad)))
  }
  if (limits_are_defaults && solved())
    return(list(class = "unsolved", detail = sprintf("%s (code %d) where Clarabel solves it: %.10g",
                                                     status, fit$status_code,
                                                     peer_result()$objective)))
  list(class = "uncertain", detail = status)
}

qp_tolerance <- function(fit, objective)
  max(fit$control$abs_tol, fit$control$rel_tol * max(1, abs(objective)))

optimal_fault <- function(fit, prob, peer) {
  k <- pair_check(prob, fit$x, fit$z, fit$y, prob$P)
  if (anyNA(k)) return("x, z or y missing or not finite")
  over <- k[c("primal_cone", "equality", "dual_cone", "dual_equation")] > .qp_feas_tol
  if (any(over))
    return(paste(sprintf("%s %.3g", names(over)[over], k[names(over)[over]]), collapse = ", "))
  allowed <- qp_tolerance(fit, fit$objective)
  if (abs(k[["gap"]]) > allowed + k[["gap_rounding"]])
    return(sprintf("the pair's gap %.3g is %.3g times the tolerance %.3g (reported gap %.3g)",
                   k[["gap"]], abs(k[["gap"]]) / allowed, allowed, fit$gap))
  if (!is.null(peer) && peer$status == "optimal" &&
      abs(fit$objective - peer$objective) > allowed + .qp_peer_rel * max(1, abs(peer$objective)))
    return(sprintf("objective %.10g but Clarabel finds %.10g", fit$objective, peer$objective))
  if (!is.null(peer) && peer$status %in% c("infeasible", "unbounded") &&
      isTRUE(certificate_check_qp(prob, peer_certificate(peer), prob$P)$ok))
    return(sprintf("but Clarabel proves it %s", peer$status))
  NULL
}

certificate_fault <- function(fit, prob, peer) {
  cert <- fit$certificate
  if (is.null(cert)) return("without a certificate")
  chk <- certificate_check_qp(prob, cert, prob$P)
  if (!isTRUE(chk$ok))
    return(paste("certificate fails:", paste(sprintf("%s %.3g", names(chk$measures), chk$measures),
                                             collapse = ", ")))
  if (!is.null(peer) && peer$status == "optimal")
    return(sprintf("but Clarabel solves it (objective %.10g)", peer$objective))
  NULL
}

# An _inaccurate status must be close: for optimal_inaccurate a feasible x
# (to 1e-4 of the scales) within 1e-4 relative of the peer's optimum; for
# the inaccurate proofs, no optimum the peer finds.
inaccurate_fault <- function(fit, prob, peer) {
  solved <- !is.null(peer) && peer$status == "optimal"
  if (fit$status != "optimal_inaccurate")
    return(if (solved) sprintf("but Clarabel solves it (objective %.10g)", peer$objective))
  if (is.null(fit$x)) return("without an x")
  k <- pair_check(prob, fit$x, fit$z, fit$y, prob$P)
  off <- c(k[["primal_cone"]], k[["equality"]])
  if (!all(is.finite(off)) || any(off > .qp_inaccurate_rel))
    return(sprintf("x off its constraints by %.3g", max(off)))
  if (solved && abs(fit$objective - peer$objective) >
      .qp_inaccurate_rel * max(1, abs(peer$objective)))
    return(sprintf("objective %.10g, Clarabel's %.10g", fit$objective, peer$objective))
  NULL
}

# A classed error on a valid problem is a refusal: unsolved when Clarabel
# solves it.
judge_error <- function(r, run, prob, limits_are_defaults = TRUE) {
  v <- error_verdict(r, run)
  if (v$class != "clear_error" || !limits_are_defaults) return(v)
  peer <- qp_peer(prob)
  if (isTRUE(peer$status == "optimal"))
    return(list(class = "unsolved", detail = paste("refused:", v$detail)))
  v
}

judge_single <- function(case, run) {
  r <- run$result
  if (length(run$warnings) > .storm_warnings) return(storm_verdict(run$warnings))
  if (inherits(r, "error")) return(judge_error(r, run, case$problem))
  if (!inherits(r, "vantor_socp"))
    return(list(class = "internal_error", detail = "socp() returned no vantor_socp object"))
  fit <- fit_in_last_order(r, case$problem, case$cone_order)
  judge_fit(fit, case$problem, function() qp_peer(case$problem))
}

# The worst verdict over several results (sequences, warm-started pairs).
.verdict_rank <- c("crash", "hang", "internal_error", "bad_certificate", "wrong_status",
                   "inaccurate_off", "unsolved", "interface_fault", "warning_storm",
                   "harness_error", "clear_error", "uncertain", "certified")
worst_verdict <- function(verdicts) {
  rank <- match(vapply(verdicts, `[[`, "", "class"), .verdict_rank)
  i <- which.min(rank)
  v <- verdicts[[i]]
  if (length(verdicts) > 1L) v$detail <- sprintf("problem %d of %d: %s", i, length(verdicts),
                                                 v$detail)
  v
}

# ---- the cases ---------------------------------------------------------------

.psd_kinds <- c("full", "low_rank", "near_singular", "diagonal")

# A random QP of the given kind (bounded, infeasible, unbounded).
qp_random <- function(kind, psd = sample(.psd_kinds, 1L), scale = qp_scale()) {
  n <- sample(2:7, 1L)
  cones <- qp_cones()
  me <- if (stats::runif(1L) < 0.4) sample.int(min(3L, n - 1L), 1L) else 0L
  prob <- switch(kind,
    bounded = qp_bounded(n, cones, me, qp_psd(n, psd, scale)),
    infeasible = qp_infeasible(n, cones, me, if (stats::runif(1L) < 0.8) qp_psd(n, psd, scale)),
    unbounded = qp_unbounded(n, cones, me, if (stats::runif(1L) < 0.8) psd else "none", scale))
  prob$truth <- kind
  prob
}

qp_size <- function(prob)
  length(prob$f) * (length(prob$b) + NROW(prob$E) + if (is.null(prob$P)) 0L else length(prob$f))

# A case that calls socp() once on a problem.
single_case <- function(prob, label, cone_order = sample(c("last", "first"), 1L)) {
  args <- qp_args(prob, cone_order)
  list(args = args, problem = prob, cone_order = cone_order, judge = judge_single,
       size = qp_size(prob), repro = repro_call("socp", args),
       label = paste(c(label, if (cone_order == "first") "first"), collapse = "+"))
}

qp_kind_case <- function(kind) function(P) {
  psd <- sample(.psd_kinds, 1L)
  scale <- qp_scale()
  single_case(qp_random(kind, psd, scale), sprintf("%s+P%s", psd, format(scale)))
}

qp_near_singular_case <- function(P) {
  scale <- qp_scale()
  single_case(qp_random("bounded", "near_singular", scale), sprintf("P%s", format(scale)))
}

qp_equality_only_case <- function(P) {
  scale <- qp_scale()
  single_case(qp_equality_only(sample(2:6, 1L), scale), sprintf("P%s", format(scale)), "last")
}

# The base problems of cases.R (no P) written scalar first.
cone_order_case <- function(P) {
  prob <- plain_problem(P)
  single_case(prob, "base", "first")
}

# A warm start from a neighbour's solution: a random QP or a lasso, whose
# data move by 1e-6 .. 1e-1 (a lasso: its penalty), solved cold, then the
# moved problem started from the first result's x and z.
qp_warm_case <- function(P) {
  pair <- neighbours(2L)
  cone_order <- sample(c("last", "first"), 1L)
  args <- lapply(pair$problems, qp_args, cone_order = cone_order)
  call <- function() {
    first <- do.call(Vantor::socp, args[[1L]])
    do.call(Vantor::socp, c(args[[2L]], list(x = first$x, z = first$z)))
  }
  list(call = call, problem = pair$problems[[2L]], cone_order = cone_order, judge = judge_single,
       size = qp_size(pair$problems[[2L]]),
       label = paste(c(pair$label, cone_order), collapse = "+"),
       repro = sprintf(paste0("args <- %s\nfirst <- do.call(socp, args[[1]])\n",
                              "do.call(socp, c(args[[2]], list(x = first$x, z = first$z)))"),
                       deparse_literal(args)))
}

# k related problems: a lasso path over its penalty, or a random bounded QP
# (or SOCP, without P) whose b and f move by a relative step each time.
neighbours <- function(k) {
  if (stats::runif(1L) < 0.5) {
    base <- qp_lasso(sample(2:6, 1L), sample(3:10, 1L))
    lams <- base$lam_max * sort(stats::runif(k, 0.01, 0.9), decreasing = TRUE)
    problems <- lapply(lams, function(l) {
      p <- base
      p$f[-seq_len(length(p$f) / 2L)] <- l
      p$lam_max <- NULL
      p
    })
    return(list(problems = problems, label = "lasso"))
  }
  with_p <- stats::runif(1L) < 0.7
  base <- qp_random("bounded", scale = if (with_p) qp_scale() else 1)
  if (!with_p) base$P <- NULL
  step <- 10^stats::runif(1L, -6, -1)
  if (k == 1L) return(list(problems = list(base), label = if (with_p) "qp" else "socp"))
  problems <- Reduce(function(p, i) {
    # moved data may lose the construction's feasible pair
    p$truth <- NULL
    p$b <- p$b * (1 + step * stats::rnorm(length(p$b)))
    p$f <- p$f * (1 + step * stats::rnorm(length(p$f)))
    p
  }, seq_len(k - 1L), base, accumulate = TRUE)
  list(problems = problems, label = sprintf("%s+step%.0e", if (with_p) "qp" else "socp", step))
}

qp_sequence_case <- function(P) {
  k <- sample(3:5, 1L)
  set <- neighbours(k)
  cone_order <- sample(c("last", "first"), 1L)
  args <- lapply(set$problems, qp_args, cone_order = cone_order)
  list(call = function() Vantor::socp_sequence(args), problems = set$problems,
       cone_order = cone_order, judge = judge_sequence,
       size = sum(vapply(set$problems, qp_size, 0L)),
       label = paste(c(set$label, k, cone_order), collapse = "+"),
       repro = repro_call("socp_sequence", list(args)))
}

judge_sequence <- function(case, run) {
  r <- run$result
  if (length(run$warnings) > .storm_warnings) return(storm_verdict(run$warnings))
  if (inherits(r, "error")) return(judge_error(r, run, case$problems[[1L]]))
  if (!is.list(r) || length(r) != length(case$problems))
    return(list(class = "internal_error", detail = "socp_sequence() returned no list of results"))
  worst_verdict(lapply(seq_along(r), function(i) {
    prob <- case$problems[[i]]
    judge_fit(fit_in_last_order(r[[i]], prob, case$cone_order), prob, function() qp_peer(prob))
  }))
}

# An interrupt (SIGINT to this process, as Ctrl-C sends it) from the
# progress callback at its k-th call, in socp(), socp_sequence() or
# socp_batch(threads = 1).  The interrupted solve ends with code 11; every
# problem after it comes back with code 11 and no point.
qp_interrupt_case <- function(P) {
  where <- sample(c("socp", "sequence", "batch"), 1L)
  set <- neighbours(if (where == "socp") 1L else sample(2:4, 1L))
  at <- sample.int(12L, 1L)
  args <- lapply(set$problems, qp_args)
  calls <- new.env()
  call <- function() {
    calls$n <- 0L
    ctl <- Vantor::socp_control(chunk = 1L, progress = function(info) {
      calls$n <- calls$n + 1L
      if (calls$n == at) tools::pskill(Sys.getpid(), tools::SIGINT)
    })
    tryCatch(switch(where,
      socp = list(do.call(Vantor::socp, c(args[[1L]], list(control = ctl)))),
      sequence = Vantor::socp_sequence(args, control = ctl),
      batch = Vantor::socp_batch(args, control = ctl, threads = 1L)),
      interrupt = function(e) structure(list(), class = "fuzz_interrupt"))
  }
  list(call = call, problems = set$problems, judge = function(case, run)
    judge_interrupt(case, run, calls$n >= at),
    size = sum(vapply(set$problems, qp_size, 0L)),
    label = paste(where, set$label, paste0("at", at), sep = "+"),
    repro = sprintf(paste0("args <- %s\n",
                           "n <- 0\nctl <- socp_control(chunk = 1L, progress = function(info) {\n",
                           "  n <<- n + 1\n",
                           "  if (n == %d) tools::pskill(Sys.getpid(), tools::SIGINT)\n})\n",
                           "%s"), deparse_literal(args), at,
                    switch(where, socp = "do.call(socp, c(args[[1]], list(control = ctl)))",
                           sequence = "socp_sequence(args, control = ctl)",
                           batch = "socp_batch(args, control = ctl, threads = 1L)")))
}

judge_interrupt <- function(case, run, fired) {
  r <- run$result
  if (length(run$warnings) > .storm_warnings) return(storm_verdict(run$warnings))
  if (inherits(r, "fuzz_interrupt"))
    return(list(class = "interface_fault", detail = "the interrupt escaped as an R condition"))
  if (inherits(r, "error")) return(error_verdict(r, run))
  codes <- vapply(r, function(f) f$status_code, 0L)
  hit <- which(codes == 11L)
  if (!fired) {
    if (length(hit))
      return(list(class = "interface_fault", detail = "code 11 without an interrupt"))
    return(list(class = "accepted", detail = "solved before the interrupt"))
  }
  if (!length(hit))
    return(list(class = "interface_fault",
                detail = sprintf("interrupted, but codes %s", paste(codes, collapse = ", "))))
  later <- seq_along(r) > hit[[1L]]
  ran_on <- later & (codes != 11L | !vapply(r, function(f) is.null(f$x), TRUE))
  if (any(ran_on))
    return(list(class = "interface_fault",
                detail = sprintf("after the interrupt of problem %d the rest ran on: codes %s",
                                 hit[[1L]], paste(codes, collapse = ", "))))
  list(class = "accepted",
       detail = sprintf("interrupted at problem %d of %d", hit[[1L]], length(r)))
}

# ---- literal reproductions ------------------------------------------------------

deparse_literal <- function(v)
  paste(deparse(v, control = c("keepNA", "keepInteger", "niceNames", "showAttributes", "digits17"),
                width.cutoff = 500L), collapse = "\n")

repro_call <- function(fun, args)
  sprintf("do.call(%s, %s)", fun, deparse_literal(args))

# ---- the table ------------------------------------------------------------------

fuzz_qp_mutations <- list(
  qp_bounded = qp_kind_case("bounded"),
  qp_infeasible = qp_kind_case("infeasible"),
  qp_unbounded = qp_kind_case("unbounded"),
  qp_near_singular = qp_near_singular_case,
  qp_equality_only = qp_equality_only_case,
  cone_order_first = cone_order_case,
  qp_warm_start = qp_warm_case,
  qp_sequence = qp_sequence_case,
  qp_interrupt = qp_interrupt_case)
