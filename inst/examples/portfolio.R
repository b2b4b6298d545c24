# A long-only portfolio with a risk limit, solved by socp().
# Run it with:  Rscript -e 'source(system.file("examples", "portfolio.R", package = "Vantor"))'
library(Vantor)
source(system.file("examples", "problems.R", package = "Vantor"))

prob <- portfolio_problem(n_assets = 8, sigma_max = 0.15)
fit <- do.call(socp, prob)
print(fit)
cat("\nweights (sum ", format(sum(fit$x), digits = 12), "):\n", sep = "")
print(round(fit$x, 4))
cat("expected return: ", format(-fit$objective, digits = 6),
    "   volatility: ", format(sqrt(sum((prob$A[1:11, ] %*% fit$x)^2)), digits = 6), "\n", sep = "")
