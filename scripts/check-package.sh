#!/usr/bin/env bash
# R CMD check --as-cran of the Vantor package: builds the tarball in a
# temporary folder and checks it there.  Prints the check's status line and
# exits non-zero on any ERROR or WARNING (NOTEs pass).
#
# The check runs without internet apart from CRAN, so the system clock
# cannot be verified (_R_CHECK_SYSTEM_CLOCK_=0), and suggested packages that
# CRAN could not deliver do not stop it (_R_CHECK_FORCE_SUGGESTS_=false).
# The PDF manual wants the Inconsolata LaTeX font, which only Debian's
# texlive-fonts-extra (over 500 MB) carries; without it the manual is set
# in the standard fonts (R_RD4PDF without inconsolata), which still runs
# every Rd file through LaTeX.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/vantor-check.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The module is installed stripped of its debug information, as CRAN
# installs it (_R_SHLIB_STRIP_): with R's default -g it is 5 MB, above the
# check's size threshold, and 0.3 MB without (only the debug information
# goes: the check still reads the symbols).
export _R_CHECK_SYSTEM_CLOCK_=0 _R_CHECK_FORCE_SUGGESTS_=false
export _R_SHLIB_STRIP_=true R_STRIP_SHARED_LIB="strip --strip-debug"
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
if ! kpsewhich inconsolata.sty >/dev/null 2>&1; then
  export R_RD4PDF="times,hyper"
fi

cd "$work" || exit 1
if ! R CMD build "$root" >build.log 2>&1; then
  tail -40 build.log
  echo "check: R CMD build failed"
  exit 1
fi
tarball=$(ls Vantor_*.tar.gz)
R CMD check --as-cran "$tarball" >check.log 2>&1
grep -E "^\* checking .*\.\.\. (NOTE|WARNING|ERROR)" -A 8 check.log
status=$(grep -E "^Status: " check.log | tail -1)
if [[ -z "$status" ]]; then
  tail -40 check.log
  echo "check: no status line"
  exit 1
fi
echo "check: $status"
[[ "$status" != *ERROR* && "$status" != *WARNING* ]]
