# Building the "vantor_socp" result in the user's coordinates.

# The native result (x, z, y, certificate and checks in the user's
# coordinates; src/pipeline/result.cpp) as a "vantor_socp" object.
# `t0` is when the solve began (socp() counts its R time as well), or
# `seconds` the native solve's own time (a batch).
.result <- function(native, P0, ctrl, call, t0 = NULL, seconds = NULL) {
  code <- native$code
  st <- native$state
  its <- stats::setNames(st$phase_iter, .phase_names)
  its <- c(its, total = sum(its))
  obj <- native$objectives
  structure(list(
    x = native$x, z = native$z, y = if (!is.null(P0$E)) native$y,
    status = .status_table$status[code], status_code = code,
    status_meaning = .status_table$meaning[code],
    tolerance_met = c(NA_character_, "relative", "absolute")[native$tolerance_met + 1L],
    objective = obj[1L], dual_objective = obj[2L], gap = obj[3L],
    iterations = its, history = .history_frame(st$history, ctrl$history),
    time = seconds %||% (proc.time()[["elapsed"]] - t0),
    radius = st$radius %||% NA_real_, warm_start = st$warm,
    certificate = .certificate(native), residuals = stats::setNames(native$residuals,
      c("primal_cone", "equality", "dual_cone", "dual_equation")),
    lapack_info = native$lapack_info %||% NA_integer_,
    note = .result_note(native),
    dims = c(n = P0$n, m = P0$m, cones = length(P0$cones),
             equalities = if (is.null(P0$E)) 0L else nrow(P0$E)),
    call = call, control = ctrl),
    class = "vantor_socp")
}

.phase_names <- c("feasibility", "optimisation", "certificate", "direction")

.result_note <- function(native) {
  note <- .native_note(native$notes)
  if (is.null(note) && native$tight > 0L)
    note <- sprintf(paste("the feasible set has no interior: %d cone blocks are tight",
                          "at every feasible point and were solved on that face"), native$tight)
  note %||% NA_character_
}

# The certificate of an infeasible or unbounded outcome with its
# independent checks (computed natively on the user's data).
.certificate <- function(native) {
  type <- native$certificate
  if (type == 0L) return(NULL)
  y <- if (length(native$cert_y)) native$cert_y
  ch <- native$cert_checks
  switch(type,
         list(type = "equality", y = y,
              checks = c("max|E'y|" = ch[1L], "g'y" = ch[2L])),
         list(type = "infeasibility", z = native$cert_z, y = y,
              checks = c(cone_violation = ch[1L], "max|A'z + E'y|" = ch[2L],
                         "b'z - g'y" = ch[3L])),
         list(type = "recession", d = native$cert_d,
              checks = c(cone_violation = ch[1L], "max|E d|" = ch[2L], "f'd" = ch[3L])))
}

# The history as a data frame, one row per iteration (built directly: the
# data.frame() constructor costs more than a small solve).
.history_frame <- function(h, with_deviation) {
  cols <- list(iteration = h$iteration, phase = .phase_names[h$phase],
               phase_iteration = h$phase_iteration, gap = h$gap)
  if (with_deviation) cols$deviation <- h$deviation
  k <- length(h$iteration)
  structure(cols, class = "data.frame", row.names = if (k) c(NA_integer_, -k) else integer(0))
}
