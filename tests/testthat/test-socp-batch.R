# socp_batch(): the same results as a loop of socp() calls, to the bit,
# whatever the number of threads; errors that name the problem.

batch_problems <- function() {
  A <- rbind(c(1, 0), c(0, 1), c(0, 0))
  list(
    random_1 = random_socp(6, c(3, 3, 2, 1), seed = 21),
    random_2 = random_socp(20, rep(c(5, 1, 3), 5), seed = 22),
    disc = list(f = c(1, 1), A = A, b = c(0, 0, 1), cones = 3L),
    # x >= 1 and x <= -1: infeasible, with a certificate.
    infeasible = list(f = 1, A = matrix(c(1, -1)), b = c(-1, -1), cones = c(1L, 1L)),
    # min -x s.t. x >= 0: unbounded.
    unbounded = list(f = -1, A = matrix(1), b = 0, cones = 1L),
    # min x1 + x2 on the disc, x1 = x2 as an equality.
    equality = list(f = c(1, 1), A = A, b = c(0, 0, 1), cones = 3L,
                    E = matrix(c(1, -1), 1), g = 0),
    # two inequalities that force x = 1: no interior.
    no_interior = list(f = c(1, 1), A = rbind(c(1, 0), c(-1, 0), c(0, 1)),
                       b = c(-1, 1, 0), cones = c(1L, 1L, 1L)))
}

# The parts of a result that do not depend on when or how it was called.
solution <- function(fit) fit[setdiff(names(fit), c("time", "call", "control"))]

test_that("a batch gives a loop's results to the bit, on threads or on processes", {
  problems <- batch_problems()
  one <- socp_control(threads = 1L)
  loop <- lapply(problems, function(p)
    socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g, control = one))
  same <- function(fits, label)
    for (k in seq_along(problems))
      expect_identical(solution(fits[[k]]), solution(loop[[k]]), info = paste(k, label))
  for (threads in c(1L, 2L)) {
    fits <- socp_batch(problems, threads = threads)
    expect_identical(names(fits), names(problems))
    same(fits, paste("socp_batch, threads", threads))
  }
  # Both ways of spreading the work, whichever this machine's BLAS selects
  # (two at a time: R CMD check allows tests no more), with the one BLAS
  # thread that socp_batch() sets before it calls them.
  ctrl <- socp_control()
  before <- Vantor:::.set_blas_threads(1L)
  if (!is.null(before)) on.exit(Vantor:::.set_blas_threads(before), add = TRUE)
  for (workers in c("threads", if (.Platform$OS.type == "unix") "processes"))
    same(Vantor:::.batch_solve(problems, ctrl, quote(socp_batch()), 2L, workers), workers)
  statuses <- vapply(loop, `[[`, "", "status")
  expect_identical(unname(statuses[c("disc", "infeasible", "unbounded", "equality")]),
                   c("optimal", "infeasible", "unbounded", "optimal"))
})

test_that("an empty batch is an empty list, and a named problem list keeps its names", {
  expect_identical(socp_batch(list()), list())
  fits <- socp_batch(batch_problems()["disc"], threads = 2L)
  expect_named(fits, "disc")
  expect_equal(fits$disc$objective, -sqrt(2), tolerance = 1e-8)
})

test_that("errors name the problem", {
  problems <- batch_problems()
  problems$disc$b <- c(0, 0)
  for (threads in c(1L, 2L))
    expect_error(socp_batch(problems, threads = threads),
                 "problems\\[\\[3\\]\\]: `A` has 3 rows but `b` has 2",
                 class = "vantor_input_error")
  expect_error(socp_batch(list(1)), "problems\\[\\[1\\]\\]: must be a list", 
               class = "vantor_input_error")
  expect_error(socp_batch("x"), "`problems` must be a list", class = "vantor_input_error")
  expect_error(socp_batch(batch_problems(), threads = 0), "`threads` must be",
               class = "vantor_input_error")
  expect_error(socp_batch(batch_problems(), threads = 2,
                          control = socp_control(progress = function(p) NULL)),
               "use threads = 1", class = "vantor_input_error")
})

test_that("a problem's elements are read by their exact names, and no others", {
  disc <- batch_problems()$disc
  # R's `$` would read `Prior` as P and `Extra` as E, and pass over a
  # misspelt `cone_ordr`: each is an error naming it, in a batch on one
  # thread or several and in a sequence
  cases <- list(
    prefix_of_P = list(c(disc, list(Prior = diag(2))), "unknown element `Prior`"),
    prefix_of_E = list(c(disc, list(Extra = matrix(c(1, -1), 1), g = 0)),
                       "unknown element `Extra`"),
    misspelt = list(c(disc, list(cone_ordr = "first")), "unknown element `cone_ordr`"),
    two = list(c(disc, list(x0 = 1, Q = 2)), "unknown elements `x0`, `Q`"),
    unnamed = list(c(disc, list(diag(2))), "element 5 has no name"),
    twice = list(c(disc, list(f = c(2, 2))), "element `f` is given twice"))
  runs <- list(batch_1 = function(ps) socp_batch(ps, threads = 1L),
               batch_2 = function(ps) socp_batch(ps, threads = 2L),
               sequence = function(ps) socp_sequence(ps))
  for (nm in names(cases)) for (run in names(runs)) {
    expect_error(runs[[run]](list(disc, cases[[nm]][[1L]])),
                 paste0("problems\\[\\[2\\]\\]: ", cases[[nm]][[2L]]),
                 class = "vantor_input_error", info = paste(nm, run))
  }
  # the exact names are read as socp()'s arguments: with P = I the disc's
  # minimum of x1 + x2 + ||x||^2 / 2 is at -(1, 1)/sqrt(2), 1/2 - sqrt(2)
  qp <- c(disc, list(P = diag(2)))
  expect_equal(socp_batch(list(qp), threads = 1L)[[1L]]$objective, 0.5 - sqrt(2),
               tolerance = 1e-7)
  expect_identical(socp_sequence(list(c(disc, cone_order = "first")))[[1L]]$cone_order, "first")
})

test_that("on processes the first input error is signalled, whichever process meets it", {
  skip_on_os("windows")
  problems <- rep(batch_problems()["random_2"], 9)
  problems[[7]]$cones <- c(problems[[7]]$cones, 1L)
  problems[[4]]$f <- problems[[4]]$f[-1]
  ctrl <- socp_control()
  expect_error(Vantor:::.batch_solve(problems, ctrl, quote(socp_batch()), 2L, "processes"),
               "problems\\[\\[4\\]\\]: ", class = "vantor_input_error")
})

test_that("with threads = 1 the progress callback sees every problem's chunks", {
  seen <- character(0)
  ctl <- socp_control(progress = function(p) seen <<- c(seen, p$phase), chunk = 2L)
  fits <- socp_batch(batch_problems()[c("random_1", "disc")], control = ctl, threads = 1L)
  expect_true(length(seen) >= 2L)
  expect_true(all(vapply(fits, `[[`, "", "status") == "optimal"))
})

test_that("on a future plan of two workers the batch gives the loop's results", {
  skip_if_not_installed("future.apply")
  problems <- batch_problems()
  one <- socp_control(threads = 1L)
  loop <- lapply(problems, function(p)
    socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g, control = one))
  old <- future::plan(future::multisession, workers = 2L)
  on.exit(future::plan(old), add = TRUE)
  fits <- socp_batch(problems)
  for (k in names(problems))
    expect_identical(solution(fits[[k]]), solution(loop[[k]]), info = k)
})
