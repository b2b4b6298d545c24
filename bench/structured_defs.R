# Structured models for bench/structured.R, written as a user writes them
# for socp() (f, A, b, cones, and E, g, P where the model has them), each a
# function of a size factor k (k = 1: the size of the table in
# bench/README.md's structured stage; k = 4: four times the variables) and
# a seed.  A is a sparse dgCMatrix wherever the model is sparse.
suppressPackageStartupMessages(library(Matrix))

# Long-only portfolio over `assets` assets, a factor model of 10 factors and
# each asset's own risk, the budget as an equality:
#   max mu'x  s.t.  ||(B'x, d * x)|| <= sigma, x >= 0, 1'x = 1.
portfolio_model <- function(k = 1, seed = 1) {
  set.seed(seed)
  n <- 1000 * k
  B <- matrix(rnorm(n * 10, sd = 0.05), n, 10)
  d <- runif(n, 0.05, 0.2)
  mu <- 0.03 + 0.5 * sqrt(rowSums(B^2) + d^2) * runif(n, 0.3, 1)
  A <- rbind(Diagonal(n), Matrix(t(B), sparse = TRUE), Diagonal(n, d),
             sparseMatrix(i = integer(0), j = integer(0), dims = c(1, n)))
  list(f = -mu, A = as(A, "CsparseMatrix"), b = c(numeric(n), numeric(10 + n), 0.15),
       cones = c(rep(1L, n), 10L + n + 1L), E = matrix(1, 1, n), g = 1)
}

# Total variation denoising of a noisy step signal of `points` points:
#   min s + lambda sum t  s.t.  ||x - y|| <= s, |x_{i+1} - x_i| <= t_i.
tv_model <- function(k = 1, seed = 1) {
  set.seed(seed)
  p <- 1000 * k
  y <- rep(c(0, 1, -0.5, 0.5), each = ceiling(p / 4))[seq_len(p)] + rnorm(p, sd = 0.2)
  # Variables (x, s, t).  Rows 1..p + 1: the cone (x - y, s); then per
  # difference the pair (x_{j+1} - x_j, t_j).
  j <- seq_len(p - 1)
  head_row <- p + 1 + 2 * j - 1
  A <- sparseMatrix(i = c(seq_len(p), p + 1, head_row, head_row, head_row + 1),
                    j = c(seq_len(p), p + 1, j + 1, j, p + 1 + j),
                    x = c(rep(1, p), 1, rep(1, p - 1), rep(-1, p - 1), rep(1, p - 1)),
                    dims = c(p + 1 + 2 * (p - 1), 2 * p))
  list(f = c(numeric(p), 1, rep(0.5, p - 1)), A = A, b = c(-y, 0, numeric(2 * (p - 1))),
       cones = c(p + 1L, rep(2L, p - 1)))
}

# A chain of `points` points in the plane, each drawn to its datum and to
# its neighbour: min sum ||y_i - a_i|| + 2 sum ||y_{i+1} - y_i||
# (n = 4p - 1 variables, 2p - 1 cones of size 3).
chain_model <- function(points, seed = 1) {
  set.seed(seed)
  p <- points
  a <- matrix(rnorm(2 * p), 2)
  to_datum <- lapply(seq_len(p), function(i)
    list(i = 3 * (i - 1) + 1:3, j = c(2 * i - 1, 2 * i, 2 * p + i), x = c(-1, -1, 1)))
  to_next <- lapply(seq_len(p - 1), function(i)
    list(i = 3 * (p + i - 1) + c(1, 1, 2, 2, 3),
         j = c(2 * i + 1, 2 * i - 1, 2 * i + 2, 2 * i, 3 * p + i), x = c(1, -1, 1, -1, 1)))
  parts <- c(to_datum, to_next)
  A <- sparseMatrix(i = unlist(lapply(parts, `[[`, "i")), j = unlist(lapply(parts, `[[`, "j")),
                    x = unlist(lapply(parts, `[[`, "x")), dims = c(6 * p - 3, 4 * p - 1))
  b <- numeric(6 * p - 3)
  b[as.vector(rbind(3 * (seq_len(p) - 1) + 1, 3 * (seq_len(p) - 1) + 2))] <- as.vector(a)
  list(f = c(rep(0, 2 * p), rep(1, p), rep(2, p - 1)), A = A, b = b,
       cones = rep(3L, 2 * p - 1))
}

# Least absolute deviations on an N x 60 design, 5% of it nonzero:
#   min sum t  s.t.  |X beta - y| <= t.
lad_model <- function(k = 1, seed = 1) {
  set.seed(seed)
  N <- 2000 * k
  X <- rsparsematrix(N, 60, density = 0.05)
  y <- drop(X %*% rnorm(60)) + rt(N, df = 2)
  # Each residual's cone (X_i beta - y_i, t_i): rows 2i - 1 and 2i.
  head <- cbind(X, sparseMatrix(i = integer(0), j = integer(0), dims = c(N, N)))
  tail <- cbind(sparseMatrix(i = integer(0), j = integer(0), dims = c(N, 60)), Diagonal(N))
  A <- rbind(head, tail)[as.vector(rbind(seq_len(N), N + seq_len(N))), ]
  list(f = c(numeric(60), rep(1, N)), A = as(A, "CsparseMatrix"),
       b = as.vector(rbind(-y, 0)), cones = rep(2L, N))
}

# The lasso with the residuals as variables, an N x 300 design, 3% nonzero:
#   min r'r / 2 + lambda sum u  s.t.  r = X beta - y, |beta_j| <= u_j.
lasso_model <- function(k = 1, seed = 1) {
  set.seed(seed)
  N <- 3000 * k
  p <- 300
  X <- rsparsematrix(N, p, density = 0.03)
  y <- drop(X %*% c(rnorm(10), numeric(p - 10))) + rnorm(N, sd = 0.1)
  # Variables (beta, r, u); each |beta_j| <= u_j as the cone (beta_j, u_j).
  zeros <- function(r, c) sparseMatrix(i = integer(0), j = integer(0), dims = c(r, c))
  heads <- cbind(Diagonal(p), zeros(p, N), zeros(p, p))
  tails <- cbind(zeros(p, p), zeros(p, N), Diagonal(p))
  A <- rbind(heads, tails)[as.vector(rbind(seq_len(p), p + seq_len(p))), ]
  n <- p + N + p
  list(f = c(numeric(p + N), rep(0.5, p)), A = as(A, "CsparseMatrix"), b = numeric(2 * p),
       cones = rep(2L, p), E = cbind(X, -Diagonal(N), zeros(N, p)), g = y,
       P = Diagonal(n, c(numeric(p), rep(1, N), numeric(p))))
}

structured_models <- list(
  portfolio = function(k) portfolio_model(k),
  tv_denoising = function(k) tv_model(k),
  chain = function(k) chain_model(800 * k),
  lad = function(k) lad_model(k),
  lasso_P = function(k) lasso_model(k)
)
