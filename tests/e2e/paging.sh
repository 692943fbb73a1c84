#!/usr/bin/env bash
# PgDn, End, Home and PgUp page the help on terminals of both common kinds.
. "$(dirname "$0")/lib.sh"
for term in xterm-256color screen; do
    start 80 25 "TERM=$term $BIN"
    wait_for "<Q>uit < >"
    key i
    wait_for "[SCRN# 1 of 2]"
    for step in "NPage 2" "Home 1" "End 2" "PPage 1" "Down 2" "Up 1"; do
        set -- $step
        key "$1"
        wait_for "[SCRN# $2 of 2]"
    done
    key Escape
    wait_for "<Q>uit < >"
    ok "TERM=$term: PgDn, Home, End, PgUp, Down and Up page the help; Esc leaves"
done
