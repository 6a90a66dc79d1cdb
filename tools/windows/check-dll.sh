#!/bin/sh
# Checks the cross-built tessel.dll: a PE32 image for i386, whose export table
# holds exactly the names of tessel.exports, which imports from system DLLs
# and R.dll only (the C and C++ runtime support is linked in), and which takes
# from R.dll exactly what R.def lists.
#   tools/windows/check-dll.sh build/windows/tessel.dll
set -u
dll=$1
here=$(dirname "$0")
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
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

grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' "$work/headers"
check "the image is PE32" $?
$objdump -f "$dll" | grep -q '^architecture: i386,'
check "the machine is i386" $?

sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' \
  "$work/headers" | sort >"$work/exports"
grep -v '^#' "$here/tessel.exports" | sort >"$work/expected-exports"
same_lists "$work/expected-exports" "$work/exports"
check "the export table lists exactly tessel.exports" $?

sed -n 's/^[[:space:]]*DLL Name: //p' "$work/headers" |
  grep -Eiv '^(R|KERNEL32|USER32|WS2_32|msvcrt)\.dll$' >"$work/unexpected"
[ ! -s "$work/unexpected" ] || sed 's/^/  imports /' "$work/unexpected"
check "imports only from system DLLs and R.dll" $([ ! -s "$work/unexpected" ]; echo $?)

sed -n '/DLL Name: R\.dll/,/^$/s/^[[:space:]]*[0-9a-f]*[[:space:]]*[0-9]*  //p' \
  "$work/headers" | sort >"$work/r-imports"
sed -n '1,/^EXPORTS/d; s/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' \
  "$here/R.def" | sort >"$work/r-listed"
same_lists "$work/r-listed" "$work/r-imports"
check "takes from R.dll exactly what R.def lists" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
