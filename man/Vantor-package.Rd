\name{Vantor-package}
\alias{Vantor-package}
\alias{Vantor}
\docType{package}
\title{Dense second-order cone programming by potential reduction}
\description{
  \code{\link{socp}} solves \eqn{\min f'x} subject to \eqn{A x + b} in a
  product of second-order cones (each cone's scalar last, or first with
  \code{cone_order = "first"}; and \eqn{E x = g}) with a primal-dual
  potential-reduction interior-point method on dense BLAS and LAPACK.  It
  finds its own starting points, reports infeasibility and unboundedness
  with certificates and returns the convergence history.
  \code{\link{socp_classic}} builds problems from the classic form
  \eqn{\|C_i x + d_i\| \le c_i'x + e_i}, \eqn{G x \le h}.  See
  \code{vignette("vantor", package = "Vantor")} for worked examples.
}
\examples{
A <- rbind(c(1, 0), c(0, 1), c(0, 0))
socp(c(1, 1), A, c(0, 0, 1), 3)
}
