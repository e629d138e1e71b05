#!/usr/bin/env bash
# A suite run as root from a clone that its unprivileged user cannot reach, as in root's own
# home, which Debian makes mode 700: the tree in a folder of mode 700, configured as
# scripts/test configures a run as root, runs its window tests as that user, and the folder
# keeps its mode. Skipped (77) where the suite has no such user (a run that is not root's).
# usage: closed_clone_test.sh SOURCE WERROR [USER]
set -euo pipefail
source=$1 werror=$2 user=${3:-}
# shellcheck source=../scripts/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"
speaks_as "closed clone test"
if [ -z "$user" ]; then
    say "skipped: only a run as root runs tests as a user of its own"
    exit 77
fi
make_work_folder
closed=$work/home
mkdir -m 700 "$closed"
if setpriv --reuid="$user" --regid="$user" --init-groups -- test -x "$closed"; then
    fail "$user can search $closed, which should be closed to it"
fi
clone=$closed/tessavin
mkdir "$clone"
export_tree "$source" 0 | tar -x -C "$clone"
clone_build=$clone/build/quick
configure_build quick "$clone_build" -DTESSAVIN_WERROR="$werror" -DTESSAVIN_TEST_USER="$user" \
    -- --target tessavin window_tests || fail "the clone did not build"
# The launcher that the tests run through: as the user, with the tree to read.
home=$(getent passwd "$user" | cut -d: -f6)
launch=(bash "$clone/tests/tests_user_launch.sh" "$user" "$home" "$clone" "$clone_build" --)
ran_as=$("${launch[@]}" id -un) || fail "the launcher did not run a command as $user"
[ "$ran_as" = "$user" ] || fail "the launcher ran a command as $ran_as, not $user"
"${launch[@]}" test -r "$clone/docs/kiosk.md" || fail "$user cannot read the clone's docs"
# The picture, the title and the keys, each run as the user through the closed folder.
window_cases='RunningProgram\.(ShowsTheNoiseOfARefreshSeedAndMovesOn'
window_cases+='|PutsTheFrameRateIntoTheTitleEveryThreeSeconds|IgnoresOtherKeysAndEndsWithZeroOnEscape)$'
output=$(ctest --test-dir "$clone_build" -R "$window_cases" --output-on-failure 2>&1) ||
    fail "the window tests failed in the closed clone: $output"
grep -q '100% tests passed, 0 tests failed out of 3$' <<<"$output" ||
    fail "the closed clone did not run its three window tests: $output"
mode=$(stat -c %a "$closed")
[ "$mode" = 700 ] || fail "the closed folder is mode $mode after the run, not 700"
tell "three window tests passed as $user in a folder of mode 700"
