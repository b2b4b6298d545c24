\name{socp}
\alias{socp}
\alias{print.vantor_socp}
\alias{summary.vantor_socp}
\alias{print.summary.vantor_socp}
\alias{plot.vantor_socp}
\alias{coef.vantor_socp}
\title{Solve a second-order cone program}
\description{
  Minimises \eqn{f'x} subject to \eqn{u = A x + b} lying in a product of
  second-order cones and, optionally, \eqn{E x = g}.  By default each block
  of \eqn{u} has its head first and its scalar (the tail) \emph{last}: block
  \eqn{j} is in its cone when \eqn{\|u_{head}\| \le u_{tail}}.  With
  \code{cone_order = "first"} the scalar is the block's first row instead,
  as ECOS, Clarabel, SCS and CVXPY write cones.  A cone of size 1 is the
  half-line \eqn{u_j \ge 0}.  Starting points are found by the solver
  itself.  With \code{P} the objective is the convex quadratic
  \eqn{\frac12 x'Px + f'x}.
}
\usage{
socp(f, A, b, cones, x = NULL, z = NULL, control = socp_control(),
     E = NULL, g = NULL, cone_order = c("last", "first"), P = NULL)

\method{print}{vantor_socp}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{vantor_socp}(object, ...)
\method{plot}{vantor_socp}(x, ...)
\method{coef}{vantor_socp}(object, ...)
}
\arguments{
  \item{f}{numeric vector of length \eqn{n}, the cost.  Its names (else
    the column names of \code{A}) name \code{x}.}
  \item{A}{numeric \eqn{m \times n}{m x n} matrix, or a matrix from the
    \pkg{Matrix} package (it is made dense).  Its row names (else the
    names of \code{b}) name \code{z}.  A matrix of no rows (with
    \code{b} and \code{cones} empty) states a problem without cone
    constraints, \eqn{E x = g} alone (equality-constrained least squares
    with \code{P}): it is solved directly as the linear system it is (no
    iterations; optimal, or \code{"infeasible"} with the equality
    certificate, or \code{"unbounded"} with a direction \eqn{d},
    \eqn{E d = 0}, \eqn{P d = 0}, \eqn{f'd < 0}).}
  \item{b}{numeric vector of length \eqn{m}.}
  \item{cones}{integer vector of cone sizes (each at least 1) summing to
    \eqn{m}, in the order of the rows of \code{A}; within each cone the
    scalar (tail) row is last unless \code{cone_order = "first"}.}
  \item{x}{optional primal start, typically a neighbouring problem's
    solution: it must satisfy \eqn{E x = g}, but may lie on the cones'
    boundary or outside them (see \strong{Warm starts}); \eqn{x} and
    \eqn{A x + b} of size at most \eqn{10^{150}}, the scale the solve works
    at.}
  \item{z}{optional dual start: strictly inside every cone to be used, but
    \eqn{A'z = f} need not hold (a changed \code{f} is fine); of size at
    most \eqn{10^{150}}.}
  \item{control}{a list from \code{\link{socp_control}} (a plain named list
    of its arguments is accepted too).}
  \item{E, g}{optional linear equality constraints \eqn{E x = g}, given
    together.  They are eliminated before the native solver is called; the
    returned \code{x} satisfies them to rounding.  The row names of
    \code{E} (else the names of \code{g}) name \code{y}.}
  \item{cone_order}{where each cone's scalar sits in its rows of \code{A}
    and \code{b}: \code{"last"} (the default, \eqn{(h, t)} with
    \eqn{\|h\| \le t}) or \code{"first"} (\eqn{(t, h)}, the peers'
    order).  See \strong{Cone order}.}
  \item{P}{optional symmetric positive semidefinite \eqn{n \times n}{n x n}
    matrix (dense, or a \pkg{Matrix} object, made dense) of a quadratic
    objective term: \code{socp()} then minimises \eqn{\frac12 x'Px + f'x}
    over the same constraints (see \strong{Quadratic objectives}).
    \code{NULL} or a zero matrix is the linear problem, solved exactly as
    without \code{P}.}
  \item{digits}{significant digits to print (taken into 1 to 22, what
    \code{format()} and \code{print()} accept, the objectives with 3 more).}
  \item{object}{a result of \code{socp}; \code{coef()} returns its
    \code{x}.}
  \item{...}{for \code{plot}, graphical arguments, which override its
    defaults: \code{type}, \code{pch}, \code{cex}, \code{lty}, \code{lwd}
    and \code{col} draw every phase's line (a \code{col} is recycled over the
    phases), the others (\code{main}, \code{xlab}, \code{ylim},
    \code{log}, ...) go to \code{plot()} for the duality gap's panel, and
    \code{xlim} and \code{xlab} to the deviation's as well; ignored by
    \code{print} and \code{summary}.}
}
\details{
  \strong{Validation.}  Every input is checked before the native core is
  called, and each failure is an error of class \code{"vantor_input_error"}
  that names the argument: dimensions, cone sizes below 1 or not summing to
  the rows of \code{A}, NA/NaN/Inf anywhere, non-numeric input, a start
  outside its cones, a \code{z} that breaks \eqn{A'z = f}.

  \strong{Cone order.}  The solve works with each cone's scalar last.  With
  \code{cone_order = "first"} the rows of \code{A} and \code{b} within each
  cone are put in that order before the solve, and \code{z}, the start
  \code{z} and the infeasibility certificate's \code{z} are given in the
  rows as written; everything else is as for the same problem written
  scalar last, to the bit.  A problem written in one order and read in the
  other is another problem, often an infeasible or unbounded one, or one
  whose optimum is not attained or not reached within the iterations: so
  when a result is anything but \code{"optimal"} or a decided target
  (an inaccurate optimum, infeasible or unbounded with or without a
  certificate, an iteration limit, a numerical failure) and some cone has
  more than one row, \code{socp()} solves the data read in the other order
  under the same limits, and if that solve ends \code{"optimal"} the
  \code{note} says so, with its objective.  The check runs only on those
  outcomes (not after an interrupt), runs within the time the first solve
  left of the limit (with an iteration limit of its own), and says only
  what that solve found; its time is in the result's \code{time} and it
  is listed in \code{follow_ups}.

  \strong{How a solve proceeds.}
  (1) Equalities are eliminated, \eqn{x = x_p + N w}, where \eqn{N} solves
  for some basic variables in terms of the others (chosen by pivoted QR),
  so that sparse rows of \eqn{A} such as \eqn{w_i \ge 0} stay sparse, and
  directions with \eqn{A d = 0} are split off: if \eqn{f} has a component
  along one, the problem is unbounded as soon as it is feasible.  The
  columns of \eqn{A N} are scaled to unit norm, so the solve does not depend
  on the units of the variables.  Pairs of dense half-spaces (cones of size
  1) are solved as cones of size 2 (\eqn{|u_1 - u_2| \le u_1 + u_2}, a
  rotation of the two rows), which takes fewer iterations; \code{z} is
  returned for the cones as given.
  (2) Every auxiliary problem gets a bounding cone \eqn{\|x\| \le R} (in
  the scaled variables).  It
  gives a strictly feasible dual point in closed form: for any interior
  \eqn{z_K}, the bounding cone's dual head takes up \eqn{f - A'z_K}.  Its
  extra rows also keep \eqn{A'z = f} from pinning \eqn{z} to one point
  (which would make the core's dual step numerically meaningless, as for a
  square invertible \eqn{A}).
  (3) Starting points minimise the core's potential
  \eqn{\rho \ln(u'z) - \sum \ln\det u - \sum \ln\det z}: the dual part for the
  user's cones is \eqn{\mu} times the negative barrier gradient at \eqn{u}
  (exactly centred), \eqn{\mu} by a line search, and the bounding cone's tail
  in closed form.
  (4) Feasibility phase, skipped when \eqn{x = 0} or the given \code{x} is
  strictly feasible (unless the warm run is given up), or when \eqn{x = A^+(\gamma e - b)} is for some
  \eqn{\gamma} (see \code{cheap_start} in \code{\link{socp_control}}): minimise \eqn{s} subject to \eqn{A x + b + s e} in the
  cones (\eqn{e} = 1 in every tail) in the core's target mode with target 0.
  A negative \eqn{s} gives a strictly feasible \eqn{x}; a dual objective that
  reaches 0 leads to a certificate of infeasibility, verified and projected
  onto \eqn{A'z = 0}.
  (5) Optimisation phase on the bounded problem.  The dual start for the
  user's cones is also moved towards \eqn{A'z_K = f} by part of the
  correction of least barrier norm (\code{start = "corrected"}).  Between
  chunks, an iterate that runs towards the bound is tested as a recession
  direction, and in the feasibility phase the dual point is tested as a
  certificate, so that unbounded and infeasible problems end early.  At the end the dual point
  is moved onto \eqn{A'z = f} by the correction of least barrier (Dikin)
  norm.  If the bound is active, \eqn{x/\|x\|} is tried as a recession
  direction and otherwise \eqn{R} grows by \code{radius_growth} and the run
  continues warm.
  The number of iterations of every phase is reported.

  \strong{Warm starts.}  A given \code{x} and \code{z} are a start for the
  optimisation phase, judged as every start is, by the potential (a
  potential-reduction method needs as many iterations as its potential has
  to fall).  A neighbour's optimum lies on the cones' boundary, where the
  potential is huge, so the pair is moved along the segment to the cold
  start's pair (its \eqn{x} with the centred dual point) to the point of
  least potential, which also makes an \code{x} that is infeasible for the
  new data strictly feasible; \eqn{z} is then moved towards
  \eqn{A'z = f} by a fraction of the correction of least Dikin norm.  The
  cold start is used instead when its potential is lower, and a warm run
  whose gap has not halved after 24 iterations, or that could not finish at
  its first radius, is given up for the cold start (its iterations count).
  The result's \code{start} says which start was used and why.  A warm start
  pays when the data change little and the active constraints stay: along
  a frontier of 30 portfolios of 200 assets (\code{b} changes) a warm
  sequence took 767 iterations against 1,380 cold, along a lasso path 1,714
  against 2,550; on a penalty path (\code{f} changes, and the previous
  \eqn{z} cannot be corrected inside the cones) every warm run was given
  up, at a cost of 24 iterations each; and the 500-asset portfolio at
  \eqn{\sigma_{max} = 0.16} started from the optimum at 0.15 took 126
  iterations against 97 cold (\code{bench/results.md},
  \dQuote{Sequences}, measured with \code{bash bench/run.sh sequences}).  For a list of related problems,
  \code{\link{socp_sequence}} starts each from a well-centred iterate of the
  previous solve rather than its optimum.

  \strong{Tolerances.}  A run is \code{"optimal"} when
  \eqn{gap \le \max(abs\_tol, rel\_tol \cdot \max(1, |objective|))}, whatever
  the sign of the optimum.  The core's own relative test measures the gap
  against the dual objective when that is positive and against the primal
  one when that is negative; it is given \code{abs_tolerance =
  max(abs_tol, rel_tol)} and \code{rel_tolerance = rel_tol}, so any of its
  stops implies the test above (when the equality elimination shifts the
  objective by a constant, its relative test is switched off and the
  absolute tolerance is set from the current objective instead).  The final
  decision is taken on the polished pair, mapped back to the data as given.

  \strong{Chunks, time limit and interrupts.}  The core cannot be
  interrupted inside one call, so it is called for at most
  \code{control$chunk} iterations at a time (at most 5 in the feasibility
  and optimisation phases, where the early tests above run between
  calls), each call resuming from the last
  iterate; the clock, the \code{progress} callback and Ctrl-C are checked
  between calls.  A timed-out or interrupted run returns its last iterate
  with status \code{"user_limit"}, not an error.  Since the core carries
  only \eqn{x} and \eqn{z} from one iteration to the next, a chunked run
  follows exactly the iterates of one long call, except after a failed
  Cholesky factorisation: the core then uses least squares for the rest of
  that call, while the next call starts with the positive-definite solve
  again.

  \strong{Cost before the solve, and a time limit that holds.}  The method
  is dense: every iteration forms the \eqn{n \times n}{n x n} Newton matrix,
  one rank update per cone, and factors it, whatever the sparsity of
  \code{A}.  Before the solve \code{socp()} estimates its memory (the
  core's workspace and the pipeline's copies of the data, its factors and
  the SVD's work, the reduction's SVD counted; the process's peak can be half
  as much again, since the working memory keeps the blocks of earlier
  stages) and the
  time of one iteration (the Newton matrix's flops, the level-3 and the
  rank-one updates each at this BLAS's rate, measured once per R process
  and thread count in a few milliseconds; without equalities, the rank-one
  updates of sparse rows at their share of a pass, since the BLAS skips
  zero entries; with them, as dense rows, an upper bound, since the
  elimination of \code{E} mixes the columns).  When
  the estimate is above 1 GB or 1 s an iteration, a message gives the
  figures, \eqn{n} and \eqn{m}; with \code{verbose = TRUE} the log always
  does.  When the memory would exceed the machine's (\code{MemAvailable} in
  \file{/proc/meminfo}, or the room under a cgroup's memory limit, where
  these are known) the call is an error, before anything is allocated.
  \code{socp_batch()} checks the memory of each problem the same way and
  says nothing else.  Under a \code{time_limit} the clock runs from the
  call of \code{socp()} and is checked between the setup stages too, and a
  stage whose estimate exceeds the time left (the reduction's
  factorisations, its SVD of an ill-conditioned \code{A}, the optimisation
  phase's dual start and the polish of its dual point, the next iteration,
  by the time measured so far or else the estimate, a follow-up solve) is
  not started: the solve ends at once with status
  \code{"user_limit"} (code 10) and a \code{note} that gives the estimate
  and the time that was left.  So the limit holds to about one iteration;
  when even the first iteration would take longer than the whole limit,
  the solve ends before it with that note.  At the limit, the multipliers
  \code{y} of the equalities (and \code{z} on the rows that presolve made
  equalities) are left out when forming them would take longer than an
  iteration, with a note.

  \strong{Determinism.}  With the same inputs, the same BLAS and the same
  number of BLAS threads, results are bit-identical from run to run (the
  package's tests check this).  A different thread count may sum in a
  different order and change the last bits; \code{socp()} runs small
  problems on one thread (where threads only cost time) and takes a fixed
  count from \code{socp_control(threads = k)}; \code{threads = 1} gives the
  same bits on every machine with the same BLAS.
}
\section{Quadratic objectives}{
  The native core minimises a linear objective, so \eqn{\frac12 x'Px} is
  lifted into one cone: with \eqn{F'F = P} of \eqn{r = \mathrm{rank}\,P}
  rows and one more variable \eqn{t}, \eqn{\frac12\|F x\|^2 \le t} is
  the second-order cone \eqn{\|(\sqrt2 F x,\ t/k - k)\| \le t/k + k} of
  \eqn{r + 2} rows, and \eqn{f'x + t} is minimised; \eqn{k^2}, the size
  \eqn{t} is expected to have at the optimum, keeps the cone balanced: the
  value at the minimiser of the objective on \eqn{E x = g} when that lies
  in the cones, else the larger of that value and of the quadratic at the
  data's scale of \eqn{x} (each at least 1).  A solve that ends without a
  clean outcome is solved once more, within the iterations and time left,
  with \eqn{k^2} from its last \eqn{x} or the other guess (when
  \eqn{k} is a guess the first solve has half the iterations, and is
  continued from its \eqn{x} when it spends them near an optimum); that
  solve is listed in \code{follow_ups}.  A \code{P} whose largest entry
  times the data's scale of \eqn{x} is below \eqn{10^{-30}} times the
  largest \eqn{|f_j|} is taken as zero.  The lifted problem
  costs little more than the linear one when \eqn{r} is small: a diagonal
  \code{P} is factored directly (one row per nonzero entry), any other by
  its eigen-decomposition, eigenvalues below \eqn{10^{-10}} of the largest
  in absolute value taken as zero.  A \code{P} that is not symmetric (to
  \eqn{10^{-10}} relative), has an eigenvalue below \eqn{-10^{-10}} times
  the largest \eqn{|}eigenvalue\eqn{|} (an indefinite quadratic: no convex
  problem), the wrong dimensions or NA/Inf entries is refused with a
  \code{"vantor_input_error"}.

  The result is in the user's terms: \code{x} without \eqn{t},
  \code{objective} is \eqn{\frac12 x'Px + f'x}, \code{z} and \code{y} are
  the duals of the user's rows and equalities (at an optimum
  \eqn{P x + f = A'z + E'y}), \code{dual_objective} is the QP's dual
  objective \eqn{-b'z + g'y - \frac12 x'Px}, and \code{dims} the user's
  sizes.  The extra element \code{quadratic} holds the lifted term:
  \code{rank} (\eqn{r}), \code{t} and \code{z}, the extra cone's dual.  An
  infeasibility certificate holds for the user's constraints (its checks
  are recomputed on them; when the lifted solve finds no feasible point but
  no proof, the constraints are solved once more with the linear objective,
  within the time and iterations left and listed in \code{follow_ups}, and
  that proof is returned); a recession direction \code{d} has
  \eqn{P d = 0} and \eqn{f'd < 0}, with the check \code{"max|P d|"}.  The
  \code{history}, the verbose log and the values
  handed to a \code{progress} callback are the lifted problem's (\eqn{n + 1}
  variables, \eqn{m + r + 2} rows).  A start \code{x} is lifted with
  \eqn{t = x'Px + 1}, strictly inside the extra cone, and a start \code{z}
  with that cone's dual at \code{x}'s optimum conditions, raised strictly
  inside.  The lifted pair meets the user's stationarity
  \eqn{P x + f = A'z + E'y} only through the extra cone's
  complementarity, to about the square root of the gap; so at an optimum
  the pair is rebuilt at the returned \code{x}: when every active
  constraint is a half-line, \code{x}, \code{z} and \code{y} are polished
  on the face the solution identifies (the equality-constrained QP of the
  active rows, kept when it is consistent: the system solved, the
  multipliers nonnegative, \eqn{A x + b} in the cones to rounding); else
  \code{z} is corrected onto the stationarity with the least Dikin norm
  (kept when it stays in the cones to \eqn{10^{-9}} of its size) and
  \code{y} solved by least squares.  The \code{dual_objective},
  \code{gap} and \code{residuals} are those of the returned pair in the
  user's problem, and the status is \code{"optimal"} only when that pair
  meets the tolerance with every residual within \eqn{10^{-6}} of its
  scale, else \code{"optimal_inaccurate"}.
}
\value{
  An object of class \code{"vantor_socp"}, a list with
  \item{x}{the primal point (named as the variables): for a limit or an interrupt the last strictly
    feasible iterate, or \code{NULL} (with a \code{note}) when the solve
    stopped before it had found one; a feasible point for
    \code{"unbounded"}.}
  \item{z}{the dual point, in the rows as given (the order of
    \code{cone_order}, the names of the rows), in the cones with \eqn{A'z = f} (+\eqn{E'y}) when
    optimal; \code{NA} when no dual point applies.}
  \item{y}{multipliers of the equalities, or \code{NULL}.}
  \item{status, status_code, status_meaning}{the outcome; see
    \code{\link{socp_statuses}}: \code{"optimal"} (1),
    \code{"optimal_inaccurate"} (2), \code{"target_attained"} (3),
    \code{"target_unattainable"} (4), \code{"infeasible"} (5),
    \code{"infeasible_inaccurate"} (6), \code{"unbounded"} (7),
    \code{"unbounded_inaccurate"} (8), \code{"user_limit"} (9 iteration
    limit, 10 time limit, 11 interrupted), \code{"solver_error"} (12: a
    LAPACK failure, with \code{lapack_info}, or iterates that left the
    cones in rounding, with a \code{note}; a failure or the iteration
    limit after the run's pair met the tolerance returns that pair as
    optimal, a failure with a pair close to the optimum as
    \code{"optimal_inaccurate"}, \code{lapack_info} kept).
    \code{"optimal"} means that the returned pair meets the tolerance, its
    dual point lies in its cones and its residuals are within
    \eqn{10^{-6}} of each block's and column's scale;
    \code{"optimal_inaccurate"} that it is close: \code{x} feasible and
    the relative gap and dual residual within \eqn{10^{-4}} (a pair
    farther off is a \code{"solver_error"} with a \code{note}).
    \code{"infeasible"} and \code{"unbounded"} carry a certificate that
    proves them: its residual, against its margin (\eqn{g'y - b'z}, or
    \eqn{-f'd}), within \eqn{10^{-6}} at the data's scale; a certificate
    short of that gives the \code{_inaccurate} status. Where the feasible
    set has no interior, \code{socp()} solves on the face its feasibility
    phase exposes and says so in \code{note}.}
  \item{tolerance_met}{\code{"relative"} or \code{"absolute"} when optimal.}
  \item{objective, dual_objective, gap}{\eqn{f'x}, \eqn{-b'z (+ g'y)} and
    their difference (with \code{P}: see \strong{Quadratic objectives}).}
  \item{iterations}{iterations of each phase (feasibility, optimisation,
    certificate, direction) and the total.}
  \item{history}{a data frame with one row per iterate: \code{iteration}
    (counted over all phases), \code{phase}, \code{phase_iteration},
    \code{gap} and \code{deviation} from centrality (the gap is that of the
    auxiliary problem the phase solves).}
  \item{time}{seconds the whole call took, from the call to its return: the
    checks of the arguments, the solve, its follow-up solves and the
    result's mapping back.}
  \item{follow_ups}{only when a solve followed the first (the constraints
    of a quadratic problem alone, or the other cone order; see above): a
    data frame with a row for each, its \code{stage}
    (\code{"constraints_alone"} or \code{"other_cone_order"}),
    \code{status}, \code{status_code} (11 for a follow-up the user
    interrupted; the first solve's result then stands),
    \code{iterations}, \code{seconds} and \code{objective}.}
  \item{radius}{the radius \eqn{R} of the bounding cone in the last round
    of the feasibility or optimisation phase (the search for a recession
    direction runs in a ball of its own, not reported); \code{NA} when no
    round ran.}
  \item{warm_start}{whether a given start was used (\code{start} is
    \code{"given"} or \code{"adjusted"}).}
  \item{start, start_meaning}{only when \code{x} or \code{z} was given:
    which start the solve used and why, one of \code{"given"} (as it was),
    \code{"adjusted"} (moved inward, \code{z} corrected),
    \code{"cold_lower_potential"}, \code{"not_usable"} (it does not carry
    over to the presolved problem, or the problem has no strictly feasible
    point) and \code{"abandoned"} (the warm run was given up for the cold
    start).}
  \item{certificate}{for \code{"infeasible"}: \code{z} in the cones with
    \eqn{A'z (+E'y) = 0} and \eqn{b'z (-g'y) = -1}; for \code{"unbounded"}:
    a direction \code{d} with \eqn{A d} in the cones, \eqn{E d = 0},
    \eqn{f'd < 0}; each with its numerical \code{checks}.}
  \item{residuals}{cone violation of \eqn{A x + b} and of \eqn{z}, equality
    and dual residuals of the returned point.}
  \item{engine, engine_reason}{the engine that ran the iterations
    (\code{"dense"} or \code{"structured"}; \code{"none"} when the solve
    ended before any) and why, with the estimates the choice compared
    (\code{\link{socp_control}}'s \code{engine}).}
  \item{lapack_info, note, dims}{details; \code{note} also says when the
    data solve in the other cone order (see \strong{Cone order}).}
  \item{cone_order}{only with \code{cone_order = "first"}: \code{"first"}.}
  \item{call, control}{the call (the data as \code{do.call()} put them in
    it; \code{summary} shows their sizes instead) and the settings.}
  \code{print} shows the outcome, the counts (each cone's scalar last or
  first) and the solve's time, \code{summary} adds the call, the
  certificate checks, the residuals and the convergence table, and \code{plot} draws the
  gap on a log scale and the deviation from centrality against the
  iteration, one colour per phase (base graphics).
}
\seealso{\code{\link{socp_control}}, \code{\link{socp_classic}},
  \code{vignette("vantor", package = "Vantor")}}
\examples{
## minimise x1 + x2 subject to ||(x1, x2)|| <= 1 (one cone, scalar last)
A <- rbind(c(1, 0), c(0, 1), c(0, 0))
fit <- socp(f = c(1, 1), A = A, b = c(0, 0, 1), cones = 3)
fit
fit$x            # close to -(1, 1) / sqrt(2)
summary(fit)
plot(fit)

## with an equality x1 = 2 x2
socp(c(1, 1), A, c(0, 0, 1), 3, E = matrix(c(1, -2), 1), g = 0)$x

## the same cone written scalar first, as ECOS or SCS take it
socp(c(1, 1), A[c(3, 1, 2), ], c(1, 0, 0), 3, cone_order = "first")$x

## an infeasible problem: ||x|| <= 1 and x1 >= 2
bad <- socp(c(1, 1), rbind(A, c(1, 0)), c(0, 0, 1, -2), c(3, 1))
bad$status
bad$certificate$z
}
