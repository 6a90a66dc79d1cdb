#!/bin/sh
# The source lists of src/Makevars and src/Makevars.win name every .cpp
# file of src/ that their build compiles, and only files that exist:
#   the POSIX product (Makevars SOURCES)      all but vimremote/,
#                                             platform/test_transport/,
#                                             lifecycle/test_entries.cpp and
#                                             platform/win32/
#   the POSIX test build's extras             vimremote/,
#   (Makevars TEST_BUILD_OBJECTS)             platform/test_transport/ and
#                                             lifecycle/test_entries.cpp
#   Windows (Makevars.win SOURCES, which      all but platform/posix/,
#   tools/windows/dll.mk builds too)          vimclient/,
#                                             platform/test_transport/,
#                                             lifecycle/test_entries.cpp and
#                                             vimremote/standin_registration.cpp
# Then a make that is not GNU make ($POSIX_MAKE, bmake by default) forms the
# objects from src/Makevars: the product's, and with TESSEL_TEST_BUILD=1
# the product's and the extras. Prints each file missing from a list or
# listed but absent, and each object the make forms amiss, and fails when
# there is one.
cd "$(dirname "$0")/../src" || exit 2
set -f  # listed words are never globs

# The words of the variable $2 in the makefile $1, continuation lines joined,
# one per line, objects named by their source.
listed() {
    awk -v name="$2" '
        joining || $0 ~ "^" name "[ \t]*=" {
            line = $0
            if (!joining) sub("^[^=]*=", "", line)
            joining = sub(/\\$/, "", line)
            n = split(line, words)
            for (i = 1; i <= n; i++) print words[i]
        }' "$1" | sed 's/\.o$/.cpp/'
}

found() {
    find . -name '*.cpp' | sed 's|^\./||' | grep -Ev "$1" | grep -E "$2" | sort
}

failed=0
# compare LABEL EXPECTED GOT [MISSING EXTRA]: the differences, either way,
# with the words that say what each kind of difference is.
compare() {
    printf '%s\n' "$2" | sort > "$work/expected"
    printf '%s\n' "$3" | sort > "$work/got"
    for file in $(comm -23 "$work/expected" "$work/got"); do
        echo "$1: $file ${4:-is missing from the list}"
        failed=1
    done
    for file in $(comm -13 "$work/expected" "$work/got"); do
        echo "$1: $file ${5:-is listed but is no source file}"
        failed=1
    done
}

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

test_only='^(vimremote|platform/test_transport)/|^lifecycle/test_entries\.cpp$'
compare "src/Makevars SOURCES" \
    "$(found "$test_only|^platform/win32/" .)" "$(listed Makevars SOURCES)"
compare "src/Makevars TEST_BUILD_OBJECTS" \
    "$(found '^$' "$test_only")" "$(listed Makevars TEST_BUILD_OBJECTS)"
compare "src/Makevars.win SOURCES" \
    "$(found '^(platform/posix|vimclient|platform/test_transport)/|^(lifecycle/test_entries|vimremote/standin_registration)\.cpp$' .)" \
    "$(listed Makevars.win SOURCES)"

# objects_of TESSEL_TEST_BUILD: the objects that the make forms, by source
# (without the flags of a GNU make that runs this script).
objects_of() {
    MAKEFLAGS= MFLAGS= TESSEL_TEST_BUILD=$1 "${POSIX_MAKE:-bmake}" -f Makevars -V "\${OBJECTS}" |
        tr ' ' '\n' | grep . | sed 's/\.o$/.cpp/'
}
compare "${POSIX_MAKE:-bmake}: the product's objects" \
    "$(listed Makevars SOURCES)" "$(objects_of '')" \
    "is not among them" "is among them but not in the list"
compare "${POSIX_MAKE:-bmake}: the test build's objects" \
    "$(listed Makevars SOURCES; listed Makevars TEST_BUILD_OBJECTS)" "$(objects_of 1)" \
    "is not among them" "is among them but not in the lists"
[ "$failed" -eq 0 ] && echo "The source lists name every source file."
exit "$failed"
