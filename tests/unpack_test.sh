#!/usr/bin/env bash
# Unpacks the Windows download and checks that it holds the .exe, the screensaver's .scr, the
# README and the licence in one folder of the download's name, and nothing else.
# usage: unpack_test.sh ZIP OUT_DIR FOLDER
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
zip=$1
out=$2
folder=$3
speaks_as "unpack test"
[ -f "$zip" ] || fail "no download at $zip"
rm -rf "$out"
mkdir -p "$out"
(cd "$out" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
listing=$(cd "$out" && find . -type f | sort | tr '\n' ' ')
expected="./$folder/LICENSE ./$folder/README.md ./$folder/tessavin.exe ./$folder/tessavin.scr "
[ "$listing" = "$expected" ] || fail "the download holds: $listing"
# file words it differently by version ("PE32+ executable (GUI) x86-64" in 5.44, "PE32+
# executable for MS Windows 5.02 (GUI), x86-64" in 5.46): the three facts are checked apart.
for program in tessavin.exe tessavin.scr; do
    kind=$(file -b "$out/$folder/$program")
    for fact in 'PE32+ executable' '(GUI)' 'x86-64'; do
        grep -qF -- "$fact" <<<"$kind" || fail "$program is not a 64-bit Windows GUI program: $kind"
    done
done
tell "$(basename "$zip") holds tessavin.exe, tessavin.scr, README.md and LICENSE"
