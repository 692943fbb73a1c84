#!/usr/bin/env bash
# Captures that fail: a pipe nobody reads, a reader that goes away, a device that takes
# nothing, a full device; and a capture to the program's own terminal. The program stays
# alive and says what went wrong on the command line.
. "$(dirname "$0")/lib.sh"
save() {  # save NAME: S, the name, Enter
    key s
    wait_for "SAVE TO <DR:FILENAME.EXT>:"
    typed "$1"
    key Enter
}
alive() { [ -r "/proc/$(program_pid_or_fail)/stat" ] || fail "the program is gone"; }
umask 022
run_between_stty "cd $WORK &&"
wait_for "<Q>uit < >"
key e
wait_for "SIDEBAND DATA:"

mkfifo "$WORK/nobody"
save nobody
wait_for "!! CANNOT SAVE TO: nobody                   !!" 2
alive
wait_for "<R>eturn < >" 5
ok "a pipe nobody reads: no wait, the message on row 25, the menu back"

# A pipe held open and filled to the brim: the program's writes must wait for room.
mkfifo "$WORK/slow"
exec 3<> "$WORK/slow"
dd if=/dev/zero of="$WORK/slow" bs=4096 count=64 oflag=nonblock 2> /dev/null
save slow
sleep 0.5
screen | grep -qF "!!" && fail "a message before the reader went away"
T resize-window -t e2e -x 60 -y 20
wait_for "this one is 60x20" 2
T resize-window -t e2e -x 80 -y 25
wait_for "SIDEBAND DATA:" 2
ok "a resize while a save waits on a device shows at once"
exec 3>&-
wait_for "!! FILE/DEVICE ERROR !!" 2
alive
row 25 | grep -q "^!! FILE/DEVICE ERROR !!" || fail "row 25: $(row 25)"
row 1 | grep -q "^TOVRIX    +++ CALCULATE AM MODULATION FROM SIDEBAND DATA +++" || fail "row 1: $(row 1)"
wait_for "<R>eturn < >" 5
ok "a reader that goes away mid-capture: alive, the message on row 25, row 1 untouched"

save /dev/full
wait_for "!! FILE/DEVICE ERROR !!" 2
wait_for "<R>eturn < >" 5
save good.txt
wait_file "$WORK/good.txt"
sleep 0.2
[ "$(stat -c %s "$WORK/good.txt")" = 1968 ] || fail "good.txt is $(stat -c %s "$WORK/good.txt") bytes"
grep -q "!!" "$WORK/good.txt" && fail "good.txt holds a message"
[ "$(stat -c %a "$WORK/good.txt")" = 644 ] || fail "mode $(stat -c %a "$WORK/good.txt") under umask 022"
ok "/dev/full: the message on row 25; the next capture is 1968 clean bytes, mode 644"

save "Prüfung.txt"
wait_file "$WORK/Prüfung.txt"
sleep 0.2
[ "$(stat -c %s "$WORK/Prüfung.txt")" = 1968 ] || fail "Prüfung.txt is $(stat -c %s "$WORK/Prüfung.txt") bytes"
ok "a name typed with ü opens Prüfung.txt in the user's own encoding"

screen > "$WORK/pane-before"
save /dev/tty
wait_for "<R>eturn < >" 5
sleep 0.2
screen > "$WORK/pane-after"
diff "$WORK/pane-before" "$WORK/pane-after" > /dev/null || fail "the screen was not repainted"
ok "a capture to the program's own terminal: the screen painted again as it was"

# A device that takes nothing: a signal still ends the program at once.
exec 3<> "$WORK/slow"
dd if=/dev/zero of="$WORK/slow" bs=4096 count=64 oflag=nonblock 2> /dev/null
save slow
sleep 0.5
kill -TERM "$(program_pid_or_fail)"
expect_restored 143
exec 3>&-
ok "SIGTERM while a capture waits on a device: status 143, terminal given back"

rm -f "$WORK/rc" "$WORK/before" "$WORK/after"
run_between_stty "cd $WORK &&"
wait_for "<Q>uit < >"
key w
wait_for "ENVELOPE DATA:"
exec 3<> "$WORK/slow"
dd if=/dev/zero of="$WORK/slow" bs=4096 count=64 oflag=nonblock 2> /dev/null
save slow
sleep 0.5
T send-keys -t e2e C-c
sleep 0.5
[ -s "$WORK/rc" ] || fail "Ctrl-C during a stalled save did not end the program at once"
expect_restored 130
exec 3>&-
ok "Ctrl-C while a capture waits on a device: status 130 at once, terminal given back"
