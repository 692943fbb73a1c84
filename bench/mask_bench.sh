#!/usr/bin/env bash
# What the mask check costs against measure: both on a 10-minute 16-bit recording at
# 480 kS/s (cs16, 1.15 GB, in the page cache), on all cores, best of three wall times each;
# the mask must take at most twice measure's time and stay under 64 MB resident.
# Usage: mask_bench.sh TOVRIX GENERATOR RESOURCES
set -eu
bin=$(readlink -f "$1")
gen=$(readlink -f "$2")
resources=$(readlink -f "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrix-mask-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
file="$work/ten.cs16"
# A second of the programme at 85 %, written 600 times over: 288 M samples.
"$gen" cs16 "$file" rate=480000 seconds=1 repeat=600 amplitude=0.5 shape=programme \
    depth=0.85 cnr=90
cat "$file" > /dev/null

read -r measure_s measure_cpu measure_kb < <(best_of_three "$bin" measure --rate 480000 "$file")
read -r mask_s mask_cpu mask_kb < <(best_of_three "$bin" mask --rate 480000 "$file")
ratio=$(calc "$mask_s / $measure_s")
echo "tovrix mask against measure, 10 minutes of cs16 at 480 kS/s (1.15 GB), $(nproc) cores:"
printf '  %-16s %7.3f s %8.2f CPU s %6d MB\n' "tovrix measure" "$measure_s" "$measure_cpu" \
    "$(( measure_kb / 1024 ))"
printf '  %-16s %7.3f s %8.2f CPU s %6d MB   %.2f times measure\n' "tovrix mask" "$mask_s" \
    "$mask_cpu" "$(( mask_kb / 1024 ))" "$ratio"
status=0
if [ "$(calc "($ratio > 2)")" = 1 ]; then
    echo "  FAIL: the mask takes more than twice measure's time"
    status=1
fi
if [ "$mask_kb" -ge $(( 64 * 1024 )) ]; then
    echo "  FAIL: the mask holds 64 MB or more"
    status=1
fi
[ "$status" = 0 ] && echo "  ok: within twice measure's time and under 64 MB"
exit "$status"
