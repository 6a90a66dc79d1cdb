#!/bin/sh
# Checks a cross-built tessel.dll: a PE32 image for i386 (CPU i686) or a
# PE32+ image for x86-64 (CPU x86_64), whose export table holds exactly the
# names of tessel.exports, which imports from system DLLs and R.dll only (the
# C and C++ runtime support is linked in), and which takes from R.dll exactly
# what CPU/R.def lists. With LIBR naming a build of R's library, everything
# taken from R.dll must be exported there too; with R_API_ROOT naming the
# root of an R installation (a chroot), it must be API of that R
# (tools:::funAPI and varAPI), else of the R on the PATH (not tools:::nonAPI).
#   tools/windows/check-dll.sh build/windows/tessel.dll i686
set -u
dll=$1
cpu=$2
here=$(dirname "$0")
objdump=$cpu-w64-mingw32-objdump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() {  # check <what> <status of the test>
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: $1"; fi
}

same_lists() {  # same_lists <expected file> <actual file>: shows the difference
  diff "$1" "$2" >"$work/diff" || { sed 's/^/  /' "$work/diff"; return 1; }
}

$objdump -p "$dll" >"$work/headers" || exit 1

case $cpu in
  i686) magic='010b[[:space:]]+\(PE32\)'; machine='i386' ;;
  x86_64) magic='020b[[:space:]]+\(PE32\+\)'; machine='i386:x86-64' ;;
esac
grep -Eq "^Magic[[:space:]]+$magic" "$work/headers"
check "the image's kind ($magic)" $?
$objdump -f "$dll" | grep -q "^architecture: $machine,"
check "the machine is $machine" $?

sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' \
  "$work/headers" | sort >"$work/exports"
grep -v '^#' "$here/tessel.exports" | sort >"$work/expected-exports"
same_lists "$work/expected-exports" "$work/exports"
check "the export table lists exactly tessel.exports" $?

sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers" |
  grep -Eiv '^(R|KERNEL32|USER32|WS2_32|IPHLPAPI|ADVAPI32|bcrypt|msvcrt)\.dll$' >"$work/unexpected"
[ ! -s "$work/unexpected" ] || sed 's/^/  imports /' "$work/unexpected"
check "imports only from system DLLs and R.dll" $([ ! -s "$work/unexpected" ]; echo $?)

sed -n '/DLL Name: R\.dll/,/^$/s/^[[:space:]]*[0-9a-f]*[[:space:]]*[0-9]*  //p' \
  "$work/headers" | sort >"$work/r-imports"
sed -n '1,/^EXPORTS/d; s/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' \
  "$here/$cpu/R.def" | sort >"$work/r-listed"
same_lists "$work/r-listed" "$work/r-imports"
check "takes from R.dll exactly what $cpu/R.def lists" $?

if [ -n "${LIBR:-}" ]; then
  nm -D --defined-only "$LIBR" | awk '{ print $3 }' | sort -u >"$work/libr-exports"
  comm -23 "$work/r-imports" "$work/libr-exports" >"$work/not-exported"
  [ ! -s "$work/not-exported" ] || sed 's/^/  not exported: /' "$work/not-exported"
  check "$LIBR exports all of it" $([ ! -s "$work/not-exported" ]; echo $?)
fi

if [ -n "${R_API_ROOT:-}" ]; then
  chroot "$R_API_ROOT" Rscript -e \
    'cat(tools:::funAPI()$name, tools:::varAPI()$name, sep = "\n")' | sort -u >"$work/api"
  comm -23 "$work/r-imports" "$work/api" >"$work/not-api"
else
  Rscript -e 'cat(tools:::nonAPI, sep = "\n")' | sort -u >"$work/non-api"
  comm -12 "$work/r-imports" "$work/non-api" >"$work/not-api"
fi
[ ! -s "$work/not-api" ] || sed 's/^/  not API: /' "$work/not-api"
check "all of it is R's API" $([ ! -s "$work/not-api" ]; echo $?)

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
