#!/bin/sh
# R CMD build and R CMD check --as-cran of the package copy DIR/tessel, run
# in DIR, then tools/check-status.sh on the log. The manual's fonts are Times
# (R_RD4PDF), which need no texlive-fonts-extra; the shared object is
# stripped of its debugging information (_R_SHLIB_STRIP_), as CRAN's own
# installs strip it, so the installed size is the library's own.
set -eu
R=${R:-R}
cd "${1:?usage: cran-check.sh DIR}"
"$R" CMD build tessel
R_RD4PDF=times,hyper _R_CHECK_FORCE_SUGGESTS_=false _R_SHLIB_STRIP_=true \
  "$R" CMD check --as-cran tessel_*.tar.gz
tessel/tools/check-status.sh tessel.Rcheck/00check.log
