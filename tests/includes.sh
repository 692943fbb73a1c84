#!/usr/bin/env bash
# Who may include whom: each layer only itself and the layers below it, and no two files
# of the program (a header and its source count as one) that need each other, however
# long the way round. Usage: includes.sh SOURCE_DIR
set -u
cd "${1:?the source folder}" || exit 1
status=0

# layer FOLDER ALLOWED...: every quoted include in FOLDER names a file of an allowed folder
layer() {
    local folder=$1 bad
    shift
    bad=$(grep -rn '^#include "' "$folder" | grep -vE "#include \"($(IFS='|'; echo "$*"))/")
    if [ -n "$bad" ]; then
        echo "FAIL: $folder/ includes what lies above it:"
        printf '%s\n' "$bad"
        status=1
    fi
}
layer core core
layer console console
layer toolkit toolkit console
layer app app toolkit console core
layer signal signal core
layer monitor monitor toolkit console signal core
layer metrics metrics monitor signal core
layer plot plot
layer station station signal core
layer cli cli core signal monitor station plot metrics

# The channel's plan lies below both the whole-recording measurement and the live channel,
# and neither of those two stands on the other.
bad=$(grep -Hn '^#include "signal/\(measure\|monitor_channel\)\.h"' signal/plan.* signal/channel.* \
    signal/monitor_channel.* signal/measure.* | grep -v -e 'monitor_channel.cpp:.*monitor_channel.h' \
    -e 'measure.cpp:.*measure.h')
if [ -n "$bad" ]; then
    echo "FAIL: the channel's plan and the two that stand on it include each other:"
    printf '%s\n' "$bad"
    status=1
fi

# Every include within app/ as an edge from file to file, extensions dropped; tsort finds a loop.
edges=$(grep -rHo '^#include "app/[^"]*"' app | sed -E 's|^(.*)\.[a-z]+:#include "(.*)\.[a-z]+"$|\1 \2|' |
    awk '$1 != $2')
if ! loops=$(printf '%s\n' "$edges" | tsort 2>&1 > /dev/null) || [ -n "$loops" ]; then
    echo "FAIL: files in app/ that include each other:"
    printf '%s\n' "$loops"
    status=1
fi
[ "$status" = 0 ] && echo "ok: every layer includes only itself and those below; no loop in app/"
exit "$status"
