#!/usr/bin/env bash
# The Debian packages each make goal needs, in one place. Installs the missing ones with
# apt-get: directly as root, through sudo otherwise. Where neither can, it prints the
# apt-get line to run and exits with status 2.
#
#   tools/deps.sh GOAL...     run, test, package or ci (test and package include run)
#   tools/deps.sh --list GOAL...   the packages alone, one a line
#
# python3-numpy is optional: only a benchmark uses it, and no goal installs it.
set -euo pipefail

run=(g++ make cmake pkg-config libncurses-dev libsndfile1-dev nlohmann-json3-dev libkissfft-dev libarchive-dev
    libcairo2-dev libtomlplusplus-dev zlib1g-dev libcpp-httplib-dev)
test=(libgtest-dev tmux procps locales strace groff-base mandoc man-db prometheus)
package=(dpkg-dev file)
ci=(clang libclang-rt-dev shellcheck clang-format)

why() {
    case $1 in
        g++) echo "the C++ compiler" ;;
        make | cmake) echo "the build" ;;
        pkg-config) echo "finds the libraries for the build" ;;
        libncurses-dev) echo "curses, which draws the full screen" ;;
        libsndfile1-dev) echo "reads WAV recordings" ;;
        nlohmann-json3-dev) echo "reads SigMF metadata" ;;
        libkissfft-dev) echo "the FFT of the carrier search" ;;
        libarchive-dev) echo "reads .sigmf archives" ;;
        libcpp-httplib-dev) echo "the monitor's metrics endpoint (HTTP)" ;;
        libcairo2-dev) echo "draws the plots of report and measure (PNG, SVG, PDF)" ;;
        libtomlplusplus-dev) echo "reads the monitor's --config file (TOML)" ;;
        zlib1g-dev) echo "reads the gzipped logs logrotate leaves, for report" ;;
        libgtest-dev) echo "GoogleTest: the unit and screen tests" ;;
        tmux) echo "the end-to-end tests run the program in it" ;;
        procps) echo "pgrep, for the end-to-end tests" ;;
        locales) echo "localedef, for the tests in other locales" ;;
        strace) echo "sees what the soak run writes, for the test that it writes nothing outside" ;;
        groff-base | mandoc) echo "the manual page's lint" ;;
        man-db) echo "man tovrix" ;;
        prometheus) echo "its server and promtool check the metrics, the rules and the endpoint" ;;
        dpkg-dev) echo "Debian's build flags for the package" ;;
        file) echo "the package's library dependencies" ;;
        clang | libclang-rt-dev) echo "the fuzz build" ;;
        shellcheck | clang-format) echo "make lint" ;;
        *) echo "" ;;
    esac
}

list=false
if [ "${1:-}" = --list ]; then
    list=true
    shift
fi
wanted=()
for goal in "$@"; do
    case $goal in
        run) wanted+=("${run[@]}") ;;
        test) wanted+=("${run[@]}" "${test[@]}") ;;
        package) wanted+=("${run[@]}" "${package[@]}") ;;
        ci) wanted+=("${run[@]}" "${test[@]}" "${package[@]}" "${ci[@]}") ;;
        *)
            echo "tools/deps.sh: unknown goal '$goal' (run, test, package or ci)" >&2
            exit 2
            ;;
    esac
done
if $list; then
    printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++'
    exit 0
fi

# Off Debian there is nothing to ask: the build says what it lacks.
if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then
    exit 0
fi

missing=()
for p in "${wanted[@]}"; do
    case " ${missing[*]} " in *" $p "*) continue ;; esac
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2> /dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "These Debian packages are needed and not installed:"
for p in "${missing[@]}"; do printf '  %-20s %s\n' "$p" "$(why "$p")"; done

lists_empty() {
    ! compgen -G "/var/lib/apt/lists/*_Packages*" > /dev/null
}
line="apt-get install --no-install-recommends ${missing[*]}"
lists_empty && line="apt-get update && $line"
cannot() {
    echo "$1 As root, run:"
    echo "  $line"
    exit 2
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo > /dev/null || cannot "This is not root, and there is no sudo."
    # Asks for the password once, where one is needed, and says no at once where sudo
    # would not let this user install.
    sudo -v || cannot "sudo does not let $(id -un) install them."
    sudo=(sudo)
fi
apt() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q "$@" < /dev/null
}
echo "Installing them with ${sudo[*]:+sudo }apt-get:"
if lists_empty; then apt update || cannot "apt-get update failed."; fi
# Lists that are there may be too old to know a package: then once more after an update.
apt install -y --no-install-recommends "${missing[@]}" ||
    { apt update && apt install -y --no-install-recommends "${missing[@]}"; } ||
    cannot "apt-get could not install them."
# The tests start their own Prometheus on loopback; the package's service, which systemd
# starts on install, is no part of them and would hold port 9090.
case " ${missing[*]} " in *" prometheus "*)
    if [ -d /run/systemd/system ]; then
        "${sudo[@]}" systemctl disable --now prometheus || true
    else
        "${sudo[@]}" invoke-rc.d prometheus stop > /dev/null 2>&1 || true
    fi
    ;;
esac
