#!/bin/sh
# Builds the real Vim peers of the tests once per machine, outside the
# repository, from the Vim sources in ../shared/peers (or $TESSEL_VIM_SOURCES):
#   $CACHE/vim-<version>/vim          terminal Vim, socket server (no X11)
#   $CACHE/vim-<version>-win32/vim.exe   Vim for 32-bit Windows (WM_COPYDATA)
#   $CACHE/vim-<version>-win64/vim.exe   Vim for 64-bit Windows
# A build that is already there is kept. CACHE is $TESSEL_CACHE or
# /var/cache/tessel. Without the sources nothing is built, and the suites
# that need these Vims skip.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
sources=${TESSEL_VIM_SOURCES:-$top/../shared/peers}
cache=${TESSEL_CACHE:-/var/cache/tessel}
if ! ls "$sources"/vim-*-src.tar.xz >/dev/null 2>&1; then
  echo "build-vims: no Vim sources in $sources; set TESSEL_VIM_SOURCES to a folder of vim-<version>-src.tar.xz to build the Vim peers (their suites skip meanwhile)"
  exit 0
fi
jobs=$(nproc 2>/dev/null || echo 4)
mkdir -p "$cache"

# $1 version, $2 flavour (terminal, win32, win64)
build() {
  version=$1 flavour=$2
  case $flavour in
    terminal) out=$cache/vim-$version; product=vim ;;
    *)        out=$cache/vim-$version-$flavour; product=vim.exe ;;
  esac
  [ -x "$out/$product" ] && return 0
  tarball=$sources/vim-$version-src.tar.xz
  [ -f "$tarball" ] || { echo "build-vims: no $tarball" >&2; return 1; }
  work=$(mktemp -d "$cache/build-$version-$flavour.XXXXXX")
  tar -xJf "$tarball" -C "$work" --strip-components=1
  case $flavour in
    terminal)
      (cd "$work/src" && ./configure --with-features=huge --enable-gui=no \
         --without-x >"$work/build.log" 2>&1 && make -j"$jobs" >>"$work/build.log" 2>&1) \
        || { tail -20 "$work/build.log" >&2; return 1; } ;;
    win32|win64)
      if [ "$flavour" = win32 ]; then arch=i686; else arch=x86-64; fi
      triplet=$(echo "$arch" | sed 's/x86-64/x86_64/')-w64-mingw32
      (cd "$work/src" && make -j"$jobs" -f Make_ming.mak CROSS=yes \
         CROSS_COMPILE=$triplet- WINDRES=$triplet-windres ARCH=$arch GUI=no \
         OLE=no STATIC_STDCPLUS=yes >"$work/build.log" 2>&1) \
        || { tail -20 "$work/build.log" >&2; return 1; } ;;
  esac
  rm -rf "$out" && mkdir -p "$out"
  cp "$work/src/$product" "$out/"
  rm -rf "$work"
  echo "build-vims: built $out/$product"
}

for version in 9.2.0995 9.2.0511; do build "$version" terminal; done
build 9.2.0995 win32
build 9.2.0995 win64
