# The problems whose socp() results tests/regression/fixtures.rds pins.
#
# regression_problems(root) returns a named list; each entry is a list of
# socp() arguments (f, A, b, cones, and where used E, g, control, x, z), so
# that do.call(Vantor::socp, p) solves it.  Every problem is rebuilt from its
# source with the source's own seeds:
#   bench/      the benchmark families of bench/generate.R with n <= 200,
#               without the generator's starting points
#   realworld/  the instances of ../shared/realworld/ that solve in seconds
#   fuzz/       cases 1..400 of seed 1 of tests/fuzz/cases.R (what the test
#               command runs), but those with a time limit
#   tests/      the problem tables of tests/testthat/test-socp-solve.R and
#               test-socp-hard.R, and the small literal cases of those files
#   control/    a few problems under non-default settings and warm starts
# Needs Vantor (installed) and Matrix.

regression_bench_max_size <- 200L
# nql30 and sched_50_50_orig are left out: they take minutes.
regression_realworld <- c("classical_200_1", "CVXQP1_S", "DUALC1", "HS118", "HS21", "LOTSCHD",
                          "nb", "nb_L2", "PRIMALC1", "QAFIRO", "QSC205", "soc_equality",
                          "soc_infeasible", "soc_optimal", "soc_unbounded", "soc_zero",
                          "sssd_strong_15_4", "tls4")
regression_fuzz_cases <- 400L
regression_fuzz_seed <- 1L

regression_problems <- function(root, realworld = file.path(root, "..", "shared", "realworld")) {
  instances <- bench_instances(root)
  c(with_prefix("bench", lapply(instances, plain_problem)),
    with_prefix("realworld", realworld_problems(realworld)),
    with_prefix("fuzz", fuzz_problems(root)),
    with_prefix("tests", test_table_problems(root)),
    with_prefix("control", control_problems(instances)))
}

with_prefix <- function(prefix, problems) {
  names(problems) <- paste(prefix, names(problems), sep = "/")[seq_along(problems)]
  problems
}

# Evaluates the top-level expressions of a script in a new environment
# (child of `parent`), all of them or those `keep` accepts, so that its
# functions and tables are used as they stand rather than copied.
script_env <- function(file, keep = function(e) TRUE, parent = globalenv()) {
  env <- new.env(parent = parent)
  for (e in parse(file, keep.source = FALSE)) if (keep(e)) eval(e, env)
  env
}

call_name <- function(e) if (is.call(e)) paste(deparse(e[[1L]]), collapse = "") else ""

# ---- bench/generate.R -----------------------------------------------------

# generate.R, sourced, defines its generators, instance_specs() and the seeds
# (fam_seed) without writing anything; the full mode's instances are taken
# here.  The instances keep the generator's (x0, z0); the bench problems are
# solved without them, as users solve.
bench_instances <- function(root) {
  file <- file.path(root, "bench", "generate.R")
  env <- new.env(parent = globalenv())
  env$commandArgs <- function(trailingOnly = FALSE)
    if (trailingOnly) character(0) else paste0("--file=", file)
  sys.source(file, envir = env)
  env$specs <- env$instance_specs(quick = FALSE)
  specs <- Filter(function(s) s$size <= regression_bench_max_size, env$specs)
  out <- lapply(specs, function(s) {
    # the seed and generator settings of generate.R's output loop
    seed <- env$fam_seed[[s$family]] + as.integer(s$size)
    set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
             sample.kind = "Rejection")
    s$make(s$size, seed)
  })
  names(out) <- vapply(specs, function(s) sprintf("%s_%04d", s$family, as.integer(s$size)), "")
  out
}

# A generated instance as socp() arguments, without its starting points.
plain_problem <- function(inst)
  list(f = inst$f, A = inst$A, b = inst$b, cones = as.integer(inst$cones))

# ---- ../shared/realworld --------------------------------------------------

# An instance whose file is missing is left out (compare.R then fails it).
realworld_problems <- function(dir) {
  files <- file.path(dir, paste0(regression_realworld, ".rds"))
  present <- file.exists(files)
  out <- lapply(files[present], function(file) {
    inst <- readRDS(file)
    p <- list(f = inst$f, A = inst$A, b = inst$b, cones = inst$cones)
    if (!is.null(inst$E)) {
      p$E <- inst$E
      p$g <- inst$g
    }
    p
  })
  names(out) <- regression_realworld[present]
  out
}

# ---- tests/fuzz -----------------------------------------------------------

fuzz_problems <- function(root) {
  env <- script_env(file.path(root, "tests", "fuzz", "cases.R"))
  cases <- lapply(seq_len(regression_fuzz_cases), env$fuzz_case, seed = regression_fuzz_seed)
  timed <- vapply(cases, function(cs) has_time_limit(cs$args$control), TRUE)
  cases <- cases[!timed]
  out <- lapply(cases, function(cs) {
    args <- cs$args
    attr(args, "start") <- NULL
    args
  })
  names(out) <- vapply(cases, function(cs) sprintf("%03d_%s", cs$id, cs$label), "")
  out
}

# A control (object or list) that sets a time limit other than Inf.
has_time_limit <- function(control) {
  if (!is.list(control) || !"time_limit" %in% names(control)) return(FALSE)
  limit <- control[["time_limit"]]
  !(is.numeric(limit) && length(limit) == 1L && identical(as.double(limit), Inf))
}

# ---- tests/testthat -------------------------------------------------------

# The tables of test-socp-solve.R (solve_table) and test-socp-hard.R
# (no_interior_cases, collinear_problem()), from the files themselves, and
# the literal cases inside their test_that() blocks, copied.
test_table_problems <- function(root) {
  dir <- file.path(root, "tests", "testthat")
  helpers <- script_env(file.path(dir, "helper-socp.R"))
  not_a_test <- function(e) call_name(e) != "test_that"
  solve <- script_env(file.path(dir, "test-socp-solve.R"), not_a_test, parent = helpers)
  hard <- script_env(file.path(dir, "test-socp-hard.R"), not_a_test, parent = helpers)
  table <- lapply(solve$solve_table, function(p) unclass(p)[c("f", "A", "b", "cones", "E", "g")])
  table <- lapply(table, function(p) Filter(Negate(is.null), p))
  interior <- lapply(hard$no_interior_cases, `[[`, "args")
  collinear <- list()
  for (cond in c(1e4, 1e6)) for (seed in 1:5)
    collinear[[sprintf("collinear_%g_%d", cond, seed)]] <- hard$collinear_problem(cond, seed)
  c(table, interior, collinear, literal_test_cases(helpers$random_socp, solve$solve_table))
}

literal_test_cases <- function(random_socp, solve_table) {
  r1 <- solve_table$random_1
  r2 <- solve_table$random_2
  set.seed(7)
  a_square <- matrix(rnorm(16), 4)
  dup <- cbind(r1$A, r1$A[, 1])
  scaled_column <- function(s) {
    A <- r2$A
    A[, 3] <- A[, 3] * s
    f <- r2$f
    f[3] <- f[3] * s
    list(f = f, A = A, b = r2$b, cones = r2$cones)
  }
  rows <- random_socp(8, c(3L, 1L, 4L, 2L, 1L, 3L), 1)
  set.seed(3)
  row_scaled <- lapply(list(c(-6, 6), c(-6, 0), c(0, 6)), function(range) {
    d <- rep(10^runif(length(rows$cones), range[1], range[2]), rows$cones)
    list(f = rows$f, A = rows$A * d, b = rows$b * d, cones = rows$cones)
  })
  names(row_scaled) <- paste0("row_scaled_", 1:3)
  c(list(
    hand_disc = list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0)), b = c(0, 0, 1), cones = 3L),
    halfline_equality = list(f = c(1, 1), A = rbind(c(1, 0), c(1, 0), c(0, 1), c(0, 0)),
                             b = c(0.5, 0, 0, 1), cones = c(1L, 3L),
                             E = matrix(c(1, -1), 1), g = 0),
    square_A = list(f = drop(crossprod(a_square, c(0.3, -0.2, 0.1, 1))), A = a_square,
                    b = c(0.1, 0.2, -0.3, 2), cones = 4L),
    sparse_A = list(f = r1$f, A = Matrix::Matrix(r1$A, sparse = TRUE), b = r1$b, cones = r1$cones),
    duplicate_column = list(f = c(r1$f, r1$f[1]), A = dup, b = r1$b, cones = r1$cones),
    duplicate_column_unbounded = list(f = c(r1$f, r1$f[1] + 1), A = dup, b = r1$b,
                                      cones = r1$cones),
    column_scaled_1e_3 = scaled_column(1e-3),
    column_scaled_1e_7 = scaled_column(1e-7),
    column_scaled_1e4 = scaled_column(1e4),
    zero_A = list(f = 1, A = matrix(0), b = 1, cones = 1L),
    zero_A_wide = list(f = c(1, 1), A = matrix(0, 3, 2), b = c(0, 0, 1), cones = 3L),
    tiny_f = list(f = c(-1e-12, 0), A = rbind(c(0, 1), c(1, 0)), b = c(0, 1), cones = c(1L, 1L)),
    entry_1e200 = list(f = 1, A = matrix(1e200), b = -1, cones = 1L),
    entry_1e_300 = list(f = 1, A = matrix(1e-300), b = 1, cones = 1L),
    column_1e300 = list(f = c(-1, 0), A = diag(c(1, 1e300)), b = c(0, 0), cones = c(1L, 1L)),
    f_1e160 = list(f = 1e160, A = matrix(1), b = 1, cones = 1L)),
    row_scaled, shifted_objective_cases(solve_table$robust_ls))
}

# robust_ls with an extra variable fixed to 1 by an equality, which shifts
# the objective by `shift` (test-socp-solve.R, the relative tolerance test).
shifted_objective_cases <- function(robust_ls) {
  p <- unclass(robust_ls)
  n <- length(p$f)
  shifts <- c(0, -1e4, -3.619766 * 1000)
  out <- lapply(shifts, function(shift)
    list(f = c(1000 * p$f, shift), A = cbind(p$A, 0), b = p$b, cones = p$cones,
         E = matrix(c(numeric(n), 1), 1), g = 1,
         control = Vantor::socp_control(rel_tol = 1e-6, abs_tol = 0)))
  names(out) <- paste0("shifted_objective_", seq_along(shifts))
  out
}

# ---- settings and warm starts ---------------------------------------------

# bench's dense_0050 under settings that take other paths through the solve,
# and from its generator's strictly feasible pair (x0, z0); robust_ls_0050,
# where the cheap start finds the feasible point, without it.  The targets
# come from the pair by weak duality, -b'z0 <= optimum <= f'x0: f'x0 is
# attained (by x0), anything below -b'z0 is not.
control_problems <- function(instances) {
  inst <- instances$dense_0050
  dense <- plain_problem(inst)
  cheap <- plain_problem(instances$robust_ls_0050)
  upper <- sum(inst$f * inst$x0)
  lower <- -sum(inst$b * inst$z0)
  with_control <- function(p, ...) c(p, list(control = Vantor::socp_control(...)))
  list(
    target_attained = with_control(dense, target = upper),
    target_unattainable = with_control(dense, target = lower - abs(lower) - 1),
    nu_fixed_5 = with_control(dense, nu = 5),
    nu_fixed_50 = with_control(dense, nu = 50),
    history_off = with_control(dense, history = FALSE),
    start_centred = with_control(dense, start = "centred"),
    chunk_1 = with_control(dense, chunk = 1L),
    iteration_limit = with_control(dense, max_iter = 7L),
    radius_given = with_control(dense, radius = 1, radius_growth = 10),
    loose_tolerance = with_control(dense, rel_tol = 1e-3, abs_tol = 1e-6),
    cheap_start_off = with_control(cheap, cheap_start = FALSE),
    centred_no_cheap_start = with_control(cheap, start = "centred", cheap_start = FALSE),
    warm_start = c(dense, list(x = inst$x0, z = inst$z0)),
    warm_start_x_only = c(dense, list(x = inst$x0)),
    warm_start_z_only = c(dense, list(z = inst$z0)),
    warm_start_nu_fixed = c(dense, list(x = inst$x0, z = inst$z0,
                                        control = Vantor::socp_control(nu = 5))))
}
