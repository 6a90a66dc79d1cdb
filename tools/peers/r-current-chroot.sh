#!/bin/sh
# The current R (Debian sid's r-base), Neovim and what R CMD check needs for
# the manuals, configure and NEWS.md, in a chroot made once per machine
# outside the repository: $TESSEL_CACHE/sid-r (default /var/cache/tessel).
# A chroot whose making was cut short is made again; one made before a
# package joined the list gets it added.
set -eu
cache=${TESSEL_CACHE:-/var/cache/tessel}
root=$cache/sid-r
packages="r-base-dev r-cran-testthat r-cran-processx g++ make iproute2 neovim
  texlive-latex-base texlive-latex-recommended texlive-latex-extra
  texlive-fonts-recommended tidy devscripts pandoc"
if [ -f "$root/.tessel-complete" ]; then
  missing=""
  for p in $packages; do
    chroot "$root" dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
  done
  [ -z "$missing" ] && exit 0
  # The registry's snapshot may be older than its Valid-Until date.
  chroot "$root" sh -c "apt-get -o Acquire::Check-Valid-Until=false update -q &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing" \
    >>"$cache/sid-r.log" 2>&1 || { tail -20 "$cache/sid-r.log" >&2; exit 1; }
  exit 0
fi
mkdir -p "$cache"
rm -rf "$root"
debootstrap --variant=minbase \
  --include="$(echo $packages | tr ' ' ,)" \
  sid "$root" http://deb.debian.org/debian >"$cache/sid-r.log" 2>&1 \
  || { tail -20 "$cache/sid-r.log" >&2; exit 1; }
touch "$root/.tessel-complete"
echo "r-current-chroot: made $root ($(chroot "$root" R --version | head -1))"
