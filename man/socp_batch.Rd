\name{socp_batch}
\alias{socp_batch}
\title{Solve many second-order cone programs in one call}
\description{
  Solves a list of problems, each as \code{\link{socp}} would, on threads of
  the R process or, when a \pkg{future} plan is set, on its workers.  Meant
  for many small problems (one portfolio per day of a backtest, bootstrap
  replicates, model predictive control), where a loop of \code{socp()} calls
  spends its time in R.
}
\usage{socp_batch(problems, control = socp_control(), threads = NULL)}
\arguments{
  \item{problems}{a list of problems, each a list with elements \code{f},
    \code{A}, \code{b} and \code{cones}, and optionally \code{E},
    \code{g}, \code{P} (a quadratic objective term) and \code{cone_order}
    (each cone's scalar \code{"last"}, the default, or \code{"first"}), as
    the arguments of the same names of \code{\link{socp}} (such as
    \code{\link{socp_classic}} returns).  Elements are matched by their
    exact names, and any other element is an error.
    No starting points: each solve finds its own.}
  \item{control}{one \code{\link{socp_control}} object for every problem.
    Its \code{time_limit} applies to each solve on its own.}
  \item{threads}{the number of solves run at once; \code{NULL} (the
    default) uses every core this process may run on:
    \code{parallelly::availableCores()} when \pkg{parallelly} is installed,
    else the CPUs of the affinity mask on Linux (\code{taskset},
    containers), else \code{parallel::detectCores()}.  While the
    batch runs the BLAS uses one thread per solve.}
}
\details{
  Every problem is checked as \code{socp()} checks its arguments; an error
  names the problem (\code{problems[[i]]}) and no result is returned.
  The solves are independent and each is the one \code{socp()} makes with
  \code{control$threads = 1}, so the results are identical to the bit to a
  loop of such calls, whatever the number of threads.

  The solves run on threads of the R process.  Where the BLAS serialises
  calls made from several threads at once, as OpenBLAS does (one global
  lock for the buffer of every level-3 and LAPACK call; 15 threads were
  2.4 times slower than one on small problems), they run on as many
  forked processes instead (on Unix), each solving a contiguous share of
  the problems; the results are the same.

  With more than one thread the solves run outside R, which cannot call
  back into it: the \code{progress} callback and the \code{verbose} log
  need \code{threads = 1} (an error says so).  On threads (one or more),
  an interrupt (Ctrl-C) stops the running solves at their next chunk, with
  status \code{"user_limit"} (code 11) and their last strictly feasible
  point, and ends the batch: problems not yet started come back with the
  same status and no point.  (An interrupt during a follow-up solve, see
  \code{\link{socp}}, leaves that problem's first result, with the
  follow-up's row in \code{follow_ups} at code 11, and ends the batch
  too.)  On processes, an interrupt ends the batch without results.

  When the user has set a plan of the \pkg{future} framework other than
  \code{sequential} (for instance \code{future::plan(future::multisession,
  workers = 4)}, a cluster, or a scheduler through \pkg{future.batchtools})
  and \pkg{future.apply} is installed, the problems are sent to the plan's
  workers instead, one \code{socp()} call each, and \code{threads} is not
  used.  Nothing else is scheduled here.
}
\value{A list of \code{"vantor_socp"} results, one per problem, in order
  and with the names of \code{problems}; see \code{\link{socp}}.  Their
  \code{time} is the solve's own time.}
\seealso{\code{\link{socp}}, \code{\link{socp_control}}}
\examples{
# The same disc with ten different objectives.
A <- rbind(c(1, 0), c(0, 1), c(0, 0))
problems <- lapply(1:10, function(k)
  list(f = c(cos(k), sin(k)), A = A, b = c(0, 0, 1), cones = 3L))
fits <- socp_batch(problems, threads = 2)
sapply(fits, `[[`, "objective")   # each -1
}
