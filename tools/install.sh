#!/usr/bin/env bash
# make install and make uninstall. Both learn the files an install from BUILD puts in
# PREFIX by installing into a folder of their own first, so uninstall needs no record of
# an earlier install and touches no other place, and neither starts where it cannot write:
# there it says that it needs root. DESTDIR and PREFIX come from the environment, so that
# no character in them can change a command.
#
#   [DESTDIR=/stage] tools/install.sh install|uninstall BUILD PREFIX
set -euo pipefail
action=$1
build=$2
prefix=$3
dest=${DESTDIR:-}
stage=$(cd "$build" && pwd)/install-stage
rm -rf "$stage"
trap 'rm -rf "$stage"' EXIT
# A record left by an earlier install as root would stop CMake from writing its own.
rm -f "$build/install_manifest.txt"
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" > /dev/null

targets=()
while IFS= read -r -d '' file; do
    targets+=("$dest${file#"$stage"}")
done < <(find "$stage" ! -type d -print0)

# The folder a file goes into, or the nearest one above it that is there to create it in.
nearest_folder() {
    local d
    d=$(dirname "$1")
    while [ ! -e "$d" ]; do d=$(dirname "$d"); done
    echo "$d"
}
for target in "${targets[@]}"; do
    if [ "$action" = uninstall ] && [ ! -e "$target" ] && [ ! -L "$target" ]; then continue; fi
    folder=$(nearest_folder "$target")
    [ -w "$folder" ] && continue
    again="make $action"
    [ "$prefix" = /usr/local ] || again+=" PREFIX=$(printf '%q' "$prefix")"
    [ -z "$dest" ] || again+=" DESTDIR=$(printf '%q' "$dest")"
    echo "make $action: $(id -un) cannot write in $folder; it needs root: sudo $again" >&2
    exit 1
done

if [ "$action" = install ]; then
    cmake --install "$build" --prefix "$prefix" --strip
    exit 0
fi

status=0
removed=0
for target in "${targets[@]}"; do
    [ -e "$target" ] || [ -L "$target" ] || continue
    if rm -f -- "$target"; then
        echo "removed $target"
        removed=$((removed + 1))
    else
        status=1
    fi
done
# The documents' folder is ours alone; the others may hold other programs' files.
docs=$(dirname "$(find "$stage" -name README.md -print -quit)")
rmdir -- "$dest${docs#"$stage"}" 2> /dev/null || true
[ "$removed" -gt 0 ] || echo "no file of tovrix under $dest$prefix"
exit "$status"
