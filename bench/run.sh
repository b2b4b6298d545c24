#!/bin/bash
# The benchmark suite, in one command (see bench/README.md):
#
#   bash bench/run.sh            # everything: writes bench/results.md and
#                                # bench/solve_time.png
#   bash bench/run.sh quick      # the small sizes only, a minute or two
#   bash bench/run.sh realworld  # only socp() and the peers on the real-world
#                                # instances (its section of bench/results.md)
#   bash bench/run.sh small      # only socp() and the peers on every instance
#                                # with n <= 50, whole R calls (its section)
#   bash bench/run.sh batch      # only the batch of small problems: loops of
#                                # socp() and ECOS, socp_batch() (its section)
#   bash bench/run.sh sequences  # only the sequences of related problems: cold
#                                # and warm (socp_sequence()), Clarabel, ECOS
#   bash bench/run.sh models     # only the everyday models: socp(), ECOS and
#                                # Clarabel, directly and through ROI (its section)
#   bash bench/run.sh quadratic  # only socp(P =) on lasso and Huber fits
#                                # against the hand-built form and Clarabel
#   bash bench/run.sh userdata   # only the README's claims measured again on
#                                # other data (other seeds and penalties, the
#                                # portfolio written plainly)
#   bash bench/run.sh structured # only the structured models and the sum-of-norms
#                                # chain: socp() against Clarabel and ECOS (its
#                                # section; not part of the full run, about 30 min)
#
# Settings (environment):
#   BENCH_WORK     scratch directory (default ${TMPDIR:-/tmp}/vantor-bench):
#                  the package build, the instances, the raw results
#   BENCH_REPS     timed repetitions per solve (default 5; median reported)
#   BENCH_THREADS  BLAS threads for every solver (default 1)
#   BENCH_THREADS_ALT  thread counts of the extra runs on the largest instances
#                  (default "4 all", all = one per core; 0 to skip)
#   BENCH_NU       potential weight of the core runs (default 5; socp()
#                  chooses and adapts its own)
#   BENCH_REF      families also timed on the reference BLAS (default
#                  "dense"; "none" to skip, "all" for every family)
#   BENCH_SOLVERS  which of "core socp ecos cvxopt" to run (default all)
#   BENCH_REALWORLD  directory of the real-world instances (default
#                  ../shared/realworld beside the repository)
#   BENCH_RW_TIME_LIMIT, BENCH_RW_JOBS  time limit per real-world solve (s,
#                  default 120) and solves run at once (default 4)
#   BENCH_SMALL_BUDGET  seconds of timed calls per solver and small instance
#                  (default 0.2)
#   BENCH_BATCH_COUNT  problems of the batch timed (default 1000, times scaled
#                  to 10,000; 10000 for the whole batch)
#   BENCH_STRUCTURED_SIZES, BENCH_STRUCTURED_POINTS  the structured models' size
#                  factors (default "1,4") and the chain's points (default
#                  "50,100,200,400,800,1600")
#   BENCH_MODELS_BUDGET  seconds of timed calls per solver and everyday model
#                  (default 0.5)
#   BENCH_STAGES   stages to run (default "build generate solve bound profile
#                  report realworld small batch sequences models quadratic
#                  userdata"; "build MODE" in modes realworld, small, batch,
#                  sequences, models, quadratic and userdata)
#
# Nothing here changes the machine: the two BLAS builds are selected per
# process by the dynamic loader's search path (R_LD_LIBRARY_PATH for R,
# LD_LIBRARY_PATH for Python), never through update-alternatives.
set -euo pipefail

# The whole script is one function, read by bash before it runs, and it runs
# the scripts from a copy made at the start: editing bench/ while a run is
# going on cannot disturb it.
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$SRC")"
MODE="${1:-full}"
WORK="${BENCH_WORK:-${TMPDIR:-/tmp}/vantor-bench}"

main() {
mkdir -p "$WORK"
rm -rf "$WORK/scripts"
cp -r "$SRC" "$WORK/scripts"
cp "$ROOT/tests/testthat/helper-peers.R" "$WORK/scripts/"   # the peers, shared with the tests
BENCH="$WORK/scripts"
export BENCH_SCRIPTS="$BENCH"

REPS="${BENCH_REPS:-5}"
THREADS="${BENCH_THREADS:-1}"
REF="${BENCH_REF:-dense}"
SOLVERS="${BENCH_SOLVERS:-core socp ecos cvxopt}"
PY=/usr/bin/python3
MULTIARCH="$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"
LIBDIR="/usr/lib/$MULTIARCH"
OPENBLAS_DIRS="$LIBDIR/openblas-pthread"
REFBLAS_DIRS="$LIBDIR/blas:$LIBDIR/lapack"
RHOME="$(R RHOME)"
export OPENBLAS_NUM_THREADS="$THREADS" OMP_NUM_THREADS="$THREADS"
export BENCH_NU="${BENCH_NU:-5}"

for d in "$OPENBLAS_DIRS" "$LIBDIR/blas" "$LIBDIR/lapack"; do
  [ -e "$d/libblas.so.3" ] || [ -e "$d/liblapack.so.3" ] || {
    echo "missing $d: apt-get install libopenblas0-pthread libblas3 liblapack3" >&2; exit 1; }
done

log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
DEFAULT_STAGES="build generate solve bound profile report realworld small batch sequences models quadratic userdata"
case "$MODE" in realworld|small|batch|sequences|models|quadratic|userdata|structured) DEFAULT_STAGES="build $MODE" ;; esac
STAGES=" ${BENCH_STAGES:-$DEFAULT_STAGES} "
has() { [[ "$STAGES" == *" $1 "* ]]; }
mkdir -p "$WORK/results" "$WORK/lib" "$WORK/bin"
RES="$WORK/results"
if has solve; then rm -f "$RES"/*.csv "$RES"/*.txt "$RES"/*.log "$RES"/mid_* "$RES"/count_*; fi

# Run a command with one of the two BLAS builds: R reads R_LD_LIBRARY_PATH
# (its own ldpaths script puts the system directory first otherwise),
# other programs LD_LIBRARY_PATH.
with_blas() {
  local which="$1"; shift
  local dirs="$OPENBLAS_DIRS"
  [ "$which" = ref ] && dirs="$REFBLAS_DIRS"   # "openblas" and "threads_k": OpenBLAS
  R_LD_LIBRARY_PATH="$dirs:$RHOME/lib:$LIBDIR" LD_LIBRARY_PATH="$dirs" "$@"
}

if has build; then
log "building Vantor from a copy of the tree"
rsync -a --delete --delete-excluded --exclude .git --exclude bench --exclude "*.o" \
  --exclude "*.so" \
  --exclude src/Makevars "$ROOT/" "$WORK/pkg/"
R CMD INSTALL --no-test-load -l "$WORK/lib" "$WORK/pkg" > "$WORK/install.log" 2>&1 ||
  { tail -30 "$WORK/install.log"; exit 1; }
fi
export VANTOR_LIB="$WORK/lib"
HAVE_SOCP=0
if Rscript -e '.libPaths(c(Sys.getenv("VANTOR_LIB"), .libPaths()));
    q(status = !exists("socp", envir = asNamespace("Vantor"), inherits = FALSE))' \
    >/dev/null 2>&1; then HAVE_SOCP=1; fi
log "socp() available: $HAVE_SOCP"

if has generate; then
log "generating instances"
rm -rf "$WORK/instances"
Rscript "$BENCH/generate.R" "$WORK" $([ "$MODE" = quick ] && echo quick) > "$RES/instances.txt"
fi
mapfile -t ALL < <(ls "$WORK/instances" 2>/dev/null)
DENSE=(); for i in "${ALL[@]}"; do [[ $i == dense_* ]] && DENSE+=("$i"); done
case "$REF" in
  none) REFSET=() ;;
  all) REFSET=("${ALL[@]}") ;;
  *) REFSET=(); for i in "${ALL[@]}"; do
       for fam in $REF; do [[ $i == ${fam}_* ]] && REFSET+=("$i"); done; done ;;
esac

if has bound || has profile; then
log "compiling the BLAS-bound program and the call counter"
g++ -O2 -ffp-contract=off -o "$WORK/bin/blas_bound" "$BENCH/blas_bound.cpp" -llapack -lblas
gcc -O2 -shared -fPIC -o "$WORK/bin/blascount.so" "$BENCH/blascount.c" -ldl
fi

if has solve; then
# machine and software
{
  echo "date $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
  echo "cores $(getconf _NPROCESSORS_ONLN)"
  echo "threads $THREADS"
  echo "nu $BENCH_NU"
  echo "reps $REPS"
  echo "mode $MODE"
  echo "R $(Rscript -e 'cat(R.version$major, R.version$minor, sep = ".")')"
  echo "ecos $(Rscript -e 'cat(format(packageVersion("ECOSolveR")))')"
  echo "cvxopt $($PY -c 'import cvxopt; print(cvxopt.__version__)')"
  for b in openblas ref; do
    echo "blas_$b $(with_blas $b Rscript -e 'cat(extSoftVersion()[["BLAS"]], La_library())')"
  done
  echo "openblas_version $(ls $LIBDIR/openblas-pthread/ | sed -n 's/^libopenblasp-r\(.*\)\.so$/\1/p')"
  echo "socp $HAVE_SOCP"
  echo "prof_iters 3"
} > "$RES/machine.txt"

fi
run_set() {  # BLAS SOLVER NAME...
  local blas="$1" solver="$2"; shift 2
  [ $# -gt 0 ] || return 0
  case "$solver" in
    cvxopt) with_blas "$blas" $PY "$BENCH/run_cvxopt.py" "$WORK" "$RES/$blas.csv" "$REPS" "$@" ;;
    *) with_blas "$blas" Rscript "$BENCH/run_r.R" "$WORK" "$RES/$blas.csv" "$solver" "$REPS" "$@" ;;
  esac 2>> "$RES/$blas.log" || log "warning: $solver ($blas) ended with an error, see $RES/$blas.log"
}

if has solve; then
# ECOS is slow on the large dense instances (a minute and more per solve)
# and single-threaded: it runs in a second process of its own, on another
# core, while the other solvers take turns in this one (two cores in all).
ECOS_PID=""
if [[ " $SOLVERS " == *" ecos "* ]]; then
  log "OpenBLAS: ecos on ${#ALL[@]} instances (second process)"
  ( with_blas openblas Rscript "$BENCH/run_r.R" "$WORK" "$RES/ecos.csv" ecos "$REPS" "${ALL[@]}" \
      2> "$RES/ecos.log" ) &
  ECOS_PID=$!
fi
for s in $SOLVERS; do
  [ "$s" = socp ] && [ "$HAVE_SOCP" = 0 ] && continue
  [ "$s" = ecos ] && continue
  log "OpenBLAS: $s on ${#ALL[@]} instances"
  run_set openblas "$s" "${ALL[@]}"
done
# ECOS calls no BLAS routine (its factorisation is its own), so it is timed
# once; the reference-BLAS pass covers the solvers that do.
for s in $SOLVERS; do
  [ "$s" = ecos ] && continue
  [ "$s" = socp ] && [ "$HAVE_SOCP" = 0 ] && continue
  [ ${#REFSET[@]} -gt 0 ] || break
  log "reference BLAS: $s on ${#REFSET[@]} instances"
  run_set ref "$s" "${REFSET[@]}"
done

# Does a multi-threaded BLAS help?  The largest instances of the families
# whose cones are large enough for it to matter, again with each count of
# BENCH_THREADS_ALT threads ("all": one per core, OpenBLAS's own default),
# for the solvers that call BLAS.  socp() runs with its defaults, so the
# table shows what a user gets under that BLAS setting.
ALT="${BENCH_THREADS_ALT:-4 all}"
ALT="${ALT//all/$(getconf _NPROCESSORS_ONLN)}"
THR_SET=()
for i in dense_0400 dense_0800 portfolio_1000 large_cones_0800 robust_ls_0800; do
  [[ " ${ALL[*]} " == *" $i "* ]] && THR_SET+=("$i")
done
if [ "$ALT" != 0 ] && [ ${#THR_SET[@]} -gt 0 ]; then
  DONE_ALT=""
  for k in $ALT; do
    [ "$k" = "$THREADS" ] && continue
    log "OpenBLAS with $k threads: ${THR_SET[*]}"
    for s in core socp cvxopt; do
      [[ " $SOLVERS " == *" $s "* ]] || continue
      [ "$s" = socp ] && [ "$HAVE_SOCP" = 0 ] && continue
      OPENBLAS_NUM_THREADS="$k" OMP_NUM_THREADS="$k" run_set "threads_$k" "$s" "${THR_SET[@]}"
    done
    DONE_ALT="$DONE_ALT $k"
  done
  echo "threads_alt${DONE_ALT}" >> "$RES/machine.txt"
fi

fi
if has bound; then
log "BLAS bound on the dense instances"
rm -f "$RES/bound.txt"
sed -i '/^bound_date /d' "$RES/machine.txt"
echo "bound_date $(date -u '+%Y-%m-%d %H:%M UTC')" >> "$RES/machine.txt"
for blas in openblas ref; do
  for i in "${DENSE[@]}"; do
    [ "$blas" = ref ] && [[ " ${REFSET[*]} " != *" $i "* ]] && continue
    # plane-search tries and dgrad calls per iteration, counted in a real run
    # and the iterate half-way through that run, the point of the bound
    cnt="$RES/count_$i.txt"
    if [ ! -f "$cnt" ]; then
      BLASCOUNT_OUT="$cnt" LD_PRELOAD="$WORK/bin/blascount.so" with_blas openblas \
        Rscript "$BENCH/count_calls.R" "$WORK" "$i" > "$RES/count_$i.meta"
      read -r k _ < "$RES/count_$i.meta"
      with_blas openblas Rscript "$BENCH/count_calls.R" --mid "$WORK" "$i" "$RES/mid_$i" $((k / 2))
    fi
    read -r tries dgrads < <(Rscript "$BENCH/count_calls.R" --summary "$WORK" "$i" "$cnt" "$RES/count_$i.meta")
    # the core's time per iteration is measured right before and right after
    # the bound, so that both see the machine in the same state
    # (the bound three times, around two timings of the core; the least
    # bound is kept)
    bound() { with_blas "$blas" "$WORK/bin/blas_bound" "$WORK/instances/$i" \
                "$RES/mid_${i}_x.bin" "$RES/mid_${i}_z.bin" "$tries" "$dgrads"; }
    l1=$(bound)
    c1=$(with_blas "$blas" Rscript "$BENCH/count_calls.R" --time "$WORK" "$i" 2)
    l2=$(bound)
    c2=$(with_blas "$blas" Rscript "$BENCH/count_calls.R" --time "$WORK" "$i" 2)
    l3=$(bound)
    line=$(printf '%s\n%s\n%s\n' "$l1" "$l2" "$l3" | sort -g -k 18,18 | head -1)
    echo "$blas $i $line core_before $c1 core_after $c2" >> "$RES/bound.txt"
  done
done

fi
if has profile; then
log "profiling the largest dense instance"
BIG="${DENSE[${#DENSE[@]}-1]}"
PROF_ITERS=3
# callgrind counts instructions inside socp() only (--toggle-collect), so
# R's start-up and the reading of the instance stay out of the profile
with_blas openblas R --vanilla --slave \
  -d "valgrind --tool=callgrind --toggle-collect=socp --callgrind-out-file=$RES/callgrind.out" \
  --file="$BENCH/count_calls.R" --args --profile "$WORK" "$BIG" "$PROF_ITERS" > /dev/null 2> "$RES/callgrind.log" || true
if [ -s "$RES/callgrind.out" ]; then
  callgrind_annotate --inclusive=no --threshold=100 "$RES/callgrind.out" > "$RES/callgrind.txt" 2>/dev/null || true
fi
if perf record -e cpu-clock -o "$RES/perf.data" true >/dev/null 2>&1; then
  with_blas openblas perf record -q -e cpu-clock -o "$RES/perf.data" \
    Rscript "$BENCH/count_calls.R" --profile "$WORK" "$BIG" 20 > /dev/null 2>&1 || true
  perf report -i "$RES/perf.data" --stdio --sort dso 2>/dev/null | grep -v '^#' | grep -v '^$' | head -15 > "$RES/perf_dso.txt" || true
  perf report -i "$RES/perf.data" --stdio --sort dso,symbol 2>/dev/null | grep -v '^#' | grep -v '^$' | head -40 > "$RES/perf_sym.txt" || true
fi

fi
if [ -n "${ECOS_PID:-}" ]; then
  log "waiting for ECOS"
  wait "$ECOS_PID" || true
  cat "$RES/ecos.csv" >> "$RES/openblas.csv"
fi

if has report; then
log "writing bench/results.md and bench/solve_time.png"
Rscript "$BENCH/report.R" "$WORK" "$SRC"
log "done"
fi

if has realworld; then
RW_DATA="${BENCH_REALWORLD:-$ROOT/../shared/realworld}"
[ "$HAVE_SOCP" = 1 ] || { echo "realworld: socp() is not available in the build" >&2; exit 1; }
log "real-world instances from $RW_DATA: socp, ecos, clarabel, scs"
with_blas openblas Rscript "$BENCH/realworld.R" run "$RW_DATA" "$WORK" 2> "$RES/realworld.log"
with_blas openblas Rscript "$BENCH/realworld.R" report "$RW_DATA" "$WORK" "$SRC"
log "done (real-world section of bench/results.md)"
fi

if has small; then
[ "$HAVE_SOCP" = 1 ] || { echo "small: socp() is not available in the build" >&2; exit 1; }
log "small problems (n <= 50): socp, ecos, clarabel, scs"
with_blas openblas Rscript "$BENCH/small.R" "$WORK" "$SRC" \
  "${BENCH_REALWORLD:-$ROOT/../shared/realworld}" 2> "$RES/small.log" ||
  { tail -20 "$RES/small.log"; exit 1; }
log "done (small-problem section of bench/results.md)"
fi

if has batch; then
[ "$HAVE_SOCP" = 1 ] || { echo "batch: socp() is not available in the build" >&2; exit 1; }
log "batch of small problems: ${BENCH_BATCH_COUNT:-1000} timed"
with_blas openblas Rscript "$BENCH/batch.R" "$WORK" "$SRC" "${BENCH_BATCH_COUNT:-1000}" \
  2> "$RES/batch.log" || { tail -20 "$RES/batch.log"; exit 1; }
log "done (batch section of bench/results.md)"
fi

if has sequences; then
[ "$HAVE_SOCP" = 1 ] || { echo "sequences: socp() is not available in the build" >&2; exit 1; }
log "sequences of related problems, cold and warm"
with_blas openblas Rscript "$BENCH/sequences.R" "$WORK" "$SRC" 2> "$RES/sequences.log" ||
  { tail -20 "$RES/sequences.log"; exit 1; }
log "done (sequences section of bench/results.md)"
fi

if has models; then
[ "$HAVE_SOCP" = 1 ] || { echo "models: socp() is not available in the build" >&2; exit 1; }
# The ROI plug-in, beside the Vantor just built (ROI and the peers' plug-ins
# come from the machine's library: scripts/setup.sh installs them).
R_LIBS="$WORK/lib" R CMD INSTALL -l "$WORK/lib" "$ROOT/ROI.plugin.vantor" \
  > "$WORK/install-roi.log" 2>&1 || { tail -30 "$WORK/install-roi.log"; exit 1; }
log "everyday models: socp, ecos, clarabel, directly and through ROI"
with_blas openblas Rscript "$BENCH/models.R" "$WORK" "$SRC" 2> "$RES/models.log" ||
  { tail -20 "$RES/models.log"; exit 1; }
log "done (everyday-models section of bench/results.md)"
fi

if has structured; then
[ "$HAVE_SOCP" = 1 ] || { echo "structured: socp() is not available in the build" >&2; exit 1; }
log "structured models and the sum-of-norms chain: socp, clarabel, ecos"
with_blas openblas Rscript "$BENCH/structured.R" "${BENCH_STRUCTURED_SIZES:-1,4}" \
  "${BENCH_STRUCTURED_POINTS:-50,100,200,400,800,1600}" "$SRC" 2> "$RES/structured.log" ||
  { tail -20 "$RES/structured.log"; exit 1; }
log "done (structured-models section of bench/results.md)"
fi

if has quadratic; then
[ "$HAVE_SOCP" = 1 ] || { echo "quadratic: socp() is not available in the build" >&2; exit 1; }
log "quadratic objectives: lasso and Huber fits, socp(P =) against the hand-built form"
with_blas openblas Rscript "$BENCH/quadratic.R" "$WORK" "$SRC" \
  "${BENCH_REALWORLD:-$ROOT/../shared/realworld}" 2> "$RES/quadratic.log" ||
  { tail -20 "$RES/quadratic.log"; exit 1; }
log "done (quadratic section of bench/results.md)"
fi

if has userdata; then
[ "$HAVE_SOCP" = 1 ] || { echo "userdata: socp() is not available in the build" >&2; exit 1; }
log "the README's claims on other data: portfolios, the disc, lasso with P, sequences"
with_blas openblas Rscript "$BENCH/user_data.R" "$WORK" "$SRC" 2> "$RES/user_data.log" ||
  { tail -20 "$RES/user_data.log"; exit 1; }
log "done (users' data section of bench/results.md)"
fi

}

main "$@"; exit $?
