#!/usr/bin/env bash
# The check of what a command writes sees that command alone: it fails on the command's own
# new entry, by any name, and passes while another process writes beside it.
# The commands' own scripts stand in single quotes and get their names as arguments.
# shellcheck disable=SC2016
set -u
check=$(readlink -f "$(dirname "$0")")/writes_nothing_outside.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrix-writes-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export WATCHED="$work/watched"
mkdir "$WATCHED"
failed=0
# expect STATUS WHAT COMMAND...: the check of COMMAND ends with STATUS
expect() {
    local want=$1 what=$2 got
    shift 2
    bash "$check" "$@" > "$work/out" 2>&1
    got=$?
    [ "$got" = 77 ] && { cat "$work/out"; exit 77; }
    if [ "$got" = "$want" ]; then
        echo "ok: $what"
    else
        echo "FAIL: $what: status $got, wanted $want"
        cat "$work/out"
        failed=1
    fi
    rm -rf "${WATCHED:?}"/* "$work/fifo"
}

expect 1 "a file the command creates by its full name" sh -c 'echo x > "$1/new"' sh "$WATCHED"
(cd "$WATCHED" && expect 1 "a folder it creates by a relative name" mkdir made)
expect 1 "a link it makes" ln -s / "$WATCHED/link"
expect 3 "the command's own failure" sh -c 'exit 3'

# The other process writes once the command is running, and the command ends after that.
mkfifo "$work/fifo"
{ exec 3> "$work/fifo" && touch "$WATCHED/other" && echo written >&3; } &
writer=$!
expect 0 "another process writing meanwhile" sh -c 'read -r _ < "$1"' sh "$work/fifo"
kill "$writer" 2> /dev/null  # still waiting for a reader only if the command never ran
wait
exit "$failed"
