#!/bin/sh
# R CMD build and R CMD check --as-cran of the package copy DIR/tessel, run
# in DIR, then tools/check-status.sh on the log. The manual's fonts are Times
# (R_RD4PDF), which need no texlive-fonts-extra. The shared object is
# stripped of R's -g debugging information (_R_SHLIB_STRIP_), so that the
# installed size is the library's own, but keeps its symbol table
# (--strip-debug, not R's default --strip-unneeded): the check of the
# compiled code reads it. CRAN's incoming checks stay on but do not ask
# CRAN's servers (_R_CHECK_CRAN_INCOMING_REMOTE_), which a machine without
# a network cannot reach.
set -eu
R=${R:-R}
cd "${1:?usage: cran-check.sh DIR}"
"$R" CMD build tessel
R_RD4PDF=times,hyper _R_CHECK_FORCE_SUGGESTS_=false \
  _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_SHLIB_STRIP_=true \
  R_STRIP_SHARED_LIB="strip --strip-debug" "$R" CMD check --as-cran tessel_*.tar.gz
tessel/tools/check-status.sh tessel.Rcheck/00check.log
