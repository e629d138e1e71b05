#!/usr/bin/env bash
# Builds the .deb, checks its control data, unpacks it into a throw-away root and runs the
# installed program there on Xvfb through the window tests.
# usage: package_test.sh BUILD_DIR WINDOW_TESTS
set -euo pipefail
build_dir=$1
window_tests=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build_dir" && cpack -G DEB -B "$work/out" >/dev/null) || fail "cpack failed"
deb=$(find "$work/out" -maxdepth 1 -name 'tessavin_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no package was made"

[ "$(dpkg-deb -f "$deb" Package)" = tessavin ] || fail "the package is not named tessavin"
depends=$(dpkg-deb -f "$deb" Depends)
# freeglut's runtime package is libglut3.12 on current releases, freeglut3 on older ones.
for runtime in 'libglut3\.12|freeglut3' 'libgl1'; do
    grep -Eq "(^|, )($runtime)( |,|$)" <<<"$depends" || fail "Depends lacks $runtime: $depends"
done
for path in ./usr/bin/tessavin ./usr/share/applications/tessavin.desktop \
    ./usr/share/icons/hicolor/16x16/apps/tessavin.png \
    ./usr/share/icons/hicolor/32x32/apps/tessavin.png ./usr/share/man/man6/tessavin.6; do
    dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -qx "$path" || fail "the package lacks $path"
done

dpkg -x "$deb" "$work/root"
TESSAVIN_PROGRAM=$work/root/usr/bin/tessavin "$window_tests" \
    --gtest_filter='RunningProgram.ShowsTheNoiseOfARefreshSeedAndMovesOn:RunningProgram.IgnoresOtherKeysAndEndsWithZeroOnEscape' ||
    fail "the installed program did not pass the window tests"
echo "package test: $(basename "$deb") installs and runs; Depends: $depends"
