#!/usr/bin/env bash
# The three method screens in turn, an envelope entry, and a capture to a file.
. "$(dirname "$0")/lib.sh"
run_between_stty "cd $WORK &&"
open_e_max_field
typed 1.8
key Enter
wait_for "SELECT:  <E>-MAX"
key Enter
wait_for "Env <D>ata"
row 23 | grep -q "|   1.800 |   1.000 |   0.500 |  80.00% |  50.00% |" || fail "row 23: $(row 23)"
ok "W D E 1.8 Enter Enter shows 80.00% and 50.00% in row 23"

key s
wait_for "SAVE TO <DR:FILENAME.EXT>:"
typed screen.txt
key Enter
wait_file "$WORK/screen.txt"
sleep 0.2
[ "$(stat -c %s "$WORK/screen.txt")" = 1968 ] || fail "capture is $(stat -c %s "$WORK/screen.txt") bytes"
screen | head -n 24 > "$WORK/pane.txt"
tr -d '\r' < "$WORK/screen.txt" | sed 's/ *$//' > "$WORK/file.txt"
diff "$WORK/pane.txt" "$WORK/file.txt" > /dev/null || fail "capture differs from the screen"
ok "S writes a 1968-byte file whose lines are rows 1 to 24 of the screen"

key r
wait_for "<Q>uit < >"
key e
wait_for "| E   LSB | E   CAR | E   USB |"
row 22 | grep -qF "|   1.000 mHz |  1.000 kHz | 500.0 mv|  1.00 v | 500.0 mv|50.00| 100.0 |50.00|" \
    || fail "voltage row 22: $(row 22)"
key q
wait_for "<Q>uit < >"
key d
wait_for "| dBc lsb |  dB car | dBc usb |"
row 22 | grep -qF "|    6.0  |    0.0  |    6.0  |50.12| 100.2 |50.12|" || fail "dB row 22: $(row 22)"
key Escape
wait_for "<Q>uit < >"
ok "voltage and dB screens open with their defaults and return"
key q y
expect_restored 0
ok "quit after visiting all three method screens"
