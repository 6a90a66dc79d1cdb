#!/bin/sh
# Runs the package's R suite or R CMD check on the current R, the one in the
# Debian sid chroot that tools/peers/r-current-chroot.sh makes:
#   tools/r-current.sh test [FILTER]   the testthat suite, in a private network
#   tools/r-current.sh check           R CMD check, on the machine's network,
#                                      and tools:::checkPkgAPI on what it installed
# A copy of the package's files and of the test peers of build/ goes into a
# fresh folder inside the chroot (for the suite, a second copy for the test
# build, DEVELOPERS.md: Tests); the chroot gets /proc and /dev only, in a
# mount namespace of its own, unmounted again however the run ends. What the
# check leaves is copied back to build/check-current.
set -eu
mode=$1
filter=${2:-}
root=${TESSEL_CACHE:-/var/cache/tessel}/sid-r
[ -f "$root/.tessel-complete" ] || {
  echo "r-current: no chroot at $root (tools/setup.sh makes it)" >&2; exit 1; }

if [ -z "${TESSEL_CURRENT_NAMESPACE:-}" ]; then
  case $mode in
    test) exec unshare -m -n env TESSEL_CURRENT_NAMESPACE=1 "$0" "$@" ;;
    check) exec unshare -m env TESSEL_CURRENT_NAMESPACE=1 "$0" "$@" ;;
    *) echo "usage: $0 test [FILTER] | check" >&2; exit 2 ;;
  esac
fi

work=$(mktemp -d "$root/tmp/tessel.XXXXXX")
inner=/tmp/${work##*/}
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  umount "$root/dev" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$work/tessel" "$work/tessel-test" "$work/build" "$work/lib" \
  "$work/lib-test" "$work/home" "$work/tmp"
git ls-files -co --exclude-standard | tar cf - -T - | tar xf - -C "$work/tessel"
[ "$mode" != test ] || (cd "$work/tessel" && tar cf - .) | tar xf - -C "$work/tessel-test"
for tool in port-holder socket-recorder hostile-socket-vim vim-standin datagram-fuzz sender-peer; do
  [ ! -x "build/$tool" ] || cp "build/$tool" "$work/build/"
done
mount --bind /dev "$root/dev"
mount -t proc proc "$root/proc"

in_chroot() {
  chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$inner/home" \
    TMPDIR="$inner/tmp" LANG=C.UTF-8 MAKEFLAGS=-j6 "$@"
}

status=0
case $mode in
  test)
    ip link set lo up
    in_chroot sh -c "cd $inner/tessel && R --version | head -1 &&
      R_MAKEVARS_USER=$inner/tessel/tools/warnings.mk \
        R CMD INSTALL --no-multiarch -l $inner/lib . >$inner/install.log 2>&1 ||
        { cat $inner/install.log; exit 1; }
      TESSEL_TEST_BUILD=1 R_MAKEVARS_USER=$inner/tessel/tools/warnings.mk \
        R CMD INSTALL --no-multiarch -l $inner/lib-test $inner/tessel-test \
        >$inner/install-test.log 2>&1 || { cat $inner/install-test.log; exit 1; }
      TESSEL_PRIVATE_NETWORK=1 TESSEL_BUILD_DIR=$inner/build R_LIBS=$inner/lib \
        TESSEL_TEST_LIB=$inner/lib-test Rscript tools/run-testthat.R tests/testthat '$filter'" || status=$?
    ;;
  check)
    in_chroot sh -c "cd $inner && R --version | head -1 && tessel/tools/cran-check.sh . &&
      Rscript -e 'found <- tools:::checkPkgAPI(\"tessel\", lib.loc = \"tessel.Rcheck\")
        if (NROW(found) > 0) { print(found); quit(status = 1) }
        cat(\"tools:::checkPkgAPI: no entry point outside the API\\n\")'" || status=$?
    rm -rf build/check-current && mkdir -p build/check-current
    cp -r "$work/tessel.Rcheck" build/check-current/ 2>/dev/null || true
    ;;
esac
exit $status
