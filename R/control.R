# Solver settings.
#
# The defaults were chosen by measurement (bench/defaults.md has the tables,
# bench/measure-defaults.R reproduces them): the total iteration count of
# socp() over random dense problems, the example problems and the
# benchmark's families, one setting varied at a time.  In short: nu = NULL
# (automatic) starts from 8 L^(1/4) in [8, 50] and adapts in the
# optimisation phase, because the best fixed nu grows with the number of
# cones L but the long-only portfolio wants a small one (.nu_start() and
# .nu_adapt() in R/socp.R); radius_factor = 2 because a factor of 1 is too
# tight when the solution is about the size of the first radius; start =
# "corrected" and cheap_start = TRUE save iterations; rel_tol = 1e-8 and
# abs_tol = 1e-10 keep the objective within 1e-6 relative of an independent
# solver by a wide margin; chunk = 25 bounds the latency of Ctrl-C and of
# the time limit (chunking does not change the iterates).

socp_control <- function(rel_tol = 1e-8, abs_tol = 1e-10, target = NULL,
                         max_iter = 500L, nu = NULL, history = TRUE,
                         time_limit = Inf, chunk = 25L, radius = NULL,
                         radius_factor = 2, radius_growth = 100,
                         max_radius_rounds = 4L, start = c("corrected", "centred"),
                         cheap_start = TRUE,
                         progress = NULL, threads = NULL, verbose = FALSE) {
  start <- match.arg(start)
  chk_num <- function(v, name, lower = -Inf, strict = FALSE, allow_inf = FALSE) {
    if (!is.numeric(v) || length(v) != 1L || is.na(v) ||
        (!allow_inf && !is.finite(v)))
      .abort(sprintf("`%s` must be a single %snumber", name,
                     if (allow_inf) "" else "finite "))
    if (strict && !(v > lower)) .abort(sprintf("`%s` must be > %s", name, format(lower)))
    if (!strict && !(v >= lower)) .abort(sprintf("`%s` must be >= %s", name, format(lower)))
    as.double(v)
  }
  chk_int <- function(v, name, lower) {
    if (!is.numeric(v) || length(v) != 1L || !is.finite(v) || v != round(v) ||
        v < lower || v > 1e8)
      .abort(sprintf("`%s` must be a whole number between %d and 1e8", name, lower))
    as.integer(v)
  }
  rel_tol <- chk_num(rel_tol, "rel_tol", 0)
  abs_tol <- chk_num(abs_tol, "abs_tol", 0)
  if (rel_tol == 0 && abs_tol == 0 && is.null(target))
    .abort("at least one of `rel_tol` and `abs_tol` must be positive (or give a `target`)")
  if (!is.null(target)) target <- chk_num(target, "target")
  if (!is.null(nu)) nu <- chk_num(nu, "nu", 0, strict = TRUE)
  if (!is.logical(history) || length(history) != 1L || is.na(history))
    .abort("`history` must be TRUE or FALSE")
  time_limit <- chk_num(time_limit, "time_limit", 0, allow_inf = TRUE)
  if (!is.null(radius)) radius <- chk_num(radius, "radius", 0, strict = TRUE)
  radius_factor <- chk_num(radius_factor, "radius_factor", 0, strict = TRUE)
  radius_growth <- chk_num(radius_growth, "radius_growth", 1, strict = TRUE)
  if (!is.null(progress) && !is.function(progress))
    .abort("`progress` must be NULL or a function")
  if (!is.null(threads)) threads <- chk_int(threads, "threads", 1L)
  if (!is.logical(verbose) || length(verbose) != 1L || is.na(verbose))
    .abort("`verbose` must be TRUE or FALSE")
  structure(list(rel_tol = rel_tol, abs_tol = abs_tol, target = target,
                 max_iter = chk_int(max_iter, "max_iter", 0L), nu = nu,
                 history = history, time_limit = time_limit,
                 chunk = min(chk_int(chunk, "chunk", 1L), 10000L), radius = radius,
                 radius_factor = radius_factor, radius_growth = radius_growth,
                 max_radius_rounds = chk_int(max_radius_rounds, "max_radius_rounds", 0L),
                 start = start,
                 cheap_start = isTRUE(cheap_start),
                 progress = progress, threads = threads, verbose = verbose),
            class = "vantor_control")
}

.as_control <- function(control) {
  if (inherits(control, "vantor_control")) return(control)
  if (is.list(control)) {
    bad <- setdiff(names(control), names(formals(socp_control)))
    if (length(bad) || (length(control) && is.null(names(control))))
      .abort(sprintf("`control` has unknown entries: %s",
                     paste(if (length(bad)) bad else "(unnamed)", collapse = ", ")))
    return(do.call(socp_control, control))
  }
  .abort("`control` must be a list from socp_control()")
}


print.vantor_control <- function(x, ...) {
  cat("socp() settings\n")
  v <- x
  v$progress <- if (is.null(v$progress)) NULL else "<function>"
  v$target <- if (is.null(v$target)) "none" else v$target
  v$radius <- if (is.null(v$radius)) "automatic" else v$radius
  v$nu <- if (is.null(v$nu)) "automatic (adaptive)" else v$nu
  v$threads <- if (is.null(v$threads)) "automatic (1 for small cone updates)" else v$threads
  str(unclass(v), no.list = TRUE, give.head = FALSE)
  invisible(x)
}
