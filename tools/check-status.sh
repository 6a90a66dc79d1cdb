#!/bin/sh
# Reads the 00check.log of R CMD check --as-cran and fails on any ERROR or
# WARNING, and on any NOTE other than those that only CRAN's own incoming
# checks raise here: a new submission, and future file timestamps that
# cannot be verified without a network.
log=${1:?usage: check-status.sh PATH/00check.log}
[ -f "$log" ] || { echo "check-status: no $log" >&2; exit 2; }
bad=$(awk '
  /^\* / { item = $0 }
  / \.\.\. (ERROR|WARNING)$/ { print item; next }
  / \.\.\. NOTE$/ {
    if (item ~ /future file timestamps/ || item ~ /CRAN incoming feasibility/) next
    print item
  }' "$log")
if [ -n "$bad" ]; then
  echo "R CMD check: not clean:"
  echo "$bad"
  exit 1
fi
echo "R CMD check: no ERROR, no WARNING, no NOTE beyond CRAN's own incoming ones"
