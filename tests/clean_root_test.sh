#!/usr/bin/env bash
# Installs the .deb with apt into a minimal Debian root of this machine's release, so that its
# Depends alone must bring in everything the program needs; runs the installed program there
# against the host's Xvfb through the window tests; removes it again. The root is the base that
# the package was built from, made once with the suite's other roots (build/roots).
# Needs root (for mmdebstrap's root mode and chroot); exits 77 (skipped) otherwise.
# usage: clean_root_test.sh PACKAGE_DIR WINDOW_TESTS
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
package_dir=$1
window_tests=$2
cache_dir=${TESSAVIN_ROOTS_DIR:-$TESSAVIN_SOURCE/build/roots}
speaks_as "clean-root test"
# shellcheck source=../scripts/lib/root.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/root.sh"
if [ "$(id -u)" -ne 0 ]; then
    say "skipped, it needs root for mmdebstrap and chroot"
    exit 77
fi
deb=$(only_match "$package_dir/tessavin_*.deb") || fail "not one tessavin_*.deb in $package_dir"

# The base, made once per run by whichever of the suite's users of it comes first.
mkdir -p "$cache_dir/archives"
suite=$(this_release)
status=0
shared_base_root "$cache_dir" "$suite" || status=$?
case $status in
0) base=$ROOT_BASE ;;
77) echo "clean-root test: skipped, $ROOT_MIRROR does not offer $suite" >&2; exit 77 ;;
2) fail "cannot reach $ROOT_MIRROR for $suite: $ROOT_PROBE_ERROR" ;;
*) fail "mmdebstrap could not make the root" ;;
esac

root=$(mktemp -d)
trap 'close_root "$root" || true' EXIT
open_root "$root" "$base" "$cache_dir/archives"
cp "$deb" "$root/tmp/"

# apt one at a time on the shared archive, as the suite's other roots use it too.
in_root() {
    with_archive_lock "$cache_dir" \
        run_in_root "$root" DEBIAN_FRONTEND=noninteractive "$@"
}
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
installed_program_tests "$launcher" "$window_tests" ||
    fail "the program installed by apt did not pass the window tests"

in_root apt-get remove "${apt_options[@]}" tessavin >/dev/null || fail "apt-get could not remove it"
[ ! -e "$root/usr/bin/tessavin" ] || fail "removing the package left /usr/bin/tessavin"
tell "$(basename "$deb") installs with apt on a bare $suite root, runs, and removes"
