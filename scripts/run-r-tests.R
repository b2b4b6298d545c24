# Runs a package's testthat suite and writes "passed failed" (counted per
# test block) to the file given as the second argument.  The third argument
# names the package (default Vantor).
args <- commandArgs(trailingOnly = TRUE)
test_path <- args[[1]]
counts_file <- args[[2]]
package <- if (length(args) >= 3L) args[[3]] else "Vantor"

library(testthat)
library(package, character.only = TRUE)
results <- as.data.frame(test_dir(test_path, package = package,
                                  load_package = "installed",
                                  reporter = SummaryReporter$new(show_praise = FALSE),
                                  stop_on_failure = FALSE))
bad <- results$failed > 0 | results$error
skipped <- results$skipped & !bad
n_failed <- sum(bad)
n_passed <- sum(!bad & !skipped)
cat(sprintf("%s: %d passed, %d failed, %d skipped test blocks\n",
            package, n_passed, n_failed, sum(skipped)))
writeLines(sprintf("%d %d", n_passed, n_failed), counts_file)
