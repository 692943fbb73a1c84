#!/usr/bin/env bash
# The command line in a real terminal: it prints its lines and leaves the terminal's modes
# as they were; in a pipe that closes early, and with TERM=dumb, it still works. And the
# full-screen program's start-up error quotes a hostile TERM without sending it on.
. "$(dirname "$0")/lib.sh"
start 80 25 "stty -g > $WORK/before" \
    "$BIN envelope 1.8 1 0.5; echo \"rc=\$?\"" \
    "stty -g > $WORK/after" \
    "$BIN db -26 0 -26 | head -1 > $WORK/head; echo \"\${PIPESTATUS[0]}\" > $WORK/pipe" \
    "TERM=\$'x\\e[2Jy' $BIN 2> $WORK/term_err" \
    "TERM=dumb $BIN volts 0.5 1 0.5 > $WORK/dumb; echo \$? > $WORK/dumb_rc"
wait_file "$WORK/dumb_rc"
wait_for "rc=0"
[ "$(row 1)" = "e_max       1.800" ] || fail "first line: $(row 1)"
[ "$(row 4)" = "positive   80.00%" ] || fail "fourth line: $(row 4)"
cmp -s "$WORK/before" "$WORK/after" || fail "stty -g differs: $(cat "$WORK/before") / $(cat "$WORK/after")"
ok "results in the terminal, its modes untouched (stty -g equal)"
[ "$(cat "$WORK/head")" = "db_lsb   26.0" ] || fail "through head -1: $(cat "$WORK/head")"
[ "$(cat "$WORK/pipe")" = 0 ] || fail "status $(cat "$WORK/pipe") in a pipe"
ok "in a pipe: $(cat "$WORK/head")"
[ "$(cat "$WORK/dumb_rc")" = 0 ] || fail "TERM=dumb: status $(cat "$WORK/dumb_rc")"
grep -q "^total     100.0$" "$WORK/dumb" || fail "TERM=dumb: $(cat "$WORK/dumb")"
ok "TERM=dumb"
# the first line: a sanitized build may report on what curses left behind after it
[ "$(head -1 "$WORK/term_err")" = "tovrix: unknown terminal type 'x\\x1b[2Jy'" ] \
    || fail "hostile TERM: $(od -c "$WORK/term_err" | head -3)"
ok "hostile TERM quoted as $(head -1 "$WORK/term_err")"
