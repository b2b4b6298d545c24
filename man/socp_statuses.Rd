\name{socp_statuses}
\alias{socp_statuses}
\title{The outcomes socp() reports}
\description{
  The table of status codes and strings.  Where an outcome means what the
  vocabulary of CVXR and CVXPY means (\code{"optimal"},
  \code{"optimal_inaccurate"}, \code{"infeasible"}, \code{"unbounded"},
  \code{"user_limit"}, \code{"solver_error"}) that word is used; the code
  tells finer cases apart (the three user limits: iterations, time,
  interrupt).
}
\usage{socp_statuses()}
\value{A data frame with columns \code{code}, \code{status} and
  \code{meaning}.}
\examples{
socp_statuses()
}
