# Solver settings.  Each setting's kind, range and default are defined in
# the native settings table (src/pipeline/vocabulary.h, with the reasons for
# the defaults and the ranges); socp_control() states the defaults in its
# signature as well, for its help page, and a test holds the two equal.

socp_control <- function(rel_tol = 1e-8, abs_tol = 1e-10, target = NULL,
                         max_iter = 500L, nu = NULL, history = TRUE,
                         time_limit = Inf, chunk = 25L, radius = NULL,
                         radius_factor = 2, radius_growth = 100,
                         max_radius_rounds = 4L, start = c("corrected", "centred"),
                         cheap_start = TRUE, engine = c("auto", "dense", "structured"),
                         step = c("auto", "plain", "symmetric"), progress = NULL,
                         threads = NULL, verbose = FALSE) {
  # The defaults, validated once: socp()'s default argument is this call.
  if (nargs() == 0L && !is.null(.control_cache$default)) return(.control_cache$default)
  if (missing(start)) start <- .control_fields()$start$choices[[1L]]
  if (missing(engine)) engine <- .control_fields()$engine$choices[[1L]]
  if (missing(step)) step <- .control_fields()$step$choices[[1L]]
  values <- mget(names(.control_fields()), environment())
  out <- .validate_control(values, prefix = "")
  if (nargs() == 0L) .control_cache$default <- out
  out
}

# socp_control()'s defaults, validated once per process.
.default_control <- function() .control_cache$default %||% socp_control()

# The settings, their kinds and their ranges: the one place both
# socp_control() and .as_control() check against, so that an object edited
# after socp_control() (ctl$chunk <- 0L) is held to the same rules.
.control_fields <- function() .vocabulary()$settings

# The largest factor by which the rounds may grow the bounding ball.
.max_radius_growth <- 1e60

# The chunk size socp() uses at most (a larger `chunk` is used as this).
.max_chunk <- 10000L

# Checks every entry of `values` (a named list holding each field, NULL for
# an unset nullable one) and returns the "vantor_control" object.  `prefix`
# is put before the names in messages ("control$" for an edited object).
.validate_control <- function(values, prefix) {
  fields <- .control_fields()
  out <- lapply(names(fields), function(name)
    .check_setting(values[[name]], paste0(prefix, name), fields[[name]]))
  names(out) <- names(fields)
  if (out$rel_tol == 0 && out$abs_tol == 0 && is.null(out$target))
    .abort(sprintf(paste("at least one of `%srel_tol` and `%sabs_tol` must be positive",
                         "(or give a `%starget`)"), prefix, prefix, prefix))
  if (out$max_radius_rounds * log10(out$radius_growth) > log10(.max_radius_growth))
    .abort(sprintf(paste0("`%sradius_growth`^`%smax_radius_rounds` must be <= %s (the ball may ",
                          "grow by at most that much), not %s^%d"),
                   prefix, prefix, format(.max_radius_growth), format(out$radius_growth),
                   out$max_radius_rounds))
  out$chunk <- min(out$chunk, .max_chunk)
  out <- structure(out, class = "vantor_control")
  .control_cache$last <- out
  out
}

# The last object validated (an unchanged one passes .as_control() at once:
# validation is idempotent, and costs more than a small solve), and the
# defaults.
.control_cache <- new.env(parent = emptyenv())

.check_setting <- function(v, name, field) {
  if (is.null(v)) {
    if (isTRUE(field$nullable)) return(NULL)
    .abort(sprintf("`%s` is missing (NULL)", name))
  }
  switch(field$kind,
         real = , whole = .check_number(v, name, field),
         flag = {
           if (!is.logical(v) || length(v) != 1L || is.na(v) || !is.null(attributes(v)))
             .abort(sprintf("`%s` must be TRUE or FALSE, not %s", name, .describe(v)))
           v
         },
         choice = {
           hit <- if (is.character(v) && length(v) == 1L && !is.na(v))
             pmatch(v, field$choices) else NA_integer_
           if (is.na(hit))
             .abort(sprintf("`%s` must be one of %s, not %s", name,
                            paste0('"', field$choices, '"', collapse = ", "), .describe(v)))
           field$choices[[hit]]
         },
         `function` = {
           if (!is.function(v))
             .abort(sprintf("`%s` must be NULL or a function, not %s", name, .describe(v)))
           if (!.takes_one_argument(v))
             .abort(sprintf(paste("`%s` must be a function of one argument (it is called with",
                                  "a list), not a function of none"), name))
           v
         })
}

# Whether fn can be called with one argument: it has a formal argument (or
# `...`).  A primitive's formals are those of args(); one without (args()
# gives NULL) is taken as it is.
.takes_one_argument <- function(fn) {
  if (is.primitive(fn)) fn <- args(fn)
  is.null(fn) || length(formals(fn)) > 0L
}

# A number in the field's range: [lower, upper], either end open when the
# field says so; "whole" asks for an integer value as well.
.check_number <- function(v, name, field) {
  whole <- field$kind == "whole"
  lower_open <- isTRUE(field$lower_open)
  upper_open <- isTRUE(field$upper_open)
  number <- is.numeric(v) && !is.object(v) && length(v) == 1L && !is.na(v)
  inside <- number && (if (lower_open) v > field$lower else v >= field$lower) &&
    (if (upper_open) v < field$upper else v <= field$upper) && (!whole || v == round(v))
  if (inside) return(if (whole) as.integer(v) else as.double(v))
  # The message, formed only for a value that is refused.
  range <- paste(c(if (is.finite(field$lower) || !lower_open)
                     paste(if (lower_open) ">" else ">=", format(field$lower)),
                   if (is.finite(field$upper) || !upper_open)
                     paste(if (upper_open) "<" else "<=", format(field$upper))),
                 collapse = " and ")
  if (nzchar(range) && is.infinite(field$upper) && upper_open) range <- paste(range, "and finite")
  what <- if (whole) "a whole number" else if (nzchar(range)) "a number" else "a finite number"
  if (!number)
    .abort(sprintf("`%s` must be %s%s, not %s", name, what,
                   if (nzchar(range)) paste0(" ", range) else "", .describe(v)))
  .abort(sprintf("`%s` must be %s%s, not %s", name, if (nzchar(range)) range else "finite",
                 if (whole) " (a whole number)" else "", format(v)))
}

.as_control <- function(control) {
  if (identical(control, .control_cache$last) || identical(control, .control_cache$default))
    return(control)
  if (is.list(control) && (!is.object(control) || inherits(control, "vantor_control"))) {
    nm <- names(control)
    if (length(control) && (is.null(nm) || any(!nzchar(nm) | is.na(nm))))
      .abort("every entry of `control` must be named (use socp_control())")
    bad <- setdiff(nm, names(.control_fields()))
    if (length(bad))
      .abort(sprintf("`control` has unknown entries: %s", paste(bad, collapse = ", ")))
    if (anyDuplicated(nm))
      .abort(sprintf("`control` has repeated entries: %s",
                     paste(unique(nm[duplicated(nm)]), collapse = ", ")))
    if (!inherits(control, "vantor_control")) return(do.call(socp_control, control))
    # An object from socp_control(), perhaps edited: every entry that has no
    # NULL default must still be there.
    required <- names(Filter(function(s) !isTRUE(s$nullable), .control_fields()))
    lost <- setdiff(required, nm)
    if (length(lost))
      .abort(sprintf("`control` lacks the entries %s (make it with socp_control())",
                     paste(lost, collapse = ", ")))
    return(.validate_control(unclass(control), prefix = "control$"))
  }
  .abort(sprintf("`control` must be a list from socp_control(), not %s", .describe(control)))
}

print.vantor_control <- function(x, ...) {
  cat("socp() settings\n")
  v <- x
  v$progress <- if (is.null(v$progress)) NULL else "<function>"
  v$target <- if (is.null(v$target)) "none" else v$target
  v$radius <- if (is.null(v$radius)) "automatic" else v$radius
  v$nu <- if (is.null(v$nu)) "automatic (adaptive)" else v$nu
  v$threads <- if (is.null(v$threads)) "automatic (1 for small cone updates)" else v$threads
  str(unclass(v), no.list = TRUE, give.head = FALSE)
  invisible(x)
}
