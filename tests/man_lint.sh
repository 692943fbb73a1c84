#!/usr/bin/env bash
# The manual page as both formatters see it: not one warning. Usage: man_lint.sh PAGE
set -u
page=${1:?the manual page}
out=$( { groff -man -ww -z "$page"; mandoc -Tlint "$page"; } 2>&1)
if [ -n "$out" ]; then
    echo "FAIL: $page:"
    printf '%s\n' "$out"
    exit 1
fi
echo "ok: groff -man -ww -z and mandoc -Tlint report nothing for $page"
