# Solver settings.
#
# How the defaults were chosen.  inst/examples/measure-defaults.R reproduces
# the first table: the total iteration count of socp(), all phases together,
# at the default tolerances, summed over 8 random dense problems (n = 9..37,
# 4..32 cones of sizes 1, 3, 4, 6), then for the example problems portfolio,
# robust least squares, facility location and the unit disc of ?socp.  One
# setting is varied at a time, the others at their defaults:
#
#   nu             1    2    3    5    8   10   12   16   20
#   random       640  367  281  224  194  192  194  208  199
#   portfolio     37   23   18   16   15   14   13   15   25
#   robust LS     35   22   17   13   10   10    9    8    8
#   facility      59   34   25   20   17   17   16   17   16
#   disc          24   15   13   10    8    7    7    6    6
#
#   radius_factor  1    2    3    5   10  100
#   random       186  194  194  208  202  225
#   examples      15 9 16 16 | 13 9 16 7 | 14 10 16 7 | 14 10 16 8 |
#                 14 10 16 10 | 13 10 18 7
#
#   start = "centred": 199 | 13 10 17 8;   "corrected": 194 | 13 9 16 7
#   cheap_start = FALSE: 194 | 13 14 19 7;  TRUE: 194 | 13 9 16 7
#   rel_tol 1e-6 (abs 1e-7): 164 | 10 7 13 5;  1e-8: 194 | 13 9 16 7
#
# On instances made by the benchmark's generators (bench/generate.R: dense
# n = 10, 25, 50; 500 cones of size 3; two cones of size 1000; portfolio
# n = 25, 50; robust least squares and sum of distances n = 50; two seeds
# each; 16 instances), total and by family (dense, large, portfolio, robust
# LS, sum of distances, small cones):
#   nu  5: 514 = 141 32 106 27 58 150     nu  6: 478 = 132 32 103 26 52 133
#   nu  8: 449 = 126 27 119 24 46 107     nu 10: 454 = 125 24 141 28 42 94
#   nu 12: 428 = 123 30 122 31 38 84
# Only the portfolio family prefers a small nu (9 instances, n = 25..100:
# 282 iterations at nu 5, 312 at 8, 335 at 12); the core alone from the
# generator's feasible start needs as many (31 at nu 5, 36 at 12 on one of
# them), so that is the core's rate, not the phases.
#
# Hence nu = 12; radius_factor = 2 (the first radius is
# 2 max(1, ||b|| / sigma_min(A)), twice the size of an x that cancels b: a
# factor of 1 is a little better on random problems but too tight when the
# solution is about that size, as in the disc, which then needs a second
# round with a larger radius); start = "corrected"; cheap_start = TRUE.
#
# Compared with ECOS (run to 1e-10): on 150 random problems (n 1..40, up to
# 25 cones of sizes 1..15) socp() took 21.5 iterations on average against
# 13.4, on 80 nearly square ones (m - 3 <= n <= m + 2) 13.7 against 6.7.
#
# Tried and dropped: replacing z between chunks of 1, 2, 3 or 5 iterations by
# the potential-minimising dual point for the current x (random totals 199,
# 194, 196, 201: no gain); stopping as soon as the polished pair meets the
# tolerance, tested between chunks once the bounded gap is within 100 or
# 1e4 times the tolerance (not one iteration saved: the bounding cone's
# share of the gap is negligible by then).
#
# rel_tol = 1e-8 and abs_tol = 1e-10 keep the objective within 1e-6
# relative of an independent solver by a wide margin.  chunk = 25 bounds the
# latency of Ctrl-C and of the time limit; the feasibility and optimisation
# phases use chunks of at most 5 so that their early exits (a certificate, a
# recession direction) are tested often.  Chunking does not change the
# iterates.

socp_control <- function(rel_tol = 1e-8, abs_tol = 1e-10, target = NULL,
                         max_iter = 500L, nu = 12, history = TRUE,
                         time_limit = Inf, chunk = 25L, radius = NULL,
                         radius_factor = 2, radius_growth = 100,
                         max_radius_rounds = 4L, start = c("corrected", "centred"),
                         cheap_start = TRUE,
                         progress = NULL) {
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
  nu <- chk_num(nu, "nu", 0, strict = TRUE)
  if (!is.logical(history) || length(history) != 1L || is.na(history))
    .abort("`history` must be TRUE or FALSE")
  time_limit <- chk_num(time_limit, "time_limit", 0, allow_inf = TRUE)
  if (!is.null(radius)) radius <- chk_num(radius, "radius", 0, strict = TRUE)
  radius_factor <- chk_num(radius_factor, "radius_factor", 0, strict = TRUE)
  radius_growth <- chk_num(radius_growth, "radius_growth", 1, strict = TRUE)
  if (!is.null(progress) && !is.function(progress))
    .abort("`progress` must be NULL or a function")
  structure(list(rel_tol = rel_tol, abs_tol = abs_tol, target = target,
                 max_iter = chk_int(max_iter, "max_iter", 0L), nu = nu,
                 history = history, time_limit = time_limit,
                 chunk = min(chk_int(chunk, "chunk", 1L), 10000L), radius = radius,
                 radius_factor = radius_factor, radius_growth = radius_growth,
                 max_radius_rounds = chk_int(max_radius_rounds, "max_radius_rounds", 0L),
                 start = start,
                 cheap_start = isTRUE(cheap_start),
                 progress = progress),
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
  str(unclass(v), no.list = TRUE, give.head = FALSE)
  invisible(x)
}
