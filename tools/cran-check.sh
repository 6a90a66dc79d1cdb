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
#
# The check runs as a user's would, in a sandbox that shows what it touches:
# HOME and TMPDIR are fresh empty folders, and stand-ins for the editors,
# tmux and Xvfb come first on PATH, each recording its call and failing.
# It fails when any of them was called or anything is left in HOME or TMPDIR.
set -eu
R=${R:-R}
cd "${1:?usage: cran-check.sh DIR}"
sandbox=$(pwd)/sandbox
rm -rf "$sandbox"
mkdir -p "$sandbox/home" "$sandbox/tmp" "$sandbox/bin"
for program in vim vim.gtk3 gvim nvim tmux Xvfb xvfb-run; do
  cat >"$sandbox/bin/$program" <<EOF
#!/bin/sh
echo "$program \$*" >>"$sandbox/calls"
exit 1
EOF
  chmod +x "$sandbox/bin/$program"
done

in_sandbox() {
  env HOME="$sandbox/home" TMPDIR="$sandbox/tmp" PATH="$sandbox/bin:$PATH" "$@"
}
in_sandbox "$R" CMD build tessel
status=0
in_sandbox env R_RD4PDF=times,hyper _R_CHECK_FORCE_SUGGESTS_=false \
  _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_SHLIB_STRIP_=true \
  R_STRIP_SHARED_LIB="strip --strip-debug" \
  "$R" CMD check --as-cran tessel_*.tar.gz || status=$?

left=$(cd "$sandbox" && find home tmp -mindepth 1 | head -20)
if [ -f "$sandbox/calls" ]; then
  echo "R CMD check started programs it must not:"
  cut -d' ' -f1 "$sandbox/calls" | sort | uniq -c
  status=1
fi
if [ -n "$left" ]; then
  echo "R CMD check left files in HOME or TMPDIR:"
  echo "$left"
  status=1
fi
[ "$status" -eq 0 ] || exit "$status"
tessel/tools/check-status.sh tessel.Rcheck/00check.log
