\name{socp_control}
\alias{socp_control}
\alias{print.vantor_control}
\title{Settings for socp()}
\description{The settings of \code{\link{socp}} (and of \code{\link{socp_batch}}
  and \code{\link{socp_sequence}}): first what users set, the tolerances
  (\code{rel_tol}, \code{abs_tol}), the limits (\code{max_iter},
  \code{time_limit}), an objective \code{target}, a log while the solve
  runs (\code{verbose}), the convergence \code{history} and the BLAS
  \code{threads}; then the method's own tuning (the potential weight
  \code{nu}, the starting points, the bounding radius, the chunks and a
  \code{progress} callback), whose defaults were measured (see the
  sections at the end).}
\usage{
socp_control(rel_tol = 1e-8, abs_tol = 1e-10, target = NULL,
             max_iter = 500L, nu = NULL, history = TRUE, time_limit = Inf,
             chunk = 25L, radius = NULL, radius_factor = 2,
             radius_growth = 100, max_radius_rounds = 4L,
             start = c("corrected", "centred"), cheap_start = TRUE,
             engine = c("auto", "dense", "structured"),
             step = c("auto", "plain", "symmetric"), progress = NULL,
             threads = NULL, verbose = FALSE)

\method{print}{vantor_control}(x, ...)
}
\arguments{
  \item{rel_tol}{relative gap tolerance: a run is optimal when
    \eqn{|gap| \le \max(abs\_tol, rel\_tol \max(1, |objective|))}, for either
    sign of the optimum (see \code{\link{socp}} for how it is translated for
    the core).  In \eqn{[0, 1]}.}
  \item{abs_tol}{absolute gap tolerance, finite and \eqn{\ge 0}.  At least
    one of the two tolerances must be positive unless a \code{target} is
    given.}
  \item{max_iter}{iteration limit (the run then ends with status \code{"user_limit"} and its last iterate), over all phases together; a whole number
    in \eqn{[0, 10^8]}.}
  \item{time_limit}{seconds, \eqn{\ge 0} (\code{Inf}: no limit); checked
    between the setup stages and between chunks, which are sized so that the
    limit acts within about one iteration.  A stage or iteration that by its
    estimate (the time measured so far, else the cost estimate of
    \code{\link{socp}}'s Details) would outlast the time left is not
    started: the solve ends with the time-limit status and a note that says
    so.}
  \item{target}{optional objective target: the run stops as soon as it finds
    a feasible \eqn{x} with \eqn{f'x} below it (\code{"target_attained"}) or
    proves with a dual point that no feasible \eqn{x} goes below it
    (\code{"target_unattainable"}).  A finite number.}
  \item{verbose}{\code{TRUE} prints a log of the solve to standard output
    (with \code{cat()}, so \code{capture.output()} and \code{sink()} catch
    it): the problem's size, one row per chunk of the core (phase, iterations
    so far, primal and dual objective of the phase's problem, their gap, the
    deviation from centrality and the time elapsed) and the outcome.
    \code{FALSE} (the default) prints nothing.}
  \item{history}{record the deviation from centrality as well as the gap
    (the iterates do not depend on it).}
  \item{threads}{BLAS threads for the solve: a whole number
    \eqn{k \in [1, 10^8]}
    uses \eqn{k} threads from start to end (\code{threads = 1} gives the
    same bits on every machine); \code{NULL} (the default) uses one thread
    when the average cone's rank update is small, \eqn{n^2 m / L < 10^6},
    and the BLAS's own setting otherwise.  The caller's setting is restored
    when \code{socp()} returns, also after an error or an interrupt.  Needs
    the package \pkg{RhpcBLASctl}; without it the BLAS's setting is left as
    it is.  See Details.}

  %% Tuning of the method: most users leave these at their defaults.
  \item{nu}{the potential weight \eqn{\nu} of the method.  \code{NULL}
    (the default) chooses it and adapts it as the solve goes on (see the
    section \sQuote{The potential weight}); a number in \eqn{(0, 10^6]}
    fixes it in every phase.  Most users leave it.}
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
  \item{engine}{how each iteration solves its Newton system:
    \code{"dense"} forms and factors the dense \eqn{n \times n} matrix
    \eqn{A' \nabla^2 B(u) A}; \code{"structured"} keeps \code{A} sparse
    and factors the sparse part of that matrix by a sparse Cholesky
    (CHOLMOD), with large cones and dense rows of \code{A} as a small dense
    correction.  Both carry out the same iteration.  \code{"auto"} (the
    default) chooses once per reduced problem by the estimated cost of one
    iteration of each (the dense core's flops, the structured engine's from
    its symbolic analysis: the sparse factor's nonzeros and flops and the
    number of low-rank terms), at fixed nominal rates so that the choice
    does not vary from run to run; the dense core stays the choice unless
    the structured engine is estimated at under half its cost, and a small
    problem or a mostly nonzero \code{A} goes to the dense core without the
    analysis.  The result's \code{engine} and \code{engine_reason} say
    which ran and why.  Only the iterations change with the engine; the
    rest of the solve stores \code{A} dense either way (for a large,
    mostly zero \code{A} the reduction and the dual start and polish form
    their Gram matrices from its nonzeros).}
  \item{step}{the barrier Hessian of the Newton system: \code{"plain"}
    takes it at the slack \eqn{u = A x + b}, as the core does;
    \code{"symmetric"} takes it at the primal-dual scaling point \eqn{w}
    of \eqn{(u, z)}, the point with \eqn{\nabla^2 B(w) u = z}, which
    treats the slack and the dual point alike and takes longer steps, and
    moves the dual point back onto \eqn{A'z = f} after each iteration
    where the Newton system's rounding moved it off; the potential, the
    dual direction's form and the plane search are the method's own.  Only
    the structured engine forms it: \code{"symmetric"} runs the structured
    engine whatever \code{engine} says (\code{engine_reason} says so), and
    \code{"auto"} (the default) takes the symmetric step wherever the
    structured engine runs and the plain one on the dense core.  On the
    60 real-world instances without \eqn{P} of up to 3000 rows and 800
    variables, with the structured engine forced for both steps, the
    symmetric step takes a median of 25.5 iterations against 33.5 where both
    end optimal, the lasso fits 50 to 70 against 91 to 189, the shipped
    200-asset portfolio 14 against 99 (\code{bench/results.md},
    \dQuote{Symmetric step}).  Forced on every problem it is right on 79 of
    the 100 real-world instances against 84 (near the optimum of an
    ill-conditioned quadratic program the engine's Newton system at the
    scaling point loses the accuracy the end game needs, and on a dense
    \code{A} the structured engine's iteration costs more than the core's);
    where the automatic choice runs the structured engine it changes one
    outcome of the 100, a scheduling problem now optimal.}
  \item{radius}{first radius \eqn{R} of the bounding cone \eqn{\|x\| \le R},
    measured in the variables scaled so that every column of \code{A} has
    unit norm (\eqn{\|D x\| \le R}, \eqn{D} the column norms); by default
    \code{radius_factor * max(1, ||b|| / sigma_min(A D^-1))}.  In
    \eqn{[10^{-6}, 10^{12}]}: a smaller ball makes the start searches lose
    their accuracy, a larger one lets its tail swamp the gap.}
  \item{radius_factor, radius_growth, max_radius_rounds}{scale of the
    default radius (in \eqn{[10^{-6}, 10^{12}]}), the factor by which it
    grows when the bound is active (in \eqn{(1, 10^6]}), and how many times
    it may grow (a whole number in \eqn{[0, 100]}); together
    \code{radius_growth^max_radius_rounds} must be at most \eqn{10^{60}},
    which keeps the squared radius finite in double precision.}
  \item{chunk}{the largest number of iterations per native call, a whole
    number in \eqn{[1, 10^8]} (used as at most 10000).  Fewer are used
    where the solve tests something between chunks (the feasibility phase
    every 5 iterations, the optimisation phase every 3 with the automatic
    \code{nu}) and where an iteration takes long: from the time per
    iteration measured so far, a native call lasts about a second at most
    (down to one iteration), so that Ctrl-C and the time limit act within
    about a second or one iteration.  Chunking does not change the
    iterates.}
  \item{progress}{optional function called between chunks with a list
    (\code{phase}, \code{iterations}, \code{gap}, \code{x}, \code{z}); \code{x}
    and \code{z} are the iterates of the auxiliary problem the phase solves
    (reduced variables, the bounding cone's rows included), not yet in the
    user's coordinates.  It must take one argument.  It runs between
    chunks of the native solve, where R's handlers of the caller do not
    reach, so the warnings, messages and other conditions it signals are
    kept and signalled again, in order, when the solve returns:
    \code{suppressWarnings()}, \code{withCallingHandlers()} and the like
    around \code{socp()} see them then, not as they happen.  An error in it
    ends the solve with that error.}
  \item{x}{a \code{"vantor_control"} object.}
  \item{...}{ignored.}
}
\details{
  The tolerances are the settings most worth setting: the defaults ask for
  a relative gap of \eqn{10^{-8}}, and a looser pair saves iterations.  A run that hits
  \code{max_iter} or \code{time_limit}, or is interrupted with Ctrl-C, ends
  with status \code{"user_limit"} and its last iterate, not an error.  A
  \code{target} ends the run as soon as its question is answered, without
  solving to the optimum.

  Threads.  The core makes one BLAS rank update per cone and term, of about
  \eqn{n^2 m / L} flops for the average cone, and a threaded BLAS pays a
  hand-off for every call.  With OpenBLAS on 15 cores, 2 to 15 threads made
  \code{socp()} 1.3 to 2.2 times slower than one thread on problems below
  \eqn{n^2 m / L = 10^6} (random dense with \eqn{n} = 100 and 200, a
  portfolio of 200 assets, 4000 cones of size 3 at \eqn{n = 200}) and 1.1
  to 2.9 times faster above it (random dense with \eqn{n} = 400 and 800, a
  portfolio of 1000 assets, two cones of size 1000, robust least squares);
  \file{bench/results.md} of the source has the latest figures.  The order
  of some sums depends on how a call is split among threads, so results are
  bit-identical across machines only with a fixed \code{threads}.
}
\section{The potential weight}{
  The method reduces the potential
  \eqn{\rho \ln(u'z) - \sum \ln\det u - \sum \ln\det z}{rho ln(u'z) - sum ln det u - sum ln det z}
  with \eqn{\rho = 2L + \nu\sqrt{2L}}{rho = 2L + nu sqrt(2L)} for \eqn{L} cones (\code{?socp}, Details).
  With \code{nu = NULL} the weight is chosen by a rule: it starts at
  \eqn{8 L^{1/4}}, bounded to [8, 50], and in the optimisation phase,
  every 3 iterations, it is halved (not below 5) when the gap fell by less
  than the square root of the factor the core aims at,
  \eqn{2L/\rho}, per iteration, and raised by half (not above the start)
  when it fell by at least that factor.  A fixed \code{nu} applies in
  every phase; above about \eqn{10^5} the core's steps stall, and below
  about 0.1 it needs many times the iterations.
}
\section{How the defaults were chosen}{

  The defaults were chosen by measuring the total number of iterations of
  \code{socp()} (all phases together); the script
  \file{bench/measure-defaults.R} of the source tree reproduces the table
  below, and \file{bench/defaults.md} there gives all the figures.
  Totals over 8 random dense problems (\eqn{n} = 9 to 37, 4 to 32 cones
  of sizes 1, 3, 4 and 6), and iterations on the portfolio, robust
  least-squares and facility-location problems of
  \file{examples/problems.R} (\code{system.file("examples", "problems.R",
  package = "Vantor")}) and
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
  \code{radius_factor = 2}, \code{start = "corrected"} and
  \code{cheap_start = TRUE}, measured with \code{nu = 12}, the default
  before the automatic rule (which left them the best choices).

  The automatic \eqn{\nu}: a fixed \eqn{\nu} makes the core aim at a gap
  \eqn{1/(1 + \nu/\sqrt{2L})} times the current one, close to 1 when there
  are many cones, and the best fixed value measured grows about like
  \eqn{8 L^{1/4}} (12 for a few cones, 30 to 50 for 500 to 1000), except on
  the long-only portfolio, which does best at 5 and whose iterates crawl at
  20 or more; hence the start value and the adaptation.  Iterations of
  \code{socp()} (total, and median in brackets) on 112 instances made by the
  benchmark's generators (four seeds per size) and on random LPs and mixed
  problems, every run optimal and within \eqn{10^{-6}} of ECOS's optimum,
  with ECOS and CVXOPT at the relative gap \eqn{10^{-8}}:
  \tabular{lrrrrr}{
    family (\eqn{L}) \tab \eqn{\nu = 5} \tab \eqn{\nu = 12} \tab automatic \tab ECOS \tab CVXOPT \cr
    dense (4--99) \tab 602 (27.5) \tab 444 (22) \tab 447 (22) \tab 205 (10) \tab 202 (10) \cr
    two large cones (2) \tab 124 (15.5) \tab 118 (15) \tab 117 (15) \tab 134 (16.5) \tab 82 (10) \cr
    LP (30--180) \tab 557 (45.5) \tab 319 (26.5) \tab 268 (23) \tab 115 (9.5) \tab 109 (9) \cr
    mixed (10--79) \tab 395 (32.5) \tab 312 (27) \tab 311 (26.5) \tab 141 (11.5) \tab 129 (11) \cr
    portfolio (26--201) \tab 563 (36) \tab 886 (47.5) \tab 704 (39.5) \tab 226 (14) \tab 218 (13.5) \cr
    robust LS (2) \tab 155 (13) \tab 180 (15) \tab 154 (13) \tab 91 (8) \tab 100 (8) \cr
    small cones (100--1000) \tab 1171 (70.5) \tab 611 (38) \tab 416 (26) \tab 204 (12) \tab 210 (13) \cr
    sum of distances (25--200) \tab 567 (34) \tab 341 (21) \tab 290 (18) \tab 148 (9.5) \tab 157 (10) \cr
    all 112 \tab 4134 (32) \tab 3211 (24) \tab 2707 (22) \tab 1264 (11) \tab 1207 (11) \cr
  }
  The rule was fitted on half of the seeds; on the other half alone it took
  1356 iterations against 1644 at \eqn{\nu = 12}.  On the 8 small random
  problems above it took 198 (against 194 at 12), and 14, 10, 16 and 8 on
  the four examples.  With \code{rel_tol = 1e-6, abs_tol = 1e-7}
  (CVXOPT's defaults) the random total falls from 194 to 164.  ECOS, run to
  1e-10, took 13.4 iterations on average on 150 random problems where
  \code{socp()} took 21.5.
}
\value{A list of class \code{"vantor_control"}.  \code{socp()} checks the
  object it is given against the same types and ranges (a plain named list
  of settings is completed with the defaults), so an object edited after
  \code{socp_control()} returned it, with an entry removed, of the wrong
  type or out of range, is refused with an error of class
  \code{"vantor_input_error"} that names the entry and its range.}
\examples{
ctl <- socp_control(rel_tol = 1e-6, max_iter = 100)
ctl
A <- rbind(c(1, 0), c(0, 1), c(0, 0))
socp(c(1, 1), A, c(0, 0, 1), 3, control = ctl)$iterations
## a target: is there a feasible x with x1 + x2 < -1.3?
socp(c(1, 1), A, c(0, 0, 1), 3, control = socp_control(target = -1.3))$status
}
