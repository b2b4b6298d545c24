# The order of the rows within each cone: the scalar last or first.

# Where each cone's scalar (the t of ||h|| <= t) sits in its block of rows.
# The solve works with it last; ECOS, Clarabel, SCS and CVXPY write it
# first.  A problem given scalar first has its rows put in the solve's
# order before the solve, and every per-row result put back, so the user
# sees everything in the order they wrote.
.cone_orders <- c("last", "first")
.cone_order_words <- c(last = "each cone's scalar last, the default",
                       first = "each cone's scalar first")

.check_cone_order <- function(cone_order) {
  if (identical(cone_order, .cone_orders)) return("last")
  if (is.character(cone_order) && length(cone_order) == 1L && cone_order %in% .cone_orders)
    return(cone_order)
  .abort(sprintf(paste("`cone_order` must be \"last\" (each cone's scalar last, the default)",
                       "or \"first\" (scalar first, as ECOS, Clarabel, SCS and CVXPY",
                       "write it), not %s"), .describe(cone_order)))
}

# For cones written scalar first, the user's row behind each of the solve's
# rows: block (t, h_1, ..., h_k) becomes (h_1, ..., h_k, t).
.scalar_last_rows <- function(cones) {
  ends <- cumsum(cones)
  starts <- ends - cones + 1L
  rows <- seq_len(ends[length(ends)])
  big <- cones > 1L
  heads <- sequence(cones[big] - 1L, from = starts[big])
  rows[heads] <- heads + 1L
  rows[ends[big]] <- starts[big]
  rows
}

# The checked problem P (in the user's order) in the solve's order; P$rows
# keeps the permutation (NULL when the order is the solve's own).
.in_solve_order <- function(P, cone_order) {
  P$cone_order <- cone_order
  if (cone_order == "last" || all(P$cones == 1L)) return(P)
  P$rows <- .scalar_last_rows(P$cones)
  P$A <- P$A[P$rows, , drop = FALSE]
  P$b <- P$b[P$rows]
  P
}

# A vector over the solve's rows in the user's rows, and back.
.to_user_rows <- function(v, rows) {
  if (is.null(rows) || length(v) != length(rows)) return(v)
  v[rows] <- v
  v
}
.to_solve_rows <- function(v, rows) if (is.null(rows)) v else v[rows]

# On any outcome but a clean optimum, whether the data make sense read with
# each cone's scalar at the other end: a problem written in one order and
# read in the other is another problem, often an infeasible or unbounded
# one, or one whose optimum is not attained (the iterates run off along the
# cone) or not reached in the iterations.  The native solve answers it with
# one more solve of the other reading, made only on those outcomes, only
# when some cone of the user's has more than one row and within the time
# the first solve left of the limit (src/pipeline/follow_up.h); the note is
# written only when that solve ended optimal within the tolerance: what it
# says is then the solver's own result, not a guess from a heuristic.
.other_order_note <- function(native, P0) {
  follow <- native$follow_ups
  at <- match("other_cone_order", follow$stage)
  if (is.na(at) || !.is_clean_optimum(follow$code[at])) return(NULL)
  other <- setdiff(.cone_orders, P0$cone_order)
  sprintf("with cone_order = \"%s\" (%s) the same data solve to %s, objective %s: %s",
          other, .cone_order_words[[other]], .vocabulary()$statuses$status[follow$code[at]],
          format(follow$objective[at], digits = 7L), "were the cones written in that order?")
}
