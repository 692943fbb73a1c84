#!/usr/bin/env bash
# Without a usable terminal: one line on stderr, status 1, nothing on stdout.
. "$(dirname "$0")/lib.sh"
check() {  # name expected-message command...
    local name=$1 want=$2
    shift 2
    "$@" > "$WORK/out" 2> "$WORK/err"
    local rc=$?
    [ "$rc" = 1 ] || fail "$name: status $rc"
    [ ! -s "$WORK/out" ] || fail "$name: wrote to stdout"
    [ "$(wc -l < "$WORK/err")" = 1 ] || fail "$name: stderr has $(wc -l < "$WORK/err") lines"
    grep -q "^tovrix: $want" "$WORK/err" || fail "$name: stderr says $(cat "$WORK/err")"
    ok "$name: $(cat "$WORK/err")"
}
check "stdin not a terminal" "standard input is not a terminal" "$BIN" < /dev/null
# On a real terminal: whatever went to stdout would show in the pane.
start 80 25 "env -u TERM $BIN 2> $WORK/err1; echo \$? > $WORK/rc1" \
    "TERM=no-such-terminal $BIN 2> $WORK/err2; echo \$? > $WORK/rc2" \
    "TERM=dumb $BIN 2> $WORK/err3; echo \$? > $WORK/rc3"
wait_file "$WORK/rc3"
for n in 1 2 3; do
    [ "$(wc -l < "$WORK/err$n")" = 1 ] || fail "case $n: stderr has $(wc -l < "$WORK/err$n") lines"
    [ "$(cat "$WORK/rc$n")" = 1 ] || fail "case $n: status $(cat "$WORK/rc$n")"
done
[ -z "$(screen | tr -d ' \n')" ] || fail "the program wrote to the terminal"
grep -q "^tovrix: TERM is not set" "$WORK/err1" || fail "no TERM: $(cat "$WORK/err1")"
grep -q "^tovrix: unknown terminal type 'no-such-terminal'" "$WORK/err2" || fail "bad TERM: $(cat "$WORK/err2")"
ok "no TERM: $(cat "$WORK/err1")"
grep -q "^tovrix: terminal type 'dumb' cannot move the cursor" "$WORK/err3" || fail "dumb: $(cat "$WORK/err3")"
ok "unknown TERM: $(cat "$WORK/err2")"
ok "TERM=dumb: $(cat "$WORK/err3")"
