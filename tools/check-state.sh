#!/bin/sh
# The library's process-wide mutable state is what DEVELOPERS.md lists in
# "What stays process-wide": every variable in a writable section (.data,
# .bss, thread-local storage) of an object of the test build, which
# compiles the product's sources and its own extras afresh, is a row of that
# table, and every row is such a variable. Read-only tables (.rodata,
# .data.rel.ro) and the compiler's own guards are not state. The argument
# is the test build's source folder. Prints each variable missing from the
# table and each row that names none, and fails when there is one.
cd "$(dirname "$0")/.." || exit 2
list=DEVELOPERS.md
[ -d "$1" ] || { echo "usage: $0 BUILT-SOURCE-FOLDER" >&2; exit 2; }
objects=$(cd "$1" && find . -name '*.o' | sed 's|^\./||' | sort)
[ -n "$objects" ] || { echo "no objects in $1" >&2; exit 2; }

# "file name" of each writable variable of the object $2 (in the folder $1).
variables() {
    objdump -t -C "$1/$2" | awk -v file="${2%.o}.cpp" '
        {
            split($0, part, "\t")
            n = split(part[1], field, " ")
            section = field[n]
        }
        section !~ /^\.(t?bss|t?data)(\.|$)/ || section ~ /^\.data\.rel\.ro/ { next }
        /guard variable|DW\.ref\./ || part[2] == "" { next }
        {
            name = part[2]
            # A static of an inline function is one variable, whichever
            # objects hold it.
            where = field[2] == "u" ? "(inline)" : file
            sub(/^[0-9a-f]+ +(\.hidden +)?/, "", name)
            gsub(/\(anonymous namespace\)::|vimclient::/, "", name)
            if (name !~ /^\./) print where, name
        }'
}

# "file name" of each row of the table: | `name` | `file` | why |
listed() {
    awk '/^### What stays process-wide/ { inside = 1; next }
         inside && /^#/ { exit }
         inside && /^\| `/ {
             split($0, cell, "|")
             name = cell[2]; file = cell[3]
             gsub(/^ *`|` *$/, "", name); gsub(/^ *`|` *$/, "", file)
             print file, name
         }' "$list"
}

found=$(for object in $objects; do variables "$1" "$object"; done | sort -u)
expected=$(listed | sort -u)
status=0
missing=$(printf '%s\n' "$found" | grep -vxF "$expected")
if [ -n "$missing" ]; then
    printf '%s\n' "$missing" | sed "s/^/process-wide but not listed in $list: /"
    status=1
fi
stale=$(printf '%s\n' "$expected" | grep -vxF "$found")
if [ -n "$stale" ]; then
    printf '%s\n' "$stale" | sed "s/^/listed in $list but no such variable: /"
    status=1
fi
[ "$status" -eq 0 ] && echo "process-wide state: $(printf '%s\n' "$found" | wc -l) variables, each listed"
exit "$status"
