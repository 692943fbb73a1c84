#!/usr/bin/env bash
# Ctrl-Z gives the shell back with the terminal restored; fg redraws the screen exactly.
. "$(dirname "$0")/lib.sh"
# back_in_foreground WHAT: fg, and the screen must come back exactly as it was
back_in_foreground() {
    T send-keys -t e2e "fg" Enter
    wait_for "FOR: suspend test"
    screen > "$WORK/screen-after"
    diff "$WORK/screen-before" "$WORK/screen-after" > /dev/null || fail "screen differs after $1"
    ok "fg after $1 shows the screen again exactly"
}
new_server
PROG=""
# An interactive shell keeps its history, which must not go to the user's home.
T -f /dev/null new-session -d -s e2e -x 80 -y 25 "HISTFILE=/dev/null bash --norc --noprofile -i"
T set -sg escape-time 10
wait_for "bash-"
T send-keys -t e2e "cd $WORK; stty -g > before; sh -c '$BIN; echo \$? > rc'" Enter
wait_for "<Q>uit < >"
key e
wait_for "SIDEBAND DATA:"
key f
typed "suspend test"
key Enter
wait_for "FOR: suspend test"
screen > "$WORK/screen-before"
key C-z
wait_for "Stopped"
T send-keys -t e2e "stty -g > during" Enter
sleep 0.2
cmp -s "$WORK/before" "$WORK/during" || fail "terminal not restored while suspended"
ok "Ctrl-Z stops the program with the terminal restored"
back_in_foreground "Ctrl-Z"
# Stopped and continued behind the shell's back: it stays away until fg.
pgid=$(ps -o pgid= "$(program_pid_or_fail)" | tr -d ' ')
kill -STOP -- "-$pgid"
wait_for "Stopped"
T send-keys -t e2e "clear" Enter
sleep 0.2
kill -CONT -- "-$pgid"
sleep 0.5
screen | grep -q "SIDEBAND DATA:" && fail "continued in the background, it drew over the shell"
ok "kill -STOP, kill -CONT in the background: the shell's screen is left alone"
back_in_foreground "kill -STOP and kill -CONT"
key q
wait_for "<Q>uit < >"
key q y
wait_file "$WORK/rc"
[ "$(cat "$WORK/rc")" = 0 ] || fail "status $(cat "$WORK/rc")"
T send-keys -t e2e "stty -g > after" Enter
wait_file "$WORK/after"
cmp -s "$WORK/before" "$WORK/after" || fail "stty -g differs after the end"
ok "quits normally after a suspend"
