#!/usr/bin/env bash
# The monitor's screen in a real terminal, fed through a FIFO: the meters show the stream's
# depth, a writer that goes away leaves NO SIGNAL and the next one is taken, Q gives the
# terminal back. Then the stream on standard input, with the keys from the terminal.
. "$(dirname "$0")/lib.sh"
GEN=$(readlink -f "${GEN:?path of the test generator}")
"$GEN" cu8 "$WORK/half.cu8" depth=0.5 cnr=45 seconds=1 || fail "the generator failed"
"$GEN" cu8 "$WORK/deep.cu8" depth=0.9 cnr=45 seconds=1 first=1200000 || fail "the generator failed"
mkfifo "$WORK/live.fifo"

start 80 25 "stty -g > $WORK/before" "$BIN monitor --format cu8 --rate 1.2e6 $WORK/live.fifo" \
    "echo \$? > $WORK/rc" "stty -g > $WORK/after"
wait_for "MONITOR AM MODULATION"
cat "$WORK/half.cu8" > "$WORK/live.fifo"
wait_for "TONE 1000 Hz"
row 6 | grep -qE "NEGATIVE PEAK +(49|50|51)\.[0-9] %" || fail "row 6: $(row 6)"
row 9 | grep -qE "POSITIVE PEAK +(49|50|51)\.[0-9] %" || fail "row 9: $(row 9)"
row 4 | grep -qF "at +100000.0 Hz" || fail "row 4: $(row 4)"
ok "a 50 % stream through a FIFO reads 50 % on both meters"

wait_for "NO SIGNAL" 5
ok "the writer gone, NO SIGNAL after 2 s"
cat "$WORK/deep.cu8" > "$WORK/live.fifo"
wait_for "SIGNAL 00:00:0" 5
i=0
until row 6 | grep -qE "NEGATIVE PEAK +(89|90|91)\.[0-9] %"; do
    i=$((i + 1))
    [ "$i" -gt 250 ] && fail "row 6 after the second writer: $(row 6)"
    sleep 0.02
done
ok "the next writer is taken: 90 %"

key q
expect_restored 0
screen | grep -qE "^# [0-9.]+ s of signal: peaks \+" || fail "no summary after Q"
ok "Q leaves the monitor with the terminal as it was, and its summary on the shell's screen"

# Ctrl-C leaves as Q does (it ended the program with status 130 and said nothing): the
# terminal given back, then the run's summary and its notes.
rm -f "$WORK/rc" "$WORK/after"
start 80 25 "stty -g > $WORK/before" "$BIN monitor --format cu8 --rate 1.2e6 $WORK/live.fifo 2> $WORK/err" \
    "echo \$? > $WORK/rc" "stty -g > $WORK/after"
wait_for "MONITOR AM MODULATION"
cat "$WORK/half.cu8" > "$WORK/live.fifo"
wait_for "TONE 1000 Hz"
T send-keys -t e2e C-c
expect_restored 0
screen | grep -qE "^# [0-9.]+ s of signal: peaks \+" || fail "no summary after Ctrl-C"
grep -qF "8-bit receiver's steps" "$WORK/err" || fail "no note after Ctrl-C: $(cat "$WORK/err")"
ok "Ctrl-C leaves the monitor as Q does, with its summary and its notes"

# The stream on standard input: the keys come from the terminal all the same.
rm -f "$WORK/rc" "$WORK/after"
start 80 25 "stty -g > $WORK/before" "cat $WORK/half.cu8 $WORK/deep.cu8 | $BIN monitor --format cu8 --rate 1.2e6 -" \
    "echo \$? > $WORK/rc" "stty -g > $WORK/after"
wait_for "END OF STREAM"
row 22 | grep -qF "END: 00:00:02 of signal" || fail "row 22: $(row 22)"
T send-keys -t e2e x
expect_restored 0
ok "from a pipe: the end stays until a key, read from the terminal"

# Most terminals open at 80x24: the monitor's screen fits, its command line on the last line.
rm -f "$WORK/rc" "$WORK/after"
start 80 24 "stty -g > $WORK/before" "cat $WORK/half.cu8 | $BIN monitor --format cu8 --rate 1.2e6 -" \
    "echo \$? > $WORK/rc" "stty -g > $WORK/after"
wait_for "END OF STREAM"
! screen | grep -qF "needs a window" || fail "the size notice at 80x24"
row 1 | grep -qF "MONITOR AM MODULATION" || fail "row 1: $(row 1)"
row 24 | grep -qF "END OF STREAM: PRESS ANY KEY" || fail "row 24: $(row 24)"
row 22 | grep -qF "END: 00:00:01 of signal" || fail "row 22: $(row 22)"
row 12 | grep -qF "ALARMS  OVERMODULATION" || fail "row 12: $(row 12)"
T send-keys -t e2e x
expect_restored 0
screen | grep -qE "^# 1.000 s of signal: peaks \+(49|50|51)" || fail "no summary at the end"
ok "at 80x24 the whole screen shows, and the run's summary stays after it"

# One line fewer, and the notice names the size the monitor needs.
rm -f "$WORK/rc" "$WORK/after"
start 80 23 "stty -g > $WORK/before" "$BIN monitor --format cu8 --rate 1.2e6 $WORK/live.fifo" \
    "echo \$? > $WORK/rc" "stty -g > $WORK/after"
wait_for "tovrix needs a window of 80x24; this one is 80x23"
T resize-window -t e2e -x 80 -y 24
wait_for "MONITOR AM MODULATION"
key q
expect_restored 1  # no carrier came
ok "at 80x23 the notice asks for 80x24, and the screen comes at 80x24"

# Another program on the terminal gives back the mode it found (pv does as it ends): within
# a second the monitor sets its own again, and a key is a key, not a line to be ended.
rm -f "$WORK/rc" "$WORK/after"
start 80 24 "stty -g > $WORK/before" "$BIN monitor --format cu8 --rate 1.2e6 $WORK/live.fifo" \
    "echo \$? > $WORK/rc" "stty -g > $WORK/after"
wait_for "MONITOR AM MODULATION"
tty=$(T display -p -t e2e '#{pane_tty}')
stty -F "$tty" sane
i=0
until stty -F "$tty" -a | grep -qw -- "-icanon"; do
    i=$((i + 1))
    [ "$i" -gt 150 ] && fail "the terminal's mode was not set again: $(stty -F "$tty" -a | head -4)"
    sleep 0.02
done
T send-keys -t e2e q
expect_restored 1  # no carrier came
ok "a mode changed under the monitor is set again, and Q leaves"

# A measurement ends with its FIFO's writer; only the monitor waits for the next one. A
# pipe reached through its descriptor's path gets no next writer: both end at its end.
cat "$WORK/half.cu8" > "$WORK/live.fifo" &
out=$(timeout 20 "$BIN" measure --format cu8 --rate 1.2e6 "$WORK/live.fifo") || fail "measure of a FIFO: status $?"
grep -qE "^positive +(49|50|51)\." <<< "$out" || fail "measure of a FIFO: $out"
wait
ok "measure of a FIFO ends with its writer"
out=$(timeout 20 "$BIN" monitor --lines --format cu8 --rate 1.2e6 <(cat "$WORK/half.cu8")) ||
    fail "the monitor of <(...): status $?"
grep -qE "^# 1.000 s of signal" <<< "$out" || fail "the monitor of <(...): $out"
out=$(timeout 20 "$BIN" measure --format cu8 --rate 1.2e6 /dev/stdin < <(cat "$WORK/half.cu8")) ||
    fail "measure of /dev/stdin: status $?"
ok "a pipe named by its descriptor's path ends at its end"
