# Small helpers shared by the stages.

`%||%` <- function(a, b) if (is.null(a)) b else a

# The Euclidean norm, scaled by the largest entry so that it neither
# overflows (entries above 1e154) nor underflows (below 1e-162).
.norm2 <- function(v) {
  big <- if (length(v)) max(abs(v)) else 0
  if (!(big > 0) || !is.finite(big)) return(big)
  big * sqrt(sum((v / big)^2))
}

# stats::optimize() on a function that may overflow: a non-finite value
# counts as worse than any finite one (optimize() would otherwise replace it
# with a warning each time).
.minimise <- function(fn, interval, ...) {
  stats::optimize(function(t, ...) {
    v <- fn(t, ...)
    if (is.finite(v)) v else .Machine$double.xmax
  }, interval, ...)
}
