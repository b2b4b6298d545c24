# Building the "vantor_socp" result in the user's coordinates.

# The native result (x, z, y, certificate and checks in the user's
# coordinates; src/pipeline/result.cpp) as a "vantor_socp" object.
# Its time is the native call's, the follow-up solves included (socp()
# then sets the whole call's).  The solves that followed the first
# (src/pipeline/follow_up.h), when any ran, are listed in `follow_ups`.
.result <- function(native, P0, ctrl, call) {
  code <- native$code
  st <- native$state
  its <- st$phase_iter
  its <- c(its, sum(its))
  v <- .vocabulary()
  names(its) <- v$iteration_names
  obj <- native$objectives
  residuals <- native$residuals
  statuses <- v$outcomes
  names(residuals) <- .residual_names
  labels <- P0$labels
  fit <- list(
    x = .named(native$x, labels$x), z = .named(.to_user_rows(native$z, P0$rows), labels$z),
    y = if (!is.null(P0$E)) .named(native$y, labels$y),
    status = statuses$status[code], status_code = code,
    status_meaning = statuses$meaning[code],
    tolerance_met = c(NA_character_, "relative", "absolute")[native$tolerance_met + 1L],
    objective = obj[1L], dual_objective = obj[2L], gap = obj[3L],
    iterations = its, history = st$history,
    time = native$seconds,
    radius = if (is.null(st$radius)) NA_real_ else st$radius, warm_start = st$warm,
    certificate = if (native$certificate > 0L) .certificate(native, P0),
    residuals = residuals,
    lapack_info = if (is.null(native$lapack_info)) NA_integer_ else native$lapack_info,
    engine = st$engine, engine_reason = st$engine_reason,
    note = .result_note(native, P0),
    dims = .dims(P0),
    call = call, control = ctrl)
  if (!is.null(native$follow_ups))
    fit <- append(fit, list(follow_ups = .follow_up_table(native$follow_ups)),
                  after = match("time", names(fit)))
  if (P0$cone_order != "last") fit <- append(fit, list(cone_order = P0$cone_order),
                                             after = match("dims", names(fit)))
  if (!is.null(st$start) && st$start > 0L) fit <- .with_start(fit, st$start)
  class(fit) <- "vantor_socp"
  fit
}

# The native follow-ups (stage, code, objective, iterations, seconds) with
# each code's status; the code tells an interrupted follow-up (11) from
# one that ran out of iterations (9) or time (10), all "user_limit".
.follow_up_table <- function(follow) {
  data.frame(stage = follow$stage, status = .vocabulary()$statuses$status[follow$code],
             status_code = follow$code, iterations = follow$iterations, seconds = follow$seconds,
             objective = follow$objective, stringsAsFactors = FALSE)
}

# A solve given x or z says which start it used and why, after warm_start
# (a cold solve's result has neither field).
.with_start <- function(fit, code) {
  at <- match("warm_start", names(fit))
  append(fit, list(start = .start_name(code), start_meaning = .start_meaning(code)), after = at)
}

.dims <- function(P0) {
  c(n = P0$n, m = P0$m, cones = length(P0$cones),
    equalities = if (is.null(P0$E)) 0L else nrow(P0$E))
}
.residual_names <- c("primal_cone", "equality", "dual_cone", "dual_equation")

# The native notes, the faces solved on, and whether the data make sense
# in the other cone order (.other_order_note()).
.result_note <- function(native, P0) {
  note <- .native_note(native$notes)
  refused <- native$refused
  if (!is.null(refused))
    note <- sprintf("%s (estimated at %.3g s, with %.3g s left)", note, refused[1L], refused[2L])
  if (is.null(note) && native$tight > 0L)
    note <- sprintf(paste("the feasible set has no interior: %s %s tight",
                          "at every feasible point and %s solved on that face"),
                    .count(native$tight, "cone block"), .plural(native$tight, "is", "are"),
                    .plural(native$tight, "was", "were"))
  note <- paste(c(note, .other_order_note(native, P0)), collapse = "; ")
  if (nzchar(note)) note else NA_character_
}

# v with names, when there are any.
.named <- function(v, labels) {
  if (!is.null(labels) && length(v) == length(labels)) names(v) <- labels
  v
}

# The certificate of an infeasible or unbounded outcome with its
# independent checks (computed natively on the user's data).
.certificate <- function(native, P0) {
  type <- native$certificate
  if (type == 0L) return(NULL)
  y <- if (length(native$cert_y)) .named(native$cert_y, P0$labels$y)
  ch <- native$cert_checks
  switch(type,
         list(type = "equality", y = y,
              checks = c("max|E'y|" = ch[1L], "g'y" = ch[2L])),
         list(type = "infeasibility",
              z = .named(.to_user_rows(native$cert_z, P0$rows), P0$labels$z), y = y,
              checks = c(cone_violation = ch[1L], "max|A'z + E'y|" = ch[2L],
                         "b'z - g'y" = ch[3L])),
         list(type = "recession", d = .named(native$cert_d, P0$labels$x),
              checks = c(cone_violation = ch[1L], "max|E d|" = ch[2L], "f'd" = ch[3L])))
}
