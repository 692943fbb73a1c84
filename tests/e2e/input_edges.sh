#!/usr/bin/env bash
# Input at the edges: bytes of no character, Alt with a key, a paste holding Ctrl-Z and
# Ctrl-C, a paste that never ends, Ctrl-L, an unreadable ESCDELAY. Nothing ends the
# program, nothing reaches the shell, nothing typed after a bad byte is lost.
. "$(dirname "$0")/lib.sh"
alive() {
    local pid state
    pid=$(program_pid_or_fail)
    state=$(awk '{print $3}' "/proc/$pid/stat")
    [ "$state" != T ] || fail "$1: the program is stopped"
}
# raw HEX COUNT: the byte sent COUNT times, as a terminal in another encoding would
raw() {
    local before i
    before=$(reads)
    for i in $(seq "$2"); do T send-keys -t e2e -H "$1"; done
    settle "$before"
}
bells() { [ -f "$WORK/bells" ] && wc -l < "$WORK/bells" || echo 0; }
for_line() {  # open the FOR: entry on the voltage screen
    key e
    wait_for "SIDEBAND DATA:"
    key f
    [ "$(row 25)" = "FOR:" ] || fail "row 25 is $(row 25)"
}

for locale in C C.UTF-8; do
    start 80 25 "LANG=$locale LC_ALL=$locale $BIN"
    wait_for "<Q>uit < >"
    for_line
    if [ "$locale" = C ]; then
        typed "$(printf 'é%.0s' $(seq 200))"
    else
        raw e9 200
    fi
    typed "ok"
    key Enter
    wait_for "FOR: ok"
    alive "$locale"
    ok "LANG=$locale: 200 bytes of no character in a field; the program lives, the field still takes text"
done

start 80 25 "$BIN"
T set -g monitor-bell on
T set -g bell-action any
T set-hook -g alert-bell "run-shell 'echo b >> $WORK/bells'"
wait_for "<Q>uit < >"
sleep 0.2
b=$(bells)
key M-y
sleep 0.3
[ "$(bells)" = $((b + 1)) ] || fail "Alt-Y: $(( $(bells) - b )) bells, wanted 1"
screen | grep -q "DO YOU REALLY WANT TO QUIT" && fail "Alt-Y asked to quit"
row 25 | grep -qF "<Q>uit < >" || fail "Alt-Y: row 25 is $(row 25)"
alive "Alt-Y"
ok "Alt-Y at the main menu: one bell, the menu again, no quit"

for_line
T set-buffer -b p $'ab\x1acd\x03ef'
before=$(reads)
T paste-buffer -p -b p -t e2e
settle "$before"
key Enter
wait_for "FOR: abcdef"
alive "paste"
ok "a paste with Ctrl-Z and Ctrl-C inside: neither stops nor ends the program"

# A paste whose end marker never comes: after a second of silence Ctrl-C acts again.
rm -f "$WORK/rc" "$WORK/after" "$WORK/before"
run_between_stty
wait_for "<Q>uit < >"
before=$(reads)
T send-keys -t e2e -H 1b 5b 32 30 30 7e
settle "$before"
sleep 1.3
key C-c
expect_restored 130
ok "a paste start with no end: after a second of silence Ctrl-C ends the program again"

# Ctrl-L paints the screen again over what another program wrote on the terminal.
start 80 25 "$BIN"
wait_for "<Q>uit < >"
clean=$(screen)
printf '\033[3;3HJUNK' > "$(T display -p -t e2e '#{pane_tty}')"
sleep 0.2
[ "$(screen)" != "$clean" ] || fail "the junk did not reach the screen"
key C-l
sleep 0.2
[ "$(screen)" = "$clean" ] || fail "Ctrl-L left: $(row 3)"
ok "Ctrl-L paints the whole screen again"

# An ESCDELAY curses cannot read leaves ours, not curses' second.
start 80 25 "ESCDELAY=abc $BIN"
wait_for "<Q>uit < >"
for_line
key Escape
sleep 0.3
row 25 | grep -qF "SELECT:" || fail "ESCDELAY=abc: 0.3 s after Esc row 25 is $(row 25)"
ok "ESCDELAY=abc: Esc acts within 0.3 s"

# A Latin-1 terminal: the FOR: line shows a typed ü as itself, the byte 0xFC, not '?'.
# tmux reads its panes as UTF-8 and drops such a byte, so the program runs in a terminal
# of its own under script(1), whose record holds every byte the program wrote.
if localedef -i de_DE -f ISO-8859-1 "$WORK/de_DE.ISO-8859-1" > /dev/null 2>&1; then
    start 80 25 "LOCPATH=$WORK LC_ALL=de_DE.ISO-8859-1 script -q -f -c $BIN $WORK/wire"
    wait_for "<Q>uit < >"
    for_line
    typed "Pr"
    raw fc 1
    typed "f"
    key Enter
    wait_for "FOR: Pr"
    # script(1) outlives a closed pane, and so would the program in it: end it here.
    pid=$(program_pid_or_fail)
    key C-c
    for _ in $(seq 250); do [ -e "/proc/$pid" ] || break; sleep 0.02; done
    [ -e "/proc/$pid" ] && fail "Latin-1: Ctrl-C did not end the program"
    # The field's echo and the FOR: row: curses moves the cursor before each, not within.
    if ! LC_ALL=C grep -aq $'Pr\xfcf' "$WORK/wire" || LC_ALL=C grep -aqF 'Pr?f' "$WORK/wire"; then
        fail "Latin-1: the program wrote $(LC_ALL=C grep -ao 'Pr.f' "$WORK/wire" | cat -v | sort -u)"
    fi
    ok "Latin-1: the FOR: line shows Prüf as typed"
else
    echo "note: localedef cannot build de_DE.ISO-8859-1 here (Debian: locales); Latin-1 left out"
fi

# The numeric keypad in application mode types its characters, whether curses names its
# keys from terminfo (for xterm ESC O q is KEY_C1) or passes its bytes on (vt220 names none).
keypad_into_e_max() {
    start 80 25 "TERM=$1 $BIN"
    open_e_max_field
}
expect_e_max_entered() {
    wait_for "SELECT:  <E>-MAX"
    key Enter
    wait_for "Env <D>ata"
    row 23 | grep -qF "|   1.250 |   1.000 |   0.500 |  25.00% |  50.00% |" ||
        fail "$1: row 23 is $(row 23)"
}
keypad_into_e_max xterm-256color
[ "$(T display -p -t e2e '#{keypad_flag}')" = 1 ] || fail "xterm-256color: keypad not in application mode"
key KP1 KP. KP2 KP5 KPEnter
expect_e_max_entered xterm-256color
ok "TERM=xterm-256color: 1.25 and Enter on the keypad in application mode"

keypad_into_e_max vt220
before=$(reads)
T send-keys -t e2e -H 1b 4f 71 1b 4f 6e 1b 4f 72 1b 4f 75 1b 4f 4d
settle "$before"
expect_e_max_entered vt220
ok "TERM=vt220: ESC O q, n, r, u and M are 1.25 and Enter"
