#!/bin/sh
# Installs what the demo or the tests need on a fresh Debian machine, and
# nothing that is there already; run twice, the second run does nothing.
#
#   tools/setup.sh demo   what `make demo` needs: R with its headers,
#                         processx, a C++ compiler and make
#   tools/setup.sh        what `make test` needs: besides the demo's, CMake and
#                         GoogleTest, the tools of the private network
#                         namespace, mingw-w64, Wine and Xvfb for the Windows
#                         build, clang with its sanitizer runtimes (libFuzzer)
#                         and valgrind, bmake (a make that is not GNU make,
#                         for make test-sources); for R CMD check, LaTeX
#                         (Times fonts only, so not texlive-fonts-extra), tidy,
#                         checkbashisms (devscripts) and pandoc; the real Vim
#                         peers (Debian's vim-gtk3 and neovim, and Vims built
#                         from the sources beside the repository) and the
#                         current R and Neovim in a Debian sid chroot, both
#                         made once per machine under $TESSEL_CACHE (default
#                         /var/cache/tessel).
set -eu
cd "$(dirname "$0")/.."
. tools/retry.sh
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

demo_packages="r-base-dev r-cran-processx make g++"
test_packages="$demo_packages r-cran-testthat cmake bmake libgtest-dev
  iproute2 util-linux g++-mingw-w64-i686 wine wine32 xvfb xauth clang-14
  libclang-rt-14-dev valgrind g++-mingw-w64-x86-64 wine64 debootstrap
  libx11-dev libncurses-dev vim-gtk3 tmux x11-utils procps neovim
  texlive-latex-base texlive-latex-recommended texlive-latex-extra
  texlive-fonts-recommended tidy devscripts pandoc"

case ${1:-test} in
  demo) packages=$demo_packages ;;
  test) packages=$test_packages ;;
  *) echo "usage: tools/setup.sh [demo|test]" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  log=${TMPDIR:-/tmp}/tessel-setup.log
  case $missing in *wine32*) $SUDO dpkg --add-architecture i386 ;; esac
  { retry 3 $SUDO apt-get -o Acquire::Retries=3 update -q &&
    retry 3 $SUDO apt-get -o Acquire::Retries=3 install -y -q \
      --no-install-recommends $missing; } >"$log" 2>&1 ||
    { tail -20 "$log" >&2; echo "setup: apt-get failed (the whole log: $log)" >&2; exit 1; }
else
  echo "setup: the packages for ${1:-test} are in place"
fi
[ "${1:-test}" = demo ] && exit 0

tools/peers/build-vims.sh
$SUDO tools/peers/r-current-chroot.sh
