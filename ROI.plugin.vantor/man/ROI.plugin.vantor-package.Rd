\name{ROI.plugin.vantor-package}
\alias{ROI.plugin.vantor-package}
\alias{ROI.plugin.vantor}
\docType{package}
\title{Vantor as a ROI solver}
\description{
  Registers \code{\link[Vantor]{socp}} with ROI under the name \code{"vantor"}
  for linear and convex quadratic objectives (\code{\link[ROI]{Q_objective}}),
  minimised or maximised, under linear constraints,
  zero, nonnegative and second-order cone constraints
  (\code{\link[ROI]{C_constraint}}) and variable bounds.
}
\details{
  ROI's conic rows \eqn{L x + s = b_{rhs}}{L x + s = rhs}, \eqn{s \in K}{s in K}
  become \code{socp()}'s \code{A = -L}, \code{b = rhs} (a second-order cone's
  scalar, first in ROI, last in Vantor), zero-cone rows become \code{E x = g},
  and finite variable bounds (ROI's default is \eqn{x \ge 0}{x >= 0}) become
  cones of size 1; a variable whose bounds are equal becomes an equality.

  A quadratic objective, \eqn{\frac12 x'Qx + c'x} in ROI's convention,
  becomes \code{socp()}'s \code{P = Q} (see its \strong{Quadratic
  objectives}); a maximisation minimises \eqn{-\frac12 x'Qx - c'x}, which is
  convex only for a negative semidefinite \code{Q}: a maximised \code{Q}
  with a positive eigenvalue (above \eqn{10^{-10}} of the largest
  \eqn{|}eigenvalue\eqn{|}) is refused with a \code{"vantor_input_error"},
  as is a minimised indefinite one.

  Controls are the arguments of \code{\link[Vantor]{socp_control}}; ROI's names
  \code{max_iter}, \code{max_time}, \code{rel_tol} and \code{abs_tol} map to
  \code{max_iter}, \code{time_limit}, \code{rel_tol} and \code{abs_tol}.
  Entries \code{socp_control()} does not know are dropped.  With
  \code{dry_run = TRUE} the \code{socp()} call is returned unevaluated.

  Statuses are those of \code{\link[Vantor]{socp_statuses}}; \code{optimal},
  \code{optimal_inaccurate} and \code{target_attained} are ROI successes
  (code 0), the others failures (code 1), with the status word as symbol.
  \code{solution(s, "msg")} is the \code{socp()} result, with certificates and
  the history.

  \code{solution(s, "dual")} holds one multiplier per row of the problem's
  constraints, in their order, from ROI's conic dual: \eqn{w \in K^*}{w in K*}
  (free on zero rows) with \eqn{L'w + c = 0}{L'w + c = 0} apart from the
  bounds' multipliers, for the minimisation of \eqn{c'x}{c'x} (\eqn{c} the
  negated objective of a maximisation).  Rows of \code{L_constraint}s
  with \code{">="} are negated by ROI first, so every multiplier of an
  inequality is nonnegative.

  ROI loads the plug-ins installed in its own library when it is attached;
  from another library, attach this package as well.
}
\examples{
library(ROI)
library(ROI.plugin.vantor)
# maximise x1 + x2 over the unit disc ||x|| <= 1
op <- OP(L_objective(c(1, 1)),
         C_constraint(rbind(0, -diag(2)), K_soc(3), c(1, 0, 0)),
         maximum = TRUE)
s <- ROI_solve(op, solver = "vantor")
solution(s)          # (1, 1) / sqrt(2)
solution(s, "dual")  # (sqrt(2), -1, -1)
}
