# Three small, real second-order cone programs, each built with
# socp_classic() and returned in the form do.call(socp, problem) takes.
# Sourced by the vignette, the tests and the measurements of the defaults.

# Long-only portfolio with a risk limit: maximise expected return mu'w over
# weights w >= 0 that sum to 1, with volatility ||F w|| <= sigma_max, where
# F'F is the covariance matrix.
portfolio_problem <- function(n_assets = 8, sigma_max = 0.15, seed = 1) {
  set.seed(seed)
  k <- 3                                         # factors
  B <- matrix(rnorm(n_assets * k, sd = 0.08), n_assets, k)
  d <- runif(n_assets, 0.05, 0.2)                # idiosyncratic volatility
  F <- rbind(t(B), diag(d))                      # Sigma = F'F = B B' + diag(d^2)
  mu <- 0.03 + 0.5 * sqrt(colSums(F^2)) * runif(n_assets, 0.3, 1)
  socp_classic(f = -mu,
               soc = list(list(C = F, e = sigma_max)),
               G = -diag(n_assets), h = numeric(n_assets),
               E = matrix(1, 1, n_assets), g = 1)
}

# Robust least squares: the fit x that minimises the worst-case residual
# max over ||Delta|| <= rho of ||(M + Delta) x - y|| = ||M x - y|| + rho ||x||.
# Variables (x, t1, t2): minimise t1 + rho t2, ||M x - y|| <= t1, ||x|| <= t2.
robust_ls_problem <- function(n_obs = 30, n_coef = 4, rho = 0.5, seed = 2) {
  set.seed(seed)
  M <- cbind(1, matrix(rnorm(n_obs * (n_coef - 1)), n_obs))
  y <- drop(M %*% c(1, -2, 0.5, 3)[seq_len(n_coef)]) + rnorm(n_obs, sd = 0.3)
  p <- n_coef
  socp_classic(f = c(numeric(p), 1, rho),
               soc = list(list(C = cbind(M, 0, 0), d = -y, c = c(numeric(p), 1, 0)),
                          list(C = cbind(diag(p), 0, 0), c = c(numeric(p), 0, 1))))
}

# Facility location (the Weber point): the site x in the plane that
# minimises the sum of Euclidean distances to the customers p_i, each
# weighted by its demand w_i.  Variables (x1, x2, t_1..t_k): minimise
# sum w_i t_i with ||x - p_i|| <= t_i.  The feasible set is unbounded (every
# t_i may grow), the optimum is finite.
facility_problem <- function(n_customers = 12, seed = 3) {
  set.seed(seed)
  P <- matrix(runif(2 * n_customers, 0, 10), n_customers, 2)
  w <- runif(n_customers, 1, 3)
  k <- n_customers
  soc <- lapply(seq_len(k), function(i) {
    ci <- numeric(k)
    ci[i] <- 1
    list(C = cbind(diag(2), matrix(0, 2, k)), d = -P[i, ], c = c(0, 0, ci))
  })
  prob <- socp_classic(f = c(0, 0, w), soc = soc)
  attr(prob, "customers") <- P
  attr(prob, "weights") <- w
  prob
}
