#!/usr/bin/env bash
# Runs every test: the C++ unit tests (plain, then under AddressSanitizer and
# UndefinedBehaviorSanitizer), the R package's testthat suite against a
# fresh install, and the ROI plug-in's suite.  Ends with one line "N passed, N failed".
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" || { echo "0 passed, 1 failed"; exit 1; }

work=$(mktemp -d /tmp/vantor-tests.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The jobs for the build and the fuzz run: the cores this process may use
# (parallelly::availableCores(), else nproc, which honours the affinity
# mask), counted before OMP_NUM_THREADS is set below, since nproc obeys it.
jobs=$(Rscript -e 'cat(if (requireNamespace("parallelly", quietly = TRUE)) parallelly::availableCores() else NA)' 2>/dev/null)
[[ $jobs =~ ^[0-9]+$ ]] || jobs=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)

# One BLAS thread: results are then reproducible to the bit from run to run.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1

passed=0
failed=0

# ctest prints "... tests passed, N tests failed out of T".
run_ctest() {
  local name=$1; shift
  local build="$work/build-$name"
  echo "== C++ tests ($name)"
  if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$work/$name-cmake.log" 2>&1 ||
     ! cmake --build "$build" -j "$jobs" >"$work/$name-build.log" 2>&1; then
    cat "$work/$name-cmake.log" "$work/$name-build.log" 2>/dev/null | tail -40
    echo "C++ build ($name) failed"
    failed=$((failed + 1))
    return
  fi
  ctest --test-dir "$build" --output-on-failure >"$work/$name-ctest.log" 2>&1
  grep -E "tests passed|\*\*\*(Failed|Exception|Timeout)" "$work/$name-ctest.log" | tail -30
  local summary total bad
  summary=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$work/$name-ctest.log" | tail -1)
  if [[ -z "$summary" ]]; then
    tail -40 "$work/$name-ctest.log"
    failed=$((failed + 1))
    return
  fi
  bad=$(sed -E 's/.*passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

run_ctest plain
run_ctest sanitized -DVANTOR_SANITIZE=ON

# Installs the package in folder $1 into $rlib and runs its testthat suite;
# adds its counts (one failure if it does not install or report).
run_r_tests() {
  local pkg_dir=$1 name=$2
  echo "== R tests ($name)"
  if ! R_LIBS="$rlib" R CMD INSTALL --no-test-load -l "$rlib" "$pkg_dir" >"$work/$name-install.log" 2>&1; then
    tail -40 "$work/$name-install.log"
    echo "R package install ($name) failed"
    failed=$((failed + 1))
    return
  fi
  rm -f "$work/$name-counts"
  R_LIBS="$rlib" Rscript "$root/scripts/run-r-tests.R" "$pkg_dir/tests/testthat" \
    "$work/$name-counts" "$name" || true
  if [[ -f "$work/$name-counts" ]]; then
    local rp rf
    read -r rp rf <"$work/$name-counts"
    passed=$((passed + rp))
    failed=$((failed + rf))
  else
    failed=$((failed + 1))
  fi
}

rlib="$work/rlib"
mkdir -p "$rlib"
rsync -a --exclude .git --exclude '/build*/' "$root/" "$work/pkg/"
run_r_tests "$work/pkg" Vantor
# The ROI plug-in, against the Vantor just installed.
run_r_tests "$work/pkg/ROI.plugin.vantor" ROI.plugin.vantor

# Fuzz cases of malformed and extreme input (tests/fuzz/README.md), each
# case one count: a crash, hang, internal error, warning storm or refuted
# status is a failure.  The random QPs of tests/fuzz/qp.R measure targets
# not all met yet (a QP that Clarabel solves and socp() ends inaccurate):
# they run in the harness's long mode, not here.
echo "== fuzz (socp() on hostile input)"
if [[ -d "$rlib/Vantor" ]]; then
  R_LIBS="$rlib" Rscript "$root/tests/fuzz/run.R" --cases 400 --seed 1 --jobs "$jobs" \
    --classes hostile \
    >"$work/fuzz.log" 2>&1
  sed -n '/^bad cases/,$p' "$work/fuzz.log"
  fuzz_counts=$(grep -E "^fuzz: [0-9]+ passed, [0-9]+ failed" "$work/fuzz.log" | tail -1)
  if [[ -n "$fuzz_counts" ]]; then
    passed=$((passed + $(sed -E 's/^fuzz: ([0-9]+) passed.*/\1/' <<<"$fuzz_counts")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$fuzz_counts")))
  else
    tail -20 "$work/fuzz.log"
    failed=$((failed + 1))
  fi
else
  echo "fuzz skipped: the package did not install"
  failed=$((failed + 1))
fi

# Regression: socp()'s status, objectives and iteration counts on a fixed
# set of problems against those recorded in tests/regression/fixtures.rds
# (tests/regression/README.md), one count per problem.
echo "== regression (socp() against its recorded results)"
if [[ -d "$rlib/Vantor" ]]; then
  R_LIBS="$rlib" OPENBLAS_NUM_THREADS=1 Rscript "$root/tests/regression/compare.R" \
    >"$work/regression.log" 2>&1
  grep -E "^MISMATCH" "$work/regression.log" | head -50
  reg_counts=$(grep -E "^[0-9]+ passed, [0-9]+ failed$" "$work/regression.log" | tail -1)
  if [[ -n "$reg_counts" ]]; then
    passed=$((passed + $(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$reg_counts")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$reg_counts")))
  else
    tail -20 "$work/regression.log"
    failed=$((failed + 1))
  fi
else
  echo "regression skipped: the package did not install"
  failed=$((failed + 1))
fi

# Style: the R code against .lintr and the C++ code against .clang-format,
# one count each.  lintr resolves the package's own functions through the
# installed package, so it runs against the one just built.
echo "== style (lintr, clang-format)"
if R_LIBS="$rlib" Rscript -e 'l <- lintr::lint_dir(commandArgs(TRUE)[1]); print(l); quit(status = length(l) > 0)' \
     "$root/R" >"$work/lintr.log" 2>&1; then
  passed=$((passed + 1))
else
  tail -30 "$work/lintr.log"
  echo "lintr: the R code has lints"
  failed=$((failed + 1))
fi
if (cd "$root" && find src include tests/cpp -name '*.cpp' -o -name '*.h' -o -name '*.c' |
      xargs clang-format --dry-run -Werror) >"$work/clang-format.log" 2>&1; then
  passed=$((passed + 1))
else
  tail -30 "$work/clang-format.log"
  echo "clang-format: the C++ code differs from .clang-format"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
