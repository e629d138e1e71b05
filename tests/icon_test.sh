#!/usr/bin/env bash
# The .exe carries one icon group with exactly a 32 x 32 and a 16 x 16 image at 4 bits per
# pixel, and no resource named GLUT_ICON (freeglut would make that the window's icon).
# usage: icon_test.sh TESSAVIN_EXE
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
exe=$1
speaks_as "icon test"
make_work_folder

resources=$(wrestool -l "$exe")
groups=$(grep -c -- '--type=14 ' <<<"$resources" || true)
[ "$groups" -eq 1 ] || fail "expected one icon group, found $groups: $resources"
! grep -q "GLUT_ICON" <<<"$resources" || fail "a resource is named GLUT_ICON"
wrestool -x --type=14 "$exe" >"$work/group.ico"
images=$(icotool -l "$work/group.ico")
[ "$(wc -l <<<"$images")" -eq 2 ] || fail "expected two images: $images"
grep -q -- '--width=32 --height=32 --bit-depth=4' <<<"$images" || fail "no 32 x 32 4-bit image: $images"
grep -q -- '--width=16 --height=16 --bit-depth=4' <<<"$images" || fail "no 16 x 16 4-bit image: $images"
tell "one group, $(tr '\n' ';' <<<"$images")"
