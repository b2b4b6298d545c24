# socp() on small instances from public benchmark libraries (Maros-Meszaros
# QPs recast as cones, CBF test problems), copied unchanged from
# ../shared/realworld into fixtures/realworld/ with their provenance fields.
# Each instance is checked against its published outcome (status and f'x as
# Clarabel and ECOS reproduce it): the status, the objective within 1e-6
# relative, the residuals recomputed from x, z, y within 1e-6 of the data's
# scale (kkt_residuals() in helper-peers.R), and for infeasible and unbounded
# instances the certificate, checked independently of socp()'s own checks
# (certificate_check() in helper-peers.R).
#
# Only the instances in realworld_expected_to_pass run by default; with
# VANTOR_REALWORLD_ALL=1 every fixture runs.

# DUALC1 and QAFIRO have dual feasible sets so thin that the least-squares
# move onto A'z = f left the cones by 1e-9 of z's size and its -b'z
# overshot the optimum (a gap of -7e-7 relative); the infeasible Netlib LPs
# lpi_itest2 (a certificate straight from the feasibility phase) and
# lpi_klein1 (one whose tiny blocks miss the phase's own per-block test, and
# pass the user's after the polish) need a certificate that passes
# certificate_check().  PRIMALC1's polyhedron is a sliver (its largest
# margin is about 1e-8 of the data's scale): at the solve's first potential
# weight the feasibility phase's gap fell by a fraction of a percent an
# iteration and the iteration limit came first; the weight that falls when
# the phase is slow finds the point.  lpi_qual is infeasible by a margin of
# about 1e-7 of e'z in the phase's terms, no more than the drift of the
# phase's dual iterate off A'z = 0: its certificate is found as a primal
# point, on A'z = 0 by construction.
realworld_expected_to_pass <- c("CVXQP1_S", "DUALC1", "HS118", "HS21", "LOTSCHD",
                                "soc_equality", "soc_infeasible", "soc_optimal",
                                "soc_unbounded", "soc_zero", "sssd_strong_15_4", "tls4", "QAFIRO",
                                "QSC205", "QSCTAP1", "lpi_itest2", "lpi_klein1", "PRIMALC1",
                                "lpi_qual")

realworld_cases <- data.frame(
  name = c("CVXQP1_S", "DUALC1", "HS118", "HS21", "LOTSCHD", "PRIMALC1", "QAFIRO", "QSC205",
           "soc_equality", "soc_infeasible", "soc_optimal", "soc_unbounded", "soc_zero",
           "sssd_strong_15_4", "tls4", "QSCTAP1", "lpi_itest2", "lpi_klein1", "GOULDQP2",
           "lpi_qual"),
  status = c(rep("optimal", 9), "infeasible", "optimal", "unbounded", "optimal", "optimal",
             "optimal", "optimal", "infeasible", "infeasible", "optimal", "infeasible"),
  objective = c(11590.7121, 6155.250309, 664.8204496, 0.04000000046, 2398.415887,
                -6155.251093, -1.590781794, -0.005813953418, -1.414213558, NA, -9, NA,
                -1.414213559, 236044.0642, 1.709331053, 1415.861111, NA, NA, 0.0001842745464,
                NA),
  stringsAsFactors = FALSE)

REALWORLD_TOL <- 1e-6

realworld_to_run <- if (Sys.getenv("VANTOR_REALWORLD_ALL") %in% c("1", "true", "TRUE"))
  realworld_cases$name else realworld_expected_to_pass

read_fixture <- function(name) readRDS(test_path("fixtures", "realworld", paste0(name, ".rds")))

# The expectations one instance must meet, for socp()'s result or a peer's
# (x, z, y, status, objective and certificate in the same form).
expect_realworld_outcome <- function(p, fit, case, who) {
  lab <- paste(case$name, who)
  expect_identical(fit$status, case$status, label = lab)
  if (!identical(fit$status, case$status)) return(invisible())
  if (case$status == "optimal") {
    expect_lt(rel_diff(fit$objective, case$objective), REALWORLD_TOL,
              label = paste(lab, "relative objective error"))
    res <- kkt_residuals(p, fit$x, fit$z, fit$y)
    for (k in names(res)) expect_lte(res[[k]], REALWORLD_TOL, label = paste(lab, k))
  } else {
    want <- if (case$status == "infeasible") c("infeasibility", "equality") else "recession"
    expect_true(fit$certificate$type %in% want, label = paste(lab, "certificate type"))
    chk <- certificate_check(p, fit$certificate, REALWORLD_TOL)
    expect_true(chk$ok, label = paste(lab, "certificate",
                                      paste(names(chk$measures), format(chk$measures), collapse = ", ")))
  }
}

for (nm in realworld_to_run) {
  test_that(paste("socp() reaches the published outcome on", nm), {
    skip_if_not_installed("Matrix")
    requireNamespace("Matrix", quietly = TRUE)
    case <- realworld_cases[realworld_cases$name == nm, ]
    p <- read_fixture(nm)
    fit <- socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g)
    expect_realworld_outcome(p, fit, case, "socp()")
  })
}

# The feasibility phase's ball form stalls on both (the barrier holds its
# iterate on the ball's sphere, where the steps shrink to the sphere's
# curvature); the form with the slacks' sum bounded ends it: QSCTAP1 (a QP
# recast as a cone) with a strictly feasible point, QSC205 (no interior)
# with the face its dual point exposes.  Before it both spent the 500
# iterations in the feasibility phase and found no point.
test_that("the feasibility phase ends well within the budget where the ball form stalls", {
  skip_if_not_installed("Matrix")
  requireNamespace("Matrix", quietly = TRUE)
  cases <- data.frame(name = c("QSCTAP1", "QSC205"), most = c(100, 300),
                      interior = c(TRUE, FALSE))
  for (k in seq_len(nrow(cases))) {
    p <- read_fixture(cases$name[k])
    fit <- socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g)
    expect_lte(fit$iterations[["feasibility"]], cases$most[k], label = cases$name[k])
    expect_identical(any(grepl("no interior", fit$note)), !cases$interior[k],
                     label = paste(cases$name[k], "face"))
  }
})

# GOULDQP2: near its optimum the core's dual iterate drifts off A'z = f
# (by 1e-7, which ||x|| = 426 turns into a gap error 40 times the
# complementarity); before the drift was repaired between chunks the gap
# stayed there, the radius grew though the ball was not active, and the
# phase spent the 500 iterations.
test_that("the optimisation phase ends well within the budget when the dual drifts", {
  skip_if_not_installed("Matrix")
  requireNamespace("Matrix", quietly = TRUE)
  p <- read_fixture("GOULDQP2")
  fit <- socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g)
  # From the start that leaves its epigraph block out of the feasibility
  # phase the drift comes back late (A'z = f off by 8e-7 of the dual scale
  # at the end) and the gap stays at 7.6e-7: optimal_inaccurate, with f'x
  # at the published optimum.
  expect_true(fit$status %in% c("optimal", "optimal_inaccurate"))
  expect_lt(abs(fit$objective - 1.842745464e-4), 1e-8)
  expect_lte(fit$iterations[["optimisation"]], 150)
})

# A QP recast as one cone ||(F x, s - 1/2)|| <= s + 1/2 has its margin only
# far out (2 s >= ||F x||^2 grows with the bounds that keep x from 0): the
# feasibility phase on the whole problem took 19-42 iterations here, and at
# lo = 1e4 ended with no interior.  The epigraph variable s appears in that
# block alone, so the phase runs on the bounds and s is set afterwards.
test_that("a block with a private epigraph variable is left out of the feasibility phase", {
  n <- 3
  for (lo in c(10, 1e4)) {
    A <- rbind(cbind(diag(n), 0), cbind(diag(n), 0), c(rep(0, n), 1), c(rep(0, n), 1))
    b <- c(rep(-lo, n), rep(0, n), -0.5, 0.5)
    fit <- socp(c(rep(0, n), 1), A, b, c(rep(1, n), n + 2))
    expect_identical(fit$status, "optimal", label = paste("lo", lo))
    expect_lt(rel_diff(fit$objective, n * lo^2 / 2), 1e-6, label = paste("lo", lo))
    expect_lte(fit$iterations[["feasibility"]], 2, label = paste("lo", lo))
  }
  skip_if_not_installed("Matrix")
  requireNamespace("Matrix", quietly = TRUE)
  for (nm in c("CVXQP1_S", "LOTSCHD", "QAFIRO")) {
    p <- read_fixture(nm)
    fit <- socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g)
    expect_lte(fit$iterations[["feasibility"]], 5, label = nm)
  }
})

test_that("Clarabel meets the same bar on every fixture (the table and the checks are sound)", {
  for (pkg in c("clarabel", "Matrix")) skip_if_not_installed(pkg)
  requireNamespace("Matrix", quietly = TRUE)
  fixtures <- sub("\\.rds$", "", list.files(test_path("fixtures", "realworld"), "\\.rds$"))
  expect_setequal(realworld_cases$name, fixtures)
  for (k in seq_len(nrow(realworld_cases))) {
    case <- realworld_cases[k, ]
    p <- read_fixture(case$name)
    r <- peer_clarabel(p$f, p$A, p$b, p$cones, p$E, p$g)
    r$certificate <- peer_certificate(r)
    expect_realworld_outcome(p, r, case, "Clarabel")
  }
})

test_that("the certificate checks reject a proof turned the wrong way", {
  for (pkg in c("clarabel", "Matrix")) skip_if_not_installed(pkg)
  requireNamespace("Matrix", quietly = TRUE)
  for (nm in c("soc_infeasible", "soc_unbounded")) {
    p <- read_fixture(nm)
    cert <- peer_certificate(peer_clarabel(p$f, p$A, p$b, p$cones, p$E, p$g))
    expect_true(certificate_check(p, cert)$ok, label = nm)
    flipped <- cert
    for (k in intersect(c("z", "y", "d"), names(cert))) flipped[[k]] <- -cert[[k]]
    expect_false(certificate_check(p, flipped)$ok, label = paste(nm, "negated"))
    # a direction off the cones: z or d with one tail made negative
    if (!is.null(cert$z)) { bad <- cert; bad$z[cumsum(p$cones)[1]] <- -1e3 * max(abs(cert$z)) }
    else { bad <- cert; bad$d <- cert$d + 1e3 * seq_along(cert$d) }
    expect_false(certificate_check(p, bad)$ok, label = paste(nm, "perturbed"))
  }
})
