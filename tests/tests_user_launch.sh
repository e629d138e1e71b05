#!/usr/bin/env bash
# Runs a test program, from root, as the suite's unprivileged user, with a login's own variables
# in place of root's: a suite run as root runs its window and desk tests so. Where that user
# cannot reach one of FOLDER... (a clone in root's own home, which Debian makes mode 700), the
# program runs in a mount namespace of its own, in which each folder on the way that the user
# cannot search is covered by an empty one that holds only the way on, bound from the real one.
# Nothing outside that namespace changes, the permissions of no folder among them; the user sees
# no more of a covered folder than the way through it, as before it saw nothing.
# usage: tests_user_launch.sh USER HOME FOLDER... -- PROGRAM [ARGUMENT...]
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
usage="usage: tests_user_launch.sh USER HOME FOLDER... -- PROGRAM [ARGUMENT...]"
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

as_user() {
    setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"
}

reaches_all() {
    local folder
    for folder in "${folders[@]}"; do
        as_user test -x "$folder" || return 1
    done
}

if ! reaches_all; then
    if [ -z "${TESSAVIN_WAY_MADE:-}" ]; then
        exec unshare --mount --propagation private env TESSAVIN_WAY_MADE=1 bash \
            "$0" "$user" "$home" "${folders[@]}" -- "$@"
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
            # As it stands: a resolved path would name the empty folder in its place.
            mount --no-canonicalize --bind "/proc/self/fd/$descriptor" "$way/${children[$i]}"
            exec {descriptor}<&-
        done
    done
fi
exec setpriv --reuid="$user" --regid="$user" --init-groups -- env -u XDG_RUNTIME_DIR \
    -u DBUS_SESSION_BUS_ADDRESS HOME="$home" USER="$user" LOGNAME="$user" "$@"
