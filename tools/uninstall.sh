#!/usr/bin/env bash
# Removes from PREFIX, under DESTDIR, the files an install from BUILD puts there. It learns
# them by installing into a folder of its own, so it needs no record of an earlier install
# and touches no other place. Usage: [DESTDIR=/stage] tools/uninstall.sh BUILD PREFIX
set -euo pipefail
build=$1
prefix=$2
dest=${DESTDIR:-}
stage=$(cd "$build" && pwd)/uninstall-stage
rm -rf "$stage"
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" > /dev/null

status=0
removed=0
while IFS= read -r -d '' file; do
    target=$dest${file#"$stage"}
    [ -e "$target" ] || [ -L "$target" ] || continue
    if rm -f -- "$target"; then
        echo "removed $target"
        removed=$((removed + 1))
    else
        status=1
    fi
done < <(find "$stage" ! -type d -print0)
# The documents' folder is ours alone; the others may hold other programs' files.
docs=$(dirname "$(find "$stage" -name README.md -print -quit)")
rmdir -- "$dest${docs#"$stage"}" 2> /dev/null || true
[ "$removed" -gt 0 ] || echo "no file of tovrix under $dest$prefix"
exit "$status"
