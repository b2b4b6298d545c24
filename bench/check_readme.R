# Checks the figures of the README's section "Speed" against bench/results.md:
# each check below reads one figure from the README (a regular expression
# whose groups capture numbers) and computes it from the tables of
# results.md; a figure passes when it equals the table's to the README's
# rounding (within `tol`, relative).  Also checks that every run date the
# section names is one that results.md records.  Not part of the test
# command: it fails whenever a new bench run changes a figure, which is its
# point.
#
#   Rscript bench/check_readme.R [README.md] [bench/results.md]
#
# Prints one line per check ("ok" or "MISMATCH") and exits non-zero on any
# mismatch.

args <- commandArgs(trailingOnly = TRUE)
readme_path <- if (length(args) >= 1L) args[1] else "README.md"
results_path <- if (length(args) >= 2L) args[2] else file.path("bench", "results.md")

readme <- readLines(readme_path)
results <- readLines(results_path)
start <- grep("^## Speed", readme)
end <- grep("^## ", readme)
end <- min(c(end[end > start], length(readme) + 1L))
speed <- paste(readme[start:(end - 1L)], collapse = " ")
speed <- gsub("\\s+", " ", speed)

# The first markdown table after the heading `heading` (a regular
# expression), as a data frame of strings.
md_table <- function(heading) {
  h <- grep(heading, results)[1]
  if (is.na(h)) stop("results.md has no section matching ", heading)
  rows <- which(startsWith(results, "|") & seq_along(results) > h)
  rows <- rows[seq_len(which(diff(c(rows, Inf)) != 1)[1])]
  cells <- lapply(strsplit(results[rows], "|", fixed = TRUE), function(r) trimws(r[-1]))
  body <- do.call(rbind, cells[-(1:2)])
  colnames(body) <- make.unique(cells[[1]])
  as.data.frame(body, stringsAsFactors = FALSE)
}
num <- function(x) as.numeric(gsub("[^0-9.eE+-]", "", x))
seconds <- function(x) {
  v <- num(x)
  v * ifelse(grepl("µs", x), 1e-6, ifelse(grepl("ms", x), 1e-3, 1))
}
range_of <- function(x) as.numeric(strsplit(x, " .. ", fixed = TRUE)[[1]])

solve <- md_table("^## Solve time, OpenBLAS")
families <- md_table("^### Where Vantor is faster")
iters <- md_table("^## Iterations")
models <- md_table("^## Everyday models")
model <- function(name) models[models$model == name, ]
model_iters <- function(name) as.numeric(strsplit(model(name)[["iterations socp() / ECOS / Clarabel"]],
                                                 " / ", fixed = TRUE)[[1]])
family <- function(name, col) range_of(families[families$family == name, col])
ge200 <- "size >= 200: ECOS / socp"
# The range of column `col` over the rows of a table of the section
# "Claims on users' data" that satisfy `keep` (an expression in its columns).
users_range <- function(heading, col, keep) {
  t <- md_table(heading)
  rows <- eval(substitute(keep), t)
  range(num(t[rep_len(rows, nrow(t)), col]))
}
instance <- function(name, col) solve[solve$instance == name, col]

bound <- md_table("^## The BLAS bound")
bound_range <- function(blas) {
  b <- bound[bound$BLAS == blas & num(bound$n) >= 200, ]
  range(num(b$ratio))
}
callgrind <- md_table("^## Profile of the core on the largest dense instance \\(callgrind\\)")
ref <- md_table("^## Reference BLAS against OpenBLAS")
speedup <- function(col) {
  r <- ref[ref$instance %in% c("dense_0200", "dense_0400", "dense_0800"), ]
  range(num(r[[col + 1L]]))
}

checks <- list(
  list("everyday models, statuses equal to ECOS's and Clarabel's",
       "same status as ECOS and Clarabel on ([0-9]+) of ([0-9]+)",
       function() {
         st <- strsplit(models[["status socp() / ECOS / Clarabel"]], " / ", fixed = TRUE)
         c(sum(vapply(st, function(s) length(unique(s)) == 1L, TRUE)), nrow(models))
       }),
  list("500-asset portfolio, iterations socp() / ECOS / Clarabel",
       "500 assets[^.]*?: ([0-9]+) iterations against ([0-9]+) for ECOS and ([0-9]+) for Clarabel",
       function() model_iters("portfolio_500")),
  list("500-asset portfolio, time / ECOS's",
       "500 assets[^.]*?about ([0-9]+)x ECOS's time", function() num(model("portfolio_500")[["socp() / ECOS"]]),
       0.5),
  list("Huber, iterations socp() / ECOS",
       "Huber regression[^.]*?\\(([0-9]+) iterations against ([0-9]+)\\)",
       function() model_iters("huber")[1:2]),
  list("total variation, iterations socp() / ECOS",
       "total variation[^.]*?\\(([0-9]+) iterations against ([0-9]+)\\)",
       function() model_iters("sparse_tv")[1:2]),
  list("enclosing ball, time / ECOS's",
       "enclosing ball[^.]*?\\(([0-9.]+)x ECOS's time\\)",
       function() num(model("enclosing_ball")[["socp() / ECOS"]]), 0.1),
  list("median iterations, all instances: socp(), ECOS, CVXOPT",
       "median of `socp\\(\\)` over all instances is ([0-9]+) against ([0-9]+) for ECOS and ([0-9]+) for CVXOPT",
       function() num(unlist(iters[iters$family == "**all instances**", c("socp", "ecos", "cvxopt")]))),
  list("median iterations, portfolios: socp(), ECOS",
       "([0-9]+) against ([0-9]+) on the portfolio family",
       function() num(unlist(iters[iters$family == "portfolio", c("socp", "ecos")]))),
  list("ECOS / socp(), random dense, n >= 200",
       "([0-9.]+)x to ([0-9.]+)x faster on random dense", function() family("random dense", ge200)),
  list("ECOS / socp(), portfolio family, all seeds (users' data)",
       "([0-9.]+)x to ([0-9.]+)x on the portfolio family",
       function() users_range("^\\*\\*Portfolios\\.", "ECOS / socp", form == "family")),
  list("ECOS / socp(), plain 500-asset portfolio (users' data)",
       "([0-9.]+)x to ([0-9.]+)x, about [^,]*?, on a dense 500-asset portfolio written plainly",
       function() users_range("^\\*\\*Portfolios\\.", "ECOS / socp", form == "plain")),
  list("ECOS / socp(), few large cones, n >= 200",
       "([0-9.]+)x to ([0-9.]+)x on few large cones", function() family("few large cones", ge200)),
  list("ECOS / socp(), robust least squares, n >= 200",
       "([0-9.]+)x to ([0-9.]+)x on robust least squares",
       function() family("robust least squares", ge200)),
  list("ECOS / socp(), linear inequalities, n >= 200",
       "([0-9.]+)x to ([0-9.]+)x on linear inequalities",
       function() family("linear inequalities", ge200)),
  list("core per iteration at n = 800 against CVXOPT",
       "([0-9]+) ms against ([0-9]+) ms at n = 800",
       function() {
         r <- solve[solve$instance == "dense_0800", ]
         1e3 * c(seconds(r[["core time"]]) / num(r[["core it"]]),
                 seconds(r[["cvxopt time"]]) / num(r[["cvxopt it"]]))
       }, 0.02),
  list("BLAS bound ratio at n >= 200, OpenBLAS",
       "one iteration at n >= 200 took ([0-9.]+)x to ([0-9.]+)x their time",
       function() bound_range("OpenBLAS")),
  list("BLAS bound ratio at n >= 200, reference BLAS",
       "\\(([0-9.]+)x to ([0-9.]+)x on the reference BLAS\\)", function() bound_range("reference")),
  list("Vantor's own share of the instructions (callgrind)",
       "Vantor's own code is ([0-9.]+)% of the", function() num(callgrind[callgrind[[1]] == "Vantor.so", 3])),
  list("reference BLAS against OpenBLAS, core, n >= 200",
       "n >= 200: ([0-9.]+)x to ([0-9.]+)x for the core", function() speedup(3)),
  list("reference BLAS against OpenBLAS, socp(), n >= 200",
       "([0-9.]+)x to ([0-9.]+)x for `socp\\(\\)`", function() speedup(6)),
  list("sum of distances, n = 800: ECOS's time",
       "solves the 800-point instance in ([0-9.]+) ms", function() 1e3 * seconds(instance("sum_dist_0800", "ecos time")),
       0.05)
)

run_check <- function(ch) {
  tol <- if (length(ch) >= 4L) ch[[4]] else 0.01
  m <- regmatches(speed, regexec(ch[[2]], speed, perl = TRUE))[[1]]
  if (!length(m)) return(sprintf("MISMATCH %s: not found in the README", ch[[1]]))
  got <- as.numeric(m[-1])
  want <- ch[[3]]()
  ok <- length(got) == length(want) &&
    all(abs(got - want) <= pmax(tol * abs(want), 0.5 * 10^-digits_of(m[-1])))
  sprintf("%s %s: README %s, results.md %s", if (ok) "ok" else "MISMATCH", ch[[1]],
          paste(m[-1], collapse = " / "), paste(signif(want, 4), collapse = " / "))
}
digits_of <- function(s) nchar(sub("^[^.]*\\.?", "", s))

dates <- unique(regmatches(speed, gregexpr("20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC",
                                           speed))[[1]])
date_lines <- vapply(dates, function(d)
  sprintf("%s run of %s: %s", if (any(grepl(d, results, fixed = TRUE))) "ok" else "MISMATCH", d,
          if (any(grepl(d, results, fixed = TRUE))) "recorded in results.md" else
            "not in results.md"), "")
out <- c(vapply(checks, run_check, ""), date_lines)
writeLines(out)
bad <- sum(startsWith(out, "MISMATCH"))
cat(sprintf("%d ok, %d mismatched\n", length(out) - bad, bad))
quit(status = as.integer(bad > 0))
