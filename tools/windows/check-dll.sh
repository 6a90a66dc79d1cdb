#!/bin/sh
# Checks the cross-built tessel.dll: a PE32 image for i386, whose export table
# holds exactly the names of tessel.exports, and which imports from system
# DLLs and R.dll only (the C and C++ runtime support is linked in).
#   tools/windows/check-dll.sh build/windows/tessel.dll
set -u
dll=$1
list=$(dirname "$0")/tessel.exports
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
passed=0
failed=0

check() {  # check <what> <status of the test>
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: $1"; fi
}

headers=$($objdump -p "$dll") || exit 1

echo "$headers" | grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)'
check "the image is PE32" $?
$objdump -f "$dll" | grep -q '^architecture: i386,'
check "the machine is i386" $?

exports=$(echo "$headers" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected=$(grep -v '^#' "$list" | sort)
[ "$exports" = "$expected" ]
status=$?
[ $status -eq 0 ] || { echo "exported:"; echo "$exports"; echo "expected:"; echo "$expected"; }
check "the export table lists exactly $list" $status

unexpected=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' |
  grep -Eiv '^(R|KERNEL32|USER32|WS2_32|msvcrt)\.dll$')
[ -z "$unexpected" ]
check "imports only from system DLLs and R.dll (not: $unexpected)" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
