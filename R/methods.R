# print, summary and plot for "vantor_socp" results.

.fmt <- function(v, digits = 8) {
  if (is.null(v) || length(v) == 0L || is.na(v)) return("NA")
  format(v, digits = digits)
}

print.vantor_socp <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Second-order cone program: ", x$dims[["n"]], " variables, ",
      x$dims[["cones"]], " cones (", x$dims[["m"]], " rows)",
      if (x$dims[["equalities"]] > 0) paste0(", ", x$dims[["equalities"]], " equalities"),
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

summary.vantor_socp <- function(object, ...) {
  structure(list(res = object), class = "summary.vantor_socp")
}

print.summary.vantor_socp <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  r <- x$res
  cl <- deparse(r$call, width.cutoff = 70L)
  if (length(cl) > 3L) cl <- c(cl[1:3], "    ...")
  cat("\nCall:\n", paste(cl, collapse = "\n"), "\n\n", sep = "")
  cat("Status: ", r$status, " (code ", r$status_code, ")\n  ", r$status_meaning, "\n", sep = "")
  if (!is.na(r$note)) cat("  ", r$note, "\n", sep = "")
  cat("\n")
  tab <- data.frame(
    value = c(r$objective, r$dual_objective, r$gap),
    row.names = c("primal objective f'x", "dual objective", "duality gap"))
  print(tab, digits = digits + 3)
  cat("\nIterations by phase:\n")
  print(r$iterations)
  cat("\nBounding radius: ", .fmt(r$radius, 3), "   time: ",
      format(round(r$time, 3), nsmall = 3), " s",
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

plot.vantor_socp <- function(x, ...) {
  h <- x$history
  if (!nrow(h)) {
    graphics::plot.new()
    graphics::title(main = "socp(): no iterations recorded")
    return(invisible(x))
  }
  has_dev <- !is.null(h$deviation) && any(is.finite(h$deviation))
  op <- graphics::par(mfrow = c(if (has_dev) 2L else 1L, 1L),
                      mar = c(4, 4.5, 2.5, 1))
  on.exit(graphics::par(op))
  phases <- unique(h$phase)
  # The main phase takes the first colour.
  all_phases <- c("optimisation", setdiff(.phase_names(), "optimisation"))
  cols <- stats::setNames(grDevices::hcl.colors(length(all_phases), "Dark 3"), all_phases)[phases]
  gap <- h$gap
  pos <- is.finite(gap) & gap > 0
  yl <- if (any(pos)) range(gap[pos]) else c(1e-10, 1)
  graphics::plot(h$iteration[pos], gap[pos], log = "y", type = "n",
                 xlab = "iteration", ylab = "duality gap (log scale)", ylim = yl,
                 main = paste0("socp(): ", x$status), ...)
  for (p in phases) {
    i <- h$phase == p & pos
    graphics::lines(h$iteration[i], gap[i], type = "o", pch = 20, cex = 0.6,
                    col = cols[[p]])
  }
  graphics::legend("topright", legend = phases, col = cols, lty = 1, pch = 20,
                   bty = "n", cex = 0.8)
  if (has_dev) {
    graphics::plot(h$iteration, h$deviation, type = "n", xlab = "iteration",
                   ylab = "deviation from centrality", main = "")
    for (p in phases) {
      i <- h$phase == p
      graphics::lines(h$iteration[i], h$deviation[i], type = "o", pch = 20,
                      cex = 0.6, col = cols[[p]])
    }
  }
  invisible(x)
}
