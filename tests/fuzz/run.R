# Fuzzing socp() with malformed and extreme inputs (see README.md).
#
#   Rscript tests/fuzz/run.R --cases 300 --seed 1 [--jobs 8] [--batch 25]
#                            [--time-limit 30] [--out fuzz-results.tsv]
#                            [--classes edge | name,name,...] [--table FILE]
#
# --classes picks the mutations the cases draw from (fuzz_pool() in
# cases.R): "hostile" (the default table of cases.R), "edge" (edge.R:
# scale, near-empty slabs, huge boxes, unattained infima, nearly dependent
# equalities, constant rows, ROI objects, the methods' arguments, progress
# callbacks), or mutation names; case i of a pool is rebuilt by
# fuzz_case(i, seed, classes).  --table writes a Markdown table per
# mutation (cases, wrong statuses, failed certificates, errors by kind).
#
# Cases 1..N of the seed are split into batches; each batch runs in a child
# Rscript under coreutils' timeout, several children at once.  A child that
# dies (crash) or is killed (hang) is attributed to the case it had started
# and not finished; the rest of its batch runs again in a new child.  Prints
# a summary table by class and by mutation, the bad cases in full, and a
# last line "fuzz: N passed, N failed" (a case in a bad class fails).  Exits
# with status 1 when any case failed.

parse_args <- function(argv) {
  opts <- list(cases = 300L, seed = 1L, jobs = max(1L, parallel::detectCores() - 1L),
               batch = 25L, `time-limit` = 30, out = "", classes = "", table = "", dump = "",
               summarise = "")
  i <- 1L
  while (i <= length(argv)) {
    key <- sub("^--", "", argv[[i]])
    if (!key %in% names(opts) || i == length(argv))
      stop(sprintf("unknown or incomplete option: %s", argv[[i]]), call. = FALSE)
    text <- key %in% c("out", "classes", "table", "dump", "summarise")
    opts[[key]] <- if (text) argv[[i + 1L]] else as.numeric(argv[[i + 1L]])
    i <- i + 2L
  }
  opts
}

script_dir <- function() {
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  normalizePath(dirname(sub("^--file=", "", file_arg[[1L]])))
}

# Runs the ids of one batch to the end, restarting a child after a crash or
# a hang; returns a data frame of (id, label, class, detail).
run_batch <- function(ids, dir, opts) {
  done <- list()
  todo <- ids
  while (length(todo)) {
    log <- tempfile("fuzz-child-", fileext = ".tsv")
    # the whole batch's allowance plus start-up; a case running past its own
    # limit in R code is stopped by setTimeLimit() inside the child
    budget <- ceiling(opts$`time-limit` * length(todo) + 60)
    rc <- suppressWarnings(system2("timeout", c("-s", "KILL", budget, "Rscript", "--vanilla",
                                                file.path(dir, "child.R"), dir, opts$seed,
                                                opts$`time-limit`, log,
                                                if (nzchar(opts$classes)) opts$classes else "-",
                                                todo),
                                   stdout = FALSE, stderr = FALSE))
    lines <- if (file.exists(log)) readLines(log, warn = FALSE) else character(0)
    unlink(log)
    fields <- strsplit(lines, "\t", fixed = TRUE)
    finished <- Filter(function(f) f[[1L]] == "DONE" && length(f) >= 4L, fields)
    for (f in finished)
      done[[length(done) + 1L]] <- data.frame(id = as.integer(f[[2L]]), label = f[[3L]],
                                              class = f[[4L]], detail = if (length(f) >= 5L) f[[5L]] else "",
                                              size = if (length(f) >= 6L) as.numeric(f[[6L]]) else NA_real_,
                                              stringsAsFactors = FALSE)
    ended <- vapply(finished, function(f) as.integer(f[[2L]]), 0L)
    started <- vapply(Filter(function(f) f[[1L]] == "START", fields),
                      function(f) as.integer(f[[2L]]), 0L)
    open <- setdiff(started, ended)
    if (length(open)) {
      victim <- open[[1L]]
      starts <- which(vapply(fields, function(f) f[[1L]] == "START" &&
                               f[[2L]] == as.character(victim), TRUE))
      label <- fields[[max(starts)]][[3L]]
      in_peer <- any(vapply(fields, function(f) f[[1L]] == "PEER" &&
                              f[[2L]] == as.character(victim), TRUE))
      class <- if (rc %in% c(124L, 137L)) "hang" else if (in_peer) "peer_crash" else "crash"
      done[[length(done) + 1L]] <- data.frame(
        id = victim, label = label, class = class,
        detail = sprintf("child exit status %d", rc), size = NA_real_, stringsAsFactors = FALSE)
      ended <- c(ended, victim)
    } else if (rc != 0L && !length(ended)) {
      # the child died before its first case: report the batch once
      done[[length(done) + 1L]] <- data.frame(id = todo, label = "?", class = "crash",
                                              detail = sprintf("child failed to start (status %d)", rc),
                                              size = NA_real_, stringsAsFactors = FALSE)
      ended <- todo
    }
    todo <- setdiff(todo, ended)
  }
  do.call(rbind, done)
}

main <- function() {
  opts <- parse_args(commandArgs(trailingOnly = TRUE))
  dir <- script_dir()
  source(file.path(dir, "classify.R"))
  t0 <- proc.time()[["elapsed"]]
  res <- if (nzchar(opts$summarise)) {
    utils::read.delim(opts$summarise, stringsAsFactors = FALSE, quote = "")
  } else run_all(opts, dir)
  if (nzchar(opts$out) && !nzchar(opts$summarise))
    utils::write.table(res, opts$out, sep = "\t", row.names = FALSE, quote = FALSE)
  if (nzchar(opts$table)) writeLines(markdown_table(res), opts$table)
  report(res, opts, proc.time()[["elapsed"]] - t0)
  if (nzchar(opts$dump)) failure_summary(res, opts, dir)
  quit(status = if (any(res$class %in% .bad_classes)) 1L else 0L)
}

run_all <- function(opts, dir) {
  ids <- seq_len(opts$cases)
  batches <- split(ids, ceiling(ids / opts$batch))
  parts <- parallel::mclapply(batches, run_batch, dir = dir, opts = opts,
                              mc.cores = opts$jobs, mc.preschedule = FALSE)
  failed_workers <- vapply(parts, inherits, TRUE, what = "try-error")
  if (any(failed_workers)) stop("a fuzz worker failed: ", parts[failed_workers][[1L]], call. = FALSE)
  res <- do.call(rbind, parts)
  res[order(res$id), ]
}

# Per mutation: cases, wrong statuses, failed certificates, and the other
# outcomes but the passing claims (errors and faults by kind), as Markdown.
markdown_table <- function(res) {
  mutation <- sub(":.*$", "", sub("^[^/]*/", "", res$label))
  rows <- vapply(unique(mutation), function(m) {
    cls <- res$class[mutation == m]
    other <- table(cls[!cls %in% c("certified", "uncertain", "accepted", "wrong_status",
                                   "bad_certificate")])
    kinds <- if (length(other)) paste(names(other), other, sep = " ", collapse = ", ") else "none"
    sprintf("| %s | %d | %d | %d | %s |", m, length(cls), sum(cls == "wrong_status"),
            sum(cls == "bad_certificate"), kinds)
  }, "")
  c("| class | cases | wrong statuses | failed certificates | errors by kind |",
    "|---|---|---|---|---|", unname(rows))
}

report <- function(res, opts, seconds) {
  classes <- c("clear_error", "certified", "uncertain", "peer_crash", "accepted", "foreign_error",
               "callback_error", "skipped", .bad_classes)
  cat(sprintf("socp() fuzz: %d cases, seed %d%s, %.0f s\n\n", nrow(res), opts$seed,
              if (nzchar(opts$classes)) paste0(", classes ", opts$classes) else "", seconds))
  counts <- table(factor(res$class, levels = union(classes, unique(res$class))))
  print(data.frame(class = names(counts), cases = as.integer(counts),
                   bad = names(counts) %in% .bad_classes), row.names = FALSE)
  cat("\nstatuses returned (certified and uncertain):\n")
  st <- res$detail[res$class %in% c("certified", "uncertain")]
  if (length(st)) print(table(st)) else cat("  none\n")
  mutation <- sub(":.*$", "", sub("^[^/]*/", "", res$label))
  cat("\nby mutation (cases per class):\n")
  by <- table(mutation, factor(res$class, levels = union(classes, unique(res$class))), dnn = NULL)
  print(by[, colSums(by) > 0, drop = FALSE])
  bad <- res[res$class %in% .bad_classes, ]
  if (nrow(bad)) {
    cat("\nbad cases (rebuild with fuzz_case(id, seed) from tests/fuzz/cases.R):\n")
    for (k in seq_len(min(nrow(bad), 300L)))
      cat(sprintf("  %5d %-36s %-14s %s\n", bad$id[k], bad$label[k], bad$class[k], bad$detail[k]))
    if (nrow(bad) > 300L) cat(sprintf("  ... and %d more (--out lists every case)\n", nrow(bad) - 300L))
  }
  n_bad <- sum(res$class %in% .bad_classes)
  cat(sprintf("\nfuzz: %d passed, %d failed\n", nrow(res) - n_bad, n_bad))
}

# What each bad class stands for in the summary of a long run.
.kind_words <- c(bad_certificate = "false certificate",
                 wrong_status = "optimal (or target) outside its own tolerance or refuted",
                 inaccurate_off = "_inaccurate beyond 1e-4 of the optimum, or no feasible x",
                 unsolved = "Clarabel solves it, socp() does not",
                 crash = "crash", hang = "hang", internal_error = "R error not of the package",
                 interface_fault = "interface fault (interrupts, ROI, methods, callbacks)",
                 warning_storm = "warning storm", harness_error = "harness error")

# The summary of a long run by kind of failure, with the smallest failing
# case of each kind (by its size, then its id) rebuilt here: its label,
# detail and a literal R snippet that reproduces it, written to
# opts$dump (the snippets, as R) and opts$dump with ".rds" (the cases).
failure_summary <- function(res, opts, dir) {
  bad <- res[res$class %in% .bad_classes, ]
  cat(sprintf("\nfailures by kind (%d cases, seed %d):\n", nrow(res), opts$seed))
  if (!nrow(bad)) {
    cat("  none\n")
    writeLines("# no failing case", opts$dump)
    return(invisible())
  }
  suppressPackageStartupMessages({
    library(Vantor)
    library(Matrix)
  })
  for (f in c("cases.R", "edge.R", "qp.R")) source(file.path(dir, f))
  source(file.path(dir, "..", "testthat", "helper-peers.R"))
  classes <- if (nzchar(opts$classes)) strsplit(opts$classes, ",", fixed = TRUE)[[1L]]
  kinds <- names(sort(table(bad$class), decreasing = TRUE))
  snippets <- character(0)
  cases <- list()
  for (k in kinds) {
    these <- bad[bad$class == k, ]
    these <- these[order(is.na(these$size), these$size, these$id), ]
    top <- these[1L, ]
    mutation <- sub(":.*$", "", sub("^[^/]*/", "", these$label))
    counts <- sort(table(sub("[+].*$", "", mutation)), decreasing = TRUE)
    cat(sprintf("\n%-16s %6d  %s\n  by mutation: %s\n  smallest: case %d (%s, size %g): %s\n",
                k, nrow(these), .kind_words[[k]],
                paste(names(counts), counts, sep = " ", collapse = ", "),
                top$id, top$label, top$size, top$detail))
    snippets <- c(snippets, sprintf("## %s: %s (%d cases)", k, .kind_words[[k]], nrow(these)), "")
    # the smallest of each mutation, the kind's smallest first
    firsts <- these[!duplicated(sub("[+].*$", "", mutation)), ]
    for (i in seq_len(nrow(firsts))) {
      one <- firsts[i, ]
      case <- tryCatch(fuzz_case(one$id, opts$seed, classes), error = function(e) NULL)
      cases[[sprintf("%s/%d", k, one$id)]] <- case
      snippets <- c(snippets, sprintf("### case %d, %s (size %g): %s", one$id, one$label, one$size,
                                      one$detail), case_snippet(case, one, opts, classes), "")
    }
  }
  writeLines(c("library(Vantor)", "", snippets), opts$dump)
  saveRDS(cases, paste0(opts$dump, ".rds"))
  cat(sprintf("\nthe smallest case of each kind: %s (R), %s.rds (the cases)\n", opts$dump,
              opts$dump))
}

# A case as R: its literal call when it has one, else socp() on its
# arguments, with the line that rebuilds it from its id.
case_snippet <- function(case, top, opts, classes) {
  rebuild <- sprintf("# rebuilt by: fuzz_case(%d, %d%s) of tests/fuzz/cases.R", top$id, opts$seed,
                     if (length(classes)) paste0(", ", deparse(classes)) else "")
  if (is.null(case)) return(rebuild)
  body <- if (!is.null(case$repro)) case$repro else if (!is.null(case$args))
    repro_call("socp", case$args) else "# (a call of its own: see the rebuild line)"
  c(rebuild, body)
}

main()
