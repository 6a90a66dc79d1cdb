#!/bin/sh
# Compiles each file of src/platform/posix and of Vim's POSIX clients
# (src/vimclient) as for macOS (posix_as_mac.h, read first), with the
# warnings as errors, and fails when one does not compile or still opens a
# /proc path there (the preprocessed file, where the feature tests have
# dropped the Linux code, holds a "/proc" text).
#   tools/portability/check.sh <R's include folder>
cd "$(dirname "$0")/../.." || exit 2
prelude=tools/portability/posix_as_mac.h
flags="-std=c++17 -Wall -Wextra -Wpedantic -Wshadow -Werror -Isrc -I$1 -DR_NO_REMAP -DSTRICT_R_HEADERS"
failed=0
for file in src/platform/posix/*.cpp src/vimclient/*.cpp; do
    # shellcheck disable=SC2086
    if ! ${CXX:-g++} $flags -include "$prelude" -fsyntax-only "$file"; then
        echo "$file: does not compile without Linux"
        failed=1
    elif ${CXX:-g++} $flags -include "$prelude" -E "$file" | grep -q '"/proc'; then
        echo "$file: opens a /proc path outside a feature test"
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "The POSIX layer compiles without Linux."
exit "$failed"
