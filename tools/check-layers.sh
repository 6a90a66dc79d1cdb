#!/bin/sh
# The folders of src/ are layers: a file includes headers of its own folder
# and of lower layers only. From the bottom:
#   0 platform                 what the operating system provides
#   1 platform/posix, platform/win32, platform/test_transport
#   2 core                     state, console, R calls, the transport interface
#   3 vimclient, vimremote,    Vim's POSIX protocols (X11, socket); Vim's
#     neovim                   window messages; Neovim's msgpack-RPC
#   4 notify                   the notification gate
#   5 browser                  the Object Browser's trees
#   6 jobs                     what R's main thread runs for a datagram
#   7 listener                 the UDP endpoint and its thread
#   8 lifecycle                start, stop, the after-command task, R entries
#   9 .                        what R's loader calls
# Folders of one layer do not include each other. Prints each include that
# breaks the order and fails when there is one.
cd "$(dirname "$0")/../src" || exit 2

rank() {
    case "$1" in
    platform) echo 0 ;;
    platform/posix | platform/win32 | platform/test_transport) echo 1 ;;
    core) echo 2 ;;
    vimclient | vimremote | neovim) echo 3 ;;
    notify) echo 4 ;;
    browser) echo 5 ;;
    jobs) echo 6 ;;
    listener) echo 7 ;;
    lifecycle) echo 8 ;;
    .) echo 9 ;;
    *) echo unknown ;;
    esac
}

broken=0
for file in $(find . \( -name '*.cpp' -o -name '*.h' \) | sed 's|^\./||' | sort); do
    from=$(dirname "$file")
    for header in $(sed -n 's/^#include "\(.*\)"/\1/p' "$file"); do
        [ -f "$(dirname "$file")/$header" ] && [ ! -f "$header" ] && continue
        to=$(dirname "$header")
        [ "$to" = "$from" ] && continue
        rank_from=$(rank "$from")
        rank_to=$(rank "$to")
        if [ "$rank_from" = unknown ] || [ "$rank_to" = unknown ] ||
           [ "$rank_to" -ge "$rank_from" ]; then
            echo "$file includes $header: $to is not below $from"
            broken=$((broken + 1))
        fi
    done
done
echo "layers: $broken includes out of order"
[ "$broken" -eq 0 ]
