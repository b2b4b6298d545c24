# Small helpers shared by the stages.

`%||%` <- function(a, b) if (is.null(a)) b else a

# A count with its noun: "1 cone", "2 cones", "1 equality", "3 equalities".
.plural <- function(k, one, many = paste0(one, "s")) if (k == 1) one else many
.count <- function(k, one, many = paste0(one, "s")) {
  paste(format(k, scientific = FALSE, trim = TRUE), .plural(k, one, many))
}
