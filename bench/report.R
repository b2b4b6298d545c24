# Writes bench/results.md and bench/solve_time.png from the raw results of
# one run of bench/run.sh.
#   Rscript bench/report.R WORKDIR BENCHDIR
args <- commandArgs(trailingOnly = TRUE)
work <- args[1]; bench <- args[2]
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
source(file.path(here, "common.R"))
res <- file.path(work, "results")

kv <- function(path) {
  l <- readLines(path)
  setNames(sub("^\\S+ ?", "", l), sub(" .*", "", l))
}
mach <- kv(file.path(res, "machine.txt"))
cols <- c("solver", "name", "time", "iterations", "status", "pobj", "dobj",
          "reps", "inner")
read_res <- function(blas) {
  p <- file.path(res, paste0(blas, ".csv"))
  if (!file.exists(p) || file.size(p) == 0) return(NULL)
  d <- read.csv(p, header = FALSE, col.names = cols, stringsAsFactors = FALSE)
  d$blas <- blas
  d
}
alt_threads <- if (!is.na(mach["threads_alt"]) && nzchar(trimws(mach[["threads_alt"]])))
  strsplit(trimws(mach[["threads_alt"]]), " +")[[1]] else character(0)
R <- do.call(rbind, c(list(read_res("openblas"), read_res("ref")),
                      lapply(paste0("threads_", alt_threads), read_res)))
metas <- do.call(rbind, lapply(list_instances(work), function(d) {
  m <- read_meta(d)
  data.frame(name = m$name, family = m$family, size = as.integer(m$size),
             n = as.integer(m$n), m = as.integer(m$m), L = as.integer(m$L))
}))
fam_order <- c("dense", "small_cones", "large_cones", "portfolio", "robust_ls", "sum_dist",
               "halfspaces")
fam_label <- c(dense = "random dense", small_cones = "many small cones",
               large_cones = "few large cones", portfolio = "portfolio",
               robust_ls = "robust least squares", sum_dist = "sum of distances",
               halfspaces = "linear inequalities")
metas <- metas[order(match(metas$family, fam_order), metas$size), ]
solvers <- c("core", "socp", "ecos", "cvxopt")
have <- intersect(solvers, unique(R$solver))
vantor <- if ("socp" %in% have) "socp" else "core"

get <- function(blas, solver, name, field) {
  r <- R[R$blas == blas & R$solver == solver & R$name == name, ]
  if (!nrow(r)) return(NA)
  r[[field]][1]
}
ok_status <- c(core = "rel", socp = "optimal", ecos = "optimal", cvxopt = "optimal")
fmt_t <- function(t) ifelse(is.na(t), "n/a",
                            ifelse(t < 1e-2, sprintf("%.2f ms", t * 1e3),
                                   ifelse(t < 1, sprintf("%.1f ms", t * 1e3),
                                          sprintf("%.2f s", t))))
fmt_r <- function(r) ifelse(is.na(r), "n/a", ifelse(r >= 10, sprintf("%.0f", r),
                                                    ifelse(r >= 0.1, sprintf("%.2f", r),
                                                           sprintf("%.3f", r))))

md <- character(0)
out <- function(...) md <<- c(md, paste0(...))
out("# Vantor benchmark results")
out("")
out("Written by `bash bench/run.sh", if (mach[["mode"]] == "quick") " quick" else "",
    "` (see bench/README.md); every number below comes from that one run.")
out("")
out("## Machine")
out("")
out("| | |")
out("|---|---|")
out("| date | ", mach[["date"]], " |")
out("| CPU | ", mach[["cpu"]], ", ", mach[["cores"]], " cores (KVM guest; other jobs may share it) |")
out("| BLAS threads | ", mach[["threads"]], " for every solver (OPENBLAS_NUM_THREADS) |")
out("| fast BLAS | OpenBLAS ", mach[["openblas_version"]], " (pthread): `", mach[["blas_openblas"]], "` |")
out("| reference BLAS | `", mach[["blas_ref"]], "` |")
out("| R | ", mach[["R"]], "; ECOSolveR ", mach[["ecos"]], "; CVXOPT ", mach[["cvxopt"]],
    " (/usr/bin/python3) |")
out("| settings | relative gap 1e-8 for every solver; median of ", mach[["reps"]],
    " timed repetitions; core potential weight nu: ", mach[["nu"]], " |")
out("")
out("Times are wall-clock seconds of the solve alone (data conversion excluded), ",
    "median of the repetitions; a repetition of a fast solve averages several back-to-back ",
    "solves. `core` is Vantor's native core called through `.C` from the instance's strictly ",
    "feasible (x0, z0); `socp` is Vantor's `socp()` from no start, all phases. ",
    "ECOS calls no BLAS routine (its sparse LDL factorisation is its own) and is timed once; ",
    "CVXOPT and Vantor call the same system BLAS and LAPACK in each pass.")
out("")
if (vantor == "core")
  out("**socp() was not yet available in R/ when this run was made: the ratios use the core ",
      "from the given starts, which leaves out the phase that finds a start.**\n")

## main table
out("## Solve time, OpenBLAS")
out("")
hdr <- c("instance", "n", "m", "L")
for (s in have) hdr <- c(hdr, paste(s, "time"), paste(s, "it"))
hdr <- c(hdr, sprintf("ECOS / %s", vantor), sprintf("CVXOPT / %s", vantor), "agreement")
out("| ", paste(hdr, collapse = " | "), " |")
out("|", paste(rep("---", length(hdr)), collapse = "|"), "|")
rows <- list()
for (i in seq_len(nrow(metas))) {
  nm <- metas$name[i]
  cells <- c(nm, metas$n[i], metas$m[i], metas$L[i])
  objs <- c()
  for (s in have) {
    t <- get("openblas", s, nm, "time"); it <- get("openblas", s, nm, "iterations")
    st <- get("openblas", s, nm, "status")
    flag <- if (!is.na(st) && st != ok_status[[s]]) paste0(" (", st, ")") else ""
    cells <- c(cells, paste0(fmt_t(t), flag), ifelse(is.na(it), "n/a", it))
    objs[s] <- get("openblas", s, nm, "pobj")
  }
  tv <- get("openblas", vantor, nm, "time")
  re <- get("openblas", "ecos", nm, "time") / tv
  rc <- get("openblas", "cvxopt", nm, "time") / tv
  o <- objs[is.finite(objs)]
  agree <- if (length(o) >= 2) max(abs(o - median(o))) / max(abs(median(o)), 1e-300) else NA
  cells <- c(cells, fmt_r(re), fmt_r(rc),
             ifelse(is.na(agree), "n/a", sprintf("%.1e", agree)))
  out("| ", paste(cells, collapse = " | "), " |")
  rows[[nm]] <- data.frame(name = nm, family = metas$family[i], n = metas$n[i],
                           size = metas$size[i],
                           ecos_ratio = re, cvxopt_ratio = rc, agree = agree)
}
rows <- do.call(rbind, rows)
out("")
out("`it` = iterations (for socp() all phases together). Ratios above 1 mean Vantor is ",
    "faster. `agreement` = largest relative distance of a solver's primal objective ",
    "from the median over the solvers (the optimum agrees to 1e-6 when it is below 1e-6).")
out("")
bad <- rows[!is.na(rows$agree) & rows$agree > 1e-6, ]
if (nrow(bad)) {
  out("**Disagreement above 1e-6:** ", paste(bad$name, collapse = ", "), ".\n")
} else out("All solvers agree on every instance to within ",
           sprintf("%.0e", max(rows$agree, na.rm = TRUE)), " relative.\n")

## ratios per family
out("### Where Vantor is faster and where it is slower")
out("")
out("| family | sizes | ECOS / ", vantor, " | CVXOPT / ", vantor, " | size >= 200: ECOS / ", vantor, " | CVXOPT / ", vantor, " |")
out("|---|---|---|---|---|---|")
for (f in fam_order) {
  r <- rows[rows$family == f, ]
  if (!nrow(r)) next
  big <- r[r$size >= 200, ]
  rng <- function(v) if (all(is.na(v))) "n/a" else
    paste0(fmt_r(min(v, na.rm = TRUE)), " .. ", fmt_r(max(v, na.rm = TRUE)))
  out("| ", fam_label[[f]], " | ", paste(range(metas$size[metas$family == f]), collapse = "..."),
      " | ", rng(r$ecos_ratio), " | ", rng(r$cvxopt_ratio), " | ",
      if (nrow(big)) rng(big$ecos_ratio) else "-", " | ",
      if (nrow(big)) rng(big$cvxopt_ratio) else "-", " |")
}
out("")

## iterations
out("## Iterations")
out("")
out("Median iteration count per family (OpenBLAS run).")
out("")
out("| family | ", paste(have, collapse = " | "), " | ", vantor, " / CVXOPT |")
out("|---|", paste(rep("---", length(have) + 1), collapse = "|"), "|")
allit <- list()
for (f in c(fam_order, "all")) {
  nms <- if (f == "all") metas$name else metas$name[metas$family == f]
  med <- sapply(have, function(s) {
    v <- R$iterations[R$blas == "openblas" & R$solver == s & R$name %in% nms]
    if (length(v)) median(as.numeric(v), na.rm = TRUE) else NA
  })
  if (f != "all" && all(is.na(med))) next
  out("| ", if (f == "all") "**all instances**" else fam_label[[f]], " | ",
      paste(ifelse(is.na(med), "n/a", format(med)), collapse = " | "), " | ",
      fmt_r(if ("cvxopt" %in% have) med[[vantor]] / med[["cvxopt"]] else NA), " |")
}
out("")

# deviation from centrality of an instance's own (x0, z0)
start_dev <- function(nm) {
  inst <- read_instance(file.path(work, "instances", nm))
  u <- drop(inst$A %*% inst$x0) + inst$b
  end <- cumsum(inst$cones); st <- end - inst$cones + 1L
  det <- function(v) vapply(seq_along(st), function(j) {
    b <- v[st[j]:end[j]]; N <- length(b); b[N]^2 - sum(b[-N]^2) }, 0)
  L <- length(inst$cones); gap <- sum(u * inst$z0)
  2 * L * (log(gap) - log(L)) - sum(log(det(inst$z0)) + log(det(u)))
}

## socp() phases
phf <- file.path(res, "phases_openblas.csv")
if (file.exists(phf) && file.size(phf) > 0) {
  ph <- read.csv(phf, header = FALSE, stringsAsFactors = FALSE,
                 col.names = c("name", "feas", "opt", "total", "dev_feas", "dev_opt"))
  ph <- ph[!duplicated(ph$name), ]
  out("### socp(): iterations by phase")
  out("")
  out("Feasibility phase (skipped when b is already inside the cones) and optimisation ",
      "phase, with the deviation from centrality of each phase's starting point ",
      "(2L(ln gap - ln L) - sum ln det z_j - sum ln det u_j, 0 when centred; the ",
      "iterations a potential-reduction method needs grow with it). `core` is the core ",
      "from the instance's own (x0, z0), whose deviation is in the last column.")
  out("")
  out("| instance | feasibility | optimisation | total | core | start deviation: feasibility | optimisation | core |")
  out("|---|---|---|---|---|---|---|---|")
  for (i in seq_len(nrow(metas))) {
    k <- match(metas$name[i], ph$name)
    if (is.na(k)) next
    out("| ", ph$name[k], " | ", ph$feas[k], " | ", ph$opt[k], " | ", ph$total[k], " | ",
        get("openblas", "core", ph$name[k], "iterations"), " | ",
        ifelse(is.na(ph$dev_feas[k]), "-", format(signif(ph$dev_feas[k], 3))), " | ",
        format(signif(ph$dev_opt[k], 3)), " | ", format(signif(start_dev(ph$name[k]), 3)), " |")
  }
  out("")
}

## BLAS bound
bfile <- file.path(res, "bound.txt")
if (file.exists(bfile)) {
  out("## The BLAS bound (dense family)")
  out("")
  if (!is.na(mach["bound_date"]) && mach[["bound_date"]] != mach[["date"]])
    out("Measured at ", mach[["bound_date"]], " (the bound stage of run.sh, `BENCH_STAGES=\"bound report\"`).\n")
  out("`bound` = time of exactly the BLAS and LAPACK calls one iteration of the core makes, ",
      "timed in isolation by bench/blas_bound.cpp on the instance's data at the iterate ",
      "half-way through the run (Newton matrix: per cone dsyrk, dsyr, dgemv, dsyr; the ",
      "right-hand-side dgemv; dposvx; du, dz and the gap rates; the update; and the ",
      "plane-search and dgrad calls times their measured mean count per iteration). ",
      "`core / iter (suite)` = the core's solve time in the table above divided by its ",
      "iterations; `core / iter (adjacent)` = the same, measured again interleaved with the ",
      "bound (bound, solves, bound, solves, bound; each run of solves warms up for a second ",
      "and then times at least 2 solves and 2 s of them), since the speed of this shared ",
      "machine drifts over minutes. Both the bound and the adjacent time are the least over ",
      "their repetitions. `ratio` = adjacent / bound: the core's own overhead (loops, copies, the ",
      "`.C` call, about 30 us per call, which dominates at the smallest sizes) on top of its ",
      "BLAS calls.")
  out("")
  out("| BLAS | instance | n | tries / it | dgrad / it | Newton + solve | bound | core / iter (suite) | core / iter (adjacent) | ratio |")
  out("|---|---|---|---|---|---|---|---|---|---|")
  bound_rows <- list()
  for (l in readLines(bfile)) {
    p <- strsplit(l, " ")[[1]]
    blas <- p[1]; nm <- p[2]
    v <- setNames(as.numeric(p[seq(4, length(p), 2)]), p[seq(3, length(p) - 1, 2)])
    t <- get(blas, "core", nm, "time"); it <- get(blas, "core", nm, "iterations")
    per <- t / as.numeric(it)
    adj <- if ("core_before" %in% names(v)) min(v[["core_before"]], v[["core_after"]]) else per
    bound_rows[[length(bound_rows) + 1L]] <- data.frame(blas = blas, name = nm,
      n = metas$n[metas$name == nm], ratio = adj / v[["bound"]])
    out("| ", if (blas == "ref") "reference" else "OpenBLAS", " | ", nm, " | ",
        metas$n[metas$name == nm], " | ", sprintf("%.1f", v[["tries"]]), " | ",
        sprintf("%.1f", v[["dgrads"]]), " | ", fmt_t(v[["newton"]]), " | ",
        fmt_t(v[["bound"]]), " | ", fmt_t(per), " | ", fmt_t(adj), " | ",
        sprintf("%.2f", adj / v[["bound"]]), " |")
  }
  out("")
}

## reference BLAS vs OpenBLAS
if (!is.null(R) && any(R$blas == "ref")) {
  out("## Reference BLAS against OpenBLAS")
  out("")
  rs <- intersect(c("core", "socp", "cvxopt"), unique(R$solver[R$blas == "ref"]))
  out("| instance | ", paste(sprintf("%s ref | %s OpenBLAS | speed-up", rs, rs), collapse = " | "), " |")
  out("|---|", paste(rep("---|---|---", length(rs)), collapse = "|"), "|")
  for (nm in metas$name) {
    if (!any(R$blas == "ref" & R$name == nm)) next
    cells <- nm
    for (s in rs) {
      a <- get("ref", s, nm, "time"); b <- get("openblas", s, nm, "time")
      cells <- c(cells, fmt_t(a), fmt_t(b), fmt_r(a / b))
    }
    out("| ", paste(cells, collapse = " | "), " |")
  }
  out("")
}

## threads
if (length(alt_threads) && !is.null(R) && any(startsWith(R$blas, "threads_"))) {
  counts <- c(mach[["threads"]], alt_threads)
  out("## BLAS threads")
  out("")
  out("OpenBLAS with ", paste(counts, collapse = ", "), " threads on the largest instances ",
      "(", mach[["cores"]], " cores; `socp` with its default `threads = NULL`, which keeps ",
      "the BLAS's setting on these sizes). Times as above; `best` = the fastest count's ",
      "speed-up over ", mach[["threads"]], " thread(s).")
  out("")
  out("| solver | instance | ", paste(counts, "thread(s)", collapse = " | "), " | best |")
  out("|---|---|", strrep("---|", length(counts)), "---|")
  thr <- R[startsWith(R$blas, "threads_"), ]
  for (s in intersect(c("core", "socp", "cvxopt"), unique(thr$solver))) {
    for (nm in unique(thr$name[thr$solver == s])) {
      t1 <- get("openblas", s, nm, "time")
      ts <- c(t1, vapply(alt_threads, function(k)
        as.numeric(get(paste0("threads_", k), s, nm, "time")), 0))
      best <- which.min(ts)
      out("| ", s, " | ", nm, " | ", paste(vapply(ts, fmt_t, ""), collapse = " | "),
          " | ", fmt_r(t1 / ts[best]), " (", counts[best], ") |")
    }
  }
  out("")
}

## profiles
pf <- file.path(res, "perf_dso.txt")
if (file.exists(pf) && file.size(pf) > 0) {
  out("## Profile of the core on the largest dense instance (perf, cpu-clock samples)")
  out("")
  out("By shared object (20 iterations, one R process):")
  out("")
  out("```")
  md <- c(md, readLines(pf))
  out("```")
  out("")
}
cg <- file.path(res, "callgrind.txt")
if (file.exists(cg) && file.size(cg) > 0) {
  l <- readLines(cg)
  rx <- "^\\s*([0-9,]+) \\([ 0-9.]+%\\)\\s+(.*) \\[(.*)\\]$"
  l <- l[grepl(rx, l)]
  ir <- as.numeric(gsub(",", "", sub(rx, "\\1", l)))
  fn <- sub(rx, "\\2", l); obj <- basename(sub(rx, "\\3", l))
  fn <- sub("^[^:]*:", "", fn)
  tot <- sum(ir)
  out("## Profile of the core on the largest dense instance (callgrind)")
  out("")
  out("Instructions executed inside `socp()` only (valgrind --tool=callgrind ",
      "--toggle-collect=socp, ", mach[["prof_iters"]], " iterations, OpenBLAS; valgrind ",
      "makes OpenBLAS pick its Haswell kernels). Total ", format(tot, big.mark = ","),
      " instructions.")
  out("")
  out("| shared object | instructions | share |")
  out("|---|---|---|")
  by <- sort(tapply(ir, obj, sum), decreasing = TRUE)
  for (k in names(by)) out("| ", k, " | ", format(by[[k]], big.mark = ","), " | ",
                           sprintf("%.2f%%", 100 * by[[k]] / tot), " |")
  out("")
  mine <- obj == "Vantor.so"
  out("Vantor's own code, by function:")
  out("")
  out("| function | instructions | share of all |")
  out("|---|---|---|")
  o <- order(-ir[mine])
  for (i in head(which(mine)[o], 12)) out("| `", gsub("\\|", "/", fn[i]), "` | ",
                                          format(ir[i], big.mark = ","), " | ",
                                          sprintf("%.3f%%", 100 * ir[i] / tot), " |")
  out("")
  out("Largest functions overall:")
  out("")
  out("| function | object | share |")
  out("|---|---|---|")
  for (i in head(order(-ir), 12)) out("| `", fn[i], "` | ", obj[i], " | ",
                                      sprintf("%.2f%%", 100 * ir[i] / tot), " |")
  out("")
}
# The marked sections (real-world instances, small problems, batches, hostile
# input) are written by their own scripts and kept as they are.
results_md <- file.path(bench, "results.md")
if (file.exists(results_md)) md <- c(md, marked_sections(readLines(results_md)))
writeLines(md, results_md)

## plot
png(file.path(bench, "solve_time.png"), width = 1900, height = 950, res = 110)
op <- par(mfrow = c(2, 4), mar = c(4.2, 4.2, 2.5, 1), oma = c(0, 0, 2, 0))
col <- c(core = "#1b9e77", socp = "#d95f02", ecos = "#7570b3", cvxopt = "#e7298a")
pch <- c(core = 16, socp = 17, ecos = 15, cvxopt = 18)
for (f in fam_order) {
  nms <- metas$name[metas$family == f]
  if (!length(nms)) next
  x <- metas$n[metas$family == f]
  series <- list()
  for (s in have) series[[s]] <- sapply(nms, function(nm) get("openblas", s, nm, "time"))
  refcore <- sapply(nms, function(nm) get("ref", "core", nm, "time"))
  yr <- range(c(unlist(series), refcore), na.rm = TRUE)
  plot(range(x), yr, log = "xy", type = "n", xlab = "n (variables)",
       ylab = "solve time (s)", main = fam_label[[f]])
  grid(equilogs = FALSE)
  for (s in have) {
    y <- series[[s]]
    lines(x, y, col = col[[s]], lwd = 2); points(x, y, col = col[[s]], pch = pch[[s]])
  }
  if (any(!is.na(refcore))) lines(x, refcore, col = col[["core"]], lty = 2, lwd = 1.5)
}
legend("bottomright", bty = "n", cex = 0.9,
       legend = c(paste(c(core = "Vantor core (given start)", socp = "Vantor socp()",
                          ecos = "ECOS", cvxopt = "CVXOPT")[have], "(OpenBLAS)"),
                  "Vantor core, reference BLAS"),
       col = c(col[have], col[["core"]]), lty = c(rep(1, length(have)), 2),
       pch = c(pch[have], NA), lwd = 2)
mtext(sprintf("Solve time against size, relative gap 1e-8, %s threads (%s)",
              mach[["threads"]], mach[["date"]]), outer = TRUE, cex = 1.1)
par(op)
invisible(dev.off())
