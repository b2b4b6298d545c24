# Running one fuzz case and judging its outcome.
#
# Outcome classes (the bad ones make a case fail):
#   clear_error     an error of a vantor_* class with a message
#   certified       optimal / infeasible / unbounded / target status whose
#                   residuals or certificate check out independently, and, for
#                   moderate data, agree with ECOS
#   uncertain       a status that claims nothing (inaccurate, limits, solver
#                   error): honest, if unhelpful
#   wrong_status    an optimal or target claim that the residuals or a peer
#                   refute, or an infeasible / unbounded claim a peer refutes
#   bad_certificate an infeasible / unbounded claim whose certificate fails
#                   (here, or certificate_check() of helper-peers.R, which
#                   judges the residual against the certificate's margin)
#   inaccurate_off  an _inaccurate status far from the peer's optimum
#                   (beyond 1e-4 relative) or without a feasible x (bad)
#   unsolved        (qp.R) a valid problem Clarabel solves and socp() does
#                   not end optimal (bad)
#   internal_error  an R error that is not one of ours (bad)
#   warning_storm   more than .storm_warnings warnings (bad)
#   hang, crash     decided by the parent from the child's exit (bad)
#   peer_crash      the child died inside ECOS, after socp() had returned
#   harness_error   the judging itself failed (bad: the harness needs mending)
# and for the cases of edge.R that call something else than socp():
#   accepted        a method or callback did what it should
#   foreign_error   an error from another package's own check of its input
#                   (ROI before the plug-in, graphics on a graphical
#                   parameter passed through `...`)
#   callback_error  the user's progress callback's error reached the caller
#   skipped         the ROI plug-in is not installed
#   interface_fault a legal argument refused, a malformed one accepted, a
#                   callback that changed the result or was lost (bad)

.storm_warnings <- 3L
.bad_classes <- c("wrong_status", "bad_certificate", "inaccurate_off", "unsolved",
                  "internal_error", "interface_fault", "warning_storm", "hang", "crash",
                  "harness_error")
.claims <- c("optimal", "infeasible", "unbounded", "target_attained", "target_unattainable")

# Relative tolerances of the independent checks: loose enough for any
# correct answer at socp()'s default tolerances, tight enough to catch a
# wrong one.
.feas_tol <- 1e-6
.peer_tol <- 1e-5
# ECOS is consulted only on data whose entries lie within these magnitudes.
.peer_data_range <- c(1e-8, 1e8)

# Called just before the peer solver runs (the child marks it in its log,
# so that a crash inside the peer is not blamed on socp()).
before_peer <- function() invisible(NULL)

# Runs the case: socp() on its arguments, or its own call.  Records the
# warnings and messages, and for an error the namespaces of the frames it
# was raised in (innermost last).
run_case <- function(case, time_limit) {
  warnings <- character(0)
  messages <- character(0)
  error_namespaces <- character(0)
  call <- if (is.null(case$call)) function() do.call(Vantor::socp, case$args) else case$call
  setTimeLimit(elapsed = time_limit, transient = FALSE)
  on.exit(setTimeLimit(), add = TRUE)
  result <- tryCatch(
    withCallingHandlers(call(),
                        warning = function(w) {
                          warnings <<- c(warnings, conditionMessage(w))
                          invokeRestart("muffleWarning")
                        },
                        message = function(m) {
                          messages <<- c(messages, conditionMessage(m))
                          invokeRestart("muffleMessage")
                        },
                        error = function(e) {
                          error_namespaces <<- vapply(sys.frames(), function(f)
                            environmentName(topenv(f)), "")
                        }),
    error = function(e) e)
  setTimeLimit()
  list(result = result, warnings = warnings, messages = messages,
       messages_own = grepl("fuzz-callback", messages, fixed = TRUE),
       error_namespaces = error_namespaces)
}

storm_verdict <- function(warnings)
  list(class = "warning_storm",
       detail = sprintf("%d warnings, first: %s", length(warnings), warnings[1L]))

error_verdict <- function(r, run) {
  msg <- conditionMessage(r)
  if (grepl("elapsed time limit", msg)) return(list(class = "hang", detail = msg))
  ours <- any(grepl("^vantor_", class(r)))
  list(class = if (ours && nzchar(msg)) "clear_error" else "internal_error",
       detail = paste0("[", class(r)[1L], "] ", msg))
}

# The verdict on a run that needs no judging of a claim (a storm, an
# error, no result, a status that claims nothing); NULL for a claim.
outcome_verdict <- function(run) {
  r <- run$result
  if (length(run$warnings) > .storm_warnings) return(storm_verdict(run$warnings))
  if (inherits(r, "error")) return(error_verdict(r, run))
  if (!inherits(r, "vantor_socp"))
    return(list(class = "internal_error", detail = "socp() returned no vantor_socp object"))
  if (!(r$status %in% .claims)) return(list(class = "uncertain", detail = r$status))
  NULL
}

# A refuted claim: infeasible and unbounded stand on their certificates.
claim_verdict <- function(r, what) {
  proved <- r$status %in% c("infeasible", "unbounded")
  list(class = if (proved) "bad_certificate" else "wrong_status", detail = paste(r$status, what))
}

classify <- function(case, run) {
  if (!is.null(case$judge)) return(case$judge(case, run))
  if (!is.null(case$oracle)) return(judge_edge_socp(case, run))
  early <- outcome_verdict(run)
  if (!is.null(early) && early$class == "uncertain")
    return(uncertain_verdict(run$result, case$args) %||% early)
  if (!is.null(early)) return(early)
  r <- run$result
  data <- numeric_problem(case$args)
  verdict <- check_claim(r, data)
  if (!is.null(verdict)) return(claim_verdict(r, verdict))
  peer <- peer_disagrees(r, data)
  if (!is.null(peer)) return(list(class = "wrong_status", detail = paste(r$status, peer)))
  list(class = "certified", detail = r$status)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# On moderate data, an _inaccurate status checked against the peer's
# optimum (inaccurate_fault() of qp.R); NULL when it is close or the peer
# cannot judge.
inaccurate_verdict <- function(r, P) {
  if (!moderate_data(P) || !any(P$A != 0)) return(NULL)
  bad <- inaccurate_fault(r, P, solve_reference(P))
  if (is.null(bad)) NULL else list(class = "inaccurate_off", detail = paste(r$status, bad))
}

# A status that claims nothing, on moderate data: an _inaccurate one must be
# close (inaccurate_verdict()); at the default limits (no control given),
# any other is unsolved when Clarabel solves the problem (qp_peer() of qp.R,
# which trusts a "Solved" only with its pair within 1e-6).
uncertain_verdict <- function(r, args) {
  P <- numeric_problem(args)
  if (grepl("_inaccurate$", r$status)) {
    v <- inaccurate_verdict(r, P)
    if (!is.null(v) || r$status == "optimal_inaccurate") return(v)
  }
  if (!is.null(args$control) || !moderate_data(P) || !any(P$A != 0)) return(NULL)
  peer <- qp_peer(P)
  if (!isTRUE(peer$status == "optimal")) return(NULL)
  list(class = "unsolved", detail = sprintf("%s (code %d) where Clarabel solves it: %.10g",
                                            r$status, r$status_code, peer$objective))
}

moderate_data <- function(P) {
  entries <- abs(c(P$f, P$A, P$b, P$E, P$g))
  entries <- entries[entries > 0]
  length(entries) && min(entries) >= .peer_data_range[1L] && max(entries) <= .peer_data_range[2L]
}

# The problem as plain doubles (the call succeeded, so the inputs were valid).
numeric_problem <- function(args) {
  A <- as.matrix(args$A)
  storage.mode(A) <- "double"
  E <- args$E
  if (!is.null(E)) {
    if (is.null(dim(E))) E <- matrix(E, 1L)
    E <- as.matrix(E)
    storage.mode(E) <- "double"
  }
  list(f = as.double(args$f), A = A, b = as.double(args$b), cones = as.integer(args$cones),
       E = E, g = if (!is.null(E)) as.double(args$g), target = args$control$target)
}

amax <- function(v) if (length(v)) max(abs(v)) else 0

# NULL when x is feasible (to .feas_tol of the data's scale), else how not.
primal_violation <- function(x, P) {
  if (is.null(x) || !all(is.finite(x))) return("x is not finite")
  v <- cone_violation(drop(P$A %*% x) + P$b, P$cones)
  if (v > .feas_tol * max(1, amax(P$A) * amax(x) * length(x) + amax(P$b)))
    return(sprintf("x violates the cones by %.3g", v))
  if (!is.null(P$E)) {
    e <- amax(P$E %*% x - P$g)
    if (e > .feas_tol * max(1, amax(P$E) * amax(x) * length(x) + amax(P$g)))
      return(sprintf("x violates E x = g by %.3g", e))
  }
  NULL
}

# NULL when the claim holds up, else what fails.
check_claim <- function(r, P) {
  primal_ok <- function(x) primal_violation(x, P)
  switch(r$status,
    optimal = {
      bad <- primal_ok(r$x)
      if (!is.null(bad)) return(bad)
      z <- r$z
      if (!all(is.finite(z))) return("z is not finite")
      if (cone_violation(z, P$cones) > .feas_tol * max(1, amax(z)))
        return("z is outside the cones")
      res <- drop(crossprod(P$A, z)) - P$f
      if (!is.null(P$E)) res <- res + drop(crossprod(P$E, r$y))
      # E'y is exact only to rounding, which matters when y is huge (nearly
      # dependent rows of E)
      rounding_y <- if (is.null(P$E)) 0 else
        100 * .Machine$double.eps * amax(P$E) * amax(r$y) * length(r$y)
      if (amax(res) > .feas_tol * max(1, amax(P$A) * amax(z) * length(z), amax(P$f)) + rounding_y)
        return(sprintf("A'z (+ E'y) misses f by %.3g", amax(res)))
      primal <- sum(P$f * r$x)
      gap <- primal - (-sum(P$b * z) + if (is.null(P$E)) 0 else sum(P$g * r$y))
      if (abs(gap) > gap_allowance(r, primal) +
          .feas_tol * max(1, abs(primal), amax(P$f) * amax(r$x) * length(r$x)))
        return(sprintf("duality gap %.3g", gap))
      # the returned pair's own gap, against the tolerance the status claims
      k <- pair_check(P, r$x, z, r$y)
      if (is.finite(k[["gap"]]) && abs(k[["gap"]]) > gap_allowance(r, primal) + k[["gap_rounding"]])
        return(sprintf("the pair's gap %.3g is %.3g times the tolerance", k[["gap"]],
                       abs(k[["gap"]]) / gap_allowance(r, primal)))
      NULL
    },
    infeasible = {
      cert <- r$certificate
      if (is.null(cert)) return("no certificate")
      if (cert$type == "equality") {
        y <- cert$y
        if (amax(crossprod(P$E, y)) > .feas_tol * max(1, amax(P$E) * amax(y)) || !(abs(sum(P$g * y)) > 0))
          return("the equality certificate does not hold")
        return(NULL)
      }
      z <- cert$z
      if (!all(is.finite(z))) return("certificate z not finite")
      if (cone_violation(z, P$cones) > .feas_tol * max(amax(z), 1e-300)) return("certificate z outside the cones")
      r0 <- drop(crossprod(P$A, z))
      by <- 0
      if (!is.null(P$E) && !is.null(cert$y)) {
        r0 <- r0 + drop(crossprod(P$E, cert$y))
        by <- sum(P$g * cert$y)
      }
      if (!(sum(P$b * z) - by < 0)) return("certificate has b'z >= 0")
      if (amax(r0) > .feas_tol * max(amax(P$A) * amax(z), 1e-300) * length(z))
        return(sprintf("certificate has |A'z| = %.3g", amax(r0)))
      margin_fault(P, cert)
    },
    unbounded = {
      d <- r$certificate$d
      if (is.null(d) || !all(is.finite(d))) return("no finite recession direction")
      if (!(sum(P$f * d) < 0)) return("f'd >= 0")
      Ad <- drop(P$A %*% d)
      if (cone_violation(Ad, P$cones) > .feas_tol * max(amax(Ad), amax(P$A) * amax(d)))
        return("A d is outside the cones")
      if (!is.null(P$E) && amax(P$E %*% d) > .feas_tol * amax(P$E) * amax(d))
        return("E d != 0")
      # a recession direction only proves unboundedness with a feasible point
      margin_fault(P, r$certificate)
    },
    target_attained = {
      bad <- primal_ok(r$x)
      if (!is.null(bad)) return(bad)
      if (!(sum(P$f * r$x) < P$target)) return("f'x is not below the target")
      NULL
    },
    target_unattainable = NULL)
}

# certificate_check() of helper-peers.R: the certificate normalised by its
# margin (b'z - g'y = -1, or f'd = -1), its residuals against the data's
# scale.  NULL when it passes.
margin_fault <- function(P, cert) {
  chk <- certificate_check(P, cert)
  if (isTRUE(chk$ok)) return(NULL)
  paste("against its margin:", paste(sprintf("%s %.3g", names(chk$measures), chk$measures),
                                     collapse = ", "))
}

# The gap the user's tolerances allow at an objective value.
gap_allowance <- function(r, objective)
  max(r$control$abs_tol, r$control$rel_tol * max(1, abs(objective)))

# ECOS's verdict on moderate data; NULL when it agrees or cannot judge.
# (ECOS itself crashes on a G without nonzeros, so it is not asked then.)
peer_disagrees <- function(r, P) {
  entries <- abs(c(P$f, P$A, P$b, P$E, P$g))
  entries <- entries[entries > 0]
  if (!length(entries) || min(entries) < .peer_data_range[1L] || max(entries) > .peer_data_range[2L])
    return(NULL)
  if (r$status %in% c("target_attained", "target_unattainable") || !any(P$A != 0)) return(NULL)
  before_peer()
  e <- tryCatch(peer_ecos(P$f, P$A, P$b, P$cones, P$E, P$g), error = function(e) NULL)
  if (is.null(e)) return(NULL)
  # 0 solved, 1 infeasible, 2 unbounded, NA anything else
  flag <- match(e$status, c("optimal", "infeasible", "unbounded")) - 1L
  if (is.na(flag)) flag <- -1L
  if (r$status == "optimal") {
    if (flag == 0L && abs(r$objective - e$objective) >
        gap_allowance(r, e$objective) + .peer_tol * max(1, abs(e$objective)))
      return(sprintf("objective %.10g but ECOS finds %.10g", r$objective, e$objective))
    if (flag %in% c(1L, 2L)) return(sprintf("but ECOS reports exit flag %d", flag))
  }
  if (r$status %in% c("infeasible", "unbounded") && flag == 0L)
    return(sprintf("but ECOS solves it with objective %.10g", e$objective))
  NULL
}
