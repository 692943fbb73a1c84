#!/usr/bin/env bash
# The shipped Prometheus files as Prometheus reads them: the scrape configuration with its
# rules, and the rules' own test of input series and the alerts they must raise, and must
# not. Usage: prometheus_docs.sh PROMTOOL DOC_DIR
set -u
promtool=$1
doc=$(readlink -f "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovrix-rules.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
status=0
for check in "check config $doc/prometheus/prometheus.yml" \
    "check rules $doc/prometheus/tovrix.rules.yml" \
    "test rules $doc/prometheus/tovrix.rules.test.yml"; do
    # shellcheck disable=SC2086 # the words of the check
    if said=$("$promtool" $check 2>&1); then
        echo "ok: promtool $check"
    else
        echo "FAIL: promtool $check"
        printf '%s\n' "$said"
        status=1
    fi
done
[ -z "$(ls -A)" ] || { echo "FAIL: promtool left files: $(ls -A)"; status=1; }
exit "$status"
