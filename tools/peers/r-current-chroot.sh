#!/bin/sh
# The current R (Debian sid's r-base) in a chroot, made once per machine
# outside the repository: $TESSEL_CACHE/sid-r (default /var/cache/tessel).
# A chroot whose making was cut short is made again.
set -eu
cache=${TESSEL_CACHE:-/var/cache/tessel}
root=$cache/sid-r
[ -f "$root/.tessel-complete" ] && exit 0
mkdir -p "$cache"
rm -rf "$root"
debootstrap --variant=minbase \
  --include=r-base-dev,r-cran-testthat,r-cran-processx,g++,make,iproute2 \
  sid "$root" http://deb.debian.org/debian >"$cache/sid-r.log" 2>&1 \
  || { tail -20 "$cache/sid-r.log" >&2; exit 1; }
touch "$root/.tessel-complete"
echo "r-current-chroot: made $root ($(chroot "$root" R --version | head -1))"
