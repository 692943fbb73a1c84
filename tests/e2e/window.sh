#!/usr/bin/env bash
# A window smaller than 80x25 shows a notice and acts on no key; growing it shows the
# screen again, as it was.
. "$(dirname "$0")/lib.sh"
start 79 25 "cd $WORK && $BIN"
wait_for "this one is 79x25"
for k in W S; do key "$k"; done
typed blind.txt
for k in Enter R q y; do key "$k"; done
[ -e "$WORK/blind.txt" ] && fail "a key typed under the notice wrote blind.txt"
program_pid > /dev/null || fail "the keys typed under the notice ended the program"
ok "79x25: W S blind.txt Enter R q y write nothing and do not quit"
start 60 20 "$BIN"
wait_for "tovrix needs a window of 80x25; this one is 60x20"
[ "$(row 2)" = "Make the window larger, or press Ctrl-C to leave." ] || fail "row 2: $(row 2)"
ok "60x20: the notice names the size needed and the size found, what to do and how to leave"
key e
T resize-window -t e2e -x 80 -y 25
wait_for "<Q>uit < >"
row 1 | grep -q "^TOVRIX    ++++ COMPUTE" || fail "row 1 after the resize: $(row 1)"
ok "80x25: the whole screen shows; the key typed under the notice was not acted on"
key e
wait_for "SIDEBAND DATA:"
T resize-window -t e2e -x 100 -y 30
sleep 0.3
[ "$(screen | sed -n 1p | cut -c1-6)" = "TOVRIX" ] || fail "not at the top left"
[ -z "$(screen | sed -n '26,30p' | tr -d ' ')" ] || fail "rows below 25 not blank"
ok "100x30: the screen stands at the top left, the rest blank"
T resize-window -t e2e -x 80 -y 25
wait_for "SIDEBAND DATA:"
key d l
wait_for "ENTER E-LSB"
typed "0."
T resize-window -t e2e -x 60 -y 20
wait_for "this one is 60x20"
typed "9"
T resize-window -t e2e -x 80 -y 25
wait_for "ENTER E-LSB   <1UV-10V>: 0."
row 25 | grep -qF "0.9" && fail "the 9 typed under the notice reached the field"
typed "3"
wait_for "ENTER E-LSB   <1UV-10V>: 0.3"
key Enter
wait_for "E-<L>SB, E-<C>ARRIER"
key Enter
wait_for "<R>eturn < >"
row 22 | grep -qF "| 300.0 mv|  1.00 v | 500.0 mv|30.00| 80.00 |50.00|" || fail "row 22: $(row 22)"
ok "a resize in a value field keeps the half-typed text; a key under the notice is dropped"
key d l
wait_for "ENTER E-LSB"
typed "20"
key Enter
wait_for "+++ DATA ERROR . . . TOO BIG OR TOO SMALL +++"
T resize-window -t e2e -x 70 -y 22
wait_for "this one is 70x22"
T resize-window -t e2e -x 80 -y 25
wait_for "+++ DATA ERROR . . . TOO BIG OR TOO SMALL +++"
wait_for "E-<L>SB, E-<C>ARRIER" 6
row 22 | grep -qF "| 500.0 mv|  1.00 v | 500.0 mv|30.00| 80.00 |50.00|" || fail "row 22: $(row 22)"
ok "a resize during the error pause shows the message again and then the defaults"

# Ctrl-C leaves from under the notice too, as it says, and gives the terminal back.
rm -f "$WORK/rc" "$WORK/after" "$WORK/before"
run_between_stty
T resize-window -t e2e -x 80 -y 24
wait_for "this one is 80x24"
key C-c
expect_restored 130
ok "80x24: Ctrl-C under the notice ends the program, the terminal as it was"
