#!/usr/bin/env bash
# Runs a command and fails if it left a new entry in / or in /tmp: the soak run and the
# fuzzers type random capture names, which must never reach the file system.
# Usage: writes_nothing_outside.sh COMMAND [ARG...]
set -u
listing() { find / /tmp -mindepth 1 -maxdepth 1 2> /dev/null | sort; }
before=$(listing)
"$@" || exit
new=$(comm -13 <(printf '%s\n' "$before") <(listing))
if [ -n "$new" ]; then
    echo "FAIL: $1 left new entries:"
    printf '%s\n' "$new"
    exit 1
fi
echo "ok: $1 left nothing in / or /tmp"
