#!/bin/sh
# Checks that the product library holds none of the test scaffolding: no
# symbol of the window stand-in or of the window-message client that runs on
# it (nm -a: local symbols and source file names included), and no
# TESSEL_MSG_DIR anywhere in the file. The test build, which adds them, must
# show each, so that the check is known to find them.
#   tools/check-product.sh <product tessel.so> <test build tessel.so>
set -u
product=$1
test_build=$2
# The stand-in's namespace and files, the window layer, the Vim client
# over window messages, and the routines that only the tests call.
pattern='standin|window_|vimremote|serverSendToVim|message_window|test_transport|tessel_test_'
passed=0
failed=0

check() {  # check <what> <status of the test>
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAILED: $1"; fi
}

for library in "$product" "$test_build"; do
  [ -f "$library" ] || { echo "check-product: no $library" >&2; exit 2; }
done

found=$(nm -a -C "$product" | grep -Ei "$pattern")
[ -z "$found" ] || echo "$found" | head -20 | sed 's/^/  /'
check "the product holds no stand-in symbol" $([ -z "$found" ]; echo $?)
grep -q TESSEL_MSG_DIR "$product"
check "the product holds no TESSEL_MSG_DIR" $([ $? -ne 0 ]; echo $?)

nm -a -C "$test_build" | grep -Eq "$pattern"
check "the test build holds the stand-in's symbols" $?
grep -q TESSEL_MSG_DIR "$test_build"
check "the test build reads TESSEL_MSG_DIR" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
