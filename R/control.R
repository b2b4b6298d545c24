# Solver settings.
#
# How the defaults were chosen.  inst/examples/measure-defaults.R reproduces
# the first table: the total iteration count of socp(), all phases together,
# at the default tolerances, summed over 8 random dense problems (n = 9..37,
# 4..32 cones of sizes 1, 3, 4, 6), then for the example problems portfolio,
# robust least squares, facility location and the unit disc of ?socp.  One
# setting is varied at a time, the others at their defaults (the radius and
# start rows were measured with nu = 12, before nu became automatic):
#
#   nu             1    2    3    5    8   10   12   16   20  NULL (automatic)
#   random       640  367  281  224  194  192  194  208  199  198
#   portfolio     37   23   18   16   15   14   13   15   25   14
#   robust LS     35   22   17   13   10   10    9    8    8   10
#   facility      59   34   25   20   17   17   16   17   16   16
#   disc          24   15   13   10    8    7    7    6    6    8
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
# The same rows with the automatic nu: radius_factor 1, 2, 3, 5, 10, 100:
# random 188 198 198 201 204 219 (the disc takes 18 at a factor of 1, 8 at
# 2); start = "centred" 204 | 14 11 17 9 against 198 | 14 10 16 8;
# cheap_start = FALSE 198 | 14 12 19 8; rel_tol 1e-6: 169 | 11 8 13 6.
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
# Hence (until the automatic nu below) nu = 12; radius_factor = 2 (the
# first radius is 2 max(1, ||b|| / sigma_min(A)), twice the size of an x
# that cancels b: a factor of 1 is a little better on random problems but
# too tight when the solution is about that size, as in the disc, which then
# needs a second round with a larger radius); start = "corrected";
# cheap_start = TRUE.
#
# The potential weight: nu = NULL (the default) is a rule, not a number.
# A fixed nu is a poor fit across sizes.  The Newton direction aims at the
# central point whose gap is 2L/rho = 1/(1 + nu/sqrt(2L)) times the current
# one, so with many cones a fixed nu barely aims below the current gap (0.86
# for L = 500 at nu = 5) and the count grows like sqrt(L): the best fixed nu
# on the benchmark families was 5-12 for L = 2, 12 for L = 4-13, 20-30 for
# L = 44-200 and 30-50 for L = 500-1000, close to 8 L^(1/4).  But the
# long-only portfolio does best at nu = 5 whatever its L, and at nu = 20-50
# its iterates leave the centre and crawl (1-3% of the gap an iteration,
# 50-450 iterations).  So socp() starts from nu = 8 L^(1/4) in [8, 50] (L the
# number of the user's cones) and, in the optimisation phase, compares the
# gap's per-iteration ratio r over every 3 iterations with the ratio s the
# core aims at: r > sqrt(s) halves nu (not below 5), r <= s raises it by half
# (not above the start).  See .nu_start() and .nu_adapt() in R/socp.R.  The
# feasibility phase uses the start value.  socp_control(nu = k) keeps a fixed
# nu in every phase, with iterates identical to those before this rule.
#
# Measured on instances made by the benchmark's generators (copied from
# bench/generate.R, four seeds per size) plus random LPs (3n cones of size 1)
# and random mixed problems (cones of sizes 1..4, m ~ 3n), 112 instances:
# iterations of socp() at its default tolerances, total (median) per family,
# against ECOS and CVXOPT at the relative gap 1e-8; every run optimal and
# within 1e-6 of ECOS's optimum (inst/examples/measure-defaults.R, with the
# path of bench/generate.R, reproduces it):
#
#   family (sizes, L)             nu = 5      nu = 12     automatic   ECOS        CVXOPT
#   dense (n 10-200, L 4-99)       602 (27.5)  444 (22)    447 (22)    205 (10)    202 (10)
#   large cones (n 50-100, L 2)    124 (15.5)  118 (15)    117 (15)    134 (16.5)   82 (10)
#   LP (n 10-60, L 30-180)         557 (45.5)  319 (26.5)  268 (23)    115 (9.5)   109 (9)
#   mixed (n 10-60, L 10-79)       395 (32.5)  312 (27)    311 (26.5)  141 (11.5)  129 (11)
#   portfolio (n 25-200, L 26-201) 563 (36)    886 (47.5)  704 (39.5)  226 (14)    218 (13.5)
#   robust LS (n 25-100, L 2)      155 (13)    180 (15)    154 (13)     91 (8)     100 (8)
#   small cones (n 5-50, L 100-1000) 1171 (70.5) 611 (38)  416 (26)    204 (12)    210 (13)
#   sum of distances (L 25-200)    567 (34)    341 (21)    290 (18)    148 (9.5)   157 (10)
#   all 112                       4134 (32)   3211 (24)   2707 (22)   1264 (11)   1207 (11)
#
# So 16% fewer iterations than nu = 12 in total, median 22 against 24; only
# the dense family is worse, by 3 iterations over 20 instances (same
# median); on the small random problems of the first table the total is 198
# against 194, and the examples take one iteration more.  The median is still
# 2.0 times CVXOPT's (1.5 on two large cones, 2.9 on the portfolio).  The
# rule was fitted on seeds 0 and 1; on seeds 2 and 3 alone it took 1356
# iterations against 1644 for nu = 12 and 2053 for nu = 5.  The core itself
# sets the floor: from the generators' feasible starts, at the best fixed nu
# per instance, it needs 15-21 iterations (median 17.5) on the dense family.
# Variants that were no better than 1% (totals on seeds 0-1, 1351 for the
# rule): start 10 L^(1/4) (1376) or 6 L^(1/4) (1367); lower bound 10 (1353),
# or 12 (on seeds 0-3: 2729 against 2707); floor 3 (1338); floor 4 with a
# factor 1.5 down (1365); a factor 2 up (1354); allowing nu up to twice the
# start (1457); windows of 2 iterations (1342).  With the rule, start = "centred" (1396), radius_factor
# 1 or 5 (1354, 1358) and cheap_start = FALSE (1375) were no better either.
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
                         max_iter = 500L, nu = NULL, history = TRUE,
                         time_limit = Inf, chunk = 25L, radius = NULL,
                         radius_factor = 2, radius_growth = 100,
                         max_radius_rounds = 4L, start = c("corrected", "centred"),
                         cheap_start = TRUE,
                         progress = NULL, threads = NULL) {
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
  structure(list(rel_tol = rel_tol, abs_tol = abs_tol, target = target,
                 max_iter = chk_int(max_iter, "max_iter", 0L), nu = nu,
                 history = history, time_limit = time_limit,
                 chunk = min(chk_int(chunk, "chunk", 1L), 10000L), radius = radius,
                 radius_factor = radius_factor, radius_growth = radius_growth,
                 max_radius_rounds = chk_int(max_radius_rounds, "max_radius_rounds", 0L),
                 start = start,
                 cheap_start = isTRUE(cheap_start),
                 progress = progress, threads = threads),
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
