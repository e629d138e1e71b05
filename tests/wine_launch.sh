#!/usr/bin/env bash
# Runs a Windows program under wine in a wine session of its own. A session lingers for some
# seconds after its last program, and a program that joins one started on another display gets
# that display's screen; so this waits for the prefix's last session to end first.
# A program runs under wine's start, which waits for it and ends with its exit code as
# Windows gives it: once a process's last thread has ended, wineserver kills the process if it
# is still there half a second later, and on a loaded machine the GL driver's clean-up at exit
# can take longer, so the program's own status would read as SIGKILL.
# wine's settings for the tests are this file's alone: no trace but the one a caller asks for
# in WINEDEBUG, and no offer to install .NET or Internet Explorer's engine.
# usage: wine_launch.sh WINE PROGRAM [ARGUMENT...]   (WINEPREFIX set; PROGRAM a path)
#        wine_launch.sh WINE reg ARGUMENT...        (wine's own tool)
#        wine_launch.sh WINEBOOT --init             (the prefix made)
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=mscoree,mshtml=
wine=$1
shift
wineserver=$(dirname "$wine")/wineserver
# The prefix's last session ends first. Then, where the prefix is made, this launch's own server
# is started here, and it listens once it has returned. wine that starts one itself tries six
# times in some five seconds, each refused while anything holds the prefix's server lock, and
# on a loaded machine a launch just after the last session's end ran out of tries ("for some
# mysterious reason, the wine server failed to run"); here a held lock (status 2) is waited
# out, however long it is held.
status=0
while :; do
    "$wineserver" -w
    [ -d "${WINEPREFIX:-$HOME/.wine}" ] || break
    status=0
    "$wineserver" || status=$?
    [ $status -eq 2 ] || break
done
[ $status -eq 0 ] || exit $status
# A program of the suite's, given by its path, runs under start; wine's own (reg) as it is.
# start's /exec makes the process itself, with this one's standard handles, so that what the
# program writes to stderr comes here: from wine 10, /unix opens it as Explorer does, with no
# handles of ours. It takes a Windows path: the prefix's Z: is the root of the Unix tree.
if [ -f "${1:-}" ]; then
    program=$(realpath -- "$1")
    shift
    exec "$wine" start /wait /b /exec "Z:${program//\//\\}" "$@"
fi
exec "$wine" "$@"
