# shellcheck shell=sh
# What the package's tests share: waiting for a state, finding the program's window, and
# telling static from an empty screen. Each X command runs through $as (empty, or a command
# that runs it as the kiosk's user).
limit=60
as=${as:-}

# Polls the command until it succeeds; false once the limit has passed.
wait_for() {
    start=$(date +%s)
    until "$@"; do
        [ $(($(date +%s) - start)) -lt $limit ] || return 1
        sleep 0.1
    done
}

# Sets window to the program's window, titled "Tessavin" or with its frame rate.
window=
found_window() {
    window=$($as xdotool search --name '^(Tessavin|[0-9]+\.[0-9] FPS)$' 2>/dev/null | head -n 1)
    [ -n "$window" ]
}

# How many grey levels the last 256 KiB of an xwd image hold: static has dozens, an empty or
# single-coloured screen one or two.
grey_levels() {
    tail -c 262144 "$1" | od -An -tu1 -v | tr -s ' ' '\n' | sort -u | grep -c .
}
