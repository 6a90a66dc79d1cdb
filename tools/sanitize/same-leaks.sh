#!/bin/sh
# Fails when the second valgrind log reports more bytes definitely lost than
# the first: a leak that grows with use.
lost() { sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$1" | tr -d , ; }
first=$(lost "$1"); second=$(lost "$2")
echo "definitely lost: ${first:-0} bytes, then ${second:-0} bytes"
[ "${second:-0}" -le "${first:-0}" ]
