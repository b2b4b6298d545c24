\name{socp_classic}
\alias{socp_classic}
\alias{print.vantor_classic}
\title{State a cone program in the classic form}
\description{
  Turns constraints \eqn{\|C_i x + d_i\| \le c_i'x + e_i} and linear
  inequalities \eqn{G x \le h} (and equalities \eqn{E x = g}), rotated
  cones \eqn{2 u v \ge \|w\|^2, u, v \ge 0} with \eqn{u, v, w} affine in
  \eqn{x}, and a quadratic objective term \eqn{\frac12 x'Px} into the
  \code{A}, \code{b}, \code{cones} (and \code{P}) that \code{\link{socp}}
  takes.
}
\usage{
socp_classic(f, soc = list(), G = NULL, h = NULL, E = NULL, g = NULL, P = NULL,
             rotated = list())

\method{print}{vantor_classic}(x, ...)
}
\arguments{
  \item{f}{the cost vector (length \eqn{n}).}
  \item{soc}{a list of cone constraints, each a list with entries \code{C}
    (a \eqn{k \times n}{k x n} matrix), \code{d} (length \eqn{k}, default 0),
    \code{c} (length \eqn{n}, default 0) and \code{e} (a number, default 0).}
  \item{G, h}{optional linear inequalities \eqn{G x \le h}; each row becomes
    a cone of size 1, \eqn{h_j - G_j x \ge 0}.}
  \item{E, g}{optional equalities, passed through to \code{socp}.}
  \item{P}{optional positive semidefinite \eqn{n \times n}{n x n} matrix:
    the objective is then \eqn{\frac12 x'Px + f'x}; checked here and passed
    through to \code{socp} (see its \strong{Quadratic objectives}).}
  \item{rotated}{a list of rotated-cone constraints
    \eqn{2 u v \ge \|w\|^2} with \eqn{u = u'x + u_0 \ge 0},
    \eqn{v = v'x + v_0 \ge 0}, \eqn{w = W x + w_0}: each a list with
    entries \code{u}, \code{v} (length \eqn{n}), \code{W} (a
    \eqn{k \times n}{k x n} matrix) and the offsets \code{u0}, \code{v0}
    (numbers) and \code{w0} (length \eqn{k}), 0 by default.  Each becomes
    the block \eqn{(\sqrt2 w,\ u - v,\ u + v)} of \eqn{k + 2} rows, since
    \eqn{(u + v)^2 - (u - v)^2 = 4uv}.}
  \item{x}{a \code{"vantor_classic"} object.}
  \item{...}{ignored.}
}
\value{
  A list of class \code{"vantor_classic"} with \code{f}, \code{A}, \code{b},
  \code{cones} (and \code{E}, \code{g}, \code{P}), so that \code{do.call(socp, p)}
  solves it.  Block \eqn{i} of \eqn{A x + b} is \eqn{(C_i x + d_i,\ c_i'x +
  e_i)}, its scalar last (\code{socp()}'s default \code{cone_order}).
}
\examples{
## minimise x1 + x2 subject to ||x|| <= 1 and x1 >= -0.5
p <- socp_classic(f = c(1, 1), soc = list(list(C = diag(2), e = 1)),
                  G = matrix(c(-1, 0), 1), h = 0.5)
p
fit <- do.call(socp, p)
fit$x     # (-0.5, -sqrt(0.75))

## minimise 1/2 ||x||^2 + x1 subject to 2 x1 x2 >= 1 (a rotated cone)
q <- socp_classic(f = c(1, 0), P = diag(2),
                  rotated = list(u = c(1, 0), v = c(0, 1), W = matrix(0, 1, 2), w0 = 1))
do.call(socp, q)$x
}
