#!/bin/sh
# The current R (Debian sid's r-base), Neovim and what R CMD check needs for
# the manuals, the vignette's PDF, configure and NEWS.md, in a chroot made once per machine
# outside the repository: $TESSEL_CACHE/sid-r (default /var/cache/tessel).
#
# The chroot is made in sid-r.new by a plain debootstrap, its packages are
# installed there by apt-get (which resolves virtual packages and
# alternatives, as debootstrap's --include does not), and only then is it
# renamed sid-r: a making that stopped part way is never taken for a chroot.
# A chroot made before a package joined the list gets it added. Fetches that
# fail for a passing reason are tried again.
set -eu
cache=${TESSEL_CACHE:-/var/cache/tessel}
root=$cache/sid-r
log=$cache/sid-r.log
mirror=http://deb.debian.org/debian
packages="r-base-dev r-cran-testthat r-cran-processx g++ make iproute2 neovim
  texlive-latex-base texlive-latex-recommended texlive-latex-extra
  texlive-fonts-recommended tidy devscripts pandoc qpdf ghostscript"
. "$(dirname "$0")/../retry.sh"

missing_in() {
  missing=""
  for p in $packages; do
    chroot "$1" dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
  done
  echo $missing
}

# Installs the packages named in $2 into the chroot $1. A sid whose packages
# cannot be installed together right now is said in one line.
install_into() {
  # The registry's snapshot may be older than its Valid-Until date.
  retry 3 chroot "$1" apt-get -o Acquire::Check-Valid-Until=false \
    -o Acquire::Retries=3 update -q >>"$log" 2>&1 || fail "apt-get update"
  n=1
  until chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install \
      -o Acquire::Retries=3 -y -q --no-install-recommends $2 >>"$log" 2>&1; do
    if tail -40 "$log" | grep -q "unmet dependencies\|held broken packages"; then
      echo "r-current-chroot: Debian sid cannot install these packages together right now (unmet dependencies, see $log); try tools/setup.sh again in a day or two" >&2
      exit 1
    fi
    [ "$n" -ge 3 ] && fail "apt-get install"
    n=$((n + 1))
    sleep 20
  done
}

fail() {
  tail -20 "$log" >&2
  echo "r-current-chroot: $1 failed (the whole log: $log)" >&2
  exit 1
}

mkdir -p "$cache"
# A chroot of an older version of this script without its mark is half-made.
[ -f "$root/.tessel-complete" ] || rm -rf "$root"
if [ -d "$root" ]; then
  missing=$(missing_in "$root")
  [ -z "$missing" ] && exit 0
  echo "r-current-chroot: adding $missing to $root"
  install_into "$root" "$missing"
  exit 0
fi

new=$root.new
rm -rf "$new"
: >"$log"
echo "r-current-chroot: making $root (a few minutes)"
retry 3 sh -c "rm -rf '$new' && debootstrap --variant=minbase sid '$new' $mirror" \
  >>"$log" 2>&1 || fail "debootstrap"
install_into "$new" "$(echo $packages)"
touch "$new/.tessel-complete"
mv "$new" "$root"
echo "r-current-chroot: made $root ($(chroot "$root" R --version | head -1))"
