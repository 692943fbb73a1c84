#!/usr/bin/env bash
# Runs a command and fails if it, or any process it starts, creates an entry directly in /
# or in /tmp: the soak run and the fuzzers type random capture names, which must never
# reach the file system. Only the command's own system calls are looked at (through
# strace), so whatever other processes on the machine write meanwhile cannot make it fail.
# An attempt counts, whether or not it succeeded. A relative name counts from the folder
# this runs in; a command that changes its folder is not followed there.
# Usage: writes_nothing_outside.sh COMMAND [ARG...]
# WATCHED="DIR..." watches those folders instead of / and /tmp (for this script's test).
# Without strace it exits 77, which the suite reports as skipped.
set -u
if ! command -v strace > /dev/null; then
    echo "SKIP: strace not found (Debian: strace); what $1 writes is not checked"
    exit 77
fi
read -r -a watched <<< "${WATCHED:-/ /tmp}"
log=$(mktemp "${TMPDIR:-/tmp}/tovrix-writes.XXXXXX")
trap 'rm -f "$log"' EXIT

# LeakSanitizer cannot work in a traced process; the suite checks for leaks elsewhere.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
strace -f -qq -y -s 4096 -o "$log" \
    -e trace=creat,open,openat,openat2,mkdir,mkdirat,mknod,mknodat,link,linkat,symlink,symlinkat,rename,renameat,renameat2,bind \
    -- "$@"
status=$?
[ "$status" = 0 ] || exit "$status"

# Each call that creates a name, as the folder it names it in (strace's <dir> before the
# name, else the folder this runs in) and the name: a file opened with O_CREAT, a folder,
# a node, the new name of a link or a rename, a socket bound to a path.
created() {
    awk -v cwd="$PWD" '
        function name_in(s,    q, dir) {   # the last quoted name in s and the dir before it
            q = ""; dir = cwd
            while (match(s, /(<[^>]*>, )?"([^"\\]|\\.)*"/)) {
                q = substr(s, RSTART, RLENGTH)
                s = substr(s, RSTART + RLENGTH)
            }
            if (q == "") return ""
            if (q ~ /^</) { dir = substr(q, 2, index(q, ">") - 2); q = substr(q, index(q, "\"")) }
            q = substr(q, 2, length(q) - 2)
            return q ~ /^\// ? q : dir "/" q
        }
        {
            call = $2; sub(/\(.*/, "", call)
            args = $0; sub(/^[0-9]+ +[a-z0-9_]+\(/, "", args); sub(/\) += .*$/, "", args)
            if (call ~ /^(open|openat|openat2)$/ && args !~ /O_CREAT/) next
            if (call == "bind") { if (!match(args, /sun_path="([^"\\]|\\.)*"/)) next
                                  args = substr(args, RSTART + 9, RLENGTH - 9) }
            else if (call ~ /^(open|openat|openat2|creat|mkdir|mkdirat|mknod|mknodat)$/) {
                # the name is the first quoted argument
                match(args, /(<[^>]*>, )?"([^"\\]|\\.)*"/); args = substr(args, RSTART, RLENGTH) }
            n = name_in(args)
            if (n != "") print n
        }' "$log"
}

new=""
while IFS= read -r path; do
    parent=$(realpath -m -- "$(dirname -- "$path")")  # the name itself may be a link now
    for w in "${watched[@]}"; do
        [ "$parent" = "$(realpath -m -- "$w")" ] && new+="$path"$'\n'
    done
done < <(created)
if [ -n "$new" ]; then
    echo "FAIL: $1 created, or tried to, in ${watched[*]}:"
    printf '%s' "$new"
    exit 1
fi
echo "ok: $1 created nothing in ${watched[*]}"
