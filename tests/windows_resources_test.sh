#!/usr/bin/env bash
# The version information and application manifest of the .exe or the .scr, read back out of it
# with wrestool: the version strings name the file, its version and the LICENSE's copyright
# line; the manifest is well-formed XML that asks for per-monitor DPI awareness (v2, with the
# older per-monitor form beside it), runs as the invoker and lists Windows 10 and 11. The .scr
# also carries string 1, the name that Screen Saver Settings lists it by.
# usage: windows_resources_test.sh TESSAVIN_EXE_OR_SCR LICENSE VERSION
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
exe=$1 license=$2 version=$3
speaks_as "resources test"
make_work_folder

resources=$(wrestool -l "$exe")
grep -q -- "--type=16 --name=1 " <<<"$resources" || fail "no version information: $resources"
grep -q -- "--type=24 --name=1 " <<<"$resources" || fail "no manifest with id 1: $resources"

# The version strings, UTF-16 as Windows keeps them: each name is followed by its value.
wrestool -x --raw --type=16 --name=1 "$exe" >"$work/version.bin"
mapfile -t strings < <(strings -el "$work/version.bin")
value_of() {
    local i
    for ((i = 0; i + 1 < ${#strings[@]}; i++)); do
        if [ "${strings[i]}" = "$1" ]; then
            echo "${strings[i + 1]}"
            return 0
        fi
    done
    return 1
}
copyright=$(grep -m 1 '^Copyright ' "$license")
file_name=$(basename "$exe")
description=Tessavin
[ "$file_name" = tessavin.exe ] || description="Tessavin screensaver"
while IFS='|' read -r name wanted; do
    got=$(value_of "$name") || fail "no $name in the version information: ${strings[*]}"
    [ "$got" = "$wanted" ] || fail "$name is '$got', not '$wanted'"
done <<EOF_VALUES
FileDescription|$description
ProductName|Tessavin
FileVersion|$version
ProductVersion|$version
OriginalFilename|$file_name
InternalName|tessavin
LegalCopyright|$copyright
EOF_VALUES

if [ "$file_name" = tessavin.scr ]; then
    # String 1 sits in block 1 of the string table, the second of its sixteen strings, each
    # a count of UTF-16 units and then the units: string 0 is empty, one unit of 0.
    grep -q -- "--type=6 --name=1 " <<<"$resources" || fail "no string table with string 1: $resources"
    wrestool -x --raw --type=6 --name=1 "$exe" >"$work/strings.bin"
    read -r first count < <(od -An -tu2 -N4 "$work/strings.bin")
    [ "$first" = 0 ] || fail "string 0 is not empty"
    listed=$(tail -c +5 "$work/strings.bin" | head -c $((count * 2)) | iconv -f UTF-16LE -t UTF-8)
    [ "$listed" = Tessavin ] || fail "Screen Saver Settings would list it as '$listed'"
fi

wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest.xml"
xmllint --noout "$work/manifest.xml" || fail "the manifest is not well-formed XML"
# Names are matched by local name: the manifest's elements sit in several namespaces.
query() { xmllint --xpath "$1" "$work/manifest.xml" 2>/dev/null || true; }
[ "$(query "string(//*[local-name()='dpiAwareness'])")" = PerMonitorV2 ] ||
    fail "the manifest does not ask for PerMonitorV2"
[ "$(query "string(//*[local-name()='dpiAware'])")" = true/pm ] ||
    fail "the manifest does not ask for true/pm before Windows 10 1703"
[ "$(query "string(//*[local-name()='requestedExecutionLevel']/@level)")" = asInvoker ] ||
    fail "the manifest does not run the program as the invoker"
[ "$(query "count(//*[local-name()='supportedOS'][@Id='{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'])")" = 1 ] ||
    fail "the manifest does not list Windows 10 and 11"
tell "${listed:+listed as $listed, }version $version, '$copyright'; the manifest asks for PerMonitorV2 and" \
    "lists $(query "count(//*[local-name()='supportedOS'])") versions of Windows"
