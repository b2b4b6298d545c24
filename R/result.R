# Building the "vantor_socp" result in the user's coordinates.

# The native result (x, z, y, certificate and checks in the user's
# coordinates; src/pipeline/result.cpp) as a "vantor_socp" object, built
# natively in one pass (src/glue/fit_entry.cpp: the words from the
# vocabulary, the iteration counts, the certificate, the labels and the
# user's row order), with the other cone order's note added here.  Its
# time is the native call's, the follow-up solves included (socp() then
# sets the whole call's).  The solves that followed the first
# (src/pipeline/follow_up.h), when any ran, are listed in `follow_ups`.
.result <- function(native, P0, ctrl, call) {
  fit <- .Call(C_vantor_fit, native, P0, ctrl, call)
  other <- .other_order_note(native, P0)
  if (!is.null(other)) fit$note <- paste(c(if (!is.na(fit$note)) fit$note, other), collapse = "; ")
  fit
}

.dims <- function(P0) {
  c(n = P0$n, m = P0$m, cones = length(P0$cones),
    equalities = if (is.null(P0$E)) 0L else nrow(P0$E))
}
# v with names, when there are any.
.named <- function(v, labels) {
  if (!is.null(labels) && length(v) == length(labels)) names(v) <- labels
  v
}
