# Small helpers shared by the stages.

`%||%` <- function(a, b) if (is.null(a)) b else a
