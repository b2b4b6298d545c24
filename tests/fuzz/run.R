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
               batch = 25L, `time-limit` = 30, out = "", classes = "", table = "")
  i <- 1L
  while (i <= length(argv)) {
    key <- sub("^--", "", argv[[i]])
    if (!key %in% names(opts) || i == length(argv))
      stop(sprintf("unknown or incomplete option: %s", argv[[i]]), call. = FALSE)
    text <- key %in% c("out", "classes", "table")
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
        detail = sprintf("child exit status %d", rc), stringsAsFactors = FALSE)
      ended <- c(ended, victim)
    } else if (rc != 0L && !length(ended)) {
      # the child died before its first case: report the batch once
      done[[length(done) + 1L]] <- data.frame(id = todo, label = "?", class = "crash",
                                              detail = sprintf("child failed to start (status %d)", rc),
                                              stringsAsFactors = FALSE)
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
  ids <- seq_len(opts$cases)
  batches <- split(ids, ceiling(ids / opts$batch))
  t0 <- proc.time()[["elapsed"]]
  parts <- parallel::mclapply(batches, run_batch, dir = dir, opts = opts,
                              mc.cores = opts$jobs, mc.preschedule = FALSE)
  failed_workers <- vapply(parts, inherits, TRUE, what = "try-error")
  if (any(failed_workers)) stop("a fuzz worker failed: ", parts[failed_workers][[1L]], call. = FALSE)
  res <- do.call(rbind, parts)
  res <- res[order(res$id), ]
  if (nzchar(opts$out))
    utils::write.table(res, opts$out, sep = "\t", row.names = FALSE, quote = FALSE)
  if (nzchar(opts$table)) writeLines(markdown_table(res), opts$table)
  report(res, opts, proc.time()[["elapsed"]] - t0)
  quit(status = if (any(res$class %in% .bad_classes)) 1L else 0L)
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
    for (k in seq_len(nrow(bad)))
      cat(sprintf("  %5d %-36s %-14s %s\n", bad$id[k], bad$label[k], bad$class[k], bad$detail[k]))
  }
  n_bad <- sum(res$class %in% .bad_classes)
  cat(sprintf("\nfuzz: %d passed, %d failed\n", nrow(res) - n_bad, n_bad))
}

main()
