#!/usr/bin/env bash
# Checks a build's hardening as Debian's tools see it.
#   deb PACKAGE_DIR  the program and the screensaver hack in the .deb there: hardening-check's
#                    PIE, stack protector, fortify, RELRO and immediate binding, and the CPU's
#                    control-flow landing pads (endbr64 on amd64; paciasp and bti on arm64)
#   exe FILE         a Windows .exe: ASLR (64-bit too) and DEP in its PE header
# usage: hardening_test.sh deb PACKAGE_DIR | exe FILE
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
kind=$1
target=$2
speaks_as "hardening test"

case $kind in
deb)
    deb=$(only_match "$target/tessavin_*.deb") || fail "not one tessavin_*.deb in $target"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    dpkg-deb -x "$deb" "$work"
    architecture=$(dpkg-deb -f "$deb" Architecture)
    # The program and the screensaver hack alike.
    for program in "$work/usr/bin/tessavin" "$work/usr/libexec/xscreensaver/tessavin"; do
        [ -x "$program" ] || fail "${program#"$work"} is not in the package"
        report=$(hardening-check "$program" 2>&1 || true)
        for check in "Position Independent Executable" "Stack protected" \
            "Fortify Source functions" "Read-only relocations" "Immediate binding"; do
            grep -q "^ $check: yes" <<<"$report" || fail "$check is not yes: $report"
        done
        # hardening-check's own control-flow line needs start files with the CET property,
        # which Debian 12's glibc lacks; the program's own functions show the landing pads
        # either way.
        case $architecture in
        amd64)
            # The program's own main, which _start hands to libc, starts with a landing pad.
            entry=$(readelf -h "$program" | awk '/Entry point address/ { print $4 }')
            start=$(objdump -d --start-address="$entry" --stop-address=$((entry + 64)) "$program")
            main=$(sed -n 's/.*lea  *-\{0,1\}0x[0-9a-f]*(%rip),%rdi *# *\([0-9a-f]*\).*/\1/p' \
                <<<"$start")
            main=${main%%$'\n'*}
            [ -n "$main" ] || fail "cannot find main from the entry point $entry"
            first=$(objdump -d --start-address=$((0x$main)) --stop-address=$((0x$main + 4)) \
                "$program")
            grep -q endbr64 <<<"$first" ||
                fail "${program#"$work"}'s main has no endbr64 landing pad (-fcf-protection)"
            ;;
        arm64)
            listing=$(aarch64-linux-gnu-objdump -d "$program")
            grep -q paciasp <<<"$listing" || fail "no paciasp (-mbranch-protection=standard)"
            grep -qw bti <<<"$listing" || fail "no bti landing pads (-mbranch-protection=standard)"
            ;;
        esac
    done
    echo "hardening test: $(basename "$deb") is hardened"
    ;;
exe)
    header=$(x86_64-w64-mingw32-objdump -p "$target")
    for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
        grep -qw "$flag" <<<"$header" || fail "$(basename "$target") lacks $flag"
    done
    echo "hardening test: $(basename "$target") keeps ASLR, high-entropy ASLR and DEP"
    ;;
*)
    fail "usage: hardening_test.sh deb PACKAGE_DIR | exe FILE"
    ;;
esac
