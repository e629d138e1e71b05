#!/usr/bin/env bash
# Installs the .deb with apt into a minimal Debian root made from this machine's own apt
# sources, so that its Depends alone must bring in everything the program needs; runs the
# installed program there against the host's Xvfb through the window tests; removes it again.
# Needs root (for mmdebstrap's root mode and chroot); exits 77 (skipped) otherwise.
# usage: clean_root_test.sh CACHE_DIR PACKAGE_DIR WINDOW_TESTS
set -euo pipefail
cache_dir=$1
package_dir=$2
window_tests=$3
fail() { echo "clean-root test: $*" >&2; exit 1; }
# shellcheck source=../scripts/lib/root.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/root.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "clean-root test: skipped, it needs root for mmdebstrap and chroot" >&2
    exit 77
fi
debs=()
mapfile -t debs < <(find "$package_dir" -maxdepth 1 -name 'tessavin_*.deb')
deb=${debs[0]:-}
[ -n "$deb" ] || fail "no package in $package_dir"

# The machine's own binary sources, in either format.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && grep -Eq '^(deb |Types:.*\bdeb\b)' "$file" && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || fail "no apt sources on this machine"
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")

# The base root is made once and kept, with its package lists; so are the packages apt fetches.
mkdir -p "$cache_dir"
base=$cache_dir/$suite-apt.tar
make_base_root "$base" "$suite" "${sources[@]}" || fail "mmdebstrap could not make the root"

root=$(mktemp -d)
trap 'close_root "$root" || true' EXIT
open_root "$root" "$base" "$cache_dir/archives"
cp "$deb" "$root/tmp/"

in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"; }
apt_options=(-y -qq --no-install-recommends)
in_root apt-get update -qq >/dev/null || fail "apt-get update failed in the root"
in_root apt-get install "${apt_options[@]}" "/tmp/$(basename "$deb")" >/dev/null ||
    fail "apt-get could not install the package"
[ -x "$root/usr/bin/tessavin" ] || fail "the package did not install /usr/bin/tessavin"

# The window tests start the program through this, on their own Xvfb; the root shares the
# host's network namespace, so the server's abstract socket is reachable from inside.
launcher=$root/tmp/run-tessavin
printf '#!/bin/sh\nexec chroot %q /usr/bin/tessavin "$@"\n' "$root" >"$launcher"
chmod +x "$launcher"
TESSAVIN_PROGRAM=$launcher "$window_tests" \
    --gtest_filter='RunningProgram.ShowsTheNoiseOfARefreshSeedAndMovesOn:RunningProgram.IgnoresOtherKeysAndEndsWithZeroOnEscape' ||
    fail "the program installed by apt did not pass the window tests"

in_root apt-get remove "${apt_options[@]}" tessavin >/dev/null || fail "apt-get could not remove it"
[ ! -e "$root/usr/bin/tessavin" ] || fail "removing the package left /usr/bin/tessavin"
echo "clean-root test: $(basename "$deb") installs with apt on a bare $suite root, runs, and removes"
