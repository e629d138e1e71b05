#!/usr/bin/env bash
# Runs a test program, from root, as the suite's unprivileged user (root itself, for a suite whose
# tests keep root), with a login's own variables in place of root's: a suite run as root runs its
# window and desk tests so. Where that user cannot reach one of FOLDER... (a clone in root's own
# home, which Debian makes mode 700), the program runs in a mount namespace of its own, in which
# each folder on the way that the user cannot search is covered by an empty one that holds only
# the way on, bound from the real one. With --place, SOURCE appears at TARGET in such a
# namespace, beside what TARGET's folder holds (a build's screensaver hack where its host runs
# hacks from). Nothing outside that namespace changes, the permissions of no folder among them;
# the user sees no more of a covered folder than the way through it, as before it saw nothing.
# usage: tests_user_launch.sh [--place SOURCE TARGET]... USER HOME FOLDER... -- PROGRAM [ARGUMENT...]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
usage="usage: tests_user_launch.sh [--place SOURCE TARGET]... USER HOME FOLDER... -- PROGRAM"
usage+=" [ARGUMENT...]"
places=()
while [ "${1:-}" = --place ]; do
    [ $# -ge 3 ] || usage_error
    places+=("$2" "$3")
    shift 3
done
[ $# -ge 2 ] || usage_error
user=$1 home=$2
shift 2
folders=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    folders+=("$(realpath -- "$1")")
    shift
done
[ $# -ge 2 ] || usage_error
shift

# The user's own group, by number: a system user's group need not share its name (nobody's is
# nogroup).
group=$(id -g -- "$user") || fail "there is no user $user to run the tests as"
as_user() {
    setpriv --reuid="$user" --regid="$group" --init-groups -- "$@"
}

reaches_all() {
    local folder
    for folder in "${folders[@]}"; do
        as_user test -x "$folder" || return 1
    done
}

# Binds what descriptor DESCRIPTOR holds onto PATH, as it stands: a resolved path would name
# whatever now covers it. usage: bind_held DESCRIPTOR PATH
bind_held() {
    mount --no-canonicalize --bind "/proc/self/fd/$1" "$2"
}

if ! reaches_all || [ ${#places[@]} -gt 0 ]; then
    if [ -z "${TESSAVIN_WAY_MADE:-}" ]; then
        # The pairs go back in as they came.
        placed=()
        for ((i = 0; i < ${#places[@]}; i += 2)); do
            placed+=(--place "${places[$i]}" "${places[$((i + 1))]}")
        done
        exec unshare --mount --propagation private env TESSAVIN_WAY_MADE=1 bash \
            "$0" "${placed[@]}" "$user" "$home" "${folders[@]}" -- "$@"
    fi
    # Every folder on the ways, shallowest first: the folders themselves and what leads to them.
    mapfile -t ways < <(for folder in "${folders[@]}"; do
        path=$folder
        while [ "$path" != / ]; do
            echo "$path"
            path=$(dirname "$path")
        done
    done | sort -u | awk -F/ '{ print NF "\t" $0 }' | sort -n | cut -f2-)
    for way in / "${ways[@]}"; do
        as_user test -x "$way" && continue
        [ "$way" != / ] || fail "the user $user cannot search the root folder"
        for folder in "${folders[@]}"; do
            if [ "$folder" = "$way" ]; then
                fail "the user $user cannot search $folder itself, which the tests need whole"
            fi
        done
        # The folders just below it on the ways, held open before it is covered.
        children=() held=()
        for next in "${ways[@]}"; do
            if [ "$(dirname "$next")" = "$way" ]; then
                exec {descriptor}<"$next"
                children+=("$(basename "$next")")
                held+=("$descriptor")
            fi
        done
        mount -t tmpfs -o mode=0755,size=64k tessavin-way "$way"
        for i in "${!children[@]}"; do
            descriptor=${held[$i]}
            mkdir "$way/${children[$i]}"
            bind_held "$descriptor" "$way/${children[$i]}"
            exec {descriptor}<&-
        done
    done
    # Each placement: its folder covered by one that holds what it held, each entry bound from
    # the real one, and SOURCE at TARGET's name.
    for ((i = 0; i < ${#places[@]}; i += 2)); do
        source=$(realpath -- "${places[$i]}")
        target=${places[$((i + 1))]}
        folder=$(realpath -- "$(dirname "$target")")
        name=$(basename "$target")
        entries=() held=()
        for entry in "$folder"/* "$folder"/.[!.]*; do
            [ -e "$entry" ] || [ -L "$entry" ] || continue
            [ "$(basename "$entry")" != "$name" ] || continue
            entries+=("$entry")
            if [ -L "$entry" ]; then
                held+=("")
            else
                exec {descriptor}<"$entry"
                held+=("$descriptor")
            fi
        done
        exec {placing}<"$source"
        mode=$(stat -c %a "$folder")
        mount -t tmpfs -o "mode=$mode" tessavin-place "$folder"
        for j in "${!entries[@]}"; do
            copy=$folder/$(basename "${entries[$j]}")
            descriptor=${held[$j]}
            if [ -z "$descriptor" ]; then
                ln -s "$(readlink "${entries[$j]}")" "$copy"
                continue
            fi
            if [ -d "/proc/self/fd/$descriptor" ]; then mkdir "$copy"; else touch "$copy"; fi
            bind_held "$descriptor" "$copy"
            exec {descriptor}<&-
        done
        touch "$folder/$name"
        bind_held "$placing" "$folder/$name"
        exec {placing}<&-
    done
fi
as_login=(setpriv --reuid="$user" --regid="$group" --init-groups -- env -u XDG_RUNTIME_DIR
    -u DBUS_SESSION_BUS_ADDRESS HOME="$home" USER="$user" LOGNAME="$user")

# CMake's test discovery (4.2 on) has the listing written as JSON into the build, where the
# user may not write: the user writes it into a folder of its own, and it is put where asked.
report=
arguments=()
for argument in "$@"; do
    if [ -z "$report" ] && [[ $argument == --gtest_output=json:* ]]; then
        report=${argument#--gtest_output=json:}
        listing=$(mktemp -d -t tessavin-listing.XXXXXX)
        trap 'rm -rf -- "$listing"' EXIT
        chown -- "$user:$group" "$listing"
        argument=--gtest_output=json:$listing/listing.json
    fi
    arguments+=("$argument")
done
[ -n "$report" ] || exec "${as_login[@]}" "$@"
status=0
"${as_login[@]}" "${arguments[@]}" || status=$?
if [ -f "$listing/listing.json" ]; then
    cp -- "$listing/listing.json" "$report" || fail "cannot write the tests' listing to $report"
fi
exit "$status"
