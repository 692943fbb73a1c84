#!/usr/bin/env bash
# PgDn, End, Home and PgUp page the help on terminals of both common kinds.
. "$(dirname "$0")/lib.sh"
for term in xterm-256color screen; do
    start 80 25 "TERM=$term $BIN"
    wait_for "<Q>uit < >"
    key i
    wait_for "[SCRN# 1 of 2]"
    [ "$(row 25)" = "[SCRN# 1 of 2]▒PRESS:▒<ENTER>▒<↓>▒<Pg Dn>▒<↑>▒<Pg Up>▒▒▒+++ <Esc> to EXIT +++▒" ] \
        || fail "status line: $(row 25)"
    for step in "NPage 2" "Home 1" "End 2" "PPage 1" "Down 2" "Up 1"; do
        read -r name page <<< "$step"
        key "$name"
        wait_for "[SCRN# $page of 2]"
    done
    key Escape
    wait_for "<Q>uit < >"
    ok "TERM=$term: the status line with its shade blocks and arrows in UTF-8"
    ok "TERM=$term: PgDn, Home, End, PgUp, Down and Up page the help; Esc leaves"
done
