# Outcomes.  Status strings follow the vocabulary that CVXR and CVXPY use for
# solver results wherever the meaning is the same; the code beside each one
# tells the finer cases apart (the three kinds of user limit, for instance).

.status_table <- data.frame(
  code = 1:12,
  status = c("optimal", "optimal_inaccurate", "target_attained",
             "target_unattainable", "infeasible", "infeasible_inaccurate",
             "unbounded", "unbounded_inaccurate", "user_limit", "user_limit",
             "user_limit", "solver_error"),
  meaning = c("duality gap within tolerance",
              "stopped with a duality gap above the tolerance",
              "found a feasible x with f'x below the target",
              "the dual objective proves that no feasible x goes below the target",
              "primal infeasible, with a certificate",
              paste("no strictly feasible point found and no verified certificate",
                    "(infeasible, or no interior)"),
              "unbounded below, with a recession direction",
              "objective kept falling as the bounding radius grew",
              "iteration limit reached",
              "time limit reached",
              "interrupted by the user",
              paste("numerical failure: a LAPACK failure in the core, or iterates",
                    "that left the cones in rounding")),
  stringsAsFactors = FALSE)


# The strings by code, for building results.
.status_strings <- .status_table$status
.status_meanings <- .status_table$meaning

# The codes by name, for the code and the tests: .status$optimal, ...
.status <- as.list(stats::setNames(1:12, c(
  "optimal", "optimal_inaccurate", "target_attained", "target_unattainable",
  "infeasible", "infeasible_inaccurate", "unbounded", "unbounded_inaccurate",
  "iteration_limit", "time_limit", "interrupted", "solver_error")))

socp_statuses <- function() .status_table
