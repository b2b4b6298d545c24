# Shared helpers of the benchmark scripts: the on-disk instance format and
# small utilities. Sourced by generate.R, run_r.R and the other R scripts here.
#
# One instance is one directory holding
#   meta.txt    "key value" lines: name, family, size, n, m, L, seed, sparse
#   cones.txt   the L cone sizes, one per line (head first, tail LAST)
#   A.bin       m x n doubles, column-major, little-endian
#   b.bin f.bin the offset (m) and the cost (n)
#   x0.bin      a primal point with every block of A x0 + b strictly inside
#   z0.bin      a dual point strictly inside every cone with A'z0 = f
# The problem is: minimise f'x subject to A x + b in the product of cones.
# Python reads the same files with the array module (bench/run_cvxopt.py).

write_dbl <- function(v, path) {
  con <- file(path, "wb")
  on.exit(close(con))
  writeBin(as.double(v), con, size = 8L, endian = "little")
}

read_dbl <- function(path, len) {
  con <- file(path, "rb")
  on.exit(close(con))
  v <- readBin(con, "double", n = len, size = 8L, endian = "little")
  if (length(v) != len) stop("short read in ", path)
  v
}

write_instance <- function(dir, inst) {
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  m <- nrow(inst$A); n <- ncol(inst$A)
  stopifnot(sum(inst$cones) == m, length(inst$b) == m, length(inst$f) == n,
            length(inst$x0) == n, length(inst$z0) == m)
  meta <- c(name = inst$name, family = inst$family, size = inst$size,
            n = n, m = m, L = length(inst$cones), seed = inst$seed,
            sparse = as.integer(mean(inst$A != 0) < 0.2))
  writeLines(paste(names(meta), meta), file.path(dir, "meta.txt"))
  writeLines(as.character(inst$cones), file.path(dir, "cones.txt"))
  write_dbl(inst$A, file.path(dir, "A.bin"))
  write_dbl(inst$b, file.path(dir, "b.bin"))
  write_dbl(inst$f, file.path(dir, "f.bin"))
  write_dbl(inst$x0, file.path(dir, "x0.bin"))
  write_dbl(inst$z0, file.path(dir, "z0.bin"))
}

read_meta <- function(dir) {
  l <- strsplit(readLines(file.path(dir, "meta.txt")), " ", fixed = TRUE)
  setNames(lapply(l, function(p) paste(p[-1], collapse = " ")),
           vapply(l, `[`, "", 1))
}

read_instance <- function(dir) {
  meta <- read_meta(dir)
  n <- as.integer(meta$n); m <- as.integer(meta$m)
  list(name = meta$name, family = meta$family, size = as.integer(meta$size),
       n = n, m = m, cones = as.integer(readLines(file.path(dir, "cones.txt"))),
       A = matrix(read_dbl(file.path(dir, "A.bin"), m * n), m, n),
       b = read_dbl(file.path(dir, "b.bin"), m),
       f = read_dbl(file.path(dir, "f.bin"), n),
       x0 = read_dbl(file.path(dir, "x0.bin"), n),
       z0 = read_dbl(file.path(dir, "z0.bin"), m),
       sparse = meta$sparse == "1")
}

list_instances <- function(work) {
  d <- list.dirs(file.path(work, "instances"), recursive = FALSE)
  d[file.exists(file.path(d, "meta.txt"))]
}

# Per-cone minimum of [v,v]_j and of the tail: both must be > 0 for a point
# strictly inside the product of cones (head first, tail last).
cone_margin <- function(v, cones) {
  end <- cumsum(cones); start <- end - cones + 1L
  det <- tl <- numeric(length(cones))
  for (j in seq_along(cones)) {
    blk <- v[start[j]:end[j]]
    t <- blk[cones[j]]
    det[j] <- t * t - sum(blk[-cones[j]]^2)
    tl[j] <- t
  }
  c(det = min(det), tail = min(tl))
}

# Selected instance names for a quick run (BENCH_QUICK=1): the small sizes.
bench_env <- function(name, default) {
  v <- Sys.getenv(name, "")
  if (nzchar(v)) v else default
}

now <- function() as.numeric(Sys.time())   # microsecond resolution on Linux

# Median wall time of solve() over `reps` repetitions. A repetition of a
# fast solve runs it `inner` times back to back (so that one repetition
# lasts at least `min_rep` seconds) and counts the mean. The first call is a
# warm-up whose result is returned (every call gives the same result); when
# it takes `long_solve` seconds or more it counts as the first repetition.
time_solve <- function(solve, reps = 5L, min_rep = 0.05, long_solve = 1) {
  t0 <- now(); res <- solve(); t1 <- now() - t0
  inner <- max(1L, as.integer(ceiling(min_rep / max(t1, 1e-6))))
  times <- numeric(reps)
  first <- 1L
  # a solve of a second or more needs no warm-up: the first one is timed
  if (t1 >= long_solve) { times[1L] <- t1; first <- 2L }
  for (r in seq(first, length.out = reps - first + 1L)) {
    t0 <- now()
    for (i in seq_len(inner)) solve()
    times[r] <- (now() - t0) / inner
  }
  list(result = res, time = stats::median(times), times = times,
       inner = inner)
}

# The potential weight of the core runs: BENCH_NU (run.sh sets 5). One call
# of the core keeps one nu; socp()'s automatic nu starts from
# min(50, max(8, 8 L^(1/4))) and adapts it during the run, which a single
# call cannot do, and at that starting value held fixed the core stalls on
# the portfolios (the 1000-iteration limit at 400 assets). nu = 5 has the
# lowest median iteration count from the given starts over the families
# (bench/nu_sweep.R).
core_nu <- function() as.numeric(bench_env("BENCH_NU", "5"))

# Median time of solve() over repetitions sized to about `budget` seconds in
# all: one warm-up call (its result is returned), then N = budget / t calls
# (at least `min_calls`) in up to `groups` groups of back-to-back calls; the
# time is the median of the groups' mean times.  Timing groups, not single
# calls, keeps R's garbage collections in the figure, as a user meets them.
time_budget <- function(solve, budget = 0.2, groups = 7L, min_calls = 3L) {
  t0 <- now(); res <- solve(); t1 <- now() - t0
  calls <- max(min_calls, as.integer(round(budget / max(t1, 1e-7))))
  g <- min(groups, calls)
  inner <- max(1L, calls %/% g)
  times <- vapply(seq_len(g), function(k) {
    t0 <- now()
    for (i in seq_len(inner)) solve()
    (now() - t0) / inner
  }, 0)
  list(result = res, time = stats::median(times), calls = g * inner)
}

# Replaces the section between "<!-- tag: begin -->" and "<!-- tag: end -->"
# of a markdown file by `lines` (which carry the two markers), or appends
# it; the rest of the file is kept as it is.
section_markers <- function(tag) sprintf(c("<!-- %s: begin -->", "<!-- %s: end -->"), tag)

replace_section <- function(path, tag, lines) {
  mk <- section_markers(tag)
  old <- if (file.exists(path)) readLines(path) else character(0)
  b <- match(mk[1], old); e <- match(mk[2], old)
  new <- if (!is.na(b) && !is.na(e) && e > b)
    c(old[seq_len(b - 1L)], lines, old[-seq_len(e)]) else
    c(old, if (length(old) && nzchar(old[length(old)])) "", lines)
  writeLines(new, path)
}

# Every marked section of a markdown file ("<!-- tag: begin -->" to its
# end marker), in their order: the parts other scripts write.
marked_sections <- function(lines) {
  b <- grep("^<!-- [A-Za-z0-9_-]+: begin -->$", lines)
  unlist(lapply(b, function(i) {
    tag <- sub("^<!-- (.*): begin -->$", "\\1", lines[i])
    e <- match(section_markers(tag)[2], lines[-seq_len(i)]) + i
    if (is.na(e)) character(0) else c(lines[i:e], "")
  }))
}
