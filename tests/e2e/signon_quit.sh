#!/usr/bin/env bash
# Starts, shows the sign-on screen with its menu, quits on q y, terminal as before.
. "$(dirname "$0")/lib.sh"
run_between_stty
wait_for "SELECT: Envelope <W>ave or <T>rap, Sideband <E> or <d>B, <I>nfo, <Q>uit < >"
[ "$(row 1)" = "TOVRIX    ++++ COMPUTE AMPLITUDE MODULATION PERCENTAGES ++++       TVX WORKSHOP" ] \
    || fail "title row"
[ "$(cursor)" = "73,24" ] || fail "cursor at $(cursor), wanted column 74 of row 25"
ok "sign-on screen and menu, cursor at column 74 of row 25"
colours=$(T capture-pane -p -e -t e2e)
[ "$(printf '%s\n' "$colours" | sed -n 1p | cut -c1-10)" = $'\e[37m\e[40m' ] || fail "row 1 is not in explicit light grey on black"
[ "$(printf '%s\n' "$colours" | sed -n 25p | cut -c1-10)" = $'\e[30m\e[47m' ] || fail "the menu is not in explicit black on light grey"
ok "explicit colours: light grey on black, the menu black on light grey"
key C-s
key q
wait_for "DO YOU REALLY WANT TO QUIT <Y>es or <N>o? < >"
ok "Ctrl-S does not freeze the display"
key n
wait_for "<Q>uit < >"
key q y
expect_restored 0
ok "q y ends the program with the terminal given back (stty -g equal)"
