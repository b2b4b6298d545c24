# Hostile input at the edges of scale: mutations whose right answer follows
# from the base problem, judged against a reference that the harness builds
# and solves with a peer (ECOS, else Clarabel).  Also the ROI plug-in, the
# result methods' arguments and progress callbacks.  Sourced after cases.R
# and classify.R; each entry of fuzz_edge_mutations maps a base problem P
# to a case: list(args, oracle) for socp(), or list(call, judge) for a case
# that runs something else.

# ---- helpers ---------------------------------------------------------------

plain_problem <- function(P) {
  P <- unclass(P)
  attr(P, "start") <- NULL
  P[intersect(c("f", "A", "b", "cones", "E", "g"), names(P))]
}

# A point of the base problem strictly inside its cones when one is at hand
# (the generator's x0, or 0 or 1 for the small fixed bases).
interior_point <- function(P) {
  start <- attr(P, "start")
  if (!is.null(start)) return(start$x)
  n <- length(P$f)
  for (x in list(numeric(n), rep(1, n)))
    if (cone_violation(drop(P$A %*% x) + P$b, P$cones) < 0) return(x)
  numeric(n)
}

# Appends half-line rows (A_rows x + b_rows >= 0) to a problem.
add_half_lines <- function(P, A_rows, b_rows) {
  P$A <- rbind(P$A, A_rows)
  P$b <- c(P$b, b_rows)
  P$cones <- c(P$cones, rep(1L, length(b_rows)))
  P
}

# A reference for the optimum: a problem whose optimal value plus `offset`
# the case's optimum must match (`valid` says, from the peer's solution,
# whether the relation holds); NULL problem: the optimum is `offset`.
reference <- function(problem, valid = function(peer) TRUE, offset = 0)
  list(problem = problem, valid = valid, offset = offset)

# ---- the mutations -------------------------------------------------------

# socp()'s answer is invariant under these: x is unchanged when A and b are
# scaled together, or when f alone is scaled; the optimum is unchanged in
# the first case and scaled in the second.  The reference is the unscaled
# problem; x is also checked for feasibility in it (where the scale of the
# user's data would make the residual check blind).
edge_scale_Ab <- function(P) {
  s <- 10^sample(-15:15, 1L)
  ref <- plain_problem(P)
  args <- ref
  args$A <- args$A * s
  args$b <- args$b * s
  list(args = args, oracle = list(refs = list(reference(ref)), x_problem = ref, f_scale = 1))
}

edge_scale_f <- function(P) {
  s <- 10^sample(-15:15, 1L)
  ref <- plain_problem(P)
  args <- ref
  args$f <- args$f * s
  list(args = args, oracle = list(refs = list(reference(ref)), x_problem = ref, f_scale = s))
}

# Two opposite half-lines a'x + b1 >= 0 and -a'x + b2 >= 0 with b1 + b2 = w,
# around an interior point of the base: a slab of width w / |a|.
edge_slab <- function(P) {
  w <- 10^stats::runif(1L, -12, -6)
  x0 <- interior_point(P)
  a <- stats::rnorm(length(P$f))
  c0 <- sum(a * x0)
  args <- add_half_lines(plain_problem(P), rbind(a, -a), c(w / 2 - c0, w / 2 + c0))
  list(args = args, oracle = list(refs = list(reference(args)), f_scale = 1))
}

# Box bounds -M <= x_i <= M on some variables (rows x_i + M >= 0 for all of
# them, then M - x_i >= 0, the order the ROI plug-in writes bounds in).
# Bounds of 1e20 and above count as infinite: a claim that holds for the
# problem without them is accepted as well.  Below 1e8 the peer solves the
# boxed problem; above, the problem without the box, which has the same
# optimum when its solution lies well inside the box.
edge_box <- function(P) {
  k <- sample(c(-1:25, 30, 50, 100, 200, 300), 1L)
  M <- 10^k * sample(c(1, 2.5, 9.99), 1L)
  n <- length(P$f)
  vars <- sort(sample.int(n, sample.int(n, 1L)))
  I <- diag(1, n)[vars, , drop = FALSE]
  base <- plain_problem(P)
  args <- add_half_lines(base, rbind(I, -I), rep(M, 2L * length(vars)))
  inside <- function(peer) max(abs(peer$x)) * 1e3 < M
  refs <- list(if (M <= 1e8) reference(args) else reference(base, inside))
  list(args = args, oracle = list(refs = refs, f_scale = 1,
                                  relaxed = if (M >= 1e20) base, box = list(vars = vars, M = M)))
}

# min x1 subject to x1 x2 >= c^2 (x1, x2 >= 0) as the 3-cone
# ||(x1 - x2, 2c)|| <= x1 + x2: the infimum 0 is not attained; alone or
# beside the base problem (block diagonal), whose optimum it does not move.
# The reference is the base alone (a peer's answer on the whole problem is
# no better than its stopping point on the unattained part).
edge_unattained <- function(P) {
  c0 <- 10^stats::runif(1L, -3, 3)
  block <- list(f = c(1, 0), A = rbind(c(1, -1), c(0, 0), c(1, 1)), b = c(0, 2 * c0, 0),
                cones = 3L)
  if (stats::runif(1L) < 0.3) {
    args <- block
    ref <- reference(NULL)
  } else {
    base <- plain_problem(P)
    n <- length(base$f)
    args <- base
    args$f <- c(base$f, block$f)
    args$A <- rbind(cbind(base$A, matrix(0, nrow(base$A), 2L)),
                    cbind(matrix(0, 3L, n), block$A))
    args$b <- c(base$b, block$b)
    args$cones <- c(base$cones, block$cones)
    if (!is.null(base$E)) args$E <- cbind(base$E, matrix(0, nrow(base$E), 2L))
    ref <- reference(base)
  }
  list(args = args, oracle = list(refs = list(ref), f_scale = 1))
}

# Two rows of E x = g equal up to 1e-13: either the rows differ by 1e-13 r
# (consistent, with g from the base's point), or the rows are the same and
# g differs by 1e-13.  Within any residual tolerance the second row repeats
# the first, so an optimum of the problem with it dropped is as right as
# the exact one; the optimum must lie between the two.  The exact problem
# is the well-conditioned equivalent with the difference of the two rows
# (exact in floating point: Sterbenz) scaled up.
edge_near_dependent_E <- function(P) {
  base <- plain_problem(P)
  n <- length(base$f)
  x0 <- interior_point(P)
  if (is.null(base$E)) {
    base$E <- matrix(stats::rnorm(n), 1L)
    base$g <- sum(base$E * x0)
  }
  e <- base$E[1L, ]
  e[abs(e) < 1e-3] <- 1e-3
  base$E[1L, ] <- e
  base$g[1L] <- sum(e * x0)
  args <- base
  if (stats::runif(1L) < 0.5) {
    row <- e + 1e-13 * stats::rnorm(n)
    args$E <- rbind(base$E, row)
    args$g <- c(base$g, sum(row * x0))
  } else {
    args$E <- rbind(base$E, e)
    args$g <- c(base$g, base$g[1L] * (1 + 1e-13) + 1e-13)
  }
  last <- nrow(args$E)
  exact <- args
  exact$E[last, ] <- (args$E[last, ] - e) * 1e13
  exact$g[last] <- (args$g[last] - base$g[1L]) * 1e13
  list(args = args, oracle = list(refs = list(reference(base), reference(exact)), f_scale = 1))
}

# A zero row of A with b_i < 0 (0 + b_i >= 0 fails: infeasible; b_i = 0 or
# > 0 sometimes, feasible), a half-line placed among the base's blocks.
edge_constant_row <- function(P) {
  base <- plain_problem(P)
  bi <- switch(sample(c("neg", "neg", "neg", "zero", "pos"), 1L),
               neg = -10^stats::runif(1L, -15, 3), zero = 0, pos = 10^stats::runif(1L, -15, 3))
  tails <- c(0L, cumsum(base$cones))
  k <- sample.int(length(tails), 1L)
  before <- seq_len(tails[k])
  after <- setdiff(seq_along(base$b), before)
  args <- base
  args$A <- rbind(base$A[before, , drop = FALSE], 0, base$A[after, , drop = FALSE])
  args$b <- c(base$b[before], bi, base$b[after])
  args$cones <- c(base$cones[seq_len(k - 1L)], 1L, base$cones[seq_along(base$cones) >= k])
  list(args = args, oracle = list(refs = list(reference(args)), f_scale = 1))
}

.edge_socp_mutations <- list(scale_Ab = edge_scale_Ab, scale_f = edge_scale_f,
                             slab = edge_slab, box = edge_box, unattained = edge_unattained,
                             near_dependent_E = edge_near_dependent_E,
                             constant_row = edge_constant_row)

# ---- ROI objects ----------------------------------------------------------

# The same problems as ROI OP objects (SOC blocks with their scalar first,
# equalities as a zero cone, a box as variable bounds half the time, other
# variables free), solved through the plug-in; or such an OP with a
# malformed field.
edge_roi <- function(P, malformed) {
  kind <- sample(names(.edge_socp_mutations), 1L)
  mutated <- .edge_socp_mutations[[kind]](P)
  as_bounds <- kind == "box" && stats::runif(1L) < 0.5
  edit <- if (malformed) sample(names(.roi_corruptions), 1L)
  where <- stats::runif(1L)
  list(call = function() roi_solve(mutated, as_bounds, edit, where),
       judge = function(case, run) judge_roi(case, run, mutated),
       label = paste(c(kind, if (as_bounds) "bounds", edit), collapse = "+"))
}

roi_op <- function(args, box = NULL) {
  n <- length(args$f)
  rows <- seq_along(args$b)
  lower <- rep(-Inf, n)
  upper <- rep(Inf, n)
  if (!is.null(box)) {
    rows <- seq_len(length(args$b) - 2L * length(box$vars))
    lower[box$vars] <- -box$M
    upper[box$vars] <- box$M
  }
  cones <- args$cones[cumsum(args$cones) <= length(rows)]
  tails <- cumsum(cones)
  order <- unlist(lapply(seq_along(cones), function(j)
    c(tails[j], seq_len(cones[j] - 1L) + tails[j] - cones[j])))
  L <- -args$A[order, , drop = FALSE]
  rhs <- args$b[order]
  K <- lapply(cones, function(q) if (q == 1L) ROI::K_lin(1L) else ROI::K_soc(q))
  if (!is.null(args$E)) {
    L <- rbind(L, args$E)
    rhs <- c(rhs, args$g)
    K <- c(K, list(ROI::K_zero(nrow(args$E))))
  }
  ROI::OP(ROI::L_objective(args$f),
          ROI::C_constraint(L = L, cones = do.call(c, K), rhs = rhs),
          bounds = ROI::V_bound(li = seq_len(n), ui = seq_len(n), lb = lower, ub = upper,
                                nobj = n))
}

# Malformed fields, edited into a valid OP.
.roi_corruptions <- list(
  objective_na = function(op, u) { ROI::objective(op) <- ROI::L_objective(poke_at(
    as.vector(stats::terms(ROI::objective(op))$L), u, NA)); op },
  objective_longer = function(op, u) { ROI::objective(op) <- ROI::L_objective(
    c(as.vector(stats::terms(ROI::objective(op))$L), 1)); op },
  rhs_na = function(op, u) { cc <- ROI::constraints(op); cc$rhs <- poke_at(cc$rhs, u, NaN)
    ROI::constraints(op) <- cc; op },
  # An infinite rhs where it is no constraint (rhs - L x >= 0 at rhs = Inf)
  # is well formed, so the poke goes to a second-order cone or zero-cone
  # row, or, with half-lines only, puts -Inf on one.
  rhs_inf = function(op, u) {
    cc <- ROI::constraints(op)
    rows <- which(unclass(cc$cones)$cone != unclass(ROI::K_lin(1L))$cone)
    cc$rhs <- if (length(rows)) replace(cc$rhs, rows[max(1L, ceiling(u * length(rows)))], Inf)
              else poke_at(cc$rhs, u, -Inf)
    ROI::constraints(op) <- cc
    op
  },
  L_nan = function(op, u) { cc <- ROI::constraints(op); L <- as.matrix(cc$L)
    L[] <- poke_at(as.vector(L), u, NaN); cc$L <- slam::as.simple_triplet_matrix(L)
    ROI::constraints(op) <- cc; op },
  maximum_na = function(op, u) { op <- unclass(op); op$maximum <- NA; class(op) <- "OP"; op },
  integer_types = function(op, u) { ROI::types(op) <- rep("I", length(ROI::objective(op))); op },
  bound_nan = function(op, u) {
    n <- length(ROI::objective(op))
    ROI::bounds(op) <- ROI::V_bound(li = seq_len(n), lb = poke_at(rep(-Inf, n), u, NaN), nobj = n)
    op
  },
  bounds_crossed = function(op, u) {
    n <- length(ROI::objective(op))
    ROI::bounds(op) <- ROI::V_bound(li = seq_len(n), ui = seq_len(n), lb = rep(1, n),
                                    ub = rep(-1, n), nobj = n)
    op
  }
)

# v with entry number ceiling(u * length(v)) set to value (u drawn when
# the case was built, so that the case is fixed by its id).
poke_at <- function(v, u, value) {
  v[max(1L, ceiling(u * length(v)))] <- value
  v
}

# The solution, and the problem the plug-in should have passed to socp()
# when the OP is well formed (NULL when it is malformed).
roi_solve <- function(mutated, as_bounds, edit, where) {
  if (!requireNamespace("ROI.plugin.vantor", quietly = TRUE)) return(list(skipped = TRUE))
  box <- if (as_bounds) mutated$oracle$box
  op <- roi_op(mutated$args, box)
  check <- mutated$args
  if (!is.null(edit)) {
    op <- .roi_corruptions[[edit]](op, where)
    check <- if (edit == "bounds_crossed") crossed_problem(mutated$args, box)
  }
  list(check = check, solution = ROI::ROI_solve(op, "vantor"))
}

# The rows of an OP whose bounds were replaced by 1 <= x_j <= -1.
crossed_problem <- function(args, box) {
  n <- length(args$f)
  if (!is.null(box)) {
    keep <- seq_len(length(args$b) - 2L * length(box$vars))
    args$A <- args$A[keep, , drop = FALSE]
    args$b <- args$b[keep]
    args$cones <- args$cones[cumsum(args$cones) <= length(keep)]
  }
  add_half_lines(args, rbind(diag(1, n), -diag(1, n)), c(rep(-1, n), rep(-1, n)))
}

# ---- the result methods' arguments -----------------------------------------

# print, summary and plot of a result (solved as is, with an iteration limit,
# without a history, or in chunks of one) with one argument from `digits`,
# `main`, `xlab`, `ylim`, `log`, `type` or other `...`, legal or not, on a
# pdf(NULL) device.  A legal argument must work; an illegal one may be
# refused by the package's classed error or, for a graphical parameter
# passed through `...`, by the graphics package's own check.
.legal_method_args <- list(
  digits = list(1L, 3L, 7, 15L),
  dots = list(list(foo = 1), list(quote = FALSE)),
  main = list("title"), xlab = list("iterations"), ylim = list(c(1e-12, 10)),
  log = list("y", ""), type = list("l", "p", "o", "n"),
  graphics = list(list(cex = 0.5), list(col = "red"), list(lwd = 2)))
.illegal_method_args <- list(
  digits = list(0L, -1L, 23L, 100, NA, "3", 2.5, c(3, 4), Inf, NULL),
  ylim = list("a", c(NA, 1), c(Inf, 1)), log = list("q", 1), type = list("zz", 5),
  main = list(list(), function() 1), graphics = list(list(col = "nocolour"), list(foo = 1)))

edge_methods <- function(P) {
  control <- pick(list(list(), list(max_iter = 1L), list(history = FALSE), list(chunk = 1L)))
  method <- sample(c("print", "summary", "plot"), 1L)
  legal <- stats::runif(1L) < 0.5
  table <- if (legal) .legal_method_args else .illegal_method_args
  names_for <- if (method == "plot") setdiff(names(table), c("digits", "dots")) else
    intersect(names(table), c("digits", "dots"))
  what <- sample(names_for, 1L)
  value <- table[[what]][[sample.int(length(table[[what]]), 1L)]]
  margs <- if (what %in% c("dots", "graphics")) value else stats::setNames(list(value), what)
  problem <- plain_problem(P)
  list(call = function() call_method(problem, control, method, margs),
       judge = function(case, run) judge_method(run, legal, what),
       label = paste(method, what, if (legal) "legal" else "illegal", sep = "+"))
}

call_method <- function(problem, control, method, margs) {
  fit <- tryCatch(do.call(Vantor::socp, c(problem, list(control = do.call(Vantor::socp_control,
                                                                          control)))),
                  error = function(e) e)
  if (inherits(fit, "error")) return(list(socp_error = fit))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  value <- NULL
  utils::capture.output(value <- switch(method,
    print = do.call(print, c(list(fit), margs)),
    summary = print(summary(fit), digits = if (is.null(margs$digits)) 4L else margs$digits),
    plot = do.call(graphics::plot, c(list(fit), margs))))
  list(fit = fit, value = value)
}

judge_method <- function(run, legal, what) {
  r <- run$result
  # graphics warns once per drawing call of an unknown parameter in `...`
  theirs <- !legal & what == "graphics" & grepl("is not a graphical parameter", run$warnings)
  if (sum(!theirs) > .storm_warnings) return(storm_verdict(run$warnings[!theirs]))
  if (!inherits(r, "error") && !is.null(r$socp_error)) return(error_verdict(r$socp_error, run))
  if (inherits(r, "error")) {
    msg <- conditionMessage(r)
    detail <- paste0("[", class(r)[1L], "] ", msg)
    if (legal) return(list(class = "interface_fault", detail = paste("legal argument:", detail)))
    if (any(grepl("^vantor_", class(r))) && nzchar(msg))
      return(list(class = "clear_error", detail = detail))
    own <- grepl("matched by multiple actual arguments", msg) || !graphics_error(run)
    return(list(class = if (own) "internal_error" else "foreign_error", detail = detail))
  }
  if (!identical(r$value, r$fit) && !inherits(r$value, "summary.vantor_socp"))
    return(list(class = "interface_fault",
                detail = "the method did not return its object invisibly"))
  list(class = "accepted", detail = if (legal) "legal" else "illegal, accepted")
}

# An error raised by the graphics packages' own checks (of a graphical
# parameter the user passed through `...`): the innermost frame of a
# package at the error is theirs.
graphics_error <- function(run) {
  frames <- run$error_namespaces
  frames <- frames[!frames %in% c("base", "R_GlobalEnv", "")]
  length(frames) > 0L && frames[[length(frames)]] %in% c("graphics", "grDevices")
}

# ---- progress callbacks ---------------------------------------------------

# A callback that warns, messages or errors (at once, or from its third
# call), has a signature that takes no argument, is no function, calls
# socp() itself, modifies or ignores its argument.  The problem is solved
# with and without it (chunks of one iteration, so that it is called): a
# legal callback must leave the result unchanged to the bit, its warnings
# and messages must reach the caller, its error must stop the solve and
# reach the caller as it is or as a classed error of the package; a callback
# of the wrong form must be refused by a classed error.
.callback_kinds <- c("warn", "message", "error", "error_late", "error_plain", "no_args",
                     "not_function", "dots", "junk", "modifies", "reentrant")
.legal_callbacks <- c("warn", "message", "dots", "junk", "modifies", "reentrant")

make_callback <- function(kind, calls) {
  count <- function() calls$n <- calls$n + 1L
  callback_error <- structure(class = c("fuzz_callback_error", "error", "condition"),
                              list(message = "fuzz-callback error", call = NULL))
  disc <- fuzz_bases$disc()
  switch(kind,
    warn = function(info) { count(); warning("fuzz-callback warning") },
    message = function(info) { count(); message("fuzz-callback message") },
    error = function(info) { count(); stop(callback_error) },
    error_late = function(info) { count(); if (calls$n >= 3L) stop(callback_error) },
    error_plain = function(info) { count(); stop("fuzz-callback plain error") },
    no_args = function() NULL,
    not_function = pick(list(1, "print", list(print), quote(f(x)))),
    dots = function(...) { count(); NULL },
    junk = function(info) { count(); pick(list(NA, stop, list(1:1e5), invisible(-Inf))) },
    modifies = function(info) { count(); info$x[] <- NA; info$gap <- -1; info },
    reentrant = function(info) { count(); do.call(Vantor::socp, disc)$status })
}

edge_progress <- function(P) {
  kind <- sample(.callback_kinds, 1L)
  calls <- new.env()
  calls$n <- 0L
  problem <- plain_problem(P)
  callback <- make_callback(kind, calls)
  run <- function() {
    plain <- do.call(Vantor::socp, c(problem, list(control = Vantor::socp_control(chunk = 1L))))
    ctl <- Vantor::socp_control(chunk = 1L, progress = callback)
    list(plain = plain, fit = do.call(Vantor::socp, c(problem, list(control = ctl))))
  }
  list(call = run, judge = function(case, run) judge_progress(run, kind, calls$n),
       label = kind)
}

judge_progress <- function(run, kind, calls) {
  own <- grepl("fuzz-callback", run$warnings, fixed = TRUE)
  if (sum(!own) > .storm_warnings) return(storm_verdict(run$warnings[!own]))
  r <- run$result
  if (inherits(r, "error")) {
    detail <- paste0("[", class(r)[1L], "] ", conditionMessage(r))
    ours <- any(grepl("^vantor_", class(r))) && nzchar(conditionMessage(r))
    if (kind %in% .legal_callbacks)
      return(list(class = "interface_fault", detail = paste("legal callback:", detail)))
    if (kind %in% c("error", "error_late", "error_plain") &&
        (ours || grepl("fuzz-callback", conditionMessage(r), fixed = TRUE)))
      return(list(class = "callback_error", detail = detail))
    return(list(class = if (ours) "clear_error" else "internal_error", detail = detail))
  }
  # the callbacks of the wrong form cannot count their calls: the solve
  # without them tells whether there was a chunk boundary to call them at
  called <- if (kind %in% c("no_args", "not_function")) r$plain$iterations[["total"]] > 1L else
    calls >= if (kind == "error_late") 3L else 1L
  if (kind %in% c("error", "error_late", "error_plain", "no_args", "not_function") && called)
    return(list(class = "interface_fault",
                detail = sprintf("a %s callback did not stop the solve (%s)", kind, r$fit$status)))
  if (kind %in% .legal_callbacks) {
    if (!identical(r$fit$x, r$plain$x) || !identical(r$fit$status, r$plain$status))
      return(list(class = "interface_fault", detail = "the callback changed the result"))
    heard <- switch(kind, warn = sum(own), message = sum(run$messages_own), calls)
    if (heard < calls)
      return(list(class = "interface_fault",
                  detail = sprintf("%d calls, %d of the callback's conditions reached the caller",
                                   calls, heard)))
  }
  list(class = "accepted", detail = sprintf("%s, %d calls", kind, calls))
}

# ---- judging socp() cases against their references ---------------------------

# Relative agreement asked of the optimum with a peer's (beyond the gap the
# user's tolerances allow).
.edge_peer_tol <- 1e-6

judge_edge_socp <- function(case, run) {
  early <- outcome_verdict(run)
  if (!is.null(early)) return(early)
  edge_claim_verdict(run$result, numeric_problem(case$args), case$oracle)
}

edge_claim_verdict <- function(r, P, oracle) {
  bad <- check_claim(r, P)
  if (!is.null(bad) && !is.null(oracle$relaxed) && is.null(relaxed_claim(r, oracle$relaxed)))
    bad <- NULL
  if (is.null(bad) && r$status %in% c("optimal", "target_attained") && !is.null(oracle$x_problem)) {
    bad <- primal_violation(r$x, numeric_problem(oracle$x_problem))
    if (!is.null(bad)) bad <- paste("in the unscaled problem,", bad)
  }
  if (is.null(bad) && r$status == "unbounded") bad <- unbounded_without_point(r, P, oracle)
  if (!is.null(bad)) return(claim_verdict(r, bad))
  if (r$status == "optimal") {
    bad <- optimum_off_references(r, P, oracle)
    if (!is.null(bad)) return(list(class = "wrong_status", detail = paste(r$status, bad)))
  }
  list(class = "certified", detail = r$status)
}

# The claim checked on the problem without the rows of infinite bounds
# (the last rows): the dual vectors lose their entries on those rows.
relaxed_claim <- function(r, relaxed) {
  rows <- seq_along(relaxed$b)
  r$z <- r$z[rows]
  if (!is.null(r$certificate$z)) r$certificate$z <- r$certificate$z[rows]
  check_claim(r, numeric_problem(relaxed))
}

# A recession direction proves unboundedness only with a feasible point:
# socp()'s x, or else no proof of infeasibility from the peer.
unbounded_without_point <- function(r, P, oracle) {
  feasible <- function(Q) !is.null(r$x) && is.null(primal_violation(r$x, Q))
  if (feasible(P) || !is.null(oracle$relaxed) && feasible(numeric_problem(oracle$relaxed)))
    return(NULL)
  peer <- solve_reference(P)
  if (!is.null(peer) && peer$status == "infeasible" &&
      isTRUE(certificate_check(P, peer_certificate(peer))$ok))
    return("unbounded, but the peer proves the problem infeasible")
  NULL
}

# The optimum f'x at socp()'s x, in the references' scale (divided by the
# factor f was scaled by), must lie within the references' optima (within
# the gap the user's tolerances allow, carried to that scale, and
# .edge_peer_tol).
optimum_off_references <- function(r, P, oracle) {
  values <- numeric(0)
  for (ref in oracle$refs) {
    if (is.null(ref$problem)) {
      values <- c(values, ref$offset)
      next
    }
    peer <- solve_reference(numeric_problem(ref$problem))
    if (!is.null(peer) && peer$status == "optimal" && ref$valid(peer))
      values <- c(values, peer$objective + ref$offset)
  }
  if (!length(values)) return(NULL)
  value <- sum(P$f * r$x) / oracle$f_scale
  allowance <- gap_allowance(r, r$objective) / abs(oracle$f_scale) +
    .edge_peer_tol * max(1, abs(values))
  if (value >= min(values) - allowance && value <= max(values) + allowance) return(NULL)
  sprintf("objective %.10g (in the reference's scale) but the peer finds %s", value,
          paste(sprintf("%.10g", values), collapse = " .. "))
}

# A peer's answer on a problem: ECOS, or Clarabel where ECOS ends without a
# verdict; NULL when neither gives one.
solve_reference <- function(P) {
  before_peer()
  verdicts <- c("optimal", "infeasible", "unbounded")
  for (peer in list(peer_ecos, peer_clarabel)) {
    e <- tryCatch(peer(P$f, P$A, P$b, P$cones, P$E, P$g), error = function(e) NULL)
    if (!is.null(e) && e$status %in% verdicts) return(e)
  }
  NULL
}

# ---- ROI cases ------------------------------------------------------------

judge_roi <- function(case, run, mutated) {
  r <- run$result
  if (length(run$warnings) > .storm_warnings) return(storm_verdict(run$warnings))
  if (inherits(r, "error")) {
    v <- error_verdict(r, run)
    ours <- any(run$error_namespaces %in% c("Vantor", "ROI.plugin.vantor"))
    roi <- any(run$error_namespaces %in% c("ROI", "slam"))
    # an error raised outside the packages is the harness's own
    if (v$class == "internal_error" && !ours)
      v$class <- if (roi) "foreign_error" else "harness_error"
    return(v)
  }
  if (isTRUE(r$skipped)) return(list(class = "skipped", detail = "ROI.plugin.vantor not installed"))
  fit <- r$solution$message
  if (!inherits(fit, "vantor_socp"))
    return(list(class = "internal_error", detail = "the ROI solution carries no socp() result"))
  if (is.null(r$check))
    return(list(class = "interface_fault",
                detail = sprintf("a malformed OP was solved (%s)", fit$status)))
  success <- fit$status %in% c("optimal", "optimal_inaccurate", "target_attained")
  if ((r$solution$status$code == 0L) != success)
    return(list(class = "interface_fault",
                detail = sprintf("ROI code %d for %s", r$solution$status$code, fit$status)))
  x <- ROI::solution(r$solution, force = TRUE)
  if (!is.null(fit$x) && !isTRUE(all.equal(as.double(x), as.double(fit$x), tolerance = 1e-12)))
    return(list(class = "interface_fault", detail = "ROI's solution is not socp()'s x"))
  if (!(fit$status %in% .claims)) return(list(class = "uncertain", detail = fit$status))
  oracle <- if (identical(r$check, mutated$args)) mutated$oracle else
    list(refs = list(reference(r$check)), f_scale = 1)
  edge_claim_verdict(fit, numeric_problem(r$check), oracle)
}

# ---- the table ------------------------------------------------------------

fuzz_edge_mutations <- c(
  .edge_socp_mutations,
  list(roi_valid = function(P) edge_roi(P, malformed = FALSE),
       roi_malformed = function(P) edge_roi(P, malformed = TRUE),
       methods_args = edge_methods,
       progress_callbacks = edge_progress))
