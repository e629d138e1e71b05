#!/usr/bin/env bash
# xprobe's screenshot of a virtual screen is a valid PNG of the screen's size.
# usage: screenshot_test.sh XPROBE
set -euo pipefail
xprobe=$1
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
speaks_as "screenshot test"
make_work_folder
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb 320x200x24
DISPLAY=$XVFB_DISPLAY "$xprobe" screenshot "$work/shot.png" || fail "xprobe could not save it"
pngcheck -q "$work/shot.png" >/dev/null || fail "pngcheck rejects it: $(pngcheck "$work/shot.png")"
file "$work/shot.png" | grep -q 'PNG image data, 320 x 200, 8-bit/color RGB' ||
    fail "not a 320 x 200 RGB PNG: $(file "$work/shot.png")"
tell "$(file -b "$work/shot.png")"
