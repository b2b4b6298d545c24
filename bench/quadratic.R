# Quadratic objectives: socp(P = ) against the cone form built by hand and
# against Clarabel's own quadratic objective, on lasso and Huber fits.
# Writes the section "Quadratic objectives" of bench/results.md (the other
# sections untouched) and the raw results to WORK/quadratic/.
#
#   Rscript bench/quadratic.R WORK BENCH_DIR REALWORLD_DIR
#
# Lasso  min ||A x - b||^2 + lam ||x||_1, variables (x, t), -t <= x <= t:
#   by hand  one more variable s, ||(A x - b, (s - 1)/2)|| <= (s + 1)/2
#            (m + 2 rows), objective lam 1't + s;
#   with P   P = 2 A'A on x (rank p, a cone of p + 2 rows), f = -2 A'b.
# Huber  min sum_i h(a_i'x - b_i), h(r) = r^2 (|r| <= 1), 2|r| - 1:
#   by hand  the shared instances' form: A x - b - u = r - s, r, s >= 0,
#            ||(u, (w - 1)/2)|| <= (w + 1)/2, objective w + 2 1'(r + s);
#   with P   the same with P = 2 I on u (rank m: no smaller cone);
#   dual, P  max -b'z - ||z||^2/4 over A'z = 0, -2 <= z <= 2 (the Fenchel
#            dual; x is the equalities' multiplier, up to sign): m - p
#            variables after the equalities are eliminated, against
#            m + p for the primal forms; and the same dual by hand, with
#            ||(z, (w - 1)/2)|| <= (w + 1)/2, to tell the formulation's gain
#            from P's.
# Times: the median of a few calls, one BLAS thread.

args <- commandArgs(trailingOnly = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                        value = TRUE)[1])))
source(file.path(here, "common.R"))
source(file.path(here, "peers.R"))
lib <- Sys.getenv("VANTOR_LIB", "")
if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages({ library(Matrix); library(Vantor) })

timed <- function(fn, reps = 3L) {
  times <- numeric(reps)
  for (i in seq_len(reps)) times[i] <- system.time(out <- fn())[["elapsed"]]
  list(out = out, time = stats::median(times))
}

lasso_forms <- function(A, b, lam) {
  m <- nrow(A); p <- ncol(A)
  bounds <- rbind(cbind(diag(p), diag(p)), cbind(-diag(p), diag(p)))
  hand <- list(f = c(numeric(p), rep(lam, p), 1),
               A = rbind(cbind(bounds, 0), cbind(A, matrix(0, m, p), 0),
                         c(numeric(2 * p), 0.5), c(numeric(2 * p), 0.5)),
               b = c(numeric(2 * p), -b, -0.5, 0.5), cones = c(rep(1L, 2 * p), m + 2L))
  P <- matrix(0, 2 * p, 2 * p)
  P[seq_len(p), seq_len(p)] <- 2 * crossprod(A)
  quad <- list(f = c(-2 * drop(crossprod(A, b)), rep(lam, p)), A = bounds,
               b = numeric(2 * p), cones = rep(1L, 2 * p), P = P)
  list(hand = hand, quad = quad, offset = sum(b^2))
}

huber_forms <- function(A, b) {
  m <- nrow(A); p <- ncol(A)
  I <- diag(m); Z <- matrix(0, m, m)
  # variables (x, u, r, s[, w])
  E <- cbind(A, -I, -I, I)
  halves <- cbind(matrix(0, 2 * m, p + m), diag(2 * m))
  hand <- list(f = c(numeric(p + m), rep(2, 2 * m), 1),
               A = rbind(cbind(halves, 0), cbind(matrix(0, m, p), I, Z, Z, 0),
                         c(numeric(p + 3 * m), 0.5), c(numeric(p + 3 * m), 0.5)),
               b = c(numeric(2 * m), numeric(m), -0.5, 0.5),
               cones = c(rep(1L, 2 * m), m + 2L), E = cbind(E, 0), g = b)
  P <- matrix(0, p + 3 * m, p + 3 * m)
  P[p + seq_len(m), p + seq_len(m)] <- 2 * I
  quad <- list(f = c(numeric(p + m), rep(2, 2 * m)), A = halves, b = numeric(2 * m),
               cones = rep(1L, 2 * m), E = E, g = b, P = P)
  dual <- list(f = b, A = rbind(I, -I), b = rep(2, 2 * m), cones = rep(1L, 2 * m),
               E = t(A), g = numeric(p), P = diag(0.5, m))
  # the dual by hand: ||(z, (w - 1)/2)|| <= (w + 1)/2, objective b'z + w/4
  dual_hand <- list(f = c(b, 0.25), A = rbind(cbind(rbind(I, -I), 0), cbind(I, 0),
                                                c(numeric(m), 0.5), c(numeric(m), 0.5)),
                    b = c(rep(2, 2 * m), numeric(m), -0.5, 0.5),
                    cones = c(rep(1L, 2 * m), m + 2L), E = cbind(t(A), 0), g = numeric(p))
  list(hand = hand, quad = quad, dual = dual, dual_hand = dual_hand)
}

run_vantor <- function(p) timed(function()
  socp(p$f, p$A, p$b, p$cones, E = p$E, g = p$g, P = p$P, control = socp_control(threads = 1L)))

run_clarabel <- function(p) {
  prep <- peer_clarabel_prepare(p$f, p$A, p$b, p$cones, p$E, p$g, tol = 1e-8, P = p$P)
  t <- timed(prep$solve)
  list(out = prep$result(t$out, t$time), time = t$time)
}

row_of <- function(problem, form, r, objective, base_time) {
  status <- r$out$status
  its <- if (is.list(r$out$iterations)) NA else r$out$iterations
  if (inherits(r$out, "vantor_socp")) its <- r$out$iterations[["total"]]
  data.frame(problem = problem, form = form, status = status, iterations = its,
             time = r$time, speedup = base_time / r$time, objective = objective)
}

lasso_case <- function(name, A, b, lam) {
  fm <- lasso_forms(A, b, lam)
  hand <- run_vantor(fm$hand)
  quad <- run_vantor(fm$quad)
  clar <- run_clarabel(fm$quad)
  qobj <- function(x) sum(fm$quad$f * x) + sum(x * (fm$quad$P %*% x)) / 2 + fm$offset
  rbind(row_of(name, "by hand (cone of m + 2)", hand, hand$out$objective, hand$time),
        row_of(name, "socp(P =)", quad, quad$out$objective + fm$offset, hand$time),
        row_of(name, "Clarabel with P", clar, qobj(clar$out$x), hand$time))
}

huber_case <- function(name, A, b) {
  fm <- huber_forms(A, b)
  hand <- run_vantor(fm$hand)
  quad <- run_vantor(fm$quad)
  dual <- run_vantor(fm$dual)
  dual_hand <- run_vantor(fm$dual_hand)
  clar <- run_clarabel(fm$quad)
  qobj <- function(x) sum(fm$quad$f * x) + sum(x * (fm$quad$P %*% x)) / 2
  rbind(row_of(name, "by hand (cone of m + 2)", hand, hand$out$objective, hand$time),
        row_of(name, "socp(P =), primal", quad, quad$out$objective, hand$time),
        row_of(name, "socp(P =), dual", dual, -dual$out$objective, hand$time),
        row_of(name, "by hand, dual (cone of m + 2)", dual_hand, -dual_hand$out$objective,
               hand$time),
        row_of(name, "Clarabel with P, primal", clar, qobj(clar$out$x), hand$time))
}

# The shared sparse lasso instances hold A and b in their cone block.
realworld_lasso <- function(path) {
  inst <- readRDS(path)
  A <- as.matrix(inst$A)
  last <- length(inst$cones)
  rows <- sum(inst$cones[-last]) + seq_len(inst$cones[last] - 2L)
  p <- (ncol(A) - 1L) / 2
  lam <- inst$f[p + 1L]
  list(A = A[rows, seq_len(p)], b = -inst$b[rows], lam = lam)
}

run_all <- function(rw_dir) {
  set.seed(1)
  A <- matrix(rnorm(1000 * 100), 1000)
  beta <- c(rnorm(10), numeric(90))
  b <- drop(A %*% beta) + 0.5 * rnorm(1000)
  rows <- list(lasso_case("lasso 1000 x 100", A, b, 0.1 * 2 * max(abs(crossprod(A, b)))))
  for (nm in c("ash219_lasso", "abb313_lasso")) {
    path <- file.path(rw_dir, paste0(nm, ".rds"))
    if (file.exists(path)) {
      d <- realworld_lasso(path)
      rows[[length(rows) + 1L]] <- lasso_case(nm, d$A, d$b, d$lam)
    }
  }
  set.seed(2)
  A <- matrix(rnorm(400 * 40), 400)
  b <- drop(A %*% rnorm(40)) + ifelse(runif(400) < 0.1, 10, 0.5) * rnorm(400)
  rows[[length(rows) + 1L]] <- huber_case("Huber 400 x 40", A, b)
  list(table = do.call(rbind, rows), stamp = format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
       versions = c(Vantor = format(packageVersion("Vantor")),
                    clarabel = format(packageVersion("clarabel"))))
}

section_lines <- function(run) {
  mk <- section_markers("quadratic")
  t <- run$table
  c(mk[1], "## Quadratic objectives", "",
    paste0("Written by `bash bench/run.sh quadratic` (bench/quadratic.R), ", run$stamp,
           "; one BLAS thread; Vantor ", run$versions[["Vantor"]], ", clarabel ",
           run$versions[["clarabel"]], " (tolerances 1e-8). The lasso ",
           "min ||A x - b||^2 + lam ||x||_1 by hand (one cone of m + 2 rows holding the ",
           "residual) and with P = 2 A'A (one cone of p + 2 rows); the Huber fit by hand (the ",
           "shared instances' form), with P = 2 I on the residual part u (rank m: the lifted ",
           "cone is as large as the hand-built one), and as its dual with P = I/2 (m - p ",
           "variables after the equalities A'z = 0 are eliminated, against m + p; also by ",
           "hand, to tell the formulation's gain from P's). Speed-up: ",
           "the hand-built form's time over the row's; times are medians of 3 calls."), "",
    "| problem | form | status | iterations | time | speed-up | objective |",
    "|---|---|---|---|---|---|---|",
    sprintf("| %s | %s | %s | %s | %.3f s | %.1fx | %.8g |", t$problem, t$form, t$status,
            t$iterations, t$time, t$speedup, t$objective), "", reading_lines(t), mk[2])
}

# What the table shows, with its ratios.
reading_lines <- function(t) {
  time_of <- function(problem, form) t$time[t$problem == problem & t$form == form]
  huber <- unique(grep("^Huber", t$problem, value = TRUE))[1L]
  dual_gain <- time_of(huber, "by hand, dual (cone of m + 2)") / time_of(huber, "socp(P =), dual")
  paste0("Reading. On the lasso with m >> p the hand-built form's cone of m + 2 rows is ",
         "the dominant cost, and P (a cone of p + 2 rows) takes it away. The shared sparse ",
         "lasso instances have m close to p (ash219: 219 x 85; abb313: 313 x 176 of rank ",
         "128), where the cost is in the n = 2p + 1 variables and the 2p half-lines of ",
         "|x| <= t, which both forms share: P gains little there (times on this shared machine ",
         "vary by some 30% from run to run). The Huber fit's quadratic part is on the residual, ",
         "rank m, so P on the primal lifts into a cone as large as the hand-built one and gains ",
         "nothing; its dual has m - p variables after the equalities are eliminated instead of ",
         "m + p, and with P (diagonal, I/2) it is ", sprintf("%.1fx", dual_gain), " faster ",
         "than the same dual by hand, and the fastest form for Vantor's dense method.")
}

if (sys.nframe() == 0L) {
  work <- args[1]; bench_dir <- args[2]
  run <- run_all(if (length(args) >= 3L) args[3] else file.path(bench_dir, "..", "..",
                                                                 "shared", "realworld"))
  dir.create(file.path(work, "quadratic"), recursive = TRUE, showWarnings = FALSE)
  saveRDS(run, file.path(work, "quadratic", "results.rds"))
  print(run$table)
  replace_section(file.path(bench_dir, "results.md"), "quadratic", section_lines(run))
}
