# Runs the package's testthat suite and writes "passed failed" (counted per
# test block) to the file given as the second argument.
args <- commandArgs(trailingOnly = TRUE)
test_path <- args[[1]]
counts_file <- args[[2]]

library(testthat)
library(Vantor)
results <- as.data.frame(test_dir(test_path, package = "Vantor",
                                  load_package = "installed",
                                  reporter = SummaryReporter$new(show_praise = FALSE),
                                  stop_on_failure = FALSE))
bad <- results$failed > 0 | results$error
skipped <- results$skipped & !bad
n_failed <- sum(bad)
n_passed <- sum(!bad & !skipped)
cat(sprintf("R: %d passed, %d failed, %d skipped test blocks\n",
            n_passed, n_failed, sum(skipped)))
writeLines(sprintf("%d %d", n_passed, n_failed), counts_file)
