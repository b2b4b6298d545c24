# cone_order = "first": cones written with their scalar first, as the peers
# write them.  Each problem below is stated scalar last; its scalar-first
# form moves each block's last row to the front, and solving that form with
# cone_order = "first" must give the same result in the user's rows.

# For each row of the scalar-first form, its row in the scalar-last one.
scalar_first_rows <- function(cones) {
  ends <- cumsum(cones)
  unlist(lapply(seq_along(cones), function(j) {
    rows <- (ends[j] - cones[j] + 1L):ends[j]
    c(rows[length(rows)], rows[-length(rows)])
  }))
}

scalar_first <- function(p) {
  rows <- scalar_first_rows(p$cones)
  p$A <- p$A[rows, , drop = FALSE]
  p$b <- p$b[rows]
  p$cone_order <- "first"
  p
}

with_equalities <- function(p, k, seed) {
  set.seed(seed)
  p$E <- matrix(rnorm(k * length(p$f)), k)
  p$g <- drop(p$E %*% socp(p$f, p$A, p$b, p$cones)$x)
  p
}

order_cases <- list(
  single_cone = random_socp(4, 6L, 11),
  several_cones = random_socp(5, c(3L, 4L, 2L), 12),
  half_lines_and_cones = random_socp(4, c(1L, 3L, 1L, 1L, 4L), 13),
  equalities = with_equalities(random_socp(6, c(4L, 3L, 1L), 14), 2L, 15),
  # |x| <= -1: no x.
  infeasible = list(f = c(1, 0), A = rbind(c(1, 0), c(0, 0), c(0, 1)), b = c(0, -1, 0),
                    cones = c(2L, 1L)),
  # min -x  subject to  1 <= x: x grows without bound.
  unbounded = list(f = -1, A = rbind(0, 1, 1), b = c(1, 0, 0), cones = c(2L, 1L)),
  # A quadratic term: the lifted cone is the solve's own, the user's rows
  # still come back in the user's order.
  quadratic = local({
    p <- random_socp(4, c(3L, 1L, 4L), 17)
    p$P <- crossprod(matrix(c(2, 1, 0, 0, 0, 1, 1, 0), 2))
    p
  }),
  quadratic_infeasible = list(f = c(1, 0), A = rbind(c(1, 0), c(0, 0), c(0, 1)),
                              b = c(0, -1, 0), cones = c(2L, 1L), P = diag(2)),
  sparse_A = local({
    p <- random_socp(5, c(3L, 1L, 4L), 16)
    p$A[abs(p$A) < 0.8] <- 0
    p$A <- Matrix::Matrix(p$A, sparse = TRUE)
    p
  })
)

test_that("scalar first with cone_order = \"first\" solves as scalar last, in the user's rows", {
  for (nm in names(order_cases)) {
    p <- order_cases[[nm]]
    last <- do.call(socp, p)
    q <- scalar_first(p)
    first <- do.call(socp, q)
    rows <- scalar_first_rows(p$cones)
    expect_identical(first$status, last$status, info = nm)
    expect_identical(first$x, last$x, info = nm)
    expect_identical(first$z, last$z[rows], info = nm)
    expect_identical(first$y, last$y, info = nm)
    expect_identical(first$objective, last$objective, info = nm)
    expect_identical(first$residuals, last$residuals, info = nm)
    if (!is.null(last$certificate$z))
      expect_identical(first$certificate$z, last$certificate$z[rows], info = nm)
    expect_identical(first$certificate$d, last$certificate$d, info = nm)
    expect_identical(first$cone_order, "first", info = nm)
    expect_null(last$cone_order)
    expect_match(capture.output(print(first))[1L], "scalar first", info = nm)
    expect_match(capture.output(print(last))[1L], "scalar last", info = nm)
  }
})

test_that("a start z, batches and sequences are in the user's rows", {
  p <- order_cases$several_cones
  q <- scalar_first(p)
  rows <- scalar_first_rows(p$cones)
  z0 <- socp(p$f, p$A, p$b, p$cones)$z
  warm_last <- socp(p$f, p$A, p$b, p$cones, z = z0)
  warm_first <- socp(q$f, q$A, q$b, q$cones, z = z0[rows], cone_order = "first")
  expect_identical(warm_first$z, warm_last$z[rows])
  expect_identical(warm_first$iterations, warm_last$iterations)


  one <- do.call(socp, q)
  for (threads in 1:2) {
    fits <- socp_batch(list(a = q, b = p), threads = threads)
    expect_identical(fits$a$z, one$z, info = threads)
    expect_identical(fits$b$z, one$z[order(rows)], info = threads)
  }
  seq_first <- socp_sequence(list(q, q))
  seq_last <- socp_sequence(list(p, p))
  expect_identical(seq_first[[2L]]$z, seq_last[[2L]]$z[rows])
  expect_identical(seq_first[[2L]]$start, seq_last[[2L]]$start)
})

# The nearest point to c = (1, 2): minimise t subject to ||x - c|| <= t,
# written scalar first, (t, x1 - 1, x2 - 2).  Read scalar last it asks
# ||(t, x1 - 1)|| <= x2 - 2, which t = -x2 makes unbounded.
nearest_first <- list(f = c(0, 0, 1), A = rbind(c(0, 0, 1), c(1, 0, 0), c(0, 1, 0)),
                      b = c(0, -1, -2), cones = 3L)

test_that("a problem read in the wrong order says that the other order solves", {
  wrong <- do.call(socp, nearest_first)
  expect_true(Vantor:::.is_unbounded(wrong$status_code) || Vantor:::.is_infeasible(wrong$status_code))
  expect_match(wrong$note, "cone_order = \"first\" \\(each cone's scalar first\\).*optimal")
  right <- do.call(socp, c(nearest_first, cone_order = "first"))
  expect_identical(right$status, "optimal")
  expect_equal(right$x, c(1, 2, 0), tolerance = 1e-6)
  expect_identical(right$note, NA_character_)

  # The same problem written scalar last, solved as if scalar first: the
  # note names "last".
  nearest_last <- nearest_first
  nearest_last$A <- nearest_first$A[c(2L, 3L, 1L), ]
  nearest_last$b <- nearest_first$b[c(2L, 3L, 1L)]
  expect_identical(do.call(socp, nearest_last)$status, "optimal")
  misread <- do.call(socp, c(nearest_last, cone_order = "first"))
  expect_false(Vantor:::.has_solution(misread$status_code))
  expect_match(misread$note, "cone_order = \"last\" \\(each cone's scalar last, the default\\)")
})

# The README's disc, minimise x1 + x2 over ||x|| <= 1 (optimum -sqrt(2)),
# written scalar first, (1, x1, x2).  Read scalar last it asks
# ||(1, x1)|| <= x2, over which x1 + x2 > 0 falls towards 0 as x1 -> -Inf
# and never gets there: no clean optimum, an inaccurate one at a point far
# out, or the iteration limit on the way.
disc_first <- list(f = c(1, 1), A = rbind(c(0, 0), c(1, 0), c(0, 1)), b = c(1, 0, 0),
                   cones = 3L)

test_that("every outcome but a clean optimum is checked in the other order", {
  note <- "cone_order = \"first\" \\(each cone's scalar first\\) the same data solve to optimal"
  for (max_iter in c(500L, 12L)) {
    fit <- do.call(socp, c(disc_first, list(control = socp_control(max_iter = max_iter))))
    expect_false(identical(fit$status, "optimal"), info = max_iter)
    expect_identical(fit$follow_ups$stage, "other_cone_order", info = max_iter)
    expect_identical(fit$follow_ups$status_code, 1L, info = max_iter)
    expect_equal(fit$follow_ups$objective, -sqrt(2), tolerance = 1e-7, info = max_iter)
    expect_match(fit$note, paste0(note, ", objective -1.414214"), info = max_iter)
  }
  expect_identical(do.call(socp, c(disc_first, list(control = socp_control(max_iter = 12L))))$
                     status_code, 9L)
  # With a quadratic term the lifted cone is the solve's own and keeps its
  # rows: minimise 1/2 ||x - (2, 2)||^2 over the disc, written scalar first,
  # and x2 <= 0, whose optimum is (1, 0) at -1.5 by hand.  Read scalar last
  # the disc asks ||(1, x1)|| <= x2 <= 0: infeasible.
  half_disc <- list(f = c(-2, -2), A = rbind(disc_first$A, c(0, -1)), b = c(disc_first$b, 0),
                    cones = c(3L, 1L), P = diag(2))
  misread <- do.call(socp, half_disc)
  expect_true(Vantor:::.is_infeasible(misread$status_code))
  at <- match("other_cone_order", misread$follow_ups$stage)
  expect_identical(misread$follow_ups$status[at], "optimal")
  expect_equal(misread$follow_ups$objective[at], -1.5, tolerance = 1e-7)
  expect_match(misread$note, paste0(note, ", objective -1.5"))
  # A clean optimum, and a proof that E x = g has no solution (which no
  # reading of the cones changes), are not checked.
  expect_null(do.call(socp, c(disc_first, cone_order = "first"))$follow_ups)
  no_solution <- c(disc_first, list(E = rbind(c(1, 1), c(2, 2)), g = c(1, 3)))
  fit <- do.call(socp, no_solution)
  expect_identical(fit$certificate$type, "equality")
  expect_null(fit$follow_ups)
})

test_that("no note where both orders fail, or where every cone is a half-line", {
  # x >= 1 and -x >= 0 with a cone of two rows beside them: infeasible
  # whichever end of the cone holds the scalar.
  both <- list(f = c(1, 0), A = rbind(c(1, 0), c(-1, 0), c(0, 1), c(0, 0)),
               b = c(-1, 0, 0, 1), cones = c(1L, 1L, 2L))
  for (order in c("last", "first")) {
    fit <- do.call(socp, c(both, cone_order = order))
    expect_true(Vantor:::.is_infeasible(fit$status_code), info = order)
    expect_false(grepl("cone_order", fit$note), info = order)
  }
  half_lines <- list(f = 1, A = matrix(c(1, -1)), b = c(-1, 0), cones = c(1L, 1L))
  expect_identical(do.call(socp, half_lines)$note, NA_character_)
  expect_identical(socp(half_lines$f, half_lines$A, half_lines$b, half_lines$cones,
                        cone_order = "first")$cone_order, "first")
})

test_that("cone_order takes \"last\" or \"first\" and nothing else", {
  p <- order_cases$single_cone
  expect_identical(socp(p$f, p$A, p$b, p$cones, cone_order = c("last", "first"))$x,
                   socp(p$f, p$A, p$b, p$cones)$x)
  for (bad in list("tail", c("first", "last"), 1, NA_character_, NULL)) {
    expect_error(socp(p$f, p$A, p$b, p$cones, cone_order = bad),
                 "`cone_order` must be \"last\" \\(each cone's scalar last, the default\\)",
                 class = "vantor_input_error", info = deparse(bad))
  }
  q <- p
  q$cone_order <- "head"
  expect_error(socp_batch(list(q), threads = 1L), "problems\\[\\[1\\]\\]: `cone_order`",
               class = "vantor_input_error")
})
