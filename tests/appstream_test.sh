#!/usr/bin/env bash
# The software centres' entry as AppStream's own validator sees it, strictly and offline; the
# screenshot it names is the one kept in data/screenshots, 16:9 and at least 620 pixels wide;
# the description opens with a full paragraph and warns of the flashing picture.
# usage: appstream_test.sh METAINFO SCREENSHOT_DIR
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
metainfo=$1
screenshots=$2
speaks_as "appstream test"

report=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) || fail "$report"

image=$(sed -n 's/.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\(.*\)<\/image>.*/\1 \2 \3/p' \
    "$metainfo")
read -r width height url <<<"$image"
[ -n "${url:-}" ] || fail "no source screenshot"
file=$screenshots/$(basename "$url")
[ -f "$file" ] || fail "the screenshot $(basename "$url") is not in $screenshots"
size=$(file -b "$file" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1 \2/p')
[ "$size" = "$width $height" ] || fail "$(basename "$file") is $size, the entry says $width $height"
[ $((width * 9)) -eq $((height * 16)) ] || fail "the screenshot is not 16:9: ${width}x$height"
[ "$width" -ge 620 ] || fail "the screenshot is narrower than 620 pixels: $width"

# The first paragraph, in one line with its spaces collapsed.
first=$(tr '\n' ' ' <"$metainfo" | sed 's/.*<description>[^<]*<p>\([^<]*\)<\/p>.*/\1/' |
    tr -s ' ' | sed 's/^ //; s/ $//')
[ ${#first} -ge 80 ] || fail "the description's first paragraph is short: $first"
grep -q "flashes" "$metainfo" || fail "the description does not warn of the flashing picture"
tell "$(basename "$metainfo") validates; its screenshot is ${width}x$height"
