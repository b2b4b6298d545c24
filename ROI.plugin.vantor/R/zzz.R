# Registration with ROI: signature, status codes and controls.

.solver <- "vantor"

# Statuses that count as a solution for ROI (its code 0): optimal, optimal
# with a gap above the tolerance (as ECOS's and Clarabel's reduced-accuracy
# solutions do) and a target that was attained.
.roi_success <- c("optimal", "optimal_inaccurate", "target_attained")

.signatures <- function()
  ROI_plugin_make_signature(objective = c("L", "Q"), constraints = c("X", "L", "C"),
                            types = "C", bounds = c("X", "V"),
                            cones = c("X", "zero", "nonneg", "soc"),
                            maximum = c(TRUE, FALSE))

.add_status_codes <- function() {
  st <- socp_statuses()
  for (i in seq_len(nrow(st)))
    ROI_plugin_add_status_code_to_db(.solver, st$code[[i]], st$status[[i]], st$meaning[[i]],
                                     roi_code = if (st$status[[i]] %in% .roi_success) 0L else 1L)
}

# Every socp_control() argument is a control, the ones with a ROI meaning
# under ROI's name; dry_run = TRUE returns the socp() call unevaluated.
.roi_control_names <- c(max_iter = "max_iter", time_limit = "max_time",
                        rel_tol = "rel_tol", abs_tol = "abs_tol", verbose = "verbose")

.add_controls <- function() {
  args <- c(names(formals(socp_control)), "dry_run")
  roi <- ifelse(args %in% names(.roi_control_names), .roi_control_names[args], "X")
  ROI_plugin_register_solver_control(.solver, args, unname(roi))
}

.onLoad <- function(libname, pkgname) {
  if (!pkgname %in% ROI_registered_solvers()) {
    solve <- getFunction(".solve_op", where = getNamespace(pkgname))
    ROI_plugin_register_solver_method(signatures = .signatures(), solver = .solver,
                                      method = solve)
    .add_status_codes()
    .add_controls()
  }
}
