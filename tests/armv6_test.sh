#!/usr/bin/env bash
# The armhf package on the CPUs of the 32-bit Raspberry Pi OS: an ARMv6 one (a Raspberry Pi 1,
# Zero or Zero W) refuses it at once with one line, and is left as it was; an ARMv7 one (a
# Raspberry Pi 2) unpacks it. dpkg installs into a root of Debian's armel system, whose code
# runs on ARMv6 as Raspberry Pi OS's does, with the package's scripts run there under qemu as
# each CPU. Needs root and the kernel's emulator for ARM; exits 77 (skipped) without them.
# usage: armv6_test.sh PACKAGE_DIR
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
# shellcheck source=../scripts/lib/root.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/root.sh"
package_dir=$1
cache_dir=${TESSAVIN_ROOTS_DIR:-$TESSAVIN_SOURCE/build/roots}
speaks_as "armv6 test"
if [ "$(id -u)" -ne 0 ]; then
    say "skipped, it needs root for dpkg's scripts in the root"
    exit 77
fi
status=0
run_foreign_programs arm || status=$?
[ $status -eq 0 ] || { say "skipped: the kernel cannot run ARM programs through qemu here"; exit 77; }
deb=$(only_match "$package_dir/tessavin_*_armhf.deb") || fail "not one armhf .deb in $package_dir"

# The armel system's shell and uname alone: busybox, static, is all the package's script needs.
ROOT_VARIANT=extract ROOT_ARCH=armel ROOT_INCLUDE=busybox-static \
    base_root_or_exit "$cache_dir" "$(this_release)" "an armel root"
make_work_folder

# usage: try CPU; leaves dpkg's status in $status and its output in $work/CPU.log
try() {
    local cpu=$1 root=$work/$1
    mkdir -p "$root"
    tar -x -C "$root" -f "$ROOT_BASE"
    # busybox is in /bin up to Debian 12, in /usr/bin from Debian 13 on.
    local busybox
    busybox=$(find "$root/bin" "$root/usr/bin" -maxdepth 1 -name busybox -type f 2>/dev/null |
        head -n 1 || true)
    [ -n "$busybox" ] || fail "the armel root has no busybox"
    busybox=${busybox#"$root"}
    mkdir -p "$root/bin" "$root/usr/bin" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    [ -e "$root/bin/sh" ] || ln -s "$busybox" "$root/bin/sh"
    [ -e "$root/usr/bin/uname" ] || ln -s "$busybox" "$root/usr/bin/uname"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    dpkg --root="$root" --add-architecture armhf
    (cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./var/log -prune -o -print |
        sort) >"$work/$cpu.before"
    status=0
    QEMU_CPU=$cpu dpkg --root="$root" --log=/dev/null --unpack "$deb" >"$work/$cpu.log" 2>&1 ||
        status=$?
}

# ARMv6: refused, with the package's one line first, and nothing of it left.
try arm1176
[ $status -ne 0 ] || fail "dpkg unpacked the package as an ARMv6 CPU: $(cat "$work/arm1176.log")"
line=$(grep '^tessavin: ' "$work/arm1176.log" || true)
if [ "$(grep -c . <<<"$line")" -ne 1 ] ||
    ! grep -q 'needs an ARMv7 CPU or later .*armv6l.*build Tessavin on the board' <<<"$line"; then
    fail "the refusal is not the package's one line: $(cat "$work/arm1176.log")"
fi
after=$(cd "$work/arm1176" && find . -path ./var/lib/dpkg -prune -o -path ./var/log -prune -o \
    -print | sort)
[ "$after" = "$(cat "$work/arm1176.before")" ] ||
    fail "the refused package changed the system: $(diff "$work/arm1176.before" - <<<"$after")"
# dpkg keeps the wish to install it, but not the package: its status is "not installed".
state=$(dpkg-query --root="$work/arm1176" -W -f='${db:Status-Abbrev}' tessavin 2>/dev/null || true)
case $state in
'' | ?n*) ;;
*) fail "dpkg holds the refused package as '$state'" ;;
esac
say "an ARMv6 CPU refuses it: $line"

# ARMv7: the script lets it through, and the program is unpacked.
try cortex-a7
[ $status -eq 0 ] || fail "an ARMv7 CPU could not unpack it: $(cat "$work/cortex-a7.log")"
[ -x "$work/cortex-a7/usr/bin/tessavin" ] || fail "unpacked on ARMv7, but no /usr/bin/tessavin"
say "an ARMv7 CPU unpacks it"
