#!/usr/bin/env bash
# Checks the binary package that scripts/build-deb made in PACKAGE_DIR: its control data and
# file list, that its copyright file says what LICENSE and data/copyright say; then unpacks it into a throw-away root and runs the installed program
# there on Xvfb through the window tests. (lintian and autopkgtest ran in build-deb itself.)
# usage: package_test.sh PACKAGE_DIR SOURCE_DIR WINDOW_TESTS
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
package_dir=$1
source_dir=$2
window_tests=$3
make_work_folder
speaks_as "package test"

deb=$(only_match "$package_dir/tessavin_*.deb") || fail "not one tessavin_*.deb in $package_dir"

[ "$(dpkg-deb -f "$deb" Package)" = tessavin ] || fail "the package is not named tessavin"
depends=$(dpkg-deb -f "$deb" Depends)
# freeglut's runtime package is libglut3.12 on current releases, freeglut3 on older ones.
for runtime in 'libglut3\.12|freeglut3' 'libgl1'; do
    grep -Eq "(^|, )($runtime)( |,|$)" <<<"$depends" || fail "Depends lacks $runtime: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/tessavin ./usr/share/applications/tessavin.desktop \
    ./usr/share/icons/hicolor/16x16/apps/tessavin.png \
    ./usr/share/icons/hicolor/32x32/apps/tessavin.png ./usr/share/man/man6/tessavin.6.gz \
    ./usr/share/doc/tessavin/copyright ./usr/share/doc/tessavin/changelog.gz \
    ./usr/share/doc/tessavin/changelog.Debian.gz \
    ./usr/share/metainfo/org.tessavin.tessavin.metainfo.xml \
    ./usr/lib/systemd/system/tessavin-kiosk@.service ./usr/libexec/xscreensaver/tessavin \
    ./usr/share/xscreensaver/config/tessavin.xml \
    ./usr/share/applications/screensavers/tessavin.desktop; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
# The kiosk unit is shipped disabled: nothing in the package's scripts enables or starts it.
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
    if grep -q 'tessavin-kiosk' "$work/control/$script" 2>/dev/null; then
        fail "the package's $script touches the kiosk unit: $(grep 'tessavin-kiosk' "$work/control/$script")"
    fi
done
# The hack needs a host, which the package names without pulling one in.
for host in mate-screensaver xscreensaver; do
    grep -Eq "(^|[ ,|])$host( |,|$)" <<<"$(dpkg-deb -f "$deb" Suggests)" ||
        fail "the package does not suggest $host for its screensaver hack"
done
# The debug symbols are a package of their own, for the same build of the program.
dbgsym=$(find "$package_dir" -maxdepth 1 -name 'tessavin-dbgsym_*.deb')
[ -n "$dbgsym" ] || fail "no tessavin-dbgsym package beside $(basename "$deb")"
dpkg -x "$deb" "$work/root"
build_id=$(readelf -n "$work/root/usr/bin/tessavin" | sed -n 's/^ *Build ID: *//p')
symbols=$(dpkg-deb -c "$dbgsym")
grep -q "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug$" <<<"$symbols" ||
    fail "tessavin-dbgsym has no symbols for the program's build ID $build_id"

# One licence, said three times: the package's copyright file, upstream's, and LICENSE.
copyright=$work/root/usr/share/doc/tessavin/copyright
licence_text() { sed -n '/^License: Expat$/,$p' "$1" | sed -n '/^ /p'; }
[ -n "$(licence_text "$copyright")" ] || fail "debian/copyright has no Expat licence text"
[ "$(licence_text "$copyright")" = "$(licence_text "$source_dir/data/copyright")" ] ||
    fail "debian/copyright and data/copyright give different licence texts"
# Its words, without DEP-5's lone dots between paragraphs.
words() { tr -s '[:space:]' '\n' | grep -vx -e '' -e '\.'; }
[ "$(sed -n '/^Permission/,$p' "$source_dir/LICENSE" | words)" = \
    "$(licence_text "$copyright" | words)" ] || fail "LICENSE is not the Expat text of debian/copyright"
grep -Fqx "$(sed -n 's/^Copyright (c) /Copyright: /p' "$source_dir/LICENSE")" "$copyright" ||
    fail "debian/copyright does not name LICENSE's holder"

installed_program_tests "$work/root/usr/bin/tessavin" "$window_tests" ||
    fail "the installed program did not pass the window tests"
tell "$(basename "$deb") has what it should and runs; Depends: $depends"
