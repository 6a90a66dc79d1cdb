#!/bin/sh
# The current R (Debian sid's r-base) and Neovim in a chroot, made once per
# machine outside the repository: $TESSEL_CACHE/sid-r (default
# /var/cache/tessel). A chroot whose making was cut short is made again; one
# made before Neovim was a peer gets it added.
set -eu
cache=${TESSEL_CACHE:-/var/cache/tessel}
root=$cache/sid-r
if [ -f "$root/.tessel-complete" ]; then
  [ -x "$root/usr/bin/nvim" ] && exit 0
  # The registry's snapshot may be older than its Valid-Until date.
  chroot "$root" sh -c 'apt-get -o Acquire::Check-Valid-Until=false update -q &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends neovim' \
    >>"$cache/sid-r.log" 2>&1 || { tail -20 "$cache/sid-r.log" >&2; exit 1; }
  exit 0
fi
mkdir -p "$cache"
rm -rf "$root"
debootstrap --variant=minbase \
  --include=r-base-dev,r-cran-testthat,r-cran-processx,g++,make,iproute2,neovim \
  sid "$root" http://deb.debian.org/debian >"$cache/sid-r.log" 2>&1 \
  || { tail -20 "$cache/sid-r.log" >&2; exit 1; }
touch "$root/.tessel-complete"
echo "r-current-chroot: made $root ($(chroot "$root" R --version | head -1))"
