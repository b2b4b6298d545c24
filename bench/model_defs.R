# The everyday models of bench/models.R, each as a user writes it.  Every
# entry of MODELS has
#   data  a function of no arguments drawing the model's data (fixed seed);
#   socp  a function of the data returning socp()'s problem, a list
#         (f, A, b, cones, E, g), written with socp_classic() or directly;
#   roi   a function of the data returning the same model as a ROI OP.
# models.R counts the lines of `socp` and `roi` (blank and comment lines
# left out) as the model code a user writes, so both are written plainly, as
# in the vignette.  The sizes are larger than the vignette's.

portfolio_data <- function(n) {
  function() {
    set.seed(1)
    B <- matrix(rnorm(n * 3, sd = 0.08), n, 3)
    d <- runif(n, 0.05, 0.2)
    F <- rbind(t(B), diag(d))
    list(n = n, F = F, mu = 0.03 + 0.5 * sqrt(colSums(F^2)) * runif(n, 0.3, 1),
         sigma_max = 0.15)
  }
}

portfolio_socp <- function(d) {
  with(d, socp_classic(f = -mu,
                       soc = list(list(C = F, e = sigma_max)),
                       G = -diag(n), h = numeric(n),
                       E = matrix(1, 1, n), g = 1))
}

portfolio_roi <- function(d) {
  with(d, OP(L_objective(mu),
             C_constraint(rbind(rep(1, n), numeric(n), -F),
                          c(K_zero(1), K_soc(nrow(F) + 1)),
                          rhs = c(1, sigma_max, numeric(nrow(F)))),
             maximum = TRUE))
}

regression_data <- function() {
  set.seed(3)
  N <- 400
  u <- runif(N, 0, 10)
  list(N = N, X = cbind(1, u, u^2 / 10), y = 1 + 0.5 * u + rt(N, df = 1.5))
}

MODELS <- list(
  portfolio_30 = list(data = portfolio_data(30), socp = portfolio_socp, roi = portfolio_roi),
  portfolio_500 = list(data = portfolio_data(500), socp = portfolio_socp, roi = portfolio_roi),

  lasso = list(
    data = function() {
      set.seed(2)
      N <- 500
      p <- 50
      X <- matrix(rnorm(N * p), N)
      list(N = N, p = p, X = X, lambda = 100,
           y = drop(X %*% c(3, -2, 1.5, numeric(p - 3))) + rnorm(N))
    },
    socp = function(d) {
      with(d, {
        I <- diag(p)
        socp_classic(
          f = c(numeric(p), rep(lambda, p), 1),
          soc = list(list(C = rbind(cbind(-2 * X, matrix(0, N, p), 0), c(numeric(2 * p), 1)),
                          d = c(2 * y, -1), c = c(numeric(2 * p), 1), e = 1)),
          G = rbind(cbind(I, -I, 0), cbind(-I, -I, 0)), h = numeric(2 * p))
      })
    },
    roi = function(d) {
      with(d, {
        I <- diag(p)
        OP(L_objective(c(numeric(p), rep(lambda, p), 1)),
           rbind(L_constraint(rbind(cbind(I, -I, 0), cbind(-I, -I, 0)),
                              rep("<=", 2 * p), numeric(2 * p)),
                 C_constraint(rbind(c(numeric(2 * p), -1),
                                    cbind(2 * X, matrix(0, N, p), 0),
                                    c(numeric(2 * p), -1)),
                              K_soc(N + 2), rhs = c(1, 2 * y, -1))),
           bounds = V_bound(li = 1:p, lb = rep(-Inf, p), nobj = 2 * p + 1))
      })
    }),

  lad = list(
    data = regression_data,
    socp = function(d) {
      with(d, socp_classic(f = c(0, 0, 0, rep(1, N)),
                           G = rbind(cbind(-X, -diag(N)), cbind(X, -diag(N))),
                           h = c(-y, y)))
    },
    roi = function(d) {
      with(d, OP(L_objective(c(0, 0, 0, rep(1, N))),
                 L_constraint(rbind(cbind(X, diag(N)), cbind(-X, diag(N))),
                              rep(">=", 2 * N), c(y, -y)),
                 bounds = V_bound(li = 1:3, lb = rep(-Inf, 3), nobj = N + 3)))
    }),

  huber = list(
    data = function() c(regression_data(), M = 1),
    socp = function(d) {
      with(d, {
        O <- matrix(0, N, N)
        socp_classic(
          f = c(0, 0, 0, numeric(N), rep(2 * M, N), 1),
          soc = list(list(C = rbind(cbind(0, 0, 0, 2 * diag(N), O, 0), c(numeric(3 + 2 * N), 1)),
                          d = c(numeric(N), -1), c = c(numeric(3 + 2 * N), 1), e = 1)),
          G = rbind(cbind(-X, -diag(N), -diag(N), 0), cbind(X, diag(N), -diag(N), 0)),
          h = c(-y, y))
      })
    },
    roi = function(d) {
      with(d, {
        O <- matrix(0, N, N)
        OP(L_objective(c(0, 0, 0, numeric(N), rep(2 * M, N), 1)),
           rbind(L_constraint(rbind(cbind(-X, -diag(N), -diag(N), 0),
                                    cbind(X, diag(N), -diag(N), 0)),
                              rep("<=", 2 * N), c(-y, y)),
                 C_constraint(rbind(c(numeric(3 + 2 * N), -1),
                                    cbind(0, 0, 0, -2 * diag(N), O, 0),
                                    c(numeric(3 + 2 * N), -1)),
                              K_soc(N + 2), rhs = c(1, numeric(N), -1))),
           bounds = V_bound(li = 1:(3 + N), lb = rep(-Inf, 3 + N), nobj = 3 + 2 * N + 1))
      })
    }),

  enclosing_ball = list(
    data = function() {
      set.seed(5)
      list(P = matrix(rnorm(400 * 3), 400, 3))
    },
    socp = function(d) {
      with(d, socp_classic(f = c(0, 0, 0, 1),
                           soc = lapply(seq_len(nrow(P)), function(i)
                             list(C = cbind(diag(3), 0), d = -P[i, ], c = c(0, 0, 0, 1)))))
    },
    roi = function(d) {
      with(d, OP(L_objective(c(0, 0, 0, 1)),
                 C_constraint(do.call(rbind, lapply(seq_len(nrow(P)), function(i)
                                rbind(c(0, 0, 0, -1), cbind(-diag(3), 0)))),
                              K_soc(rep(4, nrow(P))), rhs = as.vector(rbind(0, -t(P)))),
                 bounds = V_bound(li = 1:3, lb = rep(-Inf, 3), nobj = 4)))
    }),

  chebyshev = list(
    data = function() {
      set.seed(6)
      G <- matrix(rnorm(200 * 10), 200, 10)
      list(G = G, h = runif(200, 1, 2))
    },
    socp = function(d) {
      with(d, socp_classic(f = c(numeric(ncol(G)), -1),
                           G = cbind(G, sqrt(rowSums(G^2))), h = h))
    },
    roi = function(d) {
      with(d, OP(L_objective(c(numeric(ncol(G)), 1)),
                 L_constraint(cbind(G, sqrt(rowSums(G^2))), rep("<=", nrow(G)), h),
                 bounds = V_bound(li = seq_len(ncol(G)), lb = rep(-Inf, ncol(G)),
                                  nobj = ncol(G) + 1),
                 maximum = TRUE))
    }),

  infeasible = list(
    data = function() list(),
    socp = function(d) {
      list(f = c(1, 0), A = rbind(c(1, 0), c(0, 1), c(0, 0), c(1, 1)), b = c(0, 0, 1, -2),
           cones = c(3, 1))
    },
    roi = function(d) {
      OP(L_objective(c(1, 0)),
         rbind(C_constraint(rbind(c(0, 0), c(-1, 0), c(0, -1)), K_soc(3), rhs = c(1, 0, 0)),
               L_constraint(c(1, 1), ">=", 2)),
         bounds = V_bound(li = 1:2, lb = c(-Inf, -Inf), nobj = 2))
    }),

  unbounded = list(
    data = function() list(),
    socp = function(d) {
      list(f = c(-1, -1), A = rbind(c(0, 0), c(1, -1), c(1, 1)), b = c(2, 0, 0), cones = 3)
    },
    roi = function(d) {
      OP(L_objective(c(1, 1)),
         C_constraint(rbind(c(-1, -1), c(0, 0), c(-1, 1)), K_soc(3), rhs = c(0, 2, 0)),
         maximum = TRUE)
    }),

  least_norm = list(
    data = function() {
      set.seed(9)
      list(E = matrix(rnorm(30 * 200), 30, 200), g = rnorm(30))
    },
    socp = function(d) {
      with(d, socp_classic(f = c(numeric(ncol(E)), 1),
                           soc = list(list(C = cbind(diag(ncol(E)), 0),
                                           c = c(numeric(ncol(E)), 1))),
                           E = cbind(E, 0), g = g))
    },
    roi = function(d) {
      with(d, {
        k <- ncol(E)
        OP(L_objective(c(numeric(k), 1)),
           rbind(L_constraint(cbind(E, 0), rep("==", nrow(E)), g),
                 C_constraint(rbind(c(numeric(k), -1), cbind(-diag(k), 0)), K_soc(k + 1),
                              rhs = numeric(k + 1))),
           bounds = V_bound(li = 1:(k + 1), lb = rep(-Inf, k + 1)))
      })
    }),

  sparse_tv = list(
    data = function() {
      set.seed(10)
      n <- 400
      list(n = n, lambda = 1, y = rep(c(0, 2, -1, 1), each = n / 4) + rnorm(n, sd = 0.4))
    },
    socp = function(d) {
      with(d, {
        D <- Matrix::sparseMatrix(i = rep(1:(n - 1), 2), j = c(1:(n - 1), 2:n),
                                  x = rep(c(-1, 1), each = n - 1))
        I1 <- Matrix::Diagonal(n - 1)
        A <- rbind(cbind(D, I1, 0), cbind(-D, I1, 0),
                   cbind(-Matrix::Diagonal(n), Matrix::Matrix(0, n, n - 1), 0),
                   Matrix::sparseMatrix(i = 1, j = 2 * n, x = 1, dims = c(1, 2 * n)))
        list(f = c(numeric(n), rep(lambda, n - 1), 1), A = A,
             b = c(numeric(2 * (n - 1)), y, 0), cones = c(rep(1, 2 * (n - 1)), n + 1))
      })
    },
    roi = function(d) {
      with(d, {
        D <- slam::simple_triplet_matrix(i = rep(1:(n - 1), 2), j = c(1:(n - 1), 2:n),
                                         v = rep(c(-1, 1), each = n - 1), ncol = n)
        I1 <- slam::simple_triplet_diag_matrix(1, n - 1)
        Z <- slam::simple_triplet_zero_matrix(n, n - 1)
        OP(L_objective(c(numeric(n), rep(lambda, n - 1), 1)),
           rbind(L_constraint(rbind(cbind(D, -I1, slam::simple_triplet_zero_matrix(n - 1, 1)),
                                    cbind(-D, -I1, slam::simple_triplet_zero_matrix(n - 1, 1))),
                              rep("<=", 2 * (n - 1)), numeric(2 * (n - 1))),
                 C_constraint(rbind(cbind(slam::simple_triplet_zero_matrix(1, 2 * n - 1), -1),
                                    cbind(slam::simple_triplet_diag_matrix(1, n), Z,
                                          slam::simple_triplet_zero_matrix(n, 1))),
                              K_soc(n + 1), rhs = c(0, y))),
           bounds = V_bound(li = 1:n, lb = rep(-Inf, n), nobj = 2 * n))
      })
    })
)
