# shellcheck shell=bash
# What the bench scripts share; sourced after they have set $resources, the path of the
# tool that runs a command and prints its peak memory, CPU and wall time.

calc() { awk "BEGIN { print $1 }"; }

# best WALL CPU PEAK_KB of three runs
best_of_three() {
    local best="" line peak cpu wall
    for _ in 1 2 3; do
        # shellcheck disable=SC2154 # the sourcing script sets it
        line=$("$resources" "$@" 2>&1 > /dev/null | tail -n 1)
        read -r peak cpu wall <<< "$line"
        if [ -z "$best" ] || [ "$(calc "($wall < ${best%% *})")" = 1 ]; then best="$wall $cpu $peak"; fi
    done
    echo "$best"
}
