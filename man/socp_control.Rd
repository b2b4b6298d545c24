\name{socp_control}
\alias{socp_control}
\alias{print.vantor_control}
\title{Settings for socp()}
\description{Tolerances, limits and tuning of \code{\link{socp}}.}
\usage{
socp_control(rel_tol = 1e-8, abs_tol = 1e-10, target = NULL,
             max_iter = 500L, nu = 12, history = TRUE, time_limit = Inf,
             chunk = 25L, radius = NULL, radius_factor = 2,
             radius_growth = 100, max_radius_rounds = 4L,
             start = c("corrected", "centred"), cheap_start = TRUE,
             progress = NULL)

\method{print}{vantor_control}(x, ...)
}
\arguments{
  \item{rel_tol}{relative gap tolerance: a run is optimal when
    \eqn{gap \le \max(abs\_tol, rel\_tol \max(1, |objective|))}, for either
    sign of the optimum (see \code{\link{socp}} for how it is translated for
    the core).}
  \item{abs_tol}{absolute gap tolerance.}
  \item{target}{optional objective target: the run stops as soon as it finds
    a feasible \eqn{x} with \eqn{f'x} below it (\code{"target_attained"}) or
    proves with a dual point that no feasible \eqn{x} goes below it
    (\code{"target_unattainable"}).}
  \item{max_iter}{iteration limit, over all phases together.}
  \item{nu}{the potential weight \eqn{\nu}; the potential uses
    \eqn{\rho = 2L + \nu\sqrt{2L}} for \eqn{L} cones.}
  \item{history}{record the deviation from centrality as well as the gap
    (the iterates do not depend on it).}
  \item{time_limit}{seconds; checked between chunks.}
  \item{chunk}{the largest number of iterations per native call (at most
    10000; the
    feasibility and optimisation phases use at most 5); bounds the delay of
    Ctrl-C and of the time limit.  Chunking does not change the iterates.}
  \item{radius}{first radius \eqn{R} of the bounding cone \eqn{\|x\| \le R};
    by default \code{radius_factor * max(1, ||b|| / sigma_min(A))}.}
  \item{radius_factor, radius_growth, max_radius_rounds}{scale of the
    default radius, the factor by which it grows when the bound is active,
    and how many times it may grow.}
  \item{start}{how the dual starting point is centred: \code{"centred"}
    takes \eqn{z_K = \mu(-\nabla B(u))} for the user's cones (exactly
    centred with \eqn{u}) and leaves \eqn{f - A'z_K} to the bounding cone;
    \code{"corrected"} also moves \eqn{z_K} towards \eqn{A'z_K = f} by a
    fraction \eqn{\alpha} of the correction of least barrier norm, with
    \eqn{(\mu, \alpha)} minimising the potential.}
  \item{cheap_start}{before running the feasibility phase, try
    \eqn{x = A^+(\gamma e - b)} for a grid of \eqn{\gamma} (\eqn{e} = 1 in
    every tail), which is strictly feasible for large \eqn{\gamma} whenever
    the projection of \eqn{e} onto the range of \eqn{A} is inside the
    cones; the feasible one with the lowest start potential is used.}
  \item{progress}{optional function called between chunks with a list
    (\code{phase}, \code{iterations}, \code{gap}, \code{x}, \code{z}).}
  \item{x}{a \code{"vantor_control"} object.}
  \item{...}{ignored.}
}
\details{
  The defaults were chosen by measuring the total number of iterations of
  \code{socp()} (all phases together); the script
  \code{system.file("examples", "measure-defaults.R", package = "Vantor")}
  reproduces the table below, and the comments of \file{R/control.R} give
  all the figures.  Totals over 8 random dense problems (\eqn{n} = 9 to 37,
  4 to 32 cones of sizes 1, 3, 4 and 6), and iterations on the portfolio,
  robust least-squares and facility-location problems of the vignette and
  the unit-disc problem of \code{?socp}, one setting varied at a time:
  \tabular{lrrrrr}{
    \eqn{\nu} \tab random \tab portfolio \tab robust LS \tab facility \tab disc \cr
    1  \tab 640 \tab 37 \tab 35 \tab 59 \tab 24 \cr
    3  \tab 281 \tab 18 \tab 17 \tab 25 \tab 13 \cr
    5  \tab 224 \tab 16 \tab 13 \tab 20 \tab 10 \cr
    8  \tab 194 \tab 15 \tab 10 \tab 17 \tab 8 \cr
    10 \tab 192 \tab 14 \tab 10 \tab 17 \tab 7 \cr
    12 \tab 194 \tab 13 \tab 9 \tab 16 \tab 7 \cr
    16 \tab 208 \tab 15 \tab 8 \tab 17 \tab 6 \cr
    20 \tab 199 \tab 25 \tab 8 \tab 16 \tab 6 \cr
  }
  Radius factors 1, 2, 3, 5, 10 and 100 gave random totals of 186, 194, 194,
  208, 202 and 225; a factor of 1 is too tight when the solution is about
  the size of \eqn{\|b\|/\sigma_{min}(A)} (the disc then needs 16
  iterations instead of 7).  \code{start = "centred"} gave 199 against 194
  for \code{"corrected"}; \code{cheap_start = FALSE} left the random total
  unchanged but took 14 and 19 iterations on the robust least-squares and
  facility problems instead of 9 and 16.  On 16 instances made by the
  benchmark's generators (dense, many small cones, two large cones,
  portfolio, robust least squares, sum of distances) the totals were 514,
  478, 449, 454 and 428 for \eqn{\nu} = 5, 6, 8, 10 and 12; only the
  portfolio family does better with a smaller \eqn{\nu}.  Hence
  \code{nu = 12}, \code{radius_factor = 2}, \code{start = "corrected"} and
  \code{cheap_start = TRUE}.  With \code{rel_tol = 1e-6, abs_tol = 1e-7}
  (CVXOPT's defaults) the random total falls from 194 to 164.  ECOS, run to
  1e-10, took 13.4 iterations on average on 150 random problems where
  \code{socp()} took 21.5.
}
\value{A list of class \code{"vantor_control"}.}
\examples{
ctl <- socp_control(rel_tol = 1e-6, max_iter = 100)
ctl
A <- rbind(c(1, 0), c(0, 1), c(0, 0))
socp(c(1, 1), A, c(0, 0, 1), 3, control = ctl)$iterations
## a target: is there a feasible x with x1 + x2 < -1.3?
socp(c(1, 1), A, c(0, 0, 1), 3, control = socp_control(target = -1.3))$status
}
