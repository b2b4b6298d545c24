# print, summary and plot for "vantor_socp" results.

.fmt <- function(v, digits = 8) {
  if (is.null(v) || length(v) == 0L || is.na(v)) return("NA")
  format(v, digits = .clamp_digits(digits))
}

# A number of digits as format() and print() take it, a whole number in
# 1..22 (NULL or NA: getOption("digits")), so that digits = 20 plus the
# extra digits shown for the objectives stays printable.  Like print(), a
# value is read as a number ("3" is 3); one that is not a number is an error.
.clamp_digits <- function(digits) {
  if (!length(digits) || is.na(digits[[1L]])) return(.clamp_digits(getOption("digits")))
  value <- suppressWarnings(as.numeric(digits[[1L]]))
  if (is.na(value)) .abort(sprintf("`digits` must be a number, not %s", .describe(digits)))
  as.integer(min(22, max(1, round(value))))
}

print.vantor_socp <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- .clamp_digits(digits)
  d <- x$dims
  cat("Second-order cone program: ", .count(d[["n"]], "variable"), ", ",
      .count(d[["cones"]], "cone"), " (", .count(d[["m"]], "row"), ", scalar ",
      x$cone_order %||% "last", ")",
      if (d[["equalities"]] > 0) paste0(", ", .count(d[["equalities"]], "equality", "equalities")),
      "\n", sep = "")
  cat("Status: ", x$status, " (code ", x$status_code, ": ", x$status_meaning,
      if (!is.na(x$tolerance_met)) paste0(", ", x$tolerance_met, " tolerance"), ")\n", sep = "")
  if (!is.na(x$note)) cat("Note:   ", x$note, "\n", sep = "")
  if (!is.na(x$lapack_info)) cat("LAPACK info: ", x$lapack_info, "\n", sep = "")
  if (.has_solution(x$status_code)) {
    cat("Objective: ", .fmt(x$objective, digits + 3), "   dual: ",
        .fmt(x$dual_objective, digits + 3), "   gap: ",
        .fmt(signif(x$gap, 3)), "\n", sep = "")
  }
  its <- x$iterations[x$iterations > 0 & names(x$iterations) != "total"]
  cat("Iterations: ", x$iterations[["total"]],
      if (length(its)) paste0(" (", paste(names(its), its, sep = " ", collapse = ", "), ")"),
      if (!is.null(x$start)) paste0(", start: ", x$start), "\n", sep = "")
  cat("Time: ", .fmt_seconds(x$time), "\n", sep = "")
  # An infeasible problem has no solution to show: its answer is the certificate.
  if (!all(is.na(x$x)) && !.is_infeasible(x$status_code)) {
    cat("x:\n")
    xx <- x$x
    if (length(xx) > 10L) {
      print(signif(xx[1:10], digits))
      cat("  ... (", length(xx) - 10L, " more)\n", sep = "")
    } else print(signif(xx, digits))
  }
  if (!is.null(x$certificate)) {
    field <- switch(x$certificate$type, infeasibility = "z", recession = "d", equality = "y")
    cat("Certificate: ", x$certificate$type, " (in $certificate$", field,
        "; its checks in summary())\n", sep = "")
  }
  invisible(x)
}

# A time in seconds, to the millisecond.
.fmt_seconds <- function(s) paste(format(round(s, 3), nsmall = 3), "s")

# The call as text with the data left out: an argument given as a value
# (as do.call(socp, problem) gives every one) is shown by its kind and
# size, so that the call reads as it was written.
.call_text <- function(call) {
  if (!is.call(call)) return(paste(deparse(call), collapse = " "))
  args <- as.list(call)[-1L]
  shown <- vapply(args, function(a) {
    if (is.language(a) || is.null(a) || is.atomic(a) && length(a) <= 1L)
      paste(deparse(a, width.cutoff = 500L), collapse = " ")
    else .data_size(a)
  }, "")
  tags <- names(args) %||% character(length(args))
  paste0(deparse(call[[1L]]), "(",
         paste0(ifelse(nzchar(tags), paste(tags, "= "), ""), shown, collapse = ", "), ")")
}

# A value by its kind and size: "<5 x 3 matrix>", "<numeric[3]>".
.data_size <- function(v) {
  d <- dim(v)
  if (length(d) == 2L)
    return(sprintf("<%d x %d %s>", d[1L], d[2L], if (isS4(v)) class(v)[1L] else "matrix"))
  if (is.atomic(v)) return(sprintf("<%s[%d]>", if (is.double(v)) "numeric" else typeof(v),
                                   length(v)))
  if (is.list(v) && !is.object(v)) return(sprintf("<list of %d>", length(v)))
  sprintf("<%s>", class(v)[1L])
}

# The solution x, named as the variables were.
coef.vantor_socp <- function(object, ...) object$x

summary.vantor_socp <- function(object, ...) {
  structure(list(res = object), class = "summary.vantor_socp")
}

print.summary.vantor_socp <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- .clamp_digits(digits)
  r <- x$res
  cl <- strwrap(.call_text(r$call), width = 72L, exdent = 4L)
  if (length(cl) > 3L) cl <- c(cl[1:3], "    ...")
  cat("\nCall:\n", paste(cl, collapse = "\n"), "\n\n", sep = "")
  cat("Status: ", r$status, " (code ", r$status_code, ")\n  ", r$status_meaning, "\n", sep = "")
  if (!is.na(r$note)) cat("  ", r$note, "\n", sep = "")
  cat("\n")
  tab <- data.frame(
    value = c(r$objective, r$dual_objective, r$gap),
    row.names = c("primal objective f'x", "dual objective", "duality gap"))
  print(tab, digits = .clamp_digits(digits + 3))
  cat("\nIterations by phase:\n")
  print(r$iterations)
  cat("\nBounding radius: ", .fmt(r$radius, 3), "   time: ", .fmt_seconds(r$time),
      if (!is.null(r$start)) paste0("   (start: ", r$start_meaning, ")"), "\n", sep = "")
  if (!is.null(r$certificate)) {
    cat("\nCertificate (", r$certificate$type, "):\n", sep = "")
    cat(switch(r$certificate$type,
               infeasibility = "  z in the cones with A'z (+ E'y) = 0 and b'z (- g'y) < 0\n",
               recession = "  direction d with A d in the cones (E d = 0) and f'd < 0\n",
               equality = "  y with E'y = 0 and g'y = 1: E x = g has no solution\n"))
    print(signif(r$certificate$checks, 3))
  }
  cat("\nResiduals of the returned point:\n")
  print(signif(r$residuals, 3))
  h <- r$history
  if (nrow(h)) {
    cat("\nConvergence (first and last iterations):\n")
    show <- if (nrow(h) > 8L) rbind(utils::head(h, 4L), utils::tail(h, 4L)) else h
    print(show, digits = 3, row.names = FALSE)
  }
  invisible(x)
}

# plot(): the duality gap by iteration (log scale), one line per phase, and
# below it the deviation from centrality when the history records it.  The
# user's arguments override the defaults: those that draw the lines
# (.line_args) go to every phase's lines, the others set up the gap's
# panel, and xlim and xlab the deviation's as well (the same axis).
.line_args <- c("type", "pch", "cex", "lty", "lwd", "col")

plot.vantor_socp <- function(x, ...) {
  user <- list(...)
  if (is.null(names(user))) names(user) <- rep.int("", length(user))
  h <- x$history
  if (!nrow(h)) {
    graphics::plot.new()
    graphics::title(main = user$main %||% "socp(): no iterations recorded")
    return(invisible(x))
  }
  has_dev <- !is.null(h$deviation) && any(is.finite(h$deviation))
  op <- graphics::par(mfrow = c(if (has_dev) 2L else 1L, 1L),
                      mar = c(4, 4.5, 2.5, 1))
  on.exit(graphics::par(op))
  line <- .phase_lines(unique(h$phase), user[names(user) %in% .line_args])
  frame <- user[!names(user) %in% .line_args]
  log_y <- grepl("y", frame$log %||% "y")
  pos <- is.finite(h$gap) & (h$gap > 0 | !log_y)
  gap_frame <- list(log = "y", xlab = "iteration",
                    ylab = if (log_y) "duality gap (log scale)" else "duality gap",
                    ylim = if (any(pos)) range(h$gap[pos]) else c(1e-10, 1),
                    main = paste0("socp(): ", x$status))
  .plot_panel(h$iteration[pos], h$gap[pos], h$phase[pos], line, .override(gap_frame, frame))
  graphics::legend("topright", legend = names(line$col), col = line$col,
                   lty = if (line$type %in% "p") NA else line$lty %||% 1,
                   pch = if (line$type %in% c("p", "o", "b")) line$pch else NA,
                   lwd = line$lwd %||% 1,
                   bty = "n", cex = 0.8)
  if (has_dev) {
    dev_frame <- list(xlab = "iteration", ylab = "deviation from centrality", main = "")
    .plot_panel(h$iteration, h$deviation, h$phase, line,
                .override(dev_frame, frame[names(frame) %in% c("xlim", "xlab")]))
  }
  invisible(x)
}

# `defaults` with the named entries of `user` put over them, and its
# unnamed ones after.
.override <- function(defaults, user) {
  named <- nzchar(names(user))
  c(utils::modifyList(defaults, user[named]), unname(user[!named]))
}

# How each phase's line is drawn: points joined by lines, the main phase in
# the first colour; `user` (named) overrides, a user's `col` recycled over
# the phases.
.phase_lines <- function(phases, user) {
  all_phases <- c("optimisation", setdiff(.phase_names(), "optimisation"))
  cols <- stats::setNames(grDevices::hcl.colors(length(all_phases), "Dark 3"), all_phases)
  line <- utils::modifyList(list(type = "o", pch = 20, cex = 0.6, col = cols[phases]), user)
  line$col <- stats::setNames(rep_len(line$col, length(phases)), phases)
  line
}

# One panel: its frame (`frame`, arguments of plot()) and a line per phase.
.plot_panel <- function(iter, y, phase, line, frame) {
  do.call(graphics::plot, c(list(iter, y, type = "n"), frame))
  for (p in names(line$col))
    do.call(graphics::lines, c(list(iter[phase == p], y[phase == p]),
                               utils::modifyList(line, list(col = line$col[[p]]))))
}
