# The solve's vocabulary: the outcomes, the phases, the notes and the
# settings are defined once, in the native tables of
# src/pipeline/vocabulary.h, and read from there on first use.

.vocabulary_cache <- new.env(parent = emptyenv())

.vocabulary <- function() {
  v <- .vocabulary_cache$tables
  if (is.null(v)) {
    native <- .Call(C_vantor_vocabulary)
    # The outcomes also as plain columns (`outcomes`): a data frame's `$`,
    # read for every result, would cost more than reading a small solve's
    # result.
    v <- list(statuses = as.data.frame(native$statuses, stringsAsFactors = FALSE),
              outcomes = native$statuses,
              phases = native$phases,
              notes = stats::setNames(native$notes$wording, native$notes$bit),
              settings = native$settings,
              starts = as.data.frame(native$starts, stringsAsFactors = FALSE))
    .vocabulary_cache$tables <- v
  }
  v
}

# Outcomes.  Status strings follow the vocabulary that CVXR and CVXPY use for
# solver results wherever the meaning is the same; the code beside each one
# tells the finer cases apart (the three kinds of user limit, for instance).
socp_statuses <- function() .vocabulary()$statuses[c("code", "status", "meaning")]

# The outcome's kind: "optimal", "target", "infeasible", "unbounded",
# "limit" (iterations, time, interrupt) or "error".
.status_kind <- function(code) .vocabulary()$outcomes$kind[code]
# Whether each outcome is of that kind (FALSE for a code out of range).
.is_kind <- function(code, kind) {
  k <- .status_kind(code)
  !is.na(k) & k == kind
}
.is_optimal <- function(code) .is_kind(code, "optimal")
.is_infeasible <- function(code) .is_kind(code, "infeasible")
.is_unbounded <- function(code) .is_kind(code, "unbounded")
.is_limit <- function(code) .is_kind(code, "limit")
# An optimum within the tolerance, and an outcome the user's interrupt made,
# by their native names.
.is_clean_optimum <- function(code) .vocabulary()$outcomes$name[code] %in% "optimal"
.is_interrupted <- function(code) .vocabulary()$outcomes$name[code] %in% "interrupted"
# The outcome ends at a point whose objectives it reports (perhaps
# inaccurate, or stopped early); an infeasible or unbounded one has none.
.has_solution <- function(code) !(.is_infeasible(code) | .is_unbounded(code))

# The phases, in the order of the iteration counts.
.phase_names <- function() .vocabulary()$phases
