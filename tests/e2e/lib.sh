# shellcheck shell=bash
# Helpers for driving the real program in a tmux pane of 80x25.
# Each test gets a tmux server and a scratch folder of its own.
set -u
# The panes, and so the program, run in a UTF-8 locale unless a test says otherwise.
export LANG=C.UTF-8
unset LC_ALL
BIN=$(readlink -f "${BIN:?path of the tovrix binary}")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tovrix-e2e.XXXXXX")
SERVERS=0
SOCK="$WORK/tmux.0.sock"
T() { tmux -S "$SOCK" "$@"; }
# A fresh tmux server for each session, so that one shutting down never meets the next.
new_server() {
    T kill-server 2>/dev/null
    SERVERS=$((SERVERS + 1))
    SOCK="$WORK/tmux.$SERVERS.sock"
}
cleanup() {
    local s
    for s in "$WORK"/tmux.*.sock; do tmux -S "$s" kill-server 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- screen:"; T capture-pane -p -t e2e 2>/dev/null; exit 1; }
ok() { echo "ok: $*"; }

# start COLS ROWS COMMAND...: a detached session running the command in a shell script
start() {
    local cols=$1 rows=$2
    shift 2
    printf '%s\n' "$@" > "$WORK/run.sh"
    new_server
    T -f /dev/null new-session -d -s e2e -x "$cols" -y "$rows" "bash $WORK/run.sh; sleep 600"
    T set -g window-size manual
    T set -sg escape-time 10
    PROG=""
}

screen() { T capture-pane -p -t e2e; }
row() { screen | sed -n "${1}p"; }

# wait_for TEXT [SECONDS]: until the pane shows TEXT
wait_for() {
    local text=$1 limit=${2:-5} i=0
    while ! screen | grep -qF -- "$text"; do
        i=$((i + 1))
        [ "$i" -gt $((limit * 50)) ] && fail "waited for: $text"
        sleep 0.02
    done
}

# wait_file PATH [SECONDS]
wait_file() {
    local i=0
    while [ ! -s "$1" ]; do
        i=$((i + 1))
        [ "$i" -gt $((${2:-5} * 50)) ] && fail "waited for file $1"
        sleep 0.02
    done
}

# key NAME...: one key at a time, each sent once the program has read the one before and
# waits again, since every menu drops keys typed ahead of it
key() {
    local k before
    for k in "$@"; do
        before=$(reads)
        T send-keys -t e2e "$k"
        settle "$before"
    done
}
# typed TEXT: characters into a field, which keeps what is typed ahead
typed() {
    local before
    before=$(reads)
    T send-keys -t e2e -l "$1"
    settle "$before"
}

# How many reads the program has made; it reads each key as it comes.
PROG=""
reads() {
    [ -n "$PROG" ] && [ -r "/proc/$PROG/io" ] || PROG=$(program_pid 2>/dev/null) || PROG=""
    if [ -n "$PROG" ]; then awk '/^syscr/ {print $2}' "/proc/$PROG/io" 2>/dev/null || echo 0; else echo 0; fi
}
# waiting PID: the program sleeps in its poll for a key. Where the kernel hides what a
# process waits in (/proc/PID/wchan reads 0), any sleep counts, with a notice once.
WCHAN_NOTICE=""
waiting() {
    local wchan
    wchan=$(cat "/proc/$1/wchan" 2>/dev/null)
    if [ -n "$wchan" ] && [ "$wchan" != 0 ]; then
        [ "$wchan" = do_sys_poll ]
        return
    fi
    if [ -z "$WCHAN_NOTICE" ]; then
        WCHAN_NOTICE=1
        echo "note: /proc/PID/wchan is hidden here; a key counts as read once the program sleeps" >&2
    fi
    [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = S ]
}
# settle READS: until the program has read more and is blocked waiting again, has stopped
# or has ended
settle() {
    local i=0 state
    [ -n "$PROG" ] || { sleep 0.05; return; }
    while [ "$i" -lt 500 ]; do
        i=$((i + 1))
        [ -r "/proc/$PROG/stat" ] || return 0
        state=$(awk '{print $3}' "/proc/$PROG/stat" 2>/dev/null)
        [ "$state" = T ] && return 0
        if [ "$(reads)" -gt "$1" ] && waiting "$PROG"; then
            return 0
        fi
        sleep 0.01
    done
    echo "note: the program did not read the key within 5 s" >&2
}

# open_e_max_field: from the main menu to the envelope screen's prompt for E-MAX
open_e_max_field() {
    wait_for "<Q>uit < >"
    key w
    wait_for "ENVELOPE DATA:"
    key d
    wait_for "SELECT:  <E>-MAX"
    key e
    wait_for "ENTER E-MAX"
}

cursor() { T display -p -t e2e '#{cursor_x},#{cursor_y}'; }
# The pid of the program among the pane's descendants.
program_pid() {
    local todo pid
    todo=$(T display -p -t e2e '#{pane_pid}')
    while [ -n "$todo" ]; do
        read -r pid todo <<< "$todo"
        todo="$todo $(pgrep -P "$pid" | tr '\n' ' ')"
        todo=${todo# }
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = tovrix ] && { echo "$pid"; return; }
    done
    return 1
}
program_pid_or_fail() { program_pid || fail "no tovrix process in the pane"; }

# The program run between two readings of the terminal's settings; PREFIX goes before it.
# shellcheck disable=SC2120  # PREFIX is optional
run_between_stty() {
    start 80 25 "stty -g > $WORK/before" "${1:-} $BIN" "echo \$? > $WORK/rc" "stty -g > $WORK/after"
}
expect_restored() {
    wait_file "$WORK/rc"
    [ "$(cat "$WORK/rc")" = "$1" ] || fail "exit status $(cat "$WORK/rc"), wanted $1"
    wait_file "$WORK/after"
    cmp -s "$WORK/before" "$WORK/after" || fail "stty -g differs: $(cat "$WORK/before") / $(cat "$WORK/after")"
    ! screen | grep -q "SELECT:" || fail "the program's screen is still up"
}
