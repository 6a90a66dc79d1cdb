#!/bin/sh
# Installs what building, the demo and the tests need on a fresh Debian
# machine: R with its headers, testthat and processx, CMake and GoogleTest,
# the tools of the private network namespace, and mingw-w64, Wine and Xvfb
# for the Windows build, clang with its sanitizer runtimes (libFuzzer) and
# valgrind, bmake (a make that is not GNU make, for make test-sources); for
# R CMD check, LaTeX (Times fonts only, so not texlive-fonts-extra), tidy,
# checkbashisms (devscripts) and pandoc; the real Vim peers (Debian's
# vim-gtk3 and neovim, and Vims built from the sources beside the repository)
# and the current R and Neovim in a Debian sid chroot, both made once per
# machine under $TESSEL_CACHE (default /var/cache/tessel).
# Packages already present are left alone.
set -eu
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=""
for p in r-base-dev r-cran-testthat r-cran-processx cmake make bmake g++ \
         libgtest-dev iproute2 util-linux g++-mingw-w64-i686 wine wine32 \
         xvfb xauth clang-14 libclang-rt-14-dev valgrind \
         g++-mingw-w64-x86-64 wine64 debootstrap libx11-dev libncurses-dev \
         vim-gtk3 tmux x11-utils procps neovim \
         texlive-latex-base texlive-latex-recommended texlive-latex-extra \
         texlive-fonts-recommended tidy devscripts pandoc; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi

tools/peers/build-vims.sh
$SUDO tools/peers/r-current-chroot.sh
