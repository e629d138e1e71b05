#!/usr/bin/env bash
# Builds the .deb into OUT_DIR, checks its control data and file list, has lintian check it,
# unpacks it into a throw-away root and runs the installed program there on Xvfb through the
# window tests. The package stays in OUT_DIR for the clean-system test.
# usage: package_test.sh BUILD_DIR OUT_DIR WINDOW_TESTS
set -euo pipefail
build_dir=$1
out_dir=$2
window_tests=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

rm -rf "$out_dir"
# A packager's identity of the kind a real one sets.
(cd "$build_dir" && cpack -G DEB -B "$out_dir" \
    -D CPACK_DEBIAN_PACKAGE_MAINTAINER="Tessavin Packager <packager@tessavin.org>" >/dev/null) ||
    fail "cpack failed"
debs=()
mapfile -t debs < <(find "$out_dir" -maxdepth 1 -name 'tessavin_*.deb')
deb=${debs[0]:-}
[ -n "$deb" ] || fail "no package was made"

# Debian's own checker: no error and no warning (informational tags are not findings).
findings=$(lintian --allow-root --fail-on error,warning "$deb" 2>&1) ||
    fail "lintian reports: $findings"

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
    ./usr/share/metainfo/org.tessavin.tessavin.metainfo.xml; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done

dpkg -x "$deb" "$work/root"
TESSAVIN_PROGRAM=$work/root/usr/bin/tessavin "$window_tests" \
    --gtest_filter='RunningProgram.ShowsTheNoiseOfARefreshSeedAndMovesOn:RunningProgram.IgnoresOtherKeysAndEndsWithZeroOnEscape' ||
    fail "the installed program did not pass the window tests"
echo "package test: $(basename "$deb") installs and runs; Depends: $depends"
