#!/usr/bin/env bash
# Makes the wine prefix that the Windows tests share. wineboot itself has failed now and then
# on a loaded machine, before any program of ours ran ("ShellExecuteEx failed: Internal error"
# while it set the prefix up); it is then tried once more on a fresh prefix, saying so, and a
# second failure fails.
# usage: wine_prefix.sh WINEBOOT PREFIX
set -uo pipefail
wineboot=$1
export WINEPREFIX=$2
for attempt in 1 2; do
    rm -rf "$WINEPREFIX"
    if output=$(bash "$(dirname "${BASH_SOURCE[0]}")/wine_launch.sh" "$wineboot" --init 2>&1); then
        exit 0
    fi
    echo "wine prefix: wineboot failed (attempt $attempt):" >&2
    echo "$output" >&2
done
exit 1
