#!/usr/bin/env bash
# What reading recordings costs: tovrix measure on a 100 M-sample cf32 file in the page
# cache, against a plain read of the same file (the bound) and a numpy script computing the
# envelope figures (where python3 has numpy); the peak memory on a 2 GB recording; the
# monitor's CPU time for a second of signal at 3.2 MS/s of cu8, and 10 s at 1.2 MS/s
# through a pipe. Usage: signal_bench.sh TOVRIX GENERATOR RESOURCES
set -eu
bin=$(readlink -f "$1")
gen=$(readlink -f "$2")
resources=$(readlink -f "$3")
here=$(dirname "$(readlink -f "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrix-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
# best SECONDS of three runs of a command, its output thrown away
best_of_three() {
    local best="" t0 t1 s
    for _ in 1 2 3; do
        t0=$(now)
        "$@" > /dev/null 2>&1
        t1=$(now)
        s=$(calc "$t1 - $t0")
        if [ -z "$best" ] || [ "$(calc "$s < $best")" = 1 ]; then best=$s; fi
    done
    echo "$best"
}

rate=2500000
samples=100000000
file="$work/am.cf32"
# A second of a 50 % tone, written 40 times over: 100 M samples, 800 MB.
"$gen" cf32 "$file" rate=$rate seconds=1 repeat=40 cnr=50
cat "$file" > /dev/null

read_s=$(best_of_three dd if="$file" of=/dev/null bs=1M)
measure_s=$(best_of_three "$bin" measure --rate $rate "$file")
rate_of() { awk "BEGIN { printf \"%.0f\", $samples / $1 / 1000000 }"; }

numpy=""
for py in python3 /usr/bin/python3; do
    if command -v "$py" > /dev/null && "$py" -c 'import numpy' 2> /dev/null; then numpy=$py; break; fi
done

echo "tovrix measure, 100 M samples of cf32 (800 MB) in the page cache, $(nproc) cores:"
printf '  %-28s %8.3f s %9s MS/s\n' "plain read (dd, 1 MiB)" "$read_s" "$(rate_of "$read_s")"
printf '  %-28s %8.3f s %9s MS/s   %.2f of the read bound\n' "tovrix measure" "$measure_s" \
    "$(rate_of "$measure_s")" "$(calc "$read_s / $measure_s")"
if [ -n "$numpy" ]; then
    t0=$(now)
    "$numpy" "$here/envelope_numpy.py" "$file" $rate 100000 > /dev/null
    numpy_s=$(calc "$(now) - $t0")
    printf '  %-28s %8.2f s %9s MS/s   tovrix is %.0f times as fast\n' "numpy (envelope only)" \
        "$numpy_s" "$(rate_of "$numpy_s")" "$(calc "$numpy_s / $measure_s")"
else
    echo "  numpy: not installed (python3-numpy brings it)"
fi
rm -f "$file"

# 2 GB of cu8: a second at 2.4 MS/s, written 447 times over (1.07 G samples).
big="$work/big.cu8"
"$gen" cu8 "$big" rate=2400000 seconds=1 repeat=447 cnr=45
read -r peak cpu wall < <("$resources" "$bin" measure --rate 2.4e6 "$big" 2>&1 > /dev/null | tail -n 1)
printf 'tovrix measure on %s MB of cu8: peak memory %s MB, %s s (%s CPU s)\n' \
    "$(( $(stat -c %s "$big") / 1000000 ))" "$(( peak / 1024 ))" "$wall" "$cpu"
rm -f "$big"

# The monitor: 10 s at 3.2 MS/s, the fastest rtl-sdr rate, from a file as fast as it reads;
# and 10 s at 1.2 MS/s through a pipe.
"$gen" cu8 "$work/fast.cu8" rate=3200000 seconds=1 repeat=10 cnr=45
read -r peak cpu wall < <("$resources" "$bin" monitor --json --rate 3.2e6 "$work/fast.cu8" 2>&1 > /dev/null | tail -n 1)
printf 'tovrix monitor, 10 s of cu8 at 3.2 MS/s: %s CPU s, %s CPU s a second of signal, peak memory %s MB\n' \
    "$cpu" "$(calc "$cpu / 10")" "$(( peak / 1024 ))"
"$gen" cu8 "$work/slow.cu8" rate=1200000 seconds=1 repeat=10 cnr=45
t0=$(now)
"$bin" monitor --json --format cu8 --rate 1.2e6 - < <(cat "$work/slow.cu8") > /dev/null
printf 'tovrix monitor, 10 s of cu8 at 1.2 MS/s through a pipe: %.3f s\n' "$(calc "$(now) - $t0")"
