#!/bin/sh
# Installs what building, the demo and the tests need on a fresh Debian
# machine: R with its headers, testthat and processx, CMake and GoogleTest,
# the tools of the private network namespace, and mingw-w64, Wine and Xvfb
# for the Windows build, clang with its sanitizer runtimes (libFuzzer) and
# valgrind. Packages already present are left alone.
set -eu
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=""
for p in r-base-dev r-cran-testthat r-cran-processx cmake make g++ \
         libgtest-dev iproute2 util-linux g++-mingw-w64-i686 wine wine32 \
         xvfb xauth clang-14 libclang-rt-14-dev valgrind; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi
