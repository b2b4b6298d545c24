#!/usr/bin/env bash
# The main job: install what is missing, build and install the Vantor
# package from this checkout, and solve the shipped example problem.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

# Build from a copy so that the checkout stays free of object files.
work=$(mktemp -d /tmp/vantor-build.XXXXXX)
trap 'rm -rf "$work"' EXIT
rsync -a --exclude .git --exclude '/build*/' "$root/" "$work/Vantor/"
R CMD INSTALL "$work/Vantor"

Rscript "$root/inst/examples/portfolio.R"
