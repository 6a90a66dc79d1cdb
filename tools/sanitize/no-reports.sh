#!/bin/sh
# Fails, printing them, when sanitizer runs left reports in the directory $1.
dir="$1"
reports=$(find "$dir" -type f -size +0 2>/dev/null)
if [ -n "$reports" ]; then
  for f in $reports; do echo "== $f"; cat "$f"; done
  echo "sanitizer reports: $(echo "$reports" | wc -l)"
  exit 1
fi
echo "no sanitizer reports"
