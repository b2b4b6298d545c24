# Outcomes other than "optimal", each with what proves it.

infeasible_cases <- list(
  # ||(x1, x2)|| <= 1 and x1 >= 2
  ball_vs_halfplane = list(f = c(1, 1), A = rbind(c(1, 0), c(0, 1), c(0, 0), c(1, 0)),
                           b = c(0, 0, 1, -2), cones = c(3L, 1L)),
  # x >= 1 and x <= -1
  linear = list(f = 1, A = rbind(1, -1), b = c(-1, -1), cones = c(1L, 1L)),
  # dense half-spaces a'x >= 1 and a'x <= -1 among others, inside a ball
  dense_halfspaces = list(f = c(1, -1, 2),
                          A = rbind(c(1, 2, -1), -c(1, 2, -1), c(2, 1, 1), c(-1, 3, 1),
                                    diag(3), 0),
                          b = c(-1, -1, 5, 5, 0, 0, 0, 10), cones = c(1L, 1L, 1L, 1L, 4L))
)

test_that("primal infeasible problems report a certificate that checks out", {
  for (nm in names(infeasible_cases)) {
    p <- infeasible_cases[[nm]]
    fit <- do.call(socp, p)
    expect_identical(fit$status, "infeasible", label = nm)
    expect_identical(fit$status_code, 5L)
    z <- fit$certificate$z
    expect_lt(cone_violation(z, p$cones), 1e-8)
    expect_lt(max(abs(crossprod(p$A, z))), 1e-10)
    expect_lt(sum(p$b * z), 0)
  }
})

test_that("a feasible set without interior is not called infeasible", {
  # Two unit discs that touch at the origin: feasible, but no strictly
  # feasible point exists, so there is no certificate either; a slightly
  # infeasible variant (x1 >= 1 + 1e-4 in one disc) does have one
  A <- rbind(c(1, 0), c(0, 1), c(0, 0))
  touching <- socp(c(0, 1), rbind(A, A), c(-1, 0, 1, 1, 0, 1), c(3L, 3L))
  expect_false(touching$status %in% c("infeasible", "optimal"))
  # x1 >= 0.5 and x1 <= 0.5 state x1 = 0.5: solved as that equality
  flat <- socp(c(1, 1), rbind(A, c(1, 0), c(-1, 0)), c(0, 0, 1, -0.5, 0.5), c(3L, 1L, 1L))
  expect_identical(flat$status, "optimal")
  expect_equal(flat$objective, 0.5 - sqrt(0.75), tolerance = 1e-8)
  expect_equal(flat$x[1], 0.5, tolerance = 1e-9)
  near <- socp(c(1, 1), rbind(A, c(1, 0)), c(0, 0, 1, -1 - 1e-4), c(3L, 1L))
  expect_identical(near$status, "infeasible")
  z <- near$certificate$z                 # entries of order 1e4: b'z = -1
  expect_lt(cone_violation(z, c(3L, 1L)), 1e-10 * max(abs(z)))
  expect_lt(max(abs(crossprod(rbind(A, c(1, 0)), z))), 1e-12 * max(abs(z)))
  expect_lt(sum(c(0, 0, 1, -1 - 1e-4) * z), 0)
  # the same constraint stated as an equality solves
  eq <- socp(c(1, 1), A, c(0, 0, 1), 3L, E = matrix(c(1, 0), 1), g = 0.5)
  expect_identical(eq$status, "optimal")
  expect_equal(eq$objective, 0.5 - sqrt(0.75), tolerance = 1e-8)
})

test_that("inconsistent equalities are reported as infeasible with a certificate y", {
  fit <- socp(c(1, 1), rbind(c(1, 0), c(0, 1), c(0, 0)), c(0, 0, 1), 3L,
              E = rbind(c(1, 1), c(2, 2)), g = c(1, 3))
  expect_identical(fit$status, "infeasible")
  y <- fit$certificate$y
  expect_lt(max(abs(crossprod(rbind(c(1, 1), c(2, 2)), y))), 1e-12)
  expect_equal(sum(c(1, 3) * y), 1)
})

unbounded_cases <- list(
  # minimise -x1 subject to |x2| <= x1
  cone_ray = list(f = c(-1, 0), A = rbind(c(0, 1), c(1, 0)), b = c(0, 0), cones = 2L),
  # minimise -x1 - x2 subject to x >= 0 and |x1 - x2| <= x1 + x2 + 1
  orthant = list(f = c(-1, -1), A = rbind(c(1, 0), c(0, 1), c(1, -1), c(1, 1)),
                 b = c(0, 0, 0, 1), cones = c(1L, 1L, 2L))
)

test_that("unbounded problems report a recession direction that checks out", {
  for (nm in names(unbounded_cases)) {
    p <- unbounded_cases[[nm]]
    fit <- do.call(socp, p)
    expect_identical(fit$status, "unbounded", label = nm)
    d <- fit$certificate$d
    expect_lt(cone_violation(drop(p$A %*% d), p$cones), 1e-12)
    expect_lt(sum(p$f * d), 0)
    # the returned x is a feasible point
    expect_lt(cone_violation(drop(p$A %*% fit$x) + p$b, p$cones), 1e-12)
  }
})

test_that("the radius is that of the bounding cone's last round, not of the direction search", {
  # minimise -x1 - x2 over ||(x1, x2)|| <= 1 + x3, x1 + x2 + x3 >= -1: unbounded
  # along (1, 1, 2)/sqrt(6); b is inside the cones, so the optimisation phase
  # starts at v = 0 and its ball is the one given, while the search for the
  # direction runs in a ball of its own
  A <- rbind(diag(3), c(1, 1, 1))
  for (R in c(3, 10)) {
    fit <- socp(c(-1, -1, 0), A, c(0, 0, 1, 1), c(3L, 1L), control = socp_control(radius = R))
    expect_identical(fit$status, "unbounded")
    expect_gt(fit$iterations[["direction"]], 0)
    expect_identical(fit$radius, R)
  }
})

test_that("an iteration limit, a time limit and an interrupt return the last iterate", {
  p <- random_socp(10, c(3, 3, 4, 1, 1), seed = 21)
  lim <- socp(p$f, p$A, p$b, p$cones, control = socp_control(max_iter = 3))
  expect_identical(lim$status, "user_limit")
  expect_identical(lim$status_code, 9L)
  expect_equal(lim$iterations[["total"]], 3)
  tl <- socp(p$f, p$A, p$b, p$cones, control = socp_control(time_limit = 0, chunk = 2))
  expect_identical(tl$status, "user_limit")
  expect_identical(tl$status_code, 10L)
  full <- socp(p$f, p$A, p$b, p$cones)
  expect_lt(tl$iterations[["total"]], full$iterations[["total"]])
  # an interrupt raised between chunks (as Ctrl-C is) ends the run cleanly
  n_calls <- 0
  stop_at_third <- function(info) {
    n_calls <<- n_calls + 1
    if (n_calls == 3) signalCondition(structure(class = c("interrupt", "condition"), list()))
  }
  it <- socp(p$f, p$A, p$b, p$cones, control = socp_control(chunk = 2, progress = stop_at_third))
  expect_identical(it$status, "user_limit")
  expect_identical(it$status_code, 11L)
  expect_equal(n_calls, 3)
  expect_lt(it$iterations[["total"]], full$iterations[["total"]])
  expect_true(all(is.finite(it$x)))
})

test_that("a real SIGINT (Ctrl-C) between chunks ends the run with its last iterate", {
  skip_on_os("windows")
  p <- random_socp(30, rep(c(3, 5, 1), 10), seed = 5)
  calls <- 0
  ctrl_c <- function(info) {
    calls <<- calls + 1
    if (calls == 4) tools::pskill(Sys.getpid(), tools::SIGINT)
    Sys.sleep(0.05)          # the interrupt is delivered here, inside socp()
  }
  fit <- socp(p$f, p$A, p$b, p$cones, control = socp_control(chunk = 1, progress = ctrl_c))
  expect_identical(fit$status_code, 11L)
  expect_equal(calls, 4)
  expect_true(all(is.finite(fit$x)))
})

# A progress callback that sends this process a real SIGINT (Ctrl-C) at
# its `at`-th call and counts its calls.
sigint_at <- function(at) {
  env <- new.env()
  env$calls <- 0
  env$progress <- function(info) {
    env$calls <- env$calls + 1
    if (env$calls == at) tools::pskill(Sys.getpid(), tools::SIGINT)
    Sys.sleep(0.02)          # the interrupt is delivered here
  }
  env
}

# Problem i of a loop that an interrupt kept from starting.
expect_not_started <- function(fit, info) {
  expect_identical(fit$status_code, 11L, info = info)
  expect_null(fit$x, info = info)
  expect_identical(fit$note, "no strictly feasible point had been found yet", info = info)
  expect_equal(unname(fit$iterations[["total"]]), 0, info = info)
}

test_that("one Ctrl-C ends a sequence or a one-thread batch: the rest are not started", {
  skip_on_os("windows")
  p <- random_socp(30, rep(c(3, 5, 1), 10), seed = 5)
  loops <- list(
    sequence = function(ctrl) socp_sequence(rep(list(p), 5), control = ctrl),
    batch = function(ctrl) socp_batch(rep(list(p), 5), control = ctrl, threads = 1L))
  # the callback's calls in the first solve, which runs to its optimum; the
  # second solve is interrupted at its third
  count <- sigint_at(0)
  socp(p$f, p$A, p$b, p$cones, control = socp_control(chunk = 1, progress = count$progress))
  at <- count$calls + 3
  for (nm in names(loops)) {
    hook <- sigint_at(at)
    fits <- loops[[nm]](socp_control(chunk = 1, progress = hook$progress))
    expect_identical(fits[[1L]]$status, "optimal", info = nm)
    expect_identical(fits[[2L]]$status_code, 11L, info = nm)
    for (i in 3:5) expect_not_started(fits[[i]], info = paste(nm, i))
    expect_equal(hook$calls, at, info = nm)
  }
})

test_that("a Ctrl-C during a follow-up solve keeps the first result and ends the loop", {
  skip_on_os("windows")
  # The lifted solve of this quadratic problem ends without a proof and is
  # followed by the solve of its constraints alone (test-socp-quadratic.R),
  # whose chunks call the progress callback too: the interrupt is sent at
  # that solve's second one.
  A <- rbind(diag(2), 0, c(0.132203550021034, -0.0081273573652868), c(1, 0))
  b <- c(0.573366636983076, 0.666952938276049, 1.42396137039177, -0.257858962665005, 1000)
  P <- matrix(c(1.64963065368973, 1.65048632756331, 1.65048632756331, 2.38981189130566), 2L)
  p <- list(f = c(-0.0153345090471065, -0.00928408295139554), A = A, b = b,
            cones = c(3L, 1L, 1L), P = P)
  seen <- integer()
  count <- function(info) seen <<- c(seen, info$iterations)
  whole <- do.call(socp, c(p, list(control = socp_control(chunk = 1, progress = count))))
  main_iterations <- whole$iterations[["total"]] - whole$follow_ups$iterations[1L]
  at <- match(TRUE, seen > main_iterations) + 1L
  loops <- list(
    sequence = function(ctrl) socp_sequence(rep(list(p), 3), control = ctrl),
    batch = function(ctrl) socp_batch(rep(list(p), 3), control = ctrl, threads = 1L))
  for (nm in names(loops)) {
    hook <- sigint_at(at)
    fits <- loops[[nm]](socp_control(chunk = 1, progress = hook$progress))
    # the first solve's own result stands, the follow-up is marked
    # interrupted and no other follow-up runs after it
    expect_identical(fits[[1L]]$status, "infeasible_inaccurate", info = nm)
    expect_identical(fits[[1L]]$follow_ups$stage, "constraints_alone", info = nm)
    expect_identical(fits[[1L]]$follow_ups$status_code, 11L, info = nm)
    for (i in 2:3) expect_not_started(fits[[i]], info = paste(nm, i))
    expect_equal(hook$calls, at, info = nm)
  }
})

test_that("an objective target is decided on either side", {
  A <- rbind(c(1, 0), c(0, 1), c(0, 0))
  b <- c(0, 0, 1)
  # optimum -sqrt(2) = -1.414: a target of -1.3 is attainable, -1.5 is not
  yes <- socp(c(1, 1), A, b, 3L, control = socp_control(target = -1.3))
  expect_identical(yes$status, "target_attained")
  expect_lt(yes$objective, -1.3)
  expect_lt(cone_violation(drop(A %*% yes$x) + b, 3L), 0)
  no <- socp(c(1, 1), A, b, 3L, control = socp_control(target = -1.5))
  expect_identical(no$status, "target_unattainable")
  expect_gte(no$dual_objective, -1.5)
  expect_lt(max(abs(crossprod(A, no$z) - c(1, 1))), 1e-8)
})

test_that("print, summary and plot work on every outcome", {
  p <- random_socp(10, c(3, 3, 4, 1, 1), seed = 21)
  fits <- list(
    optimal = socp(p$f, p$A, p$b, p$cones),
    limit = socp(p$f, p$A, p$b, p$cones, control = socp_control(max_iter = 0)),
    infeasible = do.call(socp, infeasible_cases$linear),
    unbounded = do.call(socp, unbounded_cases$cone_ray),
    no_history = socp(p$f, p$A, p$b, p$cones, control = socp_control(history = FALSE))
  )
  for (nm in names(fits)) {
    fit <- fits[[nm]]
    expect_output(print(fit), "Status", info = nm)
    expect_output(print(summary(fit)), "Iterations by phase", info = nm)
    png_file <- tempfile(fileext = ".png")
    grDevices::png(png_file, width = 600, height = 600)
    expect_silent(plot(fit))
    grDevices::dev.off()
    expect_gt(file.size(png_file), 1000)
    unlink(png_file)
  }
})

test_that("socp_statuses lists every code with its CVXR/CVXPY word", {
  s <- socp_statuses()
  expect_identical(s$code, 1:12)
  expect_true(all(c("optimal", "optimal_inaccurate", "infeasible", "unbounded",
                    "user_limit", "solver_error") %in% s$status))
})

test_that("the status predicates sort the codes by the native table's kinds", {
  holds <- list(.is_optimal = 1:2, .is_infeasible = 5:6, .is_unbounded = 7:8,
                .is_limit = 9:11, .has_solution = c(1:4, 9:12))
  for (p in names(holds))
    expect_identical(which(get(p, asNamespace("Vantor"))(1:12)), holds[[p]], label = p)
})

test_that("socp_control()'s signature states the native table's defaults", {
  fields <- Vantor:::.control_fields()
  formal <- lapply(formals(socp_control), eval, baseenv())
  expect_identical(names(formal), names(fields))
  for (nm in names(fields)) {
    want <- if (fields[[nm]]$kind == "choice") fields[[nm]]$choices else fields[[nm]]$default
    expect_identical(formal[[nm]], want, label = nm)
  }
})

test_that("a LAPACK failure inside the core becomes solver_error with its code", {
  # Such failures cannot be provoked with valid data: the native pipeline's
  # handling is tested with an injected failure in tests/cpp/test_pipeline.cpp;
  # here its outcome is handed to the R layer as the native solve returns it.
  real <- Vantor:::.native_solve
  fake <- function(...) {
    out <- real(...)
    out$code <- 12L
    out$lapack_info <- -7L
    out
  }
  utils::assignInNamespace(".native_solve", fake, "Vantor")
  on.exit(utils::assignInNamespace(".native_solve", real, "Vantor"))
  # (f with names: plain data without names are solved and their result
  # built in one native call, which .native_solve() is not part of.)
  A <- rbind(c(1, 0), c(0, 1), c(0, 0))
  fit <- socp(c(x1 = 1, x2 = 1), A, c(0, 0, 1), 3L)
  expect_identical(fit$status, "solver_error")
  expect_identical(fit$status_code, 12L)
  expect_identical(fit$lapack_info, -7L)
  expect_lt(cone_violation(drop(A %*% fit$x) + c(0, 0, 1), 3L), 0)
  expect_output(print(fit), "solver_error")
})
