#!/usr/bin/env bash
# Two releases of one commit, from two clones at different paths, side by side, under umask 022
# and 077 and in two time zones, must give the same SHA256SUMS. When they do not,
# diffoscope shows what differs.
# usage: reproducible_test.sh REPOSITORY
set -euo pipefail
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
repository=$1
speaks_as "reproducible test"

make_work_folder
commit=$(git -C "$repository" rev-parse HEAD)

release_in() {
    local clone=$1 mask=$2 zone=$3
    mkdir -p "$(dirname "$clone")"
    (
        umask "$mask"
        git clone -q "$repository" "$clone"
        git -C "$clone" checkout -q "$commit"
        cd "$clone"
        # The roots of the releases are the repository's, made once.
        TESSAVIN_ROOTS_DIR=${TESSAVIN_ROOTS_DIR:-$repository/build/roots} TZ=$zone \
            bash scripts/release >"$clone.log" 2>&1
    ) || { cat "$clone.log" >&2; fail "the release in $clone failed"; }
}
first=$work/a/tessavin
second=$work/bb/a/longer/path/tessavin-again
# Side by side: each has its own clone, and they share the roots' bases and archive under their
# locks. Each release that fails says why.
release_in "$first" 022 UTC &
first_release=$!
release_in "$second" 077 Pacific/Auckland &
second_release=$!
failed=0
wait "$first_release" || failed=1
wait "$second_release" || failed=1
[ $failed -eq 0 ] || exit 1

# What a release carries: the source package, the binary packages of each architecture with
# their debug symbols and .buildinfo, the Windows download, the page and the source tarball.
version=$(project_version "$first")
debian_version=$(dpkg-parsechangelog -l "$first/debian/changelog" -S Version)
expected=("tessavin_$debian_version.dsc" "tessavin_$version.orig.tar.gz"
    "tessavin_$debian_version.debian.tar.xz" "tessavin-$version.tar.gz"
    "tessavin-$version-windows-x86_64.zip" "tessavin-$version-web.zip")
for architecture in $(release_architectures); do
    expected+=("tessavin_${debian_version}_$architecture.deb"
        "tessavin-dbgsym_${debian_version}_$architecture.deb"
        "tessavin_${debian_version}_$architecture.buildinfo")
done
listed=$(awk '{ print $2 }' "$first/dist/SHA256SUMS" | sort)
[ "$listed" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
    fail "the release's SHA256SUMS lists: $listed"
(cd "$first/dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match dist/"

if ! cmp -s "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS"; then
    while read -r _ file; do
        cmp -s "$first/dist/$file" "$second/dist/$file" && continue
        echo "reproducible test: $file differs:" >&2
        if command -v diffoscope >/dev/null; then
            # Its whole report is kept; the first lines say where the bytes part.
            diffoscope --text "$work/$file.diff" "$first/dist/$file" "$second/dist/$file" || true
            sed -n 1,60p "$work/$file.diff" >&2
        fi
    done <"$first/dist/SHA256SUMS"
    fail "two releases of $commit differ"
fi
tell "two releases of $commit give the same SHA256SUMS:"
sed 's/^/  /' "$first/dist/SHA256SUMS"
