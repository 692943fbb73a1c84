#!/usr/bin/env bash
# Waiting for a key costs no CPU: 2 seconds at the main menu and 2 in a value field.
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
    [ "$used" = 0 ] || fail "$used clock ticks used in 2 s at the $place"
    ok "0 clock ticks in 2 s at the $place"
done
