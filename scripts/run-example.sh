#!/usr/bin/env bash
# The main job: install what is missing, build and install the Vantor
# package from this checkout with its vignette, and the ROI plug-in, solve
# the shipped example problem and check that the vignette is installed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

# Build from a copy so that the checkout stays free of object files.
work=$(mktemp -d /tmp/vantor-build.XXXXXX)
trap 'rm -rf "$work"' EXIT
rsync -a --exclude .git --exclude '/build*/' "$root/" "$work/Vantor/"
R CMD INSTALL "$work/Vantor"

# The ROI plug-in (a package of its own that depends on Vantor), where ROI
# is installed: the vignette's ROI chunks run against it.
if Rscript -e "quit(status = !requireNamespace('ROI', quietly = TRUE))" >/dev/null 2>&1; then
  R CMD INSTALL "$work/Vantor/ROI.plugin.vantor"
else
  echo "run-example: ROI is not installed; ROI.plugin.vantor skipped" >&2
fi

# The vignette: R CMD build runs it (with Vantor and the plug-in installed
# above) and puts it in the tarball, whose install makes
# vignette("vantor", package = "Vantor") available.
(cd "$work" && R CMD build Vantor)
R CMD INSTALL "$work"/Vantor_*.tar.gz

Rscript "$root/inst/examples/portfolio.R"

# The installed package must carry the vignette, built.
Rscript -e 'v <- suppressWarnings(vignette("vantor", package = "Vantor"))
            ok <- inherits(v, "vignette") && file.exists(file.path(v$Dir, "doc", v$PDF))
            if (!ok) stop("the vignette \"vantor\" is not installed")
            cat("vignette:", file.path(v$Dir, "doc", v$PDF), "\n")'
