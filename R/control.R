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
  if (missing(start)) start <- .control_fields$start$choices[[1L]]
  values <- mget(names(.control_fields), environment())
  .validate_control(values, prefix = "")
}

# The settings, their types and their ranges: the one place both
# socp_control() and .as_control() check against, so that an object edited
# after socp_control() (ctl$chunk <- 0L) is held to the same rules.
#
# The ranges are those on which socp() was seen to work, with some margin:
#   nu               (0, 1e6]: above 1e5 the core aims at a gap far below the
#                    current one and its plane search stalls (iteration
#                    limit at 1e6; at 1e300 rho overflows and the starts
#                    fail).  Small nu is legal but slow (0.1 takes ~20 times
#                    the iterations of the default).
#   radius, radius_factor  [1e-6, 1e12]: the bounding ball, in the scaled
#                    variables.  Below ~1e-8 the start searches divide by
#                    R^2 and R^-2 terms that underflow and the phases report
#                    wrong statuses; above ~1e16 the tail of the bounding
#                    cone swamps the gap in double precision.
#   radius_growth    (1, 1e6], max_radius_rounds [0, 100], and together
#                    radius_growth^max_radius_rounds <= 1e60: the ball may
#                    grow by at most 1e60, which keeps R^2 finite for any
#                    first radius in range (the solve failed once R passed
#                    about 1e150).
#   rel_tol          [0, 1]: a relative gap of more than the objective itself
#                    certifies nothing.
.control_fields <- list(
  rel_tol = list(kind = "real", lower = 0, upper = 1),
  abs_tol = list(kind = "real", lower = 0, upper = Inf, upper_open = TRUE),
  target = list(kind = "real", lower = -Inf, upper = Inf, lower_open = TRUE,
                upper_open = TRUE, nullable = TRUE),
  max_iter = list(kind = "whole", lower = 0, upper = 1e8),
  nu = list(kind = "real", lower = 0, upper = 1e6, lower_open = TRUE, nullable = TRUE),
  history = list(kind = "flag"),
  time_limit = list(kind = "real", lower = 0, upper = Inf),
  chunk = list(kind = "whole", lower = 1, upper = 1e8),
  radius = list(kind = "real", lower = 1e-6, upper = 1e12, nullable = TRUE),
  radius_factor = list(kind = "real", lower = 1e-6, upper = 1e12),
  radius_growth = list(kind = "real", lower = 1, upper = 1e6, lower_open = TRUE),
  max_radius_rounds = list(kind = "whole", lower = 0, upper = 100),
  start = list(kind = "choice", choices = c("corrected", "centred")),
  cheap_start = list(kind = "flag"),
  progress = list(kind = "function", nullable = TRUE),
  threads = list(kind = "whole", lower = 1, upper = 1e8, nullable = TRUE)
)

# The largest factor by which the rounds may grow the bounding ball.
.max_radius_growth <- 1e60

# The chunk size socp() uses at most (a larger `chunk` is used as this).
.max_chunk <- 10000L

# Checks every entry of `values` (a named list holding each field, NULL for
# an unset nullable one) and returns the "vantor_control" object.  `prefix`
# is put before the names in messages ("control$" for an edited object).
.validate_control <- function(values, prefix) {
  out <- lapply(names(.control_fields), function(name)
    .check_setting(values[[name]], paste0(prefix, name), .control_fields[[name]]))
  names(out) <- names(.control_fields)
  if (out$rel_tol == 0 && out$abs_tol == 0 && is.null(out$target))
    .abort(sprintf("at least one of `%srel_tol` and `%sabs_tol` must be positive (or give a `%starget`)",
                   prefix, prefix, prefix))
  if (out$max_radius_rounds * log10(out$radius_growth) > log10(.max_radius_growth))
    .abort(sprintf(paste0("`%sradius_growth`^`%smax_radius_rounds` must be <= %s (the ball may ",
                          "grow by at most that much), not %s^%d"),
                   prefix, prefix, format(.max_radius_growth), format(out$radius_growth),
                   out$max_radius_rounds))
  out$chunk <- min(out$chunk, .max_chunk)
  structure(out, class = "vantor_control")
}

.check_setting <- function(v, name, spec) {
  if (is.null(v)) {
    if (isTRUE(spec$nullable)) return(NULL)
    .abort(sprintf("`%s` is missing (NULL)", name))
  }
  switch(spec$kind,
         real = , whole = .check_number(v, name, spec),
         flag = {
           if (!is.logical(v) || length(v) != 1L || is.na(v) || !is.null(attributes(v)))
             .abort(sprintf("`%s` must be TRUE or FALSE, not %s", name, .describe(v)))
           v
         },
         choice = {
           hit <- if (is.character(v) && length(v) == 1L && !is.na(v))
             pmatch(v, spec$choices) else NA_integer_
           if (is.na(hit))
             .abort(sprintf("`%s` must be one of %s, not %s", name,
                            paste0('"', spec$choices, '"', collapse = ", "), .describe(v)))
           spec$choices[[hit]]
         },
         `function` = {
           if (!is.function(v))
             .abort(sprintf("`%s` must be NULL or a function, not %s", name, .describe(v)))
           v
         })
}

# A number in the field's range: [lower, upper], either end open when the
# spec says so; "whole" asks for an integer value as well.
.check_number <- function(v, name, spec) {
  whole <- spec$kind == "whole"
  lower_open <- isTRUE(spec$lower_open)
  upper_open <- isTRUE(spec$upper_open)
  range <- paste(c(if (is.finite(spec$lower) || !lower_open)
                     paste(if (lower_open) ">" else ">=", format(spec$lower)),
                   if (is.finite(spec$upper) || !upper_open)
                     paste(if (upper_open) "<" else "<=", format(spec$upper))),
                 collapse = " and ")
  if (nzchar(range) && is.infinite(spec$upper) && upper_open) range <- paste(range, "and finite")
  what <- if (whole) "a whole number" else if (nzchar(range)) "a number" else "a finite number"
  if (!is.numeric(v) || is.object(v) || length(v) != 1L || is.na(v))
    .abort(sprintf("`%s` must be %s%s, not %s", name, what,
                   if (nzchar(range)) paste0(" ", range) else "", .describe(v)))
  inside <- (if (lower_open) v > spec$lower else v >= spec$lower) &&
    (if (upper_open) v < spec$upper else v <= spec$upper)
  if (!inside || (whole && v != round(v)))
    .abort(sprintf("`%s` must be %s%s, not %s", name, if (nzchar(range)) range else "finite",
                   if (whole) " (a whole number)" else "", format(v)))
  if (whole) as.integer(v) else as.double(v)
}

.as_control <- function(control) {
  if (is.list(control) && (!is.object(control) || inherits(control, "vantor_control"))) {
    nm <- names(control)
    if (length(control) && (is.null(nm) || any(!nzchar(nm) | is.na(nm))))
      .abort("every entry of `control` must be named (use socp_control())")
    bad <- setdiff(nm, names(.control_fields))
    if (length(bad))
      .abort(sprintf("`control` has unknown entries: %s", paste(bad, collapse = ", ")))
    if (anyDuplicated(nm))
      .abort(sprintf("`control` has repeated entries: %s",
                     paste(unique(nm[duplicated(nm)]), collapse = ", ")))
    if (!inherits(control, "vantor_control")) return(do.call(socp_control, control))
    # An object from socp_control(), perhaps edited: every entry that has no
    # NULL default must still be there.
    required <- names(Filter(function(s) !isTRUE(s$nullable), .control_fields))
    lost <- setdiff(required, nm)
    if (length(lost))
      .abort(sprintf("`control` lacks the entries %s (make it with socp_control())",
                     paste(lost, collapse = ", ")))
    return(.validate_control(unclass(control), prefix = "control$"))
  }
  .abort(sprintf("`control` must be a list from socp_control(), not %s", .describe(control)))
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
