# OPs at the edges of the plug-in's translation, in one table: no cone rows
# at all, rows with an infinite rhs, strict senses, and OPs whose fields
# were edited into disagreement after OP() checked them.  Each row gives
# the expected status of Vantor (or the class and message of its error) and
# the peers whose status code and optimum it must match, on the same OP or
# on `peer_op` where the peers misread it.

edited <- function(op, field, value) {
  op[[field]] <- value
  op
}
base_op <- OP(c(1, 1), L_constraint(rbind(c(1, 1)), ">=", 1))
soc_op <- OP(c(1, 1), C_constraint(rbind(0, -diag(2)), K_soc(3), c(1, 0, 0)), maximum = TRUE)
eq_free <- function(f) OP(L_objective(f), L_constraint(rbind(c(1, 1)), "==", 2),
                          bounds = V_bound(ld = -Inf, nobj = 2))
with_rhs <- function(dir, rhs) OP(c(1, 1), L_constraint(rbind(c(1, 1), c(1, -1)), c(">=", dir),
                                                        c(1, rhs)))
with_cones <- function(cones) {
  cc <- constraints(soc_op)
  cc$cones <- cones
  edited(soc_op, "constraints", cc)
}

row <- function(op, status, peers = character(0), peer_op = op, message = "")
  list(op = op, status = status, peers = peers, peer_op = peer_op, message = message)

cases <- list(
  equality_only = row(eq_free(c(1, 1)), "optimal", c("ecos", "clarabel")),
  equality_only_unbounded = row(eq_free(c(1, 0)), "unbounded", "clarabel"),
  all_fixed = row(OP(c(1, 1), L_constraint(rbind(c(1, 1)), "==", 2),
                     bounds = V_bound(li = 1:2, lb = c(1, 1), ui = 1:2, ub = c(1, 1))),
                  "optimal", c("ecos", "clarabel")),
  no_constraints = row(OP(c(1, 1), bounds = V_bound(ld = -Inf, nobj = 2)), "unbounded",
                       c("ecos", "clarabel")),
  le_inf_dropped = row(with_rhs("<=", Inf), "optimal", c("ecos", "clarabel"),
                       peer_op = OP(c(1, 1), L_constraint(rbind(c(1, 1)), ">=", 1))),
  ge_minus_inf_dropped = row(with_rhs(">=", -Inf), "optimal", "clarabel"),
  strict_sense_closed = row(OP(c(1, 1), L_constraint(rbind(c(1, 1)), ">", 1)), "optimal",
                            c("ecos", "clarabel"), peer_op = base_op),
  le_minus_inf = row(with_rhs("<=", -Inf), "vantor_input_error",
                     message = "row 2 of the OP's constraints can hold for no x"),
  eq_inf = row(OP(c(1, 1), L_constraint(rbind(c(1, 1)), "==", Inf)), "vantor_input_error",
               message = "row 1 of the OP's constraints is an equality with an infinite rhs"),
  columns = row(edited(base_op, "constraints", L_constraint(rbind(c(1, 1, 1)), ">=", 1)),
                "vantor_input_error",
                message = "constraints have 3 columns but its objective has 2 variables"),
  objective_length = row(edited(base_op, "objective", L_objective(c(1, 1, 1))),
                         "vantor_input_error",
                         message = "constraints have 2 columns but its objective has 3"),
  rhs_length = row(edited(base_op, "constraints", `$<-`(constraints(base_op), "rhs", c(1, 2))),
                   "vantor_input_error", message = "1 rows but 2 entries in rhs"),
  dir_length = row(edited(base_op, "constraints",
                          `$<-`(constraints(base_op), "dir", c(">=", "<="))),
                   "vantor_input_error", message = "1 rows but 2 entries in dir"),
  dir_unknown = row(edited(base_op, "constraints", `$<-`(constraints(base_op), "dir", "=>")),
                    "vantor_input_error", message = "dir\\[1\\] = \"=>\", not one of"),
  cone_rows = row(with_cones(K_soc(2)), "vantor_input_error",
                  message = "3 rows but their cones cover 2"),
  bounds_length = row(edited(base_op, "bounds", V_bound(li = 3, lb = 1, nobj = 3)),
                      "vantor_input_error", message = "bounds are for 3 variables"),
  bound_index = row(edited(base_op, "bounds",
                           `$<-`(bounds(base_op), "lower", list(ind = 5L, val = 1))),
                    "vantor_input_error", message = "lower bounds name variable 5, outside 1..2"),
  lower_bound_inf = row(edited(base_op, "bounds",
                               `$<-`(bounds(base_op), "lower", list(ind = 1L, val = Inf))),
                        "vantor_input_error",
                        message = "lower bound of variable 1 is Inf: no x satisfies it"),
  types_length = row(edited(base_op, "types", c("C", "C", "C")), "vantor_input_error",
                     message = "types have 3 entries but its objective has 2"),
  objective_na = row(edited(base_op, "objective", L_objective(c(1, NA))), "vantor_input_error",
                     message = "objective has NA at entry 2"),
  matrix_na = row(OP(c(1, 1), L_constraint(rbind(c(1, NA)), ">=", 1)), "vantor_input_error",
                  message = "constraint matrix L has NA in row 1, column 2")
)

test_that("edge OPs get the peers' answer or a classed error naming the field", {
  for (nm in names(cases)) {
    case <- cases[[nm]]
    sol <- tryCatch(ROI_solve(case$op, solver = "vantor"), error = function(e) e)
    if (inherits(sol, "error")) {
      expect_identical(class(sol)[1L], case$status, label = nm)
      expect_match(conditionMessage(sol), case$message, label = nm)
      next
    }
    expect_identical(solution(sol, "status")$msg$symbol, case$status, label = nm)
    for (s in case$peers) {
      if (!have_peer(s)) next
      suppressPackageStartupMessages(library(paste0("ROI.plugin.", s), character.only = TRUE))
      peer <- ROI_solve(case$peer_op, solver = s)
      expect_identical(solution(sol, "status_code"), solution(peer, "status_code"),
                       label = paste(nm, s))
      if (solution(peer, "status_code") == 0L)
        expect_equal(solution(sol, "objval"), solution(peer, "objval"), tolerance = 1e-6,
                     label = paste(nm, s))
    }
  }
})

test_that("a dropped row has dual 0 and the others keep theirs", {
  # minimise x1 + x2 over x1 + x2 >= 1 (multiplier 1) with a
  # row x1 - x2 <= Inf that constrains nothing.
  sol <- ROI_solve(with_rhs("<=", Inf), solver = "vantor")
  expect_equal(solution(sol, "objval"), 1, tolerance = 1e-7)
  expect_equal(solution(sol, "dual"), c(1, 0), tolerance = 1e-6)
  ref <- ROI_solve(base_op, solver = "vantor")
  expect_equal(solution(sol, "dual")[1L], solution(ref, "dual"), tolerance = 1e-6)
})
