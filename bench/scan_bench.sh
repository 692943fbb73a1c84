#!/usr/bin/env bash
# What scanning a whole band costs: 40 stations on a 9 kHz grid around 1 MHz, 10 s of cu8
# at 2.4 MS/s (48 MB, in the page cache), their levels 0 to -60 dB, depths 20 to 110 %,
# tones, two tones and noise-like programme under 4 kHz, each weak one beside one 20 dB
# stronger, a spur and the receiver's DC spike; the band's peaks at most 0.7 of full scale.
# tovrix scan against tovrix measure of one of its stations and against the plain read,
# five runs of each taken in turn, their median wall time and range, on all cores (the
# plain read best of three); then whether every station 30 dB or more
# above the noise in its channel is found and nothing else. The goals: scan within 3 times
# one measure, and under 128 MB resident.
# Usage: scan_bench.sh TOVRIX GENERATOR RESOURCES   (SECONDS=S for a shorter band)
set -eu
bin=$(readlink -f "$1")
gen=$(readlink -f "$2")
resources=$(readlink -f "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrix-scan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
seconds=${SECONDS_OF_BAND:-10}
noise=0.005
# The stations: OFFSET LEVEL SHAPE TONE DEPTH, a pair every 45 kHz from 531 kHz (each
# 1 kHz under a multiple of 9 kHz from the centre, on the 9 kHz grid).
awk 'BEGIN {
    split("tone two_tones noise_like tone", shapes, " ")
    for (i = 0; i < 20; i++) {
        strong = -(i * 40 / 19)
        ch = -52 + 5 * i
        depth = 0.2 + (i % 10) * 0.1
        tone = 400 + (i * 137) % 2600
        printf "%d %.1f %s %d %.2f\n", ch * 9000 - 1000, strong, shapes[i % 4 + 1], tone, depth
        printf "%d %.1f %s %d %.2f\n", (ch + 1) * 9000 - 1000, strong - 20, shapes[(i + 1) % 4 + 1], 3100 - tone % 2000, 1.1 - (i % 10) * 0.09
    }
}' > "$work/stations.txt"
# The amplitude at 0 dB that puts the sum of every station's crest at 0.7.
top=$(awk '{ s += 10 ^ ($2 / 20) * (1 + $5) } END { printf "%.5f", 0.7 / s }' "$work/stations.txt")
args=()
while read -r offset level shape tone depth; do
    args+=("station=$offset,$level,$shape,$tone,$depth")
done < "$work/stations.txt"
file="$work/band.cu8"
"$gen" band:cu8 "$file" rate=2400000 seconds="$seconds" noise=$noise dc=0.02 top="$top" \
    "${args[@]}" station=100000,-10,none,0,0
cat "$file" > /dev/null

one=$(head -n 1 "$work/stations.txt" | cut -d' ' -f1)
read -r read_s read_cpu read_kb < <(best_of_three cat "$file")
# PEAK_KB CPU WALL of each run, one a line, scan's and measure's in turn.
for _ in 1 2 3 4 5; do
    "$resources" "$bin" measure --rate 2.4M --carrier "$one" --bandwidth 4500 "$file" 2>&1 \
        > /dev/null | tail -n 1 >> "$work/measure.txt"
    "$resources" "$bin" scan --rate 2.4M --frequency 1M "$file" 2>&1 > /dev/null | tail -n 1 \
        >> "$work/scan.txt"
done
# MEDIAN LOWEST HIGHEST of a column
column_of() { awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 }
    END { print v[int((NR + 1) / 2)], v[1], v[NR] }'; }
read -r measure_s measure_low measure_high < <(column_of "$work/measure.txt" 3)
read -r measure_cpu _ _ < <(column_of "$work/measure.txt" 2)
read -r _ _ measure_kb < <(column_of "$work/measure.txt" 1)
read -r scan_s scan_low scan_high < <(column_of "$work/scan.txt" 3)
read -r scan_cpu _ _ < <(column_of "$work/scan.txt" 2)
read -r _ _ scan_kb < <(column_of "$work/scan.txt" 1)
ratio=$(calc "$scan_s / $measure_s")
echo "tovrix scan of 40 stations, ${seconds} s of cu8 at 2.4 MS/s ($(( $(stat -c %s "$file") / 1000000 )) MB), $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg);"
echo "  the median of 5 runs taken in turn (range), the median CPU and the highest memory:"
printf '  %-26s %7.3f s                %8.2f CPU s %6d MB\n' "the plain read (cat)" "$read_s" \
    "$read_cpu" "$(( read_kb / 1024 ))"
printf '  %-26s %7.3f s (%.3f-%.3f) %8.2f CPU s %6d MB\n' "tovrix measure, one station" \
    "$measure_s" "$measure_low" "$measure_high" "$measure_cpu" "$(( measure_kb / 1024 ))"
printf '  %-26s %7.3f s (%.3f-%.3f) %8.2f CPU s %6d MB   %.2f times measure\n' "tovrix scan" \
    "$scan_s" "$scan_low" "$scan_high" "$scan_cpu" "$(( scan_kb / 1024 ))" "$ratio"

"$bin" scan --rate 2.4M --frequency 1M "$file" > "$work/table.txt" 2> /dev/null || true
cat "$work/table.txt"
# C/N in a channel of 4.5 kHz each side: the noise added and the 8-bit steps.
status=0
missed=$(awk -v top="$top" -v noise=$noise 'NR == FNR {
        step = 1 / 127.5
        n = (noise * noise + 2 * step * step / 12) * 9000 / 2400000
        a = top * 10 ^ ($2 / 20)
        if (10 * log(a * a / n) / log(10) >= 30) want[sprintf("%.3f", (1000000 + $1) / 1000)] = 1
        all[sprintf("%.3f", (1000000 + $1) / 1000)] = 1
        next
    }
    FNR > 1 { seen[$1] = 1; if (!($1 in all)) print "no station at " $1 }
    END { for (f in want) if (!(f in seen)) print "missed " f }' "$work/stations.txt" "$work/table.txt")
if [ -n "$missed" ]; then
    while read -r line; do echo "  FAIL: $line"; done <<< "$missed"
    status=1
else
    echo "  ok: every station 30 dB above the noise in its channel found, and no other"
fi
if [ "$(calc "($ratio > 3)")" = 1 ]; then
    echo "  FAIL: scan takes more than 3 times one measure"
    status=1
fi
if [ "$scan_kb" -ge $(( 128 * 1024 )) ]; then
    echo "  FAIL: scan holds 128 MB or more"
    status=1
fi
exit "$status"
