# Small ROI problems and an independent reading of ECOS's duals.
suppressPackageStartupMessages({
  library(ROI)
  library(ROI.plugin.vantor)
})

peers <- c("ecos", "clarabel")
have_peer <- function(s) requireNamespace(paste0("ROI.plugin.", s), quietly = TRUE)
skip_without_peers <- function() {
  for (s in peers) {
    if (!have_peer(s)) testthat::skip(paste("ROI.plugin", s, "is not installed"))
    suppressPackageStartupMessages(library(paste0("ROI.plugin.", s), character.only = TRUE))
  }
}

free <- function(n) V_bound(li = seq_len(n), lb = rep(-Inf, n))

# ECOS's duals in ROI's row order.  ROI.plugin.ecos stacks the rows of the
# non-default lower bounds, then the upper bounds, then the non-zero-cone
# rows sorted by (cone, id); its z follows that order and its y the zero
# rows.
ecos_duals <- function(op, sol) {
  cc <- as.C_constraint(constraints(op))
  zero <- cc$cones$cone == K_zero(1)$cone
  n <- length(objective(op))
  lower <- rep(0, n)
  lower[bounds(op)$lower$ind] <- bounds(op)$lower$val
  skip_rows <- sum(is.finite(lower)) + length(bounds(op)$upper$ind)
  conic <- which(!zero)
  conic <- conic[order(cc$cones$cone[conic], cc$cones$id[conic])]
  w <- numeric(length(zero))
  w[conic] <- sol$message$z[skip_rows + seq_along(conic)]
  w[zero] <- sol$message$y
  w
}

# Each case: an OP with a unique primal and dual solution.
cases <- list(
  lp_min = OP(c(1, 2), L_constraint(rbind(c(1, 1), c(1, -1)), c(">=", "<="), c(1, 0.5))),
  lp_max_upper = OP(c(3, 2), L_constraint(rbind(c(1, 1), c(1, 3)), c("<=", "<="), c(4, 7)),
                    bounds = V_bound(ui = 1, ub = 3, nobj = 2), maximum = TRUE),
  lp_equality = OP(c(1, 2, 3),
                   L_constraint(rbind(c(1, 1, 1), c(1, -1, 0)), c("==", ">="), c(2, 1))),
  soc_min = OP(c(1, -1),
               C_constraint(rbind(0, -chol(rbind(c(3, -1), c(-1, 1)))), K_soc(3), c(1, 0, 0)),
               bounds = free(2)),
  soc_max = OP(c(1, 2), C_constraint(rbind(0, -diag(2)), K_soc(3), c(1, 0, 0)), maximum = TRUE),
  # ||(x1 - 1, x2 - 2)|| <= x3, x1 + x2 + x3 == 4, x1 - x2 <= 0.5, free x
  mixed_min = OP(c(1, 1, 2),
                 C_constraint(rbind(c(0, 0, -1), c(-1, 0, 0), c(0, -1, 0), c(1, 1, 1), c(1, -1, 0)),
                              c(K_soc(3), K_zero(1), K_lin(1)), c(0, -1, -2, 4, 0.5)),
                 bounds = free(3)),
  mixed_max = OP(c(2, -1, 1),
                 C_constraint(rbind(c(0, 0, 0), c(-1, 0, 0), c(0, -1, 0), c(0, 0, -1),
                                    c(1, 1, 0), c(0, 1, 1)),
                              c(K_soc(4), K_zero(1), K_lin(1)), c(2, 0, 0, 0, 1, 1.5)),
                 bounds = free(3), maximum = TRUE),
  # lower bounds -2, 0 (default) and 0.5; an upper bound; a fixed variable
  bounds_mixed = OP(c(1, 1, -1, 1),
                    C_constraint(rbind(c(0, 0, 0, 0), c(-1, 0, 0, 0), c(0, -1, 0, 0),
                                       c(1, 1, 1, 1)),
                                 c(K_soc(3), K_lin(1)), c(1, 0, 0, 3)),
                    bounds = V_bound(li = c(1, 3, 4), lb = c(-2, 0.5, 0.25),
                                     ui = c(3, 4), ub = c(2, 0.25), nobj = 4))
)
