#!/usr/bin/env bash
# What reading recordings costs, as ratios to what merely reading the same bytes costs:
# tovrix measure on 100 M-sample recordings in the page cache against `dd` (cf32, cu8,
# cs16, 16-bit WAV), through a pipe against `cat | cat` (cf32, cu8), a 1 s IQ WAV against
# `sox stat` and a GNU Radio flowgraph doing the same job where those are installed; the
# monitor's CPU time a second of 10 MS/s cu8; numpy's envelope figures and the peak memory
# on a 2 GB recording. Each pair is timed alternately, five times; the table gives the
# medians, their range and the ratio of the medians.
# Usage: signal_bench.sh TOVRIX GENERATOR RESOURCES   (SAMPLES=N for smaller recordings)
set -eu
bin=$(readlink -f "$1")
gen=$(readlink -f "$2")
resources=$(readlink -f "$3")
here=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

samples=${SAMPLES:-100000000}
rate=2500000
runs=5

now() { date +%s.%N; }
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
# the seconds a command takes, its output thrown away; a failure stops the bench
seconds_of() {
    local t0 t1
    t0=$(now)
    if ! "$@" > /dev/null 2>&1; then
        echo "failed: $*" >&2
        return 1
    fi
    t1=$(now)
    calc "$t1 - $t0"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
lowest() { sort -g | head -n 1; }
highest() { sort -g | tail -n 1; }
# a pipe on purpose: the bytes come as from a receiver, not from a file
# shellcheck disable=SC2002
feed_pipe() { cat "$1" | "${@:2}"; }

# pair NAME GOAL KIND -- TOVRIX_COMMAND... -- REFERENCE_COMMAND...
# KIND "read": the ratio is the reference's time over tovrix's (at least GOAL);
# KIND "times": tovrix's time over the reference's (at most GOAL).
pair() {
    local name=$1 goal=$2 kind=$3
    shift 4
    local ours=() theirs=()
    while [ "$1" != -- ]; do
        ours+=("$1")
        shift
    done
    shift
    theirs=("$@")
    local a="$work/a.txt" b="$work/b.txt"
    : > "$a"
    : > "$b"
    for _ in $(seq $runs); do
        seconds_of "${ours[@]}" >> "$a"
        seconds_of "${theirs[@]}" >> "$b"
    done
    local ma mb
    ma=$(median < "$a")
    mb=$(median < "$b")
    local ratio verdict
    if [ "$kind" = read ]; then
        ratio=$(calc "$mb / $ma")
        verdict=$(awk "BEGIN { print ($ratio >= $goal) ? \"met\" : \"not met\" }")
        goal="at least $goal"
    else
        ratio=$(calc "$ma / $mb")
        verdict=$(awk "BEGIN { print ($ratio <= $goal) ? \"met\" : \"not met\" }")
        goal="at most $goal"
    fi
    printf '  %-22s %7.3f s (%.3f-%.3f) %7.3f s (%.3f-%.3f) %6.2f   %-12s %s\n' "$name" \
        "$ma" "$(lowest < "$a")" "$(highest < "$a")" "$mb" "$(lowest < "$b")" \
        "$(highest < "$b")" "$ratio" "$goal" "$verdict"
}

cores=$(nproc)
echo "tovrix measure against reading the same bytes: $samples samples, median of $runs runs" \
    "taken alternately (range), $cores cores usable of $(nproc --all)"
printf '  %-22s %-27s %-27s %-6s   %s\n' "recording" "tovrix" "reference" "ratio" "goal"

# From the page cache, against dd.
for format in cf32 cu8 cs16 wav16; do
    file="$work/am.$format"
    [ $format = wav16 ] && file="$work/am.wav"
    "$gen" $format "$file" rate=$rate seconds=1 repeat=$((samples / rate)) cnr=50
    cat "$file" > /dev/null
    if [ $format = wav16 ]; then
        pair "WAV 16-bit vs dd" 0.5 read -- "$bin" measure "$file" \
            -- dd if="$file" of=/dev/null bs=1M
    else
        goal=0.5
        [ $format = cf32 ] && goal=1.0
        pair "$format vs dd" $goal read -- "$bin" measure --rate $rate "$file" \
            -- dd if="$file" of=/dev/null bs=1M
    fi
    # Through a pipe, against cat | cat.
    if [ $format = cf32 ] || [ $format = cu8 ]; then
        goal=0.3
        [ $format = cf32 ] && goal=0.5
        pair "$format pipe vs cat|cat" $goal read \
            -- feed_pipe "$file" "$bin" measure --format $format --rate $rate - \
            -- feed_pipe "$file" cat
    fi
    if [ $format = cf32 ]; then
        numpy=""
        for py in python3 /usr/bin/python3; do
            if command -v "$py" > /dev/null && "$py" -c 'import numpy' 2> /dev/null; then
                numpy=$py
                break
            fi
        done
        if [ -n "$numpy" ]; then
            printf '  %-22s %7.3f s, one run (envelope only; tovrix measures much more)\n' \
                "numpy on cf32" \
                "$(seconds_of "$numpy" "$here/envelope_numpy.py" "$file" $rate 100000)"
        else
            echo "  numpy: left out, python3 has no numpy (python3-numpy brings it)"
        fi
        # The same job as a GNU Radio flowgraph: file source, rotator, decimating FIR,
        # magnitude.
        if python3 -c 'import gnuradio.gr, gnuradio.blocks, gnuradio.filter' 2> /dev/null; then
            pair "cf32 vs GNU Radio" 1.0 read -- "$bin" measure --rate $rate "$file" \
                -- python3 "$here/gnuradio_am.py" "$file" $rate
        else
            echo "  GNU Radio: left out, its Python modules are not installed"
        fi
    fi
    rm -f "$file"
done

# Start-up: a second of IQ WAV, 16-bit stereo at 2.4 MS/s.
short="$work/short.wav"
"$gen" wav16 "$short" rate=2400000 seconds=1 cnr=50
if command -v sox > /dev/null; then
    pair "1 s WAV vs sox stat" 1.5 times -- "$bin" measure "$short" -- sox "$short" -n stat
else
    printf '  %-22s %7.3f s, one run; sox left out, it is not installed\n' "1 s WAV" \
        "$(seconds_of "$bin" measure "$short")"
fi
rm -f "$short"

# The monitor: 10 s of cu8 at 10 MS/s, from a file as fast as it reads.
"$gen" cu8 "$work/fast.cu8" rate=10000000 seconds=1 repeat=10 cnr=45
read -r peak cpu wall < <("$resources" "$bin" monitor --json --rate 10e6 "$work/fast.cu8" 2>&1 > /dev/null | tail -n 1)
printf '  %-22s %7.3f CPU s a second of signal (%s CPU s for 10 s, %s s), goal at most 0.05: %s\n' \
    "monitor, 10 MS/s cu8" "$(calc "$cpu / 10")" "$cpu" "$wall" \
    "$(awk "BEGIN { print ($cpu / 10 <= 0.05) ? \"met\" : \"not met\" }")"
rm -f "$work/fast.cu8"

# 2 GB of cu8: a second at 2.4 MS/s, written 447 times over (1.07 G samples).
big="$work/big.cu8"
"$gen" cu8 "$big" rate=2400000 seconds=1 repeat=447 cnr=45
read -r peak cpu wall < <("$resources" "$bin" measure --rate 2.4e6 "$big" 2>&1 > /dev/null | tail -n 1)
printf '  %-22s peak memory %s MB on %s MB, %s s (%s CPU s)\n' "measure, 2 GB cu8" \
    "$(( peak / 1024 ))" "$(( $(stat -c %s "$big") / 1000000 ))" "$wall" "$cpu"
rm -f "$big"
