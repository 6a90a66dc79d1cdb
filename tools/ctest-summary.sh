#!/bin/sh
# Runs the CTest suites of a build folder, shows the whole log only when one
# failed, and prints each suite's closing "N passed, N failed" line. Further
# arguments go to ctest (-R REGEX runs some suites only).
cd "$1" || exit 1
shift
ctest -V "$@" >ctest.log 2>&1
status=$?
[ $status -eq 0 ] || cat ctest.log
sed -n 's/^[0-9]*: \([0-9]* passed, [0-9]* failed\)\r*$/\1/p' ctest.log
exit $status
