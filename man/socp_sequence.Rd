\name{socp_sequence}
\alias{socp_sequence}
\title{Solve a sequence of related second-order cone programs, each warm-started}
\description{
  Solves a list of problems of the same shape in order (an efficient
  frontier, a regularisation path, a rolling window), each started from a
  well-centred iterate of the previous solve, and returns their results as
  \code{\link{socp_batch}} does.
}
\usage{socp_sequence(problems, x = NULL, z = NULL, control = socp_control())}
\arguments{
  \item{problems}{a list of problems, each a list with elements \code{f},
    \code{A}, \code{b} and \code{cones}, and optionally \code{E},
    \code{g}, \code{P} (a quadratic objective term) and \code{cone_order}
    (each cone's scalar \code{"last"}, the default, or \code{"first"}), as
    the arguments of the same names of \code{\link{socp}}; elements are
    matched by their exact names, and any other element is an error.
    All have the first one's \eqn{n}, \eqn{m}, cones, number of
    equalities and rank of \code{P}; \code{f}, \code{A}, \code{b},
    \code{g} and \code{P} may change.}
  \item{x, z}{an optional start for the first problem, as in
    \code{\link{socp}} (\code{z} in the first problem's cone order).}
  \item{control}{one \code{\link{socp_control}} object for every problem.
    With \code{verbose = TRUE} a line is printed after each problem (its
    status, iterations, start and time).}
}
\details{
  Each solve after the first is \code{socp()} given a start: the previous
  solve's last iterate, between chunks of the optimisation phase, whose
  duality gap was still at least 1\% of \eqn{|f'x|}, mapped to the user's
  coordinates (or its final point when there is no such iterate).  That
  point lies near the previous optimum but off the cones' boundary, close to
  the new problem's central path when the data change little.  The start is
  then judged against the cold start as every given start is (see
  \code{\link{socp}}, \strong{Warm starts}), so each result's \code{start}
  says which start was used, and the outcome is that of a cold solve.

  A warm start pays where the change moves the optimum but not its active
  constraints much: where \code{b} changes (a risk limit along a frontier).
  Where \code{f} changes, the previous dual point no longer satisfies
  \eqn{A'z = f}, and its correction rarely fits inside the cones: such runs
  are often given up after 24 iterations for the cold start
  (\code{start = "abandoned"}) and cost that much more.  After two
  abandoned warm starts in a row, the rest of the sequence is solved cold
  (those results have no \code{start}), which bounds the loss on such a
  path at two trials.
  \code{bench/results.md}, \dQuote{Sequences}, has the measured figures
  (\code{bash bench/run.sh sequences}).

  An interrupt (Ctrl-C) stops the running solve at its next chunk, with
  status \code{"user_limit"} (code 11) and its last strictly feasible
  point, and ends the sequence: the problems not yet started come back
  with the same status and no point.  One interrupt stops the whole
  sequence (also when it comes during a follow-up solve, which leaves that
  problem's first result; see \code{\link{socp_batch}}).

  The solves run one after the other on the R process's BLAS threads
  (\code{control$threads}); for unrelated problems, \code{\link{socp_batch}}
  solves them in parallel.
}
\value{
  A list of \code{"vantor_socp"} results, one per problem and with the
  names of \code{problems}; each after the first has \code{start} and
  \code{start_meaning}.
}
\seealso{\code{\link{socp}}, \code{\link{socp_batch}}}
\examples{
source(system.file("examples", "problems.R", package = "Vantor"))
frontier <- lapply(seq(0.10, 0.20, by = 0.02),
                   function(s) unclass(portfolio_problem(20, s)))
fits <- socp_sequence(frontier)
sapply(fits, function(f) c(objective = f$objective, iterations = f$iterations[["total"]]))
}
