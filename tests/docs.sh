#!/usr/bin/env bash
# The documents tell the truth about the command line: every example in the manual and
# the README, a `$ tovrix ...` line and the lines under it, is what the program prints;
# the manual's width of the table's rows is theirs; its exit status 1 names the output
# that cannot be written. The recording the examples measure is made by the tests' own
# generator. Usage: docs.sh BINARY MANUAL README GENERATOR
set -u
bin=$(readlink -f "$1")
manual=$(readlink -f "$2")
readme=$(readlink -f "$3")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovrix-docs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
# A broadcast station 25 kHz off centre at 80 %, as rtl_sdr would have recorded it.
"$4" cu8 station.cu8 rate=1200000 seconds=1 repeat=10 carrier=25000 tone=400 depth=0.8 \
    amplitude=0.2 cnr=30 || exit 1
# The mask's worked table: a 16-bit recording of a programme whose audio is not cut at 10 kHz.
"$4" cs16 yearly.cs16 rate=480000 seconds=2 carrier=100000 amplitude=0.5 shape=programme \
    depth=0.6 tone2=12000 depth2=0.3 cnr=90 || exit 1
# The scan's worked table: the medium-wave band at 2.4 MS/s centred on 1 MHz, in cu8, with
# a spur at 1098 kHz and the receiver's DC spike.
"$4" band:cu8 mw.cu8 rate=2400000 seconds=1 noise=0.008 dc=0.02 top=0.15 \
    station=-459000,-6,tone,1000,0.8 station=-297000,-12,programme,0,0.6 \
    station=-198000,0,tone,400,0.9 station=-189000,-24,tone,1000,0.5 \
    station=-54000,-9,speech,0,0 station=8000,-3,overmodulated,1000,1.1 \
    station=98000,-10,none,0,0 station=152000,-18,tone,2500,0.4 \
    station=332000,-15,noise_like,0,0.6 station=449000,-30,tone,1000,0.3 || exit 1
# The examples show what a UTF-8 terminal shows (the sign of an uncertainty is one).
export LC_ALL=C.UTF-8
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# The README's way to the manual before an install is where the build writes it.
grep -qF 'man build/tovrix.1' "$readme" || fail "README: no 'man build/tovrix.1'"
[ "$(dirname "$manual")/tovrix.1" = "$(dirname "$bin")/tovrix.1" ] ||
    fail "the manual is not built beside the program, as build/tovrix.1"

# check WHERE COMMAND EXPECTED STREAMS: runs the example's command with tovrix as the
# binary, its standard output (and error, where STREAMS is both) against EXPECTED.
check() {
    local where=$1 command=$2 expected=$3 streams=$4 got
    if [ "$streams" = both ]; then
        got=$(BIN=$bin bash -c "tovrix() { \"\$BIN\" \"\$@\"; }; $command" 2>&1)
    else
        got=$(BIN=$bin bash -c "tovrix() { \"\$BIN\" \"\$@\"; }; $command" 2> /dev/null)
    fi
    if [ "$got" = "$expected" ]; then
        echo "ok: $where: $command"
    else
        fail "$where: $command"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got")
    fi
}

# The manual's examples stand between .EX and .EE, in troff: \- is a minus, \e a
# backslash, and a line that ends in one goes on in the next ("broken here to fit").
# Only standard output is shown there.
examples=0
command=""
expected=""
in_example=false
joined=""
while IFS= read -r line; do
    case $line in
        .EX) in_example=true command="" expected="" joined="" ;;
        .EE)
            in_example=false
            if [ -n "$command" ]; then
                check "manual" "$command" "$expected" stdout
                examples=$((examples + 1))
            fi
            ;;
        *)
            $in_example || continue
            line=${line//\\-/-}
            line=${line//\\e/\\}
            line=${line//\\(+-/±}
            if [ "${line%\\}" != "$line" ]; then
                joined+=${line%\\}
                continue
            fi
            line=$joined$line
            joined=""
            if [ -z "$command" ] && [ "${line#\$ tovrix }" != "$line" ]; then
                command=${line#\$ }
            elif [ -n "$command" ]; then
                expected+=${expected:+$'\n'}$line
            fi
            ;;
    esac
done < "$manual"
[ "$examples" -ge 4 ] || fail "manual: only $examples examples found"

# The README's are indented by four blanks and shown as a terminal shows them, with the
# notes on standard error where they come.
examples=0
command=""
flush_readme() {
    if [ -n "$command" ]; then
        check "README" "$command" "$expected" both
        examples=$((examples + 1))
    fi
    command=""
    expected=""
}
while IFS= read -r line; do
    if [ "${line#    \$ tovrix }" != "$line" ]; then
        flush_readme
        command=${line#    \$ }
    elif [ -n "$command" ] && [ "${line#    }" != "$line" ]; then
        expected+=${expected:+$'\n'}${line#    }
    else
        flush_readme
    fi
done < "$readme"
flush_readme
[ "$examples" -ge 4 ] || fail "README: only $examples examples found"

# "a row of N characters": the rows of the table example that follows.
width=$(grep -o 'a row of [0-9]* characters' "$manual" | grep -o '[0-9]*')
if [ -z "$width" ]; then
    fail "manual: the table example's width is not given"
else
    widths=$(sed -n '/a row of [0-9]* characters/,/^\.EE/p' "$manual" | sed -n '/^\.EX/,/^\.EE/p' |
        sed '1,2d;$d; s/\\-/-/g' | awk '{ print length($0) }' | sort -u)
    [ "$widths" = "$width" ] || fail "manual: the table's rows are $width characters, they are $widths"
fi

# Output that cannot be written is a failure, status 1, and the manual says so.
for out in /dev/full closed; do
    if [ "$out" = closed ]; then "$bin" table >&- 2> /dev/null; else "$bin" table > "$out" 2> /dev/null; fi
    status=$?
    [ "$status" = 1 ] || fail "tovrix table to $out: status $status, wanted 1"
done
sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$manual" | sed -n '/^\.B 1$/,/^\.TP/p' | tr '\n' ' ' |
    grep -q "cannot be written" ||
    fail "manual: EXIT STATUS 1 does not name the output that cannot be written"

[ "$failed" = 0 ] && echo "ok: the examples, the table's width and the exit status hold"
exit "$failed"
