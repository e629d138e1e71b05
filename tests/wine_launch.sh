#!/usr/bin/env bash
# Runs a Windows program under wine in a wine session of its own. A session lingers for some
# seconds after its last program, and a program that joins one started on another display gets
# that display's screen; so this waits for the prefix's last session to end first.
# usage: wine_launch.sh WINE PROGRAM [ARGUMENT...]   (WINEPREFIX set)
set -euo pipefail
wine=$1
shift
"$(dirname "$wine")/wineserver" -w
exec "$wine" "$@"
