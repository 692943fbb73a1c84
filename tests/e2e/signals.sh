#!/usr/bin/env bash
# Ctrl-C and every signal that ends a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
# SIGALRM, a crash) end it with the terminal given back and the exit status 128 + signal.
. "$(dirname "$0")/lib.sh"
for case in "INT 130" "TERM 143" "HUP 129" "QUIT 131" "USR1 138" "ALRM 142" "ctrl-c 130" "SEGV 139" "ABRT 134"; do
    read -r signal status <<< "$case"
    rm -f "$WORK/rc" "$WORK/after" "$WORK/before"
    run_between_stty
    wait_for "<Q>uit < >"
    key w
    wait_for "ENVELOPE DATA:"
    if [ "$signal" = ctrl-c ]; then
        key C-c
    else
        kill -"$signal" "$(program_pid_or_fail)"
    fi
    expect_restored "$status"
    ok "$signal on the envelope screen: status $status, terminal restored"
done
