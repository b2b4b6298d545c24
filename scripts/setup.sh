#!/usr/bin/env bash
# Installs what Vantor needs on a fresh Debian machine (run as root).
# Idempotent: packages already present are not touched, and the package
# lists are refreshed only when something is missing.
set -euo pipefail

# Debian packages: build tools, GoogleTest, the fast BLAS (R and the
# standalone build pick it up through the system's BLAS alternatives),
# SuiteSparse (CHOLMOD, the sparse Cholesky of the structured engine), the
# peer solvers the tests compare against, and what the vignette needs.
PACKAGES=(
  build-essential gfortran cmake r-base-dev libblas-dev liblapack-dev
  libgtest-dev libopenblas0-pthread libsuitesparse-dev
  r-cran-testthat r-cran-matrix r-cran-ecosolver python3-cvxopt
  r-cran-knitr r-cran-rmarkdown pandoc qpdf rsync
  # R CMD check --as-cran: checkbashisms for configure, LaTeX and texi2dvi
  # for the PDF manual, tidy for the HTML one; lintr and clang-format for
  # the style checks
  devscripts texlive-latex-base texlive-latex-recommended
  texlive-fonts-recommended texinfo tidy r-cran-lintr clang-format
  valgrind linux-perf   # profiles in bench/ only
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# R packages Debian does not carry, from CRAN, each installed only when it
# is missing.  A CRAN that cannot be reached is a warning, not a failure:
#   RhpcBLASctl  lets socp() set the BLAS's thread count for the length of a
#                solve (optional: without it socp() runs on the BLAS's own
#                setting);
#   ROI and its ECOS, Clarabel and SCS plug-ins  for ROI.plugin.vantor and
#                its tests against the peers (Clarabel's CRAN package builds
#                Rust code, with the machine's cargo);
#   future, future.apply  socp_batch() on a user's future plan, and its test;
#   parallelly   the cores socp_batch() and the test command may use (they
#                respect the affinity mask without it too).
cran_install() {
  local pkg=$1
  Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1 && return 0
  echo "setup: installing $pkg from CRAN"
  Rscript -e "options(Ncpus = max(1L, parallel::detectCores() - 1L))
              install.packages('$pkg', quiet = TRUE)
              quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1 ||
    echo "setup: warning: $pkg could not be installed from CRAN" >&2
}


# Peer solvers the tests and bench/ compare against (tests/testthat/helper-peers.R),
# from CRAN.  Required: setup fails if they cannot be installed.  clarabel
# is built from Rust sources (vendored in the CRAN package) and needs
# rustc >= 1.70, newer than Debian 12's; a rustup toolchain in ~/.cargo is
# used when it is not on the PATH.
if ! command -v cargo >/dev/null 2>&1 && [[ -x "$HOME/.cargo/bin/cargo" ]]; then
  export PATH="$HOME/.cargo/bin:$PATH"
fi
for pkg in clarabel scs; do
  if ! Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1; then
    echo "setup: installing $pkg from CRAN"
    log=$(mktemp)
    if ! Rscript -e "install.packages('$pkg', quiet = TRUE)
                     quit(status = !requireNamespace('$pkg', quietly = TRUE))" >"$log" 2>&1; then
      tail -20 "$log" >&2
      echo "setup: ERROR: the R package $pkg (a peer solver the tests need) could not be installed" >&2
      [[ $pkg == clarabel ]] && echo "setup: clarabel needs cargo and rustc >= 1.70 on the PATH" >&2
      rm -f "$log"
      exit 1
    fi
    rm -f "$log"
  fi
done

for pkg in RhpcBLASctl ROI ROI.plugin.ecos ROI.plugin.clarabel ROI.plugin.scs future future.apply \
  parallelly; do
  cran_install "$pkg"
done
