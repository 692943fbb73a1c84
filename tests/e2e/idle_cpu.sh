#!/usr/bin/env bash
# Waiting for a key costs no CPU: 2 seconds at the main menu and 2 in a value field. The
# wait wakes once a second to see that the terminal's mode is still its own, and a wake
# may be charged the one clock tick (10 ms) it happens to meet; a spin would take 200.
. "$(dirname "$0")/lib.sh"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
start 80 25 "$BIN"
wait_for "<Q>uit < >"
pid=$(program_pid_or_fail)
for place in "main menu" "value field"; do
    if [ "$place" = "value field" ]; then
        key w d e
        wait_for "ENTER E-MAX"
    fi
    before=$(ticks "$pid")
    sleep 2
    used=$(( $(ticks "$pid") - before ))
    [ "$used" -le 1 ] || fail "$used clock ticks used in 2 s at the $place"
    ok "$used clock ticks in 2 s at the $place"
done
