#!/usr/bin/env bash
# Installs the build into a staging DESTDIR and checks every installed file is there and valid.
# usage: install_test.sh BUILD_DIR
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
build_dir=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
speaks_as "install test"

# At the prefix the build was configured for, which the kiosk unit names its session by.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
DESTDIR=$stage cmake --install "$build_dir" >/dev/null
root=$stage$prefix
[ -x "$root/bin/tessavin" ] || fail "bin/tessavin is missing or not executable"

desktop=$root/share/applications/tessavin.desktop
[ -f "$desktop" ] || fail "the desktop entry is missing"
# Valid, and without even a hint.
findings=$(desktop-file-validate "$desktop" 2>&1) ||
    fail "the desktop entry does not validate: $findings"
[ -z "$findings" ] || fail "desktop-file-validate says: $findings"
[ -f "$root/share/metainfo/org.tessavin.tessavin.metainfo.xml" ] ||
    fail "the AppStream entry is missing"
grep -qx 'Exec=tessavin' "$desktop" || fail "the desktop entry does not run tessavin"
grep -qx 'Icon=tessavin' "$desktop" || fail "the desktop entry names another icon"

for size in 16 32; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/tessavin.png
    [ -f "$png" ] || fail "the ${size}x${size} icon is missing"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "the ${size}x${size} icon is not a PNG"
    # IHDR: width and height as big-endian 32-bit numbers at bytes 16 and 20.
    read -r w3 w2 w1 w0 h3 h2 h1 h0 <<<"$(od -An -tu1 -j16 -N8 "$png")"
    width=$(((w3 << 24) | (w2 << 16) | (w1 << 8) | w0))
    height=$(((h3 << 24) | (h2 << 16) | (h1 << 8) | h0))
    if [ "$width" != "$size" ] || [ "$height" != "$size" ]; then
        fail "the ${size}x${size} icon is ${width}x${height}"
    fi
    pngcheck -q "$png" >/dev/null || fail "pngcheck rejects the ${size}x${size} icon"
done

# The screensaver hack, where Debian's hacks are, and its hosts' files: XScreenSaver's
# description, well-formed and carrying the warning, and MATE's entry, which runs the hack and
# validates but for the hint that every screensaver entry gets (its Screensaver category is
# MATE's own, no menu's).
hack=$root/libexec/xscreensaver/tessavin
[ -x "$hack" ] || fail "the screensaver hack is missing or not executable"
saver_xml=$root/share/xscreensaver/config/tessavin.xml
[ -f "$saver_xml" ] || fail "XScreenSaver's description of the hack is missing"
xmllint --noout "$saver_xml" 2>/dev/null || fail "XScreenSaver's description is not well-formed XML"
grep -q 'Warning: the picture flashes.' "$saver_xml" ||
    fail "XScreenSaver's description does not carry the warning"
mate=$root/share/applications/screensavers/tessavin.desktop
[ -f "$mate" ] || fail "MATE's screensaver entry is missing"
findings=$(desktop-file-validate "$mate" 2>&1 | grep -v 'does not contain a registered main category') ||
    true
[ -z "$findings" ] || fail "desktop-file-validate says of MATE's entry: $findings"
grep -qx "Exec=$prefix/libexec/xscreensaver/tessavin --root" "$mate" ||
    fail "MATE's entry does not run the hack: $(grep '^Exec=' "$mate")"

man=$root/share/man/man6/tessavin.6.gz
[ -f "$man" ] || fail "the man page is missing"
gzip -t "$man" || fail "the man page is not gzip data"
warnings=$(gzip -dc "$man" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || fail "the man page has roff warnings: $warnings"
text=$(MANWIDTH=80 man -l "$man" 2>/dev/null | col -b)
for needed in Escape FPS GLUT; do
    grep -q "$needed" <<<"$text" || fail "the man page does not mention $needed"
done
# The kiosk's template unit, as systemd reads an instance of it from the staged tree, and as
# systemd rates its exposure (at most 2.5 of 10); its manual page is checked where it is
# installed (the package's autopkgtest), not here.
unit=$root/lib/systemd/system/tessavin-kiosk@.service
[ -f "$unit" ] || fail "the kiosk unit is missing"
session=$(sed -n 's/^ExecStart=//p' "$unit")
[ -x "$stage$session" ] || fail "the kiosk unit runs $session, which is not installed"
[ -f "$root/lib/sysusers.d/tessavin.conf" ] || fail "the kiosk's user is not declared"
units=$(mktemp -d)
# Its session where the stage has it, since systemd looks for what a unit runs.
sed "s,^ExecStart=,&$stage," "$unit" >"$units/tessavin-kiosk@tty1.service"
findings=$(systemd-analyze verify --man=no "$units/tessavin-kiosk@tty1.service" 2>&1) ||
    fail "systemd-analyze verify rejects the kiosk unit: $findings"
[ -z "$findings" ] || fail "systemd-analyze verify says of the kiosk unit: $findings"
rating=$(systemd-analyze security --offline=yes --threshold=25 --no-pager \
    "$units/tessavin-kiosk@tty1.service" 2>&1) ||
    fail "systemd-analyze security rates the kiosk unit above 2.5: $(tail -n 1 <<<"$rating")"
rm -rf "$units"
doc=$root/share/doc/tessavin
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$doc/copyright" || fail "the copyright file is not machine-readable"
gzip -dc "$doc/changelog.gz" | sed -n 1p | grep -q '^tessavin (' ||
    fail "the changelog does not start with an entry for tessavin"
tell "all files in place and valid"
